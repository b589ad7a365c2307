/*
 * Holds the process-wide on/off state of the interpreter's fast paths in one atomic flag, seeded
 * from CORVALE_FAST_PATHS the first time it is read.
 */
#include "engine/fast_paths.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace fast_paths {
namespace {

bool read_environment() noexcept {
  const char* value = std::getenv("CORVALE_FAST_PATHS");
  if (!value) return true;
  // Only the exact texts "off", "0" and "OFF" turn it off; an unset variable, "Off" or any other
  // value leaves it on.
  return !(std::strcmp(value, "off") == 0 || std::strcmp(value, "0") == 0 || std::strcmp(value, "OFF") == 0);
}

std::atomic<bool>& flag() noexcept {
  // A function-local static, so the environment is read once, on the first call, and set_enabled
  // later overrides it.
  static std::atomic<bool> on{read_environment()};
  return on;
}

}  // namespace

bool enabled() noexcept { return flag().load(std::memory_order_relaxed); }
void set_enabled(bool on) noexcept { flag().store(on, std::memory_order_relaxed); }

}  // namespace fast_paths
