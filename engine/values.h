// What the handlers ask of a value: whether copying, joining or releasing it
// can run anything, whether it is true, and how two values compare.
#pragma once

#include "kel.h"

// Values whose release runs no script (no object, no array of objects).
inline bool releases_plainly(VARTYPE vt) noexcept {
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_BOOL:
    case VT_ERROR:
      return true;
    default:
      return false;
  }
}

// Types whose text "&" makes without running anything that can fail.
inline bool joins_plainly(VARTYPE vt) noexcept {
  switch (vt) {
    case VT_BSTR:
    case VT_EMPTY:
    case VT_NULL:
    case VT_BOOL:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_R8:
    case VT_DATE:
      return true;
    default:
      return false;
  }
}

// True for a value that owns nothing and refers to nothing (no text, object,
// array, record or reference): a copy of it is a copy of its bytes.
inline bool owns_nothing(const VARIANT& v) noexcept { return variant_owns_nothing(v) && !(v.vt & VT_BYREF); }

// A VT_BOOL is true only when it is -1; other types are converted to VT_BOOL
// first (a failed conversion throws _com_error with its HRESULT).
bool condition_is_true(const VARIANT& v);

// The comparison that "=", "<" and their kin make, and Case too: a number
// written in the program makes both sides doubles, a text written in the
// program makes both texts; otherwise the values compare as they are (one
// further reference followed). `answer` is VarCmp's; `converted` tells that
// conversions were made, `conversion` the first that failed (S_OK when none).
struct WrittenComparison {
  bool converted = false;
  HRESULT conversion = S_OK;
  HRESULT answer = E_FAIL;
};
WrittenComparison compare_as_written(VARIANT* left, VARIANT* right);

// The comparison operators, and whether one holds for VarCmp's answer.
enum class Relation { Less, Greater, LessEqual, GreaterEqual, NotEqual, Equal };
inline bool relation_holds(Relation how, HRESULT answer) noexcept {
  switch (how) {
    case Relation::Less:
      return answer == VARCMP_LT;
    case Relation::Greater:
      return answer == VARCMP_GT;
    case Relation::LessEqual:
      return answer == VARCMP_LT || answer == VARCMP_EQ;
    case Relation::GreaterEqual:
      return answer == VARCMP_GT || answer == VARCMP_EQ;
    case Relation::NotEqual:
      return answer != VARCMP_EQ;
    case Relation::Equal:
      return answer == VARCMP_EQ;
  }
  return false;
}
