// The last link of the handler chain: a static file from the document root.
#include <cstring>

#include "host/src/host_config.h"
#include "host/src/request_state.h"

// Each refusal below (a method not allowed, a coded or malformed body, any declared body) answers
// with its own status, logs its own reason and closes the connection. Only a request with no body
// reaches the file sender, and only a complete success may keep the connection open.
CHttpHandlerResult handle_static(CHttpHandler*, CContext* context) {
  const unsigned long long id = next_request_id();
  const timespec start = request_start_time();
  RequestState* state = request_state(context);

  if (!method_allowed(host_config.static_methods, context->request->method)) {
    send_method_not_allowed(context, host_config.static_methods);
    log_request(id, context, 405, start, "method-not-allowed");
    return CHttpHandlerResult::Close;
  }

  // Caps how much of a refused body is read away: the configured limit plus the linger slack,
  // summed as unsigned long long.
  const unsigned long long drain_bound = static_cast<unsigned long long>(host_config.request_body_limit) +
                                         server_defaults::kLingerSlackBytes;
  switch (context->body_state) {
    case CHttpBody::Coded:
      send_plain_error(context, 501, "Transfer-Encoding is not supported\n");
      log_request(id, context, 501, start, "transfer-encoding-not-supported");
      return CHttpHandlerResult::Close;
    case CHttpBody::BadLength:
      send_plain_error(context, 400, "Invalid Content-Length\n");
      log_request(id, context, 400, start, "invalid-content-length");
      return CHttpHandlerResult::Close;
    default:
      break;  // a static file takes no body at all, whatever else the head says of it
  }
  const unsigned long long declared = context->body_length;
  // Tested before the plain refusal of a body, so an oversized body gets 413 and not 400. With a
  // limit of 100, a declared 500 gives 413 and a declared 10 gives 400.
  if (declared > host_config.request_body_limit) {
    // Answered first; what the client still sends is dropped afterwards.
    send_plain_error(context, 413, "Request body exceeds configured limit\n");
    log_request(id, context, 413, start, "body-too-large");
    if (!context->connection) drain_request_body(context, declared, drain_bound);
    return CHttpHandlerResult::Close;
  }
  if (declared > 0) {
    send_plain_error(context, 400, "Request body is not allowed\n");
    log_request(id, context, 400, start, "request-body-not-allowed");
    if (!context->connection) drain_request_body(context, declared, drain_bound);
    return CHttpHandlerResult::Close;
  }

  // Keep-alive is granted only here, after every refusal above has returned Close.
  if (state) state->keep_alive = state->keep_alive_wanted;
  // Falls back from url_path to the raw target, then to "-", so the sender and the log always get
  // a string.
  const char* url_path = context->url_path          ? context->url_path
                         : context->request->target ? context->request->target
                                                    : "-";
  int status = 0;
  bool body_incomplete = false;
  if (CHttpServ_send_file(context, url_path, host_config.docroot_slash, host_config.default_file, &status,
                          &body_incomplete)) {
    log_request(id, context, status, start, "static");
    // A body that ended early leaves the client short of bytes: the connection cannot carry on.
    if (body_incomplete) return CHttpHandlerResult::Close;
    return state && state->keep_alive ? CHttpHandlerResult::KeepAlive : CHttpHandlerResult::Close;
  }
  // A failed send never keeps the connection. The status written by the failure sender decides the
  // log reason: 503 is logged as unavailable, anything else as not found.
  if (state) state->keep_alive = false;
  const int answered = CHttpServ_send_file_failure(context, status);
  log_request(id, context, answered, start, answered == 503 ? "static-unavailable" : "static-not-found");
  return CHttpHandlerResult::Close;
}
