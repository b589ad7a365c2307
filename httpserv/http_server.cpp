#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "httpserv/ascii.h"
#include "httpserv/httpserv.h"

typedef void* (*CHttpConnectionFn)(void*);

struct CHttpConn;
struct CHttpWorker;

struct CHttpServ {
  pthread_t thread;
  bool running;  // pthread_t has no "none" value on Linux
  sockaddr_in address;
  CHttpHandler* chain;
  SSL_CTX* tls_context;
  CHttpConnectionFn on_connection;
  int backlog;
  pthread_mutex_t mutex;
  pthread_cond_t cond;  // broadcast when `active` or `threads` drops to zero
  unsigned active;
  unsigned long long accepted;
  bool stopping;
  int listen_socket;
  // Read without the mutex by connections about to wait for a head.
  std::atomic<bool> stop_begun;
  // Under `mutex`: the open connections, the connection threads waiting for
  // their next connection (most recent first), the threads that have ended and
  // wait to be joined, and how many threads are not yet on that list.
  CHttpConn* connections;
  CHttpWorker* idle;
  CHttpWorker* finished;
  unsigned threads;
};

// What a connection is doing, so that a stop can end those that only wait.
enum CHttpConnState : int { CONN_WAITING_FOR_HEAD = 0, CONN_IN_REQUEST = 1 };

struct CHttpConn {
  CHttpServ* server;
  int socket;
  sockaddr_in peer;
  std::atomic<int> state;
  CHttpConn* prev;  // the server's list of open connections, under its mutex
  CHttpConn* next;
};

// A connection thread. It serves one connection at a time, each for its whole
// life (page engines and COM state are per thread), and between connections
// waits a bounded time to be handed the next one.
struct CHttpWorker {
  CHttpServ* server;
  pthread_t thread;
  sem_t handed;        // posted once for each connection handed over
  CHttpConn* conn;     // set under the server's mutex, before the post
  CHttpWorker* next;   // on the idle stack or the finished list
};

void* CContext_on_accepted(void* arg);
void* CContext_on_acceptedSSL(void* arg);
void* CContext_on_accepted_sniff(void* arg);

bool CHttpServ_debug_enabled() {
  static std::atomic<int> remembered{-1};
  int value = remembered.load(std::memory_order_relaxed);
  if (value < 0) {
    const char* text = std::getenv("HALVERN_DEBUG_HTTPSERV");
    value = text && *text && !ascii_iequals(text, "0") && !ascii_iequals(text, "false") &&
            !ascii_iequals(text, "no") && !ascii_iequals(text, "off");
    remembered.store(value, std::memory_order_relaxed);
  }
  return value == 1;
}

namespace {

// Every read waits at most this long; a whole request head must arrive within
// the head deadline of its first byte, so that a client trickling a byte now
// and then cannot hold a thread and a descriptor for hours.
constexpr long kReadTimeoutMicros = 6L * 1000 * 1000;
constexpr long kHeadDeadlineMicros = 10L * 1000 * 1000;

long monotonic_micros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 * 1000 + now.tv_nsec / 1000;
}

