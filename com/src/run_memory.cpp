// The run memory account's state and its exported controls.
#include "com/src/run_memory.h"

#include <cstdlib>

#include "kel.h"
#include "kel/run_memory.h"

namespace kel {

// Each thread starts closed, with no budget and nothing refused, so it counts without limit until
// RunMemoryOpen.
[[gnu::tls_model("initial-exec")]] constinit thread_local RunMemoryAccount t_run_memory{
    kRunMemoryUnlimited, kRunMemoryUnlimited, false, false};

bool run_memory_charge_past_budget(size_t bytes) noexcept {
  RunMemoryAccount& a = t_run_memory;
  // Reached after run_memory_charge has already subtracted `bytes`: a charge of up to 256 bytes is
  // kept while `left` is still no lower than minus the grace (left -100 after a 200-byte text:
  // kept); otherwise the subtraction is undone.
  if (bytes <= kRunMemoryShortBytes && a.left >= -kRunMemoryGraceBytes) return true;
  a.left += static_cast<int64_t>(bytes);
  a.refused = true;
  return false;
}

bool run_memory_charge_strict(size_t bytes) noexcept {
  RunMemoryAccount& a = t_run_memory;
  // Checked before the subtraction, so that no oversized value enters the int64 arithmetic.
  if (bytes > kRunMemoryLargest) {
    a.refused = true;
    return false;
  }
  // Unlike run_memory_charge, a negative result is always undone, so this never draws on the
  // grace.
  a.left -= static_cast<int64_t>(bytes);
  if (a.left >= 0) [[likely]]
    return true;
  a.left += static_cast<int64_t>(bytes);
  a.refused = true;
  return false;
}

}  // namespace kel

extern "C" {

int RunMemoryOpen(uint64_t budget) {
  kel::RunMemoryAccount& a = kel::t_run_memory;
  // A second open while one is open changes nothing and returns 0.
  if (a.open) return 0;
  a.open = true;
  a.refused = false;
  // A budget of 0, or one at or past kRunMemoryUnlimited, means no budget.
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
  // Can exceed the budget by what the grace let through.
  return a.open ? static_cast<uint64_t>(a.budget - a.left) : 0;
}

int RunMemoryCharge(size_t bytes) { return kel::run_memory_charge_strict(bytes) ? 1 : 0; }

void RunMemoryGive(size_t bytes) {
  // Larger sizes were never charged, since every charge past kRunMemoryLargest is refused.
  if (bytes <= kel::kRunMemoryLargest) kel::run_memory_give(bytes);
}

void* RunMemoryAllocate(size_t bytes) {
  const size_t charged = bytes + kel::kRunBlockOverhead;
  if (!kel::run_memory_charge_strict(charged)) return nullptr;
  // A zero-byte request still asks malloc for one byte, though the charge stays bytes plus
  // overhead.
  void* block = std::malloc(bytes ? bytes : 1);
  if (!block) kel::run_memory_give(charged);
  return block;
}

void RunMemoryFree(void* block, size_t bytes) {
  if (!block) return;
  std::free(block);
  // The caller must pass the size it allocated, so the give-back matches the charge.
  kel::run_memory_give(bytes + kel::kRunBlockOverhead);
}

int RunMemoryTakeRefusal(void) {
  kel::RunMemoryAccount& a = kel::t_run_memory;
  const bool refused = a.refused;
  a.refused = false;
  return refused ? 1 : 0;
}

void RunMemorySetAside(RunMemoryAside* saved) {
  kel::RunMemoryAccount& a = kel::t_run_memory;
  *saved = RunMemoryAside{a.left, a.budget, a.open ? 1 : 0, a.refused ? 1 : 0};
  // Leaves a fresh unlimited, closed account until RunMemoryRestore.
  a = kel::RunMemoryAccount{kel::kRunMemoryUnlimited, kel::kRunMemoryUnlimited, false, false};
}

void RunMemoryRestore(const RunMemoryAside* saved) {
  kel::RunMemoryAccount& a = kel::t_run_memory;
  // A refusal while aside (a request past the largest charge) still reaches
  // the run, which reads it as error 7.
  const bool refused = a.refused || saved->refused != 0;
  // What was charged or given back while aside is dropped; only the saved balance returns.
  a = kel::RunMemoryAccount{saved->left, saved->budget, saved->open != 0, refused};
}

}  // extern "C"
