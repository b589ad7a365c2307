// Times the run of a script on a bare processor bound to a built-in library:
// parse and link are left out, as the yardsticks time only their runs. The
// first global is read so that the work cannot be skipped.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "engine/front/parser.h"
#include "engine/run/processor.h"
#include "engine/builtins/vbscript_library.h"

namespace bench {

inline void time_processor_run(benchmark::State& state, const std::wstring& text) {
  VBScript* lib = new VBScript();
  NameMap<_variant_t> items;
  for (auto _ : state) {
    const wchar_t* cursor = text.c_str();
    CProgram* program = parse_program(&cursor);
    CProcessor* proc = new CProcessor(256);
    proc->attach(program, lib, &items);
    auto start = std::chrono::steady_clock::now();
    HRESULT hr = proc->run();
    auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (hr != S_OK) state.SkipWithError("script failed");
    benchmark::DoNotOptimize(proc->m_run.scope[0][0].llVal);
    proc->attach(nullptr, nullptr, nullptr);
    proc->Release();
    program->Release();
  }
  lib->Release();
}

}  // namespace bench
