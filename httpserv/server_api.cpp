// The server's public interface: setting it up, starting it (plain, TLS or
// sniffed TLS), stopping it within a grace period, and its counters.
#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "httpserv/server_internals.h"

using namespace httpserv;

namespace {

// How long connections still busy after the grace period and its hook may take
// to end by themselves before their sockets are shut down.
constexpr long kAfterGraceMillis = 1000;
constexpr long kHookRepeatMillis = 100;

void init_monotonic_cond(pthread_cond_t* cond) {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(cond, &attributes);
  pthread_condattr_destroy(&attributes);
}

CHttpServLimits default_limits() {
  namespace d = server_defaults;
  CHttpServLimits limits{};
  limits.idle_timeout_millis = d::kIdleTimeoutSeconds * 1000L;
  limits.send_timeout_millis = d::kSendTimeoutSeconds * 1000L;
  limits.body_timeout_millis = d::kBodyTimeoutSeconds * 1000L;
  limits.body_window_millis = d::kBodyWindowSeconds * 1000L;
  limits.body_min_bytes = d::kBodyMinBytes;
  limits.body_budget_bytes = d::kBodyBudgetBytes;
  limits.page_body_limit = d::kBodyLimitBytes;
  limits.linger_bytes = d::kLingerBytes;
  limits.linger_millis = d::kLingerSeconds * 1000L;
  limits.send_budget_bytes = d::kSendBudgetBytes;
  limits.head_max_bytes = d::kHeadMaxBytes;
  return limits;
}

}  // namespace

rlim_t CHttpServ_raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == limit.rlim_max) return limit.rlim_cur;
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return raised.rlim_cur;
#ifdef OPEN_MAX
  // Some systems report an unlimited hard limit yet refuse a soft limit above OPEN_MAX.
  if (limit.rlim_cur < OPEN_MAX) {
    raised.rlim_cur = OPEN_MAX;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return raised.rlim_cur;
  }
#endif
  return limit.rlim_cur;
}

size_t CHttpServ_size() { return sizeof(CHttpServ); }

CHttpServ* CHttpServ_init(CHttpServ* server) {
  if (!server) return nullptr;
  std::memset(static_cast<void*>(server), 0, sizeof *server);
  server->connection_mode = MODE_PLAIN;
  server->backlog = static_cast<int>(server_defaults::kListenBacklog);
  server->listen_socket = -1;
  server->epoll_fd = -1;
  server->wake_fd = -1;
  server->workers_max = kDefaultWorkers;
  server->limits = default_limits();
  pthread_mutex_init(&server->mutex, nullptr);
  init_monotonic_cond(&server->cond);
  pthread_mutex_init(&server->pool_mutex, nullptr);
  pthread_mutex_init(&server->heads_mutex, nullptr);
  init_monotonic_cond(&server->work_cond);
  init_monotonic_cond(&server->done_cond);
  return server;
}

CHttpServ* CHttpServ_set_backlog(CHttpServ* server, int backlog) {
  if (!server) return nullptr;
  server->backlog = backlog < 1 ? static_cast<int>(server_defaults::kListenBacklog) : backlog;
  return server;
}

CHttpServ* CHttpServ_set_page_gate(CHttpServ* server, CHttpServPageGate gate, CHttpServPageGateDone done,
                                   void* arg) {
  if (!server || server->running || (gate && !done)) return nullptr;
  server->page_gate = gate;
  server->page_gate_done = done;
  server->page_gate_arg = arg;
  return server;
}

CHttpServ* CHttpServ_set_page_test(CHttpServ* server, CHttpServPageTest page_test) {
  if (!server || server->running) return nullptr;
  server->page_test = page_test;
  return server;
}

CHttpServ* CHttpServ_set_refusal_log(CHttpServ* server, CHttpServRefusalLog log) {
  if (!server || server->running) return nullptr;
  server->refusal_log = log;
  return server;
}

CHttpServ* CHttpServ_set_workers(CHttpServ* server, unsigned workers, unsigned queue_max) {
  if (!server || server->running) return nullptr;
  server->workers_max = workers ? workers : kDefaultWorkers;
  server->queue_max = queue_max;
  return server;
}

