// Calls in the script engine, loaded through the class registry as the server
// loads it: a recursive script function, method calls on a script-class
// instance, calls of functions of doubles and of texts and of a method
// returning a text, functions and methods of several statements (the general
// call path), IDispatch calls from the host into a script procedure, the
// object page's steps (New, member puts, a method call, a user Function), and the
// cost of many objects: 50,000 small instances (time and resident memory),
// the release of a list of 1,000,000 objects, and a ReDim of 2^24 elements.
// REGISTRY must name the build output folder (bench/engine_calls.sh sets it).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/script_loader.h"
#include "kel.h"

namespace {

using bench::call_procedure;
using bench::Script;

// Runs the whole script once per iteration, the engine reset in between.
void run_whole_script(benchmark::State& state, const wchar_t* text) {
  Script s(text);
  for (auto _ : state) {
    if (!s.run()) {
      state.SkipWithError("script failed");
      break;
    }
    s.engine->SetScriptState(SCRIPTSTATE_UNINITIALIZED);
  }
}

void BM_Fibonacci30(benchmark::State& state) {
  run_whole_script(state,
                   L"Function Fib(n)\n If n < 2 Then\n  Fib = n\n Else\n  Fib = Fib(n - 1) + Fib(n - 2)\n End If\n"
                   L"End Function\nx = Fib(30)\n");
}
BENCHMARK(BM_Fibonacci30)->Unit(benchmark::kMillisecond);

// A million calls of a script function that writes a global, from a page
// whose variables are made without Dim: the call statement runs the
// function's native code (fused_procedure_call) and the names are found
// where they were found before.
void BM_ScriptCalls1M(benchmark::State& state) {
  run_whole_script(state,
                   L"Dim total\nFunction Add(k)\n total = total + k\n Add = total\nEnd Function\n"
                   L"total = 0\nFor i = 1 To 1000000\n x = Add(1)\nNext\n");
}
BENCHMARK(BM_ScriptCalls1M)->Unit(benchmark::kMillisecond);

// The same calls with a global that holds a fraction: the function's native
// code gives the call up, and the activation runs its words.
void BM_ScriptCallsFraction1M(benchmark::State& state) {
  run_whole_script(state,
                   L"Dim total\nFunction Add(k)\n total = total + k\n Add = total\nEnd Function\n"
                   L"total = 0.5\nFor i = 1 To 1000000\n x = Add(1)\nNext\n");
}
BENCHMARK(BM_ScriptCallsFraction1M)->Unit(benchmark::kMillisecond);

void BM_MethodCalls100k(benchmark::State& state) {
  run_whole_script(state,
                   L"Class Counter\n Public n\n Sub Add(k)\n  n = n + k\n End Sub\nEnd Class\n"
                   L"Set c = New Counter\nc.n = 0\nFor i = 1 To 100000\n c.Add 1\nNext\n");
}
BENCHMARK(BM_MethodCalls100k)->Unit(benchmark::kMillisecond);

// The same call statement on a method that is not pure integer code: the
// ordinary member call (member asked, frames, a nested run on the object).
void BM_MethodCallStatements100k(benchmark::State& state) {
  run_whole_script(state,
                   L"Class Log\n Public t\n Sub Add(k)\n  t = k\n End Sub\nEnd Class\n"
                   L"Dim c, i\nSet c = New Log\nFor i = 1 To 100000\n c.Add \"x\"\nNext\n");
}
BENCHMARK(BM_MethodCallStatements100k)->Unit(benchmark::kMillisecond);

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

// The calls most page functions make: a function of doubles, a function of
// texts and a method of a script object returning a text, a million each,
// from a page whose variables are declared.
void BM_DoubleCalls1M(benchmark::State& state) {
  run_whole_script(state,
                   L"Function AddTax(p, r)\n AddTax = p * (1 + r)\nEnd Function\n"
                   L"Dim i, t\nt = 0\nFor i = 1 To 1000000\n t = t + AddTax(i * 0.5, 0.2)\nNext\n");
}
BENCHMARK(BM_DoubleCalls1M)->Unit(benchmark::kMillisecond);

void BM_TextCalls1M(benchmark::State& state) {
  run_whole_script(state,
                   L"Function Tag(s)\n Tag = \"<b>\" & s & \"</b>\"\nEnd Function\n"
                   L"Dim i, s\nFor i = 1 To 1000000\n s = Tag(\"x\")\nNext\n");
}
BENCHMARK(BM_TextCalls1M)->Unit(benchmark::kMillisecond);

void BM_TextMethodCalls1M(benchmark::State& state) {
  run_whole_script(state,
                   L"Class Item\n Public Name\n Public Function Html()\n  Html = \"<b>\" & Name & \"</b>\"\n"
                   L" End Function\nEnd Class\n"
                   L"Dim o, i, s\nSet o = New Item\no.Name = \"x\"\nFor i = 1 To 1000000\n s = o.Html()\nNext\n");
}
BENCHMARK(BM_TextMethodCalls1M)->Unit(benchmark::kMillisecond);

// The general call path: functions and methods of several statements, as
// pages write them, a million calls each. Each script leaves its answer in a
// global, which the row's label shows, so that bench/engine_calls.sh can
// check it against the same program in Lua and PHP.
void BM_GeneralCall(benchmark::State& state, const wchar_t* text, const wchar_t* answer) {
  Script s(text);
  for (auto _ : state) {
    if (!s.run()) {
      state.SkipWithError("script failed");
      break;
    }
    state.PauseTiming();
    state.SetLabel(bench::global_answer(s, answer));
    state.ResumeTiming();
    s.engine->SetScriptState(SCRIPTSTATE_UNINITIALIZED);
  }
}

// A loop of a million calls of a function of doubles, summed into t.
std::wstring summing_loop(const wchar_t* function, const wchar_t* call) {
  return std::wstring(function) + L"Dim i, t\nt = 0\nFor i = 1 To 1000000\n t = t + " + call + L"\nNext\n";
}

// A local, a product, an If ... Else and the result.
const std::wstring kTaxCalls = summing_loop(
    L"Function Tax(price, qty)\n Dim total\n total = price * qty\n If total > 1000 Then\n  total = total * 0.9\n"
    L" Else\n  total = total + 1\n End If\n Tax = total\nEnd Function\n",
    L"Tax(i * 0.5, 3)");
// A text built in a local over three statements.
constexpr const wchar_t* kWrapCalls =
    L"Function Wrap(tag, text)\n Dim r\n r = \"<\" & tag & \">\"\n r = r & text\n r = r & \"</\" & tag & \">\"\n"
    L" Wrap = r\nEnd Function\nDim i, s\nFor i = 1 To 1000000\n s = Wrap(\"b\", \"x\")\nNext\n";
// A Sub of three statements over three private members.
constexpr const wchar_t* kAddCalls =
    L"Class Acc\n Private n, sum, last\n Private Sub Class_Initialize()\n  n = 0\n  sum = 0\n End Sub\n"
    L" Public Sub Add(v)\n  n = n + 1\n  sum = sum + v\n  last = v\n End Sub\n"
    L" Public Function Result()\n  Result = sum + n + last\n End Function\nEnd Class\n"
    L"Dim a, i, t\nSet a = New Acc\nFor i = 1 To 1000000\n a.Add i * 0.5\nNext\nt = a.Result()\n";
// The tax function with its statements in another order: the If first.
const std::wstring kReorderedCalls = summing_loop(
    L"Function Tax(price, qty)\n Dim rate\n If price > 300 Then\n  rate = 0.9\n Else\n  rate = 1\n End If\n"
    L" rate = rate * qty\n Tax = price * rate\nEnd Function\n",
    L"Tax(i * 0.5, 3)");
// A For loop of three steps inside.
const std::wstring kLoopCalls = summing_loop(
    L"Function Steps(x)\n Dim k, s\n s = 0\n For k = 1 To 3\n  s = s + x * k\n Next\n Steps = s\nEnd Function\n",
    L"Steps(i * 0.5)");
// A Select Case of three cases.
const std::wstring kSelectCalls = summing_loop(
    L"Function Rate(code, x)\n Select Case code\n  Case 0\n   Rate = x * 0.1\n  Case 1\n   Rate = x * 0.2\n"
    L"  Case Else\n   Rate = x * 0.3\n End Select\nEnd Function\n",
    L"Rate(i Mod 3, i * 0.5)");
// A ByRef parameter written: the running total passed in and added to.
constexpr const wchar_t* kByRefCalls =
    L"Sub AddTo(ByRef total, v)\n Dim w\n w = v * 2\n total = total + w\nEnd Sub\n"
    L"Dim i, t\nt = 0\nFor i = 1 To 1000000\n AddTo t, i * 0.5\nNext\n";
// A text built over four statements, with the loop's number in it.
constexpr const wchar_t* kRowCalls =
    L"Function Row(name, n)\n Dim r\n r = \"<tr><td>\"\n r = r & name\n r = r & \"</td><td>\" & n\n"
    L" r = r & \"</td></tr>\"\n Row = r\nEnd Function\nDim i, s\nFor i = 1 To 1000000\n s = Row(\"x\", i)\nNext\n";

BENCHMARK_CAPTURE(BM_GeneralCall, Tax1M, kTaxCalls.c_str(), L"t")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GeneralCall, Wrap1M, kWrapCalls, L"s")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GeneralCall, MethodAdd1M, kAddCalls, L"t")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GeneralCall, Reordered1M, kReorderedCalls.c_str(), L"t")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GeneralCall, ForInside1M, kLoopCalls.c_str(), L"t")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GeneralCall, SelectCase1M, kSelectCalls.c_str(), L"t")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GeneralCall, ByRef1M, kByRefCalls, L"t")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GeneralCall, Text4Statements1M, kRowCalls, L"s")->Unit(benchmark::kMillisecond);

