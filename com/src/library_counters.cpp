// The component libraries' counters for the host's status path.
#include "kel/library_counters.h"

#include <atomic>

namespace {

// Running totals kept as signed sums of the changes passed in, so more closes than opens make a
// total negative rather than wrapping.
std::atomic<int64_t> g_open{0};
std::atomic<int64_t> g_idle{0};

// A total of -2 reads as 0.
uint64_t not_below_zero(int64_t value) { return value > 0 ? static_cast<uint64_t>(value) : 0; }

}  // namespace

extern "C" {

void kel_count_database_connections(int open_change, int idle_change) {
  if (open_change) g_open.fetch_add(open_change, std::memory_order_relaxed);
  if (idle_change) g_idle.fetch_add(idle_change, std::memory_order_relaxed);
}

// Either pointer may be null. The two loads are separate, so open and idle may not come from the
// same moment.
void kel_database_connections(uint64_t* open, uint64_t* idle) {
  if (open) *open = not_below_zero(g_open.load(std::memory_order_relaxed));
  if (idle) *idle = not_below_zero(g_idle.load(std::memory_order_relaxed));
}

}  // extern "C"
