// Request heads: read as their bytes arrive (a TLS head waits for its
// records), checked for faults before they are whole, parsed, and refused with
// the answer their fault calls for.
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "httpserv/head_bytes.h"
#include "httpserv/server_internals.h"
#include "httpserv/status_texts.h"
#include "kel/log_lines.h"

namespace httpserv {

namespace {

void set_read_timeout(int fd, long micros) {
  const timeval timeout{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

int find_blank_line(const char* buffer, int from, int length) {
  // Each CR is found by the C library's word-wide scan, then its three
  // followers are looked at.
  int i = from < 0 ? 0 : from;
  while (i + 3 < length) {
    const auto* cr = static_cast<const char*>(std::memchr(buffer + i, '\r', static_cast<size_t>(length - 3 - i)));
    if (!cr) return -1;
    i = static_cast<int>(cr - buffer);
    if (cr[1] == '\n' && cr[2] == '\r' && cr[3] == '\n') return i;
    ++i;
  }
  return -1;
}

// True when bytes [from, length) of a head not yet ended hold a NUL, a bare LF
// or a CR followed by anything but LF: such a head can only be refused, so there
// is no point waiting for the rest of it. A CR in the last byte waits for its
// successor. The bytes between line ends are passed sixteen or four at a time.
bool head_has_fault(const char* buffer, int from, int length) {
  for (int i = from < 0 ? 0 : from; i < length; ++i) {
    i = head_bytes::scan_to<head_bytes::kEndsValue>(buffer, i, length);
    if (i >= length) break;
    const char c = buffer[i];
    if (c == 0) return true;
    if (c == '\n' && (i == 0 || buffer[i - 1] != '\r')) return true;
    if (c == '\r' && i + 1 < length && buffer[i + 1] != '\n') return true;
  }
  return false;
}

void send_error_answer(void* io, CContextSendFn send_fn, int status, const char* body) {
  char answer[2048];
  const int n = std::snprintf(answer, sizeof answer,
                              "HTTP/1.1 %d %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                              "%zu\r\nConnection: close\r\n\r\n%s",
                              status, CHttpStatus_refusal_text(status), std::strlen(body), body);
  if (n > 0 && n < static_cast<int>(sizeof answer)) send_fn(io, answer, static_cast<size_t>(n), MSG_NOSIGNAL);
}

// What each refused head gets: the answer sent and the request log's tag.
struct HeadRefusalAnswer {
  int status;
  const char* body;
  const char* tag;
};

const HeadRefusalAnswer& head_refusal_answer(CHttpHeadRefusal refusal) {
  // Indexed by the refusal's number; None never reaches here.
  static const HeadRefusalAnswer answers[] = {
      {400, "Bad Request\n", "incomplete-request-head"},  // None
      // The client stopped sending inside the head.
      {400, "Bad Request\n", "incomplete-request-head"},
      {400, "Malformed request line\n", "malformed-request-line"},
      {400, "Malformed request headers\n", "malformed-request-headers"},
      {431, "Request header fields are too large\n", "request-head-too-large"},
      {400, "Missing or repeated Host header\n", "missing-or-repeated-host"},
      {505, "HTTP version not supported\n", "http-version-not-supported"},
      {400, "Host header differs from the request target\n", "host-differs-from-target"},
      {400, "Invalid Host header\n", "invalid-host"},
  };
  const auto index = static_cast<size_t>(refusal);
  return answers[index < std::size(answers) ? index : 0];
}

// Answers a refused head and notes it for the request log.
void refuse_head(CHttpConn* conn, void* io, CContextSendFn send_fn, CHttpHeadRefusal refusal) {
  const HeadRefusalAnswer& answer = head_refusal_answer(refusal);
  send_error_answer(io, send_fn, answer.status, answer.body);
  if (CHttpServ_debug_enabled()) {
    kel_log_printf(KEL_LOG_STDOUT, KEL_LOG_INFO, "!Bad request. http_error=%d\n", static_cast<int>(refusal));
  }
  tell_refusal(conn, answer.status, answer.tag);
}

// Answers a refused query; returns the status sent.
int send_query_error(void* io, CContextSendFn send_fn, CHttpQueryResult result) {
  const int status = result == CHttpQueryResult::TooManyItems ? 414 : 400;
  if (result == CHttpQueryResult::TooManyItems)
    send_error_answer(io, send_fn, status, "Request URI has too many query items\n");
  else
    send_error_answer(io, send_fn, status, "Bad Request\n");
  if (CHttpServ_debug_enabled()) {
    kel_log_printf(KEL_LOG_STDOUT, KEL_LOG_INFO, "!Bad request. query_error=%d\n", static_cast<int>(result));
  }
  return status;
}

}  // namespace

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

namespace {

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
  CHttpHeadRefusal head_error = CHttpHeadRefusal::None;
  head->length = scan == SCAN_FULL ? -1 : CHttpRequest_parse(&head->request, head->have, &head_error);
  if (head->length >= 0) {
    head_error = CHttpRequest_check_host_version(&head->request);
    if (head_error != CHttpHeadRefusal::None) head->length = -1;
  }
  // A refused head is answered at once; what the client still sends behind
  // it is read away before the close, so that it reads the answer.
  if (head->length < 0) {
    const CHttpHeadRefusal refusal = scan == SCAN_FULL ? CHttpHeadRefusal::TooLarge : head_error;
    refuse_head(conn, io, send_fn, refusal);
    start_linger(conn);
    return false;
  }
  CHttpQueryResult query_error = CHttpQueryResult::Parsed;
  if (CHttpQuery_parse(&head->query, head->request.target, &query_error) < 0) {
    tell_refusal(conn, send_query_error(io, send_fn, query_error),
                 query_error == CHttpQueryResult::TooManyItems ? "too-many-query-items" : "malformed-query");
    start_linger(conn);
    return false;
  }
  return true;
}

// Reading ended before a whole head: nothing read ends the connection quietly
// (a kept connection's normal end), and so does the one empty line a client
// may leave behind a body, or a head past its deadline; a part of a head gets
// the 400 answer.
void end_unfinished_head(CHttpConn* conn) {
  conn->state.store(CONN_IN_REQUEST);
  const CHttpHead* head = conn->head;
  const bool only_empty_line = head && head->have == 2 && std::memcmp(head->request.buffer, "\r\n", 2) == 0;
  if (head && head->have > 0 && !only_empty_line && monotonic_micros() - head->started < kHeadDeadlineMicros) {
    void* io;
    CContextSendFn send_fn;
    CContextRecvFn recv_fn;
    connection_io(conn, &io, &send_fn, &recv_fn);
    refuse_head(conn, io, send_fn, CHttpHeadRefusal::Unfinished);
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

}  // namespace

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
      if (head->have == 0) {
        head->started = monotonic_micros();
        // A stop ends a head that has begun at once, an idle connection after its drain.
        conn->state.store(CONN_IN_HEAD, std::memory_order_relaxed);
      }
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

namespace {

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
        if (timeout_shortened) set_read_timeout(conn->socket, read_timeout_micros(conn->server));
        close_connection(conn);
        return false;
      }
      if (left < read_timeout_micros(conn->server)) {
        set_read_timeout(conn->socket, left);
        timeout_shortened = true;
      }
    }
    const long n = CContext_tls_recv(conn->ssl, head->request.buffer + head->have,
                                     static_cast<size_t>(head->request.capacity - head->have), 0);
    if (n <= 0) {
      if (timeout_shortened) set_read_timeout(conn->socket, read_timeout_micros(conn->server));
      end_unfinished_head(conn);
      return false;
    }
    if (head->have == 0) {
      head->started = monotonic_micros();
      conn->state.store(CONN_IN_HEAD, std::memory_order_relaxed);
    }
    head->have += static_cast<int>(n);
  }
  if (timeout_shortened) set_read_timeout(conn->socket, read_timeout_micros(conn->server));
  return parse_head(conn, scan);
}

}  // namespace

bool read_head(CHttpConn* conn, bool bytes_ready) {
  return conn->ssl ? read_tls_head(conn, bytes_ready) : read_plain_head(conn, bytes_ready);
}

}  // namespace httpserv
