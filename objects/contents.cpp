/*
 * Provides the collection object scripts see over a store reached through ContentsAccess, plus the
 * key-resolution and property helpers an owning intrinsic object uses. ContentsDispatch answers
 * both IDispatch and IVariantDictionary over the same store, and its typed members and Invoke
 * share private helpers. Those helpers unwrap arguments with ScriptArgs and hand reads, writes and
 * removals to the store. Each ContentsDispatch holds a reference on its owning CompositeDispatch
 * and asks the owner's run check before every member but IUnknown's. A number used as a key is a
 * 1-based position in the key list, and any other value is a name.
 */
#include "objects/contents.h"

#include <cmath>

#include "objects/composite_dispatch.h"
#include "objects/dispatch_toolkit.h"
#include "objects/text_walker.h"
#include "text/ascii_case.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

// These are the names GetIDsOfNames resolves through ids_from_table; _NewEnum uses the standard
// DISPID_NEWENUM.
constexpr DispatchName kContentsNames[] = {
    {"Item", kContentsItem},      {"Key", kContentsKey},       {"Count", kContentsCount},
    {"_NewEnum", DISPID_NEWENUM}, {"Remove", kContentsRemove}, {"RemoveAll", kContentsRemoveAll},
};

// Read covers method and property get. Put covers both put and putref, and the store receives
// whichever was used in its flags.
constexpr WORD kRead = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
constexpr WORD kPut = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;

// The number a numeric key stands for; false for every other type.
bool numeric_key(const VARIANT* key, double& out) {
  // Integer and floating types give a number. Text and every other type give false, so the caller
  // treats the key as a name.
  switch (key->vt) {
    case VT_I2:
      out = key->iVal;
      return true;
    case VT_I1:
      out = key->cVal;
      return true;
    case VT_UI1:
      out = key->bVal;
      return true;
    case VT_UI2:
      out = key->uiVal;
      return true;
    case VT_I4:
    case VT_I8:
    case VT_INT:
      out = static_cast<double>(key->llVal);
      return true;
    case VT_UI4:
    case VT_UINT:
      out = key->ulVal;
      return true;
    case VT_UI8:
      out = static_cast<double>(key->ullVal);
      return true;
    case VT_R4:
      out = key->fltVal;
      return true;
    case VT_R8:
      out = key->dblVal;
      return true;
    default:
      return false;
  }
}

}  // namespace

HRESULT resolve_contents_key(const VARIANT* key, const std::vector<std::string>& keys, std::string& name) {
  const VARIANT* k = nullptr;
  HRESULT hr = ScriptArgs::value_of(key, k);
  if (FAILED(hr)) return hr;
  double index = 0;
  // A non-numeric key is turned into its UTF-8 text and used as the name.
  if (!numeric_key(k, index)) return variant_to_utf8(k, name);
  // A number must be a whole, finite value from 1 to the key count. With keys {"a","b","c"}, 2
  // gives "b", while 0, 2.5, 4 or NaN give DISP_E_BADINDEX.
  if (!std::isfinite(index) || index < 1 || index != std::floor(index) || index > static_cast<double>(keys.size())) {
    return DISP_E_BADINDEX;
  }
  name = keys[static_cast<size_t>(index) - 1];
  return S_OK;
}

HRESULT contents_property(CompositeDispatch* owner, ContentsAccess* store, WORD flags, DISPPARAMS* params,
                          VARIANT* result) {
  ScriptArgs args(params);
  const VARIANT* key = nullptr;
  // Any put or putref needs exactly two arguments, key then value. The store gets the flags so it
  // can tell the two apart.
  if (flags & kPut) {
    if (args.count() != 2) return DISP_E_BADPARAMCOUNT;
    const VARIANT* value = nullptr;
    HRESULT hr = args.first(key);
    if (SUCCEEDED(hr)) hr = args.last(value);
    return FAILED(hr) ? hr : store->item(key, value, flags, nullptr);
  }
  if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
  // With one argument the property is an item read. result is initialized first, so a failed read
  // leaves it empty.
  if (params && params->cArgs != 0) {
    if (args.count() != 1) return DISP_E_BADPARAMCOUNT;
    if (!result) return E_POINTER;
    VariantInit(result);
    HRESULT hr = args.first(key);
    return FAILED(hr) ? hr : store->item(key, nullptr, DISPATCH_PROPERTYGET, result);
  }
  if (!result) return E_POINTER;
  // With no arguments the property itself is asked for. Each such read makes a fresh collection
  // object over the same owner and store.
  set_dispatch(result, new ContentsDispatch(owner, store));
  return S_OK;
}

