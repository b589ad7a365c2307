/*
 * Builds the host's configuration from built-in defaults, the command line and environment
 * variables, and prints it back in several forms. host_read_configuration is the entry point. It
 * resets the config with host_config_defaults, scans the arguments, then fixes the port, installs
 * signals, resolves the document root and parses the bind address. It then locates the
 * executable's folder and walks the settings table, where read_setting parses each variable and
 * row.check validates it. The small parsers (flags, numbers, lists) are exported so other code can
 * reuse the same rules, and the print_* and host_* helpers only read a config that has already
 * been filled.
 */
#include "host/src/host_config.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/src/settings_help.h"
#include "host/src/settings_table.h"
#include "httpserv/ascii.h"
#include "httpserv/httpserv.h"
#include "kel.h"
#include "kel/log_lines.h"
#include "runtime/setting_defaults.h"

HostConfig host_config;
// volatile sig_atomic_t is the type a signal handler may store to, so a handler can raise this
// flag for the main loop to poll.
volatile sig_atomic_t stop_requested = 0;

namespace {

// The cast to unsigned char keeps negative chars out of isspace, which would otherwise be
// undefined behaviour.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Copies text plus its terminator only when the whole string fits. For example, capacity 4 takes
// "abc" but refuses "abcd"; on refusal out is left untouched.
bool copy_text(char* out, size_t capacity, const char* text) {
  const size_t length = std::strlen(text);
  if (length >= capacity) return false;
  std::memcpy(out, text, length + 1);
  return true;
}

// Accepts the characters allowed in an HTTP method token (tchar). The c check is needed because
// strchr would match the terminator for c == 0.
bool is_token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || (c && std::strchr("!#$%&'*+-.^_|~`", c));
}

enum ListKind { LIST_STATIC, LIST_ROUTED, LIST_METHODS };

// Splits a list at commas, normalises each item and joins them with ",".
bool parse_list(const char* text, ListKind kind, char* out, size_t capacity, bool* no_extension) {
  // Sized at twice the list size so that overlong input is caught by the length checks below
  // rather than by overflowing the buffer.
  char joined[HOST_LIST_SIZE * 2];
  size_t n = 0;
  bool any_item = false;
  if (no_extension) *no_extension = false;
  const char* p = text;
  for (;;) {
    while (*p == ',' || is_space(*p)) ++p;
    if (!*p) break;
    const char* item = p;
    while (*p && *p != ',') ++p;
    const char* item_end = p;
    while (item_end > item && is_space(item_end[-1])) --item_end;
    const size_t length = static_cast<size_t>(item_end - item);
    any_item = true;
    // For routed lists, "@none" (in any letter case) sets *no_extension and adds no item, so
    // "@none" alone gives an empty list with the flag set. Any other item starting with '@' is
    // refused.
    if (kind == LIST_ROUTED && *item == '@') {
      if (length != 5 || !ascii_iequals_n(item, "@none", 5)) return false;
      *no_extension = true;
      continue;
    }
    char normalized[HOST_LIST_SIZE * 2];
    size_t m = 0;
    // Routed extensions get a leading dot. For example, " ASP, .Inc ,@NONE" becomes ".asp,.inc"
    // with *no_extension true.
    if (kind == LIST_ROUTED && *item != '.') normalized[m++] = '.';
    for (const char* c = item; c < item_end; ++c) {
      // Methods must be pure token characters and are uppercased, so "get, post" becomes
      // "GET,POST". Other kinds refuse separators, slashes and blanks inside an item and are
      // lowercased.
      if (kind == LIST_METHODS) {
        if (!is_token_char(*c)) return false;
      } else if (*c == ',' || *c == '/' || *c == '\\' || is_space(*c)) {
        return false;
      }
      // Keeps room for the terminator, and fails rather than truncating an item.
      if (m + 2 >= sizeof normalized) return false;
      normalized[m++] = kind == LIST_METHODS ? ascii_upper(*c) : ascii_lower(*c);
    }
    // The two spare bytes hold the joining comma and the terminator.
    if (n + m + 2 >= sizeof joined) return false;
    if (n > 0) joined[n++] = ',';
    std::memcpy(joined + n, normalized, m);
    n += m;
  }
  // Input made only of commas and blanks is refused, not turned into an empty list.
  if (!any_item) return false;
  joined[n] = 0;
  // The joined list is capped at 255 characters and must also fit the caller's buffer.
  if (n > 255 || n >= capacity) return false;
  std::memcpy(out, joined, n + 1);
  return true;
}

