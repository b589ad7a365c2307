#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/err.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <climits>
#include <memory>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <cstring>

#include "httpserv/ascii.h"
#include "httpserv/httpserv.h"

struct CHttpConn;
struct CHttpWorker;

// How the connections of a listener speak: plain HTTP, TLS, or TLS when the
// first byte opens a TLS handshake.
enum CHttpConnMode : int { MODE_PLAIN = 0, MODE_TLS = 1, MODE_SNIFF = 2 };

struct CHttpServ {
  pthread_t thread;
  bool running;  // pthread_t has no "none" value on Linux
  sockaddr_in address;
  CHttpHandler* chain;
  SSL_CTX* tls_context;
  int connection_mode;
  int backlog;
  pthread_mutex_t mutex;
  pthread_cond_t cond;  // broadcast when `active` drops to zero
  unsigned active;
  unsigned long long accepted;
  bool stopping;
  int listen_socket;
  // Read without the mutex by connections about to wait for a head.
  std::atomic<bool> stop_begun;
  // Under `mutex`: the open connections.
  CHttpConn* connections;

  // Connections waiting for bytes (between requests or inside a head) are in
  // one epoll set, watched by `connection_thread_count` threads that read
  // heads and answer the requests that are not pages themselves.
  int epoll_fd;
  int wake_fd;                         // readable once the connection threads are to end
  unsigned connection_threads_wanted;  // 0: from the CPUs this process may use
  unsigned connection_thread_count;
  pthread_t* connection_threads;
  std::atomic<long> next_sweep;  // when a connection thread next looks for timed-out connections

  // Pages run on a bounded set of worker threads, in arrival order; when all
  // are busy they wait in `queue`, at most `queue_max` of them (0: no bound).
  CHttpServPageTest page_test;
  CHttpServPageGate page_gate;
  CHttpServPageGateDone page_gate_done;
  void* page_gate_arg;
  unsigned workers_max;
  unsigned queue_max;
  pthread_mutex_t pool_mutex;
  pthread_cond_t work_cond;  // a page was queued, or the workers are to end
  pthread_cond_t done_cond;  // broadcast when `workers` drops to zero
  CHttpConn* queue_head;
  CHttpConn* queue_tail;
  unsigned queued;
  unsigned workers;       // started and not yet ended
  unsigned idle_workers;  // waiting for a page, or about to
  bool workers_quit;
  CHttpWorker* finished;  // ended, waiting to be joined

  // Head buffers that idle or closed connections gave back, for the next
  // heads: a kept-alive connection gives its head back after every request,
  // and a new one cost the allocator thousands of instructions.
  pthread_mutex_t heads_mutex;
  struct CHttpHead* spare_heads[16];
  unsigned spare_head_count;  // under heads_mutex

  CHttpServLimits limits;  // every field set (defaults filled in)
  // Bytes of page bodies being read or waiting for their page.
  std::atomic<unsigned long long> body_bytes_held;
  // Bytes of answers held for slow readers.
  std::atomic<unsigned long long> out_bytes_held;
};

// What a connection is doing, so that a stop can end those that only wait.
enum CHttpConnState : int { CONN_WAITING_FOR_HEAD = 0, CONN_IN_REQUEST = 1 };

// What a connection waits for in the epoll set.
enum CHttpConnPhase : int {
  PHASE_HEAD = 0,    // bytes of a head
  PHASE_BODY = 1,    // bytes of a page's body
  PHASE_WRITE = 2,   // room for the rest of an answer
  PHASE_LINGER = 3,  // the end of what a refused client still sends
};

// What happens once an answer held for a slow reader has gone out.
enum CHttpAfterOutput : int { AFTER_KEEP = 0, AFTER_CLOSE = 1, AFTER_LINGER = 2 };

// A request head being read, and the request parsed from it. It lives only
// while bytes of a head are on hand: an idle connection holds none.
struct CHttpHead {
  CHttpRequest request;
  std::unique_ptr<char[]> storage;  // the head's bytes when the limit is above the default
  CHttpQuery query;
  int have;      // bytes in request.buffer
  int searched;  // the blank line is not before this offset
  int checked;   // bytes before this offset hold no fault
  int length;    // of the parsed head, blank line included
  long started;  // when its first byte arrived (monotonic microseconds)
};

struct CHttpConn {
  CHttpServ* server;
  int socket;
  sockaddr_in peer;
  std::atomic<int> state;
  // While the connection waits in the epoll set: when the sweep ends its wait
  // (0 otherwise). Stored last before the connection is armed and exchanged
  // first when a thread takes it, which also hands the fields below over.
  std::atomic<long> deadline;
  CHttpConn* prev;  // the server's list of open connections, under its mutex
  CHttpConn* next;
  int mode;
  bool announced;   // the connection's start debug line was written
  bool queue_full;  // the page queue was full: the handlers answer 503 at once
  SSL* ssl;
  CHttpHead* head;
  CHttpConn* queued_next;  // in the page queue, under the pool mutex
  void* gate_turn;         // the page gate's turn for the current page, if any
  std::atomic<int> phase;  // read by the sweep once it took the deadline

  // The part of an answer the socket did not take at once: bytes, then a
  // file region.
  char* out;
  size_t out_size;
  size_t out_sent;
  size_t out_capacity;
  int out_file;  // -1: none
  off_t out_file_offset;
  size_t out_file_left;
  // When bytes last left (monotonic microseconds), and the bytes the copy
  // holds: read by a send that needs room under the send budget.
  std::atomic<long> out_progress;
  std::atomic<size_t> out_held;
  int after_output;

  // A page's body, read before the page is queued.
  char* body;
  size_t body_length;
  size_t body_have;
  size_t body_held;  // counted in the server's body_bytes_held
  long body_started;
  long window_start;  // 0 while the body may still take its time
  size_t window_have;

  // Whether the request in hand declared a body the server did not read
  // (a refusal then lingers), and how much may still be dropped.
  bool body_unread;
  size_t linger_left;
  long linger_until;
  bool client_gone;
};

// A page worker, kept on the finished list until it is joined.
struct CHttpWorker {
  CHttpServ* server;
  pthread_t thread;  // set by the worker itself as it ends
  CHttpWorker* next;
};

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
// and then cannot hold a descriptor for hours.
constexpr long kReadTimeoutMicros = 6L * 1000 * 1000;
constexpr long kHeadDeadlineMicros = 10L * 1000 * 1000;
// How often waiting connections are checked against their deadlines.
constexpr long kSweepMillis = 100;
// How long a page worker without a page waits for the next one before ending.
constexpr long kIdleWorkerMillis = 10 * 1000;
constexpr unsigned kDefaultWorkers = 64;
// How long a page worker that answered a kept connection waits for the
// connection's next request before handing it back to the epoll set.
constexpr int kFollowMillis = 1;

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

const char* connection_name(const CHttpConn* conn) {
  return conn->mode == MODE_TLS ? "CContext_on_acceptedSSL" : "CContext_on_accepted";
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
                                      "Request header fields are too large\n", "Missing or repeated Host header\n",
                                      "HTTP version not supported\n"};
  const char* body = (code >= 2 && code <= 6) ? texts[code - 2] : "Bad Request\n";
  if (code == 4)
    send_error_answer(io, send_fn, 431, "Request Header Fields Too Large", body);
  else if (code == 6)
    send_error_answer(io, send_fn, 505, "HTTP Version Not Supported", body);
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

// ---------------------------------------------------------------------------
// Connections: each is owned by at most one thread at a time. Between owners
// it waits in the epoll set (armed once, EPOLLONESHOT) or in the page queue.

void connection_io(const CHttpConn* conn, void** io, CContextSendFn* send_fn, CContextRecvFn* recv_fn) {
  if (conn->ssl) {
    *io = conn->ssl;
    *send_fn = CContext_tls_send;
    *recv_fn = CContext_tls_recv;
  } else {
    *io = reinterpret_cast<void*>(static_cast<intptr_t>(conn->socket));
    *send_fn = CContext_socket_send;
    *recv_fn = CContext_socket_recv;
  }
}

