// Built-ins: random numbers, rounding, sign and the elementary functions.
#include <cmath>
#include <cstring>
#include <random>

#include "engine/builtin_args.h"

double random_draw(std::mt19937_64& generator) {
  return static_cast<double>(generator() >> 11) * (1.0 / 9007199254740992.0);  // 2^-53
}

HRESULT builtin_randomize(const BuiltinCall& call) {
  if (!call.state.generator || !call.state.last_random) return E_UNEXPECTED;
  BuiltinArgs args(call);
  const VARIANT* x;
  HRESULT hr = args.value(0, &x);
  if (FAILED(hr)) return hr;
  uint64_t seed;
  if (x->vt == VT_ERROR) {
    // No seed given: one 32-bit value from the system's random source.
    std::random_device device("/dev/urandom");
    seed = device();
  } else if (x->vt == VT_I8) {
    seed = static_cast<uint64_t>(x->llVal);
  } else if (x->vt == VT_R8) {
    // Randomize Timer: the double's bits, so that its fraction counts too.
    std::memcpy(&seed, &x->dblVal, sizeof seed);
  } else {
    return E_INVALIDARG;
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

// The argument of the functions that refuse a missing or VT_ERROR value.
HRESULT required_value(BuiltinArgs& args, const VARIANT** x) {
  HRESULT hr = args.value(0, x);
  if (FAILED(hr)) return hr;
  return (*x)->vt == VT_ERROR ? E_INVALIDARG : S_OK;
}

// Int, Fix and Abs: the layer's operation on a private bit copy of the
// argument; the result place is released and receives the value on success.
HRESULT unary(const BuiltinCall& call, HRESULT (*op)(VARIANT*, VARIANT*)) {
  BuiltinArgs args(call);
  const VARIANT* x;
  HRESULT hr = required_value(args, &x);
  if (FAILED(hr)) return hr;
  VARIANT operand = *x;  // not owned: the operations only read it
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

HRESULT as_double(BuiltinArgs& args, double* out) {
  const VARIANT* x;
  HRESULT hr = required_value(args, &x);
  if (FAILED(hr)) return hr;
  VARIANT converted;
  VariantInit(&converted);
  hr = VariantChangeType(&converted, x, 0, VT_R8);
  if (FAILED(hr)) {
    VariantClear(&converted);
    return hr;
  }
  *out = converted.dblVal;
  return S_OK;
}

}  // namespace

HRESULT builtin_int(const BuiltinCall& call) { return unary(call, VarInt); }
HRESULT builtin_fix(const BuiltinCall& call) { return unary(call, VarFix); }
HRESULT builtin_abs(const BuiltinCall& call) { return unary(call, VarAbs); }

HRESULT builtin_round(const BuiltinCall& call) {
  BuiltinArgs args(call);
  const VARIANT* x;
  HRESULT hr = required_value(args, &x);
  if (FAILED(hr)) return hr;
  int64_t digits;
  hr = args.integer_or(1, 0, &digits);
  if (FAILED(hr)) return hr;
  VARIANT operand = *x;
  VARIANT out;
  VariantInit(&out);
  hr = VarRound(&operand, static_cast<int>(static_cast<uint32_t>(digits)), &out);
  if (FAILED(hr)) {
    VariantClear(&out);
    return hr;
  }
  replace_result(call.result, out);
  return S_OK;
}

HRESULT builtin_sgn(const BuiltinCall& call) {
  BuiltinArgs args(call);
  const VARIANT* x;
  HRESULT hr = required_value(args, &x);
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
    case 81: r = std::sin(d); break;
    case 82: r = std::cos(d); break;
    case 83: r = std::tan(d); break;
    case 84: r = std::atan(d); break;
    case 85: r = std::log(d); break;
    case 86: r = std::exp(d); break;
    default: return E_NOTIMPL;
  }
  put_r8(call.result, r);
  // Exp stores even a result it reports as an overflow.
  if (call.id == 86 && std::isinf(r)) return HRESULT_ARITHMETIC_OVERFLOW;
  return S_OK;
}
