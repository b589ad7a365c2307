// The rows of halv's settings table, in the order they are read.
#include "host/src/settings_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/src/host_config.h"
#include "httpserv/httpserv.h"
#include "kel.h"
#include "runtime/setting_defaults.h"
#include "text/code_pages.h"

namespace {

// The file sender's own table is filled once the method rows have been read,
// so that a list it cannot hold is reported after them, as it always was.
const char* register_static_extensions(HostConfig* config, bool) {
  // Hook on the static-methods row, run after that row is read. The built-in extensions are loaded
  // first, then the configured list is handed over, and a list set_static_extensions refuses
  // becomes this row's error text. Each hook returns null on success, otherwise one
  // newline-terminated message.
  load_builtin_static_extensions();
  if (!set_static_extensions(config->static_extensions)) return "invalid HALVMOD_STATIC_EXTENSIONS\n";
  return nullptr;
}

// The file sender is told once whether links may lead out of the root.
const char* register_static_outside_links(HostConfig* config, bool) {
  // This hook always succeeds; it only passes on the switch read for its row.
  set_static_outside_links(config->static_outside_links);
  return nullptr;
}

// The two runtime limits come together or not at all: limits_set first holds
// whether the first was given, then whether both were.
const char* note_active_requests_given(HostConfig* config, bool given) {
  // Hook on OMBRISA_MAX_ACTIVE_REQUESTS. The next row's hook reads limits_set, so the two rows
  // must stay adjacent and in this order.
  config->limits_set = given;
  return nullptr;
}

const char* check_limits_given_together(HostConfig* config, bool given) {
  // If active is given and pool is not, true != false gives the error. If neither or both are
  // given, there is no error.
  if (config->limits_set != given)
    return "set both OMBRISA_MAX_ACTIVE_REQUESTS and OMBRISA_MAX_POOL_PER_PAGE together\n";
  return nullptr;
}

// The drain window lies inside the stop's grace, which answers under way get.
const char* check_drain_within_grace(HostConfig* config, bool) {
  // Equal counts as outside the grace: with a grace of G whole seconds, the drain may be at most
  // G-1.
  if (config->stop_drain_seconds >= server_defaults::kStopGraceSeconds)
    return "invalid HALVERN_STOP_DRAIN_SECONDS\n";
  return nullptr;
}

// The site's locale must be one of the table's.
const char* check_lcid(HostConfig* config, bool) {
  // IsValidLocale is asked with flags 0. Any LCID it rejects fails the setting, the default one
  // included.
  if (IsValidLocale(config->execution_config.lcid, 0)) return nullptr;
  return "invalid OMBRISA_LCID\n";
}

const char* read_trusted_proxies(HostConfig* config, bool) {
  const char* why = nullptr;
  if (parse_trusted_proxies(config->trusted_proxies_text, &config->trusted_proxies, &why)) return nullptr;
  if (!why) return "invalid HALVERN_TRUSTED_PROXIES\n";
  // The message built around the parser's reason must outlive this return, so it lives in a
  // per-thread static string. It stays valid until the next failing call on the same thread
  // overwrites it.
  static thread_local std::string line;
  line = std::string("invalid HALVERN_TRUSTED_PROXIES: ") + why + "\n";
  return line.c_str();
}

// A path the host answers itself: absolute, one request target's path with
// nothing a client would write differently (no query, blank or control byte).
bool probe_path_reads(const char* path) {
  // Null (the setting is unset) passes, since there is no path to check. "/healthz" passes, while
  // "healthz", "/a b", "/x?y" and "/%2F" fail.
  if (!path) return true;
  // The 255-byte limit counts the leading '/'.
  if (path[0] != '/' || std::strlen(path) > 255) return false;
  // Bytes are read unsigned, so bytes 128 and above pass. Only blank and control bytes, DEL, and
  // the query, fragment and escape signs are refused.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p)
    if (*p <= ' ' || *p == 127 || *p == '?' || *p == '#' || *p == '%') return false;
  return true;
}

const char* check_health_path(HostConfig* config, bool) {
  return probe_path_reads(config->health_path) ? nullptr : "invalid HALVERN_HEALTH_PATH\n";
}

const char* check_status_path(HostConfig* config, bool) {
  if (!probe_path_reads(config->status_path)) return "invalid HALVERN_STATUS_PATH\n";
  // The paths are compared only when both are set, and byte for byte, so "/s" and "/s/" count as
  // different paths.
  if (config->status_path && config->health_path && std::strcmp(config->status_path, config->health_path) == 0)
    return "HALVERN_STATUS_PATH and HALVERN_HEALTH_PATH are the same path\n";
  return nullptr;
}

const char* read_status_allow(HostConfig* config, bool) {
  // Uses the same parser as the trusted proxies, but without asking for a reason, so any failure
  // gives only the plain message.
  if (!parse_trusted_proxies(config->status_allow_text, &config->status_allow))
    return "invalid HALVERN_STATUS_ALLOW\n";
  return nullptr;
}

// A code page pages are read in must be one the server reads, with the C
// library's tables for it installed.
const char* check_code_page(HostConfig* config, bool) {
  if (!ombrisa::code_page_usable(config->execution_config.code_page)) return "invalid OMBRISA_CODEPAGE\n";
  return nullptr;
}

const char* session_max_zero_is_no_limit(HostConfig* config, bool) {
  // 0 is turned into kNoSessionLimit here, so code reading session_max after this hook never sees
  // 0.
  if (config->session_config.session_max == 0)
    config->session_config.session_max = setting_defaults::kNoSessionLimit;
  return nullptr;
}

// Each macro below expands to two row columns, the field's offset in HostConfig and its size.
// FIELD is for a direct member of HostConfig.
#define FIELD(member) offsetof(HostConfig, member), sizeof(HostConfig::member)
// NESTED takes the offset through the enclosing member and the size from the member's own struct
// type. HTTP, EXECUTION, SESSION and LIBRARY fix the enclosing member and its type.
#define NESTED(outer, type, member) offsetof(HostConfig, outer.member), sizeof(type::member)
#define HTTP(member) NESTED(http_limits_config, Ombrisa_HttpLimitsConfig, member)
#define EXECUTION(member) NESTED(execution_config, Ombrisa_ExecutionConfig, member)
#define SESSION(member) NESTED(session_config, Ombrisa_SessionConfig, member)
#define LIBRARY(member) NESTED(library_settings, KelLibrarySettings, member)
// Rows without a field get offset kNoField, which setting_field turns into null, and size 0.
#define NO_FIELD kNoField, 0

namespace d = setting_defaults;
// A default is a number or a text. A non-null text wins in setting_default_text, so number() must
// leave the text null.
constexpr SettingDefault number(uint64_t value) { return {value, nullptr}; }
constexpr SettingDefault text(const char* value) { return {0, value}; }
constexpr SettingDefault kOn{1, nullptr};
constexpr SettingDefault kOff{0, nullptr};
constexpr SettingDefault switched(bool on) { return on ? kOn : kOff; }
// kUnset is number 0 with the text "unset". setting_default_text prints that text as is, and
// setting_value_text shows a zero field as "unset" for such rows.
constexpr SettingDefault kUnset{0, "unset"};

// These fill the bound column of PositiveBelow rows: 2^31 for timeouts and the smaller counts,
// 2^40 for the byte budgets. Other rows carry 0 there.
constexpr uint64_t k2to31 = 1ULL << 31;
constexpr uint64_t k2to40 = 1ULL << 40;

using K = SettingKind;

// clang-format off
constexpr SettingRow kRows[] = {
  // Read with the command line, before the rest.
  {"HALVERN_PORT", K::Port, number(d::kPort), 0, FIELD(port), nullptr, nullptr},
  {"HALVERN_DOCROOT", K::Folder, text(d::kDocroot), 0, NO_FIELD, nullptr, nullptr},
  {"HALVERN_BIND_ADDR", K::Address, text(d::kBindAddress), 0, FIELD(bind_address_text), nullptr, nullptr},
  // Then these, in this order.
  {"HALVERN_ENABLE_REQUEST_LOG", K::Switch, kOn, 0, FIELD(request_log), nullptr, nullptr},
  {"HALVERN_VERBOSE_STARTUP", K::Switch, kOff, 0, FIELD(verbose_startup), nullptr, nullptr},
  {"OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER", K::Switch, kOff, 0, FIELD(send_error_detail), nullptr, nullptr},
  {"OMBRISA_APP_ALLOW_CLIENT_DEBUG", K::SwitchAlso, kOff, 0, FIELD(send_error_detail), nullptr, nullptr},
  {"OMBRISA_SUPPRESS_RUNTIME_ERROR_RESPONSE", K::Switch, kOff, 0, FIELD(suppress_runtime_error_response), nullptr,
   nullptr},
  {"HALVERN_DEFAULT_FILE", K::FileName, text(d::kDefaultFile), 0, FIELD(default_file), nullptr, nullptr},
  {"HALVMOD_STATIC_EXTENSIONS", K::StaticExtensions, text(d::kStaticExtensions), 0, FIELD(static_extensions), nullptr,
   nullptr},
  {"HALVMOD_OMBRISA_EXTENSIONS", K::PageExtensions, text(d::kPageExtensions), 0, FIELD(routed_extensions), nullptr,
   nullptr},
  {"HALVMOD_OMBRISA_ALLOWED_METHODS", K::Methods, text(d::kPageMethods), 0, FIELD(page_methods), nullptr, nullptr},
  {"HALVMOD_STATIC_ALLOWED_METHODS", K::Methods, text(d::kStaticMethods), 0, FIELD(static_methods), nullptr,
   register_static_extensions},
  {"HALVERN_STATIC_FOLLOW_OUTSIDE_LINKS", K::Switch, kOff, 0, FIELD(static_outside_links), nullptr,
   register_static_outside_links},
  {"HALVERN_LISTEN_BACKLOG", K::PositiveNumber, number(d::kListenBacklog), 0, FIELD(listen_backlog), nullptr, nullptr},
  // 0 in the field: 64, or the runtime's max_active_requests when larger.
  {"HALVERN_WORKER_THREADS", K::PositiveNumber, number(d::kWorkerThreads), 0, FIELD(worker_threads), nullptr, nullptr},
  // Unset: the HTTP server sizes it by the CPUs halv may run on.
  {"HALVERN_CONNECTION_THREADS", K::PositiveNumber, kUnset, 0, FIELD(connection_threads), nullptr, nullptr},
  {"HALVERN_REQUEST_BODY_LIMIT", K::PositiveNumber, number(d::kRequestBodyLimit), 0, FIELD(request_body_limit), nullptr,
   nullptr},
  {"HALVERN_RESPONSE_BODY_CAPACITY", K::PositiveNumber, number(d::kResponseBodyCapacity), 0,
   FIELD(response_body_capacity), nullptr, nullptr},
  {"HALVERN_RESPONSE_HEADERS_CAPACITY", K::PositiveNumber, number(d::kResponseHeadersCapacity), 0,
   FIELD(response_headers_capacity), nullptr, nullptr},
  {"HALVERN_RESPONSE_CONTENT_TYPE_CAPACITY", K::PositiveNumber, number(d::kResponseContentTypeCapacity), 0,
   FIELD(response_content_type_capacity), nullptr, nullptr},
  {"HALVERN_IDLE_TIMEOUT_SECONDS", K::PositiveBelow, number(d::kIdleTimeoutSeconds), k2to31,
   FIELD(idle_timeout_seconds), nullptr, nullptr},
  {"HALVERN_SEND_TIMEOUT_SECONDS", K::PositiveBelow, number(d::kSendTimeoutSeconds), k2to31,
   FIELD(send_timeout_seconds), nullptr, nullptr},
  {"HALVERN_BODY_TIMEOUT_SECONDS", K::PositiveBelow, number(d::kBodyTimeoutSeconds), k2to31,
   FIELD(body_timeout_seconds), nullptr, nullptr},
  {"HALVERN_BODY_MIN_BYTES", K::PositiveBelow, number(d::kBodyMinBytes), k2to31, FIELD(body_min_bytes), nullptr,
   nullptr},
  {"HALVERN_BODY_BUDGET_BYTES", K::PositiveBelow, number(d::kBodyBudgetBytes), k2to40, FIELD(body_budget_bytes),
   nullptr, nullptr},
  {"HALVERN_SEND_BUDGET_BYTES", K::PositiveBelow, number(d::kSendBudgetBytes), k2to40, FIELD(send_budget_bytes),
   nullptr, nullptr},
  {"HALVERN_LOG_QUEUE_BYTES", K::PositiveBelow, number(d::kLogQueueBytes), k2to40, FIELD(log_queue_bytes), nullptr,
   nullptr},
  {"HALVERN_HEAD_MAX_BYTES", K::PositiveBelow, number(d::kHeadMaxBytes), k2to31, FIELD(head_max_bytes), nullptr,
   nullptr},
  {"HALVERN_STOP_DRAIN_SECONDS", K::Number, number(d::kStopDrainSeconds), 0, FIELD(stop_drain_seconds), nullptr,
   check_drain_within_grace},
  {"HALVERN_TRUSTED_PROXIES", K::Text, kUnset, 0, FIELD(trusted_proxies_text), nullptr, read_trusted_proxies},
  {"OMBRISA_MAX_ACTIVE_REQUESTS", K::Number, kUnset, 0, FIELD(max_active_requests), nullptr,
   note_active_requests_given},
  {"OMBRISA_MAX_POOL_PER_PAGE", K::Number, kUnset, 0, FIELD(max_pool_per_page), nullptr, check_limits_given_together},
  {"OMBRISA_BUFFERING_LIMIT", K::PositiveNumber, number(d::kBufferingLimit), 0, HTTP(buffering_limit), nullptr,
   nullptr},
  {"OMBRISA_MAX_REQUEST_ENTITY_ALLOWED", K::PositiveNumber, number(d::kMaxRequestEntity), 0,
   HTTP(max_request_entity_allowed), nullptr, nullptr},
  {"OMBRISA_LCID", K::PositiveNumber, number(d::kLcid), 0, EXECUTION(lcid), nullptr, check_lcid},
  {"OMBRISA_SCRIPT_TIMEOUT_SECONDS", K::PositiveNumber, number(d::kScriptTimeoutSeconds), 0,
   EXECUTION(script_timeout_seconds), nullptr, nullptr},
  {"OMBRISA_ASP_RELOAD_CHECK_INTERVAL_MS", K::Number, number(0), 0, EXECUTION(asp_reload_check_interval_ms), nullptr,
   nullptr},
  {"OMBRISA_GLOBAL_ASA_RELOAD_CHECK_INTERVAL_MS", K::Number, number(0), 0,
   EXECUTION(global_asa_reload_check_interval_ms), nullptr, nullptr},
  {"OMBRISA_ENABLE_PARENT_PATHS", K::Tristate, kOff, 0, EXECUTION(enable_parent_paths), nullptr, nullptr},
  {"OMBRISA_ALLOW_SESSION_STATE", K::Tristate, kOn, 0, SESSION(allow_session_state), nullptr, nullptr},
  {"OMBRISA_KEEP_SESSION_ID_SECURE", K::Tristate, kOn, 0, SESSION(keep_session_id_secure), nullptr, nullptr},
  {"OMBRISA_SESSION_MAX", K::Number, number(d::kSessionMax), 0, SESSION(session_max), nullptr,
   session_max_zero_is_no_limit},
  {"OMBRISA_SESSION_WAIT_MAX", K::Number, number(d::kSessionWaitMax), 0, SESSION(session_wait_max), nullptr, nullptr},
  {"OMBRISA_SESSION_MAX_BYTES", K::ByteCount, number(d::kSessionMaxBytes), 0, SESSION(session_max_bytes), nullptr,
   nullptr},
  {"OMBRISA_APPLICATION_MAX_BYTES", K::ByteCount, number(d::kApplicationMaxBytes), 0,
   SESSION(application_max_bytes), nullptr, nullptr},
  {"OMBRISA_CALC_LINE_NUMBER", K::Tristate, kOn, 0, EXECUTION(calc_line_number), nullptr, nullptr},
  {"OMBRISA_SCRIPT_LANGUAGE", K::Text, kUnset, 0, EXECUTION(script_language), nullptr, nullptr},
  {"OMBRISA_CODEPAGE", K::Number, number(d::kCodePage), 0, EXECUTION(code_page), nullptr, check_code_page},
  {"OMBRISA_ENABLE_SLEEP_SWITCH", K::OptIn, kOff, 0, EXECUTION(enable_sleep_switch), nullptr, nullptr},
  {"OMBRISA_RUN_MEMORY_BUDGET_BYTES", K::ByteCount, number(d::kRunMemoryBudgetBytes), 0,
   EXECUTION(run_memory_budget_bytes), nullptr, nullptr},
  // Handed to the component libraries and the class registry before they load.
  {"KELDB_POOL", K::Switch, switched(d::kKeldbPool), 0, LIBRARY(keldb_pool), nullptr, nullptr},
  {"KELDB_POOL_IDLE_SECONDS", K::PositiveBelow, number(d::kKeldbPoolIdleSeconds), k2to31,
   LIBRARY(keldb_pool_idle_seconds), nullptr, nullptr},
  {"KELDB_POOL_MAX_IDLE", K::Number, number(d::kKeldbPoolMaxIdle), 0, LIBRARY(keldb_pool_max_idle), nullptr, nullptr},
  // Unset or empty: halv's own folder when .clsid files lie there (auto_set_registry).
  {"REGISTRY", K::Text, kUnset, 0, FIELD(registry), nullptr, nullptr},
  // Unset: systemd's STATE_DIRECTORY, else no session file.
  {"HALVERN_STATE_DIR", K::Text, kUnset, 0, FIELD(state_dir), nullptr, nullptr},
  {"HALVERN_HEALTH_PATH", K::Text, kUnset, 0, FIELD(health_path), nullptr, check_health_path},
  {"HALVERN_STATUS_PATH", K::Text, kUnset, 0, FIELD(status_path), nullptr, check_status_path},
  {"HALVERN_STATUS_ALLOW", K::Text, kUnset, 0, FIELD(status_allow_text), nullptr, read_status_allow},
  // Read by the layer that acts on them, on first use.
  {"HALVERN_DEBUG_HTTPSERV", K::ReadByLayer, kOff, 0, NO_FIELD, "httpserv", nullptr},
  {"OMBRISA_ENABLE_SCRIPT_TIMEOUT_WATCHDOG", K::ReadByLayer, kOn, 0, NO_FIELD, "pages", nullptr},
  {"OMBRISA_ENABLE_PROBE_LOGS", K::ReadByLayer, kOff, 0, NO_FIELD, "runtime", nullptr},
  {"CORVALE_FAST_PATHS", K::ReadByLayer, kOn, 0, NO_FIELD, "engine", nullptr},
};
// clang-format on

#undef FIELD
#undef NESTED
#undef HTTP
#undef EXECUTION
#undef SESSION
#undef LIBRARY
#undef NO_FIELD

// The row count is taken from the array at compile time. Callers walk the table with range-for.
constexpr SettingTable kTable{kRows, sizeof kRows / sizeof kRows[0]};

}  // namespace

