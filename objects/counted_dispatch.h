// The IUnknown and type-information members shared by the hand-written
// dispatch objects of the Response side: an atomic 64-bit count, no type
// information. The virtual destructor comes after the interface's slots.
#pragma once

#include <atomic>
#include <cstdint>

#include "kel.h"
#include "objects/dispatch_toolkit.h"

namespace ombrisa {

template <class Interface>
class CountedDispatch : public Interface {
public:
  ULONG AddRef() override { return ULONG(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }
  ULONG Release() override {
    uint64_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return ULONG(left);
  }
  HRESULT GetTypeInfoCount(UINT* count) override { return no_type_info_count(count); }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override { return no_type_info(index, info); }
  virtual ~CountedDispatch() = default;

protected:
  // IUnknown and IDispatch, and `own` when given, answer with this object.
  HRESULT query_self(REFIID riid, void** ppv, const GUID* own = nullptr) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || (own && riid == *own)) {
      AddRef();
      *ppv = static_cast<Interface*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

private:
  std::atomic<uint64_t> refs_{1};
};

}  // namespace ombrisa
