// Page workers: a bounded set of threads that run queued pages in arrival
// order, each page to its end on one worker, behind the page gate that keeps a
// page whose session is busy off the workers until its turn.
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <new>

#include "httpserv/server_internals.h"

namespace httpserv {

namespace {

// How long a page worker without a page waits for the next one before ending.
constexpr long kIdleWorkerMillis = 10 * 1000;
// How long a page worker that answered a kept connection waits for the
// connection's next request before handing it back to the epoll set.
constexpr int kFollowMillis = 1;

void* page_worker(void* arg);

void join_workers(CHttpWorker* list) {
  while (list) {
    CHttpWorker* next = list->next;
    pthread_join(list->thread, nullptr);
    delete list;
    list = next;
  }
}

using PageGateAnswer = CHttpPageGateAnswer;
constexpr PageGateAnswer kGateRun = PageGateAnswer::Run;
constexpr PageGateAnswer kGateKept = PageGateAnswer::Kept;
constexpr PageGateAnswer kGateRefused = PageGateAnswer::Refused;

// The page gate's answer for the connection's page; a page that has its turn
// already (handed back by the gate) goes on.
PageGateAnswer pass_page_gate(CHttpConn* conn) {
  CHttpServ* server = conn->server;
  if (!server->page_gate || conn->gate_turn) return kGateRun;
  const PageGateAnswer answer = server->page_gate(
      server->page_gate_arg, &conn->head->request,
      [](void* ticket) { queue_page(static_cast<CHttpConn*>(ticket), true); }, conn, &conn->gate_turn);
  if (answer == kGateKept) return kGateKept;
  if (answer == kGateRefused) {
    conn->queue_full = true;
    return kGateRefused;
  }
  return kGateRun;
}

}  // namespace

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
    // From here on another thread may have the connection.
    unwatch_connection(conn);
    const PageGateAnswer gate = pass_page_gate(conn);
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
  conn->queued_at = monotonic_micros();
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
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, server_defaults::kWorkerStackBytes);
  const bool failed = worker && pthread_create(&thread, &attr, page_worker, worker) != 0;
  pthread_attr_destroy(&attr);
  if (failed) {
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

namespace {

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
    const bool page = !server->page_test || server->page_test(&conn->head->request) == CHttpPageRoute::Page;
    const BodyStep step = begin_body(conn, page);
    if (step == BODY_LEFT) return;
    const PageGateAnswer gate = step == BODY_QUEUE ? pass_page_gate(conn) : kGateRun;
    if (gate == kGateKept) return;
    if (step == BODY_HERE || gate == kGateRefused)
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

// A page taken from the queue this soon had its client a moment ago: the
// check below (a system call) is made only for pages that really waited.
constexpr long kGoneCheckAfterMicros = 1000;

// A page that waited in the queue is not run for a client that has left
// meanwhile: its connection has ended, or reads as ended.
bool client_has_gone(const CHttpConn* conn) {
  if (monotonic_micros() - conn->queued_at < kGoneCheckAfterMicros) return false;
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

}  // namespace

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

}  // namespace httpserv