struct Reporter {
  FILE* out;
  FILE* err;
  // Logs the line at error priority and returns ExitFailure, so callers can return the call's
  // result directly.
  ConfigVerdict fail(const char* line) {
    start_line(err, KEL_LOG_ERROR, "%s", line);
    return ConfigVerdict::ExitFailure;
  }
};

const char* env_text(const char* name) { return std::getenv(name); }
// The variable's text, or `fallback` when it is unset or empty.
const char* env_text_or(const char* name, const char* fallback) {
  const char* v = env_text(name);
  return v && *v ? v : fallback;
}

using K = SettingKind;

// Reads one row's variable into its field. False: the value is refused.
// Unset (and, for most kinds, empty) keeps the field's default.
bool read_setting(const SettingRow& row, HostConfig* config, bool* given) {
  const char* text = env_text(row.name);
  *given = text && *text;
  // field is typed only by row.kind (and row.size), so each case must cast it to the type the
  // table row was built for.
  void* field = setting_field(config, row);
  switch (row.kind) {
    case K::Switch:
      // Any non-empty value other than 0/false/no/off turns the switch on; an empty value turns it
      // off.
      if (text) *static_cast<bool*>(field) = env_flag_value(text);
      return true;
    case K::SwitchAlso:
      // Can only turn the field on, never off, so it adds to whatever an earlier row or default
      // set.
      if (env_flag_value(text)) *static_cast<bool*>(field) = true;
      return true;
    case K::OptIn:
      if (text) *static_cast<uint32_t*>(field) = env_opt_in_value(text) ? 1 : 0;
      return true;
    case K::Tristate: {
      const TristateValue value = env_tristate_value(text);
      if (value == TristateValue::Invalid) return false;
      // Unset keeps the default; only an explicit on or off writes 1 or 0.
      if (value != TristateValue::Unset) *static_cast<uint32_t*>(field) = value == TristateValue::On ? 1 : 0;
      return true;
    }
    case K::FileName:
      // These parsers substitute the built-in default for unset or empty text, so the field is
      // always rewritten.
      return parse_default_file(text, static_cast<char*>(field), row.size);
    case K::StaticExtensions:
      return parse_static_extension_list(text, static_cast<char*>(field), row.size);
    case K::PageExtensions:
      return parse_routed_extension_list(text, static_cast<char*>(field), row.size, &config->route_no_extension);
    case K::Methods:
      // Unset keeps the default list; set text must parse as a method list.
      return !*given || parse_method_list(text, static_cast<char*>(field), row.size);
    case K::Number:
    case K::PositiveNumber: {
      if (!*given) return true;
      uint32_t value = 0;
      // PositiveNumber refuses 0 on top of the plain range check.
      if (!parse_u32_text(text, &value) || (row.kind == K::PositiveNumber && value == 0)) return false;
      *static_cast<uint32_t*>(field) = value;
      return true;
    }
    case K::PositiveBelow: {
      if (!*given) return true;
      uint64_t value = 0;
      if (!parse_positive_below(text, row.bound, &value)) return false;
      // The row's size chooses the width written. The bound check in parse_positive_below keeps
      // the value within whatever the row allows.
      if (row.size == sizeof(uint64_t))
        *static_cast<uint64_t*>(field) = value;
      else
        *static_cast<uint32_t*>(field) = static_cast<uint32_t>(value);
      return true;
    }
    case K::ByteCount: {
      if (!*given) return true;
      uint64_t value = 0;
      // Digits only: no sign, blanks or empty text. The check before each step refuses anything
      // above UINT64_MAX, such as 18446744073709551616.
      for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
      }
      *static_cast<uint64_t*>(field) = value;
      return true;
    }
    case K::Text:
      // Stores the environment's own pointer, not a copy, so the field points into the process
      // environment.
      if (*given) *static_cast<const char**>(field) = text;
      return true;
    case K::Port:
    case K::Folder:
    case K::Address:
    case K::ReadByLayer:
      return true;  // read with the command line, or by the layer itself
  }
  return true;
}

