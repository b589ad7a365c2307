// The interpreter's run loop on two loop-heavy scripts: an arithmetic loop
// (the sum of i Mod 7 for i = 1 to 10,000,000) and string building by
// concatenation (10,000 steps). Each iteration parses, links and runs.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/quonce.h"

namespace {

const wchar_t kSumScript[] =
    L"Dim s, i\n"
    L"s = 0\n"
    L"For i = 1 To 10000000\n"
    L"s = s + i Mod 7\n"
    L"Next\n";

const wchar_t kConcatScript[] =
    L"Dim t, i\n"
    L"t = \"\"\n"
    L"For i = 1 To 10000\n"
    L"t = t & \"x\"\n"
    L"Next\n";

// Parses, links and runs a script; the value of its global slot 0 is checked
// so the work cannot be skipped.
void run_script(benchmark::State& state, const wchar_t* text) {
  VBScript* lib = new VBScript();
  NameMap<_variant_t> items;
  for (auto _ : state) {
    const wchar_t* cursor = text;
    CProgram* program = new CProgram(&cursor, &CProgram::parse_statement, nullptr);
    CProcessor* proc = new CProcessor(256);
    proc->attach(program, lib, &items);
    HRESULT hr = proc->run();
    if (hr != S_OK) state.SkipWithError("script failed");
    benchmark::DoNotOptimize(proc->scope[0][0].llVal);
    proc->attach(nullptr, nullptr, nullptr);
    proc->Release();
    program->Release();
  }
  lib->Release();
}

void BM_SumOfModulo(benchmark::State& state) { run_script(state, kSumScript); }
void BM_ConcatBuild(benchmark::State& state) { run_script(state, kConcatScript); }

BENCHMARK(BM_SumOfModulo)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConcatBuild)->Unit(benchmark::kMillisecond);

}  // namespace
