// The account of the memory one script run holds in texts and arrays, kept
// per thread so that every allocation and free reads it without a lock.
//
// The script host opens the account on the worker thread for the run's whole
// duration (parse, run, the Class_Terminate calls of its end) with the run's
// budget. While it is open, every text block and array made on the thread is
// charged and every one freed on the thread is given back; a charge that would
// pass the budget is refused, and the allocation reports out of memory as a
// full heap would.
//
// A block does not record which account paid for it (a text's header has no
// room for that, and every owner frees whatever text it is handed). A free
// is given back to whatever account is open on the freeing thread, and the
// balance never goes below zero. So a text made by one run and freed by
// another (kept in Session or Application, or freed on another thread) can
// only leave the second run's balance lower than its own bytes, never wrap it
// or touch another thread's account; the first run stays charged for it
// until its account closes. Sizes are read from the block's own header at
// both ends (run_memory_text_bytes), so that a charge and its give-back
// always agree.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

struct RunMemoryAccount {
  uint64_t live;   // bytes charged and not given back; never below 0
  uint64_t limit;  // the most `live` may reach (short texts: see the grace below)
  bool open;       // a run's account is open on this thread
  bool refused;    // a charge was refused since the last RunMemoryTakeRefusal
};

[[gnu::tls_model("initial-exec")]] extern constinit thread_local RunMemoryAccount t_run_memory;

constexpr uint64_t kRunMemoryUnlimited = ~uint64_t(0);

// A run that has spent its budget can still make short texts up to this far
// past it: the error's own text, and what the page writes to report it
// (`"failed: " & Err.Number`), so that a trapped error 7 can be handled.
constexpr size_t kRunMemoryShortBytes = 256;
constexpr uint64_t kRunMemoryGraceBytes = uint64_t(64) << 10;

// The charge the limit refused: taken from the grace when it is short, else
// refused (noted for RunMemoryTakeRefusal).
bool run_memory_charge_past_limit(size_t bytes) noexcept;

// Charges `bytes` to the thread's account; false, with nothing charged, when
// that would pass its limit.
[[gnu::always_inline]] inline bool run_memory_charge(size_t bytes) noexcept {
  RunMemoryAccount& a = t_run_memory;
  uint64_t sum;
  if (__builtin_add_overflow(a.live, bytes, &sum) || sum > a.limit) [[unlikely]]
    return run_memory_charge_past_limit(bytes);
  a.live = sum;
  return true;
}

// Charges `bytes` the thread already holds (a block grown inside its spare
// bytes): never refused, but counted, so that the give-back at its free finds
// them charged.
[[gnu::always_inline]] inline void run_memory_charge_held(size_t bytes) noexcept {
  RunMemoryAccount& a = t_run_memory;
  uint64_t sum;
  a.live = __builtin_add_overflow(a.live, bytes, &sum) ? kRunMemoryUnlimited : sum;
}

// Gives `bytes` back to the thread's account, stopping at zero.
[[gnu::always_inline]] inline void run_memory_give(size_t bytes) noexcept {
  RunMemoryAccount& a = t_run_memory;
  a.live = a.live > bytes ? a.live - bytes : 0;
}

}  // namespace kel
