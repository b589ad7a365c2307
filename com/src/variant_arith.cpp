// VarAdd, VarSub, VarMul, VarDiv, VarMod and VarPow: each with its own order of
// conversions and its own accepted type pairs.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "com/src/number_text.h"
#include "com/src/variant_operands.h"

using kel::Operand;

namespace {

// Each text operand becomes a double; a number text beyond the double range
// is an overflow, any other text that is not a number is the wrong type.
HRESULT texts_to(Operand& l, Operand& r, VARTYPE target) {
  for (Operand* op : {&l, &r}) {
    if (op->vt() != VT_BSTR) continue;
    if (const HRESULT hr = op->change(target); FAILED(hr)) return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

// Both operands as the numbers arithmetic reads (Operand::numeric). A value
// of a type no operator computes with is a type mismatch, unless the other
// operand is Null, which fails as it always has.
HRESULT numeric_operands(Operand& l, Operand& r) {
  const bool usable = l.numeric() & r.numeric();  // both converted, whatever the first gives
  if (!usable && l.vt() != VT_NULL && r.vt() != VT_NULL) return DISP_E_TYPEMISMATCH;
  return S_OK;
}

// What an operand is to the fast path: not a plain number, an integer of any
// width, or a floating number (a double or a single).
enum NumberKind : uint8_t { kNotNumber = 0, kInteger = 1, kFloating = 2 };

inline NumberKind number_kind(VARTYPE vt) {
  switch (vt) {
    case VT_UI1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
      return kInteger;
    case VT_R4:
    case VT_R8:
      return kFloating;
    default:
      return kNotNumber;
  }
}

inline double as_double(const VARIANT& v, NumberKind kind) {
  return kind == kFloating ? kel::floating_value(v) : static_cast<double>(kel::integer_value(v));
}

// Two numbers, references followed: the common case, taken without
// temporaries. Two integers of any width give the VT_I8 of `integers`; a
// floating operand on either side gives the VT_R8 of `doubles`, and so do
// two integers whose exact result does not fit 64 bits. Gives false when
// either operand is something else.
template <typename Op>
bool numbers_fast(const VARIANT* left, const VARIANT* right, VARIANT* result, Op op) {
  const VARIANT* a = kel::follow_once(left);
  const VARIANT* b = kel::follow_once(right);
  if (!a || !b || !result) return false;
  NumberKind ka = number_kind(a->vt), kb = number_kind(b->vt);
  if (ka == kNotNumber || kb == kNotNumber) return false;
  if ((ka | kb) == kInteger) {
    int64_t value;
    if (op(kel::integer_value(*a), kel::integer_value(*b), &value)) {
      kel::prepare_result(result, left, right);
      kel::store_i8(result, value);
      return true;
    }
  }
  double value = op(as_double(*a, ka), as_double(*b, kb));
  // Infinite or NaN: the general path tells an overflow apart.
  if (!std::isfinite(value)) return false;
  kel::prepare_result(result, left, right);
  kel::store_r8(result, value + 0.0);  // -0 is stored as 0
  return true;
}

// The operations as types, so that each use inlines its own: the double one,
// and the integer one that gives false when the exact result does not fit
// 64 bits.
struct Add {
  double operator()(double x, double y) const { return x + y; }
  bool operator()(int64_t x, int64_t y, int64_t* out) const { return !__builtin_add_overflow(x, y, out); }
};
struct Subtract {
  double operator()(double x, double y) const { return x - y; }
  bool operator()(int64_t x, int64_t y, int64_t* out) const { return !__builtin_sub_overflow(x, y, out); }
};
struct Multiply {
  double operator()(double x, double y) const { return x * y; }
  bool operator()(int64_t x, int64_t y, int64_t* out) const { return !__builtin_mul_overflow(x, y, out); }
};
constexpr Add add;
constexpr Subtract subtract;
constexpr Multiply multiply;

// Two VT_I8 operands: the exact result, or the double one when it does not fit.
template <typename Op>
void store_integer_result(VARIANT* left, VARIANT* right, VARIANT* result, int64_t x, int64_t y, Op op) {
  int64_t value;
  const bool fits = op(x, y, &value);
  kel::prepare_result(result, left, right);
  if (fits) {
    kel::store_i8(result, value);
  } else {
    // Two 64-bit integers never give a double beyond its range.
    kel::store_r8(result, op(static_cast<double>(x), static_cast<double>(y)));
  }
}

// Two VT_R8 operands combined into a VT_R8 result: -0 is stored as 0, so that
// `0 * -1.5` writes "0"; a result that finite operands made infinite or NaN
// (`1E+308 * 10`) is an overflow, and nothing is stored.
template <typename Combine>
HRESULT store_double(const VARIANT* left, const VARIANT* right, const Operand& l, const Operand& r, VARIANT* result,
                     Combine combine) {
  const double x = l.value().dblVal, y = r.value().dblVal;
  const double value = combine(x, y);
  if (!std::isfinite(value) && std::isfinite(x) && std::isfinite(y)) return DISP_E_OVERFLOW;
  kel::prepare_result(result, left, right);
  kel::store_r8(result, value + 0.0);
  return S_OK;
}

// An operand that makes the operation floating: a double or a single as
// given, or a text that read as a number with a fractional part ("1.5"; a
// whole-number text such as "2" keeps the integer rules).
bool is_floating_operand(const VARIANT* given, const Operand& now) {
  const VARIANT* original = kel::follow_once(given);
  if (kel::is_floating(original->vt)) return true;
  if (original->vt != VT_BSTR || now.vt() != VT_R8) return false;
  double d = now.value().dblVal;
  return std::isfinite(d) && d != std::trunc(d);
}

// After the texts became doubles: with a floating operand on either side both
// operands are taken as doubles (a failed conversion gives false in *ok) and
// `combine` gives the VT_R8 result. False when neither operand is floating.
template <typename Combine>
bool floating_pair(const VARIANT* left, const VARIANT* right, Operand& l, Operand& r, VARIANT* result,
                   Combine combine, HRESULT* hr) {
  if (!is_floating_operand(left, l) && !is_floating_operand(right, r)) return false;
  l.convert_unless(VT_R8);
  r.convert_unless(VT_R8);
  if (l.vt() != VT_R8 || r.vt() != VT_R8) {
    *hr = E_INVALIDARG;
    return true;
  }
  *hr = store_double(left, right, l, r, result, combine);
  return true;
}

// An operand of Mod as a whole number: integers as they are, texts read as
// integers exactly or else as numbers, doubles rounded half to even. A value
// beyond 64 bits does not fit (DISP_E_OVERFLOW); anything else that is not a
// number fails with E_INVALIDARG.
HRESULT whole_for_mod(Operand& op) {
  if (op.vt() == VT_BSTR) {
    // Read once as a whole number, else once as a number.
    const BSTR text = op.value().bstrVal;
    const unsigned int length = SysStringLen(text);
    VARIANT fresh;
    VariantInit(&fresh);
    int64_t whole = 0;
    if (SUCCEEDED(kel::read_integer_text(text, length, &whole))) {
      kel::store_i8(&fresh, whole);
      op.adopt(fresh);
      return S_OK;
    }
    double d = 0;
    const HRESULT hr = kel::read_number_text(text, length, &d);
    if (FAILED(hr)) return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
    kel::store_r8(&fresh, d);
    op.adopt(fresh);
  }
  if (kel::is_floating(op.vt())) {
    int64_t whole = 0;
    if (!kel::round_half_even(kel::floating_value(op.value()), &whole)) return DISP_E_OVERFLOW;
    VARIANT rounded;
    VariantInit(&rounded);
    kel::store_i8(&rounded, whole);
    op.adopt(rounded);
  }
  return op.vt() == VT_I8 ? S_OK : E_INVALIDARG;
}

// `Empty + x` is x itself, whatever it holds (`s = s + "abc"` on an unset
// accumulator keeps the text, `Empty + True` is True), and Empty + Empty is 0.
// A value that is no single value (an array, an object) is refused.
HRESULT empty_plus(const Operand& other, const VARIANT* left, const VARIANT* right, VARIANT* result) {
  VARIANT copy;
  VariantInit(&copy);
  switch (other.vt()) {
    case VT_EMPTY:
      kel::store_i8(&copy, 0);
      break;
    case VT_BSTR:
    case VT_BOOL:
    case VT_UI1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_R4:
    case VT_R8:
    case VT_DATE:
      if (const HRESULT hr = VariantCopy(&copy, &other.value()); FAILED(hr)) return hr;
      // The copy is a fresh result: none of the marks its source carried,
      // and no -0, as no sum gives.
      copy.wReserved1 = copy.wReserved2 = copy.wReserved3 = 0;
      if (copy.vt == VT_R8) copy.dblVal += 0.0;
      break;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  kel::prepare_result(result, left, right);
  std::memcpy(result, &copy, sizeof copy);
  return S_OK;
}

// A text operand, read as a double, that meets an integer in a sum: a
// whole-number text adds as the integer it writes, exactly ("5" + 3 is 8);
// one beyond 64 bits stays the double it reads as, and so does the integer
// beside it ("99999999999999999999" + 0 is 1E+20).
void text_beside_integer(const VARIANT* given, Operand& text, Operand& integer) {
  const VARIANT* original = kel::follow_once(given);
  int64_t whole = 0;
  if (original->vt == VT_BSTR &&
      SUCCEEDED(kel::read_integer_text(original->bstrVal, SysStringLen(original->bstrVal), &whole))) {
    VARIANT exact;
    VariantInit(&exact);
    kel::store_i8(&exact, whole);
    text.adopt(exact);
    return;
  }
  const double d = text.value().dblVal;
  if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
    text.convert(VT_I8);  // "1e3"
  else
    integer.convert(VT_R8);
}

// Everything but two plain numbers: kept out of line, so that the common case
// in the functions below saves no registers and sets up no operands.
[[gnu::noinline]] HRESULT add_general(VARIANT* left, VARIANT* right, VARIANT* result) {
  Operand l(left), r(right);
  if (!l.valid() || !r.valid() || !result) return E_INVALIDARG;
  if (l.vt() == VT_EMPTY && r.vt() != VT_NULL) return empty_plus(r, left, right, result);
  if (r.vt() == VT_EMPTY && l.vt() != VT_NULL) return empty_plus(l, left, right, result);
  if (l.vt() == VT_BSTR && r.vt() == VT_BSTR) {
    return VarCat(const_cast<VARIANT*>(&l.value()), const_cast<VARIANT*>(&r.value()), result);
  }
  if (HRESULT hr = numeric_operands(l, r); FAILED(hr)) return hr;
  if (HRESULT texts = texts_to(l, r, VT_R8); FAILED(texts)) return texts;
  HRESULT hr = S_OK;
  if (floating_pair(left, right, l, r, result, add, &hr)) return hr;
  if (r.vt() == VT_R8 && l.vt() != VT_R8) {
    l.convert(VT_R8);
  } else if (r.vt() == VT_I8 && l.vt() != VT_I8) {
    if (l.vt() == VT_R8)
      text_beside_integer(left, l, r);
    else
      l.convert(VT_I8);
  }
  if (l.vt() == VT_R8) {
    r.convert_unless(VT_R8);
    if (r.vt() != VT_R8) return E_INVALIDARG;
    return store_double(left, right, l, r, result, add);
  }
  if (l.vt() == VT_I8) {
    r.convert_unless(VT_I8);
    if (r.vt() != VT_I8) return E_INVALIDARG;
    store_integer_result(left, right, result, l.value().llVal, r.value().llVal, add);
    return S_OK;
  }
  return E_INVALIDARG;
}

[[gnu::noinline]] HRESULT sub_general(VARIANT* left, VARIANT* right, VARIANT* result) {
  Operand l(left), r(right);
  if (!l.valid() || !r.valid() || !result) return E_INVALIDARG;
  if (HRESULT hr = numeric_operands(l, r); FAILED(hr)) return hr;
  if (HRESULT texts = texts_to(l, r, VT_R8); FAILED(texts)) return texts;
  HRESULT hr = S_OK;
  if (floating_pair(left, right, l, r, result, subtract, &hr)) return hr;
  if (r.vt() == VT_R8 && l.vt() != VT_R8) l.convert(VT_R8);
  if (l.vt() == VT_R8) {
    r.convert_unless(VT_R8);
    if (r.vt() != VT_R8) return E_INVALIDARG;
    return store_double(left, right, l, r, result, subtract);
  }
  if (l.vt() != VT_I8 || r.vt() != VT_I8) return E_INVALIDARG;
  store_integer_result(left, right, result, l.value().llVal, r.value().llVal, subtract);
  return S_OK;
}

[[gnu::noinline]] HRESULT mul_general(VARIANT* left, VARIANT* right, VARIANT* result) {
  Operand l(left), r(right);
  if (!l.valid() || !r.valid() || !result) return E_INVALIDARG;
  if (HRESULT hr = numeric_operands(l, r); FAILED(hr)) return hr;
  if (HRESULT texts = texts_to(l, r, VT_R8); FAILED(texts)) return texts;
  HRESULT hr = S_OK;
  if (floating_pair(left, right, l, r, result, multiply, &hr)) return hr;
  if (r.vt() == VT_R8 && l.vt() != VT_R8) l.convert(VT_R8);
  if (l.vt() == VT_R8) {
    r.convert_unless(VT_R8);
    if (r.vt() != VT_R8) return E_INVALIDARG;
    return store_double(left, right, l, r, result, multiply);
  }
  if (l.vt() != VT_I8 || r.vt() != VT_I8) return E_INVALIDARG;
  store_integer_result(left, right, result, l.value().llVal, r.value().llVal, multiply);
  return S_OK;
}

// Two numbers and a divisor other than zero whose quotient is finite: the
// common case, taken without temporaries. False for anything else, which
// the general path divides or refuses (0 / 0 from 1 / 0 told apart there).
bool quotient_fast(const VARIANT* left, const VARIANT* right, VARIANT* result) {
  const VARIANT* a = kel::follow_once(left);
  const VARIANT* b = kel::follow_once(right);
  if (!a || !b || !result) return false;
  const NumberKind ka = number_kind(a->vt), kb = number_kind(b->vt);
  if (ka == kNotNumber || kb == kNotNumber) return false;
  const double divisor = as_double(*b, kb);
  if (divisor == 0.0) return false;
  const double quotient = as_double(*a, ka) / divisor;
  if (!std::isfinite(quotient)) return false;
  kel::prepare_result(result, left, right);
  kel::store_r8(result, quotient + 0.0);  // -0 is stored as 0
  return true;
}

[[gnu::noinline]] HRESULT div_general(VARIANT* left, VARIANT* right, VARIANT* result) {
  Operand l(left), r(right);
  if (!l.valid() || !r.valid() || !result) return E_INVALIDARG;
  if (HRESULT hr = numeric_operands(l, r); FAILED(hr)) return hr;
  if (HRESULT texts = texts_to(l, r, VT_R8); FAILED(texts)) return texts;
  if (r.vt() == VT_R8 && l.vt() != VT_R8) l.convert(VT_R8);
  double dividend, divisor;
  if (l.vt() == VT_R8) {
    r.convert_unless(VT_R8);
    if (r.vt() != VT_R8) return E_INVALIDARG;
    dividend = l.value().dblVal;
    divisor = r.value().dblVal;
  } else if (l.vt() == VT_I8 && r.vt() == VT_I8) {
    dividend = static_cast<double>(l.value().llVal);
    divisor = static_cast<double>(r.value().llVal);
  } else {
    return E_INVALIDARG;
  }
  // Zero of either sign divides nothing; 0 / 0 has no value at all. A NaN
  // divisor divides.
  if (divisor == 0.0) return dividend == 0.0 ? DISP_E_OVERFLOW : DISP_E_DIVBYZERO;
  const double quotient = dividend / divisor;
  if (!std::isfinite(quotient) && std::isfinite(dividend) && std::isfinite(divisor)) return DISP_E_OVERFLOW;
  kel::prepare_result(result, left, right);
  kel::store_r8(result, quotient + 0.0);
  return S_OK;
}

}  // namespace

extern "C" {

HRESULT VarAdd(VARIANT* left, VARIANT* right, VARIANT* result) {
  if (numbers_fast(left, right, result, add)) return S_OK;
  return add_general(left, right, result);
}

HRESULT VarSub(VARIANT* left, VARIANT* right, VARIANT* result) {
  if (numbers_fast(left, right, result, subtract)) return S_OK;
  return sub_general(left, right, result);
}

HRESULT VarMul(VARIANT* left, VARIANT* right, VARIANT* result) {
  if (numbers_fast(left, right, result, multiply)) return S_OK;
  return mul_general(left, right, result);
}

HRESULT VarDiv(VARIANT* left, VARIANT* right, VARIANT* result) {
  if (quotient_fast(left, right, result)) return S_OK;
  return div_general(left, right, result);
}

HRESULT VarMod(VARIANT* left, VARIANT* right, VARIANT* result) {
  Operand l(left), r(right);
  if (!l.valid() || !r.valid() || !result) return E_INVALIDARG;
  HRESULT hr = numeric_operands(l, r);
  // Doubles are rounded half to even before dividing, as integer division rounds them.
  if (SUCCEEDED(hr)) hr = whole_for_mod(l);
  if (SUCCEEDED(hr)) hr = whole_for_mod(r);
  if (FAILED(hr)) return hr;
  int64_t a = l.value().llVal, b = r.value().llVal;
  if (b == 0) return DISP_E_DIVBYZERO;
  // -2^63 by -1 traps as a machine division; its remainder is 0.
  int64_t remainder = b == -1 ? 0 : a % b;
  kel::prepare_result(result, left, right);
  kel::store_i8(result, remainder);
  return S_OK;
}

HRESULT VarPow(VARIANT* left, VARIANT* right, VARIANT* result) {
  Operand l(left), r(right);
  if (!l.valid() || !r.valid() || !result) return E_INVALIDARG;
  if (HRESULT hr = numeric_operands(l, r); FAILED(hr)) return hr;
  if (HRESULT texts = texts_to(l, r, VT_R8); FAILED(texts)) return texts;
  VARTYPE lt = l.vt(), rt = r.vt();
  bool numbers = (lt == VT_R8 || lt == VT_I8) && (rt == VT_R8 || rt == VT_I8);
  if (!numbers) return E_INVALIDARG;
  double base = lt == VT_R8 ? l.value().dblVal : static_cast<double>(l.value().llVal);
  double exponent = rt == VT_R8 ? r.value().dblVal : static_cast<double>(r.value().llVal);
  if (base == 0 && exponent < 0) return DISP_E_DIVBYZERO;
  // Worked in doubles; a whole result of two integers, exponent not negative,
  // stays a whole number while a double holds it exactly (2 ^ 10 is 1024).
  double power = std::pow(base, exponent);
  kel::prepare_result(result, left, right);
  constexpr double kExact = 9007199254740992.0;  // 2^53
  if (lt == VT_I8 && rt == VT_I8 && exponent >= 0 && power >= -kExact && power <= kExact) {
    kel::store_i8(result, static_cast<int64_t>(power));
    return S_OK;
  }
  // The value is stored even when it overflowed.
  kel::store_r8(result, power + 0.0);
  return std::isfinite(power) ? S_OK : HRESULT_ARITHMETIC_OVERFLOW;
}

}  // extern "C"
