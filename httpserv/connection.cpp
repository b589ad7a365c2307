// A connection's life: its place in the server's list, its head buffer, its
// waits in the epoll set, and its end, at once or after a linger that reads
// away what a refused client still sends.
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <new>

#include "httpserv/server_internals.h"

namespace httpserv {

// A connection about to wait on its client (its next head, the rest of a
// body, a linger). False once a stop's drain window is over: the stop ends
// waiting connections and takes no new requests. Paired with the stop's
// store and scan, either this sees the end of the drain or the stop sees the
// connection waiting and shuts its receiving side down.
bool connection_waits_for_head(CHttpConn* conn) {
  conn->state.store(CONN_WAITING_FOR_HEAD);
  return !conn->server->drain_over.load();
}

void link_connection(CHttpServ* server, CHttpConn* conn) {
  conn->prev = nullptr;
  conn->next = server->connections;
  if (server->connections) server->connections->prev = conn;
  server->connections = conn;
}


// Under the mutex: `how` for every open connection in `state` (any state for -1).
void shutdown_connections(CHttpServ* server, int state, int how) {
  for (CHttpConn* conn = server->connections; conn; conn = conn->next)
    if (state < 0 || conn->state.load() == state) shutdown(conn->socket, how);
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

namespace {

void unlink_connection(CHttpServ* server, CHttpConn* conn) {
  if (conn->prev)
    conn->prev->next = conn->next;
  else
    server->connections = conn->next;
  if (conn->next) conn->next->prev = conn->prev;
}

void give_back_head(CHttpServ* server, CHttpHead* head) {
  if (!head) return;
  pthread_mutex_lock(&server->heads_mutex);
  const bool kept = server->spare_head_count < std::size(server->spare_heads);
  if (kept) server->spare_heads[server->spare_head_count++] = head;
  pthread_mutex_unlock(&server->heads_mutex);
  if (!kept) delete head;
}

}  // namespace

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

namespace {

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer orders epoll_ctl before epoll_wait's return only for
// EPOLL_CTL_ADD: under it a connection of the shared set leaves the set when
// taken and is added again when armed, so that it sees the hand-over.
// Elsewhere one EPOLL_CTL_MOD re-arms it.
constexpr bool kRearmByAdd = true;
#else
constexpr bool kRearmByAdd = false;
#endif

}  // namespace

// Hands the connection to its epoll set until bytes (or room) arrive; the
// sweep shuts its receiving side once `deadline` has passed. The caller no
// longer owns it.
void arm_connection(CHttpConn* conn, long deadline) {
  const bool own_set = conn->server->own_sets;
  // An answer waits for room; everything else for bytes.
  unsigned events = conn->phase.load(std::memory_order_relaxed) == PHASE_WRITE ? EPOLLOUT : EPOLLIN | EPOLLRDHUP;
  if (!own_set) events |= EPOLLONESHOT;
  const unsigned watched = conn->watched;
  // Whoever owns the connection next may read these at once.
  conn->watched = events;
  conn->deadline.store(deadline, std::memory_order_release);
  // In a set of its own the connection stays registered between requests:
  // only the thread of that set can be here, so no event is missed.
  if (own_set && watched == events) return;
  epoll_event event{};
  event.events = events;
  event.data.ptr = conn;
  if (epoll_ctl(conn->epoll_fd, watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, conn->socket, &event) != 0) {
    conn->deadline.exchange(0, std::memory_order_acq_rel);
    conn->watched = 0;
    close_connection(conn);
  }
}

// Takes over a connection whose bytes arrived (or whose wait was cut short).
void take_connection(CHttpConn* conn) {
  conn->deadline.exchange(0, std::memory_order_acq_rel);
  if (kRearmByAdd && !conn->server->own_sets) {
    epoll_ctl(conn->epoll_fd, EPOLL_CTL_DEL, conn->socket, nullptr);
    conn->watched = 0;
  }
}

// The connection leaves its thread for a page worker or the page gate: in a
// set of its own it must not wake that thread meanwhile (the shared set's
// one-shot registration is spent already).
void unwatch_connection(CHttpConn* conn) {
  if (!conn->server->own_sets || !conn->watched) return;
  epoll_ctl(conn->epoll_fd, EPOLL_CTL_DEL, conn->socket, nullptr);
  conn->watched = 0;
}

// The connection waits for the rest of its head, or for its next one. An idle
// connection gives its head buffer back.
void park_connection(CHttpConn* conn) {
  CHttpHead* head = conn->head;
  long deadline = monotonic_micros() + read_timeout_micros(conn->server);
  if (head && head->have > 0) {
    const long head_deadline = head->started + kHeadDeadlineMicros;
    if (head_deadline < deadline) deadline = head_deadline;
  } else if (head) {
    give_back_head(conn->server, head);
    conn->head = nullptr;
  }
  arm_connection(conn, deadline);
}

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
      arm_connection(conn, conn->linger_until);
      return;
    }
    break;
  }
  close_connection(conn);
}

}  // namespace httpserv
