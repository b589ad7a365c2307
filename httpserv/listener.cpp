// The listener thread: accepts connections into the epoll set and, once the
// server stops, waits for every connection and thread to end.
#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "httpserv/server_internals.h"

namespace httpserv {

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

namespace {

void clear_running_fields(CHttpServ* server) {
  std::memset(&server->address, 0, sizeof server->address);
  server->chain = nullptr;
  if (server->tls_context) SSL_CTX_free(server->tls_context);
  server->tls_context = nullptr;
  server->connection_mode = MODE_PLAIN;
}

}  // namespace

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

}  // namespace httpserv
