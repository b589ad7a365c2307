#include "components/dictstream/object_base.h"

namespace dictstream {

std::atomic<int64_t> g_live{0};

const VARIANT* followed(const VARIANT* v) {
  for (int depth = 0; v && v->vt == (VT_BYREF | VT_VARIANT); ++depth) {
    if (depth == 16) return nullptr;
    v = v->pvarVal;
  }
  return v;
}

HRESULT lookup_member(const MemberName* table, size_t count, LPOLESTR* names, UINT name_count, DISPID* ids) {
  if (!names || !ids || name_count == 0) return E_INVALIDARG;
  const wchar_t* wanted = names[0];
  if (!wanted) return DISP_E_UNKNOWNNAME;
  for (size_t i = 0; i < count; ++i) {
    const wchar_t *a = wanted, *b = table[i].name;
    for (;; ++a, ++b) {
      wchar_t x = *a, y = *b;
      if (x >= L'A' && x <= L'Z') x += 32;
      if (y >= L'A' && y <= L'Z') y += 32;
      if (x != y) break;
      if (!x) {
        ids[0] = table[i].id;
        return S_OK;
      }
    }
  }
  ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

unsigned argument_count(DISPPARAMS* params) { return params && params->rgvarg ? params->cArgs : 0; }

const VARIANT* argument(DISPPARAMS* params, unsigned i) {
  unsigned n = argument_count(params);
  if (i >= n) return nullptr;
  return followed(&params->rgvarg[n - 1 - i]);
}

bool is_missing(const VARIANT* v) { return !v || v->vt == VT_ERROR || v->vt == VT_EMPTY; }

}  // namespace dictstream
