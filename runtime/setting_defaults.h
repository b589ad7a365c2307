// The default value of every setting, named once. The host's settings table
// starts from these, and the layers below use the same names for the values
// they fall back to when a configuration leaves a field at 0, so that a
// default changed here changes everywhere it is seen. The HTTP server's own
// defaults are named in its folder, and the component libraries' in the
// record the host hands them (kel/library_settings.h); both lie below this
// folder and are only repeated here by name. Only <cstdint> and those
// headers: every folder from runtime/ up may include this.
#pragma once

#include <cstdint>

#include "httpserv/server_defaults.h"
#include "kel/library_settings.h"

namespace setting_defaults {

// Listening.
inline constexpr uint16_t kPort = 5005;
inline constexpr uint32_t kListenBacklog = server_defaults::kListenBacklog;
inline constexpr const char* kBindAddress = "127.0.0.1";
inline constexpr const char* kDocroot = "wwwroot";
inline constexpr const char* kDefaultFile = "index.html";

// What is served and how.
inline constexpr const char* kStaticExtensions = "html,css,js,svg,txt,png,jpg,jpeg,gif,woff,woff2,ttf,otf,eot";
inline constexpr const char* kPageExtensions = ".asp,.api";
inline constexpr const char* kPageMethods = "GET,POST,HEAD";
inline constexpr const char* kStaticMethods = "GET,HEAD";

// Request and answer sizes, in bytes.
inline constexpr uint32_t kRequestBodyLimit = server_defaults::kBodyLimitBytes;  // read at all
inline constexpr uint32_t kMaxRequestEntity = 200000;                            // handed to a page
inline constexpr uint32_t kBufferingLimit = 4194304;                             // a buffered page answer
inline constexpr uint32_t kBufferingLimitMax = 16777216;                         // the most a site may raise it to
inline constexpr uint32_t kResponseBodyCapacity = kBufferingLimit;
inline constexpr uint32_t kResponseHeadersCapacity = 16384;
inline constexpr uint32_t kResponseContentTypeCapacity = 256;
inline constexpr uint32_t kHeadMaxBytes = server_defaults::kHeadMaxBytes;

// Slow clients.
inline constexpr uint32_t kIdleTimeoutSeconds = server_defaults::kIdleTimeoutSeconds;
inline constexpr uint32_t kSendTimeoutSeconds = server_defaults::kSendTimeoutSeconds;
inline constexpr uint32_t kBodyTimeoutSeconds = server_defaults::kBodyTimeoutSeconds;
inline constexpr uint32_t kBodyMinBytes = server_defaults::kBodyMinBytes;
inline constexpr uint64_t kBodyBudgetBytes = server_defaults::kBodyBudgetBytes;
inline constexpr uint64_t kSendBudgetBytes = server_defaults::kSendBudgetBytes;

// Log lines waiting for their writer, in bytes (about 8,000 request lines).
inline constexpr uint64_t kLogQueueBytes = 1ULL << 20;

// A stop.
inline constexpr uint32_t kStopDrainSeconds = server_defaults::kStopDrainSeconds;

// Workers.
inline constexpr uint32_t kWorkerThreads = server_defaults::kWorkerThreads;

// Pages.
inline constexpr uint32_t kScriptTimeoutSeconds = 90;
inline constexpr uint32_t kLcid = 2048;                          // the server's own forms
inline constexpr uint32_t kCodePage = 65001;                     // pages and includes are read as UTF-8
inline constexpr uint64_t kRunMemoryBudgetBytes = 256ULL << 20;  // texts, arrays, objects one run holds

// Sessions.
inline constexpr uint32_t kSessionTimeoutMinutes = 20;
inline constexpr uint32_t kSessionMax = 100000;           // the host's bound
inline constexpr uint32_t kNoSessionLimit = 4294967295u;  // what a session_max of 0 asks for
inline constexpr uint64_t kSessionMaxBytes = 256ULL << 20;
inline constexpr uint32_t kSessionWaitMax = 16;

// Application variables: names and values of all of them together.
inline constexpr uint64_t kApplicationMaxBytes = 64ULL << 20;
// Unset by default, so without a constant: the state folder for the session
// file (HALVERN_STATE_DIR; systemd's STATE_DIRECTORY stands in), the health
// and status paths (HALVERN_HEALTH_PATH, HALVERN_STATUS_PATH) and the
// addresses besides loopback that may read the status (HALVERN_STATUS_ALLOW).

// The database library's connection pool.
inline constexpr bool kKeldbPool = kKelLibraryDefaults.keldb_pool;
inline constexpr uint32_t kKeldbPoolIdleSeconds = kKelLibraryDefaults.keldb_pool_idle_seconds;
inline constexpr uint32_t kKeldbPoolMaxIdle = kKelLibraryDefaults.keldb_pool_max_idle;

}  // namespace setting_defaults
