#include "engine/run/fast_paths.h"

#include <cstdlib>
#include <cstring>

namespace fast_paths {

constinit std::atomic<signed char> g_state{-1};

namespace {

bool read_environment() noexcept {
  const char* value = std::getenv("CORVALE_FAST_PATHS");
  if (!value) return true;
  return !(std::strcmp(value, "off") == 0 || std::strcmp(value, "0") == 0 || std::strcmp(value, "OFF") == 0);
}

}  // namespace

bool read_state() noexcept {
  // The first reader stores what the environment says; one that lost the
  // race to a set_enabled keeps that setting.
  const signed char read = read_environment() ? 1 : 0;
  signed char expected = -1;
  if (g_state.compare_exchange_strong(expected, read, std::memory_order_relaxed)) return read != 0;
  return expected != 0;
}

void set_enabled(bool on) noexcept { g_state.store(on ? 1 : 0, std::memory_order_relaxed); }

}  // namespace fast_paths