void set_read_timeout(int fd, long micros) {
  const timeval timeout{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

void debug_server_line(const char* format, unsigned address, int port) {
  if (!CHttpServ_debug_enabled()) return;
  std::printf(format, "CHttpServ_thread", address, port);
  std::fflush(stdout);
}

void debug_client_line(const char* format, const char* name, const CHttpConn* conn) {
  if (!CHttpServ_debug_enabled()) return;
  std::printf(format, name, conn->socket, static_cast<unsigned>(ntohl(conn->peer.sin_addr.s_addr)),
              static_cast<int>(ntohs(conn->peer.sin_port)));
  std::fflush(stdout);
}

// A connection about to wait for its next head. False once a stop has begun:
// the stop ends waiting connections and takes no new requests. Paired with
// the stop's store and scan, either this sees the stop or the stop sees the
// connection waiting and shuts its receiving side down.
bool connection_waits_for_head(CHttpConn* conn) {
  conn->state.store(CONN_WAITING_FOR_HEAD);
  return !conn->server->stop_begun.load();
}

void link_connection(CHttpServ* server, CHttpConn* conn) {
  conn->prev = nullptr;
  conn->next = server->connections;
  if (server->connections) server->connections->prev = conn;
  server->connections = conn;
}

void unlink_connection(CHttpServ* server, CHttpConn* conn) {
  if (conn->prev)
    conn->prev->next = conn->next;
  else
    server->connections = conn->next;
  if (conn->next) conn->next->prev = conn->prev;
}

// Under the mutex: `how` for every open connection in `state` (any state for -1).
void shutdown_connections(CHttpServ* server, int state, int how) {
  for (CHttpConn* conn = server->connections; conn; conn = conn->next)
    if (state < 0 || conn->state.load() == state) shutdown(conn->socket, how);
}

int find_blank_line(const char* buffer, int from, int length) {
  for (int i = from < 0 ? 0 : from; i + 3 < length; ++i)
    if (buffer[i] == '\r' && buffer[i + 1] == '\n' && buffer[i + 2] == '\r' && buffer[i + 3] == '\n') return i;
  return -1;
}

// True when bytes [from, length) of a head not yet ended hold a NUL, a bare LF
// or a CR followed by anything but LF: such a head can only be refused, so there
// is no point waiting for the rest of it. A CR in the last byte waits for its
// successor.
bool head_has_fault(const char* buffer, int from, int length) {
  for (int i = from < 0 ? 0 : from; i < length; ++i) {
    const char c = buffer[i];
    if (c == 0) return true;
    if (c == '\n' && (i == 0 || buffer[i - 1] != '\r')) return true;
    if (c == '\r' && i + 1 < length && buffer[i + 1] != '\n') return true;
  }
  return false;
}

void send_error_answer(void* io, CContextSendFn send_fn, int status, const char* reason, const char* body) {
  char answer[2048];
  const int n = std::snprintf(answer, sizeof answer,
                              "HTTP/1.1 %d %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                              "%zu\r\nConnection: close\r\n\r\n%s",
                              status, reason, std::strlen(body), body);
  if (n > 0 && n < static_cast<int>(sizeof answer)) send_fn(io, answer, static_cast<size_t>(n), MSG_NOSIGNAL);
}

void send_head_error(void* io, CContextSendFn send_fn, int code) {
  static const char* const texts[] = {"Malformed request line\n", "Malformed request headers\n",
                                      "Request header fields are too large\n"};
  const char* body = (code >= 2 && code <= 4) ? texts[code - 2] : "Bad Request\n";
  if (code == 4)
    send_error_answer(io, send_fn, 431, "Request Header Fields Too Large", body);
  else
    send_error_answer(io, send_fn, 400, "Bad Request", body);
  if (CHttpServ_debug_enabled()) {
    std::printf("!Bad request. http_error=%d\n", code);
    std::fflush(stdout);
  }
}

void send_query_error(void* io, CContextSendFn send_fn, int code) {
  if (code == 2)
    send_error_answer(io, send_fn, 414, "Request-URI Too Long", "Request URI has too many query items\n");
  else
    send_error_answer(io, send_fn, 400, "Bad Request", "Bad Request\n");
  if (CHttpServ_debug_enabled()) {
    std::printf("!Bad request. query_error=%d\n", code);
    std::fflush(stdout);
  }
}

int call_chain(CHttpHandler* chain, CContext* context) {
  try {
    return chain->handle(chain->next, context);
  } catch (...) {
    return 0;  // a failing request closes its connection, never the process
  }
}

// Serves the requests of one connection, one after another. Bytes read past the
// end of a request (a pipelined request) are kept as the start of the next head.
void serve_requests(CHttpConn* conn, void* io, CContextSendFn send_fn, CContextRecvFn recv_fn) {
  CHttpRequest request;
  CHttpQuery query;
  int carried = 0;
  for (;;) {
    if (!connection_waits_for_head(conn)) return;
    CHttpRequest_reset(&request);
    int have = carried;
    carried = 0;
    int blank = -1;
    int searched = 0;
    int checked = 0;
    bool faulty = false;
    // A head begins with its first byte, which for a pipelined request is already here.
    long head_started = have > 0 ? monotonic_micros() : 0;
    bool timeout_shortened = false;
    bool deadline_passed = false;
    for (;;) {
      if (have >= 4) {
        blank = find_blank_line(request.buffer, searched - 3, have);
        if (blank >= 0) break;
        searched = have;
      }
      if (head_has_fault(request.buffer, checked, have)) {
        faulty = true;  // the parser below names the error
        break;
      }
      checked = have - 1;
      if (have == CHTTP_BUFSIZE) break;
      if (have > 0) {
        // The socket timeout bounds each read; near the deadline it must also
        // end the read at the deadline.
        const long left = head_started + kHeadDeadlineMicros - monotonic_micros();
        if (left <= 0) {
          deadline_passed = true;
          break;
        }
        if (left < kReadTimeoutMicros) {
          set_read_timeout(conn->socket, left);
          timeout_shortened = true;
        }
      }
      const long n = recv_fn(io, request.buffer + have, static_cast<size_t>(CHTTP_BUFSIZE - have), 0);
      if (n <= 0) {
        if (have > 0 && monotonic_micros() - head_started >= kHeadDeadlineMicros) deadline_passed = true;
        break;
      }
      if (have == 0) head_started = monotonic_micros();
      have += static_cast<int>(n);
    }
    conn->state.store(CONN_IN_REQUEST);
    if (timeout_shortened) set_read_timeout(conn->socket, kReadTimeoutMicros);
    if (deadline_passed) return;  // too slow to deserve an answer
    if (blank < 0 && !faulty) {
      if (have == 0) return;
      send_head_error(io, send_fn, have == CHTTP_BUFSIZE ? 4 : 1);
      return;
    }
    int head_error = 0;
    const int head_length = CHttpRequest_parse(&request, have, &head_error);
    if (head_length < 0) {
      send_head_error(io, send_fn, head_error);
      return;
    }
    int query_error = 0;
    CHttpQuery_reset(&query);
    if (CHttpQuery_parse(&query, request.target, &query_error) < 0) {
      send_query_error(io, send_fn, query_error);
      return;
    }

    CContext context{};
    context.io = io;
    context.send = send_fn;
    context.recv = recv_fn;
    context.peer = conn->peer;
    context.request = &request;
    context.query = &query;
    context.socket = conn->socket;
    CContextPending pending{};
    const int pending_bytes = have - head_length;
    if (pending_bytes > 0) {
      pending.context = &context;
      pending.next = request.buffer + head_length;
      pending.remaining = pending_bytes;
      pending.io = io;
      pending.send = send_fn;
      pending.recv = recv_fn;
      context.io = &pending;
      context.send = CContext_pending_send;
      context.recv = CContext_pending_recv;
    }
    CHttpHandler* chain = conn->server->chain;
    if (call_chain(chain, &context) != 1) return;
    if (context.io == &pending && pending.remaining > 0) {
      std::memmove(request.buffer, pending.next, static_cast<size_t>(pending.remaining));
      carried = pending.remaining;
    }
  }
}

void* listener_thread(void* arg);

void clear_running_fields(CHttpServ* server) {
  std::memset(&server->address, 0, sizeof server->address);
  server->chain = nullptr;
  if (server->tls_context) SSL_CTX_free(server->tls_context);
  server->tls_context = nullptr;
  server->on_connection = CContext_on_accepted;
}

}  // namespace

long CContext_socket_send(void* io, const void* bytes, size_t length, int flags) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(io));
  return ::send(fd, bytes, length, flags | MSG_NOSIGNAL);
}

