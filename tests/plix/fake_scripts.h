// Script objects for the templator tests: named members that are either
// variables (a property get answers) or procedures (a property get fails with
// DISP_E_MEMBERNOTFOUND, a method call answers), and an optional default
// member that looks keys up.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "plix/fake_sinks.h"

namespace plix_test {

class FakeScript final : public Counted<IDispatch> {
public:
  struct Member {
    _variant_t value;
    bool procedure = false;
  };
  void variable(const std::wstring& name, const _variant_t& v) { add(name, v, false); }
  void procedure(const std::wstring& name, const _variant_t& result) { add(name, result, true); }
  // DISPID 0 with a key: the entry under the key, else DISP_E_MEMBERNOTFOUND.
  std::map<std::wstring, _variant_t> keyed;
  bool has_default = false;
  HRESULT unknown_name = DISP_E_UNKNOWNNAME;

  // What the last method call received: the caller as object and the
  // parameter texts of the array.
  IDispatch* called_with = nullptr;
  std::vector<std::wstring> called_params;
  std::vector<std::wstring> asked;  // names asked with GetIDsOfNames
  HRESULT property_failure = S_OK;  // returned by every property get when set

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
    asked.emplace_back(names[0]);
    for (size_t i = 0; i < order_.size(); ++i)
      if (order_[i] == names[0]) return ids[0] = static_cast<DISPID>(i + 1), S_OK;
    return unknown_name;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    if (id == 0) {
      if (!has_default || !params || params->cArgs != 1 || params->rgvarg[0].vt != VT_BSTR)
        return DISP_E_MEMBERNOTFOUND;
      auto it = keyed.find(params->rgvarg[0].bstrVal);
      if (it == keyed.end()) return DISP_E_MEMBERNOTFOUND;
      return VariantCopy(result, &it->second);
    }
    if (id < 1 || static_cast<size_t>(id) > order_.size()) return DISP_E_MEMBERNOTFOUND;
    Member& m = members_[order_[id - 1]];
    if ((flags & DISPATCH_PROPERTYGET) && (!params || params->cArgs == 0)) {
      if (FAILED(property_failure)) return property_failure;
      if (m.procedure) return DISP_E_MEMBERNOTFOUND;
      return VariantCopy(result, &m.value);
    }
    if (flags & DISPATCH_METHOD) {
      if (!params || params->cArgs != 2) return E_INVALIDARG;
      called_with = params->rgvarg[1].vt == VT_DISPATCH ? params->rgvarg[1].pdispVal : nullptr;
      called_params.clear();
      const VARIANT* holder = params->rgvarg[0].vt == (VT_BYREF | VT_VARIANT) ? params->rgvarg[0].pvarVal : nullptr;
      if (holder && holder->vt == (VT_ARRAY | VT_VARIANT)) {
        const VARIANT* e = static_cast<const VARIANT*>(holder->parray->pvData);
        for (uint32_t i = 0; i < holder->parray->rgsabound[0].cElements; ++i)
          called_params.emplace_back(e[i].bstrVal, SysStringLen(e[i].bstrVal));
      }
      return VariantCopy(result, &m.value);
    }
    return DISP_E_MEMBERNOTFOUND;
  }

private:
  void add(const std::wstring& name, const _variant_t& v, bool procedure) {
    order_.push_back(name);
    members_[name] = Member{v, procedure};
  }
  std::vector<std::wstring> order_;
  std::map<std::wstring, Member> members_;
};

// A one-dimensional array of VARIANTs (lower bound `lower`) holding texts.
inline _variant_t text_array(std::initializer_list<const wchar_t*> items, long lower = 0) {
  SAFEARRAYBOUND bound = {static_cast<uint32_t>(items.size()), lower};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
  VARIANT* e = static_cast<VARIANT*>(array->pvData);
  for (const wchar_t* item : items) {
    e->vt = VT_BSTR;
    e->bstrVal = SysAllocString(item);
    ++e;
  }
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = array;
  return _variant_t(v, false);
}

}  // namespace plix_test
