// A script engine's global dispatch for tests of the objects that merge such
// children: named members with their own DISPIDs and values; records the last
// name lookup and call.
#pragma once

#include <map>
#include <string>

#include "kel.h"

namespace ombrisa::test {

// A script engine's global object as the composite sees it: named members with
// their own DISPIDs and values; records the last call.
class FakeChild : public IDispatch {
public:
  FakeChild() = default;
  void add(const std::wstring& name, DISPID id, const _variant_t& value) {
    ids[name] = id;
    values[id] = value;
  }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT, LCID lcid, DISPID* out) override {
    asked_with_null_iid = riid == IID_NULL;
    asked_lcid = lcid;
    auto it = ids.find(names[0]);
    if (it == ids.end()) return unknown_result;
    *out = it->second;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT* arg_err) override {
    invoked_with_null_iid = riid == IID_NULL;
    invoked_lcid = lcid;
    invoked_arg_err = arg_err;
    last_id = id;
    last_flags = flags;
    last_args = params ? static_cast<int>(params->cArgs) : -1;
    auto it = values.find(id);
    if (it == values.end()) return DISP_E_MEMBERNOTFOUND;
    return result ? VariantCopy(result, &it->second) : S_OK;
  }

  std::map<std::wstring, DISPID> ids;
  std::map<DISPID, _variant_t> values;
  HRESULT unknown_result = DISP_E_UNKNOWNNAME;
  ULONG refs = 1;
  DISPID last_id = -99;
  WORD last_flags = 0;
  int last_args = -99;
  bool asked_with_null_iid = false, invoked_with_null_iid = false;
  LCID asked_lcid = 99, invoked_lcid = 99;
  UINT* invoked_arg_err = nullptr;
};

}  // namespace ombrisa::test
