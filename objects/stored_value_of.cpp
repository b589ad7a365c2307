#include "objects/stored_value_of.h"

#include "objects/dispatch_toolkit.h"

namespace ombrisa {

HRESULT stored_value_of(const VARIANT* value, StoredValue& out) {
  const VARIANT* v = nullptr;
  HRESULT hr = ScriptArgs::value_of(value, v);
  if (FAILED(hr)) return hr;
  _variant_t default_value;
  if (v->vt == VT_DISPATCH && v->pdispVal) {
    // Read once: its text and its type come from the same value.
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT got;
    VariantInit(&got);
    hr = v->pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &got, nullptr, nullptr);
    if (FAILED(hr)) {
      VariantClear(&got);
      return hr;
    }
    default_value.Attach(got);
    v = follow_reference(&default_value);
    if (!v) return DISP_E_TYPEMISMATCH;
  }
  // The text kept beside the value is the same under every page's locale.
  std::string text;
  {
    const kel::ServerLocaleScope server_forms;
    hr = variant_to_utf8(v, text);
  }
  if (FAILED(hr)) return hr;
  out = StoredValue(std::move(text), *v);
  return S_OK;
}

HRESULT stored_value_to_variant(const StoredValue& value, VARIANT* out) {
  if (!out) return E_POINTER;
  VariantInit(out);
  if (value.is_text()) return set_bstr(out, value.text);
  value.copy_scalar_to(out);
  return S_OK;
}

}  // namespace ombrisa