long CContext_socket_recv(void* io, void* buffer, size_t length, int flags) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(io));
  return ::recv(fd, buffer, length, flags);
}

long CContext_tls_send(void* io, const void* bytes, size_t length, int) {
  if (length == 0) return 0;
  return SSL_write(static_cast<SSL*>(io), bytes, length > INT_MAX ? INT_MAX : static_cast<int>(length));
}

long CContext_tls_recv(void* io, void* buffer, size_t length, int) {
  if (length == 0) return 0;
  return SSL_read(static_cast<SSL*>(io), buffer, length > INT_MAX ? INT_MAX : static_cast<int>(length));
}

long CContext_pending_send(void* io, const void* bytes, size_t length, int flags) {
  if (length == 0) return 0;
  CContextPending* pending = static_cast<CContextPending*>(io);
  return pending->send(pending->io, bytes, length, flags);
}

long CContext_pending_recv(void* io, void* buffer, size_t length, int) {
  if (length == 0) return 0;
  CContextPending* pending = static_cast<CContextPending*>(io);
  if (pending->remaining <= 0) return 0;
  const size_t n = length < static_cast<size_t>(pending->remaining) ? length : static_cast<size_t>(pending->remaining);
  std::memcpy(buffer, pending->next, n);
  pending->next += n;
  pending->remaining -= static_cast<int>(n);
  if (pending->remaining == 0) {
    CContext* context = pending->context;
    context->io = pending->io;
    context->send = pending->send;
    context->recv = pending->recv;
  }
  return static_cast<long>(n);
}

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

