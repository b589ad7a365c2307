/*
 * Adapts a request collection's dispatch object to the typed IRequestDictionary and IStringList
 * interfaces by forwarding every call to the wrapped object through IDispatch. ForwardingAdapter
 * supplies the shared part: the interface table answered by query, plain forwarding of
 * GetIDsOfNames and Invoke, and helpers that look up a member by name, read a number, call with
 * one argument or take the walker. The two adapter classes build their typed members from those
 * helpers. A dictionary item whose value is a dispatch object without IStringList is wrapped in a
 * string-list adapter on the way out, so the caller can ask it for the typed interface.
 */
#include "objects/collection_adapters.h"

#include "objects/dispatch_toolkit.h"

namespace ombrisa {

template <class Interface>
HRESULT ForwardingAdapter<Interface>::query(REFIID riid, void** ppv, const GUID& own, const GUID* published) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The same pointer answers IUnknown, IDispatch, the adapter's own IID and, when given, a second
  // published IID, so all of them share one reference count; the AddRef is the reference the
  // caller now owns.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == own || (published && riid == *published)) {
    *ppv = static_cast<Interface*>(this);
    this->AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

template <class Interface>
HRESULT ForwardingAdapter<Interface>::GetTypeInfoCount(UINT* pctinfo) {
  return no_type_info_count(pctinfo);
}

template <class Interface>
HRESULT ForwardingAdapter<Interface>::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
  return no_type_info(iTInfo, ppTInfo);
}

template <class Interface>
HRESULT ForwardingAdapter<Interface>::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                                                    DISPID* rgDispId) {
  if (!wrapped_) return E_POINTER;
  // The lookup and the call below go out with IID_NULL and locale 0, whatever the caller passed.
  return wrapped_->GetIDsOfNames(IID_NULL, rgszNames, cNames, 0, rgDispId);
}

template <class Interface>
HRESULT ForwardingAdapter<Interface>::Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                                             VARIANT* pVarResult, EXCEPINFO*, UINT*) {
  if (!wrapped_) return E_POINTER;
  // The caller's EXCEPINFO and argument-error slots are not passed on, so errors reach the caller
  // only as the HRESULT.
  return wrapped_->Invoke(dispIdMember, IID_NULL, 0, static_cast<WORD>(wFlags & 0xFFFF), pDispParams, pVarResult,
                          nullptr, nullptr);
}

template <class Interface>
HRESULT ForwardingAdapter<Interface>::id_of(const wchar_t* name, DISPID* id) {
  *id = DISPID_UNKNOWN;
  // The id is set to DISPID_UNKNOWN before the call, so a failed lookup leaves a known value.
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  return wrapped_->GetIDsOfNames(IID_NULL, names, 1, 0, id);
}

template <class Interface>
HRESULT ForwardingAdapter<Interface>::count_by_dispid(DISPID id, int32_t* count) {
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  _variant_t value;
  // The member is read as a property with no arguments. The value is then coerced to VT_I4, so a
  // text such as "3" or a double also gives a number. A failed coercion returns its HRESULT and
  // leaves count untouched.
  HRESULT hr = wrapped_->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  _variant_t number;
  hr = VariantChangeType(&number, &value, 0, VT_I4);
  if (SUCCEEDED(hr)) *count = static_cast<int32_t>(number.llVal);
  return hr;
}

template <class Interface>
HRESULT ForwardingAdapter<Interface>::invoke_with(DISPID id, WORD flags, const VARIANT& argument, VARIANT* result) {
  VARIANT copy;
  VariantInit(&copy);
  // The wrapped object gets a copy of the argument. The copy is cleared after the call whether the
  // call succeeds or not.
  HRESULT hr = VariantCopy(&copy, &argument);
  if (FAILED(hr)) return hr;
  // result is initialized only after the copy succeeds, so a failed copy leaves result as the
  // caller gave it.
  VariantInit(result);
  DISPPARAMS params = {&copy, nullptr, 1, 0};
  hr = wrapped_->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
  VariantClear(&copy);
  return hr;
}

template <class Interface>
HRESULT ForwardingAdapter<Interface>::enumerator_of(IUnknown** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  if (!wrapped_) return E_POINTER;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  _variant_t walker;
  // The wrapped object's DISPID_NEWENUM property supplies the walker. A non-object or null answer
  // becomes E_UNEXPECTED.
  HRESULT hr = wrapped_->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &walker, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  if ((walker.vt != VT_UNKNOWN && walker.vt != VT_DISPATCH) || !walker.punkVal) return E_UNEXPECTED;
  *enumerator = walker.punkVal;
  walker.vt = VT_EMPTY;
  return S_OK;
}

