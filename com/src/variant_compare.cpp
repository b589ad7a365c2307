// VarCmp and the ordering of _variant_t values built on it.
#include <cstdint>
#include <cwchar>

#include "com/src/gap_report.h"
#include "com/src/variant_operands.h"

using kel::Operand;

namespace {

HRESULT order(bool less, bool greater) { return less ? VARCMP_LT : greater ? VARCMP_GT : VARCMP_EQ; }

// Neither less nor greater (equal, or a NaN involved) is equal.
HRESULT compare_doubles(double a, double b) { return order(a<b, a> b); }

bool is_integer(VARTYPE vt) {
  switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
      return true;
    default:
      return false;
  }
}

bool is_float(VARTYPE vt) { return vt == VT_R4 || vt == VT_R8; }
bool is_numeric(VARTYPE vt) { return is_integer(vt) || is_float(vt); }

// The numbers that compare by value whatever their width.
bool compares_by_value(VARTYPE vt) { return kel::is_integer_of_any_width(vt) || is_float(vt); }

double number_value(const VARIANT& v) {
  if (v.vt == VT_R8) return v.dblVal;
  if (v.vt == VT_R4) return v.fltVal;
  return static_cast<double>(kel::integer_value(v));
}

HRESULT compare_numbers(const VARIANT& a, const VARIANT& b) {
  if (kel::is_integer_of_any_width(a.vt) && kel::is_integer_of_any_width(b.vt)) {
    int64_t x = kel::integer_value(a), y = kel::integer_value(b);
    return order(x<y, x> y);
  }
  return compare_doubles(number_value(a), number_value(b));
}

// Texts compare character by character, NULs included; a text that is the
// start of the other is the smaller, and a null text is the empty one.
HRESULT compare_texts(BSTR a, BSTR b) {
  const size_t na = kel::text_length(a), nb = kel::text_length(b);
  const size_t n = na < nb ? na : nb;
  int c = n ? std::wmemcmp(a, b, n) : 0;
  if (c == 0) c = na < nb ? -1 : na > nb ? 1 : 0;
  return order(c<0, c> 0);
}

// Empty, a Boolean and a date beside a number (or beside each other) stand
// for the number they mean: Empty 0, True -1 and False 0, a date its day
// number with the time as the fraction. `whole` tells that the value is the
// integer `i` exactly; otherwise `d` holds it.
struct Meaning {
  bool whole;
  int64_t i;
  double d;
};

bool number_meant(const VARIANT& v, Meaning* out) {
  switch (v.vt) {
    case VT_EMPTY:
      *out = {true, 0, 0.0};
      return true;
    case VT_BOOL:
      *out = {true, v.boolVal != 0 ? -1 : 0, 0.0};
      return true;
    case VT_DATE:
      *out = {false, 0, v.date};
      return true;
    default:
      if (kel::is_integer_of_any_width(v.vt)) {
        *out = {true, kel::integer_value(v), 0.0};
        return true;
      }
      if (is_float(v.vt)) {
        *out = {false, 0, number_value(v)};
        return true;
      }
      return false;
  }
}

HRESULT compare_meanings(const Meaning& a, const Meaning& b) {
  if (a.whole && b.whole) return order(a.i<b.i, a.i> b.i);
  return compare_doubles(a.whole ? static_cast<double>(a.i) : a.d, b.whole ? static_cast<double>(b.i) : b.d);
}

HRESULT compare_same_type(const VARIANT& a, const VARIANT& b) {
  switch (a.vt) {
    case VT_EMPTY:
      return VARCMP_EQ;
    case VT_UI1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_R4:
    case VT_R8:
      return compare_numbers(a, b);
    case VT_DATE:
      return compare_doubles(a.date, b.date);
    case VT_BSTR:
      return compare_texts(a.bstrVal, b.bstrVal);
    case VT_BOOL:
      // Signed 16-bit values: true (-1) is less than false (0).
      return order(a.boolVal<b.boolVal, a.boolVal> b.boolVal);
    default:
      kel::gap_report_vt2("VarCmp", 752, a.vt, b.vt);
      return E_INVALIDARG;
  }
}

}  // namespace

extern "C" HRESULT VarCmp(VARIANT* left, VARIANT* right, LCID, ULONG) {
  // Two numbers compare by value at once, without temporaries.
  const VARIANT* a = kel::follow_once(left);
  const VARIANT* b = kel::follow_once(right);
  if (a && b && compares_by_value(a->vt) && compares_by_value(b->vt)) return compare_numbers(*a, *b);
  Operand l(left), r(right);
  if (!l.valid() || !r.valid()) return E_INVALIDARG;
  VARTYPE lt = l.vt(), rt = r.vt();
  // Null beside anything, itself included, gives no answer: a condition
  // takes it as False and no Case matches it.
  if (lt == VT_NULL || rt == VT_NULL) return VARCMP_NULL;
  if (lt == rt) return compare_same_type(l.value(), r.value());
  // An unset value, a Boolean or a date beside a number compare as the
  // numbers they mean (`Dim found : If found = False`, `True = -1`).
  Meaning lm, rm;
  if (number_meant(l.value(), &lm) && number_meant(r.value(), &rm)) return compare_meanings(lm, rm);
  // Beside a text an unset value is the empty text.
  if (lt == VT_EMPTY && rt == VT_BSTR) return compare_texts(nullptr, r.value().bstrVal);
  if (lt == VT_BSTR && rt == VT_EMPTY) return compare_texts(l.value().bstrVal, nullptr);
  if (is_numeric(lt) && rt == VT_BSTR) return VARCMP_LT;
  if (lt == VT_BSTR) {
    if (is_numeric(rt)) return VARCMP_GT;
    return rt < VT_BSTR ? VARCMP_GT : VARCMP_LT;
  }
  if ((is_float(lt) && is_integer(rt)) || (is_integer(lt) && is_float(rt))) {
    if (!l.convert(VT_R8) || !r.convert(VT_R8)) return E_INVALIDARG;
    return compare_doubles(l.value().dblVal, r.value().dblVal);
  }
  // Everything else is ordered by type code alone, whatever the values.
  return lt < rt ? VARCMP_LT : VARCMP_GT;
}

bool operator<(_variant_t const& left, _variant_t const& right) {
  return VarCmp(const_cast<_variant_t*>(&left), const_cast<_variant_t*>(&right), 0, 0) == VARCMP_LT;
}
