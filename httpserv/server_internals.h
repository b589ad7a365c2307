// What the HTTP server's own files share: the server, connection, head and
// worker records, the limits every file keeps to, and the steps one file hands
// a connection to another by. Only httpserv/*.cpp include it; callers see
// httpserv.h.
#pragma once

#include <netinet/in.h>
#include <openssl/types.h>
#include <pthread.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "httpserv/httpserv.h"

struct CHttpConn;
struct CHttpWorker;
struct CHttpConnThread;

// How the connections of a listener speak: plain HTTP, TLS, or TLS when the
// first byte opens a TLS handshake.
enum CHttpConnMode : int { MODE_PLAIN = 0, MODE_TLS = 1, MODE_SNIFF = 2 };

struct CHttpServ {
  bool running;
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
  int listen_socket;  // non-blocking, in the epoll set while the server takes connections
  // When a connection thread puts the listening socket back into the epoll
  // set after accepting failed (monotonic microseconds; 0: it is there).
  std::atomic<long> accept_resume_at;
  // Read without the mutex: a stop has begun (answers say Connection: close
  // from now on), and its drain window is over (connections waiting on their
  // client end, and no new request is read).
  std::atomic<bool> stop_begun;
  std::atomic<bool> drain_over;
  // Under `mutex`: the open connections.
  CHttpConn* connections;

  // Connections waiting for bytes (between requests or inside a head) are in
  // epoll sets, watched by `connection_thread_count` threads that read heads
  // and answer the requests that are not pages themselves. Plain HTTP: each
  // thread has a set of its own, holding the connections it accepted, which
  // stay in it (level-triggered) from request to request, so a request costs
  // no re-arm and a connection no hand-over between threads. TLS (whose
  // handshake and head reads wait): one set shared by every thread, each
  // connection armed once per wait (EPOLLONESHOT), so that a client slow
  // inside a TLS read holds one thread and no other connection.
  bool own_sets;
  int epoll_fd;                        // the shared set (-1 when each thread has its own)
  int wake_fd;                         // readable once the connection threads are to end
  unsigned connection_threads_wanted;  // 0: from the CPUs this process may use
  unsigned connection_thread_count;
  CHttpConnThread* connection_threads;
  std::atomic<long> next_sweep;  // when a connection thread next looks for timed-out connections

  // Pages run on a bounded set of worker threads, in arrival order; when all
  // are busy they wait in `queue`, at most `queue_max` of them (0: no bound).
  CHttpServPageTest page_test;
  CHttpServPageGate page_gate;
  CHttpServPageGateDone page_gate_done;
  void* page_gate_arg;
  CHttpServRefusalLog refusal_log;  // null: refusals of the server's own are not told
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

// What a connection is doing, so that a stop can end those that only wait:
// waiting on its client (between requests, for a body, lingering), inside a
// head whose first bytes came, or being answered.
enum CHttpConnState : int { CONN_WAITING_FOR_HEAD = 0, CONN_IN_REQUEST = 1, CONN_IN_HEAD = 2 };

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
  long queued_at;          // when it joined the page queue (monotonic microseconds)
  void* gate_turn;         // the page gate's turn for the current page, if any
  std::atomic<int> phase;  // read by the sweep once it took the deadline
  int epoll_fd;            // the set the connection waits in
  // The events it is registered for there (0: not in the set). Set by its
  // owner only; with sets of their own, a connection leaves the set while a
  // page worker or the page gate has it.
  unsigned watched;

  // The part of an answer the socket did not take at once: bytes, then the
  // rest of a body held where the page left it, then a file region.
  char* out;
  size_t out_size;
  size_t out_sent;
  size_t out_capacity;
  const char* out_lent;  // the rest of the lent body, out_lent_left bytes
  size_t out_lent_left;
  size_t out_lent_counted;  // what the lent body counts in out_held
  void* out_lent_owner;
  void (*out_lent_release)(void* owner);
  int out_file;  // -1: none
  off_t out_file_offset;
  size_t out_file_left;
  // When bytes last left (monotonic microseconds), and the bytes the copy
  // holds: read by a send that needs room under the send budget.
  std::atomic<long> out_progress;
  std::atomic<size_t> out_held;
  int after_output;

  // What the head says of the request's body, and whether the server has
  // read it: noted for every request before it is run or queued.
  CHttpBody body_state;
  unsigned long long body_declared;  // the declared length (0 for Coded and BadLength)
  // A page's body, read before the page is queued.
  char* body;
  size_t body_length;
  size_t body_have;
  size_t body_held;  // counted in the server's body_bytes_held
  long body_started;
  long window_start;  // 0 while the body may still take its time
  size_t window_have;

  // How much of what a refused client still sends may be dropped, until when.
  size_t linger_left;
  long linger_until;
  bool client_gone;
};

