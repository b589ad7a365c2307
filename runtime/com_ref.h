// An owning, counted reference to a COM object: AddRef when taken, Release
// when dropped. Moving it carries the reference without touching the count,
// which lets a table hand stored objects out of a lock before they go.
#pragma once

#include <utility>

#include "kel.h"

namespace ombrisa {

template <typename T>
class ComRef {
public:
  ComRef() = default;
  // Takes a new reference to p.
  explicit ComRef(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  // Adopts a reference the caller already owns.
  static ComRef adopt(T* p) {
    ComRef r;
    r.p_ = p;
    return r;
  }
  ComRef(const ComRef& o) : ComRef(o.p_) {}
  ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComRef& operator=(ComRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComRef() { reset(); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference to the caller.
  T* detach() { return std::exchange(p_, nullptr); }

private:
  T* p_ = nullptr;
};

}  // namespace ombrisa
