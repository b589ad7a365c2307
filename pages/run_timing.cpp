/*
 * Turns steady-clock readings into whole micro- and milliseconds, checks the query for a timing
 * request, and formats a finished RunTiming as the two header values: a short millisecond summary
 * and a longer microsecond breakdown that includes the section-engine counts. Both formatters take
 * `now` from the caller, so the total they report ends at the same reading the caller uses.
 */
#include "pages/run_timing.h"

#include <cstring>

#include "text/text_helpers.h"

namespace ombrisa {

int64_t micros_between(SteadyTime from, SteadyTime to) {
  int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  // Truncated and clamped at 0: 1,999,999 ns gives 1999 µs, and a `to` earlier than `from` gives
  // 0.
  return ns < 0 ? 0 : ns / 1000;
}

int64_t millis_between(SteadyTime from, SteadyTime to) {
  int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  return ns < 0 ? 0 : ns / 1000000;
}

bool timing_requested(const char* query) {
  // A query that holds "ombrisa_" followed by either listed pair turns on both headers at once,
  // because execute sets one switch for the two of them.
  return holds_prefixed(query, "ombrisa_", {"phase_timing=1", "engine_timing=1"});
}

namespace {

const char* pool_word(const RunTiming& t) { return t.pool_hit ? "hit" : "miss"; }

// Appends the label, which carries its own "; " separator, then the number: field(v, "; bind=",
// 12) adds "; bind=12".
void field(std::string& out, const char* name, int64_t value) {
  out += name;
  out += std::to_string(value);
}

}  // namespace

std::string phase_timing_value(const RunTiming& t, SteadyTime now) {
  std::string v = "pool=";
  v += pool_word(t);
  field(v, "; bind=", t.bind_ms);
  field(v, "; engine=", t.engine_ms);
  field(v, "; emit=", t.emit_ms);
  field(v, "; parse=", t.parse_ms);
  field(v, "; setstate=", t.setstate_ms);
  // The total is not stored in t; it is measured up to `now`, so it covers the run up to the
  // moment the header is built.
  field(v, "; total=", millis_between(t.run_start, now));
  return v;
}

std::string engine_timing_value(const RunTiming& t, SteadyTime now) {
  std::string v = "tid=" + std::to_string(t.thread);
  v += "; host=";
  v += t.persistent_host ? "persistent" : "local";
  field(v, "; pool_enabled=", t.pool_enabled ? 1 : 0);
  v += "; pool=";
  v += pool_word(t);
  field(v, "; pool_get_us=", t.pool_get_us);
  field(v, "; bind_us=", t.bind_us);
  field(v, "; engine_us=", t.engine_us);
  field(v, "; clsid_us=", t.clsid_us);
  field(v, "; create_us=", t.create_us);
  field(v, "; setsite_us=", t.setsite_us);
  field(v, "; init_us=", t.init_us);
  field(v, "; addnamed_us=", t.addnamed_us);
  field(v, "; addnamed_n=", t.addnamed_n);
  field(v, "; emit_us=", t.emit_us);
  field(v, "; parse_us=", t.parse_us);
  field(v, "; setstate_us=", t.setstate_us);
  field(v, "; getids_us=", t.getids_us);
  field(v, "; invoke_us=", t.invoke_us);
  field(v, "; pool_put_us=", t.pool_put_us);
  field(v, "; extra_n=", t.extra_n);
  field(v, "; extra_create_us=", t.extra_create_us);
  field(v, "; extra_setsite_us=", t.extra_setsite_us);
  field(v, "; extra_init_us=", t.extra_init_us);
  field(v, "; extra_addnamed_us=", t.extra_addnamed_us);
  field(v, "; extra_addnamed_n=", t.extra_addnamed_n);
  field(v, "; extra_parse_us=", t.extra_parse_us);
  field(v, "; extra_setstate_us=", t.extra_setstate_us);
  field(v, "; total_us=", micros_between(t.run_start, now));
  return v;
}

}  // namespace ombrisa
