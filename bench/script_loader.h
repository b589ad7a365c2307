// The script engine loaded through the class registry as the server loads
// it, for benchmarks: a site that counts errors, a parsed script, and calls
// of its global procedures. REGISTRY must name the build output folder.
#pragma once

#include <cstdio>
#include <string>

#include "kel.h"

namespace bench {

class BenchSite final : public IActiveScriptSite {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = (riid == IID_IUnknown || riid == IID_IActiveScriptSite) ? this : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetLCID(LCID* lcid) override {
    *lcid = 0;
    return S_OK;
  }
  HRESULT GetItemInfo(LPCOLESTR, DWORD, IUnknown** item, ITypeInfo** info) override {
    if (item) *item = nullptr;
    if (info) *info = nullptr;
    return static_cast<HRESULT>(0x8002802Bu);
  }
  HRESULT GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
  HRESULT OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
  HRESULT OnScriptError(IActiveScriptError*) override {
    ++errors;
    return S_OK;
  }
  HRESULT OnEnterScript() override { return S_OK; }
  HRESULT OnLeaveScript() override { return S_OK; }
  int errors = 0;
};

struct Script {
  IActiveScript* engine = nullptr;
  IActiveScriptParse* parser = nullptr;
  BenchSite site;

  explicit Script(const wchar_t* text) {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(L"VBScript", &clsid))) return;
    if (FAILED(CoCreateInstance(&clsid, nullptr, CLSCTX_INPROC_SERVER, &IID_IActiveScript,
                                reinterpret_cast<void**>(&engine))))
      return;
    engine->QueryInterface(IID_IActiveScriptParse64, reinterpret_cast<void**>(&parser));
    engine->SetScriptSite(&site);
    parser->ParseScriptText(text, nullptr, nullptr, nullptr, 0, 1, 0, nullptr, nullptr);
  }
  ~Script() {
    if (parser) parser->Release();
    if (engine) {
      engine->Close();
      engine->Release();
    }
  }
  bool run() { return engine && SUCCEEDED(engine->SetScriptState(SCRIPTSTATE_STARTED)) && site.errors == 0; }
};

// Calls a global procedure of a started script without arguments.
inline bool call_procedure(Script& s, const wchar_t* procedure) {
  IDispatch* dispatch = nullptr;
  if (FAILED(s.engine->GetScriptDispatch(nullptr, &dispatch))) return false;
  std::wstring copy(procedure);
  LPOLESTR names[] = {copy.data()};
  DISPID id = 0;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  bool ok = SUCCEEDED(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id)) &&
            SUCCEEDED(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
  dispatch->Release();
  return ok;
}


// The value of a global variable of a started script as the benchmark rows
// print it, to compare with the yardsticks' answers: a text as it stands, a
// number with six decimals; empty when it cannot be read.
inline std::string global_answer(Script& s, const wchar_t* variable) {
  IDispatch* dispatch = nullptr;
  if (FAILED(s.engine->GetScriptDispatch(nullptr, &dispatch))) return {};
  std::wstring copy(variable);
  LPOLESTR names[] = {copy.data()};
  DISPID id = 0;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  bool ok = SUCCEEDED(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id)) &&
            SUCCEEDED(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr));
  dispatch->Release();
  std::string answer;
  if (ok && value.vt == VT_BSTR) {
    for (const wchar_t* c = value.bstrVal; c && *c; ++c) answer += *c < 0x80 ? static_cast<char>(*c) : '?';
  } else if (ok) {
    VARIANT number;
    VariantInit(&number);
    if (SUCCEEDED(VariantChangeType(&number, &value, 0, VT_R8))) {
      char text[64];
      std::snprintf(text, sizeof text, "%.6f", number.dblVal);
      answer = text;
    }
    VariantClear(&number);
  }
  VariantClear(&value);
  return answer;
}

}  // namespace bench
