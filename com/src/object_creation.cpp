// Creating objects from component libraries: by class identifier, by
// "LIBRARY.Class" name, and through "new:" monikers.
#include <cstdint>
#include <cwchar>

#include "com/src/guid_text.h"
#include "com/src/recent_entries.h"
#include "kel.h"

namespace {

constexpr int kNameBufferSize = 256;

// Asks `factory` for the object, then gives the factory back.
HRESULT create_from_factory(IClassFactory* factory, IUnknown* outer, const IID* iid, void** out) {
  HRESULT hr = factory->CreateInstance(outer, *iid, out);
  factory->Release();
  return hr;
}

// The entry points of the last libraries this thread created from: a library
// is never unloaded, so its entry stays where the loader found it first.
struct KnownEntry {
  HMODULE library = nullptr;
  PFN_DllGetClassObject entry = nullptr;
};
thread_local RecentEntries<KnownEntry, 4> t_entries;

PFN_DllGetClassObject entry_of(HMODULE library) {
  for (const KnownEntry& known : t_entries) {
    if (known.library == library) return known.entry;
  }
  auto entry = reinterpret_cast<PFN_DllGetClassObject>(GetProcAddress(library, "DllGetClassObject"));
  if (entry) {
    t_entries.take() = KnownEntry{library, entry};
  }
  return entry;
}

HRESULT create_by_clsid(const CLSID* clsid, IUnknown* outer, const IID* iid, void** out) {
  // The class's library is named after its identifier: braces, upper-case
  // hex digits, each field with its leading zeros.
  wchar_t name[kel::kGuidTextChars];
  kel::write_guid_text(*clsid, name, true);
  HMODULE library = LoadLibraryW(name);
  if (!library) return E_FAIL;
  PFN_DllGetClassObject get_class_object = entry_of(library);
  if (!get_class_object) return E_FAIL;
  void* factory = nullptr;
  HRESULT hr = get_class_object(clsid, &IID_IClassFactory, &factory);
  if (FAILED(hr) || !factory) return E_FAIL;
  return create_from_factory(static_cast<IClassFactory*>(factory), outer, iid, out);
}

HRESULT create_by_name(const wchar_t* name, IUnknown* outer, const IID* iid, void** out) {
  wchar_t library_name[kNameBufferSize];
  std::wcsncpy(library_name, name, kNameBufferSize - 1);
  library_name[kNameBufferSize - 1] = L'\0';
  // The library part is upper-cased (ASCII only: the "C" locale); the class
  // name after the first "." keeps its case. No "." means no class name.
  wchar_t* class_name = nullptr;
  for (wchar_t* p = library_name; *p; ++p) {
    if (*p == L'.') {
      *p = L'\0';
      class_name = p + 1;
      break;
    }
    if (*p >= L'a' && *p <= L'z') *p = *p - L'a' + L'A';
  }
  HMODULE library = LoadLibraryW(library_name);
  if (!library) return CO_E_CLASSSTRING;
  PFN_DllGetClassObject get_class_object = entry_of(library);
  if (!get_class_object) return CO_E_CLASSSTRING;
  // The library reads the class name from the slot before it stores the factory there.
  void* slot = class_name;
  HRESULT hr = get_class_object(&CLSID_NULL, &IID_IClassFactory, &slot);
  if (FAILED(hr) || !slot || slot == class_name) return CO_E_CLASSSTRING;
  return create_from_factory(static_cast<IClassFactory*>(slot), outer, iid, out);
}

bool starts_with_new_moniker(const wchar_t* name) {
  static constexpr wchar_t kPrefix[] = L"new:";
  for (int i = 0; i < 4; ++i) {
    wchar_t c = name[i];
    if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
    if (c != kPrefix[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" {

HRESULT CoCreateInstance(const CLSID* clsid, IUnknown* outer, DWORD, const IID* iid, void** out) {
  if (!clsid || !iid) return E_INVALIDARG;
  try {
    return create_by_clsid(clsid, outer, iid, out);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CoCreateInstanceByName(const wchar_t* name, IUnknown* outer, DWORD, const IID* iid, void** out) {
  if (!name || !iid) return E_INVALIDARG;
  try {
    return create_by_name(name, outer, iid, out);
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CoGetObject(const wchar_t* name, void*, const IID* iid, void** out) {
  if (!name || !starts_with_new_moniker(name)) return E_FAIL;
  HRESULT hr = CoCreateInstanceByName(name + 4, nullptr, 0, iid, out);
  return FAILED(hr) ? E_FAIL : hr;
}

}  // extern "C"