// The first three bodies written out in the loop, without a call: what a
// call costs is the difference to its row (docs/performance.md profiles
// both with callgrind).
constexpr const wchar_t* kTaxInline =
    L"Dim i, t, price, qty, total\nt = 0\nFor i = 1 To 1000000\n price = i * 0.5\n qty = 3\n total = price * qty\n"
    L" If total > 1000 Then\n  total = total * 0.9\n Else\n  total = total + 1\n End If\n t = t + total\nNext\n";
constexpr const wchar_t* kWrapInline =
    L"Dim i, s, tag, text, r\nFor i = 1 To 1000000\n tag = \"b\"\n text = \"x\"\n r = \"<\" & tag & \">\"\n"
    L" r = r & text\n r = r & \"</\" & tag & \">\"\n s = r\nNext\n";
constexpr const wchar_t* kAddInline =
    L"Dim n, sum, last, i, t, v\nn = 0\nsum = 0\nFor i = 1 To 1000000\n v = i * 0.5\n n = n + 1\n sum = sum + v\n"
    L" last = v\nNext\nt = sum + n + last\n";
BENCHMARK_CAPTURE(BM_GeneralCall, TaxInline1M, kTaxInline, L"t")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GeneralCall, WrapInline1M, kWrapInline, L"s")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GeneralCall, MethodAddInline1M, kAddInline, L"t")->Unit(benchmark::kMillisecond);