HRESULT walk_contents(ContentsAccess* store, VARIANT* result) {
  if (!result) return E_POINTER;
  std::vector<std::string> keys;
  // The keys are read once and handed over, so the walk sees them as they were at this call.
  HRESULT hr = store->keys(keys);
  return FAILED(hr) ? hr : walk_texts(std::move(keys), result);
}

void guid_to_string(const GUID& guid, std::string& out) {
  wchar_t buffer[64];
  // StringFromGUID2 returns the characters written including the terminator, or 0 when the buffer
  // is too small. A braced GUID fits well within 64.
  if (StringFromGUID2(&guid, buffer, 64) < 1) {
    out = "(guid-error)";
    return;
  }
  out = wide_to_utf8(buffer);
}

// ---- ContentsDispatch ------------------------------------------------------

ContentsDispatch::ContentsDispatch(CompositeDispatch* owner, ContentsAccess* store) : owner_(owner), store_(store) {
  // The owner stays alive as long as this object, because every member asks its run check; store_
  // gets no reference here.
  owner_->AddRef();
}

ContentsDispatch::~ContentsDispatch() { owner_->Release(); }

HRESULT ContentsDispatch::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // All four IIDs answer with the same pointer and the same count.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IVariantDictionary ||
      riid == IID_IVariantDictionary_Published) {
    *ppv = static_cast<IVariantDictionary*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

ULONG ContentsDispatch::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG ContentsDispatch::Release() {
  // The last release deletes the object, and the destructor releases the owner.
  uint32_t before = refs_.fetch_sub(1, std::memory_order_acq_rel);
  if (before == 1) delete this;
  return before - 1;
}

// Every member but IUnknown's runs guarded and only while the owner's run lasts.
#define CONTENTS_MEMBER(body)                             \
  return com_guard([&]() -> HRESULT {                     \
    if (FAILED(owner_->check_run())) return E_UNEXPECTED; \
    body                                                  \
  })

HRESULT ContentsDispatch::GetTypeInfoCount(UINT* pctinfo) { CONTENTS_MEMBER(return no_type_info_count(pctinfo);); }

HRESULT ContentsDispatch::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
  CONTENTS_MEMBER(return no_type_info(iTInfo, ppTInfo););
}

HRESULT ContentsDispatch::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
  CONTENTS_MEMBER(return ids_from_table(kContentsNames, rgszNames, cNames, rgDispId, true););
}

HRESULT ContentsDispatch::Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                                 VARIANT* pVarResult, EXCEPINFO*, UINT*) {
  // Invoke does not use its interface, locale or exception arguments.
  CONTENTS_MEMBER(return invoke_member(dispIdMember, wFlags, pDispParams, pVarResult););
}

HRESULT ContentsDispatch::get_Item(VARIANT key, VARIANT* value) { CONTENTS_MEMBER(return read_item(&key, value);); }

HRESULT ContentsDispatch::put_Item(VARIANT key, VARIANT value) {
  CONTENTS_MEMBER(return store_item(&key, &value, DISPATCH_PROPERTYPUT););
}

HRESULT ContentsDispatch::putref_Item(VARIANT key, VARIANT value) {
  // Put and putref differ only in the flags passed to the store.
  CONTENTS_MEMBER(return store_item(&key, &value, DISPATCH_PROPERTYPUTREF););
}

HRESULT ContentsDispatch::get_Key(VARIANT index, VARIANT* key) { CONTENTS_MEMBER(return read_key(&index, key);); }

HRESULT ContentsDispatch::get_Count(int32_t* count) {
  // count is zeroed first, so a failed read of the keys returns 0 along with the error.
  CONTENTS_MEMBER({
    if (!count) return E_POINTER;
    *count = 0;
    int64_t n = 0;
    HRESULT hr = count_keys(n);
    if (SUCCEEDED(hr)) *count = static_cast<int32_t>(n);
    return hr;
  });
}

HRESULT ContentsDispatch::get__NewEnum(IUnknown** enumerator) { CONTENTS_MEMBER(return new_enum(enumerator);); }

HRESULT ContentsDispatch::Remove(VARIANT key) { CONTENTS_MEMBER(return remove_key(&key);); }

HRESULT ContentsDispatch::RemoveAll() { CONTENTS_MEMBER(return store_->remove_all();); }

#undef CONTENTS_MEMBER

HRESULT ContentsDispatch::read_item(const VARIANT* key, VARIANT* value) {
  if (!value) return E_POINTER;
  // value is initialized before the key is looked at, so every failure leaves it empty.
  VariantInit(value);
  const VARIANT* k = nullptr;
  HRESULT hr = ScriptArgs::value_of(key, k);
  return FAILED(hr) ? hr : store_->item(k, nullptr, DISPATCH_PROPERTYGET, value);
}

