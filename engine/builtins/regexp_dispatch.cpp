/*
 * Holds what the regular expression objects share: name-to-id lookup for GetIDsOfNames, reading
 * script arguments through by-reference chains, checking an Item index, and writing results into a
 * place the caller may leave out.
 */
#include "engine/builtins/regexp_dispatch.h"

#include "engine/base/round_half_even.h"
#include "engine/builtins/builtin_args.h"

namespace regexp {

HRESULT ScriptObject::ids_of(const kel::MemberName* table, std::size_t size, LPOLESTR* names, UINT count,
                             DISPID* ids) {
  if (!names || !ids) return E_POINTER;
  HRESULT hr = S_OK;
  for (UINT i = 0; i < count; ++i) {
    // Only the member's own name can be known; named arguments cannot.
    const kel::MemberName* found = i == 0 ? kel::find_member(table, size, names[0]) : nullptr;
    ids[i] = found ? found->id : DISPID_UNKNOWN;
    // Every id is still filled, so the caller can see which names were unknown.
    if (!found) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

const VARIANT* argument(DISPPARAMS* params, UINT i) noexcept {
  const VARIANT* v = kel::script_arg(params, i);
  // Each by-reference variant link is followed; a chain that loops back on itself stops at 16
  // links instead of running forever.
  for (int links = 0; v->vt == (VT_BYREF | VT_VARIANT); ++links) {
    if (links == 16 || !v->pvarVal) return nullptr;
    v = v->pvarVal;
  }
  return v;
}

HRESULT text_argument(DISPPARAMS* params, UINT i, _variant_t& holder, std::wstring_view* out) {
  const VARIANT* v = argument(params, i);
  if (!v) return DISP_E_TYPEMISMATCH;
  return text_parameter(*v, holder, out);
}

HRESULT index_argument(DISPPARAMS* params, uint32_t count, uint32_t* index) {
  if (kel::arg_count(params) != 1) return DISP_E_BADPARAMCOUNT;
  const VARIANT* v = argument(params, 0);
  if (!v) return DISP_E_TYPEMISMATCH;
  VARIANT number;
  VariantInit(&number);
  HRESULT hr = VariantChangeType(&number, v, 0, VT_R8);
  // Null cannot become a number and is reported as an invalid argument rather than a type
  // mismatch.
  if (FAILED(hr)) return v->vt == VT_NULL ? E_INVALIDARG : DISP_E_TYPEMISMATCH;
  int64_t whole = 0;
  // For example, 2.5 rounds to 2, which is valid only when count is at least 3, and -0.4 rounds to
  // 0.
  if (!round_half_even(number.dblVal, &whole) || whole < 0 || whole >= count) return E_INVALIDARG;
  *index = static_cast<uint32_t>(whole);
  return S_OK;
}

void put_long(VARIANT* result, int64_t value) noexcept {
  if (!result) return;
  result->vt = VT_I4;
  result->llVal = value;
}

void put_boolean(VARIANT* result, bool value) noexcept {
  if (!result) return;
  result->vt = VT_BOOL;
  result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void put_object(VARIANT* result, IDispatch* object) noexcept {
  // With no place for the result, the reference handed over is released so that the object does
  // not leak.
  if (!result) {
    object->Release();
    return;
  }
  result->vt = VT_DISPATCH;
  result->pdispVal = object;
}

}  // namespace regexp
