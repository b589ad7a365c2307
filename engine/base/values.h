// What the handlers ask of a value: whether copying, joining or releasing it
// can run anything, whether it is true, and how two values compare.
#pragma once

#include <cstring>

#include "engine/base/integer_values.h"
#include "engine/base/script_errors.h"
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

// A Dim'd array (`Dim a(9)`) keeps its fixed size in the copy made of it for
// a new frame, object or run; every other copy may be resized.
inline void keep_fixed_size(VARIANT& copy, const VARIANT& declared) noexcept {
  if ((declared.vt & VT_ARRAY) && declared.parray && (declared.parray->fFeatures & FADF_FIXEDSIZE) &&
      (copy.vt & VT_ARRAY) && copy.parray)
    copy.parray->fFeatures = static_cast<uint16_t>(copy.parray->fFeatures | FADF_FIXEDSIZE);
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

// A value of its own made of `value` (`out` owns nothing on entry): a text
// as a second owner of its characters, which never change while shared,
// anything else as VariantCopy copies it. Its kind is a plain value's. A
// failure (out of memory) leaves `out` empty.
HRESULT hold_owning_value(const VARIANT& value, VARIANT* out) noexcept;  // a value that owns something
inline HRESULT hold_value(const VARIANT& value, VARIANT* out) noexcept {
  // A number, a date, Empty: a copy of its bytes is the copy.
  if (owns_nothing(value)) {
    std::memcpy(out, &value, sizeof(VARIANT));
    out->wReserved1 = out->wReserved2 = out->wReserved3 = 0;
    return S_OK;
  }
  return hold_owning_value(value, out);
}

// The arithmetic operators (+ - * / \\ Mod ^ and the signs) give Null for a
// Null operand, a zero divisor included (`total + Null`, `Null / 0`); true,
// with Null in `result`, when that is the answer. An array beside Null stays
// the operator's type mismatch. (`b` is `a` for a sign.)
inline bool null_arithmetic(const VARIANT& a, const VARIANT& b, VARIANT* result) noexcept {
  if ((a.vt != VT_NULL && b.vt != VT_NULL) || (a.vt & VT_ARRAY) || (b.vt & VT_ARRAY)) return false;
  std::memset(result, 0, sizeof(VARIANT));
  result->vt = VT_NULL;
  return true;
}

// The number a value reads as where one is needed: a whole number of any
// width, Empty and a Boolean as the VT_I8 of their value (0, -1 or 0), a
// single, a double, a date (its day number) and a number text as a VT_R8.
// kInvalidUseOfNull for Null, DISP_E_OVERFLOW for a number text beyond the
// double range, DISP_E_TYPEMISMATCH for anything else (a text that is no
// number, an array, an object).
HRESULT number_read(const VARIANT& v, VARIANT* out);

// The truth of a condition's value (an object's default value already read):
// Empty and Null are False; a Boolean, a number of any width and a date are
// True when not 0; a text by the number it reads as, or "True"/"False".
// DISP_E_TYPEMISMATCH for anything else ("abc", an array, an object),
// DISP_E_OVERFLOW for a number text beyond the double range.
HRESULT condition_truth_of_value(const VARIANT& v, bool* truth);
inline HRESULT condition_truth(const VARIANT& v, bool* truth) {
  // A comparison's Boolean, the commonest, at once.
  if (v.vt == VT_BOOL) {
    *truth = v.boolVal != 0;
    return S_OK;
  }
  return condition_truth_of_value(v, truth);
}

// A For bound or a ReDim bound made a number, in place, as CDbl reads it:
// numbers stay as they are, Empty is 0 and a Boolean -1 or 0 (VT_I8), a
// date its day number and a number text its value (VT_R8). kInvalidUseOfNull
// for Null, DISP_E_OVERFLOW for a number text beyond the double range,
// DISP_E_TYPEMISMATCH for anything else; `v` is left alone on failure.
HRESULT bound_number_of_value(VARIANT* v);
inline HRESULT bound_number(VARIANT* v) {
  if (is_integer_of_any_width(v->vt) || v->vt == VT_R8 || v->vt == VT_R4) return S_OK;
  return bound_number_of_value(v);
}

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

// What a comparison gives for VarCmp's answer: Null when it has none (Null
// on a side), otherwise True (-1) or False (0). `out` is overwritten.
inline void comparison_result(Relation how, HRESULT answer, VARIANT* out) noexcept {
  std::memset(out, 0, sizeof(VARIANT));
  if (answer == VARCMP_NULL) {
    out->vt = VT_NULL;
    return;
  }
  out->vt = VT_BOOL;
  out->llVal = relation_holds(how, answer) ? -1 : 0;
}