CHttpHead* take_head(CHttpServ* server) {
  CHttpHead* head = nullptr;
  pthread_mutex_lock(&server->heads_mutex);
  if (server->spare_head_count > 0) head = server->spare_heads[--server->spare_head_count];
  pthread_mutex_unlock(&server->heads_mutex);
  if (head) return head;
  head = new (std::nothrow) CHttpHead;
  const unsigned limit = server->limits.head_max_bytes;
  if (!head || limit == CHTTP_BUFSIZE) return head;
  if (limit > CHTTP_BUFSIZE) {
    head->storage.reset(new (std::nothrow) char[limit + 1]);
    if (!head->storage) {
      delete head;
      return nullptr;
    }
    head->request.buffer = head->storage.get();
  }
  head->request.capacity = static_cast<int>(limit);
  return head;
}

void give_back_head(CHttpServ* server, CHttpHead* head) {
  if (!head) return;
  pthread_mutex_lock(&server->heads_mutex);
  const bool kept = server->spare_head_count < std::size(server->spare_heads);
  if (kept) server->spare_heads[server->spare_head_count++] = head;
  pthread_mutex_unlock(&server->heads_mutex);
  if (!kept) delete head;
}

// A page that had its turn from the page gate hands it on.
void give_back_turn(CHttpConn* conn) {
  void* turn = conn->gate_turn;
  if (!turn) return;
  conn->gate_turn = nullptr;
  conn->server->page_gate_done(conn->server->page_gate_arg, turn);
}

// Gives a page body back, and its share of the body budget.
void release_body(CHttpConn* conn) {
  std::free(conn->body);
  conn->body = nullptr;
  conn->body_length = conn->body_have = 0;
  if (conn->body_held) conn->server->body_bytes_held.fetch_sub(conn->body_held);
  conn->body_held = 0;
}

void release_output(CHttpConn* conn);

void close_connection(CHttpConn* conn) {
  CHttpServ* server = conn->server;
  give_back_turn(conn);
  if (conn->ssl) {
    if (SSL_is_init_finished(conn->ssl)) SSL_shutdown(conn->ssl);
    SSL_free(conn->ssl);
  }
  if (conn->announced) debug_client_line("[%s//] client:%d, 0x%08x:%d\n", connection_name(conn), conn);
  give_back_head(server, conn->head);
  conn->head = nullptr;
  release_output(conn);
  if (conn->out_file >= 0) close(conn->out_file);
  conn->out_file = -1;
  release_body(conn);
  // The connection leaves the list before its descriptor is closed, so a stop
  // never shuts down a descriptor that was reused meanwhile.
  const int socket = conn->socket;
  pthread_mutex_lock(&server->mutex);
  unlink_connection(server, conn);
  if (--server->active == 0) pthread_cond_broadcast(&server->cond);
  pthread_mutex_unlock(&server->mutex);
  close(socket);
  delete conn;
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer orders epoll_ctl before epoll_wait's return only for
// EPOLL_CTL_ADD: under it a taken connection leaves the set and is added again
// when armed, so that it sees the hand-over. Elsewhere one EPOLL_CTL_MOD re-arms.
constexpr bool kRearmByAdd = true;
#else
constexpr bool kRearmByAdd = false;
#endif

// Hands the connection to the epoll set until bytes arrive; the sweep shuts
// its receiving side once `deadline` has passed. The caller no longer owns it.
void arm_connection(CHttpConn* conn, long deadline, int operation) {
  epoll_event event{};
  // An answer waits for room; everything else for bytes.
  event.events = conn->phase.load(std::memory_order_relaxed) == PHASE_WRITE ? EPOLLOUT | EPOLLONESHOT
                                                                             : EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
  event.data.ptr = conn;
  const int epoll_fd = conn->server->epoll_fd;
  const int socket = conn->socket;
  if (kRearmByAdd) operation = EPOLL_CTL_ADD;
  conn->deadline.store(deadline, std::memory_order_release);
  if (epoll_ctl(epoll_fd, operation, socket, &event) != 0) {
    conn->deadline.exchange(0, std::memory_order_acq_rel);
    close_connection(conn);
  }
}

// Takes over a connection whose bytes arrived (or whose wait was cut short).
void take_connection(CHttpConn* conn) {
  conn->deadline.exchange(0, std::memory_order_acq_rel);
  if (kRearmByAdd) epoll_ctl(conn->server->epoll_fd, EPOLL_CTL_DEL, conn->socket, nullptr);
}

// The connection waits for the rest of its head, or for its next one. An idle
// connection gives its head buffer back.
void park_connection(CHttpConn* conn) {
  CHttpHead* head = conn->head;
  long deadline = monotonic_micros() + kReadTimeoutMicros;
  if (head && head->have > 0) {
    const long head_deadline = head->started + kHeadDeadlineMicros;
    if (head_deadline < deadline) deadline = head_deadline;
  } else if (head) {
    give_back_head(conn->server, head);
    conn->head = nullptr;
  }
  arm_connection(conn, deadline, EPOLL_CTL_MOD);
}


// ---------------------------------------------------------------------------
// Answers that the socket did not take at once wait in a copy (and a file
// region) and leave as the client reads, from the connection threads: a slow
// reader holds memory and a descriptor, never a thread.

bool output_pending(const CHttpConn* conn) { return conn->out_sent < conn->out_size || conn->out_file >= 0; }

// Makes room under the send budget for `extra` more held bytes: the held
// answers that made no progress for the longest are dropped (their
// connections shut, to be closed by the thread they wake). False when no
// stalled answer is left to drop.
bool make_room(CHttpConn* conn, size_t extra) {
  CHttpServ* server = conn->server;
  const unsigned long long budget = server->limits.send_budget_bytes;
  unsigned long long freed = 0;
  auto fits = [&] {
    const unsigned long long held = server->out_bytes_held.load();
    return (held > freed ? held - freed : 0) + extra <= budget;
  };
  if (fits()) return true;
  pthread_mutex_lock(&server->mutex);
  while (!fits()) {
    CHttpConn* oldest = nullptr;
    long oldest_progress = LONG_MAX;
    for (CHttpConn* other = server->connections; other; other = other->next) {
      // Only answers waiting in the epoll set for room: not being sent now.
      if (other == conn || other->phase.load(std::memory_order_relaxed) != PHASE_WRITE ||
          other->deadline.load(std::memory_order_relaxed) == 0)
        continue;
      const long progress = other->out_progress.load(std::memory_order_relaxed);
      if (progress < oldest_progress) {
        oldest_progress = progress;
        oldest = other;
      }
    }
    if (!oldest) break;
    long deadline = oldest->deadline.load();
    if (deadline != 0 && oldest->deadline.compare_exchange_strong(deadline, 0)) {
      shutdown(oldest->socket, SHUT_RDWR);
      freed += oldest->out_held.load(std::memory_order_relaxed);
    }
  }
  const bool room = fits();
  pthread_mutex_unlock(&server->mutex);
  return room;
}

void release_output(CHttpConn* conn) {
  std::free(conn->out);
  conn->out = nullptr;
  conn->out_size = conn->out_sent = conn->out_capacity = 0;
  const size_t held = conn->out_held.exchange(0, std::memory_order_relaxed);
  if (held) conn->server->out_bytes_held.fetch_sub(held);
}

bool append_output(CHttpConn* conn, const char* bytes, size_t length) {
  if (conn->out_sent == conn->out_size) conn->out_sent = conn->out_size = 0;
  const size_t need = conn->out_size + length;
  if (need > conn->out_capacity) {
    size_t capacity = conn->out_capacity < 16384 ? 16384 : conn->out_capacity * 2;
    if (capacity < need) capacity = need;
    const size_t more = capacity - conn->out_capacity;
    if (!make_room(conn, more)) return false;
    char* grown = static_cast<char*>(std::realloc(conn->out, capacity));
    if (!grown) return false;
    conn->out = grown;
    conn->out_capacity = capacity;
    conn->out_held.fetch_add(more, std::memory_order_relaxed);
    conn->server->out_bytes_held.fetch_add(more);
  }
  std::memcpy(conn->out + conn->out_size, bytes, length);
  conn->out_size += length;
  return true;
}

// Sets or clears O_NONBLOCK; the old flags, or -1.
int set_nonblocking(int fd, bool on) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return -1;
  const int wanted = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
  if (wanted != flags && fcntl(fd, F_SETFL, wanted) != 0) return -1;
  return flags;
}

