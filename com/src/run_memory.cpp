// The run memory account's state and its exported controls.
#include "com/src/run_memory.h"

#include "kel.h"

namespace kel {

[[gnu::tls_model("initial-exec")]] constinit thread_local RunMemoryAccount t_run_memory{
    kRunMemoryUnlimited, kRunMemoryUnlimited, false, false};

bool run_memory_charge_past_budget(size_t bytes) noexcept {
  RunMemoryAccount& a = t_run_memory;
  if (bytes <= kRunMemoryShortBytes && a.left >= -kRunMemoryGraceBytes) return true;
  a.left += static_cast<int64_t>(bytes);
  a.refused = true;
  return false;
}

}  // namespace kel

extern "C" {

int RunMemoryOpen(uint64_t budget) {
  kel::RunMemoryAccount& a = kel::t_run_memory;
  if (a.open) return 0;
  a.open = true;
  a.refused = false;
  a.budget = budget && budget < uint64_t(kel::kRunMemoryUnlimited) ? static_cast<int64_t>(budget)
                                                                   : kel::kRunMemoryUnlimited;
  a.left = a.budget;
  return 1;
}

void RunMemoryClose(void) {
  kel::RunMemoryAccount& a = kel::t_run_memory;
  a.open = false;
  a.refused = false;
  a.budget = kel::kRunMemoryUnlimited;
  a.left = a.budget;
}

uint64_t RunMemoryLive(void) {
  const kel::RunMemoryAccount& a = kel::t_run_memory;
  return a.open ? static_cast<uint64_t>(a.budget - a.left) : 0;
}

int RunMemoryCharge(uint64_t bytes) {
  if (bytes > kel::kRunMemoryLargest) {
    kel::t_run_memory.refused = true;
    return 0;
  }
  return kel::run_memory_charge(static_cast<size_t>(bytes)) ? 1 : 0;
}

void RunMemoryGive(uint64_t bytes) {
  if (bytes <= kel::kRunMemoryLargest) kel::run_memory_give(static_cast<size_t>(bytes));
}

int RunMemoryTakeRefusal(void) {
  kel::RunMemoryAccount& a = kel::t_run_memory;
  const bool refused = a.refused;
  a.refused = false;
  return refused ? 1 : 0;
}

}  // extern "C"