namespace {

void init_monotonic_cond(pthread_cond_t* cond) {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(cond, &attributes);
  pthread_condattr_destroy(&attributes);
}

timespec monotonic_after_millis(long millis) {
  timespec when{};
  clock_gettime(CLOCK_MONOTONIC, &when);
  when.tv_sec += millis / 1000;
  when.tv_nsec += (millis % 1000) * 1000000;
  if (when.tv_nsec >= 1000000000) {
    when.tv_sec += 1;
    when.tv_nsec -= 1000000000;
  }
  return when;
}

// Under the mutex: waits until no connection is open, at most `millis` (< 0:
// without a bound). True when none is left.
bool wait_for_no_connections(CHttpServ* server, long millis) {
  const timespec deadline = millis >= 0 ? monotonic_after_millis(millis) : timespec{};
  while (server->active > 0) {
    if (millis < 0)
      pthread_cond_wait(&server->cond, &server->mutex);
    else if (pthread_cond_timedwait(&server->cond, &server->mutex, &deadline) == ETIMEDOUT)
      return server->active == 0;
  }
  return true;
}

}  // namespace

CHttpServ* CHttpServ_init(CHttpServ* server) {
  if (!server) return nullptr;
  std::memset(static_cast<void*>(server), 0, sizeof *server);
  server->on_connection = CContext_on_accepted;
  server->backlog = 128;
  server->listen_socket = -1;
  pthread_mutex_init(&server->mutex, nullptr);
  init_monotonic_cond(&server->cond);
  return server;
}

CHttpServ* CHttpServ_set_backlog(CHttpServ* server, int backlog) {
  if (!server) return nullptr;
  server->backlog = backlog < 1 ? 128 : backlog;
  return server;
}

