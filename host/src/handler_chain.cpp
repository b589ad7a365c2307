// The first links of the handler chain, the keep-alive decision and the path
// step, and what the later links use of theirs: request ids, the method and
// body checks, the drain of a refused body.
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/src/host_config.h"
#include "host/src/chain_shared.h"
#include "host/src/request_state.h"
#include "httpserv/ascii.h"

namespace {

std::atomic<unsigned long long> request_counter{0};

}  // namespace

unsigned long long next_request_id() { return request_counter.fetch_add(1) + 1; }

unsigned long long requests_counted() { return request_counter.load(); }

timespec request_start_time() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) now = timespec{};
  return now;
}

RequestState* request_state(CContext* context) {
  return context ? static_cast<RequestState*>(context->state) : nullptr;
}

bool keep_alive_wanted(const CHttpRequest* request) {
  if (!request || !request->version) return false;
  const char* connection = CHttpRequest_header(request, "Connection");
  if (CHttpServ_has_token(connection, "close")) return false;
  if (std::strcmp(request->version, "HTTP/1.1") == 0) return true;
  if (std::strcmp(request->version, "HTTP/1.0") == 0) return CHttpServ_has_token(connection, "keep-alive");
  return false;
}

CHttpHandlerResult handle_keepalive(CHttpHandler* next, CContext* context) {
  // Its three 1 KiB paths are written before they are read: not zeroed.
  RequestState state;
  state.keep_alive = false;
  state.path_status = PathStatus::NotComputed;
  state.request_path[0] = state.url_path_text[0] = state.file_path_text[0] = 0;
  // A stopping server answers with Connection: close.
  state.keep_alive_wanted = keep_alive_wanted(context->request) && !CContext_closing(context);
  context->url_path = nullptr;
  context->file_path = nullptr;
  context->state = &state;
  CHttpHandlerResult result = CHttpHandlerResult::Close;
  try {
    result = next->handle(next->next, context);
  } catch (...) {
    context->state = nullptr;
    throw;
  }
  context->state = nullptr;
  if (result != CHttpHandlerResult::KeepAlive) return result;
  return state.keep_alive ? CHttpHandlerResult::KeepAlive : CHttpHandlerResult::Close;
}

namespace {

// The bytes a path keeps as they are: ASCII letters and digits and these
// marks; every other byte is percent-encoded. A table, as this runs over
// every byte of every request's path, twice or three times.
struct KeptBytes {
  bool keep[256] = {};
  constexpr KeptBytes() {
    for (int c = '0'; c <= '9'; ++c) keep[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) keep[c] = keep[c + ('a' - 'A')] = true;
    for (const char* p = "/!$&'()*+,-.:;=@_~"; *p; ++p) keep[static_cast<unsigned char>(*p)] = true;
  }
};
constexpr KeptBytes kKeptBytes;

}  // namespace

bool encode_url_path(const char* decoded, char* out) {
  size_t n = 0;
  out[n++] = '/';
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(decoded); *p; ++p) {
    const bool keep = kKeptBytes.keep[*p];
    const size_t need = keep ? 1 : 3;
    if (n + need > 1023) {
      out[0] = 0;
      return false;
    }
    if (keep) {
      out[n++] = static_cast<char>(*p);
    } else {
      static const char hex[] = "0123456789ABCDEF";
      out[n++] = '%';
      out[n++] = hex[*p >> 4];
      out[n++] = hex[*p & 15];
    }
  }
  out[n] = 0;
  return true;
}

bool append_default_document(const char* path, char* out) {
  const char* document = host_config.default_file;
  if (!*document) return false;
  const size_t path_length = std::strlen(path);
  const size_t document_length = std::strlen(document);
  if (path_length > 0 && path[path_length - 1] != '/') return false;
  if (path_length + document_length >= 1024) return false;
  std::memcpy(out, path, path_length);
  std::memcpy(out + path_length, document, document_length + 1);
  return true;
}

