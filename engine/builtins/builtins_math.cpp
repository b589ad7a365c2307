// Built-ins: random numbers, rounding, sign and the elementary functions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "engine/builtins/builtin_args.h"

double random_draw(std::mt19937_64& generator) {
  return static_cast<double>(generator() >> 11) * (1.0 / 9007199254740992.0);  // 2^-53
}

HRESULT builtin_randomize(const BuiltinCall& call) {
  if (!call.state.generator || !call.state.last_random) return E_UNEXPECTED;
  BuiltinArgs args(call);
  const VARIANT* x;
  HRESULT hr = args.parameter(0, &x);
  if (FAILED(hr)) return hr;
  uint64_t seed;
  if (x->vt == VT_ERROR) {
    // No seed given: one 32-bit value from the system's random source.
    std::random_device device("/dev/urandom");
    seed = device();
  } else {
    VARIANT n;
    hr = args.number(0, &n);
    if (FAILED(hr)) return hr;
    if (n.vt == VT_I8) {
      seed = static_cast<uint64_t>(n.llVal);
    } else {
      // Randomize Timer: the double's bits, so that its fraction counts too.
      std::memcpy(&seed, &n.dblVal, sizeof seed);
    }
  }
  call.state.generator->seed(seed);
  *call.state.last_random = random_draw(*call.state.generator);
  return S_OK;
}

HRESULT builtin_rnd(const BuiltinCall& call) {
  if (!call.state.generator || !call.state.last_random) return E_UNEXPECTED;
  BuiltinArgs args(call);
  int64_t n;
  HRESULT hr = args.integer_or(0, 1, &n);
  if (FAILED(hr)) return hr;
  if (n < 0) {
    call.state.generator->seed(static_cast<uint64_t>(n));
    *call.state.last_random = random_draw(*call.state.generator);
  } else if (n > 0) {
    *call.state.last_random = random_draw(*call.state.generator);
  }
  put_r8(call.result, *call.state.last_random);
  return S_OK;
}

namespace {

// The number Int, Fix, Abs and Round work on: a VT_I8 or VT_R8 as it is (and
// a Boolean where the operation keeps it), any other value converted; a
// missing argument and a value that is no number are refused, and so is Null
// unless `null_passes` (kNullText: the built-in gives Null).
HRESULT operand_of(BuiltinArgs& args, bool keeps_bool, VARIANT* operand, bool null_passes = false) {
  const VARIANT* x;
  HRESULT hr = args.parameter(0, &x);
  if (FAILED(hr)) return hr;
  if (null_passes && x->vt == VT_NULL) return kNullText;
  if (x->vt == VT_I8 || x->vt == VT_R8 || (keeps_bool && x->vt == VT_BOOL)) {
    *operand = *x;  // not owned: the operations only read it
    return S_OK;
  }
  return args.number(0, operand);
}

// Int, Fix and Abs: the layer's operation on the argument (Null gives Null);
// the result place is released and receives the value on success.
HRESULT unary(const BuiltinCall& call, HRESULT (*op)(VARIANT*, VARIANT*), bool keeps_bool) {
  BuiltinArgs args(call);
  VARIANT operand;
  HRESULT hr = operand_of(args, keeps_bool, &operand, true);
  if (hr == kNullText) return null_result(call);
  if (FAILED(hr)) return hr;
  VARIANT out;
  VariantInit(&out);
  hr = op(&operand, &out);
  if (FAILED(hr)) {
    VariantClear(&out);
    return hr;
  }
  replace_result(call.result, out);
  return S_OK;
}

// Round's rounding: the value scaled by ten per decimal, rounded to the
// nearest whole number with halves to the even one (Round(2.5) is 2,
// Round(0.125, 2) 0.12, Round(-1.5) -2), and scaled back. A value with more
// decimals asked than a double holds is already as round as it can be.
double round_half_even_at(double x, int decimals) {
  if (!std::isfinite(x)) return x;
  double scaled = x;
  for (int i = 0; i < decimals && scaled != 0.0; ++i) {
    scaled *= 10.0;
    if (std::isinf(scaled)) return x;
  }
  double r = std::nearbyint(scaled);  // the default rounding: to nearest, ties to even
  for (int i = 0; i < decimals && r != 0.0; ++i) r /= 10.0;
  return r + 0.0;  // -0 is 0
}

HRESULT as_double(BuiltinArgs& args, double* out) {
  VARIANT n;
  HRESULT hr = args.number(0, &n);
  if (FAILED(hr)) return hr;
  *out = n.vt == VT_I8 ? static_cast<double>(n.llVal) : n.dblVal;
  return S_OK;
}

}  // namespace

HRESULT builtin_int(const BuiltinCall& call) { return unary(call, VarInt, true); }
HRESULT builtin_fix(const BuiltinCall& call) { return unary(call, VarFix, false); }
HRESULT builtin_abs(const BuiltinCall& call) { return unary(call, VarAbs, true); }

HRESULT builtin_round(const BuiltinCall& call) {
  BuiltinArgs args(call);
  VARIANT operand;
  HRESULT hr = operand_of(args, false, &operand);
  if (FAILED(hr)) return hr;
  int64_t digits;
  hr = args.integer_or(1, 0, &digits);
  if (FAILED(hr)) return hr;
  // Rounding to tens or hundreds is not what Round does.
  if (digits < 0) return E_INVALIDARG;
  VARIANT out;
  VariantInit(&out);
  if (operand.vt == VT_I8)
    put_i8(&out, operand.llVal);
  else
    put_r8(&out, round_half_even_at(operand.dblVal, static_cast<int>(std::min<int64_t>(digits, 400))));
  replace_result(call.result, out);
  return S_OK;
}

HRESULT builtin_sgn(const BuiltinCall& call) {
  BuiltinArgs args(call);
  const VARIANT* x;
  HRESULT hr = args.parameter(0, &x);
  if (FAILED(hr)) return hr;
  if (x->vt == VT_NULL) {
    put_i8(call.result, 0);
    return S_OK;
  }
  double d;
  hr = as_double(args, &d);
  if (FAILED(hr)) return hr;
  put_i8(call.result, d < 0 ? -1 : d > 0 ? 1 : 0);
  return S_OK;
}

HRESULT builtin_sqr(const BuiltinCall& call) {
  BuiltinArgs args(call);
  double d;
  HRESULT hr = as_double(args, &d);
  if (FAILED(hr)) return hr;
  if (d < 0) return E_INVALIDARG;
  put_r8(call.result, std::sqrt(d));
  return S_OK;
}

HRESULT builtin_elementary(const BuiltinCall& call) {
  BuiltinArgs args(call);
  double d;
  HRESULT hr = as_double(args, &d);
  if (FAILED(hr)) return hr;
  double r;
  switch (call.id) {
    case 81:
      r = std::sin(d);
      break;
    case 82:
      r = std::cos(d);
      break;
    case 83:
      r = std::tan(d);
      break;
    case 84:
      r = std::atan(d);
      break;
    case 85:
      // The logarithm of 0 or of a negative number does not exist.
      if (!(d > 0)) return E_INVALIDARG;
      r = std::log(d);
      break;
    case 86:
      r = std::exp(d);
      break;
    default:
      return E_NOTIMPL;
  }
  put_r8(call.result, r);
  // Exp stores even a result it reports as an overflow.
  if (call.id == 86 && std::isinf(r)) return HRESULT_ARITHMETIC_OVERFLOW;
  return S_OK;
}