const SettingTable& settings_table() { return kTable; }

std::string setting_default_text(const SettingRow& row) {
  // A text default is returned as is: kUnset gives "unset", and text(d::kDocroot) gives the
  // default folder.
  if (row.fallback.text) return row.fallback.text;
  switch (row.kind) {
    case SettingKind::Switch:
    case SettingKind::SwitchAlso:
    case SettingKind::OptIn:
    case SettingKind::Tristate:
    case SettingKind::ReadByLayer:
      // Switch-like kinds show their numeric default as on or off, so kOn gives "on" and kOff
      // gives "off".
      return row.fallback.number ? "on" : "off";
    default:
      // Any other kind prints the number, so number(0) gives "0".
      return std::to_string(row.fallback.number);
  }
}

const SettingRow* find_setting(const char* name) {
  // The lookup is linear, exact and case-sensitive, with null for a name not in the table. `name`
  // must not be null.
  for (const SettingRow& row : kTable)
    if (std::strcmp(row.name, name) == 0) return &row;
  return nullptr;
}

void* setting_field(HostConfig* config, const SettingRow& row) {
  if (row.offset == kNoField) return nullptr;
  // The offset counts bytes from the start of config. The caller casts the result to the field's
  // type, as the row's kind implies.
  return reinterpret_cast<char*>(config) + row.offset;
}

