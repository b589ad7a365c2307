/*
 * Holds the helpers through which Plix reaches script objects. keep_script stores each script with
 * a reference of its own, and find_script_member picks the latest added script that knows a name.
 * call_with_parameters and read_script_property then invoke the member found. A call builds a
 * SAFEARRAY of the parameter texts, passes it by reference beside the caller's object, and frees
 * it afterwards.
 */
#include "components/plix/script_lookup.h"

namespace plix {

void keep_script(ScriptItems& scripts, IDispatch* script) {
  // Room is made before the AddRef, so a failed reserve leaves both the list and the script's
  // count unchanged, and push_back never reallocates.
  if (scripts.size() == scripts.capacity()) scripts.reserve(scripts.empty() ? 4 : 2 * scripts.size());
  script->AddRef();
  scripts.push_back(script);
}

HRESULT find_script_member(const ScriptItems& scripts, const wchar_t* name, IDispatch** which, DISPID* id) {
  HRESULT hr = DISP_E_UNKNOWNNAME;
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  // Searching in reverse lets a later script's member override an earlier script's member of the
  // same name.
  for (auto it = scripts.rbegin(); it != scripts.rend(); ++it) {
    DISPID found = DISPID_UNKNOWN;
    hr = (*it)->GetIDsOfNames(IID_NULL, names, 1, kScriptLcid, &found);
    if (SUCCEEDED(hr)) {
      *which = *it;
      *id = found;
      return S_OK;
    }
  }
  return hr;
}

HRESULT call_with_parameters(IDispatch* script, DISPID id, IDispatch* self, const std::vector<std::wstring>& params,
                             VARIANT* result) {
  // With zero parameters the array is still created, empty, with lower bound 0.
  SAFEARRAYBOUND bound = {static_cast<uint32_t>(params.size()), 0};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
  if (!array) return E_OUTOFMEMORY;
  VARIANT* elements = nullptr;
  HRESULT hr = SafeArrayAccessData(array, reinterpret_cast<void**>(&elements));
  // The loop stops at the first failed allocation; texts already set are freed together with the
  // array.
  for (size_t i = 0; SUCCEEDED(hr) && i < params.size(); ++i) {
    elements[i].vt = VT_BSTR;
    elements[i].bstrVal = SysAllocStringLen(params[i].data(), static_cast<unsigned>(params[i].size()));
    if (!elements[i].bstrVal) hr = E_OUTOFMEMORY;
  }
  if (elements) SafeArrayUnaccessData(array);
  VARIANT holder;
  VariantInit(&holder);
  holder.vt = VT_ARRAY | VT_VARIANT;
  holder.parray = array;
  if (SUCCEEDED(hr)) {
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[0].vt = VT_BYREF | VT_VARIANT;  // arguments stand in reverse order
    args[0].pvarVal = &holder;
    args[1].vt = VT_DISPATCH;
    args[1].pdispVal = self;
    DISPPARAMS dp = {args, nullptr, 2, 0};
    // Invoke runs only when every text was allocated.
    hr = script->Invoke(id, IID_NULL, kScriptLcid, DISPATCH_METHOD, &dp, result, nullptr, nullptr);
  }
  // The callee may have replaced the array through the reference.
  VariantClear(&holder);
  return hr;
}

HRESULT read_script_property(IDispatch* script, DISPID id, VARIANT* result) {
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  return script->Invoke(id, IID_NULL, kScriptLcid, DISPATCH_PROPERTYGET, &none, result, nullptr, nullptr);
}

}  // namespace plix