bool parse_port(const char* text, uint16_t* port) {
  uint32_t value = 0;
  // Accepts only 1 to 65535. For example, "0" and "65536" are refused and "8080" is stored.
  if (!parse_u32_text(text, &value) || value < 1 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// `priority`: info when asked for, an error after a command line it cannot read.
void print_usage(const char* program, FILE* err, int priority) {
  start_line(err, priority,
             "usage: %s [--bind <addr>] [--port <port>] [--docroot <path>] [--check] [--version] [--help] [port]\n",
             program);
}

// --help: the command line, then every setting with its default and what it
// does, in the order they are read.
void print_help(const char* program, FILE* out) {
  std::fprintf(out,
               "usage: %s [--bind <addr>] [--port <port>] [--docroot <path>] [--check] [--version] [--help] [port]\n"
               "\n"
               "  --bind, --port, --docroot  where to listen and what to serve (they win over the settings)\n"
               "  --check    check the settings, the document root, the components and the data sources as a\n"
               "             start would, print the configuration in force, exit 0 (or 1 when one is refused)\n"
               "  --version  print the version\n"
               "\n"
               "Settings are environment variables (the service reads them from /etc/halv/halv.env); a\n"
               "setting that is not set keeps its default:\n",
               program);
  // Lists the table rows in order with each default. A row without help text gets an empty
  // description line.
  for (const SettingRow& row : settings_table()) {
    const char* help = setting_help(row.name);
    std::fprintf(out, "  %s=%s\n      %s\n", row.name, setting_default_text(row).c_str(), help ? help : "");
  }
  std::fflush(out);
}

}  // namespace

// stdout and stderr go through the logger at the given priority. Any other stream gets the raw
// formatted text, ignores the priority, and is flushed at once.
void start_line(FILE* file, int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (file == stdout || file == stderr) {
    kel_log_vprintf(file == stdout ? KEL_LOG_STDOUT : KEL_LOG_STDERR, priority, format, args);
  } else {
    std::vfprintf(file, format, args);
    std::fflush(file);
  }
  va_end(args);
}

// Liberal reading: null or empty is false, and any other text is true unless it is exactly 0,
// false, no or off (any case). So "2" or "maybe" count as true.
bool env_flag_value(const char* text) {
  if (!text || !*text) return false;
  return !(std::strcmp(text, "0") == 0 || ascii_iequals(text, "false") || ascii_iequals(text, "no") ||
           ascii_iequals(text, "off"));
}

// Strict reading: only 1, true, yes or on (any case, outer blanks trimmed) are true. Text of 32
// characters or more is false before trimming, which keeps word[] from overflowing.
bool env_opt_in_value(const char* text) {
  if (!text || !*text || std::strlen(text) >= 32) return false;
  while (is_space(*text)) ++text;
  size_t length = std::strlen(text);
  while (length > 0 && is_space(text[length - 1])) --length;
  char word[32];
  std::memcpy(word, text, length);
  word[length] = 0;
  return std::strcmp(word, "1") == 0 || ascii_iequals(word, "true") || ascii_iequals(word, "yes") ||
         ascii_iequals(word, "on");
}

// Unlike env_opt_in_value there is no trimming, so " on" is Invalid rather than On.
TristateValue env_tristate_value(const char* text) {
  if (!text || !*text) return TristateValue::Unset;
  if (std::strcmp(text, "1") == 0 || ascii_iequals(text, "true") || ascii_iequals(text, "yes") ||
      ascii_iequals(text, "on"))
    return TristateValue::On;
  if (std::strcmp(text, "0") == 0 || ascii_iequals(text, "false") || ascii_iequals(text, "no") ||
      ascii_iequals(text, "off"))
    return TristateValue::Off;
  return TristateValue::Invalid;
}

// The errno reset is needed to tell a strtoul overflow from success. end must reach the
// terminator, so "12x" and "" are refused. The explicit bound matters where unsigned long is 64
// bits.
bool parse_u32_text(const char* text, uint32_t* value) {
  if (!text) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long parsed = std::strtoul(text, &end, 10);
  if (errno != 0 || end == text || *end != 0 || parsed > 0xFFFFFFFFUL) return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

// The first character must be a digit, and the running check fails as soon as the value reaches
// bound. For example, with bound 100, "0012" gives 12, "100" fails, and "0" fails through the zero
// check.
bool parse_positive_below(const char* text, uint64_t bound, uint64_t* value) {
  if (!text || *text < '0' || *text > '9') return false;
  uint64_t n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + static_cast<uint64_t>(*p - '0');
    if (n >= bound) return false;
  }
  if (n == 0) return false;
  *value = n;
  return true;
}

// Unset or empty falls back to the default file. Otherwise the name must be at most 127 bytes, not
// "." or "..", and free of control characters, DEL, '%' and both slashes, so it cannot name a
// path.
bool parse_default_file(const char* text, char* out, size_t capacity) {
  if (!text || !*text) return copy_text(out, capacity, setting_defaults::kDefaultFile);
  const size_t length = std::strlen(text);
  if (length > 127 || std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0) return false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p < 32 || *p == 127 || *p == '%' || *p == '/' || *p == '\\') return false;
  return copy_text(out, capacity, text);
}

