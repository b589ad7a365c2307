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

// The text one side of a join gives: a number's text is written here, with
// no string of its own; any other value is converted in its operand.
struct SideText {
  wchar_t number[32];
  const wchar_t* chars = nullptr;
  size_t length = 0;
  VARTYPE vt = VT_EMPTY;  // VT_BSTR once the side has its text
};

// False when out of memory. Text, the common side, is taken as it stands
// before numbers are tried.
inline bool side_text(Operand& op, SideText& out) {
  if (op.vt() == VT_BSTR) {
    out.chars = op.value().bstrVal;
    out.length = kel::bstr_len(op.value().bstrVal);
    out.vt = VT_BSTR;
    return true;
  }
  if (op.vt() != VT_BOOL && kel::plain_text(op.value(), out.number, &out.length)) {
    out.chars = out.number;
    out.vt = VT_BSTR;
    return true;
  }
  if (!to_text(op)) return false;
  out.vt = op.vt();
  if (out.vt == VT_BSTR) {
    out.chars = op.value().bstrVal;
    out.length = kel::bstr_len(op.value().bstrVal);
  }
  return true;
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
  SideText lt, rt;
  if (!side_text(l, lt) || !side_text(r, rt)) return E_OUTOFMEMORY;
  if (lt.vt != VT_BSTR || rt.vt != VT_BSTR) {
    kel::gap_report_vt2("VarCat", 1179, lt.vt, rt.vt);
    return E_INVALIDARG;
  }
  const wchar_t *a = lt.chars, *b = rt.chars;
  size_t na = lt.length, nb = rt.length;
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
  SideText rt;
  if (!side_text(r, rt)) return E_OUTOFMEMORY;
  if (rt.vt != VT_BSTR) {
    kel::gap_report_vt2("VarCat", 1179, VT_BSTR, rt.vt);
    return E_INVALIDARG;
  }
  BSTR a = target->bstrVal;
  const wchar_t* b = rt.chars;
  size_t na = kel::bstr_len(a), nb = rt.length;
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