// 200,000 objects made and ended in a page's loop, each with two members set
// and a method of two statements called: assigning the next object to o ends
// the one before.
BENCHMARK_CAPTURE(BM_GeneralCall, Objects200k,
                  L"Class Pt\n Public x, y\n Public Function Total()\n  Dim s\n  s = x + y\n  Total = s * 2\n"
                  L" End Function\nEnd Class\nDim i, o, t\nt = 0\nFor i = 1 To 200000\n Set o = New Pt\n o.x = i\n"
                  L" o.y = 2\n t = t + o.Total()\nNext\nSet o = Nothing\n",
                  L"t")
    ->Unit(benchmark::kMillisecond);

// The object page's four steps per item, each case adding one to the one
// before, over 1,000 items (run 100 times a round): New into an array
// element; two member puts; a method call returning text; and, apart, a
// user Function call of the page.
constexpr const wchar_t* kItemClass =
    L"Class Item\n Public Name, Price\n Public Function Html()\n  Html = \"x\"\n End Function\nEnd Class\n"
    L"Dim items(999), i, s, r\n";

// The loop bodies of the three steps.
constexpr const wchar_t* kNewItems = L" For i = 0 To 999\n  Set items(i) = New Item\n";
constexpr const wchar_t* kPutMembers =
    L"  items(i).Name = \"Item <\" & i & \"> & co\"\n  items(i).Price = i * 1.25\n";
constexpr const wchar_t* kCallMethod = L" For i = 0 To 999\n  s = items(i).Html()\n Next\n";

void BM_Items100k(benchmark::State& state, bool puts, bool calls) {
  std::wstring text = std::wstring(kItemClass) + L"For r = 1 To 100\n" + kNewItems + (puts ? kPutMembers : L"") +
                      L" Next\n" + (calls ? kCallMethod : L"") + L"Next\n";
  run_whole_script(state, text.c_str());
}
BENCHMARK_CAPTURE(BM_Items100k, New, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Items100k, NewPut, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Items100k, NewPutCall, true, true)->Unit(benchmark::kMillisecond);

