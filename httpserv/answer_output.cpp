// Answers written without waiting: what the socket does not take at once is
// held in a copy (a page's large body where it lies, a file as a region) and
// leaves as the client reads, from the connection threads, within the send
// budget. A slow reader holds memory and a descriptor, never a thread.
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "httpserv/server_internals.h"

namespace httpserv {

namespace {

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

}  // namespace

namespace {

// The lent body goes back to its owner as soon as its bytes are gone.
void release_lent(CHttpConn* conn) {
  if (!conn->out_lent_owner) return;
  conn->out_lent_release(conn->out_lent_owner);
  conn->out_lent_owner = nullptr;
  conn->out_lent = nullptr;
  conn->out_lent_left = 0;
  const size_t counted = conn->out_lent_counted;
  conn->out_lent_counted = 0;
  conn->out_held.fetch_sub(counted, std::memory_order_relaxed);
  conn->server->out_bytes_held.fetch_sub(counted);
}

}  // namespace

void release_output(CHttpConn* conn) {
  release_lent(conn);
  std::free(conn->out);
  conn->out = nullptr;
  conn->out_size = conn->out_sent = conn->out_capacity = 0;
  const size_t held = conn->out_held.exchange(0, std::memory_order_relaxed);
  if (held) conn->server->out_bytes_held.fetch_sub(held);
}

namespace {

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

}  // namespace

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

namespace {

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
    while (conn->out_lent_left > 0) {
      const long n = write_now(conn, conn->out_lent, conn->out_lent_left, 0);
      if (n < 0) return FLUSH_FAILED;
      if (n == 0) return FLUSH_AGAIN;
      conn->out_lent += n;
      conn->out_lent_left -= static_cast<size_t>(n);
      conn->out_progress.store(monotonic_micros(), std::memory_order_relaxed);
    }
    release_lent(conn);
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

}  // namespace

// Hands an answer the socket did not take whole to the connection threads.
void wait_for_room(CHttpConn* conn, int after) {
  conn->after_output = after;
  conn->out_progress.store(monotonic_micros(), std::memory_order_relaxed);
  conn->phase.store(PHASE_WRITE, std::memory_order_relaxed);
  arm_connection(conn, conn->out_progress + conn->server->limits.send_timeout_millis * 1000);
}

void resume_output(CHttpConn* conn) {
  const Flush flush = flush_output(conn);
  if (flush == FLUSH_FAILED) {
    close_connection(conn);
    return;
  }
  if (flush == FLUSH_AGAIN) {
    const long deadline = conn->out_progress.load(std::memory_order_relaxed) +
                          conn->server->limits.send_timeout_millis * 1000;
    if (monotonic_micros() >= deadline) {
      close_connection(conn);  // the client stopped reading
      return;
    }
    arm_connection(conn, deadline);
    return;
  }
  finish_answer(conn);
}

}  // namespace httpserv

using namespace httpserv;

long CContext_connection_send(void* io, const void* bytes, size_t length, int flags) {
  CHttpConn* conn = static_cast<CHttpConn*>(io);
  if (length == 0) return 0;
  if (conn->out_file >= 0 || conn->out_lent_left > 0) return -1;  // nothing follows a body held to the end
  const char* data = static_cast<const char*>(bytes);
  if (output_pending(conn)) return append_output(conn, data, length) ? static_cast<long>(length) : -1;
  const long n = write_now(conn, data, length, flags & MSG_MORE);
  if (n < 0) return -1;
  if (static_cast<size_t>(n) < length && !append_output(conn, data + n, length - static_cast<size_t>(n))) return -1;
  return static_cast<long>(length);
}

bool CContext_send_all(CContext* context, const void* bytes, size_t length, int flags) {
  const char* next = static_cast<const char*>(bytes);
  while (length > 0) {
    const long n = context->send(context->io, next, length, flags);
    if (n <= 0) return false;
    next += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

// A rest smaller than this, or than half the body, is copied: the body then
// goes back to its page worker for the next page at once, and the copy holds
// less memory than the body would.
constexpr size_t kLentRestMin = 64 * 1024;

// Sends the pieces with one call from where they lie; the count sent, or -1
// when the connection failed.
long send_pieces_once(CHttpConn* conn, iovec* pieces, int count) {
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = static_cast<size_t>(count);
  ssize_t n;
  do n = sendmsg(conn->socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  return n;
}

// Copies what is left of pieces [0, count) once `sent` bytes of them went out;
// `sent` ends as what went out of the piece at `count`.
bool copy_rests(CHttpConn* conn, const iovec* pieces, int count, size_t& sent) {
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

}  // namespace

bool CContext_send_pieces(CContext* context, iovec* pieces, int count) {
  CHttpConn* conn = static_cast<CHttpConn*>(context->connection);
  if (conn && !conn->ssl && !output_pending(conn)) {
    // Head and body leave in one call from where they lie; only what the
    // socket does not take is copied.
    const long n = send_pieces_once(conn, pieces, count);
    size_t sent = n < 0 ? 0 : static_cast<size_t>(n);
    return n >= 0 && copy_rests(conn, pieces, count, sent);
  }
  for (int i = 0; i < count; ++i)
    if (!CContext_send_all(context, pieces[i].iov_base, pieces[i].iov_len, 0)) return false;
  return true;
}

CHttpLentBody CContext_send_pieces_lending(CContext* context, iovec* pieces, int count, void* owner,
                                           void (*release)(void* owner)) {
  CHttpConn* conn = static_cast<CHttpConn*>(context->connection);
  // TLS encrypts from a copy anyway.
  if (!conn || conn->ssl || output_pending(conn) || count < 1 || !owner || !release)
    return CContext_send_pieces(context, pieces, count) ? CHttpLentBody::Kept : CHttpLentBody::Failed;
  const long n = send_pieces_once(conn, pieces, count);
  if (n < 0) return CHttpLentBody::Failed;
  size_t sent = static_cast<size_t>(n);
  if (!copy_rests(conn, pieces, count - 1, sent)) return CHttpLentBody::Failed;
  const iovec& body = pieces[count - 1];
  if (sent >= body.iov_len) return CHttpLentBody::Kept;
  const size_t rest = body.iov_len - sent;
  const char* from = static_cast<const char*>(body.iov_base) + sent;
  if (rest < kLentRestMin || rest < body.iov_len / 2)
    return append_output(conn, from, rest) ? CHttpLentBody::Kept : CHttpLentBody::Failed;
  // The whole body stays in memory until its rest is gone.
  if (!make_room(conn, body.iov_len)) return CHttpLentBody::Failed;
  conn->out_lent = from;
  conn->out_lent_left = rest;
  conn->out_lent_owner = owner;
  conn->out_lent_release = release;
  conn->out_lent_counted = body.iov_len;
  conn->out_held.fetch_add(body.iov_len, std::memory_order_relaxed);
  conn->server->out_bytes_held.fetch_add(body.iov_len);
  return CHttpLentBody::Taken;
}

bool CContext_send_file_region(CContext* context, int fd, long long offset, size_t length) {
  CHttpConn* conn = static_cast<CHttpConn*>(context->connection);
  if (!conn || conn->out_file >= 0 || conn->out_lent_left > 0) return false;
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
