// The listening socket: the connection threads accept from it as it turns
// readable in their epoll set, and a stop ends what it started.
#include <arpa/inet.h>
#include <linux/filter.h>
#include <poll.h>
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

// A burst of new connections is taken a few at a time, so that the
// connections already open are not kept waiting behind it; what is left keeps
// the listening socket readable for the next thread.
constexpr int kAcceptBatch = 16;

void clear_running_fields(CHttpServ* server) {
  std::memset(&server->address, 0, sizeof server->address);
  server->chain = nullptr;
  if (server->tls_context) SSL_CTX_free(server->tls_context);
  server->tls_context = nullptr;
  server->connection_mode = MODE_PLAIN;
}

// Out of descriptors or memory only ends when connections do, and the waiting
// connection stays in the backlog: the socket leaves the epoll set for a while
// rather than wake every connection thread again at once.
void pause_accepting(CHttpServ* server, long micros) {
  pthread_mutex_lock(&server->mutex);
  if (!server->stopping && server->accept_resume_at.load(std::memory_order_relaxed) == 0) {
    unwatch_listen_socket(server);
    server->accept_resume_at.store(monotonic_micros() + micros, std::memory_order_relaxed);
  }
  pthread_mutex_unlock(&server->mutex);
}

}  // namespace

// In every connection thread's set (the shared one once): level-triggered,
// and one thread woken per new connection rather than all.
bool watch_listen_socket(CHttpServ* server) {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLEXCLUSIVE;
  event.data.ptr = server;
  const unsigned sets = server->own_sets ? server->connection_thread_count : 1;
  for (unsigned i = 0; i < sets; ++i) {
    // A set that kept it from an earlier try counts as watching.
    if (epoll_ctl(server->connection_threads[i].epoll_fd, EPOLL_CTL_ADD, server->listen_socket, &event) != 0 &&
        errno != EEXIST)
      return false;
  }
  return true;
}

void unwatch_listen_socket(CHttpServ* server) {
  const unsigned sets = server->own_sets ? server->connection_thread_count : 1;
  for (unsigned i = 0; i < sets; ++i)
    epoll_ctl(server->connection_threads[i].epoll_fd, EPOLL_CTL_DEL, server->listen_socket, nullptr);
}

void resume_accepting_if_due(CHttpServ* server, long now) {
  const long due = server->accept_resume_at.load(std::memory_order_relaxed);
  if (due == 0 || now < due) return;
  pthread_mutex_lock(&server->mutex);
  if (server->accept_resume_at.load(std::memory_order_relaxed) == due) {
    const bool watched = server->stopping || watch_listen_socket(server);
    server->accept_resume_at.store(watched ? 0 : now + 10000, std::memory_order_relaxed);
  }
  pthread_mutex_unlock(&server->mutex);
}

// New connections wait in `epoll_fd`, the accepting thread's set.
void accept_connections(CHttpServ* server, int epoll_fd) {
  for (int taken = 0; taken < kAcceptBatch; ++taken) {
    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    // Connections are blocking (their reads ask not to wait): Linux does not
    // pass the listening socket's O_NONBLOCK on.
    const int fd = accept4(server->listen_socket, reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC);
    if (fd < 0) {
      const int accept_error = errno;
      if (accept_error == EINTR || accept_error == ECONNABORTED) continue;
      if (accept_error == EAGAIN || accept_error == EWOULDBLOCK ||
          server->stop_begun.load(std::memory_order_relaxed))
        return;
      const bool exhausted = accept_error == EMFILE || accept_error == ENFILE || accept_error == ENOBUFS ||
                             accept_error == ENOMEM;
      pause_accepting(server, exhausted ? 10000 : 1000);
      return;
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
    conn->epoll_fd = epoll_fd;
    // A stop serves what it finds in the backlog; only once its drain window
    // is over does a connection accepted late go unserved.
    pthread_mutex_lock(&server->mutex);
    const bool too_late = server->drain_over.load();
    if (!too_late) {
      ++server->active;
      ++server->accepted;
      link_connection(server, conn);
    }
    pthread_mutex_unlock(&server->mutex);
    if (too_late) {
      close(fd);
      delete conn;
      return;
    }
    if (conn->mode != MODE_SNIFF) {
      conn->announced = true;
      debug_client_line("[%s] client:%d, 0x%08x:%d\n", connection_name(conn), conn);
    }
    // A plain client has mostly sent its request by the time the connection
    // is accepted: it is read at once, and the connection joins the epoll set
    // only once it has to wait. A handshake or a sniffed first byte waits
    // there from the start, within the read timeout.
    if (conn->mode == MODE_PLAIN)
      serve_connection(conn, true);
    else
      arm_connection(conn, monotonic_micros() + read_timeout_micros(conn->server));
  }
}

namespace {

// Drops segments that open a handshake (SYN without ACK) and passes the rest:
// attached to the listening socket, new connections are no longer made while
// those already made, or whose handshake is under way, still reach the
// backlog. A socket filter sees a TCP segment from its header on; the flags
// are its 14th byte.
void ignore_new_handshakes(int listen_socket) {
  // clang-format off
  static sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 13),            // the flags
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, 0x12),         // SYN and ACK
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x02, 0, 1),   // SYN alone:
      BPF_STMT(BPF_RET | BPF_K, 0),                      //   dropped
      BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),             // else passed whole
  };
  // clang-format on
  const sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  setsockopt(listen_socket, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

// How long the backlog must stay empty, new handshakes ignored, before the
// socket closes: a handshake under way completes within a round trip.
constexpr long kBacklogQuietMicros = 50 * 1000;
constexpr long kBacklogDrainMaxMicros = 1000 * 1000;

}  // namespace

void refuse_new_connections(CHttpServ* server) {
  // A connection waiting in the backlog has been told it is open, and a proxy
  // may have sent a request on it already: closing the socket would reset
  // it. So new handshakes are ignored (a client tries again a second later
  // and by then finds the port closed), and the connection threads accept
  // and serve what is left until the backlog stays empty.
  // Where no filter can be attached, new connections keep coming: the wait
  // for a quiet backlog is bounded all the same.
  const int fd = server->listen_socket;
  ignore_new_handshakes(fd);
  const long until = monotonic_micros() + kBacklogDrainMaxMicros;
  long quiet_since = monotonic_micros();
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    const long now = monotonic_micros();
    if (poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN)) quiet_since = now;
    if (now - quiet_since >= kBacklogQuietMicros || now >= until) break;
    usleep(2000);
  }
  // Out of the epoll set first: a listening socket that is shut down reads as
  // ready for good. Shutting it down refuses what comes next; the descriptor
  // stays open until the threads that may still be inside an accept have
  // ended.
  unwatch_listen_socket(server);
  shutdown(fd, SHUT_RDWR);
}

void finish_stop(CHttpServ* server) {
  const unsigned address = ntohl(server->address.sin_addr.s_addr);
  const int port = ntohs(server->address.sin_port);
  pthread_mutex_lock(&server->mutex);
  wait_for_no_connections(server, -1);
  pthread_mutex_unlock(&server->mutex);
  end_connection_threads(server);
  end_page_workers(server);
  close(server->listen_socket);
  usleep(1000);
  debug_server_line("[%s//] server:0x%08x:%d\n", address, port);

  pthread_mutex_lock(&server->mutex);
  server->stopping = false;
  server->accept_resume_at.store(0, std::memory_order_relaxed);
  pthread_mutex_unlock(&server->mutex);
  server->listen_socket = -1;
  clear_running_fields(server);
}

}  // namespace httpserv
