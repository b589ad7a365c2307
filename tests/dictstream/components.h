// Creates the components through the library's own factories.
#pragma once

#include "kel.h"
#include "kel/dictionary_stream.h"

// Declared here so the tests reach the library's factory and unload check by calling its exports
// directly.
extern "C" HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv);
extern "C" HRESULT DllCanUnloadNow();

template <class I>
I* create_component(const CLSID& clsid, const IID& iid) {
  IClassFactory* factory = nullptr;
  // A missing factory yields nullptr; CreateInstance's own result is not checked, so callers see
  // any failure only as a null object. The factory is released once it has made the object.
  if (FAILED(DllGetClassObject(&clsid, &IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return nullptr;
  I* object = nullptr;
  factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object));
  factory->Release();
  return object;
}

// Invokes a late-bound member with arguments in script order.
inline HRESULT invoke(IUnknown* object, const wchar_t* name, WORD flags, std::vector<VARIANT> args,
                      VARIANT* result) {
  IDispatch* d = nullptr;
  HRESULT hr = object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
  if (FAILED(hr)) return hr;
  DISPID id = 0;
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  hr = d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (SUCCEEDED(hr)) {
    // Invoke takes arguments last first: script order {key, value} is passed as {value, key},
    // which puts a property put's value at position 0, the one named DISPID_PROPERTYPUT.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    DISPPARAMS params = {reversed.data(), put ? &named : nullptr, static_cast<UINT>(reversed.size()), put ? 1u : 0u};
    hr = d->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, nullptr);
  }
  d->Release();
  return hr;
}
