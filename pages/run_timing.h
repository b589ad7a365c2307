// The stopwatch of one script-host run and its two response headers,
// "X-Ombrisa-PhaseTiming" (ms) and "X-Ombrisa-EngineTiming" (µs).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace ombrisa {

using SteadyTime = std::chrono::steady_clock::time_point;

inline SteadyTime steady_now() { return std::chrono::steady_clock::now(); }
// Whole µs / ms between two readings; 0 when negative.
int64_t micros_between(SteadyTime from, SteadyTime to);
int64_t millis_between(SteadyTime from, SteadyTime to);
inline int64_t micros_since(SteadyTime from) { return micros_between(from, steady_now()); }

// Adds the µs since `from` to a sum; returns now.
inline SteadyTime add_micros(int64_t& sum, SteadyTime from) {
  SteadyTime now = steady_now();
  sum += micros_between(from, now);
  return now;
}

struct RunTiming {
  SteadyTime run_start = steady_now();
  uint32_t thread = 0;
  bool persistent_host = false;
  bool pool_enabled = false;
  bool pool_hit = false;
  int64_t clsid_us = 0;
  int64_t bind_ms = 0, bind_us = 0;
  int64_t pool_get_us = 0;
  int64_t engine_ms = 0, engine_us = 0;
  int64_t create_us = 0, setsite_us = 0, init_us = 0;
  int64_t addnamed_us = 0, addnamed_n = 0;
  int64_t emit_ms = 0, emit_us = 0;
  int64_t parse_ms = 0, parse_us = 0;
  int64_t setstate_ms = 0, setstate_us = 0;
  int64_t getids_us = 0, invoke_us = 0, pool_put_us = 0;
  int64_t extra_n = 0, extra_create_us = 0, extra_setsite_us = 0, extra_init_us = 0;
  int64_t extra_addnamed_us = 0, extra_addnamed_n = 0, extra_parse_us = 0, extra_setstate_us = 0;

  // Sets both units of a phase from its two readings.
  static void phase(int64_t& ms, int64_t& us, SteadyTime from, SteadyTime to) {
    ms = millis_between(from, to);
    us = micros_between(from, to);
  }
};

// The raw query string asks for timing headers.
bool timing_requested(const char* query_string);

std::string phase_timing_value(const RunTiming& t, SteadyTime now);
std::string engine_timing_value(const RunTiming& t, SteadyTime now);

}  // namespace ombrisa