bool parse_static_extension_list(const char* text, char* out, size_t capacity) {
  return parse_list(text && *text ? text : setting_defaults::kStaticExtensions, LIST_STATIC, out, capacity, nullptr);
}

bool parse_routed_extension_list(const char* text, char* out, size_t capacity, bool* no_extension) {
  return parse_list(text && *text ? text : setting_defaults::kPageExtensions, LIST_ROUTED, out, capacity,
                    no_extension);
}

bool parse_method_list(const char* text, char* out, size_t capacity) {
  return parse_list(text, LIST_METHODS, out, capacity, nullptr);
}

// Reverses the routed list's dot prefix for display. For example, ".asp,.inc" with
// route_no_extension set becomes "asp,inc,@none".
void routed_extension_text(const HostConfig* config, char* out, size_t capacity) {
  size_t n = 0;
  out[0] = 0;
  const char* p = config->routed_extensions;
  while (*p) {
    const char* item = p;
    while (*p && *p != ',') ++p;
    const char* item_end = p;
    if (*p == ',') ++p;
    if (*item == '.') ++item;
    const size_t length = static_cast<size_t>(item_end - item);
    // Stops at the first item that would not fit with its comma and terminator, so the output
    // holds whole items only.
    if (n + length + 2 >= capacity) break;
    if (n > 0) out[n++] = ',';
    std::memcpy(out + n, item, length);
    n += length;
  }
  // Appends "@none" only when the comma, the five characters and the terminator all fit.
  if (config->route_no_extension && n + 7 < capacity) {
    if (n > 0) out[n++] = ',';
    std::memcpy(out + n, "@none", 5);
    n += 5;
  }
  out[n] = 0;
}

// Uses the Linux /proc/self/exe link, so this depends on procfs being mounted. For example,
// "/usr/bin/halv" yields "/usr/bin", and a binary at "/halv" yields "/". On any failure out is
// left empty.
bool find_executable_dir(char* out, size_t capacity) {
  out[0] = 0;
  char* resolved = realpath("/proc/self/exe", nullptr);
  if (!resolved) return false;
  char* slash = std::strrchr(resolved, '/');
  bool ok = false;
  if (slash) {
    // A root-level slash is kept so the folder stays "/" rather than becoming empty.
    if (slash == resolved)
      slash[1] = 0;
    else
      *slash = 0;
    ok = copy_text(out, capacity, resolved);
  }
  std::free(resolved);
  if (!ok) out[0] = 0;
  return ok;
}

// True if any entry's name ends with suffix. The scan includes "." and "..", and a name equal to
// the suffix itself also matches.
bool dir_has_suffix(const char* dir, const char* suffix) {
  if (!dir || !*dir) return false;
  DIR* handle = opendir(dir);
  if (!handle) return false;
  const size_t suffix_length = std::strlen(suffix);
  bool found = false;
  while (const dirent* entry = readdir(handle)) {
    const size_t length = std::strlen(entry->d_name);
    if (length >= suffix_length && std::strcmp(entry->d_name + length - suffix_length, suffix) == 0) {
      found = true;
      break;
    }
  }
  closedir(handle);
  return found;
}

