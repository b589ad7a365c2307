// Plain answers the host writes itself: error, 405 and 417 answers, and the
// health and status texts.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/src/request_state.h"
#include "httpserv/status_texts.h"

namespace {

bool is_head_request(const CContext* context) {
  return context->request && context->request->method && std::strcmp(context->request->method, "HEAD") == 0;
}

const char* connection_text(CContext* context) {
  const RequestState* state = request_state(context);
  return state && state->keep_alive ? "keep-alive" : "close";
}

// Head and body leave in one send when they fit together, so that a small
// answer is one segment on the wire.
void send_answer(CContext* context, const char* head, int head_length, const char* body) {
  // A head_length of zero or less, which format_head gives as -1 when the head failed to format or
  // did not fit, means nothing at all is sent.
  if (head_length <= 0) return;
  // For HEAD only the head goes out, while Content-Length still counts the body that GET would
  // carry.
  const size_t body_length = (body && !is_head_request(context)) ? std::strlen(body) : 0;
  char buffer[4096];
  // For example, a 120-byte head and a 19-byte body make 139 bytes, which is within 4096, so both
  // are copied into one buffer and sent in one call.
  if (static_cast<size_t>(head_length) + body_length <= sizeof buffer) {
    std::memcpy(buffer, head, static_cast<size_t>(head_length));
    if (body_length) std::memcpy(buffer + head_length, body, body_length);
    CContext_send_all(context, buffer, static_cast<size_t>(head_length) + body_length, 0);
    return;
  }
  // Larger answers go as two sends, and the body follows only when the head's send reports
  // success.
  if (CContext_send_all(context, head, static_cast<size_t>(head_length), 0) && body_length)
    CContext_send_all(context, body, body_length, 0);
}

int format_head(char* out, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));
int format_head(char* out, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(out, capacity, format, args);
  va_end(args);
  // vsnprintf returns the length it wanted, so a value at or above capacity means the head was
  // cut; a cut head is refused with -1 rather than sent short.
  return (n < 0 || static_cast<size_t>(n) >= capacity) ? -1 : n;
}

}  // namespace

void send_plain_text(CContext* context, int status, const char* body, const char* extra_headers) {
  char head[1024];
  // extra_headers is put in as given, so each header in it ends in \r\n itself, and "" means none.
  const int n = format_head(head, sizeof head,
                            "HTTP/1.1 %d %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                            "%zu\r\n%sConnection: %s\r\n\r\n",
                            status, CHttpStatus_line_text(status), body ? std::strlen(body) : 0, extra_headers,
                            connection_text(context));
  // An empty body becomes null, so send_answer sends the head alone.
  send_answer(context, head, n, body && *body ? body : nullptr);
}

void send_plain_error(CContext* context, int status, const char* body) {
  send_plain_text(context, status, body, "");
}

// allowed_methods becomes the Allow header's value as given.
void send_method_not_allowed(CContext* context, const char* allowed_methods) {
  static const char body[] = "Method Not Allowed\n";
  char head[1024];
  const int n = format_head(head, sizeof head,
                            "HTTP/1.1 405 %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                            "%zu\r\nAllow: %s\r\nConnection: %s\r\n\r\n",
                            CHttpStatus_line_text(405), sizeof body - 1, allowed_methods, connection_text(context));
  send_answer(context, head, n, body);
}

void send_expectation_failed(CContext* context) {
  static const char body[] = "Expectation Failed\n";
  char head[1024];
  const int n = format_head(head, sizeof head,
                            "HTTP/1.1 417 %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                            "%zu\r\nConnection: %s\r\n\r\n",
                            CHttpStatus_line_text(417), sizeof body - 1, connection_text(context));
  send_answer(context, head, n, body);
}
