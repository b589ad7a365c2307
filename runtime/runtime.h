// The runtime object behind the C-style API: settings, counters, sessions,
// application state, installed features, caches and the session-timeout
// thread.
//
// Lock order: session sweep mutex, then a session's mutex, then the runtime
// mutex. The runtime mutex is held only for short copies and table work: never
// while a script runs, a file is touched, or a COM object is released.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "runtime/application_state.h"
#include "runtime/intrinsic_objects.h"
#include "runtime/ombrisa_api.h"
#include "runtime/script_host_interface.h"
#include "runtime/session_entry.h"
#include "runtime/setting_defaults.h"
#include "runtime/template_cache.h"

namespace ombrisa {

// The parsed global.asa of an application.
// The global.asa stamp before any load: no file's stamp (a missing file has
// the all-zero one), so the first check always loads.
inline constexpr FileStamp kUnloadedGlobalAsa{-1, 0, 0};

struct GlobalHandlers {
  uint32_t reserved = 0;
  std::string language;     // as the file names it; "" when none
  std::string script_text;  // all server script blocks; empty: no handlers
  // The script names Session_OnEnd: a session ended early waits for it on the
  // timeout thread; otherwise its place is free at once.
  bool has_session_on_end = false;
  std::string source_path;  // the name script errors are reported under
  std::string content_key;
};

// A table installed with Application.Use. Its rules are the intrinsic
// objects' business; the runtime keeps the table and counts its rules.
class ApplicationFeatureTable {
public:
  virtual ~ApplicationFeatureTable() = default;
  virtual size_t rule_count() const = 0;
};

enum ApplicationFeatureKind : uint32_t {
  kFeatureSessionAccess = 0,
  kFeatureRoutes = 1,
};

struct ApplicationFeature {
  uint32_t kind = kFeatureRoutes;
  std::shared_ptr<ApplicationFeatureTable> table;
};

// The execution settings as one request or event sees them.
struct RuntimeExecutionSettingsSnapshot {
  uint32_t asp_reload_check_interval_ms = 1;
  uint32_t global_asa_reload_check_interval_ms = 1;
  bool enable_parent_paths = false;
  std::string script_language;
  uint32_t code_page = 0;
  uint32_t lcid = setting_defaults::kLcid;
  uint32_t script_timeout_seconds = setting_defaults::kScriptTimeoutSeconds;
  bool calc_line_number = true;
  bool script_host_option = true;
  bool enable_sleep_switch = false;  // a "sleep_ms=N" query item delays the page
  uint64_t run_memory_budget_bytes = setting_defaults::kRunMemoryBudgetBytes;  // 0: no budget
};

// A page waiting for its session's turn, and how to hand it back.
struct SessionTurnWaiter {
  void (*resume)(void* ticket) = nullptr;
  void* ticket = nullptr;
};

class Runtime {
public:
  Runtime();
  ~Runtime();  // stops and joins the session-timeout thread
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts the session-timeout thread; false when it could not start.
  bool start_worker();
  void stop_worker();

  // Session store. Each takes the runtime mutex for its own span and acts on
  // the live entry of the id (present and of the current generation): Done,
  // NoArgument (a null argument or a missing buffer), NoSession (no live
  // entry) or NoValue (no text under the name). A text read into a buffer
  // takes at most capacity - 1 bytes and a NUL.
  StoreResult get_session_value(const char* id, const char* name, char* buffer, uint32_t capacity, uint32_t* length);
  // The whole text under the name.
  StoreResult read_session_text(const std::string& id, const std::string& name, std::string& out);
  // The value under the name with its type.
  StoreResult read_session_value(const std::string& id, const std::string& name, StoredValue& out);
  // The writers make the entry when there is no live one and `create` is set
  // (a page's Session object never makes one). The text and object writers
  // answer NoArgument, NoSession, or NoRoom when the store's byte budget has
  // no room even after ending idle sessions (nothing stored).
  StoreResult set_session_value(const char* id, const char* name, const char* value, uint32_t default_timeout,
                                uint32_t default_code_page, bool create = true);
  StoreResult set_session_value(const char* id, const char* name, StoredValue value, uint32_t default_timeout,
                                uint32_t default_code_page, bool create = true);
  // A counted reference for the caller, or false.
  bool get_session_object(const char* id, const char* name, IUnknown** out);
  StoreResult set_session_object(const char* id, const char* name, IUnknown* object, uint32_t default_timeout,
                                 uint32_t default_code_page, bool create = true);
  // The same for a page's names, which are counted texts: a NUL inside is
  // part of the name, as it is when the name is read or removed.
  StoreResult set_session_value(const char* id, std::string_view name, StoredValue value, uint32_t default_timeout,
                                uint32_t default_code_page, bool create = true);
  bool get_session_object(const char* id, std::string_view name, IUnknown** out);
  StoreResult set_session_object(const char* id, std::string_view name, IUnknown* object, uint32_t default_timeout,
                                 uint32_t default_code_page, bool create = true);
  uint32_t get_session_timeout(const char* id, uint32_t default_minutes);
  void set_session_timeout(const char* id, uint32_t minutes, uint32_t default_code_page, bool create = true);
  uint32_t get_session_code_page(const char* id, uint32_t default_code_page);
  void set_session_code_page(const char* id, uint32_t page, uint32_t default_code_page, bool create = true);

  // One page request from start to end: the whole answer (status, content
  // type, headers, body, error token and text) is left in the context. 0
  // when an answer was produced normally, -1 when the request failed (the
  // context then holds an error answer). Never throws.
  int Execute(const char* page_path, Ombrisa_Context* context);