// Writes what the transport takes now: the count (0 when it has no room), or
// -1 when the connection failed. A TLS write that found no room is retried
// later with the same bytes, as SSL_write requires.
long write_now(CHttpConn* conn, const char* bytes, size_t length, int flags) {
  if (!conn->ssl) {
    for (;;) {
      const long n = ::send(conn->socket, bytes, length, flags | MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
  }
  const int old_flags = set_nonblocking(conn->socket, true);
  if (old_flags < 0) return -1;
  // SSL_get_error reads this thread's error queue: a failure another
  // connection left there would turn a full socket into a failed write.
  ERR_clear_error();
  const int n = SSL_write(conn->ssl, bytes, length > INT_MAX ? INT_MAX : static_cast<int>(length));
  long result = n;
  if (n <= 0) {
    const int error = SSL_get_error(conn->ssl, n);
    result = error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ ? 0 : -1;
  }
  if (!(old_flags & O_NONBLOCK)) fcntl(conn->socket, F_SETFL, old_flags);
  return result;
}

// Reads what has arrived: the count, 0 when nothing is there yet, -1 at the
// end of the input or on a failure.
long read_now(CHttpConn* conn, char* into, size_t length) {
  if (!conn->ssl) {
    for (;;) {
      const long n = ::recv(conn->socket, into, length, MSG_DONTWAIT);
      if (n > 0) return n;
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
  }
  const int old_flags = set_nonblocking(conn->socket, true);
  if (old_flags < 0) return -1;
  ERR_clear_error();
  const int n = SSL_read(conn->ssl, into, length > INT_MAX ? INT_MAX : static_cast<int>(length));
  long result = n;
  if (n <= 0) result = SSL_get_error(conn->ssl, n) == SSL_ERROR_WANT_READ ? 0 : -1;
  if (!(old_flags & O_NONBLOCK)) fcntl(conn->socket, F_SETFL, old_flags);
  return result;
}

enum Flush { FLUSH_DONE, FLUSH_AGAIN, FLUSH_FAILED };

// Sends the held bytes, then the held file region, as far as the socket
// takes them.
Flush flush_output(CHttpConn* conn) {
  for (;;) {
    while (conn->out_sent < conn->out_size) {
      const long n = write_now(conn, conn->out + conn->out_sent, conn->out_size - conn->out_sent, 0);
      if (n < 0) return FLUSH_FAILED;
      if (n == 0) return FLUSH_AGAIN;
      conn->out_sent += static_cast<size_t>(n);
      conn->out_progress.store(monotonic_micros(), std::memory_order_relaxed);
    }
    if (conn->out_file < 0) break;
    if (conn->out_file_left == 0) {
      close(conn->out_file);
      conn->out_file = -1;
      break;
    }
    if (conn->ssl) {
      // TLS encrypts from memory: the file goes through the byte buffer.
      char chunk[16384];
      const size_t want = conn->out_file_left < sizeof chunk ? conn->out_file_left : sizeof chunk;
      ssize_t got;
      do got = pread(conn->out_file, chunk, want, conn->out_file_offset);
      while (got < 0 && errno == EINTR);
      if (got <= 0 || !append_output(conn, chunk, static_cast<size_t>(got))) return FLUSH_FAILED;
      conn->out_file_offset += got;
      conn->out_file_left -= static_cast<size_t>(got);
      continue;
    }
    const int old_flags = set_nonblocking(conn->socket, true);
    if (old_flags < 0) return FLUSH_FAILED;
    Flush result = FLUSH_DONE;
    while (conn->out_file_left > 0) {
      constexpr size_t kLargestCall = size_t{1} << 30;
      const ssize_t sent = sendfile(conn->socket, conn->out_file, &conn->out_file_offset,
                                    conn->out_file_left < kLargestCall ? conn->out_file_left : kLargestCall);
      if (sent > 0) {
        conn->out_file_left -= static_cast<size_t>(sent);
        conn->out_progress.store(monotonic_micros(), std::memory_order_relaxed);
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      // A file that ended early, or a peer that left, ends the connection.
      result = sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? FLUSH_AGAIN : FLUSH_FAILED;
      break;
    }
    if (!(old_flags & O_NONBLOCK)) fcntl(conn->socket, F_SETFL, old_flags);
    if (result != FLUSH_DONE) return result;
  }
  release_output(conn);  // the copy only lives while a slow reader needs it
  return FLUSH_DONE;
}

void serve_connection(CHttpConn* conn, bool bytes_ready);
void resume_linger(CHttpConn* conn);

// Closes after a refusal without losing the answer: the sending side is shut,
// what the client still sends is read and dropped within the bounds, then the
// connection closes, so that the client reads the answer rather than a reset.
void start_linger(CHttpConn* conn) {
  const CHttpServLimits& limits = conn->server->limits;
  if (conn->ssl || !connection_waits_for_head(conn)) {
    close_connection(conn);
    return;
  }
  shutdown(conn->socket, SHUT_WR);
  conn->linger_left = limits.linger_bytes;
  conn->linger_until = monotonic_micros() + limits.linger_millis * 1000;
  conn->phase.store(PHASE_LINGER, std::memory_order_relaxed);
  resume_linger(conn);
}

void resume_linger(CHttpConn* conn) {
  char dropped[16384];
  for (;;) {
    if (conn->linger_left == 0 || monotonic_micros() >= conn->linger_until) break;
    const size_t want = conn->linger_left < sizeof dropped ? conn->linger_left : sizeof dropped;
    const long n = recv(conn->socket, dropped, want, MSG_DONTWAIT);
    if (n > 0) {
      conn->linger_left -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      arm_connection(conn, conn->linger_until, EPOLL_CTL_MOD);
      return;
    }
    break;
  }
  close_connection(conn);
}

// The answer in hand went out whole: the connection goes on as it was to.
void finish_answer(CHttpConn* conn) {
  conn->phase.store(PHASE_HEAD, std::memory_order_relaxed);
  switch (conn->after_output) {
    case AFTER_KEEP:
      if (!connection_waits_for_head(conn)) {
        close_connection(conn);
        return;
      }
      serve_connection(conn, false);
      return;
    case AFTER_LINGER:
      start_linger(conn);
      return;
    default:
      close_connection(conn);
      return;
  }
}

// Hands an answer the socket did not take whole to the connection threads.
void wait_for_room(CHttpConn* conn, int after) {
  conn->after_output = after;
  conn->out_progress.store(monotonic_micros(), std::memory_order_relaxed);
  conn->phase.store(PHASE_WRITE, std::memory_order_relaxed);
  arm_connection(conn, conn->out_progress + conn->server->limits.send_timeout_millis * 1000, EPOLL_CTL_MOD);
}

void resume_output(CHttpConn* conn) {
  const Flush flush = flush_output(conn);
  if (flush == FLUSH_FAILED) {
    close_connection(conn);
    return;
  }
  if (flush == FLUSH_AGAIN) {
    const long deadline =
        conn->out_progress.load(std::memory_order_relaxed) + conn->server->limits.send_timeout_millis * 1000;
    if (monotonic_micros() >= deadline) {
      close_connection(conn);  // the client stopped reading
      return;
    }
    arm_connection(conn, deadline, EPOLL_CTL_MOD);
    return;
  }
  finish_answer(conn);
}

void reset_head(CHttpHead* head, int carried) {
  CHttpRequest_reset(&head->request);
  CHttpQuery_reset(&head->query);
  head->have = carried;
  head->searched = 0;
  head->checked = 0;
  head->length = 0;
  // A head begins with its first byte, which for a pipelined request is already here.
  head->started = carried > 0 ? monotonic_micros() : 0;
}

enum HeadScan { SCAN_MORE, SCAN_BLANK, SCAN_FAULT, SCAN_FULL };

// Looks at the bytes that arrived since the last look.
HeadScan scan_head(CHttpHead* head) {
  const char* buffer = head->request.buffer;
  if (head->have >= 4) {
    if (find_blank_line(buffer, head->searched - 3, head->have) >= 0) return SCAN_BLANK;
    head->searched = head->have;
  }
  if (head_has_fault(buffer, head->checked, head->have)) return SCAN_FAULT;  // the parser names the error
  head->checked = head->have - 1;
  return head->have == head->request.capacity ? SCAN_FULL : SCAN_MORE;
}

// Parses a whole (or faulty, or full) head. True when the request goes on to
// the handlers; otherwise its error answer went out and the connection closed.
bool parse_head(CHttpConn* conn, HeadScan scan) {
  CHttpHead* head = conn->head;
  conn->state.store(CONN_IN_REQUEST);
  void* io;
  CContextSendFn send_fn;
  CContextRecvFn recv_fn;
  connection_io(conn, &io, &send_fn, &recv_fn);
  int head_error = 0;
  head->length = scan == SCAN_FULL ? -1 : CHttpRequest_parse(&head->request, head->have, &head_error);
  if (head->length >= 0) {
    head_error = CHttpRequest_check_host_version(&head->request);
    if (head_error != 0) head->length = -1;
  }
  // A refused head is answered at once; what the client still sends behind
  // it is read away before the close, so that it reads the answer.
  if (head->length < 0) {
    send_head_error(io, send_fn, scan == SCAN_FULL ? 4 : head_error);
    start_linger(conn);
    return false;
  }
  int query_error = 0;
  if (CHttpQuery_parse(&head->query, head->request.target, &query_error) < 0) {
    send_query_error(io, send_fn, query_error);
    start_linger(conn);
    return false;
  }
  return true;
}

// Reading ended before a whole head: nothing read ends the connection quietly
// (a kept connection's normal end), a head past its deadline too, and a part
// of a head gets the 400 answer.
void end_unfinished_head(CHttpConn* conn) {
  conn->state.store(CONN_IN_REQUEST);
  const CHttpHead* head = conn->head;
  if (head && head->have > 0 && monotonic_micros() - head->started < kHeadDeadlineMicros) {
    void* io;
    CContextSendFn send_fn;
    CContextRecvFn recv_fn;
    connection_io(conn, &io, &send_fn, &recv_fn);
    send_head_error(io, send_fn, 1);
  }
  close_connection(conn);
}

bool ensure_head(CHttpConn* conn) {
  if (conn->head) return true;
  conn->head = take_head(conn->server);
  if (!conn->head) {
    close_connection(conn);
    return false;
  }
  reset_head(conn->head, 0);
  return true;
}

// Reads what has arrived of a plain head without waiting for more. True when
// a whole head is parsed; otherwise the connection went back to the epoll set
// or closed. `bytes_ready`: the epoll set reported the socket readable (after
// a request, with nothing carried over, the connection waits there at once).
bool read_plain_head(CHttpConn* conn, bool bytes_ready) {
  if (!bytes_ready && (!conn->head || conn->head->have == 0)) {
    park_connection(conn);
    return false;
  }
  if (!ensure_head(conn)) return false;
  CHttpHead* head = conn->head;
  for (;;) {
    const HeadScan scan = scan_head(head);
    if (scan != SCAN_MORE) return parse_head(conn, scan);
    if (head->have > 0 && monotonic_micros() - head->started >= kHeadDeadlineMicros) {
      close_connection(conn);  // too slow to deserve an answer
      return false;
    }
    const long n = recv(conn->socket, head->request.buffer + head->have,
                        static_cast<size_t>(head->request.capacity - head->have), MSG_DONTWAIT);
    if (n > 0) {
      if (head->have == 0) head->started = monotonic_micros();
      head->have += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      park_connection(conn);
      return false;
    }
    // The peer stopped sending, the read failed, or a stop or the sweep shut
    // the receiving side.
    end_unfinished_head(conn);
    return false;
  }
}

// Reads a TLS head, waiting for its records (each read at most the read
// timeout, the whole head at most the head deadline). Returns as
// read_plain_head does.
bool read_tls_head(CHttpConn* conn, bool bytes_ready) {
  if (!bytes_ready && (!conn->head || conn->head->have == 0) && !SSL_has_pending(conn->ssl)) {
    park_connection(conn);
    return false;
  }
  if (!ensure_head(conn)) return false;
  CHttpHead* head = conn->head;
  bool timeout_shortened = false;
  HeadScan scan;
  for (;;) {
    scan = scan_head(head);
    if (scan != SCAN_MORE) break;
    if (head->have > 0) {
      // The socket timeout bounds each read; near the deadline it must also
      // end the read at the deadline.
      const long left = head->started + kHeadDeadlineMicros - monotonic_micros();
      if (left <= 0) {
        if (timeout_shortened) set_read_timeout(conn->socket, kReadTimeoutMicros);
        close_connection(conn);
        return false;
      }
      if (left < kReadTimeoutMicros) {
        set_read_timeout(conn->socket, left);
        timeout_shortened = true;
      }
    }
    const long n = CContext_tls_recv(conn->ssl, head->request.buffer + head->have,
                                     static_cast<size_t>(head->request.capacity - head->have), 0);
    if (n <= 0) {
      if (timeout_shortened) set_read_timeout(conn->socket, kReadTimeoutMicros);
      end_unfinished_head(conn);
      return false;
    }
    if (head->have == 0) head->started = monotonic_micros();
    head->have += static_cast<int>(n);
  }
  if (timeout_shortened) set_read_timeout(conn->socket, kReadTimeoutMicros);
  return parse_head(conn, scan);
}

bool read_head(CHttpConn* conn, bool bytes_ready) {
  return conn->ssl ? read_tls_head(conn, bytes_ready) : read_plain_head(conn, bytes_ready);
}

// ---------------------------------------------------------------------------
// Page bodies are read here, before the page is queued, so that no worker
// waits for a client's bytes.

enum BodyStep {
  BODY_QUEUE,  // the body (if any) is in hand: the page may be queued
  BODY_HERE,   // the handlers refuse the request at once, on this thread
  BODY_LEFT,   // the connection waits for more of the body, or has closed
};

bool page_queue_full(CHttpServ* server);

bool is_continue_expectation(const char* value) {
  const char* begin = value;
  const char* end = value + std::strlen(value);
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
  return end - begin == 12 && ascii_iequals_n(begin, "100-continue", 12);
}

// True when the body has fallen behind: after its free time it must bring
// body_min_bytes in every window. Starts the windows when their time comes.
bool body_too_slow(CHttpConn* conn, long now) {
  const CHttpServLimits& limits = conn->server->limits;
  const long free_until = conn->body_started + limits.body_timeout_millis * 1000;
  if (now < free_until) return false;
  const long window = limits.body_window_millis * 1000;
  if (conn->window_start == 0) {
    conn->window_start = free_until;
    conn->window_have = 0;
  }
  while (now >= conn->window_start + window) {
    if (conn->window_have < limits.body_min_bytes) return true;
    conn->window_start += window;
    conn->window_have = 0;
  }
  return false;
}

// When the body fails unless more of it comes.
long body_deadline(const CHttpConn* conn) {
  const CHttpServLimits& limits = conn->server->limits;
  const long window = limits.body_window_millis * 1000;
  if (conn->window_start == 0) return conn->body_started + limits.body_timeout_millis * 1000 + window;
  return conn->window_start + (conn->window_have < limits.body_min_bytes ? window : 2 * window);
}

void refuse_slow_body(CHttpConn* conn) {
  static const char answer[] =
      "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 16\r\n"
      "Connection: close\r\n\r\nRequest Timeout\n";
  release_body(conn);
  conn->phase.store(PHASE_HEAD, std::memory_order_relaxed);
  conn->state.store(CONN_IN_REQUEST);
  if (CHttpServ_debug_enabled()) {
    std::printf("!Request body too slow. client:%d\n", conn->socket);
    std::fflush(stdout);
  }
  if (write_now(conn, answer, sizeof answer - 1, 0) != static_cast<long>(sizeof answer - 1)) {
    close_connection(conn);
    return;
  }
  start_linger(conn);
}

// Reads what has arrived of the body; waits in the epoll set for the rest.
BodyStep read_page_body(CHttpConn* conn) {
  for (;;) {
    while (conn->body_have < conn->body_length) {
      const long n = read_now(conn, conn->body + conn->body_have, conn->body_length - conn->body_have);
      if (n <= 0) {
        const long now = monotonic_micros();
        if (body_too_slow(conn, now)) {
          refuse_slow_body(conn);
          return BODY_LEFT;
        }
        if (n < 0) {
          close_connection(conn);  // the client left before its body was whole
          return BODY_LEFT;
        }
        conn->phase.store(PHASE_BODY, std::memory_order_relaxed);
        if (!connection_waits_for_head(conn)) {  // a stop ends bodies still coming
          close_connection(conn);
          return BODY_LEFT;
        }
        arm_connection(conn, body_deadline(conn), EPOLL_CTL_MOD);
        return BODY_LEFT;
      }
      conn->body_have += static_cast<size_t>(n);
      // Bytes count toward the window they arrive in, once the windows began.
      const long free_until = conn->body_started + conn->server->limits.body_timeout_millis * 1000;
      if (conn->window_start == 0 && monotonic_micros() >= free_until) {
        conn->window_start = free_until;
        conn->window_have = 0;
      }
      if (conn->window_start != 0) conn->window_have += static_cast<size_t>(n);
    }
    conn->body[conn->body_length] = 0;
    conn->phase.store(PHASE_HEAD, std::memory_order_relaxed);
    conn->state.store(CONN_IN_REQUEST);
    return BODY_QUEUE;
  }
}

// Decides how a page request's body is had: read here within the body budget,
// or left unread for a refusal the handlers answer at once.
BodyStep begin_page_body(CHttpConn* conn) {
  CHttpServ* server = conn->server;
  CHttpHead* head = conn->head;
  const CHttpRequest* request = &head->request;
  const char* coding = CHttpRequest_header(request, "Transfer-Encoding");
  if (coding && *coding) return BODY_HERE;
  unsigned long long declared = 0;
  if (CHttpRequest_content_length(request, &declared) < 0) return BODY_HERE;
  const char* expect = CHttpRequest_header(request, "Expect");
  const bool continue_wanted = expect && *expect;
  if (continue_wanted && !is_continue_expectation(expect)) return BODY_HERE;
  if (declared > server->limits.page_body_limit) return BODY_HERE;
  if (declared == 0) return BODY_QUEUE;
  // A full queue is answered before any body is read.
  if (page_queue_full(server)) {
    conn->queue_full = true;
    return BODY_HERE;
  }
  // One body is always let in when no other is held, so that an upload limit
  // above the budget still works.
  unsigned long long held = server->body_bytes_held.load();
  do {
    if (held != 0 && held + declared > server->limits.body_budget_bytes) {
      conn->queue_full = true;
      return BODY_HERE;
    }
  } while (!server->body_bytes_held.compare_exchange_weak(held, held + declared));
  conn->body_held = static_cast<size_t>(declared);
  conn->body = static_cast<char*>(std::malloc(static_cast<size_t>(declared) + 1));
  if (!conn->body) {
    release_body(conn);
    conn->queue_full = true;
    return BODY_HERE;
  }
  conn->body_length = static_cast<size_t>(declared);
  // Bytes that came behind the head start the body; what follows it stays
  // for the next request.
  const size_t behind = static_cast<size_t>(head->have - head->length);
  const size_t taken = behind < conn->body_length ? behind : conn->body_length;
  char* after_head = head->request.buffer + head->length;
  std::memcpy(conn->body, after_head, taken);
  std::memmove(after_head, after_head + taken, behind - taken);
  head->have -= static_cast<int>(taken);
  conn->body_have = taken;
  conn->body_started = monotonic_micros();
  conn->window_start = 0;
  conn->window_have = 0;
  if (continue_wanted && conn->body_have < conn->body_length) {
    static const char go_on[] = "HTTP/1.1 100 Continue\r\n\r\n";
    if (write_now(conn, go_on, sizeof go_on - 1, 0) != static_cast<long>(sizeof go_on - 1)) {
      close_connection(conn);
      return BODY_LEFT;
    }
  }
  return read_page_body(conn);
}

// More of a body arrived (or its wait ran out).
void resume_body(CHttpConn* conn);

// True when the request may carry a body: a Content-Length other than 0, or
// any Transfer-Encoding.
bool request_declares_body(const CHttpRequest* request) {
  const char* coding = CHttpRequest_header(request, "Transfer-Encoding");
  if (coding && *coding) return true;
  const char* length = CHttpRequest_header(request, "Content-Length");
  if (!length) return false;
  while (*length == '0') ++length;
  return *length != 0;
}

// Runs the handlers for the parsed request. True when the connection stays
// open for another request, its unread bytes kept as the start of the next
// head; otherwise it is closed. `worker_of`: the server whose page worker runs
// this, which is counted free as soon as the handlers return, before the
// connection is passed on or closed.
bool run_request(CHttpConn* conn, CHttpServ* worker_of) {
  CHttpHead* head = conn->head;
  void* io;
  CContextSendFn send_fn;
  CContextRecvFn recv_fn;
  connection_io(conn, &io, &send_fn, &recv_fn);
  CContext context{};
  context.io = io;
  context.send = send_fn;
  context.recv = recv_fn;
  context.peer = conn->peer;
  context.request = &head->request;
  context.query = &head->query;
  context.socket = conn->socket;
  context.queue_full = conn->queue_full ? 1 : 0;
  conn->queue_full = false;
  context.client_gone = conn->client_gone ? 1 : 0;
  conn->client_gone = false;
  context.connection = conn;
  context.io = conn;
  context.send = CContext_connection_send;
  context.recv = CContext_connection_recv;
  io = conn;
  send_fn = CContext_connection_send;
  recv_fn = CContext_connection_recv;
  if (conn->body) {
    context.body = conn->body;
    context.body_length = conn->body_length;
    context.body_read = 1;
  }
  CContextPending pending{};
  const int pending_bytes = head->have - head->length;
  // A handler that reads the request reads the body the server already has
  // (if it has one), then what came behind it.
  const int body_bytes = conn->body && conn->body_length <= INT_MAX ? static_cast<int>(conn->body_length) : 0;
  if (pending_bytes > 0 || body_bytes > 0) {
    pending.context = &context;
    pending.next = head->request.buffer + head->length;
    pending.remaining = pending_bytes;
    if (body_bytes > 0) {
      pending.then_next = pending.next;
      pending.then_remaining = pending_bytes;
      pending.next = conn->body;
      pending.remaining = body_bytes;
    }
    pending.io = io;
    pending.send = send_fn;
    pending.recv = recv_fn;
    context.io = &pending;
    context.send = CContext_pending_send;
    context.recv = CContext_pending_recv;
  }
  const int result = call_chain(conn->server->chain, &context);
  if (worker_of) {
    pthread_mutex_lock(&worker_of->pool_mutex);
    ++worker_of->idle_workers;
    pthread_mutex_unlock(&worker_of->pool_mutex);
  }
  give_back_turn(conn);
  const bool body_was_read = conn->body != nullptr;
  release_body(conn);
  if (result != 1) {
    // A refused body the client may still be sending is read away after the
    // answer, so that the client sees the answer rather than a reset.
    const bool linger = !body_was_read && request_declares_body(&head->request);
    if (output_pending(conn))
      wait_for_room(conn, linger ? AFTER_LINGER : AFTER_CLOSE);
    else if (linger)
      start_linger(conn);
    else
      close_connection(conn);
    return false;
  }
  int carried = 0;
  if (context.io == &pending) {
    // Only bytes behind the request (and its body) start the next head.
    if (pending.then_remaining > 0) {
      pending.next = pending.then_next;
      pending.remaining = pending.then_remaining;
    }
    if (pending.remaining > 0 && pending.next >= head->request.buffer &&
        pending.next < head->request.buffer + head->request.capacity) {
      std::memmove(head->request.buffer, pending.next, static_cast<size_t>(pending.remaining));
      carried = pending.remaining;
    }
  }
  reset_head(head, carried);
  // The next request waits until this answer has gone out whole.
  if (output_pending(conn)) {
    wait_for_room(conn, AFTER_KEEP);
    return false;
  }
  if (!connection_waits_for_head(conn)) {
    close_connection(conn);
    return false;
  }
  return true;
}

bool queue_page(CHttpConn* conn, bool resumed = false);

enum PageGateAnswer { kGateRun = 0, kGateKept = 1, kGateRefused = 2 };

// The page gate's answer for the connection's page; a page that has its turn
// already (handed back by the gate) goes on.
int pass_page_gate(CHttpConn* conn) {
  CHttpServ* server = conn->server;
  if (!server->page_gate || conn->gate_turn) return kGateRun;
  const int answer = server->page_gate(
      server->page_gate_arg, &conn->head->request,
      [](void* ticket) { queue_page(static_cast<CHttpConn*>(ticket), true); }, conn, &conn->gate_turn);
  if (answer == kGateKept) return kGateKept;
  if (answer == kGateRefused) {
    conn->queue_full = true;
    return kGateRefused;
  }
  return kGateRun;
}

void resume_body(CHttpConn* conn) {
  const BodyStep step = read_page_body(conn);
  if (step == BODY_LEFT) return;
  if (step == BODY_QUEUE && queue_page(conn)) return;
  if (run_request(conn, nullptr)) serve_connection(conn, false);
}

// Serves a connection on this thread from its next head on, until it waits
// in the epoll set again, closes, or waits for a page worker. Requests that
// are not pages are answered here.
void serve_connection(CHttpConn* conn, bool bytes_ready) {
  CHttpServ* server = conn->server;
  while (read_head(conn, bytes_ready)) {
    const bool page = !server->page_test || server->page_test(&conn->head->request);
    if (page) {
      const BodyStep step = begin_page_body(conn);
      if (step == BODY_LEFT) return;
      if (step == BODY_QUEUE && queue_page(conn)) return;
    }
    if (!run_request(conn, nullptr)) return;
    bytes_ready = false;
  }
}

// ---------------------------------------------------------------------------
// Page workers.

void* page_worker(void* arg);

void join_workers(CHttpWorker* list) {
  while (list) {
    CHttpWorker* next = list->next;
    pthread_join(list->thread, nullptr);
    delete list;
    list = next;
  }
}

// Whether every worker is busy and the queue is full.
bool page_queue_full(CHttpServ* server) {
  if (server->queue_max == 0) return false;
  pthread_mutex_lock(&server->pool_mutex);
  const bool full = server->workers >= server->workers_max &&
                    server->queued >= server->idle_workers + server->queue_max;
  pthread_mutex_unlock(&server->pool_mutex);
  return full;
}

// Hands a page request to the workers, starting one when none is free and
// the bound allows. False (nothing queued, the connection marked) when every
// worker is busy and the queue is full, or the page gate refuses it: the
// handlers then answer it at once. True too when the page gate keeps it. A
// page the gate hands back (`resumed`) is queued whatever the bound.
bool queue_page(CHttpConn* conn, bool resumed) {
  CHttpServ* server = conn->server;
  if (!resumed) {
    const int gate = pass_page_gate(conn);
    if (gate == kGateKept) return true;
    if (gate == kGateRefused) return false;
  }
  pthread_mutex_lock(&server->pool_mutex);
  if (!resumed && server->queue_max != 0 && server->workers >= server->workers_max &&
      server->queued >= server->idle_workers + server->queue_max) {
    pthread_mutex_unlock(&server->pool_mutex);
    conn->queue_full = true;
    return false;
  }
  conn->queued_next = nullptr;
  if (server->queue_tail)
    server->queue_tail->queued_next = conn;
  else
    server->queue_head = conn;
  server->queue_tail = conn;
  ++server->queued;
  CHttpWorker* worker = nullptr;
  if (server->queued > server->idle_workers && server->workers < server->workers_max) {
    worker = new (std::nothrow) CHttpWorker{server, {}, nullptr};
    if (worker) {
      ++server->workers;
      ++server->idle_workers;
    }
  }
  pthread_cond_signal(&server->work_cond);
  CHttpWorker* ended = server->finished;
  server->finished = nullptr;
  pthread_mutex_unlock(&server->pool_mutex);
  join_workers(ended);
  pthread_t thread;
  if (worker && pthread_create(&thread, nullptr, page_worker, worker) != 0) {
    delete worker;
    // Without any worker the queued pages would wait for ever: they end here.
    CHttpConn* orphans = nullptr;
    pthread_mutex_lock(&server->pool_mutex);
    --server->idle_workers;
    if (--server->workers == 0) {
      orphans = server->queue_head;
      server->queue_head = server->queue_tail = nullptr;
      server->queued = 0;
      pthread_cond_broadcast(&server->done_cond);
    }
    pthread_mutex_unlock(&server->pool_mutex);
    while (orphans) {
      CHttpConn* next = orphans->queued_next;
      close_connection(orphans);
      orphans = next;
    }
  }
  return true;
}

// After a page on a kept plain connection with nothing carried over: true
// when no page waits for a worker and the connection's next request began to
// arrive within kFollowMillis.
bool next_request_follows(CHttpConn* conn) {
  CHttpServ* server = conn->server;
  if (conn->ssl || (conn->head && conn->head->have > 0)) return false;
  pthread_mutex_lock(&server->pool_mutex);
  const bool pages_wait = server->queue_head != nullptr;
  pthread_mutex_unlock(&server->pool_mutex);
  if (pages_wait) return false;
  pollfd ready{conn->socket, POLLIN, 0};
  return poll(&ready, 1, kFollowMillis) == 1;
}

// Takes this worker off the free count again for one more page, unless pages
// wait for a worker: those go first.
bool claim_worker_again(CHttpServ* server) {
  pthread_mutex_lock(&server->pool_mutex);
  const bool claimed = server->queue_head == nullptr;
  if (claimed) --server->idle_workers;
  pthread_mutex_unlock(&server->pool_mutex);
  return claimed;
}

// A page worker that answered a kept connection serves its next requests
// itself while they come at once and no page waits: a client asking again at
// once then costs no hand-over between threads.
void follow_connection(CHttpConn* conn) {
  CHttpServ* server = conn->server;
  for (;;) {
    if (!next_request_follows(conn)) {
      serve_connection(conn, false);
      return;
    }
    if (!read_plain_head(conn, true)) return;
    bool kept;
    const bool page = !server->page_test || server->page_test(&conn->head->request);
    BodyStep step = BODY_HERE;
    if (page) {
      step = begin_page_body(conn);
      if (step == BODY_LEFT) return;
    }
    const int gate = page && step == BODY_QUEUE ? pass_page_gate(conn) : kGateRun;
    if (gate == kGateKept) return;
    if (!page || step == BODY_HERE || gate == kGateRefused)
      kept = run_request(conn, nullptr);
    else if (claim_worker_again(server))
      kept = run_request(conn, server);
    else if (queue_page(conn))
      return;
    else
      kept = run_request(conn, nullptr);
    if (!kept) return;
  }
}

// A page that waited in the queue is not run for a client that has left
// meanwhile: its connection has ended, or reads as ended.
bool client_has_gone(const CHttpConn* conn) {
  char byte;
  const long n = recv(conn->socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Runs queued pages in arrival order, each to its end on this thread, until
// none comes within the idle time or the server stops.
void* page_worker(void* arg) {
  CHttpWorker* self = static_cast<CHttpWorker*>(arg);
  CHttpServ* server = self->server;
  block_signals_of_connection_threads();
  pthread_mutex_lock(&server->pool_mutex);
  for (;;) {
    if (!server->queue_head && !server->workers_quit) {
      const timespec deadline = monotonic_after_millis(kIdleWorkerMillis);
      while (!server->queue_head && !server->workers_quit) {
        if (pthread_cond_timedwait(&server->work_cond, &server->pool_mutex, &deadline) == ETIMEDOUT) break;
      }
    }
    CHttpConn* conn = server->queue_head;
    if (!conn) break;
    server->queue_head = conn->queued_next;
    if (!server->queue_head) server->queue_tail = nullptr;
    --server->queued;
    --server->idle_workers;
    pthread_mutex_unlock(&server->pool_mutex);
    conn->client_gone = client_has_gone(conn);
    if (run_request(conn, server)) follow_connection(conn);
    pthread_mutex_lock(&server->pool_mutex);
  }
  --server->idle_workers;
  self->thread = pthread_self();
  self->next = server->finished;
  server->finished = self;
  if (--server->workers == 0) pthread_cond_broadcast(&server->done_cond);
  pthread_mutex_unlock(&server->pool_mutex);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Connection threads: they wait on the epoll set, read heads, answer requests
// that are not pages, and end connections whose wait ran out.

// Shuts the receiving side of every waiting connection whose deadline has
// passed; the epoll set then reports it, and its reader ends it as a read
// that timed out. One connection thread at a time does this, every
// kSweepMillis.
void sweep_if_due(CHttpServ* server) {
  const long now = monotonic_micros();
  long due = server->next_sweep.load(std::memory_order_relaxed);
  if (now < due || !server->next_sweep.compare_exchange_strong(due, now + kSweepMillis * 1000)) return;
  pthread_mutex_lock(&server->mutex);
  for (CHttpConn* conn = server->connections; conn; conn = conn->next) {
    long deadline = conn->deadline.load(std::memory_order_relaxed);
    // A reader is woken by the end of its input; an answer that found no room
    // for its whole send deadline only by shutting both ways.
    if (deadline != 0 && now >= deadline && conn->deadline.compare_exchange_strong(deadline, 0))
      shutdown(conn->socket, conn->phase.load(std::memory_order_relaxed) == PHASE_WRITE ? SHUT_RDWR : SHUT_RD);
  }
  pthread_mutex_unlock(&server->mutex);
}

// A sniffing listener's connection shows by its first byte whether it is TLS.
// False when it closed or went back to wait for that byte.
bool sniff_connection(CHttpConn* conn) {
  unsigned char first = 0;
  const long n = recv(conn->socket, &first, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    park_connection(conn);
    return false;
  }
  if (n != 1) {
    close_connection(conn);
    return false;
  }
  conn->mode = first == 0x16 ? MODE_TLS : MODE_PLAIN;
  conn->announced = true;
  debug_client_line("[%s] client:%d, 0x%08x:%d\n", connection_name(conn), conn);
  return true;
}

// The server side of the TLS handshake, on the socket's timeouts. A failed
// handshake closes the connection without an answer.
bool accept_tls(CHttpConn* conn) {
  conn->ssl = SSL_new(conn->server->tls_context);
  if (conn->ssl && SSL_set_fd(conn->ssl, conn->socket) == 1 && SSL_accept(conn->ssl) == 1) return true;
  close_connection(conn);
  return false;
}

void on_connection_ready(CHttpConn* conn) {
  switch (conn->phase.load(std::memory_order_relaxed)) {
    case PHASE_WRITE:
      resume_output(conn);
      return;
    case PHASE_BODY:
      resume_body(conn);
      return;
    case PHASE_LINGER:
      resume_linger(conn);
      return;
    default:
      break;
  }
  if (conn->mode == MODE_SNIFF && !sniff_connection(conn)) return;
  if (conn->mode == MODE_TLS && !conn->ssl && !accept_tls(conn)) return;
  serve_connection(conn, true);
}

void* connection_thread(void* arg) {
  CHttpServ* server = static_cast<CHttpServ*>(arg);
  block_signals_of_connection_threads();
  for (;;) {
    // One event at a time: a thread busy with a long answer leaves the other
    // ready connections to the other threads.
    epoll_event event{};
    const int n = epoll_wait(server->epoll_fd, &event, 1, static_cast<int>(kSweepMillis));
    if (n == 1 && !event.data.ptr) break;  // the wake-up descriptor: the server has stopped
    sweep_if_due(server);
    if (n != 1) continue;
    CHttpConn* conn = static_cast<CHttpConn*>(event.data.ptr);
    take_connection(conn);
    on_connection_ready(conn);
  }
  return nullptr;
}

unsigned default_connection_threads() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  if (count < 1) count = 1;
  // Two per CPU keep the CPUs busy while some threads wait on TLS handshakes
  // and heads, which still read with timeouts.
  unsigned threads = 2 * static_cast<unsigned>(count);
  return threads < 8 ? 8 : threads > 32 ? 32 : threads;
}

void end_connection_threads(CHttpServ* server) {
  if (server->wake_fd >= 0) {
    const uint64_t one = 1;
    if (write(server->wake_fd, &one, sizeof one) < 0) {
      // An eventfd write only fails on overflow, which leaves it readable anyway.
    }
  }
  for (unsigned i = 0; i < server->connection_thread_count; ++i)
    pthread_join(server->connection_threads[i], nullptr);
  server->connection_thread_count = 0;
  delete[] server->connection_threads;
  server->connection_threads = nullptr;
  if (server->wake_fd >= 0) close(server->wake_fd);
  if (server->epoll_fd >= 0) close(server->epoll_fd);
  server->wake_fd = -1;
  server->epoll_fd = -1;
}

// The epoll set and its threads. False (with nothing left running) when any
// of them cannot be made.
bool start_connection_threads(CHttpServ* server) {
  server->epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  server->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event wake{};
  wake.events = EPOLLIN;  // level-triggered: every thread sees it
  wake.data.ptr = nullptr;
  const unsigned count = server->connection_threads_wanted ? server->connection_threads_wanted
                                                           : default_connection_threads();
  server->connection_threads = new (std::nothrow) pthread_t[count];
  server->connection_thread_count = 0;
  bool ok = server->epoll_fd >= 0 && server->wake_fd >= 0 && server->connection_threads &&
            epoll_ctl(server->epoll_fd, EPOLL_CTL_ADD, server->wake_fd, &wake) == 0;
  while (ok && server->connection_thread_count < count) {
    ok = pthread_create(&server->connection_threads[server->connection_thread_count], nullptr, connection_thread,
                        server) == 0;
    if (ok) ++server->connection_thread_count;
  }
  if (!ok) end_connection_threads(server);
  return ok;
}

// Every connection has ended: the page workers end too.
void end_page_workers(CHttpServ* server) {
  pthread_mutex_lock(&server->pool_mutex);
  server->workers_quit = true;
  pthread_cond_broadcast(&server->work_cond);
  while (server->workers > 0) pthread_cond_wait(&server->done_cond, &server->pool_mutex);
  CHttpWorker* ended = server->finished;
  server->finished = nullptr;
  server->workers_quit = false;
  pthread_mutex_unlock(&server->pool_mutex);
  join_workers(ended);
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

void clear_running_fields(CHttpServ* server) {
  std::memset(&server->address, 0, sizeof server->address);
  server->chain = nullptr;
  if (server->tls_context) SSL_CTX_free(server->tls_context);
  server->tls_context = nullptr;
  server->connection_mode = MODE_PLAIN;
}

void* listener_thread(void* arg) {
  CHttpServ* server = static_cast<CHttpServ*>(arg);
  const unsigned address = ntohl(server->address.sin_addr.s_addr);
  const int port = ntohs(server->address.sin_port);
  debug_server_line("[%s] server:0x%08x:%d\n", address, port);
  block_signals_of_connection_threads();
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
    conn->mode = server->connection_mode;
    conn->out_file = -1;
    pthread_mutex_lock(&server->mutex);
    const bool stopping = server->stopping;
    if (!stopping) {
      ++server->active;
      ++server->accepted;
      link_connection(server, conn);
    }
    pthread_mutex_unlock(&server->mutex);
    if (stopping) {
      close(fd);
      delete conn;
      break;
    }
    if (conn->mode != MODE_SNIFF) {
      conn->announced = true;
      debug_client_line("[%s] client:%d, 0x%08x:%d\n", connection_name(conn), conn);
    }
    // The first head (or the sniffed byte) must come within the read timeout.
    arm_connection(conn, monotonic_micros() + kReadTimeoutMicros, EPOLL_CTL_ADD);
  }
  close(listen_socket);
  pthread_mutex_lock(&server->mutex);
  wait_for_no_connections(server, -1);
  pthread_mutex_unlock(&server->mutex);
  end_connection_threads(server);
  end_page_workers(server);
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

void init_monotonic_cond(pthread_cond_t* cond) {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(cond, &attributes);
  pthread_condattr_destroy(&attributes);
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

long CContext_connection_send(void* io, const void* bytes, size_t length, int flags) {
  CHttpConn* conn = static_cast<CHttpConn*>(io);
  if (length == 0) return 0;
  if (conn->out_file >= 0) return -1;  // nothing follows a file body
  const char* data = static_cast<const char*>(bytes);
  if (output_pending(conn)) return append_output(conn, data, length) ? static_cast<long>(length) : -1;
  const long n = write_now(conn, data, length, flags & MSG_MORE);
  if (n < 0) return -1;
  if (static_cast<size_t>(n) < length && !append_output(conn, data + n, length - static_cast<size_t>(n))) return -1;
  return static_cast<long>(length);
}

long CContext_connection_recv(void* io, void* buffer, size_t length, int flags) {
  CHttpConn* conn = static_cast<CHttpConn*>(io);
  if (conn->ssl) return CContext_tls_recv(conn->ssl, buffer, length, flags);
  return ::recv(conn->socket, buffer, length, flags);
}

bool CContext_send_pieces(CContext* context, iovec* pieces, int count) {
  CHttpConn* conn = static_cast<CHttpConn*>(context->connection);
  if (conn && !conn->ssl && !output_pending(conn)) {
    // Head and body leave in one call from where they lie; only what the
    // socket does not take is copied.
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = static_cast<size_t>(count);
    ssize_t n;
    do n = sendmsg(conn->socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    size_t sent = n < 0 ? 0 : static_cast<size_t>(n);
    for (int i = 0; i < count; ++i) {
      const size_t length = pieces[i].iov_len;
      if (sent >= length) {
        sent -= length;
        continue;
      }
      if (!append_output(conn, static_cast<const char*>(pieces[i].iov_base) + sent, length - sent)) return false;
      sent = 0;
    }
    return true;
  }
  for (int i = 0; i < count; ++i) {
    const char* bytes = static_cast<const char*>(pieces[i].iov_base);
    size_t length = pieces[i].iov_len;
    while (length > 0) {
      const long n = context->send(context->io, bytes, length, 0);
      if (n <= 0) return false;
      bytes += n;
      length -= static_cast<size_t>(n);
    }
  }
  return true;
}

bool CContext_send_file_region(CContext* context, int fd, long long offset, size_t length) {
  CHttpConn* conn = static_cast<CHttpConn*>(context->connection);
  if (!conn || conn->out_file >= 0) return false;
  off_t position = static_cast<off_t>(offset);
  if (!conn->ssl && !output_pending(conn) && length > 0) {
    const int old_flags = set_nonblocking(conn->socket, true);
    if (old_flags < 0) return false;
    bool failed = false;
    while (length > 0) {
      constexpr size_t kLargestCall = size_t{1} << 30;  // Linux moves under 2 GiB per call
      const ssize_t sent = sendfile(conn->socket, fd, &position, length < kLargestCall ? length : kLargestCall);
      if (sent > 0) {
        length -= static_cast<size_t>(sent);
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      failed = !(sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
      break;
    }
    if (!(old_flags & O_NONBLOCK)) fcntl(conn->socket, F_SETFL, old_flags);
    if (failed) return false;
  }
  if (length == 0) return true;
  // The rest leaves from a descriptor of its own as the client reads.
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  conn->out_file = copy;
  conn->out_file_offset = position;
  conn->out_file_left = length;
  return true;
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
  const size_t n = length < static_cast<size_t>(pending->remaining) ? length
                                                                    : static_cast<size_t>(pending->remaining);
  std::memcpy(buffer, pending->next, n);
  pending->next += n;
  pending->remaining -= static_cast<int>(n);
  if (pending->remaining == 0 && pending->then_remaining > 0) {
    pending->next = pending->then_next;
    pending->remaining = pending->then_remaining;
    pending->then_remaining = 0;
  } else if (pending->remaining == 0) {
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

CHttpServLimits default_limits() {
  CHttpServLimits limits{};
  limits.send_timeout_millis = 60 * 1000;
  limits.body_timeout_millis = 10 * 1000;
  limits.body_window_millis = 30 * 1000;
  limits.body_min_bytes = 1024;
  limits.body_budget_bytes = 64ULL << 20;
  limits.page_body_limit = 1ULL << 20;
  limits.linger_bytes = 2ULL << 20;
  limits.linger_millis = 5 * 1000;
  limits.send_budget_bytes = 256ULL << 20;
  limits.head_max_bytes = CHTTP_BUFSIZE;
  return limits;
}

}  // namespace

CHttpServ* CHttpServ_init(CHttpServ* server) {
  if (!server) return nullptr;
  std::memset(static_cast<void*>(server), 0, sizeof *server);
  server->connection_mode = MODE_PLAIN;
  server->backlog = 128;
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
  server->backlog = backlog < 1 ? 128 : backlog;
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
  server->next_sweep.store(0);
  pthread_mutex_lock(&server->mutex);
  server->stopping = false;
  server->stop_begun.store(false);
  pthread_mutex_unlock(&server->mutex);
  if (!start_connection_threads(server) || pthread_create(&server->thread, nullptr, listener_thread, server) != 0) {
    if (server->connection_threads) end_connection_threads(server);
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

CHttpServ* CHttpServ_stop_within(CHttpServ* server, long grace_millis, CHttpServGraceHook on_grace_over,
                                 void* argument) {
  if (!server || !server->running) return server;
  sockaddr_in wake = server->address;
  const int listen_socket = server->listen_socket;
  // Connections between requests or inside a head end at once.
  pthread_mutex_lock(&server->mutex);
  server->stopping = true;
  server->stop_begun.store(true);
  shutdown_connections(server, CONN_WAITING_FOR_HEAD, SHUT_RD);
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
  pthread_cond_destroy(&server->done_cond);
  pthread_cond_destroy(&server->work_cond);
  pthread_mutex_destroy(&server->pool_mutex);
  while (server->spare_head_count > 0) delete server->spare_heads[--server->spare_head_count];
  pthread_mutex_destroy(&server->heads_mutex);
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

unsigned CHttpServ_queued_pages(CHttpServ* server) {
  if (!server) return 0;
  pthread_mutex_lock(&server->pool_mutex);
  const unsigned queued = server->queued;
  pthread_mutex_unlock(&server->pool_mutex);
  return queued;
}

namespace {

int not_found_handler(CHttpHandler*, CContext* context) {
  static const char answer[] = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
  context->send(context->io, answer, sizeof answer - 1, 0);
  return 0;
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
