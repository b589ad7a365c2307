// VariantChangeType: the one conversion routine of the layer. It converts
// between a fixed set of types; every other pair is announced by the gap
// report and fails with E_INVALIDARG.
#include <cmath>
#include <cstring>
#include <cwchar>

#include "com/src/bstr_layout.h"
#include "com/src/date_core.h"
#include "com/src/gap_report.h"
#include "com/src/number_text.h"
#include "com/src/variant_operands.h"
#include "kel.h"

namespace {

constexpr const char* kFunction = "VariantChangeType";

// The gap report line of each target type.
int gap_line(VARTYPE target) {
  switch (target) {
    case VT_BSTR:
      return 1315;
    case VT_LPSTR:
      return 1325;
    case VT_BOOL:
      return 1356;
    case VT_R8:
      return 1405;
    case VT_I8:
      return 1445;
    case VT_I4:
      return 1473;
    case VT_I2:
      return 1509;
    case VT_UI1:
      return 1523;
    case VT_DATE:
      return 1550;
    default:
      return 1555;
  }
}

HRESULT gap(VARTYPE from, VARTYPE to) {
  kel::gap_report_vt2(kFunction, gap_line(to), from, to);
  return E_INVALIDARG;
}

// An object whose default value is itself an object is followed this deep;
// beyond that the conversion fails instead of recursing without end.
constexpr int kMaxDefaultValueDepth = 16;
thread_local int t_default_value_depth = 0;

// A whole-number text (blanks around it allowed); beyond 64 bits it does not fit.
HRESULT parse_integer(BSTR s, int64_t* out) { return kel::read_integer_text(s, SysStringLen(s), out); }

// A decimal number text (blanks around it allowed); beyond the double range
// it does not fit.
HRESULT parse_double(BSTR s, double* out) { return kel::read_number_text(s, SysStringLen(s), out); }

// "true" or "false", the whole text without regard to letter case.
HRESULT parse_bool(BSTR s, VARIANT_BOOL* out) {
  unsigned int len = SysStringLen(s);
  if (len == 4 && wcsncasecmp(s, L"true", 4) == 0) {
    *out = VARIANT_TRUE;
    return S_OK;
  }
  if (len == 5 && wcsncasecmp(s, L"false", 5) == 0) {
    *out = VARIANT_FALSE;
    return S_OK;
  }
  return E_INVALIDARG;
}

// Truncation toward zero; NaN and values outside the 64-bit range do not fit.
HRESULT double_to_int64(double d, int64_t* out) {
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return DISP_E_OVERFLOW;
  *out = static_cast<int64_t>(d);
  return S_OK;
}

void set_text(VARIANT* out, const wchar_t* text, size_t len) {
  out->vt = VT_BSTR;
  // Out of memory leaves a null string, which reads as empty.
  out->bstrVal = kel::bstr_from_chars(text, len);
}

wchar_t* put2(wchar_t* p, int v) {
  p[0] = static_cast<wchar_t>(L'0' + v / 10);
  p[1] = static_cast<wchar_t>(L'0' + v % 10);
  return p + 2;
}

// "hh:mm:ss"
wchar_t* put_time(wchar_t* p, const kel::CivilTime& c) {
  p = put2(p, c.hour);
  *p++ = L':';
  p = put2(p, c.minute);
  *p++ = L':';
  return put2(p, c.second);
}

// A date as text: the time alone for a value in [0, 1), the date alone at
// midnight, else both ("%04d/%02d/%02d %02d:%02d:%02d").
void format_date(VARIANT* out, double date) {
  wchar_t text[48];
  size_t len;
  if (!std::isfinite(date)) {
    // No calendar date to show: the number itself.
    len = kel::format_double_g15(text, date);
  } else {
    kel::CivilTime c = kel::civil_from_ole_date(date);
    wchar_t* p = text;
    if (date >= 0.0 && date < 1.0) {
      p = put_time(p, c);
    } else {
      if (c.year >= 0 && c.year <= 9999) {
        p = put2(p, static_cast<int>(c.year / 100));
        p = put2(p, static_cast<int>(c.year % 100));
      } else {
        // Years of five digits or below zero: the width grows as printf's does.
        int n = std::swprintf(p, 24, L"%04lld", static_cast<long long>(c.year));
        p += n > 0 ? n : 0;
      }
      *p++ = L'/';
      p = put2(p, c.month);
      *p++ = L'/';
      p = put2(p, c.day);
      if (c.hour || c.minute || c.second) {
        *p++ = L' ';
        p = put_time(p, c);
      }
    }
    len = static_cast<size_t>(p - text);
  }
  set_text(out, text, len);
}

// The text of an object: its default value (DISPID 0, property get, no
// arguments), converted to text.
HRESULT dispatch_to_text(VARIANT* out, IDispatch* object, unsigned short flags) {
  if (!object) return E_INVALIDARG;
  if (t_default_value_depth >= kMaxDefaultValueDepth) return E_INVALIDARG;
  struct DepthGuard {
    DepthGuard() { ++t_default_value_depth; }
    ~DepthGuard() { --t_default_value_depth; }
  } guard;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = object->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
  if (SUCCEEDED(hr) && value.vt == VT_BSTR) {
    // A text of the call's own is the result as it is: converting it would
    // only copy it (a byte string stays one either way).
    std::memcpy(out, &value, sizeof value);
    return S_OK;
  }
  if (SUCCEEDED(hr)) {
    hr = VariantChangeType(out, &value, flags, VT_BSTR);
  }
  VariantClear(&value);
  return hr;
}

HRESULT to_bstr(VARIANT* out, const VARIANT& v, unsigned short flags) {
  wchar_t text[32];
  size_t len;
  if (kel::plain_text(v, text, &len)) {
    set_text(out, text, len);
    return S_OK;
  }
  switch (v.vt) {
    case VT_BOOL:
      // The words pages write and read back ("True" = CStr(True)), as "&" makes them.
      if (v.boolVal)
        set_text(out, L"True", 4);
      else
        set_text(out, L"False", 5);
      return S_OK;
    case VT_DATE:
      format_date(out, v.date);
      return S_OK;
    case VT_DISPATCH:
      return dispatch_to_text(out, v.pdispVal, flags);
    case VT_LPSTR: {
      _bstr_t decoded(v.pszVal);
      out->vt = VT_BSTR;
      out->bstrVal = decoded.Detach();
      return S_OK;
    }
    default:
      return gap(v.vt, VT_BSTR);
  }
}

// Which sources each integer target takes. A date converts to every number
// type: its day number.
bool integer_source_allowed(VARTYPE target, VARTYPE source) {
  switch (target) {
    case VT_I2:
      return source == VT_EMPTY || source == VT_I4 || source == VT_BOOL || source == VT_I8 || source == VT_BSTR ||
             source == VT_DATE;
    case VT_I4:
      return source == VT_EMPTY || source == VT_I8 || source == VT_BSTR || source == VT_DATE;
    case VT_UI1:
      return source == VT_EMPTY || source == VT_I8 || source == VT_DATE;
    default:  // VT_I8
      return source == VT_EMPTY || source == VT_I4 || source == VT_R8 || source == VT_BSTR || source == VT_BOOL ||
             source == VT_UI1 || source == VT_DATE;
  }
}

// A date's day number as a whole number: truncated toward zero for the 64-bit
// targets, as a double is; rounded half to even for the narrow ones, as the
// script's CInt and CByte round.
HRESULT day_number(double date, VARTYPE target, int64_t* out) {
  if (target == VT_I4 || target == VT_I8) return double_to_int64(date, out);
  return kel::round_half_even(date, out) ? S_OK : DISP_E_OVERFLOW;
}

// A hexadecimal or octal text converted to VT_I2 (CInt) or to the 64-bit
// LONG of VT_I4: its unsigned value where the target holds it, else the
// two's-complement value its literal has ("&HFFFF" is the Integer -1 and the
// Long 65535, "&H8BD5" the Integer -29739); the range check follows.
// E_INVALIDARG for a text that is no such text.
HRESULT radix_text_for(BSTR s, VARTYPE target, int64_t* out) {
  kel::RadixText r;
  HRESULT hr = kel::scan_radix_text(s, SysStringLen(s), &r);
  if (FAILED(hr)) return hr;
  const uint64_t largest = target == VT_I2 ? INT16_MAX : INT64_MAX;
  if (r.bits <= largest) {
    *out = static_cast<int64_t>(r.bits);
    return S_OK;
  }
  return kel::read_integer_text(s, SysStringLen(s), out);
}

HRESULT to_integer(VARIANT* out, const VARIANT& v, VARTYPE target) {
  if (!integer_source_allowed(target, v.vt)) return gap(v.vt, target);
  int64_t value = 0;
  switch (v.vt) {
    case VT_BSTR: {
      // A 64-bit target reads hexadecimal text as its literal would.
      HRESULT hr = target == VT_I2 || target == VT_I4 ? radix_text_for(v.bstrVal, target, &value) : E_INVALIDARG;
      if (hr == E_INVALIDARG) hr = parse_integer(v.bstrVal, &value);
      if (FAILED(hr)) return hr;
      break;
    }
    case VT_I4:
    case VT_I8:
      value = v.llVal;
      break;
    case VT_BOOL:
      value = v.boolVal;
      break;
    case VT_R8: {
      HRESULT hr = double_to_int64(v.dblVal, &value);
      if (FAILED(hr)) return hr;
      break;
    }
    case VT_DATE: {
      HRESULT hr = day_number(v.date, target, &value);
      if (FAILED(hr)) return hr;
      break;
    }
    case VT_UI1:
      value = v.bVal;
      break;
    default:
      break;  // VT_EMPTY
  }
  // A value outside the target's range fails; it is never cut to the low bits.
  switch (target) {
    case VT_I2:
      if (value < INT16_MIN || value > INT16_MAX) return DISP_E_OVERFLOW;
      out->iVal = static_cast<int16_t>(value);
      break;
    case VT_UI1:
      if (value < 0 || value > UINT8_MAX) return DISP_E_OVERFLOW;
      out->bVal = static_cast<uint8_t>(value);
      break;
    default:
      out->llVal = value;
      break;  // VT_I4 and VT_I8 keep all 64 bits
  }
  out->vt = target;
  return S_OK;
}

HRESULT to_r8(VARIANT* out, const VARIANT& v) {
  double d;
  switch (v.vt) {
    case VT_EMPTY:
      d = 0.0;
      break;
    case VT_I2:
      d = v.iVal;
      break;
    case VT_I1:
      d = static_cast<int8_t>(v.cVal);
      break;
    case VT_I4:
    case VT_I8:
      d = static_cast<double>(v.llVal);
      break;
    case VT_UI1:
      d = v.bVal;
      break;
    case VT_UI2:
      d = v.uiVal;
      break;
    case VT_UI4:
      d = v.ulVal;
      break;
    case VT_UI8:
      d = static_cast<double>(v.ullVal);
      break;
    case VT_R4:
      d = v.fltVal;
      break;
    case VT_DATE:
      d = v.date;  // the day number, the time of day its fraction
      break;
    case VT_BOOL:
      d = v.boolVal ? -1.0 : 0.0;
      break;
    case VT_BSTR: {
      HRESULT hr = parse_double(v.bstrVal, &d);
      if (FAILED(hr)) return hr;
      break;
    }
    default:
      return gap(v.vt, VT_R8);
  }
  out->vt = VT_R8;
  out->dblVal = d;
  return S_OK;
}

HRESULT to_date(VARIANT* out, const VARIANT& v) {
  double d;
  switch (v.vt) {
    case VT_EMPTY:
      d = 0.0;
      break;
    case VT_R8:
      d = v.dblVal;
      break;
    case VT_I8:
      d = static_cast<double>(v.llVal);
      break;
    case VT_BSTR: {
      // A text the date parser rejects fails with its result, unannounced;
      // so does one with a NUL inside, which the parser would read only up to.
      if (v.bstrVal && std::wcslen(v.bstrVal) != SysStringLen(v.bstrVal)) return E_INVALIDARG;
      HRESULT hr = VarDateFromStr(v.bstrVal, 0, 0, &d);
      if (FAILED(hr)) return hr;
      break;
    }
    default:
      return gap(v.vt, VT_DATE);
  }
  out->vt = VT_DATE;
  out->date = d;
  return S_OK;
}

HRESULT to_bool(VARIANT* out, const VARIANT& v) {
  VARIANT_BOOL b;
  switch (v.vt) {
    case VT_EMPTY:
      b = VARIANT_FALSE;
      break;
    case VT_I8:
      b = v.llVal ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_BSTR: {
      HRESULT hr = parse_bool(v.bstrVal, &b);
      if (FAILED(hr)) return hr;
      break;
    }
    default:
      return gap(v.vt, VT_BOOL);
  }
  out->vt = VT_BOOL;
  out->boolVal = b;
  return S_OK;
}

HRESULT to_lpstr(VARIANT* out, const VARIANT& v) {
  if (v.vt != VT_BSTR) return gap(v.vt, VT_LPSTR);
  _str_t text(v.bstrVal);
  out->vt = VT_LPSTR;
  out->pszVal = text.Detach();
  return S_OK;
}

// Converts `src` (references already followed) into the zeroed `out`.
HRESULT change_type(VARIANT* out, const VARIANT* src, unsigned short flags, VARTYPE target) {
  if (src->vt == target) return VariantCopy(out, src);
  switch (target) {
    case VT_BSTR:
      return to_bstr(out, *src, flags);
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
      return to_integer(out, *src, target);
    case VT_R8:
      return to_r8(out, *src);
    case VT_DATE:
      return to_date(out, *src);
    case VT_BOOL:
      return to_bool(out, *src);
    case VT_LPSTR:
      return to_lpstr(out, *src);
    default:
      return gap(src->vt, target);
  }
}

}  // namespace

extern "C" {

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, unsigned short flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  const VARIANT* from = src;
  if (from->vt == (VT_BYREF | VT_VARIANT)) {
    from = from->pvarVal;
    if (!from) {
      if (dest != src) VariantClear(dest);
      return E_INVALIDARG;
    }
  }
  // The result is built apart and moved in at the end, so a source that the
  // destination owns (or is) is intact while it is read. After a failure a
  // separate destination is empty and an in-place one keeps its value.
  VARIANT result;
  std::memset(&result, 0, sizeof(result));
  HRESULT hr;
  try {
    hr = change_type(&result, from, flags, vt);
  } catch (...) {
    hr = E_FAIL;
  }
  if (FAILED(hr)) {
    VariantClear(&result);
    if (dest != src) VariantClear(dest);
    return hr;
  }
  VariantClear(dest);
  std::memcpy(dest, &result, sizeof(VARIANT));
  return hr;
}

}  // extern "C"
