// The number a value reads as and the truth of a condition's value: the
// operands' rules that the run and the built-ins share.
#include "engine/base/values.h"

#include <cstring>

#include "engine/base/integer_values.h"
#include "engine/base/script_errors.h"

HRESULT number_read(const VARIANT& v, VARIANT* out) {
  std::memset(out, 0, sizeof(VARIANT));
  out->vt = VT_I8;
  if (is_integer_of_any_width(v.vt)) {
    out->llVal = integer_value(v);
    return S_OK;
  }
  switch (v.vt) {
    case VT_EMPTY:
      return S_OK;
    case VT_BOOL:
      out->llVal = v.boolVal != 0 ? -1 : 0;
      return S_OK;
    case VT_NULL:
      return kInvalidUseOfNull;
    case VT_R4:
      out->vt = VT_R8;
      out->dblVal = v.fltVal;
      return S_OK;
    case VT_R8:
    case VT_DATE:
      out->vt = VT_R8;
      out->dblVal = v.dblVal;
      return S_OK;
    default:
      break;
  }
  out->vt = VT_EMPTY;
  if ((v.vt & VT_ARRAY) || v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN || v.vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
  HRESULT hr = VariantChangeType(out, &v, 0, VT_R8);
  return SUCCEEDED(hr) || hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
}

HRESULT condition_truth_of_value(const VARIANT& v, bool* truth) {
  switch (v.vt) {
    case VT_BOOL:
      *truth = v.boolVal != 0;
      return S_OK;
    case VT_EMPTY:
    case VT_NULL:
      *truth = false;
      return S_OK;
    default:
      break;
  }
  VARIANT number;
  HRESULT hr = number_read(v, &number);
  if (hr == DISP_E_TYPEMISMATCH && v.vt == VT_BSTR) {
    // A text that is no number may still be "True" or "False", in any case.
    if (FAILED(VariantChangeType(&number, &v, 0, VT_BOOL))) return hr;
    *truth = number.boolVal != 0;
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  *truth = number.vt == VT_I8 ? number.llVal != 0 : number.dblVal != 0;
  return S_OK;
}

HRESULT hold_owning_value(const VARIANT& value, VARIANT* out) noexcept {
  VariantInit(out);
  if (value.vt == VT_BSTR && value.bstrVal) {
    // A byte string is never shared: it is copied below.
    if (BSTR held = SysHoldString(value.bstrVal)) {
      out->vt = VT_BSTR;
      out->bstrVal = held;
      return S_OK;
    }
  }
  HRESULT hr = VariantCopy(out, &value);
  if (FAILED(hr)) VariantInit(out);
  out->wReserved1 = out->wReserved2 = out->wReserved3 = 0;
  return hr;
}