CHttpServ* CHttpServ_start(CHttpServ* server, uint32_t address, uint16_t port, CHttpHandler* chain) {
  if (!server || !chain || !chain->handle || server->running) return nullptr;
  sockaddr_in bind_address{};
  bind_address.sin_family = AF_INET;
  bind_address.sin_port = htons(port);
  bind_address.sin_addr.s_addr = htonl(address);

  // Bind and listen here so that a port in use is a start failure the caller sees.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  const int one = 1;
  socklen_t length = sizeof bind_address;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&bind_address), sizeof bind_address) != 0 ||
      listen(fd, server->backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&bind_address), &length) != 0) {
    debug_server_line("[%s] server:0x%08x:%d\n", address, port);
    debug_server_line("[%s//] server:0x%08x:%d\n", address, port);
    close(fd);
    return nullptr;
  }
  // Accepted sockets inherit these from the listening socket (Linux copies the
  // socket), which saves three calls per connection on the listener's path.
  // The listener's own accept ignores the timeouts: it retries.
  const timeval timeout{kReadTimeoutMicros / 1000000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  server->address = bind_address;
  server->chain = chain;
  server->listen_socket = fd;
  pthread_mutex_lock(&server->mutex);
  server->stopping = false;
  server->stop_begun.store(false);
  pthread_mutex_unlock(&server->mutex);
  if (pthread_create(&server->thread, nullptr, listener_thread, server) != 0) {
    close(fd);
    server->listen_socket = -1;
    std::memset(&server->address, 0, sizeof server->address);
    server->chain = nullptr;
    return nullptr;
  }
  server->running = true;
  return server;
}

uint16_t CHttpServ_bound_port(CHttpServ* server) {
  if (!server || !server->running) return 0;
  return ntohs(server->address.sin_port);
}

