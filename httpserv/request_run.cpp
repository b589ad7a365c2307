// A parsed request through the handler chain, and what the connection does
// after the answer: the next request, a wait for room, a linger or the close.
#include <pthread.h>

#include <climits>
#include <cstring>

#include "httpserv/server_internals.h"

namespace httpserv {

namespace {

CHttpHandlerResult call_chain(CHttpHandler* chain, CContext* context) {
  try {
    return chain->handle(chain->next, context);
  } catch (...) {
    return CHttpHandlerResult::Close;  // a failing request closes its connection, never the process
  }
}

}  // namespace

// Runs the handlers for the parsed request. True when the connection stays
// open for another request, its unread bytes kept as the start of the next
// head; otherwise it is closed. `worker_of`: the server whose page worker runs
// this, which is counted free as soon as the handlers return, before the
// connection is passed on or closed.
bool run_request(CHttpConn* conn, CHttpServ* worker_of) {
  CHttpHead* head = conn->head;
  // Handlers write through the connection, which keeps what the socket does
  // not take yet (and speaks TLS when the connection does).
  void* const io = conn;
  const CContextSendFn send_fn = CContext_connection_send;
  const CContextRecvFn recv_fn = CContext_connection_recv;
  CContext context{};
  context.io = io;
  context.send = send_fn;
  context.recv = recv_fn;
  context.peer = conn->peer;
  context.request = &head->request;
  context.query = &head->query;
  context.socket = conn->socket;
  context.queue_full = conn->queue_full ? 1 : 0;
  conn->queue_full = false;
  context.client_gone = conn->client_gone ? 1 : 0;
  conn->client_gone = false;
  context.connection = conn;
  context.body_state = conn->body_state;
  context.body_length = conn->body_declared;
  context.body = conn->body;
  CContextPending pending{};
  const int pending_bytes = head->have - head->length;
  // A handler that reads the request reads the body the server already has
  // (if it has one), then what came behind it.
  const int body_bytes = conn->body && conn->body_length <= INT_MAX ? static_cast<int>(conn->body_length) : 0;
  if (pending_bytes > 0 || body_bytes > 0) {
    pending.context = &context;
    pending.next = head->request.buffer + head->length;
    pending.remaining = pending_bytes;
    if (body_bytes > 0) {
      pending.then_next = pending.next;
      pending.then_remaining = pending_bytes;
      pending.next = conn->body;
      pending.remaining = body_bytes;
    }
    pending.io = io;
    pending.send = send_fn;
    pending.recv = recv_fn;
    context.io = &pending;
    context.send = CContext_pending_send;
    context.recv = CContext_pending_recv;
  }
  const CHttpHandlerResult result = call_chain(conn->server->chain, &context);
  if (worker_of) {
    pthread_mutex_lock(&worker_of->pool_mutex);
    ++worker_of->idle_workers;
    pthread_mutex_unlock(&worker_of->pool_mutex);
  }
  give_back_turn(conn);
  release_body(conn);
  if (result != CHttpHandlerResult::KeepAlive) {
    // A refused body the client may still be sending is read away after the
    // answer, so that the client sees the answer rather than a reset.
    const bool linger = unread_body_follows(conn);
    if (output_pending(conn))
      wait_for_room(conn, linger ? AFTER_LINGER : AFTER_CLOSE);
    else if (linger)
      start_linger(conn);
    else
      close_connection(conn);
    return false;
  }
  int carried = 0;
  if (context.io == &pending) {
    // Only bytes behind the request (and its body) start the next head.
    if (pending.then_remaining > 0) {
      pending.next = pending.then_next;
      pending.remaining = pending.then_remaining;
    }
    if (pending.remaining > 0 && pending.next >= head->request.buffer &&
        pending.next < head->request.buffer + head->request.capacity) {
      std::memmove(head->request.buffer, pending.next, static_cast<size_t>(pending.remaining));
      carried = pending.remaining;
    }
  }
  reset_head(head, carried);
  // The next request waits until this answer has gone out whole.
  if (output_pending(conn)) {
    wait_for_room(conn, AFTER_KEEP);
    return false;
  }
  if (!connection_waits_for_head(conn)) {
    close_connection(conn);
    return false;
  }
  return true;
}

// The request as the handlers would have seen it (what of it was parsed);
// told while the connection still holds its head.
void tell_refusal(CHttpConn* conn, int status, const char* tag) {
  const CHttpServRefusalLog log = conn->server->refusal_log;
  if (!log || !conn->head) return;
  CContext context{};
  context.peer = conn->peer;
  context.request = &conn->head->request;
  context.query = &conn->head->query;
  context.socket = conn->socket;
  context.connection = conn;
  log(&context, status, tag);
}

void resume_body(CHttpConn* conn) {
  const BodyStep step = read_page_body(conn);
  if (step == BODY_LEFT) return;
  if (step == BODY_QUEUE && queue_page(conn)) return;
  if (run_request(conn, nullptr)) serve_connection(conn, false);
}

// Serves a connection on this thread from its next head on, until it waits
// in the epoll set again, closes, or waits for a page worker. Requests that
// are not pages are answered here.
void serve_connection(CHttpConn* conn, bool bytes_ready) {
  CHttpServ* server = conn->server;
  while (read_head(conn, bytes_ready)) {
    const bool page = !server->page_test || server->page_test(&conn->head->request) == CHttpPageRoute::Page;
    const BodyStep step = begin_body(conn, page);
    if (step == BODY_LEFT) return;
    if (step == BODY_QUEUE && queue_page(conn)) return;
    if (!run_request(conn, nullptr)) return;
    bytes_ready = false;
  }
}

}  // namespace httpserv