CHttpServ* CHttpServ_set_limits(CHttpServ* server, const CHttpServLimits* limits) {
  if (!server || server->running || !limits) return nullptr;
  CHttpServLimits& own = server->limits;
  own = default_limits();
  if (limits->idle_timeout_millis > 0) own.idle_timeout_millis = limits->idle_timeout_millis;
  if (limits->send_timeout_millis > 0) own.send_timeout_millis = limits->send_timeout_millis;
  if (limits->body_timeout_millis > 0) own.body_timeout_millis = limits->body_timeout_millis;
  if (limits->body_window_millis > 0) own.body_window_millis = limits->body_window_millis;
  if (limits->body_min_bytes > 0) own.body_min_bytes = limits->body_min_bytes;
  if (limits->body_budget_bytes > 0) own.body_budget_bytes = limits->body_budget_bytes;
  if (limits->page_body_limit > 0) own.page_body_limit = limits->page_body_limit;
  if (limits->linger_bytes > 0) own.linger_bytes = limits->linger_bytes;
  if (limits->linger_millis > 0) own.linger_millis = limits->linger_millis;
  if (limits->send_budget_bytes > 0) own.send_budget_bytes = limits->send_budget_bytes;
  if (limits->head_max_bytes > 0 && limits->head_max_bytes < (1u << 31)) own.head_max_bytes = limits->head_max_bytes;
  if (limits->drain_millis > 0) own.drain_millis = limits->drain_millis;
  return server;
}

CHttpServ* CHttpServ_set_connection_threads(CHttpServ* server, unsigned count) {
  if (!server || server->running) return nullptr;
  server->connection_threads_wanted = count;
  return server;
}