const void* setting_field(const HostConfig* config, const SettingRow& row) {
  if (row.offset == kNoField) return nullptr;
  return reinterpret_cast<const char*>(config) + row.offset;
}

// `field` is null for NO_FIELD rows, so a case below may read it only if its kind has no NO_FIELD
// row. Folder and ReadByLayer take their values from elsewhere.
std::string setting_value_text(const HostConfig* config, const SettingRow& row) {
  const void* field = setting_field(config, row);
  // Reads the field as 32 bits, so a row whose kind uses this must point at a uint32_t-sized
  // member.
  const auto u32 = [field] { return *static_cast<const uint32_t*>(field); };
  const auto switched_on = [](bool on) { return std::string(on ? "on" : "off"); };
  switch (row.kind) {
    case K::Port:
      return std::to_string(config->port);
    // The Folder row has no field, so the value comes from config->docroot directly.
    case K::Folder:
      return config->docroot;
    case K::Address:
      return config->bind_address_text;
    case K::Switch:
    case K::SwitchAlso:
      // The two error-detail rows share send_error_detail, so they always show the same value.
      return switched_on(*static_cast<const bool*>(field));
    case K::OptIn:
    case K::Tristate:
      // OptIn and Tristate fields are 32 bits wide, and any nonzero value shows as on.
      return switched_on(u32() != 0);
    case K::FileName:
    case K::StaticExtensions:
    case K::Methods:
      return static_cast<const char*>(field);
    case K::PageExtensions:
      // The extensions text gets ",@none" added when paths without an extension are routed, so
      // "asp" becomes "asp,@none".
      return std::string(static_cast<const char*>(field)) + (config->route_no_extension ? ",@none" : "");
    case K::Number:
    case K::PositiveNumber:
      // Zero reads "unset" only on rows whose default is kUnset. HALVERN_CONNECTION_THREADS left
      // at 0 shows "unset", while OMBRISA_ASP_RELOAD_CHECK_INTERVAL_MS at 0 shows "0".
      return u32() == 0 && setting_default_text(row) == "unset" ? "unset" : std::to_string(u32());
    case K::PositiveBelow:
      // PositiveBelow fields are 32 or 64 bits wide. The row's size column, taken from sizeof of
      // the member, picks which read is used.
      return row.size == sizeof(uint64_t) ? std::to_string(*static_cast<const uint64_t*>(field))
                                          : std::to_string(u32());
    case K::ByteCount:
      return std::to_string(*static_cast<const uint64_t*>(field));
    case K::Text: {
      // Text fields hold a pointer, and null means the setting was not given.
      const char* text = *static_cast<const char* const*>(field);
      return text ? text : "unset";
    }
    case K::ReadByLayer: {
      // These rows have no field, so the environment is read on each call. An unset or empty
      // variable shows the default: CORVALE_FAST_PATHS unset gives "on".
      const char* text = std::getenv(row.name);
      return text && *text ? text : setting_default_text(row);
    }
  }
  // Reached only for a kind value outside the cases above, and gives an empty text.
  return {};
}

