// What the Parameters and Fields enumerators share: identity and count (the
// shared IUnknown), and a position moved by Skip and Reset over however many entries there are.
#pragma once

#include <atomic>

#include "kel.h"
#include "kel/com_guard.h"
#include "kel/unknown_impl.h"

namespace keldb {

class EnumeratorBase : public kel::RefCounted<IEnumVARIANT, IID_IEnumVARIANT, E_INVALIDARG> {
public:
  HRESULT Skip(ULONG count) override {
    size_t target = position_ + count, end = size();
    position_ = target < end ? target : end;
    return target > end ? S_FALSE : S_OK;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  // Each entry from the position on as a new object (one reference each).
  HRESULT Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    return com_guard([&]() -> HRESULT {
      if (!out || (count != 1 && !fetched)) return E_INVALIDARG;
      ULONG produced = 0;
      while (produced < count && position_ < size()) {
        VariantInit(&out[produced]);
        out[produced].vt = VT_DISPATCH;
        out[produced].pdispVal = item(position_);
        ++produced, ++position_;
      }
      if (fetched) *fetched = produced;
      return produced == count ? S_OK : S_FALSE;
    });
  }
  HRESULT Clone(IEnumVARIANT** out) override {
    return com_guard([&]() -> HRESULT {
      if (!out) return E_INVALIDARG;
      *out = copy();
      return S_OK;
    });
  }

protected:
  explicit EnumeratorBase(size_t position) : position_(position) {}
  virtual size_t size() const = 0;
  // The entry at `position` as the IDispatch of a new object.
  virtual IDispatch* item(size_t position) = 0;
  // A new enumerator over the same entries at the same position.
  virtual EnumeratorBase* copy() const = 0;

  size_t position_;
};

}  // namespace keldb