CHttpServ* CHttpServ_start(CHttpServ* server, uint32_t address, uint16_t port, CHttpHandler* chain) {
  if (!server || !chain || !chain->handle || server->running) return nullptr;
  sockaddr_in bind_address{};
  bind_address.sin_family = AF_INET;
  bind_address.sin_port = htons(port);
  bind_address.sin_addr.s_addr = htonl(address);

  // Bind and listen here so that a port in use is a start failure the caller sees.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return nullptr;
  const int one = 1;
  socklen_t length = sizeof bind_address;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&bind_address), sizeof bind_address) != 0 ||
      listen(fd, server->backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&bind_address), &length) != 0) {
    const int error = errno;  // the caller reports it
    debug_server_line("[%s] server:0x%08x:%d\n", address, port);
    debug_server_line("[%s//] server:0x%08x:%d\n", address, port);
    close(fd);
    errno = error;
    return nullptr;
  }
  // Accepted sockets inherit these from the listening socket (Linux copies the
  // socket), which saves three calls per connection on the accepting path.
  const long read_timeout = read_timeout_micros(server);
  const timeval timeout{static_cast<time_t>(read_timeout / 1000000),
                        static_cast<suseconds_t>(read_timeout % 1000000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // A blocking write waits for room as long as the default idle timeout,
  // whatever the setting: that bounds a reader that reads nothing, not one
  // that sends nothing.
  const timeval send_timeout{server_defaults::kIdleTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  server->address = bind_address;
  server->chain = chain;
  server->listen_socket = fd;
  server->next_sweep.store(0);
  server->accept_resume_at.store(0);
  pthread_mutex_lock(&server->mutex);
  server->stopping = false;
  server->stop_begun.store(false);
  server->drain_over.store(false);
  pthread_mutex_unlock(&server->mutex);
  if (!start_connection_threads(server)) {
    close(fd);
    server->listen_socket = -1;
    std::memset(&server->address, 0, sizeof server->address);
    server->chain = nullptr;
    return nullptr;
  }
  server->running = true;
  debug_server_line("[%s] server:0x%08x:%d\n", ntohl(bind_address.sin_addr.s_addr), ntohs(bind_address.sin_port));
  return server;
}

uint16_t CHttpServ_bound_port(CHttpServ* server) {
  if (!server || !server->running) return 0;
  return ntohs(server->address.sin_port);
}

CHttpServ* CHttpServ_stop_within(CHttpServ* server, long grace_millis, CHttpServGraceHook on_grace_over,
                                 void* argument) {
  if (!server || !server->running) return server;
  const long began = monotonic_micros();
  // Heads under way end at once; answers from now on close their connection.
  pthread_mutex_lock(&server->mutex);
  server->stopping = true;
  server->stop_begun.store(true);
  shutdown_connections(server, CONN_IN_HEAD, SHUT_RD);
  pthread_mutex_unlock(&server->mutex);
  refuse_new_connections(server);

  // Idle connections stay for the drain window: a proxy may be sending a
  // request on one right now, and would see it reset. It stops using them
  // once they have been idle for its keep-alive time, or once an answer said
  // Connection: close. Then whatever still waits on its client ends.
  pthread_mutex_lock(&server->mutex);
  long drain_millis = server->limits.drain_millis;
  if (grace_millis >= 0 && drain_millis > grace_millis) drain_millis = grace_millis;
  const long drained = (monotonic_micros() - began) / 1000;
  if (drain_millis > drained) wait_for_no_connections(server, drain_millis - drained);
  server->drain_over.store(true);
  shutdown_connections(server, CONN_WAITING_FOR_HEAD, SHUT_RD);
  shutdown_connections(server, CONN_IN_HEAD, SHUT_RD);
  pthread_mutex_unlock(&server->mutex);

  // Requests already being answered get the rest of the grace period; then
  // the hook (the host interrupts its running pages), again every little
  // while, as a page that was just starting may only now be ready to be
  // interrupted; after a last short wait the sockets of whatever is still
  // open are shut down so that no send or read waits any longer.
  if (grace_millis >= 0) {
    pthread_mutex_lock(&server->mutex);
    const long left = grace_millis - (monotonic_micros() - began) / 1000;
    if (!wait_for_no_connections(server, left > 0 ? left : 0)) {
      const long grace_over = monotonic_micros();
      bool shut = false;
      do {
        pthread_mutex_unlock(&server->mutex);
        if (on_grace_over) on_grace_over(argument);
        pthread_mutex_lock(&server->mutex);
        if (!shut && monotonic_micros() - grace_over >= kAfterGraceMillis * 1000) {
          shutdown_connections(server, -1, SHUT_RDWR);
          shut = true;
        }
      } while (!wait_for_no_connections(server, kHookRepeatMillis));
    }
    pthread_mutex_unlock(&server->mutex);
  }
  finish_stop(server);
  server->running = false;
  return server;
}

CHttpServ* CHttpServ_stop(CHttpServ* server) { return CHttpServ_stop_within(server, -1, nullptr, nullptr); }

CHttpServ* CHttpServ_destroy(CHttpServ* server) {
  if (!server) return nullptr;
  CHttpServ_stop(server);
  if (server->tls_context) SSL_CTX_free(server->tls_context);
  server->tls_context = nullptr;
  pthread_cond_destroy(&server->done_cond);
  pthread_cond_destroy(&server->work_cond);
  pthread_mutex_destroy(&server->pool_mutex);
  while (server->spare_head_count > 0) delete server->spare_heads[--server->spare_head_count];
  pthread_mutex_destroy(&server->heads_mutex);
  pthread_cond_destroy(&server->cond);
  pthread_mutex_destroy(&server->mutex);
  return server;
}

namespace {

// A counter's value under the lock its writers hold.
template <class T>
T read_locked(pthread_mutex_t* mutex, const T& counter) {
  pthread_mutex_lock(mutex);
  const T value = counter;
  pthread_mutex_unlock(mutex);
  return value;
}

}  // namespace

unsigned CHttpServ_active_connections(CHttpServ* server) {
  return server ? read_locked(&server->mutex, server->active) : 0;
}

unsigned long long CHttpServ_accepted_connections(CHttpServ* server) {
  return server ? read_locked(&server->mutex, server->accepted) : 0;
}

unsigned CHttpServ_queued_pages(CHttpServ* server) {
  return server ? read_locked(&server->pool_mutex, server->queued) : 0;
}

namespace {

CHttpHandlerResult not_found_handler(CHttpHandler*, CContext* context) {
  static const char answer[] = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  context->send(context->io, answer, sizeof answer - 1, 0);
  return CHttpHandlerResult::Close;
}

CHttpServ* start_tls(CHttpServ* server, uint32_t address, uint16_t port, CHttpHandler* chain,
                     const char* certificate_chain_file, const char* private_key_file, int mode) {
  if (!server || !chain || !chain->handle || server->running || !certificate_chain_file || !private_key_file)
    return nullptr;
  server->tls_context = SSL_CTX_new(TLS_server_method());
  if (!server->tls_context) return nullptr;
  if (SSL_CTX_use_certificate_chain_file(server->tls_context, certificate_chain_file) == 1 &&
      SSL_CTX_use_PrivateKey_file(server->tls_context, private_key_file, SSL_FILETYPE_PEM) == 1) {
    // Answers leave without waiting: a write takes what fits, and one that
    // found no room is retried from the held copy.
    SSL_CTX_set_mode(server->tls_context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    server->connection_mode = mode;
    if (CHttpServ_start(server, address, port, chain)) return server;
  }
  SSL_CTX_free(server->tls_context);
  server->tls_context = nullptr;
  server->connection_mode = MODE_PLAIN;
  return nullptr;
}

}  // namespace

CHttpHandler CHttpServ_not_found = {not_found_handler, nullptr};

CHttpServ* CHttpServ_start_tls(CHttpServ* server, uint32_t address, uint16_t port, CHttpHandler* chain,
                               const char* certificate_chain_file, const char* private_key_file) {
  return start_tls(server, address, port, chain, certificate_chain_file, private_key_file, MODE_TLS);
}

CHttpServ* CHttpServ_start_tls_sniff(CHttpServ* server, uint32_t address, uint16_t port, CHttpHandler* chain,
                                     const char* certificate_chain_file, const char* private_key_file) {
  return start_tls(server, address, port, chain, certificate_chain_file, private_key_file, MODE_SNIFF);
}