namespace {

// Only environment names starting with one of these are checked for typos. REGISTRY has none of
// these prefixes, so a misspelling of it is never reported.
constexpr std::string_view kSettingPrefixes[] = {"HALVERN_", "HALVMOD_", "OMBRISA_", "CORVALE_", "KELDB_"};

// Edits (insert, delete, replace, swap of two neighbours) from `a` to `b`.
size_t edit_distance(std::string_view a, std::string_view b) {
  // Three rolling rows, each indexed by a prefix length of b: before is row i-2, row is row i-1
  // and now is row i. "HALVERN_PROT" to "HALVERN_PORT" is 1, by one swap. With an empty a, the
  // loop never runs and the answer is b's length.
  std::vector<size_t> before(b.size() + 1), row(b.size() + 1), now(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    now[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // The three choices are a deletion from a, an insertion into a, or keeping or replacing the
      // byte.
      now[j] = std::min({row[j] + 1, now[j - 1] + 1, row[j - 1] + cost});
      // A swap of two neighbouring bytes costs one edit, counted from two rows back.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        now[j] = std::min(now[j], before[j - 2] + 1);
    }
    // The rows rotate: row i-1 becomes before, row i becomes row, and the old before buffer
    // becomes now. Every cell of now is rewritten on the next pass.
    before.swap(row);
    row.swap(now);
  }
  // After the last pass, row holds the distance between the whole of a and the whole of b.
  return row[b.size()];
}

}  // namespace

// Walks a null-terminated, environ-style array; a null array yields an empty result.
std::vector<UnknownSetting> unknown_settings(char* const* environment) {
  std::vector<UnknownSetting> unknown;
  for (char* const* entry = environment; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    // The name is the text before the first '=', or the whole entry when there is none.
    const std::string_view name = text.substr(0, text.find('='));
    const bool ours = std::any_of(
        std::begin(kSettingPrefixes), std::end(kSettingPrefixes),
        [name](std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; });
    if (!ours || find_setting(std::string(name).c_str())) continue;
    UnknownSetting found{std::string(name), nullptr};
    // Picks the closest known row by edit distance. The strict < keeps the earlier row in table
    // order on a tie, and closest is always set because the table has rows.
    size_t best = SIZE_MAX;
    for (const SettingRow& row : kTable) {
      const size_t distance = edit_distance(name, row.name);
      if (distance < best) {
        best = distance;
        found.closest = row.name;
      }
    }
    unknown.push_back(std::move(found));
  }
  return unknown;
}
