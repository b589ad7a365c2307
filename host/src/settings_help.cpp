// One line per setting for `halv --help`: what it does, said shortly. The
// settings table of docs/settings.md says the rest; host_tests checks that every row of
// the settings table has its line here and that no line names another.
#include "host/src/settings_help.h"

#include <cstring>

namespace {

// One row of the help table: a setting's environment name and the short text `halv --help` prints
// for it. Both are string literals, so the pointers the functions below hand out stay valid for
// the whole run and are never freed by a caller.
struct HelpLine {
  // setting_help matches this byte for byte, so case matters: "halvern_port" finds no line.
  const char* name;
  // One line of plain text with no trailing newline; wrapping, padding and the newline are up to
  // whoever prints it.
  const char* text;
};

// clang-format off
constexpr HelpLine kLines[] = {
  {"HALVERN_PORT", "port to listen on (--port wins)"},
  {"HALVERN_DOCROOT", "the document root (--docroot wins)"},
  {"HALVERN_BIND_ADDR", "IPv4 address to listen on (--bind wins); 0.0.0.0 for every interface"},
  {"HALVERN_ENABLE_REQUEST_LOG", "one line per request on standard output"},
  {"HALVERN_VERBOSE_STARTUP", "print the configuration lines at start"},
  {"OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER", "a failed page's error detail goes to clients on this machine"},
  {"OMBRISA_APP_ALLOW_CLIENT_DEBUG", "the same as OMBRISA_SEND_ERROR_DETAIL_TO_BROWSER"},
  {"OMBRISA_SUPPRESS_RUNTIME_ERROR_RESPONSE", "a failed page keeps its own status and output"},
  {"HALVERN_DEFAULT_FILE", "the file name added to a path ending in /"},
  {"HALVMOD_STATIC_EXTENSIONS", "file types served as static files"},
  {"HALVMOD_OMBRISA_EXTENSIONS", "file types run as pages; @none adds paths without an extension"},
  {"HALVMOD_OMBRISA_ALLOWED_METHODS", "methods pages answer (others 405)"},
  {"HALVMOD_STATIC_ALLOWED_METHODS", "methods static files answer (others 405)"},
  {"HALVERN_LISTEN_BACKLOG", "the listening socket's backlog"},
  {"HALVERN_WORKER_THREADS", "page workers: pages running at once on threads of their own"},
  {"HALVERN_CONNECTION_THREADS", "threads that read request heads and answer static files"},
  {"HALVERN_REQUEST_BODY_LIMIT", "largest request body in bytes the server reads at all (413 above)"},
  {"HALVERN_RESPONSE_BODY_CAPACITY", "room in bytes for one page answer's body"},
  {"HALVERN_RESPONSE_HEADERS_CAPACITY", "room in bytes for one page answer's headers"},
  {"HALVERN_RESPONSE_CONTENT_TYPE_CAPACITY", "room in bytes for one page answer's content type"},
  {"HALVERN_IDLE_TIMEOUT_SECONDS", "a connection that sends nothing this long is closed (above the proxy's keep-alive)"},
  {"HALVERN_SEND_TIMEOUT_SECONDS", "an answer whose client takes none of it this long is dropped"},
  {"HALVERN_BODY_TIMEOUT_SECONDS", "how long a page's request body may take freely"},
  {"HALVERN_BODY_MIN_BYTES", "the bytes a slow body must bring in every 30 s after its free time"},
  {"HALVERN_BODY_BUDGET_BYTES", "page request bodies held at once, in bytes (503 past it)"},
  {"HALVERN_SEND_BUDGET_BYTES", "answers held for clients that read slowly, in bytes"},
  {"HALVERN_LOG_QUEUE_BYTES", "log lines waiting for a slow reader, in bytes; more are dropped and counted"},
  {"HALVERN_HEAD_MAX_BYTES", "largest request head in bytes (431 above)"},
  {"HALVERN_STOP_DRAIN_SECONDS", "on a stop, connections idle between requests stay this long"},
  {"HALVERN_STATIC_FOLLOW_OUTSIDE_LINKS", "static files may follow links out of the document root"},
  {"HALVERN_TRUSTED_PROXIES", "proxies whose X-Real-IP and X-Forwarded-Proto are believed"},
  {"OMBRISA_MAX_ACTIVE_REQUESTS", "pages running at once (set with OMBRISA_MAX_POOL_PER_PAGE)"},
  {"OMBRISA_MAX_POOL_PER_PAGE", "script engines kept per page (set with OMBRISA_MAX_ACTIVE_REQUESTS)"},
  {"OMBRISA_BUFFERING_LIMIT", "largest buffered page answer in bytes"},
  {"OMBRISA_MAX_REQUEST_ENTITY_ALLOWED", "largest request body in bytes a page receives (413 above)"},
  {"OMBRISA_LCID", "the site's locale for dates and numbers (2048: the server's own forms)"},
  {"OMBRISA_SCRIPT_TIMEOUT_SECONDS", "a page running longer is stopped and answers 500"},
  {"OMBRISA_ASP_RELOAD_CHECK_INTERVAL_MS", "how often edited pages are noticed; 0: only after a restart"},
  {"OMBRISA_GLOBAL_ASA_RELOAD_CHECK_INTERVAL_MS", "how often an edited global.asa is noticed; 0: only after a restart"},
  {"OMBRISA_ENABLE_PARENT_PATHS", "allow .. in include paths, MapPath and Server.Execute"},
  {"OMBRISA_ALLOW_SESSION_STATE", "off: no sessions and no session cookie"},
  {"OMBRISA_KEEP_SESSION_ID_SECURE", "the session cookie carries Secure on TLS connections"},
  {"OMBRISA_SESSION_MAX", "most live sessions (0: no limit)"},
  {"OMBRISA_SESSION_WAIT_MAX", "most requests waiting for one busy session (0: no limit)"},
  {"OMBRISA_SESSION_MAX_BYTES", "most bytes of all session values together (0: no limit)"},
  {"OMBRISA_APPLICATION_MAX_BYTES", "most bytes of all Application values together (0: no limit)"},
  {"OMBRISA_CALC_LINE_NUMBER", "off: script errors are reported without their page lines"},
  {"OMBRISA_SCRIPT_LANGUAGE", "language of pages without <%@ language=... %> (VBScript)"},
  {"OMBRISA_CODEPAGE", "code page of pages and includes without <%@ CodePage=... %> (65001: UTF-8; 1252, 936, 932...)"},
  {"OMBRISA_ENABLE_SLEEP_SWITCH", "on: a sleep_ms=N query item delays the page (tests only)"},
  {"OMBRISA_RUN_MEMORY_BUDGET_BYTES", "most bytes of texts and arrays one page run holds (0: no limit)"},
  {"KELDB_POOL", "database connections are kept between pages"},
  {"KELDB_POOL_IDLE_SECONDS", "a kept database connection unused this long is closed"},
  {"KELDB_POOL_MAX_IDLE", "most idle database connections kept per connection string"},
  {"REGISTRY", "the folder of the components' .clsid files (default: halv's own folder)"},
  {"HALVERN_STATE_DIR", "where live sessions are kept across a restart, when systemd sets no STATE_DIRECTORY"},
  {"HALVERN_HEALTH_PATH", "a path answered 200 \"ok\" by the server itself, for load balancers"},
  {"HALVERN_STATUS_PATH", "a path answered with the server's counters, to allowed clients only"},
  {"HALVERN_STATUS_ALLOW", "addresses and ranges besides loopback that may read the status path"},
  {"HALVERN_DEBUG_HTTPSERV", "the HTTP server's connection trace on standard output"},
  {"OMBRISA_ENABLE_SCRIPT_TIMEOUT_WATCHDOG", "off: the script timeout is not enforced"},
  {"OMBRISA_ENABLE_PROBE_LOGS", "the runtime's probe logs in the working folder"},
  {"CORVALE_FAST_PATHS", "off: the script engine runs without its fast paths (same results, slower)"},
};
// clang-format on

}  // namespace

// Linear scan in kLines' order with strcmp, so `name` must be a non-null, NUL-terminated string.
// The first row whose name matches wins, so a duplicated name would hide its second text. For
// example, setting_help("HALVERN_PORT") returns "port to listen on (--port wins)", while an
// unlisted or misspelt name runs off the end of the loop.
const char* setting_help(const char* name) {
  for (const HelpLine& line : kLines)
    if (std::strcmp(line.name, name) == 0) return line.text;
  // Null, not an empty text, marks a name without a line, so a caller can tell a missing line from
  // any real one.
  return nullptr;
}

// The count is computed from the array's size at compile time, so adding or removing a row in
// kLines changes it with no other edit.
size_t setting_help_count() { return sizeof kLines / sizeof kLines[0]; }

// An index at or past the count yields null instead of reading past the array. A caller may
// therefore loop from 0 until it gets null, or up to setting_help_count(). With N rows, index N-1
// gives the last row's name and index N gives null. Names come back in the order the rows stand in
// kLines.
const char* setting_help_name(size_t index) { return index < setting_help_count() ? kLines[index].name : nullptr; }
