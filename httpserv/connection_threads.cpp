// Connection threads: they wait on the epoll set, accept new connections,
// read heads and bodies, finish answers, answer the requests that are not
// pages, and end connections whose wait ran out.
#include <openssl/ssl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <new>

#include "httpserv/server_internals.h"

namespace httpserv {

void block_signals_of_connection_threads() {
  // File bodies go out with sendfile and TLS writes with write, neither of
  // which can say MSG_NOSIGNAL: a peer that went away must fail the write,
  // not end the process. Stop signals (and SIGHUP) belong to the main thread.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGPIPE);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

namespace {

// How often waiting connections are checked against their deadlines.
constexpr long kSweepMillis = 100;

// Shuts the receiving side of every waiting connection whose deadline has
// passed; the epoll set then reports it, and its reader ends it as a read
// that timed out. One connection thread at a time does this, every
// kSweepMillis.
void sweep_if_due(CHttpServ* server, long now) {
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

// How many ready events a thread with a set of its own takes per wait. The
// shared set hands out one at a time: a thread busy with a long answer leaves
// the other ready connections to the other threads.
constexpr int kEventBatch = 64;

void* connection_thread(void* arg) {
  const CHttpConnThread* self = static_cast<const CHttpConnThread*>(arg);
  CHttpServ* server = self->server;
  const int epoll_fd = self->epoll_fd;
  const int batch = server->own_sets ? kEventBatch : 1;
  block_signals_of_connection_threads();
  epoll_event events[kEventBatch];
  for (;;) {
    const int n = epoll_wait(epoll_fd, events, batch, static_cast<int>(kSweepMillis));
    const long now = monotonic_micros();
    sweep_if_due(server, now);
    resume_accepting_if_due(server, now);
    for (int i = 0; i < n; ++i) {
      void* ready = events[i].data.ptr;
      if (!ready) return nullptr;  // the wake-up descriptor: the server has stopped
      // Accepting here rather than on a thread of its own spares each new
      // connection a hand-off and a wake-up, and a runnable thread more than
      // there are cores.
      if (ready == server) {
        accept_connections(server, epoll_fd);
        continue;
      }
      CHttpConn* conn = static_cast<CHttpConn*>(ready);
      take_connection(conn);
      on_connection_ready(conn);
    }
  }
}

unsigned usable_cpus() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int count = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace

void end_connection_threads(CHttpServ* server) {
  if (server->wake_fd >= 0) {
    const uint64_t one = 1;
    if (write(server->wake_fd, &one, sizeof one) < 0) {
      // An eventfd write only fails on overflow, which leaves it readable anyway.
    }
  }
  CHttpConnThread* threads = server->connection_threads;
  for (unsigned i = 0; i < server->connection_thread_count; ++i)
    if (threads[i].started) pthread_join(threads[i].thread, nullptr);
  for (unsigned i = 0; i < server->connection_thread_count; ++i)
    if (threads[i].epoll_fd >= 0 && threads[i].epoll_fd != server->epoll_fd) close(threads[i].epoll_fd);
  server->connection_thread_count = 0;
  delete[] server->connection_threads;
  server->connection_threads = nullptr;
  if (server->wake_fd >= 0) close(server->wake_fd);
  if (server->epoll_fd >= 0) close(server->epoll_fd);
  server->wake_fd = -1;
  server->epoll_fd = -1;
}

// The epoll sets and their threads. False (with nothing left running) when
// any of them cannot be made.
bool start_connection_threads(CHttpServ* server) {
  const bool tls = server->connection_mode != MODE_PLAIN;
  const unsigned count = CHttpServ_connection_threads_for(usable_cpus(), server->connection_threads_wanted, tls);
  server->own_sets = !tls;
  server->epoll_fd = tls ? epoll_create1(EPOLL_CLOEXEC) : -1;
  server->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  server->connection_threads = new (std::nothrow) CHttpConnThread[count];
  server->connection_thread_count = server->connection_threads ? count : 0;
  bool ok = server->connection_threads && server->wake_fd >= 0 && (!tls || server->epoll_fd >= 0);
  for (unsigned i = 0; i < server->connection_thread_count; ++i) {
    CHttpConnThread& thread = server->connection_threads[i];
    thread.server = server;
    thread.started = false;
    thread.epoll_fd = tls ? server->epoll_fd : ok ? epoll_create1(EPOLL_CLOEXEC) : -1;
    if (thread.epoll_fd < 0) ok = false;
    // Level-triggered: every thread sees it.
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.ptr = nullptr;
    if (ok && (!tls || i == 0)) ok = epoll_ctl(thread.epoll_fd, EPOLL_CTL_ADD, server->wake_fd, &wake) == 0;
  }
  ok = ok && watch_listen_socket(server);
  for (unsigned i = 0; ok && i < server->connection_thread_count; ++i) {
    CHttpConnThread& thread = server->connection_threads[i];
    ok = pthread_create(&thread.thread, nullptr, connection_thread, &thread) == 0;
    thread.started = ok;
  }
  if (!ok) end_connection_threads(server);
  return ok;
}

}  // namespace httpserv

unsigned CHttpServ_connection_threads_for(unsigned usable_cpus, unsigned wanted, bool tls) {
  // A mistyped setting must not try to start millions of threads.
  if (wanted) return wanted < 1024 ? wanted : 1024;
  const unsigned cpus = usable_cpus ? usable_cpus : 1;
  if (!tls) return cpus < 32 ? cpus : 32;
  const unsigned threads = cpus < 16 ? 2 * cpus : 32;
  return threads < 8 ? 8 : threads;
}
