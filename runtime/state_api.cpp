// Application and session state from outside a page, the application recycle
// and the metrics text.
#include <cstring>

#include "runtime/runtime.h"
#include "runtime/session_store.h"
#include "runtime/setting_defaults.h"

namespace ombrisa {

namespace {

// The C API's numbers for the session store's results.
int session_code(StoreResult result) {
  switch (result) {
    case StoreResult::Done:
      return 0;
    case StoreResult::NoArgument:
      return -1;
    case StoreResult::NoSession:
      return -2;
    case StoreResult::NoValue:
      return -3;
    case StoreResult::NoRoom:
      return -4;
  }
  // Reached only for a value outside the five named results, which then reads as the generic
  // failure -1.
  return -1;
}

// The application variables have no sessions: a name not stored is -2, and
// a value past the byte budget -4, as for a session.
int application_code(StoreResult result) {
  // NoArgument and NoSession fall to the default, so the application calls never return -3; a name
  // not stored gives -2 here, where a session call gives -3.
  switch (result) {
    case StoreResult::Done:
      return 0;
    case StoreResult::NoValue:
      return -2;
    case StoreResult::NoRoom:
      return -4;
    default:
      return -1;
  }
}

// Copies at most capacity - 1 bytes, always writes the terminating zero and returns 0 even when
// the text was cut; *length is the count copied. A 10-byte text with capacity 4 leaves three
// bytes, the zero and *length 3.
int copy_to_caller(const std::string& text, char* buffer, uint32_t capacity, uint32_t* length) {
  if (!buffer || capacity == 0 || !length) return -1;
  size_t n = std::min<size_t>(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  *length = uint32_t(n);
  return 0;
}

}  // namespace

// The whole text is built under the runtime mutex, so its values come from one moment. A feature
// without a table adds zero rules, and a feature of any other kind counts in
// application_feature_count but in neither rule sum.
std::string Runtime::format_metrics() {
  std::lock_guard<std::mutex> lock(mutex);
  uint64_t auth_rules = 0, route_rules = 0;
  for (const ApplicationFeature& f : application_features) {
    uint64_t rules = f.table ? f.table->rule_count() : 0;
    if (f.kind == kFeatureSessionAccess)
      auth_rules += rules;
    else if (f.kind == kFeatureRoutes)
      route_rules += rules;
  }
  std::string out;
  // One pair per line, each ending in a newline, in the fixed order below; the keys carry their
  // own '='.
  auto line = [&out](const char* key, const std::string& value) {
    out += key;
    out += value;
    out += '\n';
  };
  auto num = [](uint64_t v) { return std::to_string(v); };
  line("total_requests=", num(total_requests));
  line("success_requests=", num(success_requests));
  line("failed_requests=", num(failed_requests));
  line("backpressure_rejects=", num(backpressure_rejects));
  line("queue_wait_ms_total=", num(queue_wait_ms_total));
  line("session_created=", num(session_created));
  line("session_reused=", num(session_reused));
  line("session_rejected=", num(session_rejected));
  line("active_requests=", num(active_requests));
  line("active_sessions_current_generation=", num(active_sessions_current_generation));
  line("max_active_requests=", num(max_active_requests));
  line("configured_max_active_requests=", num(configured_max_active_requests));
  line("iis_processor_thread_max_limit=", num(iis_processor_thread_max_limit));
  line("request_queue_max=", num(request_queue_max));
  line("queue_timeout_ms=", num(queue_timeout_ms));
  line("queue_connection_test_time_ms=", num(queue_connection_test_time_ms));
  line("iis_cache_disk_template_cache_directory_has=", iis_cache_disk_template_cache_directory_has ? "1" : "0");
  line("iis_cache_disk_template_cache_directory=", iis_cache_disk_template_cache_directory);
  line("queued_requests=", num(queued_requests));
  line("max_pool_per_page=", num(max_pool_per_page));
  line("application_feature_count=", num(application_features.size()));
  line("application_auth_rule_count=", num(auth_rules));
  line("application_route_rule_count=", num(route_rules));
  return out;
}

// Checked before formatting so a call that must fail neither builds the text nor takes the mutex.
int Runtime::format_metrics(char* buffer, uint32_t capacity, uint32_t* length) {
  if (!buffer || capacity == 0 || !length) return -1;
  return copy_to_caller(format_metrics(), buffer, capacity, length);
}

// The handlers are copied under the mutex and the end events run after it is released, so event
// code runs without the runtime mutex held.
int application_recycle(Runtime& runtime) {
  GlobalHandlers handlers;
  {
    std::lock_guard<std::mutex> lock(runtime.mutex);
    handlers = runtime.global_handlers;
  }
  std::string trace = "AppPool_Recycle\n", error;
  run_application_end_events(runtime, "app-recycle", handlers, handlers, nullptr, trace, error);
  // The features are swapped out under the lock and destroyed when this vector leaves scope, after
  // the lock is released.
  std::vector<ApplicationFeature> dropped;
  {
    std::lock_guard<std::mutex> lock(runtime.mutex);
    // The root and global.asa stamp are forgotten, a new generation starts with no sessions
    // counted, and the compiled pages are dropped; pages already handed out as shared pointers
    // stay valid.
    runtime.app_root_known = false;
    runtime.global_asa_stamp = kUnloadedGlobalAsa;
    ++runtime.application_generation;
    runtime.active_sessions_current_generation = 0;
    runtime.template_cache.template_cache.clear();
    dropped.swap(runtime.application_features);
  }
  return 0;
}

}  // namespace ombrisa

using ombrisa::Runtime;

extern "C" {

int Ombrisa_ApplicationLock(Ombrisa_Runtime* runtime) {
  if (!runtime || !runtime->application_state) return -1;
  // Returns 0 once lock() comes back; the matching unlock call returns -1 when unlock() reports
  // false.
  runtime->application_state->lock();
  return 0;
}

int Ombrisa_ApplicationUnlock(Ombrisa_Runtime* runtime) {
  if (!runtime || !runtime->application_state) return -1;
  return runtime->application_state->unlock() ? 0 : -1;
}

int Ombrisa_ApplicationSetValue(Ombrisa_Runtime* runtime, const char* name, const char* value) {
  if (!runtime || !runtime->application_state) return -1;
  try {
    return ombrisa::application_code(runtime->application_state->set_value(name, value));
  } catch (...) {
    return -1;
  }
}

int Ombrisa_ApplicationGetValue(Ombrisa_Runtime* runtime, const char* name, char* buffer, uint32_t capacity,
                                uint32_t* length) {
  if (!runtime || !runtime->application_state) return -1;
  try {
    std::string value;
    const ombrisa::StoreResult found = runtime->application_state->get_value(name, value);
    // A failure is mapped before any copying, so the buffer is written only when the value was
    // found.
    if (found != ombrisa::StoreResult::Done) return ombrisa::application_code(found);
    return ombrisa::copy_to_caller(value, buffer, capacity, length);
  } catch (...) {
    return -1;
  }
}

int Ombrisa_SessionSetValue(Ombrisa_Runtime* runtime, const char* session_id, const char* name, const char* value) {
  // Null arguments are refused with -1 before the store is reached; a value set here uses the
  // default session timeout.
  if (!runtime || !session_id || !name || !value) return -1;
  try {
    return ombrisa::session_code(
        runtime->set_session_value(session_id, name, value, setting_defaults::kSessionTimeoutMinutes, 0));
  } catch (...) {
    return -1;
  }
}

int Ombrisa_SessionGetValue(Ombrisa_Runtime* runtime, const char* session_id, const char* name, char* buffer,
                            uint32_t capacity, uint32_t* length) {
  // Only the runtime is checked; null ids, names or buffers are left to get_session_value, whose
  // result is mapped to the C numbers.
  if (!runtime) return -1;
  try {
    return ombrisa::session_code(runtime->get_session_value(session_id, name, buffer, capacity, length));
  } catch (...) {
    return -1;
  }
}

int Ombrisa_ApplicationRecycle(Ombrisa_Runtime* runtime) {
  if (!runtime) return -1;
  try {
    return ombrisa::application_recycle(*runtime);
  } catch (...) {
    return 0;
  }
}

int Ombrisa_RuntimeGetStatus(Ombrisa_Runtime* runtime, Ombrisa_RuntimeStatus* status) {
  if (!runtime || !status) return -1;
  *status = Ombrisa_RuntimeStatus{};
  status->total_requests = runtime->total_requests.load();
  status->failed_requests = runtime->failed_requests.load();
  status->backpressure_rejects = runtime->backpressure_rejects.load();
  std::lock_guard<std::mutex> lock(runtime->mutex);
  status->active_requests = runtime->active_requests;
  status->queued_requests = runtime->queued_requests;
  status->sessions = runtime->active_sessions_current_generation;
  status->session_bytes = runtime->session_bytes;
  return 0;
}

int Ombrisa_RuntimeGetMetrics(Ombrisa_Runtime* runtime, char* buffer, uint32_t capacity, uint32_t* length) {
  if (!runtime) return -1;
  try {
    return runtime->format_metrics(buffer, capacity, length);
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
