// Calls in the script engine, loaded through the class registry as the server
// loads it: a recursive script function, method calls on a script-class
// instance, and IDispatch calls from the host into a script procedure.
// REGISTRY must name the build output folder (bench/engine_calls.sh sets it).
#include <benchmark/benchmark.h>

#include <string>

#include "kel.h"

namespace {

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

void BM_Fibonacci30(benchmark::State& state) {
  Script s(L"Function Fib(n)\n If n < 2 Then\n  Fib = n\n Else\n  Fib = Fib(n - 1) + Fib(n - 2)\n End If\n"
           L"End Function\nx = Fib(30)\n");
  for (auto _ : state) {
    if (!s.run()) {
      state.SkipWithError("script failed");
      break;
    }
    s.engine->SetScriptState(SCRIPTSTATE_UNINITIALIZED);
  }
}
BENCHMARK(BM_Fibonacci30)->Unit(benchmark::kMillisecond);

void BM_MethodCalls100k(benchmark::State& state) {
  Script s(L"Class Counter\n Public n\n Sub Add(k)\n  n = n + k\n End Sub\nEnd Class\n"
           L"Set c = New Counter\nc.n = 0\nFor i = 1 To 100000\n c.Add 1\nNext\n");
  for (auto _ : state) {
    if (!s.run()) {
      state.SkipWithError("script failed");
      break;
    }
    s.engine->SetScriptState(SCRIPTSTATE_UNINITIALIZED);
  }
}
BENCHMARK(BM_MethodCalls100k)->Unit(benchmark::kMillisecond);

void BM_HostDispatchCalls100k(benchmark::State& state) {
  Script s(L"Dim total\nSub Add(k)\n total = total + k\nEnd Sub\n");
  if (!s.run()) {
    state.SkipWithError("script failed");
    return;
  }
  IDispatch* dispatch = nullptr;
  s.engine->GetScriptDispatch(nullptr, &dispatch);
  wchar_t name[] = L"Add";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I8;
  arg.llVal = 1;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  for (auto _ : state) {
    for (int i = 0; i < 100000; ++i) {
      if (FAILED(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr))) {
        state.SkipWithError("call failed");
        break;
      }
    }
  }
  dispatch->Release();
}
BENCHMARK(BM_HostDispatchCalls100k)->Unit(benchmark::kMillisecond);

}  // namespace