void resolve_request_paths(const char* target, RequestPaths* state) {
  state->path_status = PathStatus::Invalid;
  char normalized[1024];
  CHttpPathRefusal error = CHttpPathRefusal::None;
  if (!target || target[0] != '/') return;
  if (!CHttpServ_normalize_path(normalized, sizeof normalized, target + 1, &error)) {
    state->path_status = error == CHttpPathRefusal::Hidden ? PathStatus::Hidden : PathStatus::Invalid;
    return;
  }
  if (!encode_url_path(normalized, state->request_path)) return;
  const size_t length = std::strlen(normalized);
  bool ok = true;
  if (length == 0 || normalized[length - 1] == '/')
    ok = append_default_document(normalized, state->file_path_text);
  else
    std::memcpy(state->file_path_text, normalized, length + 1);
  if (ok && encode_url_path(state->file_path_text, state->url_path_text)) state->path_status = PathStatus::Valid;
}

namespace {

// The paths the page test worked out, taken over instead of worked out again.
void take_noted_paths(const RequestPaths& note, RequestPaths* state) {
  state->path_status = note.path_status;
  if (note.path_status != PathStatus::Valid) return;
  std::strcpy(state->request_path, note.request_path);
  std::strcpy(state->url_path_text, note.url_path_text);
  std::strcpy(state->file_path_text, note.file_path_text);
}

}  // namespace

const RequestNote* request_note(const CHttpRequest* request) {
  if (!request || !request->noted) return nullptr;
  return std::launder(reinterpret_cast<const RequestNote*>(request->note));
}

CHttpPageRoute host_page_route(const CHttpRequest* request) {
  // Noted in the request, for the path step and the page gate of this head.
  RequestNote* note = new (request->note) RequestNote;
  note->session_id_read = false;
  note->session_id = nullptr;
  note->session_id_length = 0;
  resolve_request_paths(request->target, note);
  request->noted = true;
  // The host answers its own paths on the connection thread, never a worker.
  if (is_probe_path(request->target)) return CHttpPageRoute::Other;
  // A path the path step refuses is answered where it was read.
  if (note->path_status != PathStatus::Valid) return CHttpPageRoute::Other;
  return page_route(note->url_path_text);
}

CHttpHandlerResult handle_path(CHttpHandler* next, CContext* context) {
  RequestState* state = request_state(context);
  if (state->path_status == PathStatus::NotComputed) {
    if (const RequestNote* note = request_note(context->request))
      take_noted_paths(*note, state);
    else
      resolve_request_paths(context->request->target, state);
    if (state->path_status == PathStatus::Valid) {
      context->url_path = state->url_path_text;
      context->file_path = state->file_path_text;
    }
  }
  if (state->path_status == PathStatus::Valid) return next->handle(next->next, context);

  const unsigned long long id = next_request_id();
  const timespec start = request_start_time();
  if (state->path_status == PathStatus::Hidden) {
    send_plain_error(context, 404, "Not Found\n");
    log_request(id, context, 404, start, "hidden-path");
  } else {
    send_plain_error(context, 400, "Bad Request\n");
    log_request(id, context, 400, start, "invalid-path");
  }
  return CHttpHandlerResult::Close;
}

bool method_allowed(const char* list, const char* method) {
  if (!list || !*list || !method || !*method) return false;
  const size_t method_length = std::strlen(method);
  const char* p = list;
  while (*p) {
    while (*p == ',' || std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != ',') ++p;
    const char* stop = p;
    while (stop > start && std::isspace(static_cast<unsigned char>(stop[-1]))) --stop;
    if (static_cast<size_t>(stop - start) == method_length && ascii_iequals_n(start, method, method_length))
      return true;
  }
  return false;
}

void drain_request_body(CContext* context, unsigned long long declared_length, unsigned long long max_bytes) {
  const timeval one_second{1, 0};
  setsockopt(context->socket, SOL_SOCKET, SO_RCVTIMEO, &one_second, sizeof one_second);
  // A client that keeps sending cannot hold the thread: the drain is bounded in
  // bytes and in time, then the answer goes out and the connection closes.
  const unsigned long long wanted = declared_length < max_bytes ? declared_length : max_bytes;
  const timespec start = request_start_time();
  unsigned long long drained = 0;
  char buffer[4096];
  while (drained < wanted) {
    const unsigned long long left = wanted - drained;
    const long n = context->recv(context->io, buffer, left < sizeof buffer ? left : sizeof buffer, 0);
    if (n <= 0) break;
    drained += static_cast<unsigned long long>(n);
    if (elapsed_ms_since(start) >= server_defaults::kLingerSeconds * 1000ULL) break;
  }
}
