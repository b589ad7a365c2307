// What a script object costs in memory: the allocations made while 100,000
// instances of a class of two public members are created and kept in an
// array, per instance. Its own program, because it replaces the global
// operator new to count (bench/engine_calls.sh prints the row).
// REGISTRY must name the build output folder.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "bench/allocation_counter.h"
#include "bench/script_loader.h"

namespace {

using bench::call_procedure;
using bench::Script;

constexpr int kObjects = 100000;

// Bytes the C library's allocator has handed out and not taken back: what
// the engine keeps, whether it asked through operator new or malloc.
double bytes_in_use() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

// One round only: the engine's reset keeps the ended objects' storage for
// the next run, so a second round would count reuse, not creation. The
// array is made before counting, so that only the objects are counted.
void BM_ObjectBytes100k(benchmark::State& state) {
  Script s(
      L"Class P\n Public a, b\nEnd Class\nDim items(99999), i\n"
      L"Sub Make()\n For i = 0 To 99999\n  Set items(i) = New P\n Next\nEnd Sub\n");
  for (auto _ : state) {
    if (!s.run()) {
      state.SkipWithError("script failed");
      break;
    }
    uint64_t allocations = bench_allocations::count.load();
    uint64_t asked = bench_allocations::bytes.load();
    double held = bytes_in_use();
    if (!call_procedure(s, L"Make")) {
      state.SkipWithError("Make failed");
      break;
    }
    state.counters["bytes_per_object"] = static_cast<double>(bench_allocations::bytes.load() - asked) / kObjects;
    state.counters["allocs_per_object"] = static_cast<double>(bench_allocations::count.load() - allocations) /
                                          kObjects;
    state.counters["held_bytes_per_object"] = (bytes_in_use() - held) / kObjects;
  }
}
BENCHMARK(BM_ObjectBytes100k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
