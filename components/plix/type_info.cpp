/*
 * Carries out late-bound calls for the hand-written type information. GetIDsOfNames looks a name
 * up in the class's fixed name table. Invoke picks the table entry for the member id and call
 * kind, converts each script argument to the kind that entry names, calls the member through the
 * entry's function pointer, and then writes or releases what the member hands back.
 * convert_argument fills CallArgs by position and keeps converted values in temporaries or owned
 * dispatch pointers, which Invoke clears after the call. write_result moves the CallResult into
 * the caller's VARIANT. Script variables passed by reference are unwrapped by dereference before
 * any conversion.
 */
#include "components/plix/type_info.h"

#include <new>

namespace plix {

namespace {

// Converts one argument into `args`; temporaries the caller clears later.
HRESULT convert_argument(VARIANT* raw, ArgKind kind, int k, CallArgs& args, VARIANT* temp, IDispatch** owned) {
  // A null from dereference, meaning a chain that is too deep or a null reference, is reported as
  // a type mismatch.
  const VARIANT* v = dereference(raw);
  if (!v) return DISP_E_TYPEMISMATCH;
  switch (kind) {
    case ArgKind::Text: {
      // The converted string lives in temp, and args.text only borrows it, so it stays valid until
      // Invoke clears the temporaries after the call.
      HRESULT hr = VariantChangeType(temp, v, 0, VT_BSTR);
      if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
      args.text[k] = temp->bstrVal;
      return S_OK;
    }
    case ArgKind::Bool: {
      if (FAILED(VariantChangeType(temp, v, 0, VT_BOOL))) return DISP_E_TYPEMISMATCH;
      args.flag[k] = temp->boolVal;
      return S_OK;
    }
    case ArgKind::Int: {
      if (FAILED(VariantChangeType(temp, v, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
      args.number[k] = temp->lVal;
      return S_OK;
    }
    case ArgKind::Object:
      if (v->vt == VT_DISPATCH) {
        // Nothing passed where an object is required is refused as an invalid argument; the
        // Interface kind below accepts it instead.
        if (!v->pdispVal) return E_INVALIDARG;
        args.object[k] = v->pdispVal;
        return S_OK;
      }
      if (v->vt == VT_UNKNOWN) {
        if (!v->punkVal) return DISP_E_TYPEMISMATCH;
        // The queried pointer carries its own reference, which is kept in owned and released by
        // Invoke after the call; args.object only borrows it.
        HRESULT hr = v->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(owned));
        if (FAILED(hr)) return hr;
        args.object[k] = *owned;
        return S_OK;
      }
      return DISP_E_TYPEMISMATCH;
    case ArgKind::Interface:
      // Nothing is an answer here: it removes an output.
      if (v->vt != VT_DISPATCH && v->vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
      // pdispVal and punkVal share the union slot, so a dispatch object passes through its
      // IUnknown base, and a null pointer passes as null.
      args.itf[k] = v->punkVal;
      return S_OK;
    case ArgKind::Value:
      // The value is lent unconverted, pointing into the caller's DISPPARAMS or the referenced
      // variable.
      args.value[k] = const_cast<VARIANT*>(v);
      return S_OK;
    default:
      return S_OK;
  }
}

// Writes a member's result, or releases it when nobody takes it.
HRESULT write_result(ResultKind kind, CallResult& r, VARIANT* result) {
  // The result starts as VT_EMPTY, so a None result leaves the caller an empty value.
  if (result) VariantInit(result);
  switch (kind) {
    case ResultKind::None:
      return S_OK;
    case ResultKind::Text:
      // With no result slot the member's string is freed here so it does not leak.
      if (!result) return SysFreeString(r.text), S_OK;
      result->vt = VT_BSTR, result->bstrVal = r.text;
      return S_OK;
    case ResultKind::Bool:
      // Writing the whole 64-bit field sets boolVal to -1 (VARIANT_TRUE) or 0 and leaves no stale
      // bytes.
      if (result) result->vt = VT_BOOL, result->llVal = r.flag ? -1 : 0;
      return S_OK;
    case ResultKind::Object:
      if (!result) {
        if (r.object) r.object->Release();
        return S_OK;
      }
      result->vt = VT_DISPATCH, result->pdispVal = r.object;
      return S_OK;
    case ResultKind::Interface:
      if (!result) {
        if (r.itf) r.itf->Release();
        return S_OK;
      }
      // No object reads as Nothing in a script.
      if (r.itf)
        result->vt = VT_UNKNOWN, result->punkVal = r.itf;
      else
        result->vt = VT_DISPATCH, result->pdispVal = nullptr;
      return S_OK;
    case ResultKind::Array:
      // SafeArrayDestroy frees the elements along with the array.
      if (!result) return SafeArrayDestroy(r.array), S_OK;
      result->vt = VT_ARRAY | VT_VARIANT, result->parray = r.array;
      return S_OK;
    case ResultKind::Value:
      // Moved, not copied: a byte string stays exactly the block it was made as.
      if (result) {
        *result = r.value;
        // Emptying the source leaves r with nothing that a later clear could free a second time.
        r.value.vt = VT_EMPTY;
      } else {
        VariantClear(&r.value);
      }
      return S_OK;
  }
  return S_OK;
}

}  // namespace

const VARIANT* dereference(VARIANT* v) {
  // Because the walk is bounded, a cycle of references ends in null instead of looping.
  for (int depth = 0; v->vt == (VT_BYREF | VT_VARIANT); ++depth) {
    if (depth == 16 || !v->pvarVal) return nullptr;
    v = v->pvarVal;
  }
  return v;
}

HRESULT StaticTypeInfo::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  // Only IUnknown and ITypeInfo are answered; AddRef on this static object returns a constant and
  // counts nothing.
  if (riid != IID_IUnknown && riid != IID_ITypeInfo) return E_NOINTERFACE;
  *ppv = static_cast<ITypeInfo*>(this);
  AddRef();
  return S_OK;
}

HRESULT StaticTypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
  if (count == 0 || !names || !ids) return E_INVALIDARG;
  // Only names[0] is resolved; ids for any named arguments after it are left unwritten.
  const NameEntry* member = kel::find_member(names_, name_count_, names[0]);
  if (!member) return DISP_E_UNKNOWNNAME;
  ids[0] = member->id;
  return S_OK;
}

HRESULT StaticTypeInfo::Invoke(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO*, UINT*) {
  // Templates, uploads and utilities write and read the server's own forms,
  // whatever locale the calling page chose.
  const kel::ServerLocaleScope server_forms;
  try {
    // A null params is treated as zero arguments.
    unsigned given = params ? params->cArgs : 0;
    // The first entry for this call kind whose arguments are given; failing
    // that, the first for this call kind (which then reports the count).
    const InvokeEntry* entry = nullptr;
    const InvokeEntry* first = nullptr;
    // Entries are tried in table order, so a member with several entries for one call kind must
    // list the one needing more arguments first. For example, with (get, 1 arg) before (get, 0
    // args), a call with one argument takes the first; a call with none skips it because 1 > 0 and
    // takes the second.
    for (size_t i = 0; i < entry_count_ && !entry; ++i) {
      if (entries_[i].id != id || !(entries_[i].kinds & flags)) continue;
      if (!first) first = &entries_[i];
      if (entries_[i].arg_count <= given) entry = &entries_[i];
    }
    // Falling back to the first entry lets the argument loop report DISP_E_BADPARAMCOUNT instead
    // of a missing member.
    if (!entry) entry = first;
    if (!entry) return DISP_E_MEMBERNOTFOUND;
    CallArgs args;
    VARIANT temps[3];
    IDispatch* owned[3] = {};
    for (auto& t : temps) VariantInit(&t);
    HRESULT hr = S_OK;
    for (int k = 0; k < entry->arg_count && SUCCEEDED(hr); ++k) {
      // rgvarg holds the arguments in reverse order, so argument k is at given-1-k: with two
      // given, the first is rgvarg[1].
      if (static_cast<unsigned>(k) >= given || !params->rgvarg) {
        hr = DISP_E_BADPARAMCOUNT;
        break;
      }
      hr = convert_argument(&params->rgvarg[given - 1 - k], entry->args[k], k, args, &temps[k], &owned[k]);
    }
    CallResult r;
    // The member runs only if every argument converted.
    if (SUCCEEDED(hr)) hr = entry->call(instance, args, r);
    // Temporaries and owned pointers are released whether the conversion or the call failed or
    // not.
    for (auto& t : temps) VariantClear(&t);
    for (IDispatch* o : owned)
      if (o) o->Release();
    if (FAILED(hr)) return hr;
    return write_result(entry->result, r, result);
  } catch (const std::bad_alloc&) {
    // No exception leaves through the COM boundary: allocation failure becomes E_OUTOFMEMORY, and
    // anything else becomes E_FAIL.
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace plix
