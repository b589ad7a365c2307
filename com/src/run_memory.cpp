// The run memory account's state and its exported controls.
#include "com/src/run_memory.h"

#include "kel.h"

namespace kel {

[[gnu::tls_model("initial-exec")]] constinit thread_local RunMemoryAccount t_run_memory{0, kRunMemoryUnlimited,
                                                                                        false, false};

bool run_memory_charge_past_limit(size_t bytes) noexcept {
  RunMemoryAccount& a = t_run_memory;
  // The grace ends where an unlimited account would wrap.
  const uint64_t grace_end = a.limit > kRunMemoryUnlimited - kRunMemoryGraceBytes ? kRunMemoryUnlimited
                                                                                  : a.limit + kRunMemoryGraceBytes;
  uint64_t sum;
  if (bytes <= kRunMemoryShortBytes && !__builtin_add_overflow(a.live, bytes, &sum) && sum <= grace_end) {
    a.live = sum;
    return true;
  }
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
  a.live = 0;
  a.limit = budget ? budget : kel::kRunMemoryUnlimited;
  return 1;
}

void RunMemoryClose(void) {
  kel::RunMemoryAccount& a = kel::t_run_memory;
  a.open = false;
  a.refused = false;
  a.live = 0;
  a.limit = kel::kRunMemoryUnlimited;
}

uint64_t RunMemoryLive(void) { return kel::t_run_memory.open ? kel::t_run_memory.live : 0; }

int RunMemoryTakeRefusal(void) {
  kel::RunMemoryAccount& a = kel::t_run_memory;
  const bool refused = a.refused;
  a.refused = false;
  return refused ? 1 : 0;
}

}  // extern "C"