// A connection thread and the epoll set it waits on.
struct CHttpConnThread {
  CHttpServ* server;
  int epoll_fd;  // its own set, or the shared one
  pthread_t thread;
  bool started;
};

// A page worker, kept on the finished list until it is joined.
struct CHttpWorker {
  CHttpServ* server;
  pthread_t thread;  // set by the worker itself as it ends
  CHttpWorker* next;
};

namespace httpserv {

// Every read waits at most the idle timeout; a whole request head must arrive
// within the head deadline of its first byte, so that a client trickling a
// byte now and then cannot hold a descriptor for hours.
inline long read_timeout_micros(const CHttpServ* server) { return server->limits.idle_timeout_millis * 1000; }
constexpr long kHeadDeadlineMicros = 10L * 1000 * 1000;
constexpr unsigned kDefaultWorkers = server_defaults::kWorkerThreads;

inline long monotonic_micros() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 * 1000 + now.tv_nsec / 1000;
}

inline timespec monotonic_after_millis(long millis) {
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

// Debug lines (server_debug.cpp).
void debug_server_line(const char* format, unsigned address, int port);
void debug_client_line(const char* format, const char* name, const CHttpConn* conn);
const char* connection_name(const CHttpConn* conn);

// A connection's life (connection.cpp): each is owned by at most one thread
// at a time. Between owners it waits in an epoll set or in the page queue.
inline void connection_io(const CHttpConn* conn, void** io, CContextSendFn* send_fn, CContextRecvFn* recv_fn) {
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
bool connection_waits_for_head(CHttpConn* conn);
void link_connection(CHttpServ* server, CHttpConn* conn);
void shutdown_connections(CHttpServ* server, int state, int how);
CHttpHead* take_head(CHttpServ* server);
void give_back_turn(CHttpConn* conn);
void release_body(CHttpConn* conn);
void close_connection(CHttpConn* conn);
void arm_connection(CHttpConn* conn, long deadline);
void take_connection(CHttpConn* conn);
void unwatch_connection(CHttpConn* conn);
void park_connection(CHttpConn* conn);
void start_linger(CHttpConn* conn);
void resume_linger(CHttpConn* conn);

// Answers written without waiting (answer_output.cpp).
inline bool output_pending(const CHttpConn* conn) {
  return conn->out_sent < conn->out_size || conn->out_lent_left > 0 || conn->out_file >= 0;
}
void release_output(CHttpConn* conn);
int set_nonblocking(int fd, bool on);
long write_now(CHttpConn* conn, const char* bytes, size_t length, int flags);
void wait_for_room(CHttpConn* conn, int after);
void resume_output(CHttpConn* conn);

// Request heads (head_reader.cpp).
void reset_head(CHttpHead* head, int carried);
bool read_head(CHttpConn* conn, bool bytes_ready);
bool read_plain_head(CHttpConn* conn, bool bytes_ready);

// Request bodies: noted for every request, and read before a page is queued
// (page_body.cpp).
enum BodyStep {
  BODY_QUEUE,  // a page whose body (if any) is in hand: it may be queued
  BODY_HERE,   // the handlers run it at once, on this thread: not a page, or a page refused
  BODY_LEFT,   // the connection waits for more of the body, or has closed
};
// Notes what the head says of the body (a page's against the page body
// limit) and reads a page's body.
BodyStep begin_body(CHttpConn* conn, bool page);
BodyStep read_page_body(CHttpConn* conn);
// Whether bytes of a body the server has not read may still be coming.
bool unread_body_follows(const CHttpConn* conn);

// Running the handlers (request_run.cpp).
bool run_request(CHttpConn* conn, CHttpServ* worker_of);
void serve_connection(CHttpConn* conn, bool bytes_ready);
void resume_body(CHttpConn* conn);
// Tells the refusal log of an answer the server gave without the handlers.
void tell_refusal(CHttpConn* conn, int status, const char* tag);

// Page workers and their queue (page_workers.cpp).
bool page_queue_full(CHttpServ* server);
bool queue_page(CHttpConn* conn, bool resumed = false);
void end_page_workers(CHttpServ* server);

// Connection threads (connection_threads.cpp).
void block_signals_of_connection_threads();
bool start_connection_threads(CHttpServ* server);
void end_connection_threads(CHttpServ* server);

// The listening socket (listener.cpp).
bool watch_listen_socket(CHttpServ* server);
void unwatch_listen_socket(CHttpServ* server);
void accept_connections(CHttpServ* server, int epoll_fd);
void resume_accepting_if_due(CHttpServ* server, long now);
// Stops taking connections: what already waits in the backlog is accepted and
// served first, new handshakes are not answered meanwhile.
void refuse_new_connections(CHttpServ* server);
// After a stop: waits for every connection, ends the threads, closes the socket.
void finish_stop(CHttpServ* server);
bool wait_for_no_connections(CHttpServ* server, long millis);

}  // namespace httpserv
