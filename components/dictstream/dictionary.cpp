#include "components/dictstream/dictionary.h"

#include "kel/com_guard.h"

namespace dictstream {

namespace {

enum : DISPID { kItem = 0, kAdd = 1, kExists = 2, kRemove = 3, kRemoveAll = 4, kCount = 5, kKeys = 6, kItems = 7 };

const MemberName kMembers[] = {
    {L"Item", kItem},           {L"Add", kAdd},     {L"Exists", kExists}, {L"Remove", kRemove},
    {L"RemoveAll", kRemoveAll}, {L"Count", kCount}, {L"Keys", kKeys},     {L"Items", kItems}};

// The key as text: a text key as it stands, any other value converted.
struct KeyText {
  std::wstring_view view;
  _bstr_t converted;
};

HRESULT key_text(const VARIANT* key, KeyText& out) {
  key = followed(key);
  if (!key) return DISP_E_TYPEMISMATCH;
  if (key->vt == VT_BSTR) {
    out.view = std::wstring_view(key->bstrVal ? key->bstrVal : L"", SysStringLen(key->bstrVal));
    return S_OK;
  }
  VARIANT text;
  VariantInit(&text);
  HRESULT hr = VariantChangeType(&text, key, 0, VT_BSTR);
  if (FAILED(hr)) {
    VariantClear(&text);
    return hr;
  }
  out.converted = _bstr_t::attach(text.bstrVal);
  out.view = std::wstring_view(out.converted.c_str(), out.converted.length());
  return S_OK;
}

constexpr WORD kRead = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
constexpr WORD kPut = kel::kPutFlags;

}  // namespace

DictionaryObject::Order::iterator DictionaryObject::find(std::wstring_view key) {
  auto it = index_.find(key);
  return it == index_.end() ? order_.end() : it->second;
}

HRESULT DictionaryObject::Store(std::wstring_view key, const VARIANT* value, bool only_new) {
  const VARIANT* v = followed(value);
  if (!v) return DISP_E_TYPEMISMATCH;
  // Copied through any reference, arrays and all: the caller keeps its own.
  _variant_t copy;
  HRESULT hr = VariantCopyInd(&copy, v);
  if (FAILED(hr)) return hr;
  auto it = find(key);
  if (it != order_.end()) {
    if (only_new) return E_INVALIDARG;
    it->value = std::move(copy);
    return S_OK;
  }
  order_.push_back(Entry{Key(key), std::move(copy)});
  try {
    index_.emplace(order_.back().key, std::prev(order_.end()));
  } catch (...) {
    order_.pop_back();
    throw;
  }
  return S_OK;
}

HRESULT DictionaryObject::GetCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(order_.size());
  return S_OK;
}

HRESULT DictionaryObject::ListOf(bool keys, VARIANT* out) {
  if (!out) return E_POINTER;
  VariantInit(out);
  SAFEARRAYBOUND bound = {static_cast<uint32_t>(order_.size()), 0};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
  if (!array) return E_OUTOFMEMORY;
  VARIANT* elements = nullptr;
  HRESULT hr = SafeArrayAccessData(array, reinterpret_cast<void**>(&elements));
  size_t i = 0;
  for (auto it = order_.begin(); SUCCEEDED(hr) && it != order_.end(); ++it, ++i) {
    if (keys) {
      elements[i].vt = VT_BSTR;
      elements[i].bstrVal = SysAllocStringLen(it->key.data(), static_cast<unsigned>(it->key.size()));
      if (!elements[i].bstrVal) hr = E_OUTOFMEMORY;
    } else {
      hr = VariantCopy(&elements[i], &it->value);
    }
  }
  if (elements) SafeArrayUnaccessData(array);
  if (FAILED(hr)) {
    SafeArrayDestroy(array);
    return hr;
  }
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = array;
  return S_OK;
}

HRESULT DictionaryObject::GetKeys(VARIANT* keys) {
  return com_guard([&] { return ListOf(true, keys); });
}

HRESULT DictionaryObject::GetItems(VARIANT* items) {
  return com_guard([&] { return ListOf(false, items); });
}

