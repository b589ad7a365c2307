/*
 * Resolves a tag's value for drawing. A VARIANT held by reference is first replaced by what it
 * points to. Each parameter then steps one level deeper, into an array of VARIANTs by number or
 * into an object through IDispatch, and references reached along the way are unwrapped again.
 * ResolveTagValue drives these helpers and finally turns the result into a BSTR in place. Each
 * helper overwrites value only on success, clearing the old contents first.
 */
#include "components/plix/resolve_tag_value.h"

namespace plix {

namespace {

constexpr LCID kLcid = 0x800;

// A reference to a value stands for the value.
HRESULT take_referenced_value(VARIANT& value) {
  // Only VT_BYREF|VT_VARIANT is unwrapped; any other type passes through unchanged.
  if (value.vt != (VT_BYREF | VT_VARIANT)) return S_OK;
  VARIANT copy;
  VariantInit(&copy);
  HRESULT hr = VariantCopyInd(&copy, &value);
  // Any copy failure is reported as a type mismatch.
  if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
  VariantClear(&value);
  value = copy;
  return S_OK;
}

HRESULT array_element(VARIANT& value, const std::wstring& key) {
  VARIANT text, number;
  VariantInit(&text);
  VariantInit(&number);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocStringLen(key.data(), static_cast<unsigned>(key.size()));
  if (!text.bstrVal) return E_OUTOFMEMORY;
  // The key is parsed as a number through VARIANT conversion: "2" gives 2, and text that is not a
  // number fails with the conversion's error.
  HRESULT hr = VariantChangeType(&number, &text, 0, VT_I4);
  VariantClear(&text);
  if (FAILED(hr)) return hr;
  SAFEARRAY* array = value.parray;
  // Only one-dimensional arrays are accepted, with the index inside their own bounds: for bounds
  // 1..3, "0" and "4" give DISP_E_BADINDEX.
  if (!array || SafeArrayGetDim(array) != 1) return DISP_E_BADINDEX;
  LONG lower = 0, upper = -1;
  if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
    return DISP_E_BADINDEX;
  LONG index = number.lVal;
  if (index < lower || index > upper) return DISP_E_BADINDEX;
  VARIANT element;
  VariantInit(&element);
  // SafeArrayGetElement hands back a copy, so the array owned by value can be cleared afterwards.
  hr = SafeArrayGetElement(array, &index, &element);
  if (FAILED(hr)) return hr;
  VariantClear(&value);
  value = element;
  return S_OK;
}

HRESULT object_member(VARIANT& value, const std::wstring& key) {
  IDispatch* object = nullptr;
  // A VT_UNKNOWN value is asked for IDispatch; a null pointer, or one without IDispatch, gives
  // DISP_E_TYPEMISMATCH.
  if (value.vt == VT_DISPATCH) {
    object = value.pdispVal;
    if (object) object->AddRef();
  } else if (value.punkVal) {
    // An object kept as IUnknown (a session value) is reached through its dispatch.
    value.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object));
  }
  if (!object) return DISP_E_TYPEMISMATCH;
  _bstr_t name(key.c_str(), static_cast<unsigned>(key.size()));
  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_BSTR;
  argument.bstrVal = name.GetBSTR();
  DISPPARAMS params = {&argument, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  const WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  // The default member (DISPID 0) is called first with the key as its only argument, as obj("key")
  // would.
  HRESULT hr = object->Invoke(0, IID_NULL, kLcid, flags, &params, &result, nullptr, nullptr);
  // Only when there is no default member is the key taken as a member name and read without
  // arguments; other failures end the step.
  if (hr == DISP_E_MEMBERNOTFOUND) {
    VariantClear(&result);
    LPOLESTR names[1] = {name.GetBSTR()};
    DISPID id = 0;
    hr = object->GetIDsOfNames(IID_NULL, names, 1, kLcid, &id);
    if (SUCCEEDED(hr)) {
      DISPPARAMS none = {nullptr, nullptr, 0, 0};
      hr = object->Invoke(id, IID_NULL, kLcid, flags, &none, &result, nullptr, nullptr);
    }
  }
  object->Release();
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  VariantClear(&value);
  value = result;
  return S_OK;
}

}  // namespace

HRESULT ResolveTagValue(VARIANT& value, const std::vector<std::wstring>& params, bool null_is_empty) {
  HRESULT hr = take_referenced_value(value);
  if (FAILED(hr)) return hr;
  for (const std::wstring& key : params) {
    // Only arrays of VARIANT and objects can be navigated; a text or number with parameters left
    // fails with DISP_E_TYPEMISMATCH.
    if (value.vt == (VT_ARRAY | VT_VARIANT))
      hr = array_element(value, key);
    else if (value.vt == VT_DISPATCH || value.vt == VT_UNKNOWN)
      hr = object_member(value, key);
    else
      hr = DISP_E_TYPEMISMATCH;
    if (SUCCEEDED(hr)) hr = take_referenced_value(value);
    if (FAILED(hr)) return hr;
  }
  if (value.vt == VT_BSTR) return S_OK;
  VARIANT text;
  VariantInit(&text);
  hr = VariantChangeType(&text, &value, 0, VT_BSTR);
  // With null_is_empty set, a value that cannot become text, such as VT_NULL, draws as empty text.
  if (FAILED(hr)) {
    VariantClear(&text);
    if (!null_is_empty) return hr;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocStringLen(L"", 0);
    hr = S_OK;
  }
  VariantClear(&value);
  value = text;
  return hr;
}

}  // namespace plix
