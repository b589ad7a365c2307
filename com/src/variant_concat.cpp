// VarCat: the texts of two values joined.
#include <cstring>

#include "com/src/bstr_layout.h"
#include "com/src/gap_report.h"
#include "com/src/number_text.h"
#include "com/src/variant_operands.h"

using kel::Operand;

namespace {

// Booleans join as words, unlike their conversion to text ("-1"/"0").
// False only when the word could not be allocated.
bool to_text(Operand& op) {
  if (op.vt() == VT_BSTR) return true;
  if (op.vt() != VT_BOOL) {
    op.convert(VT_BSTR);
    return true;
  }
  VARIANT word;
  VariantInit(&word);
  word.vt = VT_BSTR;
  word.bstrVal = SysAllocString(op.value().boolVal ? L"True" : L"False");
  if (!word.bstrVal) return false;
  op.adopt(word);
  return true;
}

// The text of a number as its conversion to text writes it, into `out` (32
// characters): joining a number needs no string of its own. False for any
// other value.
bool number_text(const VARIANT& v, wchar_t* out, size_t* len) {
  switch (v.vt) {
    case VT_I2:
      *len = kel::format_int64(out, v.iVal);
      return true;
    case VT_I4:  // carries all 64 bits
    case VT_I8:
      *len = kel::format_int64(out, v.llVal);
      return true;
    case VT_UI1:
      *len = kel::format_int64(out, v.bVal);
      return true;
    case VT_UI8:
      *len = kel::format_uint64(out, v.ullVal);
      return true;
    case VT_R8:
      *len = kel::format_double_g15(out, v.dblVal);
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" HRESULT VarCat(VARIANT* left, VARIANT* right, VARIANT* result) {
  Operand l(left), r(right);
  if (!l.valid() || !r.valid() || !result) return E_INVALIDARG;
  bool left_null = l.vt() == VT_NULL, right_null = r.vt() == VT_NULL;
  if (left_null && right_null) {
    result->vt = VT_NULL;
    return S_OK;
  }
  if (left_null || right_null) {
    // The other value's plain conversion: a boolean gives "-1" or "0" here.
    return VariantChangeType(result, left_null ? &r.value() : &l.value(), 0, VT_BSTR);
  }
  if (!to_text(l) || !to_text(r)) return E_OUTOFMEMORY;
  if (l.vt() != VT_BSTR || r.vt() != VT_BSTR) {
    kel::gap_report_vt2("VarCat", 1179, l.vt(), r.vt());
    return E_INVALIDARG;
  }
  BSTR a = l.value().bstrVal, b = r.value().bstrVal;
  size_t na = kel::bstr_len(a), nb = kel::bstr_len(b);
  BSTR joined = kel::bstr_alloc_chars(na + nb);
  if (!joined) return E_OUTOFMEMORY;  // no result is written
  if (na) std::memcpy(joined, a, na * sizeof(wchar_t));
  if (nb) std::memcpy(joined + na, b, nb * sizeof(wchar_t));
  kel::prepare_result(result, left, right);
  result->vt = VT_BSTR;
  result->bstrVal = joined;
  return S_OK;
}

extern "C" HRESULT VarCatAppend(VARIANT* target, VARIANT* right) {
  if (!target || !right) return E_INVALIDARG;
  if (target->vt != VT_BSTR) {
    VARIANT joined;
    VariantInit(&joined);
    HRESULT hr = VarCat(target, right, &joined);
    if (FAILED(hr)) return hr;
    VariantClear(target);
    *target = joined;
    return S_OK;
  }
  Operand r(right);
  if (!r.valid()) return E_INVALIDARG;
  // Null adds nothing to a text; Bool joins as its word, as in VarCat.
  if (r.vt() == VT_NULL) return S_OK;
  wchar_t digits[32];
  const wchar_t* b = digits;
  size_t nb = 0;
  if (!number_text(r.value(), digits, &nb)) {
    if (!to_text(r)) return E_OUTOFMEMORY;
    if (r.vt() != VT_BSTR) {
      kel::gap_report_vt2("VarCat", 1179, VT_BSTR, r.vt());
      return E_INVALIDARG;
    }
    b = r.value().bstrVal;
    nb = kel::bstr_len(r.value().bstrVal);
  }
  BSTR a = target->bstrVal;
  size_t na = kel::bstr_len(a);
  if (nb == 0 && a) return S_OK;
  if (na + nb > kel::kBstrMaxChars) return E_OUTOFMEMORY;
  if (!kel::bstr_reserve(&a, na + nb)) return E_OUTOFMEMORY;
  // The right text may be the target's own (t & t): it moved with the block.
  if (b == target->bstrVal) b = a;
  if (nb) std::memcpy(a + na, b, nb * sizeof(wchar_t));
  *kel::bstr_header(a) = na + nb;
  a[na + nb] = L'\0';
  target->bstrVal = a;
  return S_OK;
}
