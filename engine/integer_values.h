// Whole numbers of every width as the engine works with them: narrower
// integers (CByte, CInt and CLng make them; components return them) meet the
// engine's own VT_I8 as the VT_I8 of their value.
#pragma once

#include <cstdint>

#include "kel.h"

inline bool is_narrow_integer(VARTYPE vt) noexcept { return vt == VT_UI1 || vt == VT_I2 || vt == VT_I4; }
inline bool is_integer_of_any_width(VARTYPE vt) noexcept { return vt == VT_I8 || is_narrow_integer(vt); }

// The value of a VT_UI1, VT_I2, VT_I4 or VT_I8: a VT_I4 carries all 64 bits.
inline int64_t integer_value(const VARIANT& v) noexcept {
  switch (v.vt) {
    case VT_UI1:
      return v.bVal;
    case VT_I2:
      return v.iVal;
    default:
      return v.llVal;
  }
}
