// VarNot, VarAnd, VarOr, VarXor: booleans (an unset value as False) combined
// bit by bit; Not of an unset value is the whole number -1.
#include "com/src/gap_report.h"
#include "com/src/variant_operands.h"

using kel::Operand;

namespace {

template <typename Combine>
HRESULT combine(const char* name, int line, VARIANT* left, VARIANT* right, VARIANT* result, Combine op) {
  Operand l(left), r(right);
  if (!l.valid() || !r.valid() || !result) return E_INVALIDARG;
  // An unset value beside a Boolean (or another unset value) is False.
  auto boolean = [](const Operand& o, int16_t* out) {
    if (o.vt() != VT_BOOL && o.vt() != VT_EMPTY) return false;
    *out = o.vt() == VT_BOOL ? o.value().boolVal : int16_t{0};
    return true;
  };
  int16_t a = 0, b = 0;
  if (!boolean(l, &a) || !boolean(r, &b)) {
    kel::gap_report_vt2(name, line, l.vt(), r.vt());
    return E_INVALIDARG;
  }
  int16_t value = static_cast<int16_t>(op(a, b));
  kel::prepare_result(result, left, right);
  kel::store_bool(result, value);
  return S_OK;
}

}  // namespace

extern "C" {

HRESULT VarNot(VARIANT* operand, VARIANT* result) {
  // A plain Boolean (a loop's "Not rs.EOF") needs no operand record; its
  // value is read before an in-place result is cleared.
  if (operand && result && operand->vt == VT_BOOL) {
    int16_t value = static_cast<int16_t>(~operand->boolVal);
    kel::prepare_result(result, operand, operand);
    kel::store_bool(result, value);
    return S_OK;
  }
  Operand v(operand);
  if (!v.valid() || !result) return E_INVALIDARG;
  // Not of an unset value is the whole number -1 (`If Not Session("admin")`).
  if (v.vt() == VT_EMPTY) {
    kel::prepare_result(result, operand, operand);
    kel::store_i8(result, -1);
    return S_OK;
  }
  if (v.vt() != VT_BOOL) {
    kel::gap_report_vt("VarNot", 617, v.vt());
    return E_INVALIDARG;
  }
  int16_t value = static_cast<int16_t>(~v.value().boolVal);
  kel::prepare_result(result, operand, operand);
  kel::store_bool(result, value);
  return S_OK;
}

HRESULT VarAnd(VARIANT* left, VARIANT* right, VARIANT* result) {
  return combine("VarAnd", 633, left, right, result, [](int16_t a, int16_t b) { return a & b; });
}

HRESULT VarOr(VARIANT* left, VARIANT* right, VARIANT* result) {
  return combine("VarOr", 649, left, right, result, [](int16_t a, int16_t b) { return a | b; });
}

HRESULT VarXor(VARIANT* left, VARIANT* right, VARIANT* result) {
  return combine("VarXor", 665, left, right, result, [](int16_t a, int16_t b) { return a ^ b; });
}

}  // extern "C"