  // Runs one global.asa event outside any page: Done also when the procedure
  // is not defined (`procedure_ran` tells); Failed with the script host's
  // message in `error`.
  ScriptRunResult execute_global_event_handler(const GlobalHandlers& handlers, const char* event_name,
                                               Ombrisa_Context* request, const std::string& session_id,
                                               bool& abandoned, std::string& error, const char* error_context,
                                               const uint8_t* error_context_flag, bool& procedure_ran,
                                               bool apartment_entered);

  // The metrics text: 23 "key=value" lines.
  std::string format_metrics();
  int format_metrics(char* buffer, uint32_t capacity, uint32_t* length);

  // Where pages and events run, and what builds the Session and Application
  // objects; taken from the process-wide defaults at creation.
  ScriptHost* script_host;
  IntrinsicObjectFactory* intrinsics;

  std::mutex mutex;  // the runtime mutex

  TemplateCacheState template_cache{mutex};

  std::unordered_map<std::string, SessionEntry> sessions;
  std::shared_ptr<ApplicationState> application_state = std::make_shared<ApplicationState>();
  std::vector<ApplicationFeature> application_features;
  bool app_root_known = false;
  std::string app_root;
  std::string global_asa_path;
  FileStamp global_asa_stamp = kUnloadedGlobalAsa;
  GlobalHandlers global_handlers;
  std::string global_asa_language_at_load;
  uint32_t global_asa_code_page_at_load = 0;
  uint64_t application_generation = 1;
  // While the first load of a root's global.asa (and its Application_OnStart)
  // runs, other requests for that root wait here, not on the runtime mutex.
  std::mutex global_asa_load_mutex;
  std::condition_variable global_asa_load_done;
  std::string global_asa_loading_root;
  uint64_t global_asa_load_ticket = 0;
  bool global_asa_loading = false;

  // Session-timeout thread. The worker flags are read and written only under
  // the worker mutex.
  std::thread worker;
  std::mutex worker_mutex;
  std::condition_variable worker_wake;
  std::mutex session_sweep_mutex;  // a sweep and the application end events exclude each other
  bool worker_running = false;
  bool worker_stop = false;
  bool worker_ending_due = false;  // sessions wait in ending_sessions
  std::atomic<uint64_t> session_sweep_interval_ms{1000};

  uint32_t max_active_requests = 64;
  uint32_t configured_max_active_requests = 64;
  uint32_t iis_processor_thread_max_limit = 0;
  uint32_t request_queue_max = 3000;
  uint32_t queue_timeout_ms = 0;
  uint32_t queue_connection_test_time_ms = 3000;
  bool iis_cache_disk_template_cache_directory_has = false;
  std::string iis_cache_disk_template_cache_directory;
  uint32_t max_pool_per_page = 16;
  uint32_t template_cache_size = 500;
  uint32_t disk_template_cache_max_files = 2000;
  std::string disk_template_cache_directory;
  uint32_t session_timeout_minutes = setting_defaults::kSessionTimeoutMinutes;
  uint32_t session_code_page = 0;
  uint32_t session_max = setting_defaults::kNoSessionLimit;
  uint64_t session_max_bytes = setting_defaults::kSessionMaxBytes;  // 0: no budget
  uint32_t session_wait_max = setting_defaults::kSessionWaitMax;    // requests waiting for one session
  bool allow_session_state = true;
  bool keep_session_id_secure = true;
  uint32_t buffering_limit = setting_defaults::kBufferingLimit;
  uint32_t asp_reload_check_interval_ms = 1;
  uint32_t global_asa_reload_check_interval_ms = 1;
  bool enable_parent_paths = false;
  std::string script_language;
  uint32_t code_page = 0;
  uint32_t lcid = setting_defaults::kLcid;
  uint32_t script_timeout_seconds = setting_defaults::kScriptTimeoutSeconds;
  bool calc_line_number = true;
  bool script_host_option = true;
  bool enable_sleep_switch = false;  // a "sleep_ms=N" query item delays the page
  uint64_t run_memory_budget_bytes = setting_defaults::kRunMemoryBudgetBytes;  // 0: no budget

  uint32_t active_requests = 0;
  uint32_t active_sessions_current_generation = 0;
  std::list<std::string> idle_sessions[2];  // see SessionIdleList
  std::deque<std::string> ending_sessions;  // chosen to end, for the timeout thread
  std::condition_variable session_room;     // (with `mutex`) an ending session's Session_OnEnd returned
  uint64_t session_seq = 0;                 // the last created_seq handed out
  uint64_t session_bytes = 0;               // of the entries not ending
  uint32_t queued_requests = 0;
  std::condition_variable request_queue;
  // Pages waiting for their session's turn before they take a worker, by the
  // session cookie's id; an id is here while one of its pages runs or waits.
  std::mutex session_turns_mutex;
  std::unordered_map<std::string, std::deque<SessionTurnWaiter>> session_turns;

  std::atomic<uint64_t> total_requests{0};
  std::atomic<uint64_t> success_requests{0};
  std::atomic<uint64_t> failed_requests{0};
  std::atomic<uint64_t> backpressure_rejects{0};
  std::atomic<uint64_t> queue_wait_ms_total{0};
  std::atomic<uint64_t> session_created{0};
  std::atomic<uint64_t> session_reused{0};
  std::atomic<uint64_t> session_rejected{0};
  std::atomic<uint64_t> request_id_counter{1};
};

// Copies the execution settings under the runtime mutex.
void snapshot_execution_settings(RuntimeExecutionSettingsSnapshot& snapshot, Runtime& runtime);

// The module-initialised flag.
bool module_initialized();

}  // namespace ombrisa