// The member templates are defined only in this file, so each interface the adapters serve is
// instantiated explicitly here; a new interface needs its own line or it will not link.
template class ForwardingAdapter<IRequestDictionary>;
template class ForwardingAdapter<IStringList>;
// The typed adapters of the intrinsic objects (objects/asp_adapters.cpp).
template class ForwardingAdapter<IRequest>;
template class ForwardingAdapter<IResponse>;
template class ForwardingAdapter<ISessionObject>;
template class ForwardingAdapter<IApplicationObject>;
template class ForwardingAdapter<IServer>;

// ---- AspRequestDictionaryAdapter -------------------------------------------

HRESULT AspRequestDictionaryAdapter::QueryInterface(REFIID riid, void** ppv) {
  // The dictionary also answers under its published IID.
  return query(riid, ppv, IID_IRequestDictionary, &IID_IRequestDictionary_Published);
}

HRESULT AspRequestDictionaryAdapter::get_Item(VARIANT key, VARIANT* value) {
  return com_guard([&]() -> HRESULT {
    if (!value) return E_POINTER;
    if (!wrapped_) return E_POINTER;
    // The key goes to the wrapped collection's default member as a method call with that one
    // argument.
    HRESULT hr = invoke_with(DISPID_VALUE, DISPATCH_METHOD, key, value);
    // A failure, or a value that is not a non-null dispatch object, is returned unchanged.
    if (FAILED(hr) || value->vt != VT_DISPATCH || !value->pdispVal) return hr;
    IDispatch* item = value->pdispVal;
    void* list = nullptr;
    // An item that already has IStringList is left as it is, and the probe's reference is dropped
    // at once.
    if (SUCCEEDED(item->QueryInterface(IID_IStringList, &list)) && list) {
      static_cast<IUnknown*>(list)->Release();
      return hr;
    }
    // The adapter takes its own reference on the item. The result's reference to the raw item is
    // then released and replaced by the adapter, whose starting count is the one the result now
    // holds.
    AspStringListAdapter* adapter = new AspStringListAdapter(item);
    item->Release();
    value->pdispVal = adapter;
    return hr;
  });
}

HRESULT AspRequestDictionaryAdapter::get__NewEnum(IUnknown** enumerator) {
  return com_guard([&] { return enumerator_of(enumerator); });
}

HRESULT AspRequestDictionaryAdapter::get_Count(int32_t* count) {
  return com_guard([&]() -> HRESULT {
    if (!count) return E_POINTER;
    if (!wrapped_) return E_POINTER;
    // DISPID 2 is read directly, with no name lookup, unlike the string list's Count below.
    return count_by_dispid(2, count);
  });
}

HRESULT AspRequestDictionaryAdapter::get_Key(VARIANT index, VARIANT* key) {
  return com_guard([&]() -> HRESULT {
    if (!key) return E_POINTER;
    if (!wrapped_) return E_POINTER;
    DISPID id = DISPID_UNKNOWN;
    // Key is looked up by name on every call, then read as a property with the index as its
    // argument.
    HRESULT hr = id_of(L"Key", &id);
    if (FAILED(hr)) return hr;
    return invoke_with(id, DISPATCH_PROPERTYGET, index, key);
  });
}

// ---- AspStringListAdapter --------------------------------------------------

HRESULT AspStringListAdapter::QueryInterface(REFIID riid, void** ppv) {
  return query(riid, ppv, IID_IStringList, nullptr);
}

HRESULT AspStringListAdapter::get_Item(VARIANT index, VARIANT* value) {
  return com_guard([&]() -> HRESULT {
    if (!value) return E_POINTER;
    if (!wrapped_) return E_POINTER;
    // Both method and property-get flags are set, so the wrapped item answers whichever form it
    // supports.
    return invoke_with(DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, index, value);
  });
}

HRESULT AspStringListAdapter::get_Count(int32_t* count) {
  return com_guard([&]() -> HRESULT {
    if (!count) return E_POINTER;
    if (!wrapped_) return E_POINTER;
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = id_of(L"Count", &id);
    // Count is resolved by name, then read and coerced the same way as the dictionary's count.
    return FAILED(hr) ? hr : count_by_dispid(id, count);
  });
}

HRESULT AspStringListAdapter::get__NewEnum(IUnknown** enumerator) {
  return com_guard([&] { return enumerator_of(enumerator); });
}

AspRequestDictionaryAdapter* make_request_dictionary_adapter(IDispatch* collection) {
  // A null collection gives null. Otherwise the caller owns the adapter's starting reference.
  return collection ? new AspRequestDictionaryAdapter(collection) : nullptr;
}

}  // namespace ombrisa
