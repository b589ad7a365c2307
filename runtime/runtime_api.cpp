// Module state, the runtime's life cycle and its setters.
#include <cstring>
#include <new>
#include <string>

#include "kel/log_lines.h"
#include "runtime/response_assembly.h"
#include "runtime/runtime.h"
#include "runtime/request_pipeline.h"
#include "runtime/session_store.h"
#include "runtime/setting_defaults.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

// Ombrisa_ModuleInit sets this to 1 and Ombrisa_ModuleShutdown sets it back to 0.
// Ombrisa_RuntimeCreate refuses to build a runtime while it is not 1.
std::atomic<uint32_t> g_module_initialized{0};

// A null pointer becomes an empty string and is never passed to trim, so a setter accepts a config
// whose text field was left null.
std::string trimmed_or_empty(const char* text) { return text ? trim(text) : std::string(); }

}  // namespace

// Only the exact value 1 counts as initialized.
bool module_initialized() { return g_module_initialized.load() == 1; }

namespace {
// These defaults are read only by the Runtime constructor. Changing them later leaves every
// existing runtime with the pointers it copied.
std::atomic<ScriptHost*> g_script_host{nullptr};
std::atomic<IntrinsicObjectFactory*> g_intrinsics{nullptr};
}  // namespace

void set_default_script_host(ScriptHost* host) { g_script_host = host; }
ScriptHost* default_script_host() { return g_script_host; }
void set_default_intrinsic_factory(IntrinsicObjectFactory* factory) { g_intrinsics = factory; }
IntrinsicObjectFactory* default_intrinsic_factory() { return g_intrinsics; }

// A runtime takes the host and factory installed at the moment it is built; one built before the
// setters run holds null.
Runtime::Runtime() : script_host(g_script_host.load()), intrinsics(g_intrinsics.load()) {
  // Lets the session table grow to one entry per bucket on average before it rehashes.
  sessions.max_load_factor(1.0f);
}

// Stops and joins the timeout worker before the members go away, so the thread never runs against
// a destroyed Runtime.
Runtime::~Runtime() { stop_worker(); }

// A second call while the worker runs returns true and starts no second thread. worker_stop is
// cleared first, so an earlier stop request does not end the new thread at once.
bool Runtime::start_worker() {
  std::lock_guard<std::mutex> lock(worker_mutex);
  if (worker_running) return true;
  worker_stop = false;
  try {
    worker = std::thread([this] { session_timeout_worker(*this); });
  } catch (...) {
    // std::thread throws when no thread can be started; worker_running stays false, so stop_worker
    // and the destructor do nothing.
    return false;
  }
  worker_running = true;
  return true;
}

// The lock is dropped before the notify and the join, so the join never waits while this thread
// holds worker_mutex. worker_running is reset only once the thread has ended.
void Runtime::stop_worker() {
  std::unique_lock<std::mutex> lock(worker_mutex);
  if (!worker_running) return;
  worker_stop = true;
  lock.unlock();
  worker_wake.notify_all();
  if (worker.joinable()) worker.join();
  lock.lock();
  worker_running = false;
}

// Resets the snapshot outside the lock, then copies every execution setting under runtime.mutex. A
// run therefore sees one consistent set even while a setter runs on another thread.
void snapshot_execution_settings(RuntimeExecutionSettingsSnapshot& snapshot, Runtime& runtime) {
  snapshot = RuntimeExecutionSettingsSnapshot();
  std::lock_guard<std::mutex> lock(runtime.mutex);
  snapshot.asp_reload_check_interval_ms = runtime.asp_reload_check_interval_ms;
  snapshot.global_asa_reload_check_interval_ms = runtime.global_asa_reload_check_interval_ms;
  snapshot.enable_parent_paths = runtime.enable_parent_paths;
  snapshot.script_language = runtime.script_language;
  snapshot.code_page = runtime.code_page;
  snapshot.lcid = runtime.lcid;
  snapshot.script_timeout_seconds = runtime.script_timeout_seconds;
  snapshot.calc_line_number = runtime.calc_line_number;
  snapshot.script_host_option = runtime.script_host_option;
  snapshot.enable_sleep_switch = runtime.enable_sleep_switch;
  snapshot.run_memory_budget_bytes = runtime.run_memory_budget_bytes;
}

}  // namespace ombrisa

using ombrisa::Runtime;