// The object page's script as one run: 1,000 objects made, filled and
// called, then ended by the engine's reset, whose kept shells the next run
// makes its objects in (cold by then, as a page's are).
void BM_ItemsPageRun(benchmark::State& state) {
  std::wstring text = std::wstring(kItemClass) + kNewItems + kPutMembers + L" Next\n" + kCallMethod;
  run_whole_script(state, text.c_str());
}
BENCHMARK(BM_ItemsPageRun)->Unit(benchmark::kMicrosecond);

void BM_UserFunction100k(benchmark::State& state) {
  run_whole_script(state,
                   L"Function F()\n F = \"<li>Item &lt;&gt; &amp; co: 1.25 ------</li>\"\nEnd Function\n"
                   L"Dim i, s\nFor i = 1 To 100000\n s = F()\nNext\n");
}
BENCHMARK(BM_UserFunction100k)->Unit(benchmark::kMillisecond);

// Resident memory of the process in bytes.
long long resident_bytes() {
  long long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * sysconf(_SC_PAGESIZE);
}

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr int kInstances = 50000;

// 50,000 instances of a class of two fields (set by Class_Initialize, so
// every instance has run script once), kept in an array, then released by
// the engine's reset. Counters: creation and release time, and the resident
// memory each live instance costs (measured on the first round, before the
// allocator has memory of its own to reuse).
void BM_Instances50k(benchmark::State& state) {
  Script s(
      L"Class P\n Public a, b\n Private Sub Class_Initialize()\n  a = 1\n  b = 2\n End Sub\nEnd Class\n"
      L"Dim items()\nSub Make()\n ReDim items(49999)\n For i = 0 To 49999\n  Set items(i) = New P\n Next\nEnd Sub\n");
  double create_ms = 0, release_ms = 0, bytes_each = 0;
  bool first = true;
  for (auto _ : state) {
    if (!s.run()) {
      state.SkipWithError("script failed");
      break;
    }
    long long before = resident_bytes();
    Clock::time_point start = Clock::now();
    if (!call_procedure(s, L"Make")) {
      state.SkipWithError("Make failed");
      break;
    }
    create_ms += ms_since(start);
    if (first) bytes_each = double(resident_bytes() - before) / kInstances;
    first = false;
    start = Clock::now();
    s.engine->SetScriptState(SCRIPTSTATE_UNINITIALIZED);
    release_ms += ms_since(start);
  }
  double rounds = double(state.iterations() ? state.iterations() : 1);
  state.counters["create_ms"] = create_ms / rounds;
  state.counters["release_ms"] = release_ms / rounds;
  state.counters["rss_bytes_per_instance"] = bytes_each;
}
BENCHMARK(BM_Instances50k)->Unit(benchmark::kMillisecond)->Iterations(5);

// Releasing a linked list of 1,000,000 script objects (only the release is timed).
void BM_ReleaseList1M(benchmark::State& state) {
  Script s(
      L"Class N\n Public Kid\nEnd Class\nDim head\nSub Build()\n Set head = New N\n Set c = head\n"
      L" For i = 2 To 1000000\n  Set n = New N\n  Set c.Kid = n\n  Set c = n\n Next\nEnd Sub\n"
      L"Sub Drop()\n Set head = Nothing\nEnd Sub\n");
  if (!s.run()) {
    state.SkipWithError("script failed");
    return;
  }
  for (auto _ : state) {
    if (!call_procedure(s, L"Build")) {
      state.SkipWithError("Build failed");
      break;
    }
    Clock::time_point start = Clock::now();
    bool dropped = call_procedure(s, L"Drop");
    state.SetIterationTime(ms_since(start) / 1000.0);
    if (!dropped) {
      state.SkipWithError("Drop failed");
      break;
    }
  }
}
BENCHMARK(BM_ReleaseList1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// ReDim of the largest array one array may take (2^24 elements), freed by the reset.
void BM_ReDim2p24(benchmark::State& state) {
  Script s(L"Dim a()\nReDim a(16777215)\n");
  for (auto _ : state) {
    if (!s.run()) {
      state.SkipWithError("script failed");
      break;
    }
    s.engine->SetScriptState(SCRIPTSTATE_UNINITIALIZED);
  }
}
BENCHMARK(BM_ReDim2p24)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