// Only fills an unset or empty registry, and only when the executable's folder holds an entry
// ending ".clsid". It needs exe_dir, which host_read_configuration sets before the settings loop.
void auto_set_registry(HostConfig* config) {
  if (config->registry && *config->registry) return;
  if (!config->exe_dir[0] || !dir_has_suffix(config->exe_dir, ".clsid")) return;
  std::snprintf(config->registry_beside, sizeof config->registry_beside, "%s/", config->exe_dir);
  // registry then points into the config's own registry_beside buffer, as the folder with a
  // trailing slash.
  config->registry = config->registry_beside;
  // The environment says it too, for whatever the process starts or loads.
  setenv("REGISTRY", config->registry_beside, 1);
}

bool hand_settings_to_com(const HostConfig* config) {
  kel_set_library_settings(&config->library_settings);
  // A null registry is passed as an empty folder. The result is true only when the call reports
  // success.
  return SUCCEEDED(kel_set_registry_folder(config->registry ? config->registry : ""));
}

void host_config_defaults(HostConfig* config) {
  namespace d = setting_defaults;
  // Zeroing first means any field not named below starts as 0, false or null, including
  // check_only, limits_set and worker_threads.
  std::memset(config, 0, sizeof *config);
  copy_text(config->bind_address_text, sizeof config->bind_address_text, d::kBindAddress);
  // Stored in host byte order, matching what host_read_configuration writes after parsing the bind
  // address.
  config->bind_address = INADDR_LOOPBACK;
  config->port = d::kPort;
  copy_text(config->default_file, sizeof config->default_file, d::kDefaultFile);
  copy_text(config->static_extensions, sizeof config->static_extensions, d::kStaticExtensions);
  copy_text(config->routed_extensions, sizeof config->routed_extensions, d::kPageExtensions);
  copy_text(config->page_methods, sizeof config->page_methods, d::kPageMethods);
  copy_text(config->static_methods, sizeof config->static_methods, d::kStaticMethods);
  config->listen_backlog = d::kListenBacklog;
  config->request_body_limit = d::kRequestBodyLimit;
  config->response_body_capacity = d::kResponseBodyCapacity;
  config->response_headers_capacity = d::kResponseHeadersCapacity;
  config->response_content_type_capacity = d::kResponseContentTypeCapacity;
  config->idle_timeout_seconds = d::kIdleTimeoutSeconds;
  config->send_timeout_seconds = d::kSendTimeoutSeconds;
  config->body_timeout_seconds = d::kBodyTimeoutSeconds;
  config->body_min_bytes = d::kBodyMinBytes;
  config->body_budget_bytes = d::kBodyBudgetBytes;
  config->send_budget_bytes = d::kSendBudgetBytes;
  config->log_queue_bytes = d::kLogQueueBytes;
  config->head_max_bytes = d::kHeadMaxBytes;
  config->stop_drain_seconds = d::kStopDrainSeconds;
  config->request_log = true;
  Ombrisa_HttpLimitsConfigInit(&config->http_limits_config);
  Ombrisa_ExecutionConfigInit(&config->execution_config);
  Ombrisa_SessionConfigInit(&config->session_config);
  // Every cookieless request makes a session kept for the timeout: bounded,
  // so that clients without cookies cannot exhaust memory.
  config->session_config.session_max = d::kSessionMax;
  Ombrisa_TemplateCacheConfigInit(&config->template_cache_config);
  config->library_settings = kKelLibraryDefaults;
  // Set after the Init call so these zeros override whatever that call chose.
  config->execution_config.asp_reload_check_interval_ms = 0;
  config->execution_config.global_asa_reload_check_interval_ms = 0;
  config->execution_config.code_page = d::kCodePage;
}

