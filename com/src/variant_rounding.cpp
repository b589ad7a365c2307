// VarAbs, VarInt, VarFix and VarRound. These take the operand as it is: a
// reference is not followed. Integers of every width are worked on as VT_I8.
#include <cmath>

#include "com/src/gap_report.h"
#include "com/src/variant_operands.h"

namespace {

// |x| into the result: the magnitude of -2^63 does not fit 64 bits and is
// the double 2^63.
void store_abs(VARIANT* result, int64_t x) {
  if (x == INT64_MIN) {
    kel::store_r8(result, 9223372036854775808.0);
  } else {
    kel::store_i8(result, x < 0 ? -x : x);
  }
}

// Scaled magnitudes from here on are whole numbers already (and beyond the
// 64-bit range the step below would not be defined).
constexpr double kWholeFrom = 4611686018427387904.0;  // 2^62

double round_half_up(double x, int decimals) {
  double scaled = x;
  if (std::isnan(x)) return x;
  // Zero stays zero however often it is scaled.
  for (int i = 0; i < decimals && scaled != 0.0; ++i) {
    scaled *= 10.0;
    // Past the largest double, more decimals than a double holds were asked
    // for: the value is already as round as it can be.
    if (std::isinf(scaled)) return x;
  }
  double r;
  if (std::fabs(scaled) >= kWholeFrom) {
    r = scaled;
  } else {
    // Halves go toward positive infinity: 2.5 gives 3, -2.5 gives -2.
    int64_t k = static_cast<int64_t>(std::floor(scaled - 0.5)) + 1;
    r = static_cast<double>(k);
  }
  for (int i = 0; i < decimals && r != 0.0; ++i) r /= 10.0;
  return r;
}

}  // namespace

extern "C" {

HRESULT VarAbs(VARIANT* operand, VARIANT* result) {
  if (!operand || !result) return E_INVALIDARG;
  switch (kel::widened_vt(operand->vt)) {
    case VT_I8:
      store_abs(result, kel::integer_value(*operand));
      return S_OK;
    case VT_BOOL:
      store_abs(result, operand->boolVal);
      return S_OK;
    case VT_R8: {
      // The greater of x and -x: a NaN and a negative zero come back unchanged.
      double x = operand->dblVal;
      kel::store_r8(result, -x > x ? -x : x);
      return S_OK;
    }
    default:
      kel::gap_report_vt("VarAbs", 838, operand->vt);
      return E_INVALIDARG;
  }
}

HRESULT VarInt(VARIANT* operand, VARIANT* result) {
  if (!operand || !result) return E_INVALIDARG;
  switch (kel::widened_vt(operand->vt)) {
    case VT_I8:
      kel::store_i8(result, kel::integer_value(*operand));
      return S_OK;
    case VT_BOOL:
      kel::store_bool(result, operand->boolVal);
      return S_OK;
    case VT_R8:
      kel::store_r8(result, std::floor(operand->dblVal));
      return S_OK;
    default:
      kel::gap_report_vt("VarInt", 800, operand->vt);
      return E_INVALIDARG;
  }
}

HRESULT VarFix(VARIANT* operand, VARIANT* result) {
  if (!operand || !result) return E_INVALIDARG;
  switch (kel::widened_vt(operand->vt)) {
    case VT_I8:
      kel::store_i8(result, kel::integer_value(*operand));
      return S_OK;
    case VT_R8: {
      // A whole part beyond 64 bits stays the double it is; NaN and the
      // infinities have none.
      const double d = operand->dblVal;
      if (!std::isfinite(d)) return DISP_E_OVERFLOW;
      if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        kel::store_i8(result, static_cast<int64_t>(d));
      } else {
        kel::store_r8(result, std::trunc(d));
      }
      return S_OK;
    }
    default:
      kel::gap_report_vt("VarFix", 817, operand->vt);
      return E_INVALIDARG;
  }
}

HRESULT VarRound(VARIANT* operand, int decimals, VARIANT* result) {
  if (!operand || !result) return E_INVALIDARG;
  switch (kel::widened_vt(operand->vt)) {
    case VT_I8:
      kel::store_i8(result, kel::integer_value(*operand));
      return S_OK;
    case VT_R8:
      kel::store_r8(result, round_half_up(operand->dblVal, decimals));
      return S_OK;
    default:
      kel::gap_report_vt("VarRound", 778, operand->vt);
      return E_INVALIDARG;
  }
}

}  // extern "C"