HRESULT DictionaryObject::ReadItem(VARIANT* key, VARIANT* value) {
  if (!key || !value) return E_POINTER;
  return com_guard([&]() -> HRESULT {
    VariantInit(value);
    KeyText k;
    HRESULT hr = key_text(key, k);
    if (FAILED(hr)) return hr;
    auto it = find(k.view);
    if (it == order_.end()) return S_OK;  // a missing key reads as Empty
    return VariantCopy(value, &it->value);
  });
}

HRESULT DictionaryObject::StoreItem(VARIANT* key, VARIANT* value) {
  if (!key || !value) return E_POINTER;
  return com_guard([&]() -> HRESULT {
    KeyText k;
    HRESULT hr = key_text(key, k);
    return FAILED(hr) ? hr : Store(k.view, value, false);
  });
}

HRESULT DictionaryObject::AddItem(VARIANT* key, VARIANT* value) {
  if (!key || !value) return E_POINTER;
  return com_guard([&]() -> HRESULT {
    KeyText k;
    HRESULT hr = key_text(key, k);
    return FAILED(hr) ? hr : Store(k.view, value, true);
  });
}

HRESULT DictionaryObject::RemoveAll() {
  index_.clear();
  order_.clear();
  return S_OK;
}

HRESULT DictionaryObject::HasItem(VARIANT* key, VARIANT_BOOL* present) {
  if (!key || !present) return E_POINTER;
  return com_guard([&]() -> HRESULT {
    KeyText k;
    HRESULT hr = key_text(key, k);
    if (FAILED(hr)) return hr;
    *present = find(k.view) != order_.end() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT DictionaryObject::RemoveItem(VARIANT* key) {
  if (!key) return E_POINTER;
  return com_guard([&]() -> HRESULT {
    KeyText k;
    HRESULT hr = key_text(key, k);
    if (FAILED(hr)) return hr;
    auto it = index_.find(k.view);
    if (it == index_.end()) return S_OK;
    Order::iterator entry = it->second;
    index_.erase(it);
    order_.erase(entry);
    return S_OK;
  });
}

HRESULT DictionaryObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return lookup_member(kMembers, std::size(kMembers), names, count, ids);
}

HRESULT DictionaryObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO*, UINT*) {
  return com_guard([&] { return InvokeMember(id, flags, params, result); });
}

HRESULT DictionaryObject::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  VARIANT ignored;
  VariantInit(&ignored);
  VARIANT* out = result ? result : &ignored;
  VariantInit(out);
  unsigned n = kel::arg_count(params);
  auto arg = [&](unsigned i) { return const_cast<VARIANT*>(argument(params, i)); };
  HRESULT hr = DISP_E_MEMBERNOTFOUND;
  switch (id) {
    case kItem:
      if (flags & kPut) {
        if (n < 2) return DISP_E_BADPARAMCOUNT;
        if (!arg(0) || !arg(1)) return DISP_E_TYPEMISMATCH;
        return StoreItem(arg(0), arg(1));
      }
      if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
      if (n < 1) return DISP_E_BADPARAMCOUNT;
      if (!arg(0)) return DISP_E_TYPEMISMATCH;
      hr = ReadItem(arg(0), out);
      break;
    case kAdd:
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      if (n < 2) return DISP_E_BADPARAMCOUNT;
      if (!arg(0) || !arg(1)) return DISP_E_TYPEMISMATCH;
      return AddItem(arg(0), arg(1));
    case kExists: {
      if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
      if (n < 1) return DISP_E_BADPARAMCOUNT;
      if (!arg(0)) return DISP_E_TYPEMISMATCH;
      VARIANT_BOOL present = VARIANT_FALSE;
      hr = HasItem(arg(0), &present);
      if (SUCCEEDED(hr)) out->vt = VT_BOOL, out->llVal = present;
      break;
    }
    case kRemove:
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      if (n < 1) return DISP_E_BADPARAMCOUNT;
      if (!arg(0)) return DISP_E_TYPEMISMATCH;
      return RemoveItem(arg(0));
    case kRemoveAll:
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      return RemoveAll();
    case kCount:
      if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
      out->vt = VT_I4;
      out->llVal = static_cast<LONGLONG>(order_.size());
      return S_OK;
    case kKeys:
    case kItems:
      if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
      hr = ListOf(id == kKeys, out);
      break;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
  VariantClear(&ignored);
  return hr;
}

}  // namespace dictstream
