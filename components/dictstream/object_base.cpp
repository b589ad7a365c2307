/*
 * Shared helpers for both components: the definition of the live-object counter, name-to-id lookup
 * for late binding, and the fetching and testing of script arguments. Only names[0] is resolved,
 * and only ids[0] is written.
 */
#include "components/dictstream/object_base.h"

namespace dictstream {

std::atomic<int64_t> g_live{0};

HRESULT lookup_member(const MemberName* table, size_t count, LPOLESTR* names, UINT name_count, DISPID* ids) {
  if (!names || !ids || name_count == 0) return E_INVALIDARG;
  const MemberName* member = kel::find_member(table, count, names[0]);
  ids[0] = member ? member->id : DISPID_UNKNOWN;
  return member ? S_OK : DISP_E_UNKNOWNNAME;
}

const VARIANT* argument(DISPPARAMS* params, unsigned i) {
  if (i >= kel::arg_count(params)) return nullptr;
  return followed(kel::script_arg(params, i));
}

bool is_missing(const VARIANT* v) { return !v || v->vt == VT_ERROR || v->vt == VT_EMPTY; }

}  // namespace dictstream
