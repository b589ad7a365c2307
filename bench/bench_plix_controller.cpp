// The page controller's cycle against script objects of the real engine: one
// Process with six handled events, with and without an On_StartDraw that
// renders 100 tags (";", "*" and "$") through ProcessTemplate, next to the bare
// host call into a script procedure that each event is made of.
// REGISTRY must name the build output folder (engine and dictionary library).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/script_loader.h"
#include "components/plix/classes.h"
#include "kel.h"
#include "tests/plix/controller/asp_fakes.h"

extern "C" HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv);

namespace {

using namespace plix_test;
using plix::IPlix;

// A started script and its global object.
struct Script {
  bench::Script script;
  IDispatch* global = nullptr;

  explicit Script(const std::wstring& text) : script(text.c_str()) {
    if (script.run()) script.engine->GetScriptDispatch(nullptr, &global);
  }
  ~Script() {
    if (global) global->Release();
  }
};

// 34 ";", 33 "*" and 33 "$" tags.
std::wstring hundred_tags() {
  std::wstring text;
  for (int i = 0; i < 100; ++i)
    text += i % 3 == 0 ? L"<td>(#;Title#)</td>" : i % 3 == 1 ? L"<td>(#*k#)</td>" : L"<td>(#$q#)</td>";
  return text;
}

std::wstring handlers(bool draw_tags, bool semicolon_only, bool none = false) {
  if (none) return L"Dim Title\n";
  std::wstring tags;
  for (int i = 0; i < 100; ++i) tags += semicolon_only ? L"(#;Title#)" : L"";
  if (!semicolon_only) tags = hundred_tags();
  return L"Dim Title, Tags\nTitle = \"<title>\"\nTags = \"" + tags +
         L"\"\n"
         L"Function On_StartProcess(p, a) : End Function\n"
         L"Function On_StartCommand(p, a) : End Function\n"
         L"Function OnCommand_(p, a) : End Function\n"
         L"Function On_EndCommand(p, a) : End Function\n"
         L"Function On_StartDraw(p, a)\n" +
         std::wstring(draw_tags ? L" Set v = p.View\n v(\"k\") = \"view value\"\n p.ProcessTemplate Tags\n" : L"") +
         L"End Function\n"
         L"Function On_EndProcess(p, a) : End Function\n";
}

IPlix* new_controller() {
  IClassFactory* factory = nullptr;
  if (FAILED(DllGetClassObject(&plix::CLSID_Plix, &IID_IClassFactory, reinterpret_cast<void**>(&factory))))
    return nullptr;
  IPlix* p = nullptr;
  factory->CreateInstance(nullptr, plix::IID_IPlix, reinterpret_cast<void**>(&p));
  factory->Release();
  return p;
}

void run_process(benchmark::State& state, bool draw_tags, bool semicolon_only, bool none = false) {
  FakePage page;
  page.query(L"q", {L"query value"});
  Script script(handlers(draw_tags, semicolon_only, none));
  if (!script.global) {
    state.SkipWithError("script failed");
    return;
  }
  for (auto _ : state) {
    IPlix* p = new_controller();
    if (!p || FAILED(p->AddScript(script.global)) || FAILED(p->Process())) {
      state.SkipWithError("Process failed");
      if (p) p->Release();
      break;
    }
    p->Release();
    if (page.response->body.size() > (1u << 20)) page.response->body.clear();
  }
}

// The same cycle whose script handles none of the events: the difference to
// the next one is the cost of six handled events.
void BM_ProcessNoHandlers(benchmark::State& state) { run_process(state, false, false, true); }
BENCHMARK(BM_ProcessNoHandlers)->Unit(benchmark::kMicrosecond);

void BM_Process6Events(benchmark::State& state) { run_process(state, false, false); }
BENCHMARK(BM_Process6Events)->Unit(benchmark::kMicrosecond);

void BM_Process6EventsAnd100Tags(benchmark::State& state) { run_process(state, true, false); }
BENCHMARK(BM_Process6EventsAnd100Tags)->Unit(benchmark::kMicrosecond);

void BM_Process6EventsAnd100SemicolonTags(benchmark::State& state) { run_process(state, true, true); }
BENCHMARK(BM_Process6EventsAnd100SemicolonTags)->Unit(benchmark::kMicrosecond);

// The yardstick: a bare host call into a script procedure (one argument).
void BM_HostDispatchCall(benchmark::State& state) {
  Script s(L"Dim total\nSub Add(k)\n total = total + k\nEnd Sub\n");
  if (!s.global) {
    state.SkipWithError("script failed");
    return;
  }
  wchar_t name[] = L"Add";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  s.global->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I8;
  arg.llVal = 1;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  for (auto _ : state) {
    if (FAILED(s.global->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr))) {
      state.SkipWithError("call failed");
      break;
    }
  }
}
BENCHMARK(BM_HostDispatchCall)->Unit(benchmark::kNanosecond);

}  // namespace