namespace {

// How long a connection thread without a connection waits for the next one.
constexpr long kIdleThreadMillis = 10 * 1000;

void block_signals_of_connection_threads() {
  // File bodies go out with sendfile and TLS writes with write, neither of
  // which can say MSG_NOSIGNAL: a peer that went away must fail the write,
  // not end the process. Stop signals belong to the main thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// Under the mutex: takes a waiting thread off the idle stack.
void remove_idle_worker(CHttpServ* server, CHttpWorker* worker) {
  for (CHttpWorker** link = &server->idle; *link; link = &(*link)->next) {
    if (*link == worker) {
      *link = worker->next;
      return;
    }
  }
}

// Waits to be handed a connection; null when none came within the idle time or
// the server stops. The wait is on the thread's own semaphore, so that handing
// over a connection costs the listener one post and the thread no second turn
// at the server's mutex.
CHttpConn* wait_for_connection(CHttpWorker* worker) {
  CHttpServ* server = worker->server;
  const timespec deadline = monotonic_after_millis(kIdleThreadMillis);
  for (;;) {
    if (sem_clockwait(&worker->handed, CLOCK_MONOTONIC, &deadline) == 0) break;
    if (errno == EINTR) continue;
    // Timed out, unless the listener took this thread off the idle stack
    // meanwhile: then its post is on the way.
    pthread_mutex_lock(&server->mutex);
    const bool taken = worker->conn != nullptr;
    if (!taken) remove_idle_worker(server, worker);
    pthread_mutex_unlock(&server->mutex);
    if (!taken) return nullptr;
    while (sem_wait(&worker->handed) != 0) {
    }
    break;
  }
  pthread_mutex_lock(&server->mutex);
  CHttpConn* conn = worker->conn;
  worker->conn = nullptr;
  pthread_mutex_unlock(&server->mutex);
  return conn;
}

// Serves connections until none comes within the idle time or the server stops.
void* worker_thread(void* arg) {
  CHttpWorker* worker = static_cast<CHttpWorker*>(arg);
  CHttpServ* server = worker->server;
  block_signals_of_connection_threads();
  CHttpConn* conn = worker->conn;  // the first one comes with the thread
  worker->conn = nullptr;
  while (conn) {
    server->on_connection(conn);

    // The connection leaves the list before its descriptor is closed, so a stop
    // never shuts down a descriptor that was reused meanwhile.
    const int socket = conn->socket;
    pthread_mutex_lock(&server->mutex);
    unlink_connection(server, conn);
    if (--server->active == 0) pthread_cond_broadcast(&server->cond);
    const bool stopping = server->stopping;
    if (!stopping) {
      worker->next = server->idle;
      server->idle = worker;
    }
    pthread_mutex_unlock(&server->mutex);
    close(socket);
    delete conn;
    conn = stopping ? nullptr : wait_for_connection(worker);
  }
  pthread_mutex_lock(&server->mutex);
  worker->next = server->finished;
  server->finished = worker;
  if (--server->threads == 0) pthread_cond_broadcast(&server->cond);
  pthread_mutex_unlock(&server->mutex);
  return nullptr;
}

// Under the mutex: empties the idle stack, waking each thread with no
// connection, which makes it end.
void wake_idle_workers(CHttpServ* server) {
  while (CHttpWorker* worker = server->idle) {
    server->idle = worker->next;
    sem_post(&worker->handed);
  }
}

// Joins and frees threads that have ended; call without the mutex.
void join_workers(CHttpWorker* list) {
  while (list) {
    CHttpWorker* next = list->next;
    pthread_join(list->thread, nullptr);
    sem_destroy(&list->handed);
    delete list;
    list = next;
  }
}

// A new thread for `conn`; false (and nothing started) when it cannot be made.
bool start_worker(CHttpServ* server, CHttpConn* conn) {
  CHttpWorker* worker = new (std::nothrow) CHttpWorker{};
  if (!worker) return false;
  worker->server = server;
  worker->conn = conn;
  sem_init(&worker->handed, 0, 0);
  pthread_mutex_lock(&server->mutex);
  ++server->threads;
  pthread_mutex_unlock(&server->mutex);
  if (pthread_create(&worker->thread, nullptr, worker_thread, worker) == 0) return true;
  pthread_mutex_lock(&server->mutex);
  if (--server->threads == 0) pthread_cond_broadcast(&server->cond);
  pthread_mutex_unlock(&server->mutex);
  sem_destroy(&worker->handed);
  delete worker;
  return false;
}

void* listener_thread(void* arg) {
  CHttpServ* server = static_cast<CHttpServ*>(arg);
  const unsigned address = ntohl(server->address.sin_addr.s_addr);
  const int port = ntohs(server->address.sin_port);
  debug_server_line("[%s] server:0x%08x:%d\n", address, port);
  block_signals_of_connection_threads();  // the threads it starts inherit this
  const int listen_socket = server->listen_socket;
  for (;;) {
    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    const int fd = accept4(listen_socket, reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC);
    const int accept_error = fd < 0 ? errno : 0;
    if (fd < 0) {
      pthread_mutex_lock(&server->mutex);
      const bool stopping = server->stopping;
      pthread_mutex_unlock(&server->mutex);
      if (stopping) break;
      // Out of descriptors or memory only ends when connections do; retrying at
      // once would just spin, as the waiting connection stays in the backlog.
      if (accept_error == EMFILE || accept_error == ENFILE || accept_error == ENOBUFS || accept_error == ENOMEM)
        usleep(10000);
      else if (accept_error != EINTR && accept_error != ECONNABORTED && accept_error != EAGAIN)
        usleep(1000);
      continue;
    }
    CHttpConn* conn = new (std::nothrow) CHttpConn{};
    if (!conn) {
      close(fd);
      continue;
    }
    conn->server = server;
    conn->socket = fd;
    conn->peer = peer;
    conn->state.store(CONN_WAITING_FOR_HEAD, std::memory_order_relaxed);

    // A waiting thread takes the connection; only when none waits is one made.
    pthread_mutex_lock(&server->mutex);
    const bool stopping = server->stopping;
    CHttpWorker* worker = nullptr;
    CHttpWorker* ended = nullptr;
    if (!stopping) {
      ++server->active;
      ++server->accepted;
      link_connection(server, conn);
      worker = server->idle;
      if (worker) {
        server->idle = worker->next;
        worker->conn = conn;
      }
      ended = server->finished;
      server->finished = nullptr;
    }
    pthread_mutex_unlock(&server->mutex);
    if (stopping) {
      close(fd);
      delete conn;
      break;
    }
    if (worker) sem_post(&worker->handed);
    join_workers(ended);
    if (!worker && !start_worker(server, conn)) {
      pthread_mutex_lock(&server->mutex);
      unlink_connection(server, conn);
      --server->accepted;
      if (--server->active == 0) pthread_cond_broadcast(&server->cond);
      pthread_mutex_unlock(&server->mutex);
      close(fd);
      delete conn;
    }
  }
  close(listen_socket);
  pthread_mutex_lock(&server->mutex);
  wait_for_no_connections(server, -1);
  // Every thread now waits idle or is ending: wake the idle ones and join all.
  wake_idle_workers(server);
  while (server->threads > 0) pthread_cond_wait(&server->cond, &server->mutex);
  CHttpWorker* ended = server->finished;
  server->finished = nullptr;
  pthread_mutex_unlock(&server->mutex);
  join_workers(ended);
  usleep(1000);
  debug_server_line("[%s//] server:0x%08x:%d\n", address, port);

  pthread_mutex_lock(&server->mutex);
  server->stopping = false;
  pthread_mutex_unlock(&server->mutex);
  server->listen_socket = -1;
  clear_running_fields(server);
  return nullptr;
}

// How long connections still busy after the grace period and its hook may take
// to end by themselves before their sockets are shut down.
constexpr long kAfterGraceMillis = 1000;
constexpr long kHookRepeatMillis = 100;

}  // namespace

CHttpServ* CHttpServ_stop_within(CHttpServ* server, long grace_millis, CHttpServGraceHook on_grace_over,
                                 void* argument) {
  if (!server || !server->running) return server;
  sockaddr_in wake = server->address;
  const int listen_socket = server->listen_socket;
  // Connections between requests or inside a head end at once; idle threads too.
  pthread_mutex_lock(&server->mutex);
  server->stopping = true;
  server->stop_begun.store(true);
  shutdown_connections(server, CONN_WAITING_FOR_HEAD, SHUT_RD);
  wake_idle_workers(server);
  pthread_mutex_unlock(&server->mutex);
  if (wake.sin_addr.s_addr == htonl(INADDR_ANY)) wake.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool woken = false;
  if (fd >= 0) {
    woken = connect(fd, reinterpret_cast<sockaddr*>(&wake), sizeof wake) == 0;
    close(fd);
  }
  // A full backlog can refuse the wake-up connection; shutting the listening
  // socket down also ends a blocked accept.
  if (!woken) shutdown(listen_socket, SHUT_RDWR);

  // Requests already being answered get the grace period; then the hook (the
  // host interrupts its running pages), again every little while, as a page
  // that was just starting may only now be ready to be interrupted; after a
  // last short wait the sockets of whatever is still open are shut down so
  // that no send or read waits any longer.
  if (grace_millis >= 0) {
    pthread_mutex_lock(&server->mutex);
    if (!wait_for_no_connections(server, grace_millis)) {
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
  pthread_join(server->thread, nullptr);
  server->running = false;
  std::memset(&server->thread, 0, sizeof server->thread);
  return server;
}

CHttpServ* CHttpServ_stop(CHttpServ* server) { return CHttpServ_stop_within(server, -1, nullptr, nullptr); }

CHttpServ* CHttpServ_destroy(CHttpServ* server) {
  if (!server) return nullptr;
  CHttpServ_stop(server);
  if (server->tls_context) SSL_CTX_free(server->tls_context);
  server->tls_context = nullptr;
  pthread_cond_destroy(&server->cond);
  pthread_mutex_destroy(&server->mutex);
  return server;
}

unsigned CHttpServ_active_connections(CHttpServ* server) {
  if (!server) return 0;
  pthread_mutex_lock(&server->mutex);
  const unsigned active = server->active;
  pthread_mutex_unlock(&server->mutex);
  return active;
}

unsigned long long CHttpServ_accepted_connections(CHttpServ* server) {
  if (!server) return 0;
  pthread_mutex_lock(&server->mutex);
  const unsigned long long accepted = server->accepted;
  pthread_mutex_unlock(&server->mutex);
  return accepted;
}

namespace {

int not_found_handler(CHttpHandler*, CContext* context) {
  static const char answer[] = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  context->send(context->io, answer, sizeof answer - 1, 0);
  return 0;
}

}  // namespace

CHttpHandler CHttpServ_not_found = {not_found_handler, nullptr};

void* CContext_on_accepted(void* arg) {
  CHttpConn* conn = static_cast<CHttpConn*>(arg);
  debug_client_line("[%s] client:%d, 0x%08x:%d\n", "CContext_on_accepted", conn);
  try {
    serve_requests(conn, reinterpret_cast<void*>(static_cast<intptr_t>(conn->socket)), CContext_socket_send,
                   CContext_socket_recv);
  } catch (...) {
  }
  debug_client_line("[%s//] client:%d, 0x%08x:%d\n", "CContext_on_accepted", conn);
  return nullptr;
}

void* CContext_on_acceptedSSL(void* arg) {
  CHttpConn* conn = static_cast<CHttpConn*>(arg);
  debug_client_line("[%s] client:%d, 0x%08x:%d\n", "CContext_on_acceptedSSL", conn);
  SSL* ssl = SSL_new(conn->server->tls_context);
  if (ssl && SSL_set_fd(ssl, conn->socket) == 1 && SSL_accept(ssl) == 1) {
    try {
      serve_requests(conn, ssl, CContext_tls_send, CContext_tls_recv);
    } catch (...) {
    }
    SSL_shutdown(ssl);
  }
  if (ssl) SSL_free(ssl);
  debug_client_line("[%s//] client:%d, 0x%08x:%d\n", "CContext_on_acceptedSSL", conn);
  return nullptr;
}

void* CContext_on_accepted_sniff(void* arg) {
  CHttpConn* conn = static_cast<CHttpConn*>(arg);
  unsigned char first = 0;
  const long n = ::recv(conn->socket, &first, 1, MSG_PEEK);
  if (n != 1) return nullptr;  // the connection thread closes it
  return first == 0x16 ? CContext_on_acceptedSSL(conn) : CContext_on_accepted(conn);
}

namespace {

CHttpServ* start_tls(CHttpServ* server, uint32_t address, uint16_t port, CHttpHandler* chain,
                     const char* certificate_chain_file, const char* private_key_file, CHttpConnectionFn mode) {
  if (!server || !chain || !chain->handle || server->running || !certificate_chain_file || !private_key_file)
    return nullptr;
  server->tls_context = SSL_CTX_new(TLS_server_method());
  if (!server->tls_context) return nullptr;
  if (SSL_CTX_use_certificate_chain_file(server->tls_context, certificate_chain_file) == 1 &&
      SSL_CTX_use_PrivateKey_file(server->tls_context, private_key_file, SSL_FILETYPE_PEM) == 1) {
    server->on_connection = mode;
    if (CHttpServ_start(server, address, port, chain)) return server;
  }
  SSL_CTX_free(server->tls_context);
  server->tls_context = nullptr;
  server->on_connection = CContext_on_accepted;
  return nullptr;
}

}  // namespace

CHttpServ* CHttpServ_start_tls(CHttpServ* server, uint32_t address, uint16_t port, CHttpHandler* chain,
                               const char* certificate_chain_file, const char* private_key_file) {
  return start_tls(server, address, port, chain, certificate_chain_file, private_key_file, CContext_on_acceptedSSL);
}

CHttpServ* CHttpServ_start_tls_sniff(CHttpServ* server, uint32_t address, uint16_t port, CHttpHandler* chain,
                                     const char* certificate_chain_file, const char* private_key_file) {
  return start_tls(server, address, port, chain, certificate_chain_file, private_key_file,
                   CContext_on_accepted_sniff);
}