extern "C" {

// Returns 0 only to the call that moves the flag from 0 to 1, and 1 to any call made while it is
// already set. The compare-exchange lets exactly one of several concurrent callers win.
int Ombrisa_ModuleInit(void) {
  uint32_t expected = 0;
  return ombrisa::g_module_initialized.compare_exchange_strong(expected, 1) ? 0 : 1;
}

// After this, Ombrisa_RuntimeCreate returns null until Ombrisa_ModuleInit succeeds again.
void Ombrisa_ModuleShutdown(void) { ombrisa::g_module_initialized.exchange(0); }

// Everything is zeroed, then status and socket get their non-zero neutral values: 200 and -1,
// meaning no connection. The memset also drops any lent response body without returning it, so use
// this only on a fresh context.
void Ombrisa_ContextInit(Ombrisa_Context* context) {
  if (!context) return;
  std::memset(context, 0, sizeof *context);
  context->status = 200;
  context->connection_socket = -1;
}

// Clears only the request inputs and leaves the response fields and response_body_owner alone, so
// a context can be reused for each request together with Ombrisa_ResponseInit.
void Ombrisa_RequestInit(Ombrisa_Context* context) {
  if (!context) return;
  context->method = nullptr;
  context->request_path = nullptr;
  context->document_root = nullptr;
  context->query_string = nullptr;
  context->body = nullptr;
  context->body_length = 0;
  context->cookie_header = nullptr;
  context->content_type = nullptr;
  context->remote_addr = nullptr;
  context->host = nullptr;
  context->user_agent = nullptr;
  context->session_id = nullptr;
  context->is_https = 0;
  context->executed_path = nullptr;
  context->page_path_seen_plain = 0;
  context->header_names = nullptr;
  context->header_values = nullptr;
  context->header_count = 0;
  context->protocol = nullptr;
  context->connection_socket = -1;
  context->server_port = 0;
  context->remote_port = 0;
}

// Hands the lent string to keep_spare_body and clears both pointers, so a repeated call or a later
// Ombrisa_ResponseInit never returns it twice. Without an owner this does nothing.
void Ombrisa_ContextReturnBody(Ombrisa_Context* context) {
  if (!context || !context->response_body_owner) return;
  ombrisa::keep_spare_body(static_cast<std::string*>(context->response_body_owner));
  context->response_body_owner = nullptr;
  context->response_body_lent = nullptr;
}

// The owner pointer is cast back to the std::string it was lent as.
void Ombrisa_ReleaseBody(void* owner) { ombrisa::release_sent_body(static_cast<std::string*>(owner)); }

void Ombrisa_ResponseInit(Ombrisa_Context* context) {
  if (!context) return;
  // The lent body is returned before the response pointers are reset below; otherwise the string
  // would be lost.
  Ombrisa_ContextReturnBody(context);
  context->status = 200;
  context->page_result = 0;
  context->response_body = nullptr;
  context->response_body_capacity = 0;
  context->response_body_length = 0;
  context->response_content_type = nullptr;
  context->response_content_type_capacity = 0;
  context->response_content_type_length = 0;
  context->response_headers = nullptr;
  context->response_headers_capacity = 0;
  context->response_headers_length = 0;
  context->no_session = 0;
  context->session_abandoned = 0;
  // Clearing the first byte and the length empties the text without touching the rest of the
  // buffer.
  context->status_text[0] = 0;
  context->status_text_length = 0;
}

void Ombrisa_HttpLimitsConfigInit(Ombrisa_HttpLimitsConfig* config) {
  if (!config) return;
  config->buffering_limit = setting_defaults::kBufferingLimit;
  config->max_request_entity_allowed = setting_defaults::kMaxRequestEntity;
}

void Ombrisa_TemplateCacheConfigInit(Ombrisa_TemplateCacheConfig* config) {
  if (!config) return;
  // A null directory becomes an empty string in Ombrisa_RuntimeSetTemplateCacheConfig.
  config->template_cache_size = 500;
  config->disk_template_cache_max_files = 2000;
  config->disk_template_cache_directory = nullptr;
}

void Ombrisa_SessionConfigInit(Ombrisa_SessionConfig* config) {
  if (!config) return;
  config->session_timeout_minutes = setting_defaults::kSessionTimeoutMinutes;
  config->session_code_page = 0;
  config->session_max = setting_defaults::kNoSessionLimit;
  config->allow_session_state = 1;
  config->keep_session_id_secure = 1;
  config->session_wait_max = setting_defaults::kSessionWaitMax;
  config->session_max_bytes = setting_defaults::kSessionMaxBytes;
  config->application_max_bytes = setting_defaults::kApplicationMaxBytes;
}

void Ombrisa_ExecutionConfigInit(Ombrisa_ExecutionConfig* config) {
  if (!config) return;
  config->asp_reload_check_interval_ms = 1;
  config->global_asa_reload_check_interval_ms = 1;
  config->enable_parent_paths = 0;
  // Left null, the script language is stored as an empty string by
  // Ombrisa_RuntimeSetExecutionConfig.
  config->script_language = nullptr;
  config->code_page = 0;
  config->lcid = setting_defaults::kLcid;
  config->script_timeout_seconds = setting_defaults::kScriptTimeoutSeconds;
  config->calc_line_number = 1;
  config->script_host_option = 1;
  config->enable_sleep_switch = 0;
  config->run_memory_budget_bytes = setting_defaults::kRunMemoryBudgetBytes;
}

// Returns null when the module is not initialized, when allocation or construction throws, or when
// the worker cannot start. In the last case the runtime is deleted, and its destructor's
// stop_worker returns at once because worker_running is false.
Ombrisa_Runtime* Ombrisa_RuntimeCreate(void) {
  if (!ombrisa::module_initialized()) return nullptr;
  Runtime* runtime = nullptr;
  try {
    runtime = new Runtime();
  } catch (...) {
    return nullptr;
  }
  if (!runtime->start_worker()) {
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "[ombrisa] thread constructor failed\n");
    delete runtime;
    return nullptr;
  }
  return runtime;
}

