// The paths the host answers itself, for load balancers and monitoring:
// health ("ok", without running a page or touching a session) and status
// (the server's counters in plain text, to loopback clients and those
// HALVERN_STATUS_ALLOW lists only; anyone else gets the 404 of a missing
// file). Behind a trusted proxy the client is the one it names in X-Real-IP,
// never the proxy itself: a proxy that names nobody gets the 404 too.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/src/client_address.h"
#include "host/src/host_config.h"
#include "host/src/request_state.h"
#include "kel/library_counters.h"

namespace {

// Null until probe_paths_serve stores the server; until then the status text counts no connections
// and only the runtime's queued pages.
std::atomic<CHttpServ*> g_server{nullptr};
// Taken once, when the file's statics are initialized; uptime_seconds counts from then.
const timespec g_started = request_start_time();

// The target's path (before any query) is `path`.
bool names_path(const char* target, const char* path) {
  if (!target || !path) return false;
  const size_t length = std::strlen(path);
  // Only the whole path matches: for "/health", both "/health" and "/health?x=1" match, but
  // "/healthz" does not.
  return std::strncmp(target, path, length) == 0 && (target[length] == 0 || target[length] == '?');
}

TrustedProxies loopback_ranges() {
  TrustedProxies ranges{};
  // The loopback ranges in the trusted-proxy list syntax, so that address_listed checks them the
  // same way as the configured allow list.
  parse_trusted_proxies("127.0.0.0/8 ::1", &ranges);
  return ranges;
}

uint64_t resident_bytes() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  unsigned long long pages = 0, resident = 0;
  const bool read = std::fscanf(statm, "%llu %llu", &pages, &resident) == 2;
  std::fclose(statm);
  // statm's second field is resident pages, and multiplying by the page size gives bytes; the
  // answer is 0 when the file cannot be opened or read.
  return read ? resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) : 0;
}

std::string status_text() {
  Ombrisa_RuntimeStatus runtime{};
  // Without a runtime, its counters stay at the zeros of the value-initialized struct.
  if (host_config.runtime) Ombrisa_RuntimeGetStatus(host_config.runtime, &runtime);
  CHttpServ* server = g_server.load();
  uint64_t database_open = 0, database_idle = 0;
  kel_database_connections(&database_open, &database_idle);
  std::string text = "halvern " + std::string(halv_version()) + "\n";
  const auto line = [&text](const char* name, uint64_t value) {
    text += name;
    text += ": ";
    text += std::to_string(value);
    text += '\n';
  };
  line("pid", static_cast<uint64_t>(::getpid()));
  line("uptime_seconds", elapsed_ms_since(g_started) / 1000);
  line("requests", requests_counted());
  line("page_requests", runtime.total_requests);
  line("page_requests_failed", runtime.failed_requests);
  line("page_requests_refused_busy", runtime.backpressure_rejects);
  line("pages_running", runtime.active_requests);
  // Pages waiting in the HTTP server and pages waiting in the runtime are added into one count.
  line("pages_queued", (server ? CHttpServ_queued_pages(server) : 0) + runtime.queued_requests);
  line("connections", server ? CHttpServ_active_connections(server) : 0);
  line("sessions", runtime.sessions);
  line("session_bytes", runtime.session_bytes);
  line("database_connections", database_open);
  line("database_connections_idle", database_idle);
  line("memory_resident_bytes", resident_bytes());
  return text;
}

}  // namespace

bool status_client_allowed(const CContext* context) {
  // Built once, on the first call.
  static const TrustedProxies loopback = loopback_ranges();
  ClientAddress client;
  client_address(host_config.trusted_proxies, context, &client);
  // When a trusted proxy sent the request without naming a client, it is refused, so the proxy's
  // own address, loopback perhaps, never stands for the client.
  if (client.proxied && !client.named) return false;
  return address_listed(loopback, client.text) || address_listed(host_config.status_allow, client.text);
}

void probe_paths_serve(CHttpServ* server) { g_server.store(server); }

bool is_probe_path(const char* target) {
  return names_path(target, host_config.health_path) || names_path(target, host_config.status_path);
}

CHttpHandlerResult handle_probe(CHttpHandler* next, CContext* context) {
  const CHttpRequest* request = context->request;
  const char* target = request ? request->target : nullptr;
  const bool health = names_path(target, host_config.health_path);
  // Every other target goes to the next handler untouched.
  if (!health && !names_path(target, host_config.status_path)) return next->handle(next->next, context);

  const unsigned long long id = next_request_id();
  const timespec start = request_start_time();
  RequestState* state = request_state(context);
  // keep_alive is settled before answering because the plain answers read it for their Connection
  // header.
  if (state) state->keep_alive = state->keep_alive_wanted;
  // request is not null here, since names_path is true only for a non-null target.
  const char* method = request->method ? request->method : "";
  if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
    send_method_not_allowed(context, "GET, HEAD");
    log_request(id, context, 405, start, "method-not-allowed");
  } else if (health) {
    send_plain_text(context, 200, "ok\n", "Cache-Control: no-store\r\n");
    log_request(id, context, 200, start, "health");
  } else if (!status_client_allowed(context)) {
    // A refused client gets the same 404 as for a missing file, so the status path is not revealed
    // to it.
    send_plain_error(context, 404, "Not Found\n");
    log_request(id, context, 404, start, "status-refused");
  } else {
    send_plain_text(context, 200, status_text().c_str(), "Cache-Control: no-store\r\n");
    log_request(id, context, 200, start, "status");
  }
  // The handler's result agrees with the Connection header that was just sent.
  return state && state->keep_alive ? CHttpHandlerResult::KeepAlive : CHttpHandlerResult::Close;
}
