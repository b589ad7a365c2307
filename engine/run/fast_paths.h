// The switch over every fast path of the interpreter: fused statements,
// in-place appends and script objects made in the shells of dead ones. With it off, every code entry runs through
// its own handler, one clock step each. It is read once from the environment (CORVALE_FAST_PATHS=off or 0 turns it
// off); tests flip it to compare both.
#pragma once

#include <atomic>

namespace fast_paths {

// -1 until the environment is read, then 0 or 1. Constant-initialised, so it
// holds -1 before any dynamic initialisation runs, and every New reads it
// inline (a load and a test, no call or static guard).
extern std::atomic<signed char> g_state;

bool read_state() noexcept;  // reads the environment on first use

inline bool enabled() noexcept {
  const signed char state = g_state.load(std::memory_order_relaxed);
  if (state < 0) [[unlikely]]
    return read_state();
  return state != 0;
}
void set_enabled(bool on) noexcept;

}  // namespace fast_paths
