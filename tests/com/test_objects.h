// Small COM objects for the value-layer tests.
#pragma once

#include <cstring>

#include "kel.h"

namespace kel_test {

// An IDispatch whose default value (DISPID 0, property get) is a copy of
// `value`, or the failure `invoke_result`. It counts its references.
class ValueDispatch : public IDispatch {
public:
  // Starts value as VT_EMPTY, so the destructor's VariantClear and an Invoke before any value is
  // set are both valid.
  ValueDispatch() { VariantInit(&value); }
  ~ValueDispatch() { VariantClear(&value); }

  // Hands back this same object for every interface ID and adds a reference, so the caller's later
  // Release keeps refs balanced.
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  // Never deletes itself, even at zero, so a test can read refs after the last Release.
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    ++invokes;
    last_id = id;
    last_flags = flags;
    // -1 marks a call made with no DISPPARAMS, apart from a call with zero arguments.
    last_arg_count = params ? static_cast<int>(params->cArgs) : -1;
    // A set failure returns before result is touched.
    if (FAILED(invoke_result)) return invoke_result;
    return result ? VariantCopy(result, &value) : S_OK;
  }

  // The creator's own reference; a count back at 1 means every reference handed out was released.
  ULONG refs = 1;
  int invokes = 0;
  DISPID last_id = -1;
  WORD last_flags = 0;
  int last_arg_count = -1;
  HRESULT invoke_result = S_OK;
  VARIANT value;
};

// The VARIANT owns the new BSTR; the caller clears it.
inline VARIANT make_bstr(const wchar_t* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

inline VARIANT make_i8(long long value, VARTYPE vt = VT_I8) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.llVal = value;
  return v;
}

inline VARIANT make_r8(double value, VARTYPE vt = VT_R8) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.dblVal = value;
  return v;
}

inline VARIANT make_bool(bool value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

// Points at target without copying it, so target must outlive the returned VARIANT.
inline VARIANT make_ref(VARIANT* target) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_VARIANT;
  v.pvarVal = target;
  return v;
}

}  // namespace kel_test
