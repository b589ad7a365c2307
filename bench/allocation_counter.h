// A counting global operator new for benchmark programs (allocations and
// the bytes they asked for), and the counter that
// reports the allocations of a timed loop per iteration. Include it in one
// source file of a program only: it replaces the global operator new.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench_allocations {
inline std::atomic<uint64_t> count{0};
inline std::atomic<uint64_t> bytes{0};
}  // namespace bench_allocations

void* operator new(size_t size) {
  bench_allocations::count.fetch_add(1, std::memory_order_relaxed);
  bench_allocations::bytes.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

// Counts the allocations of the timed loop and reports them per iteration.
class AllocationCounter {
public:
  explicit AllocationCounter(benchmark::State& state) : state_(state), start_(bench_allocations::count.load()) {}
  ~AllocationCounter() {
    state_.counters["allocs"] = benchmark::Counter(static_cast<double>(bench_allocations::count.load() - start_),
                                                   benchmark::Counter::kAvgIterations);
  }

private:
  benchmark::State& state_;
  uint64_t start_;
};