void Ombrisa_RuntimeDestroy(Ombrisa_Runtime* runtime) { delete runtime; }

// A zero for either limit is rejected with -1 and nothing changes. The configured value is kept as
// given, while the effective one is capped by iis_processor_thread_max_limit when that is
// non-zero: asking for 64 with a cap of 32 stores 64 and 32.
int Ombrisa_RuntimeSetLimits(Ombrisa_Runtime* runtime, uint32_t max_active_requests, uint32_t max_pool_per_page) {
  if (!runtime || max_active_requests == 0 || max_pool_per_page == 0) return -1;
  std::lock_guard<std::mutex> lock(runtime->mutex);
  runtime->configured_max_active_requests = max_active_requests;
  runtime->max_active_requests = runtime->iis_processor_thread_max_limit == 0
                                     ? max_active_requests
                                     : std::min(max_active_requests, runtime->iis_processor_thread_max_limit);
  runtime->max_pool_per_page = max_pool_per_page;
  return 0;
}

int Ombrisa_RuntimeSetHttpLimitsConfig(Ombrisa_Runtime* runtime, const Ombrisa_HttpLimitsConfig* config) {
  if (!runtime || !config) return -1;
  std::lock_guard<std::mutex> lock(runtime->mutex);
  // Only the buffering limit is taken from the config, mapped through effective_buffering_limit.
  runtime->buffering_limit = ombrisa::effective_buffering_limit(config->buffering_limit);
  return 0;
}

int Ombrisa_RuntimeSetTemplateCacheConfig(Ombrisa_Runtime* runtime, const Ombrisa_TemplateCacheConfig* config) {
  if (!runtime || !config) return -1;
  try {
    // Trimming and copying happen before the lock is taken. An allocation failure therefore
    // returns -1 with no field changed, and the catch keeps the exception from crossing the C
    // boundary.
    std::string directory = ombrisa::trimmed_or_empty(config->disk_template_cache_directory);
    std::lock_guard<std::mutex> lock(runtime->mutex);
    runtime->template_cache_size = config->template_cache_size;
    runtime->disk_template_cache_max_files = config->disk_template_cache_max_files;
    runtime->disk_template_cache_directory = std::move(directory);
    return 0;
  } catch (...) {
    return -1;
  }
}

int Ombrisa_RuntimeSetSessionConfig(Ombrisa_Runtime* runtime, const Ombrisa_SessionConfig* config) {
  if (!runtime || !config) return -1;
  std::lock_guard<std::mutex> lock(runtime->mutex);
  uint32_t minutes = config->session_timeout_minutes;
  // Clamps the timeout to 1..1440 minutes: 0 becomes 1 and 5000 becomes 1440.
  runtime->session_timeout_minutes = minutes == 0 ? 1 : std::min(minutes, 1440u);
  runtime->session_code_page = config->session_code_page;
  runtime->session_max = config->session_max;
  runtime->allow_session_state = config->allow_session_state != 0;
  runtime->keep_session_id_secure = config->keep_session_id_secure != 0;
  // A wait of 0 is stored as UINT32_MAX.
  runtime->session_wait_max = config->session_wait_max == 0 ? UINT32_MAX : config->session_wait_max;
  runtime->session_max_bytes = config->session_max_bytes;
  // The application byte budget goes straight to the application state, and only when one exists;
  // the runtime keeps no copy of it.
  if (runtime->application_state) runtime->application_state->set_byte_budget(config->application_max_bytes);
  return 0;
}

int Ombrisa_RuntimeSetExecutionConfig(Ombrisa_Runtime* runtime, const Ombrisa_ExecutionConfig* config) {
  if (!runtime || !config) return -1;
  try {
    // Built before the lock so that a throw leaves every execution setting unchanged.
    std::string language = ombrisa::trimmed_or_empty(config->script_language);
    std::lock_guard<std::mutex> lock(runtime->mutex);
    runtime->asp_reload_check_interval_ms = config->asp_reload_check_interval_ms;
    runtime->global_asa_reload_check_interval_ms = config->global_asa_reload_check_interval_ms;
    runtime->enable_parent_paths = config->enable_parent_paths != 0;
    runtime->script_language = std::move(language);
    runtime->code_page = config->code_page;
    runtime->lcid = config->lcid;
    runtime->script_timeout_seconds = config->script_timeout_seconds;
    runtime->calc_line_number = config->calc_line_number != 0;
    runtime->script_host_option = config->script_host_option != 0;
    runtime->enable_sleep_switch = config->enable_sleep_switch != 0;
    runtime->run_memory_budget_bytes = config->run_memory_budget_bytes;
    return 0;
  } catch (...) {
    return -1;
  }
}

}  // extern "C"
