#include "engine/base/default_value.h"

#include <cstring>

namespace {

// An object whose default value is again an object is asked at most this often.
constexpr int kMaxDefaultValueLinks = 16;

}  // namespace

HRESULT invoke_default_value(void* context, IDispatch* object, VARIANT* out) {
  auto* described = static_cast<EXCEPINFO*>(context);
  // Only the failing link of a chain describes the failure. A record with
  // no texts (the usual one: nothing failed yet) is emptied here, without
  // the library's call.
  if (described) {
    if (described->bstrSource || described->bstrDescription || described->bstrHelpFile)
      ExcepinfoClear(described);
    else
      std::memset(described, 0, sizeof *described);
  }
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  return object->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, out, described, nullptr);
}

HRESULT default_value_of(const VARIANT& v, _variant_t* out, DefaultValueGetter get, void* context) {
  if (!may_have_default_value(v)) return S_FALSE;
  // The first link is held by a plain reference of our own (the getter may
  // drop the caller's last one), not by a copied Variant: a request value
  // read through CStr or & is one AddRef and one Release, no Variant copy.
  IDispatch* object = nullptr;
  if (v.vt == VT_UNKNOWN) {
    // An object known only by IUnknown gives its value through its IDispatch.
    if (FAILED(v.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object))) || !object)
      return S_FALSE;
  } else {
    object = v.pdispVal;
    object->AddRef();
  }
  _variant_t current;
  for (int links = 0; links < kMaxDefaultValueLinks && object; ++links) {
    VARIANT got;
    VariantInit(&got);
    HRESULT hr = get(context, object, &got);
    if (links == 0) object->Release();  // later links are held by `current`
    if (FAILED(hr)) {
      VariantClear(&got);
      return hr;
    }
    if (got.vt & VT_BYREF) {
      // The value is a reference: keep what it refers to.
      VARIANT owned;
      VariantInit(&owned);
      hr = VariantCopyInd(&owned, &got);
      VariantClear(&got);
      if (FAILED(hr)) return hr;
      current.Attach(owned);
    } else {
      // Ours already: taken as it is, not copied (a text would be duplicated).
      current.Attach(got);
    }
    object = current.vt == VT_DISPATCH ? current.pdispVal : nullptr;
  }
  *out = std::move(current);
  return S_OK;
}
