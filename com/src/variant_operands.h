// Operands of the arithmetic, logical and comparison functions: references
// followed once, conversions made into temporaries that the operand owns.
#pragma once

#include <cmath>
#include <cstdint>

#include "kel.h"
#include "kel/rounding.h"

namespace kel {

// The VARIANT a VT_BYREF|VT_VARIANT value points to, or the value itself.
inline const VARIANT* follow_once(const VARIANT* v) {
  return v && v->vt == (VT_BYREF | VT_VARIANT) ? v->pvarVal : v;
}

// Integers narrower than the engine's own VT_I8.
inline bool is_narrow_integer(VARTYPE vt) { return vt == VT_UI1 || vt == VT_I2 || vt == VT_I4; }
inline bool is_integer_of_any_width(VARTYPE vt) { return vt == VT_I8 || is_narrow_integer(vt); }
// Floating operands: arithmetic with one of them is done in doubles.
inline bool is_floating(VARTYPE vt) { return vt == VT_R8 || vt == VT_R4; }
inline double floating_value(const VARIANT& v) { return v.vt == VT_R4 ? v.fltVal : v.dblVal; }
// The type an integer operand is worked on as.
inline VARTYPE widened_vt(VARTYPE vt) { return is_narrow_integer(vt) ? static_cast<VARTYPE>(VT_I8) : vt; }

// The value of a VT_UI1, VT_I2, VT_I4 or VT_I8; only the bytes of the type
// are read, except that a VT_I4 carries all 64 bits.
inline int64_t integer_value(const VARIANT& v) {
  switch (v.vt) {
    case VT_UI1:
      return v.bVal;
    case VT_I2:
      return v.iVal;
    default:
      return v.llVal;
  }
}

class Operand {
public:
  explicit Operand(const VARIANT* v) : m_cur(follow_once(v)) { VariantInit(&m_tmp); }
  ~Operand() { VariantClear(&m_tmp); }
  Operand(const Operand&) = delete;
  Operand& operator=(const Operand&) = delete;

  bool valid() const { return m_cur != nullptr; }
  VARTYPE vt() const { return m_cur->vt; }
  const VARIANT& value() const { return *m_cur; }

  // Converts into a fresh temporary. A failed conversion leaves the operand
  // VT_EMPTY (after the conversion's own report, if it printed one), so the
  // type tests that follow fail.
  // Gives the conversion's own result (DISP_E_OVERFLOW for a number text
  // beyond the double range, ...).
  HRESULT change(VARTYPE target) {
    VARIANT fresh;
    VariantInit(&fresh);
    HRESULT hr = VariantChangeType(&fresh, m_cur, 0, target);
    if (FAILED(hr)) VariantClear(&fresh);
    VariantClear(&m_tmp);  // m_cur may point here: read before, released after
    m_tmp = fresh;
    m_cur = &m_tmp;
    return hr;
  }
  bool convert(VARTYPE target) { return SUCCEEDED(change(target)); }
  bool convert_unless(VARTYPE target) { return vt() == target || convert(target); }
  // The number arithmetic reads an operand as: integers of every width work
  // together as the VT_I8 of their value (CLng(a) + CLng(b) adds), Empty is
  // 0 (`n * 2` with n unset) and a Boolean -1 or 0 (`True + True` is -2), as
  // it is in comparisons. False, with the operand left as it is, for a value
  // no operator computes with: a date (date arithmetic is left to DateAdd),
  // an object (the engine has already asked it for its default value), an
  // array, an error value. No allocation: the temporary is still empty here,
  // so it owns nothing to release.
  bool numeric() {
    int64_t value;
    switch (m_cur->vt) {
      case VT_UI1:
        value = m_cur->bVal;
        break;
      case VT_I2:
        value = m_cur->iVal;
        break;
      case VT_I4:
        value = m_cur->llVal;
        break;
      case VT_EMPTY:
        value = 0;
        break;
      case VT_BOOL:
        value = m_cur->boolVal ? -1 : 0;
        break;
      case VT_DATE:
      case VT_DISPATCH:
      case VT_UNKNOWN:
      case VT_ERROR:
        return false;
      default:
        return !(m_cur->vt & VT_ARRAY);
    }
    m_tmp.vt = VT_I8;
    m_tmp.llVal = value;
    m_cur = &m_tmp;
    return true;
  }
  // Takes ownership of a value made elsewhere.
  void adopt(const VARIANT& owned) {
    VariantClear(&m_tmp);
    m_tmp = owned;
    m_cur = &m_tmp;
  }

private:
  VARIANT m_tmp;
  const VARIANT* m_cur;
};

// Results are written without releasing what the result held: callers pass an
// empty one. When the result is one of the operands themselves, its old value
// is given up (it has already been read), so nothing it owned is lost.
inline void prepare_result(VARIANT* result, const VARIANT* left, const VARIANT* right) {
  if (result == left || result == right) VariantClear(result);
}

inline void store_i8(VARIANT* result, int64_t value) {
  result->vt = VT_I8;
  result->llVal = value;
}
inline void store_r8(VARIANT* result, double value) {
  result->vt = VT_R8;
  result->dblVal = value;
}
inline void store_bool(VARIANT* result, int16_t value) {
  result->vt = VT_BOOL;
  result->llVal = 0;
  result->boolVal = value;
}

}  // namespace kel