ConfigVerdict host_read_configuration(int argc, char** argv, HostConfig* config, bool (*install_signals)(),
                                      FILE* out, FILE* err) {
  Reporter report{out, err};
  // Falls back to a fixed name when argv is empty or argv[0] is null, so the usage text always has
  // a program name.
  const char* program = argc > 0 && argv[0] ? argv[0] : "halv";
  host_config_defaults(config);

  // 1. Arguments. --help and --version act when the scan reaches them.
  const char* port_text = nullptr;
  bool port_from_option = false;
  const char* bind_text = nullptr;
  const char* docroot_text = nullptr;
  // Empty arguments are skipped. --help and --version end the scan at once, so later arguments are
  // never checked.
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!*arg) continue;
    if (std::strcmp(arg, "--help") == 0) {
      print_help(program, out);
      return ConfigVerdict::ExitSuccess;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::fprintf(out, "Halvern %s\n", halv_version());
      std::fflush(out);
      return ConfigVerdict::ExitSuccess;
    }
    if (std::strcmp(arg, "--check") == 0) {
      config->check_only = true;
      continue;
    }
    const char* value = nullptr;
    const char** slot = nullptr;
    bool is_port_option = false;
    static const struct {
      const char* name;
      int which;
    } options[] = {{"--port", 0}, {"--bind", 1}, {"--docroot", 2}};
    bool matched = false;
    for (const auto& option : options) {
      const size_t length = std::strlen(option.name);
      // A prefix match alone is not enough. Only the exact name (value in the next argument) or
      // name= (value inline) counts, so "--portx" falls through and is refused as an unknown
      // option.
      if (std::strncmp(arg, option.name, length) != 0) continue;
      if (arg[length] == 0) {
        if (i + 1 >= argc) {
          print_usage(program, err, KEL_LOG_ERROR);
          return ConfigVerdict::ExitFailure;
        }
        value = argv[++i];
      } else if (arg[length] == '=') {
        value = arg + length + 1;
      } else {
        continue;
      }
      matched = true;
      slot = option.which == 0 ? &port_text : option.which == 1 ? &bind_text : &docroot_text;
      is_port_option = option.which == 0;
      break;
    }
    // A bare argument not starting with '-' is taken as the port, so "halv 8080" equals "halv
    // --port 8080".
    if (!matched) {
      if (arg[0] == '-') {
        print_usage(program, err, KEL_LOG_ERROR);
        return ConfigVerdict::ExitFailure;
      }
      value = arg;
      slot = &port_text;
    }
    // Refuses an empty value, and refuses giving the same slot twice, such as --port together with
    // a bare port.
    if (!*value || *slot) {
      print_usage(program, err, KEL_LOG_ERROR);
      return ConfigVerdict::ExitFailure;
    }
    *slot = value;
    // Remembers which form supplied the port so the error message names it.
    if (slot == &port_text) port_from_option = is_port_option;
  }

  // 2. Port.
  if (port_text) {
    if (!parse_port(port_text, &config->port)) {
      start_line(err, KEL_LOG_ERROR, "%s %s\n", port_from_option ? "invalid --port:" : "invalid port:", port_text);
      return ConfigVerdict::ExitFailure;
    }
  } else if (const char* env_port = env_text("HALVERN_PORT")) {
    // The command line wins over HALVERN_PORT. A set but empty variable still reaches parse_port
    // and is refused.
    if (!parse_port(env_port, &config->port)) return report.fail("invalid HALVERN_PORT\n");
  }

  // 3. Signals.
  if (install_signals && !install_signals()) return ConfigVerdict::ExitFailure;

  // 4. Document root.
  const char* docroot = docroot_text ? docroot_text : env_text_or("HALVERN_DOCROOT", setting_defaults::kDocroot);
  // realpath both requires that the root exists and gives its canonical absolute form.
  char* resolved = realpath(docroot, nullptr);
  if (!resolved) {
    start_line(err, KEL_LOG_ERROR, "realpath(%s) failed: %s\n", docroot, std::strerror(errno));
    return ConfigVerdict::ExitFailure;
  }
  const size_t resolved_length = std::strlen(resolved);
  // Leaves room for the trailing slash added to docroot_slash, which has the same need.
  if (resolved_length + 1 >= HOST_PATH_SIZE) {
    std::free(resolved);
    return report.fail("docroot path is too long\n");
  }
  std::memcpy(config->docroot, resolved, resolved_length + 1);
  std::snprintf(config->docroot_slash, sizeof config->docroot_slash, "%s/", resolved);
  std::free(resolved);

  // 5. Bind address: an IPv4 literal only.
  const char* bind = bind_text ? bind_text : env_text_or("HALVERN_BIND_ADDR", setting_defaults::kBindAddress);
  in_addr address{};
  // Round-trips through inet_ntop so bind_address_text holds the canonical dotted form of what was
  // accepted.
  if (inet_pton(AF_INET, bind, &address) != 1 ||
      !inet_ntop(AF_INET, &address, config->bind_address_text, sizeof config->bind_address_text)) {
    start_line(err, KEL_LOG_ERROR, "%s %s\n", bind_text ? "invalid --bind:" : "invalid HALVERN_BIND_ADDR", bind);
    return ConfigVerdict::ExitFailure;
  }
  config->bind_address = ntohl(address.s_addr);

  // 6. Executable folder.
  find_executable_dir(config->exe_dir, sizeof config->exe_dir);

  // 8. The settings table, in its order. A check names every refused
  // setting; a start stops at the first.
  bool refused = false;
  for (const SettingRow& row : settings_table()) {
    bool given = false;
    const char* failure = nullptr;
    char line[96];
    // A parse failure builds its own message. Otherwise the row's check, if any, may return a
    // message naming the problem.
    if (!read_setting(row, config, &given)) {
      std::snprintf(line, sizeof line, "invalid %s\n", row.name);
      failure = line;
    } else if (row.check) {
      failure = row.check(config, given);
    }
    if (!failure) continue;
    report.fail(failure);
    // With --check, every refused row is reported and the final verdict is still failure.
    if (!config->check_only) return ConfigVerdict::ExitFailure;
    refused = true;
  }
  return refused ? ConfigVerdict::ExitFailure : ConfigVerdict::Run;
}

