// The host's process-wide configuration: written by the main thread before the
// HTTP server starts, read without locks by the handlers afterwards.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "host/src/client_address.h"
#include "httpserv/httpserv.h"
#include "kel/library_settings.h"
#include "runtime/ombrisa_api.h"

enum { HOST_PATH_SIZE = 1024, HOST_LIST_SIZE = 256, HOST_DEFAULT_FILE_SIZE = 128 };

struct HostConfig {
  char bind_address_text[16];
  uint32_t bind_address;  // host byte order
  uint16_t port;
  char docroot[HOST_PATH_SIZE];
  char docroot_slash[HOST_PATH_SIZE];
  char exe_dir[HOST_PATH_SIZE];
  char default_file[HOST_DEFAULT_FILE_SIZE];
  char static_extensions[HOST_LIST_SIZE];
  char routed_extensions[HOST_LIST_SIZE];
  bool route_no_extension;
  char page_methods[HOST_LIST_SIZE];
  char static_methods[HOST_LIST_SIZE];
  uint32_t listen_backlog;
  uint32_t worker_threads;      // page workers; 0: the default (see host_worker_threads)
  uint32_t connection_threads;  // 0: one per usable CPU (CHttpServ_connection_threads_for)
  uint32_t request_body_limit;
  uint32_t response_body_capacity;
  uint32_t response_headers_capacity;
  uint32_t response_content_type_capacity;
  // Slow clients: a connection that sends nothing this long closes; an
  // answer without progress this long closes; a body may take
  // body_timeout_seconds, then must bring body_min_bytes every 30 s; page
  // bodies held at once stay within body_budget_bytes.
  uint32_t idle_timeout_seconds;
  uint32_t send_timeout_seconds;
  uint32_t body_timeout_seconds;
  uint32_t body_min_bytes;
  uint64_t body_budget_bytes;
  uint64_t send_budget_bytes;   // answers held for slow readers, all together
  uint32_t head_max_bytes;      // a longer request head is answered 431
  uint32_t stop_drain_seconds;  // idle connections stay this long after a stop begins
  // Peers whose X-Real-IP and X-Forwarded-Proto are believed (the text as set, and read).
  const char* trusted_proxies_text;
  TrustedProxies trusted_proxies;
  // Static files may be served through links that lead out of the document root.
  bool static_outside_links;
  bool request_log;
  uint64_t log_queue_bytes;  // log lines that may wait for a stalled reader; more are dropped
  bool verbose_startup;
  bool send_error_detail;
  bool suppress_runtime_error_response;
  bool limits_set;
  uint32_t max_active_requests;
  uint32_t max_pool_per_page;
  Ombrisa_HttpLimitsConfig http_limits_config;
  Ombrisa_ExecutionConfig execution_config;
  Ombrisa_SessionConfig session_config;
  Ombrisa_TemplateCacheConfig template_cache_config;
  // The component libraries' settings, handed to com/ before any library loads.
  KelLibrarySettings library_settings;
  // The class registry's folder, handed to com/ too: REGISTRY as read, or,
  // when that is unset or empty and .clsid files lie beside the program,
  // that folder (auto_set_registry writes it into registry_beside). Null or
  // empty: none.
  const char* registry;
  char registry_beside[HOST_PATH_SIZE + 1];
  Ombrisa_Runtime* runtime;
  // The folder the session file is kept in across a restart (HALVERN_STATE_DIR,
  // as read; systemd's STATE_DIRECTORY wins, see host_state_folder).
  const char* state_dir;
  // Paths the host answers itself (null: none): health with "ok", status
  // with its counters to loopback and the clients status_allow lists.
  const char* health_path;
  const char* status_path;
  const char* status_allow_text;
  TrustedProxies status_allow;
  bool check_only;  // --check: validate, print the configuration, exit
};

extern HostConfig host_config;
extern volatile sig_atomic_t stop_requested;

// Fills `config` with the built-in defaults (before any argument or variable).
void host_config_defaults(HostConfig* config);

// What reading the configuration leaves the program to do. The exits are
// numbered as the program's exit codes.
enum class ConfigVerdict : int {
  Run = -1,         // serve (or, with check_only, check and exit)
  ExitSuccess = 0,  // --help or --version has been answered
  ExitFailure = 1,  // an argument or a setting was refused
};

// Reads the command line and the environment in their fixed order. An exit
// comes after writing the one line that explains it; with --check every
// refused setting is named before the exit. `install_signals` runs at
// the point of the sequence where the stop handlers are installed; it returns
// false when that failed (it has reported the failure itself).
ConfigVerdict host_read_configuration(int argc, char** argv, HostConfig* config, bool (*install_signals)(),
                                      FILE* out, FILE* err);

// A warning or error line of the start (or of --check): on standard output or
// standard error it goes through the log lines, so that the journal files it
// at its priority (KEL_LOG_...); any other file (a test's) gets it as it is.
void start_line(FILE* file, int priority, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Value readers of the environment, offered for tests.
bool env_flag_value(const char* text);
// On only for 1, true, yes or on (any case, blanks around it trimmed).
bool env_opt_in_value(const char* text);
// A three-way switch's value: On or Off for the eight accepted words, Unset
// when unset or empty (the field keeps its default), Invalid for anything else.
enum class TristateValue { Unset, Off, On, Invalid };
TristateValue env_tristate_value(const char* text);
bool parse_u32_text(const char* text, uint32_t* value);
// A positive whole number below `bound`.
bool parse_positive_below(const char* text, uint64_t bound, uint64_t* value);
bool parse_default_file(const char* text, char* out, size_t capacity);
bool parse_static_extension_list(const char* text, char* out, size_t capacity);
bool parse_routed_extension_list(const char* text, char* out, size_t capacity, bool* no_extension);
bool parse_method_list(const char* text, char* out, size_t capacity);
// asp,api (leading dots dropped) and ",@none" when paths without extension are routed.
void routed_extension_text(const HostConfig* config, char* out, size_t capacity);
bool find_executable_dir(char* out, size_t capacity);
bool dir_has_suffix(const char* dir, const char* suffix);
// REGISTRY unset or empty, and .clsid files beside the program: the
// registry is that folder (with "/"), in the configuration and in the
// environment.
void auto_set_registry(HostConfig* config);
// Hands the registry folder and the component libraries' settings to com/;
// called once, before any library loads. False when memory ran out.
bool hand_settings_to_com(const HostConfig* config);
void print_startup_lines(const HostConfig* config, FILE* out);
// The project's version, as --version prints it.
const char* halv_version();
void print_config_lines(const HostConfig* config, FILE* out);
void print_registry_notes(const HostConfig* config, FILE* out);
// How many page workers the server runs: HALVERN_WORKER_THREADS, else 64 or
// the runtime's max_active_requests when that is larger.
unsigned host_worker_threads(const HostConfig* config);
// The server's bounds for slow clients, from the settings.
const CHttpServLimits* host_server_limits(const HostConfig* config);
// The largest body a page is handed: the smaller of the request body limit
// and the runtime's entity limit. The server refuses a larger one unread.
uint64_t host_page_body_limit(const HostConfig* config);
