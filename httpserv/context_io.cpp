// The transports a handler reads and writes a request through: a plain
// socket, TLS, a server connection, and the bytes read ahead of the handlers.
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "httpserv/server_internals.h"

// The io pointer carries the socket descriptor itself. MSG_NOSIGNAL makes a write to a peer that
// went away fail with EPIPE instead of raising SIGPIPE.
long CContext_socket_send(void* io, const void* bytes, size_t length, int flags) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(io));
  return ::send(fd, bytes, length, flags | MSG_NOSIGNAL);
}

long CContext_socket_recv(void* io, void* buffer, size_t length, int flags) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(io));
  return ::recv(fd, buffer, length, flags);
}

// A server connection reads through TLS once its SSL object exists, and straight from its socket
// otherwise.
long CContext_connection_recv(void* io, void* buffer, size_t length, int flags) {
  CHttpConn* conn = static_cast<CHttpConn*>(io);
  if (conn->ssl) return CContext_tls_recv(conn->ssl, buffer, length, flags);
  return ::recv(conn->socket, buffer, length, flags);
}

// SSL_write takes an int length, so a larger request is cut to INT_MAX and the caller sees a short
// count. The flags are ignored.
long CContext_tls_send(void* io, const void* bytes, size_t length, int) {
  if (length == 0) return 0;
  return SSL_write(static_cast<SSL*>(io), bytes, length > INT_MAX ? INT_MAX : static_cast<int>(length));
}

long CContext_tls_recv(void* io, void* buffer, size_t length, int) {
  if (length == 0) return 0;
  return SSL_read(static_cast<SSL*>(io), buffer, length > INT_MAX ? INT_MAX : static_cast<int>(length));
}

// Writes pass through unchanged to the transport saved under the read-ahead bytes.
long CContext_pending_send(void* io, const void* bytes, size_t length, int flags) {
  if (length == 0) return 0;
  CContextPending* pending = static_cast<CContextPending*>(io);
  return pending->send(pending->io, bytes, length, flags);
}

// Reads hand out the read-ahead bytes first. With 10 bytes left and 4096 asked for, 10 are copied.
long CContext_pending_recv(void* io, void* buffer, size_t length, int) {
  if (length == 0) return 0;
  CContextPending* pending = static_cast<CContextPending*>(io);
  if (pending->remaining <= 0) return 0;
  const size_t n = length < static_cast<size_t>(pending->remaining) ? length
                                                                    : static_cast<size_t>(pending->remaining);
  std::memcpy(buffer, pending->next, n);
  pending->next += n;
  pending->remaining -= static_cast<int>(n);
  // A second read-ahead block follows once the first runs out.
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

// A null context or one without a connection is never closing.
bool CContext_closing(const CContext* context) {
  const CHttpConn* conn = context ? static_cast<const CHttpConn*>(context->connection) : nullptr;
  return conn && conn->server->stop_begun.load(std::memory_order_relaxed);
}