const char* halv_version() { return HALV_VERSION; }

// Writes two lines of the settings that matter most at start; print_config_lines gives the fuller
// dump used by --check.
void print_startup_lines(const HostConfig* config, FILE* out) {
  // The 8 extra bytes leave room for the ",@none" that routed_extension_text may add.
  char routed[HOST_LIST_SIZE + 8];
  routed_extension_text(config, routed, sizeof routed);
  std::fprintf(out,
               "[halvern] startup version=%s pid=%ld bind_addr=%s port=%u docroot=%s default_file=%s "
               "routed_extensions=%s\n",
               halv_version(), static_cast<long>(getpid()), config->bind_address_text, config->port, config->docroot,
               config->default_file, routed);
  std::fflush(out);
  std::fprintf(
      out,
      "[halvern] startup ombrisa_asp_reload_check_interval_ms=%u ombrisa_global_asa_reload_check_interval_ms=%u "
      "request_log=%d browser_error_detail=%d\n",
      config->execution_config.asp_reload_check_interval_ms,
      config->execution_config.global_asa_reload_check_interval_ms, config->request_log ? 1 : 0,
      config->send_error_detail ? 1 : 0);
  std::fflush(out);
}

void print_config_lines(const HostConfig* config, FILE* out) {
  char routed[HOST_LIST_SIZE + 8];
  routed_extension_text(config, routed, sizeof routed);
  std::fprintf(out, "[halvern] config bind_addr=%s port=%u docroot=%s default_file=%s listen_backlog=%u\n",
               config->bind_address_text, config->port, config->docroot, config->default_file,
               config->listen_backlog);
  std::fprintf(out,
               "[halvern] config request_body_limit=%u response_body_capacity=%u response_headers_capacity=%u "
               "response_content_type_capacity=%u ombrisa_extensions=%s\n",
               config->request_body_limit, config->response_body_capacity, config->response_headers_capacity,
               config->response_content_type_capacity, routed);
  std::fprintf(out, "[halvern] config allowed_methods ombrisa=%s static=%s\n", config->page_methods,
               config->static_methods);
  const Ombrisa_ExecutionConfig& execution = config->execution_config;
  std::fprintf(
      out,
      "[halvern] config ombrisa_asp_reload_check_interval_ms=%u ombrisa_global_asa_reload_check_interval_ms=%u "
      "request_logging=%d ombrisa_send_error_detail_to_browser=%d ombrisa_suppress_runtime_error_response=%d\n",
      execution.asp_reload_check_interval_ms, execution.global_asa_reload_check_interval_ms,
      config->request_log ? 1 : 0, config->send_error_detail ? 1 : 0,
      config->suppress_runtime_error_response ? 1 : 0);
  // limits_set chooses between the numeric limits and the word disabled.
  if (config->limits_set)
    std::fprintf(out, "[halvern] config ombrisa_limits max_active_requests=%u max_pool_per_page=%u\n",
                 config->max_active_requests, config->max_pool_per_page);
  else
    std::fprintf(out, "[halvern] config ombrisa_limits disabled\n");
  std::fprintf(out, "[halvern] config ombrisa_http_limits buffering_limit=%u max_request_entity_allowed=%u\n",
               config->http_limits_config.buffering_limit, config->http_limits_config.max_request_entity_allowed);
  std::fprintf(
      out,
      "[halvern] config ombrisa_execution script_language=%s script_timeout_seconds=%u enable_parent_paths=%d "
      "calc_line_number=%d run_memory_budget_bytes=%llu\n",
      execution.script_language ? execution.script_language : "", execution.script_timeout_seconds,
      execution.enable_parent_paths ? 1 : 0, execution.calc_line_number ? 1 : 0,
      static_cast<unsigned long long>(execution.run_memory_budget_bytes));
  std::fprintf(out,
               "[halvern] config ombrisa_session allow_session_state=%d keep_session_id_secure=%d "
               "session_timeout_minutes=%u session_max=%u session_max_bytes=%llu session_wait_max=%u\n",
               config->session_config.allow_session_state ? 1 : 0,
               config->session_config.keep_session_id_secure ? 1 : 0, config->session_config.session_timeout_minutes,
               config->session_config.session_max,
               static_cast<unsigned long long>(config->session_config.session_max_bytes),
               config->session_config.session_wait_max);
  std::fprintf(out, "[halvern] config httpserv_limits http_bufsize=%u header_max=%d query_max=%d\n",
               config->head_max_bytes, CHTTP_HEADER_MAX, CHTTP_QUERY_MAX);
  std::fflush(out);
}

