/*
 * Resolves script names and routes calls for the named items ASP, ObjectContext and
 * ScriptingNamespace. ASP looks each name up in its own table first, then in the merged map of the
 * script engines' members; a property get on an intrinsic slot hands back the bound object,
 * CreateObject goes to the Server slot, and everything else goes to the merged children.
 * ScriptingNamespace resolves only through the merged map and refuses DISPID_VALUE, while its item
 * variant passes a lone child's DISPIDs through unchanged. ObjectContext answers E_NOTIMPL to its
 * two members when called as methods without arguments.
 */
#include "objects/script_namespaces.h"

#include "objects/dispatch_toolkit.h"

namespace ombrisa {

namespace {

constexpr DispatchName kAspNames[] = {
    {"Request", CompositeDispatch::kRequest},         {"Response", CompositeDispatch::kResponse},
    {"Server", CompositeDispatch::kServer},           {"Session", CompositeDispatch::kSession},
    {"Application", CompositeDispatch::kApplication}, {"CreateObject", AspDispatch::kCreateObject}};

// A DISPID from kRequest through kApplication, both included, counts as an intrinsic slot.
bool is_slot(DISPID id) { return id >= CompositeDispatch::kRequest && id <= CompositeDispatch::kApplication; }

}  // namespace

// ---- ASP ---------------------------------------------------------------------

// The children are asked with IID_NULL and locale 0, whatever the caller
// passed.
HRESULT AspDispatch::ids_of_names(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (count == 0 || !names || !ids) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) {
    // Own names are checked first, so an engine procedure named Request or CreateObject is never
    // reached by name through ASP.
    const DISPID own = find_dispatch_name(kAspNames, names[i]);
    if (own != DISPID_UNKNOWN) {
      ids[i] = own;
      continue;
    }
    // The first name that fails ends the lookup, leaving the later entries of `ids` unwritten.
    const HRESULT hr = merged_id_of_name(IID_NULL, names[i], 0, &ids[i]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT AspDispatch::invoke_member(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* excep, UINT*) {
  if (id == kCreateObject) {
    IDispatch* server = intrinsic(kServer);
    if (!(flags & DISPATCH_METHOD) || !server) return DISP_E_MEMBERNOTFOUND;
    // The caller's arguments and exception record pass through, but no argument-error pointer.
    return server->Invoke(kServerCreateObject, IID_NULL, 0, DISPATCH_METHOD, params, result, excep, nullptr);
  }
  if (is_slot(id) && (flags & DISPATCH_PROPERTYGET) && result) {
    if (IDispatch* slot = intrinsic(id)) {
      // The reference added here is the one the result VARIANT holds for the caller.
      slot->AddRef();
      set_dispatch(result, slot);
      return S_OK;
    }
  }
  // Anything else (a slot called as a method, without a result, or empty)
  // goes to the script engines.
  return invoke_merged(id, IID_NULL, 0, flags, params, result, excep, nullptr, false);
}

// ---- ObjectContext -------------------------------------------------------------

// A page can neither commit nor abort a transaction: nothing is recorded.
HRESULT ObjectContextDispatch::invoke_member(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*,
                                             EXCEPINFO*, UINT*) {
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  // Arguments are checked before the member, so SetComplete(1) gives DISP_E_BADPARAMCOUNT, not
  // E_NOTIMPL.
  if (ScriptArgs(params).given()) return DISP_E_BADPARAMCOUNT;
  if (id == kSetComplete || id == kSetAbort) return E_NOTIMPL;
  return DISP_E_MEMBERNOTFOUND;
}

// ---- ScriptingNamespace ----------------------------------------------------------

HRESULT ScriptingNamespaceDispatch::get_merged_ids(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                                   DISPID* ids) {
  if (count == 0 || !names || !ids) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) {
    const HRESULT hr = merged_id_of_name(riid, names[i], lcid, &ids[i]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT ScriptingNamespaceDispatch::ids_of_names(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
  return get_merged_ids(riid, names, count, lcid, ids);
}

HRESULT ScriptingNamespaceDispatch::invoke_member(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                                  VARIANT* result, EXCEPINFO* excep, UINT* arg_err) {
  // The namespace object itself has no default value or default call.
  if (id == DISPID_VALUE) return E_FAIL;
  return invoke_merged(id, riid, lcid, flags, params, result, excep, arg_err, false);
}

HRESULT ScriptingNamespaceItemDispatch::ids_of_names(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                                     DISPID* ids) {
  if (children().size() > 1) return get_merged_ids(riid, names, count, lcid, ids);
  if (count == 0 || !names || !ids) return E_INVALIDARG;
  // With no child, every name is unknown.
  if (children().empty()) return DISP_E_UNKNOWNNAME;
  IDispatch* child = children().front();
  for (UINT i = 0; i < count; ++i) {
    // Each name is asked alone: in a multi-name GetIDsOfNames call, the names after the first are
    // taken as parameter names, not members.
    LPOLESTR one[1] = {names[i]};
    // Set first so that a failing child leaves a defined value in this entry.
    ids[i] = DISPID_UNKNOWN;
    const HRESULT hr = child->GetIDsOfNames(riid, one, 1, lcid, &ids[i]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace ombrisa
