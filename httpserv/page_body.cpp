// Page bodies, read before the page is queued within the body budget, so that
// no page worker waits for a client's bytes; a body too slow to come is
// refused 408.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "httpserv/server_internals.h"
#include "kel/log_lines.h"

namespace httpserv {

namespace {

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
    kel_log_printf(KEL_LOG_STDOUT, KEL_LOG_INFO, "!Request body too slow. client:%d\n", conn->socket);
  }
  const bool sent = write_now(conn, answer, sizeof answer - 1, 0) == static_cast<long>(sizeof answer - 1);
  tell_refusal(conn, 408, "body-timeout");
  if (!sent) {
    close_connection(conn);
    return;
  }
  start_linger(conn);
}

}  // namespace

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
        arm_connection(conn, body_deadline(conn));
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
    conn->body_state = CHttpBody::Read;
    conn->phase.store(PHASE_HEAD, std::memory_order_relaxed);
    conn->state.store(CONN_IN_REQUEST);
    return BODY_QUEUE;
  }
}

namespace {

// Reads a page's body within the body budget, or leaves it unread for a
// refusal the handlers answer at once (the page queue or the budget is full).
BodyStep begin_page_body(CHttpConn* conn) {
  CHttpServ* server = conn->server;
  CHttpHead* head = conn->head;
  if (conn->body_state == CHttpBody::None) return BODY_QUEUE;
  if (conn->body_state != CHttpBody::Unread) return BODY_HERE;
  const unsigned long long declared = conn->body_declared;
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
  // The client waits for a 100 before the rest of its body only when it said so.
  if (conn->body_have < conn->body_length) {
    const char* expect = CHttpRequest_header(&head->request, "Expect");
    static const char go_on[] = "HTTP/1.1 100 Continue\r\n\r\n";
    if (expect && CHttpRequest_expects_continue(expect) &&
        write_now(conn, go_on, sizeof go_on - 1, 0) != static_cast<long>(sizeof go_on - 1)) {
      close_connection(conn);
      return BODY_LEFT;
    }
  }
  return read_page_body(conn);
}

}  // namespace

BodyStep begin_body(CHttpConn* conn, bool page) {
  // Only a page's body has a limit here: other requests refuse any body.
  const unsigned long long limit = page ? conn->server->limits.page_body_limit : ULLONG_MAX;
  conn->body_state = CHttpRequest_body(&conn->head->request, limit, &conn->body_declared);
  return page ? begin_page_body(conn) : BODY_HERE;
}

bool unread_body_follows(const CHttpConn* conn) {
  switch (conn->body_state) {
    case CHttpBody::None:
    case CHttpBody::Read:
      return false;
    case CHttpBody::BadLength:
      return *conn->head->request.content_length != 0;  // a blank length frames nothing
    case CHttpBody::BadExpectation:
      return conn->body_declared > 0;
    case CHttpBody::Unread:
    case CHttpBody::Coded:
    case CHttpBody::TooLarge:
      break;
  }
  return true;
}

}  // namespace httpserv