// Warns when no registry folder is known. With verbose_startup, it also notes engine files found
// beside the executable.
void print_registry_notes(const HostConfig* config, FILE* out) {
  const char* registry = config->registry;
  if (!registry || !*registry) {
    start_line(out, KEL_LOG_WARNING,
               "[halvern] warning: REGISTRY is unset. External script engines will not load. In the packaged "
               "layout, start from the package root with ./bin/halv.\n");
  } else if (config->verbose_startup && dir_has_suffix(config->exe_dir, ".clsid")) {
    std::fprintf(out, "[halvern] bundled engine registry detected in %s/\n", config->exe_dir);
  }
  if (config->verbose_startup && dir_has_suffix(config->exe_dir, ".dylib"))
    std::fprintf(out,
                 "[halvern] bundled engine libraries (*.%s) detected in %s/; relying on bundled sibling lookup.\n",
                 "dylib", config->exe_dir);
  std::fflush(out);
}

// An explicit worker count wins. Otherwise the built-in default is used, raised to
// max_active_requests when limits are set and that is larger.
unsigned host_worker_threads(const HostConfig* config) {
  if (config->worker_threads) return config->worker_threads;
  const unsigned fallback = setting_defaults::kWorkerThreads;
  return config->limits_set && config->max_active_requests > fallback ? config->max_active_requests : fallback;
}

// Each call resets and refills one static object, so every returned pointer sees the latest call's
// values. Seconds are turned into milliseconds through long.
const CHttpServLimits* host_server_limits(const HostConfig* config) {
  static CHttpServLimits limits;
  limits = CHttpServLimits{};
  limits.idle_timeout_millis = static_cast<long>(config->idle_timeout_seconds) * 1000;
  limits.send_timeout_millis = static_cast<long>(config->send_timeout_seconds) * 1000;
  limits.body_timeout_millis = static_cast<long>(config->body_timeout_seconds) * 1000;
  limits.body_min_bytes = config->body_min_bytes;
  limits.body_budget_bytes = config->body_budget_bytes;
  limits.send_budget_bytes = config->send_budget_bytes;
  limits.head_max_bytes = config->head_max_bytes;
  limits.drain_millis = static_cast<long>(config->stop_drain_seconds) * 1000;
  // A refused body is read away up to the limit and 1 MiB more.
  limits.page_body_limit = host_page_body_limit(config);
  limits.linger_bytes = static_cast<uint64_t>(config->request_body_limit) + server_defaults::kLingerSlackBytes;
  return &limits;
}

// A nonzero per-page entity limit below request_body_limit takes its place. For example, entity
// 500 with limit 1000 gives 500, and entity 0 gives 1000.
uint64_t host_page_body_limit(const HostConfig* config) {
  const uint32_t entity = config->http_limits_config.max_request_entity_allowed;
  return entity != 0 && entity < config->request_body_limit ? entity : config->request_body_limit;
}