HRESULT ContentsDispatch::store_item(const VARIANT* key, const VARIANT* value, WORD flags) {
  const VARIANT* k = nullptr;
  const VARIANT* v = nullptr;
  HRESULT hr = ScriptArgs::value_of(key, k);
  if (SUCCEEDED(hr)) hr = ScriptArgs::value_of(value, v);
  return FAILED(hr) ? hr : store_->item(k, v, flags, nullptr);
}

HRESULT ContentsDispatch::read_key(const VARIANT* index, VARIANT* key) {
  if (!key) return E_POINTER;
  VariantInit(key);
  std::vector<std::string> keys;
  HRESULT hr = store_->keys(keys);
  if (FAILED(hr)) return hr;
  std::string name;
  // The index resolves to a name: a number by position, anything else as its text.
  hr = resolve_contents_key(index, keys, name);
  if (FAILED(hr)) return hr;
  // The match ignores ASCII case and returns the stored spelling: with "Foo" stored, Key("FOO")
  // gives "Foo". A name that is not stored gives DISP_E_BADINDEX.
  for (const std::string& existing : keys) {
    if (ascii_case_equal(existing, name)) return set_bstr(key, existing);
  }
  return DISP_E_BADINDEX;
}

HRESULT ContentsDispatch::count_keys(int64_t& count) {
  std::vector<std::string> keys;
  HRESULT hr = store_->keys(keys);
  if (FAILED(hr)) return hr;
  // The count must fit the 32-bit value Count returns, so more than 0x7FFFFFFF keys give E_FAIL.
  if (keys.size() > 0x7FFFFFFFu) return E_FAIL;
  count = static_cast<int64_t>(keys.size());
  return S_OK;
}

HRESULT ContentsDispatch::new_enum(IUnknown** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  std::vector<std::string> keys;
  HRESULT hr = store_->keys(keys);
  if (FAILED(hr)) return hr;
  // The walker takes the keys as they stand now, so later changes to the store do not reach it.
  return new_text_walker(std::move(keys), enumerator);
}

HRESULT ContentsDispatch::remove_key(const VARIANT* key) {
  const VARIANT* k = nullptr;
  HRESULT hr = ScriptArgs::value_of(key, k);
  return FAILED(hr) ? hr : store_->remove(k);
}

HRESULT ContentsDispatch::invoke_member(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  // A nonzero argument count with no argument array is refused before ScriptArgs reads it.
  if (params && params->cArgs >= 1 && !params->rgvarg) return E_INVALIDARG;
  // result is emptied up front, so every error below leaves it VT_EMPTY.
  if (result) VariantInit(result);
  ScriptArgs args(params);
  const UINT n = args.count();
  switch (id) {
    case kContentsItem:
      // For Item, a put needs both key and value, while a read needs only the key.
      if (flags & kPut) {
        if (n != 2) return DISP_E_BADPARAMCOUNT;
        // The raw arguments go to store_item, which unwraps them itself through value_of.
        return store_item(args.raw_first(), args.raw_last(), flags);
      }
      if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
      if (n != 1) return DISP_E_BADPARAMCOUNT;
      return read_item(args.raw_first(), result);
    case kContentsKey:
      if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
      if (n != 1) return DISP_E_BADPARAMCOUNT;
      return read_key(args.raw_first(), result);
    case kContentsCount: {
      if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
      if (n != 0) return DISP_E_BADPARAMCOUNT;
      if (!result) return E_POINTER;
      int64_t count = 0;
      HRESULT hr = count_keys(count);
      if (SUCCEEDED(hr)) set_i4(result, count);
      return hr;
    }
    case kContentsRemove:
      // Remove and RemoveAll answer only as methods, not as property reads.
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      if (n != 1) return DISP_E_BADPARAMCOUNT;
      return remove_key(args.raw_first());
    case kContentsRemoveAll:
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      if (n != 0) return DISP_E_BADPARAMCOUNT;
      return store_->remove_all();
    case DISPID_NEWENUM: {
      if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
      if (n != 0) return DISP_E_BADPARAMCOUNT;
      if (!result) return E_POINTER;
      IUnknown* enumerator = nullptr;
      HRESULT hr = new_enum(&enumerator);
      if (FAILED(hr)) return hr;
      // The walker's reference passes to the result as VT_UNKNOWN.
      result->vt = VT_UNKNOWN;
      result->punkVal = enumerator;
      return S_OK;
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace ombrisa
