// The account of the memory one script run holds in texts, arrays, objects
// and containers, kept per thread so that every allocation and free reads it
// without a lock.
//
// The script host opens the account on the worker thread for the run's whole
// duration (parse, run, the Class_Terminate calls of its end) with the run's
// budget. While it is open, every text block and array made on the thread is
// charged and every one freed on the thread is given back, and so is what
// objects and containers charge through kel/run_memory.h; a charge that would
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
// until its account closes. A text's size is read from its own header at
// both ends (bstr_charged_bytes), an array's from its descriptor, so that a
// charge and its give-back always agree. With no account open a thread still
// counts, against no budget.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

// Kept as the bytes left, so that a charge is a subtraction and a test of the
// sign, and a give-back an addition capped at the budget.
struct RunMemoryAccount {
  int64_t left;    // budget less the bytes charged and not given back; below 0 only in the grace
  int64_t budget;  // what `left` starts from and never exceeds (kRunMemoryUnlimited: no budget)
  bool open;       // a run's account is open on this thread
  bool refused;    // a charge was refused since the last RunMemoryTakeRefusal
};

[[gnu::tls_model("initial-exec")]] extern constinit thread_local RunMemoryAccount t_run_memory;

// No budget: more than any process can hold, so never reached, and far from
// the end of the type, so that no sum wraps.
constexpr int64_t kRunMemoryUnlimited = int64_t(1) << 62;
// The largest charge asked of the account; larger requests are refused by
// their makers, whose allocation could not succeed anyway.
constexpr size_t kRunMemoryLargest = size_t(1) << 48;

// A run that has spent its budget can still make short texts up to this far
// past it: the error's own text, and what the page writes to report it
// (`"failed: " & Err.Number`), so that a trapped error 7 can be handled.
constexpr size_t kRunMemoryShortBytes = 256;
constexpr int64_t kRunMemoryGraceBytes = int64_t(64) << 10;

// The charge that took `left` below zero: kept when it is short and within
// the grace, else taken back and refused (noted for RunMemoryTakeRefusal).
bool run_memory_charge_past_budget(size_t bytes) noexcept;

// Charges the storage of an object or a container: as run_memory_charge,
// but never into the grace, which is kept for the short texts that report
// the error (a dictionary of small entries would otherwise take it all, and
// the page could not even write that it failed). Refused past
// kRunMemoryLargest too.
bool run_memory_charge_strict(size_t bytes) noexcept;

// Charges `bytes` (at most kRunMemoryLargest) to the thread's account;
// false, with nothing charged, when that would pass its budget.
[[gnu::always_inline]] inline bool run_memory_charge(size_t bytes) noexcept {
  RunMemoryAccount& a = t_run_memory;
  a.left -= static_cast<int64_t>(bytes);
  if (a.left < 0) [[unlikely]]
    return run_memory_charge_past_budget(bytes);
  return true;
}

// Charges `bytes` the thread already holds (a block grown inside its spare
// bytes): never refused, but counted, so that the give-back at its free finds
// them charged.
[[gnu::always_inline]] inline void run_memory_charge_held(size_t bytes) noexcept {
  t_run_memory.left -= static_cast<int64_t>(bytes);
}

// Gives `bytes` back to the thread's account, never past its budget (a text
// another run made gives back at most what this run holds).
[[gnu::always_inline]] inline void run_memory_give(size_t bytes) noexcept {
  RunMemoryAccount& a = t_run_memory;
  const int64_t left = a.left + static_cast<int64_t>(bytes);
  a.left = left < a.budget ? left : a.budget;
}

}  // namespace kel
