// Built-in functions of the script engine over a 10 KB text, number
// formatting and the CStr/CLng round trip; then page-loop shapes that call a
// built-in (or join a text and a number) 100,000 times from script, where the
// cost of the call itself shows.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/processor_run.h"
#include "engine/builtins/builtins.h"
#include "kel.h"

namespace {

struct Caller {
  std::mt19937_64 generator{5489u};
  double last = 0;
  BuiltinState state() { return {&generator, &last, nullptr}; }

  // Calls `fn` with the script arguments `args` (first argument first).
  HRESULT call(PlainBuiltin fn, DISPID id, std::vector<VARIANT>& reversed, VARIANT* result) {
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    return run_builtin(fn, state(), id, 0, &params, result, nullptr, nullptr);
  }
};

VARIANT text(const std::wstring& s) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(s.data(), static_cast<unsigned int>(s.size()));
  return v;
}

VARIANT integer(long long n) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I8;
  v.llVal = n;
  return v;
}

// 10 KB of text (2,560 characters of 4 bytes) with "needle" near its end.
std::wstring big_text() {
  std::wstring s;
  while (s.size() < 2540) s += L"lorem ipsum dolor sit amet ";
  s.resize(2540);
  s += L"needle and the rest";
  s.resize(2560, L'.');
  return s;
}

void run(benchmark::State& state, PlainBuiltin fn, DISPID id, std::vector<VARIANT> script_args) {
  std::vector<VARIANT> reversed(script_args.rbegin(), script_args.rend());
  Caller caller;
  for (auto _ : state) {
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = caller.call(fn, id, reversed, &result);
    benchmark::DoNotOptimize(hr);
    VariantClear(&result);
  }
  for (VARIANT& v : script_args) VariantClear(&v);
}

void BM_Len10K(benchmark::State& state) { run(state, builtin_len, 87, {text(big_text())}); }
BENCHMARK(BM_Len10K);

void BM_Mid10K(benchmark::State& state) {
  run(state, builtin_mid, 90, {text(big_text()), integer(1200), integer(40)});
}
BENCHMARK(BM_Mid10K);

void BM_InStr10K(benchmark::State& state) { run(state, builtin_instr, 96, {text(big_text()), text(L"needle")}); }
BENCHMARK(BM_InStr10K);

void BM_InStrTextCompare10K(benchmark::State& state) {
  run(state, builtin_instr, 96, {integer(1), text(big_text()), text(L"NEEDLE"), integer(1)});
}
BENCHMARK(BM_InStrTextCompare10K);

void BM_Replace10K(benchmark::State& state) {
  run(state, builtin_replace, 99, {text(big_text()), text(L"ipsum"), text(L"IPSUM")});
}
BENCHMARK(BM_Replace10K);

void BM_FormatNumber(benchmark::State& state) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = 1234567.891;
  run(state, builtin_format_number, 132, {v, integer(2)});
}
BENCHMARK(BM_FormatNumber);

// CStr of an integer, then CLng of that text.
void BM_CStrCLngRoundTrip(benchmark::State& state) {
  Caller caller;
  std::vector<VARIANT> args = {integer(1234567890123)};
  for (auto _ : state) {
    VARIANT s;
    VariantInit(&s);
    caller.call(builtin_convert, 69, args, &s);
    std::vector<VARIANT> back = {s};
    VARIANT n;
    VariantInit(&n);
    HRESULT hr = caller.call(builtin_convert, 66, back, &n);
    benchmark::DoNotOptimize(hr);
    benchmark::DoNotOptimize(n.llVal);
    VariantClear(&s);
  }
}
BENCHMARK(BM_CStrCLngRoundTrip);

// One statement run 100,000 times in a For loop; `t` holds a short text.
void run_loop(benchmark::State& state, const wchar_t* statement, const wchar_t* before = L"") {
  std::wstring text = L"Dim s, i, t, p\nt = \"Item <7> & co\"\n";
  text += before;
  text += L"For i = 1 To 100000\n";
  text += statement;
  text += L"\nNext\n";
  bench::time_processor_run(state, text);
}

void BM_LoopLenOfNumber(benchmark::State& state) { run_loop(state, L"s = Len(i)"); }
void BM_LoopLenOfText(benchmark::State& state) { run_loop(state, L"s = Len(t)"); }
void BM_LoopCStr(benchmark::State& state) { run_loop(state, L"s = CStr(i)"); }
void BM_LoopUCase(benchmark::State& state) { run_loop(state, L"s = UCase(t)"); }
void BM_LoopMid(benchmark::State& state) { run_loop(state, L"s = Mid(t, 3, 4)"); }
void BM_LoopFormatNumber(benchmark::State& state) { run_loop(state, L"p = i * 1.25 : s = FormatNumber(p, 2)"); }
// A built-in inside an expression, as page rows call them: not a statement of its own.
void BM_LoopLenInText(benchmark::State& state) { run_loop(state, L"s = \"<td>\" & Len(t) & \"</td>\""); }
void BM_LoopConcatNumber(benchmark::State& state) { run_loop(state, L"s = \"abc\" & i"); }
void BM_LoopConcatText(benchmark::State& state) { run_loop(state, L"s = \"abc\" & t"); }
// The date and currency built-ins, and FormatNumber and a number joined to
// text under a locale with its own symbols.
void BM_LoopDateDiff(benchmark::State& state) {
  run_loop(state, L"s = DateDiff(\"d\", #1/1/1990#, DateSerial(2000, 1, 1 + (i Mod 10000) * 3))");
}
void BM_LoopFormatDateTimeEnUs(benchmark::State& state) {
  run_loop(state, L"s = FormatDateTime(DateAdd(\"s\", i * 8641, #1/1/2024#), vbLongDate)", L"SetLocale 1033\n");
}
void BM_LoopFormatCurrencyEnUs(benchmark::State& state) {
  run_loop(state, L"s = FormatCurrency(i * 12.34 - 50000)", L"SetLocale 1033\n");
}
void BM_LoopFormatNumberDeDe(benchmark::State& state) {
  run_loop(state, L"p = i * 1.25 : s = FormatNumber(p, 2)", L"SetLocale 1031\n");
}
void BM_LoopConcatNumberDeDe(benchmark::State& state) {
  run_loop(state, L"s = \"abc\" & (i + 0.5)", L"SetLocale 1031\n");
}

BENCHMARK(BM_LoopLenOfNumber)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_LoopLenOfText)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_LoopCStr)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_LoopUCase)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_LoopMid)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_LoopFormatNumber)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_LoopLenInText)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_LoopConcatNumber)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_LoopConcatText)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_LoopDateDiff)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_LoopFormatDateTimeEnUs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_LoopFormatCurrencyEnUs)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_LoopFormatNumberDeDe)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_LoopConcatNumberDeDe)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace
