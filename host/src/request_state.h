// The host's handler chain: per-request state, path step, plain answers, log.
#pragma once

#include <time.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "httpserv/httpserv.h"

// What the path step made of a request's target. A zeroed state reads as
// NotComputed.
enum class PathStatus : uint8_t {
  NotComputed = 0,
  Valid,    // the three paths below are filled
  Invalid,  // not a path the server serves: 400
  Hidden,   // names a hidden file or folder: 404
};

// The paths of a request target, as the path step works them out; the
// request's state and the note made for its head both hold them.
struct RequestPaths {
  PathStatus path_status;
  char request_path[1024];
  char url_path_text[1024];
  char file_path_text[1024];
};

struct RequestState : RequestPaths {
  bool keep_alive_wanted;
  bool keep_alive;
};

// What the page test and the page gate found in a request's head, kept in
// the request for its handlers (a connection thread tests and gates it, a
// page worker runs it).
struct RequestNote : RequestPaths {
  bool session_id_read;    // the page gate looked for the session cookie
  const char* session_id;  // its value, in the Cookie header; null when none
  size_t session_id_length;
};
static_assert(sizeof(RequestNote) <= CHTTP_NOTE_BYTES && alignof(RequestNote) <= 16);

// The note made for this head, or null when none was.
const RequestNote* request_note(const CHttpRequest* request);

CHttpHandlerResult handle_keepalive(CHttpHandler* next, CContext* context);
CHttpHandlerResult handle_path(CHttpHandler* next, CContext* context);
// The health and status paths (HALVERN_HEALTH_PATH, HALVERN_STATUS_PATH),
// answered by the host itself before any path step; others go on.
CHttpHandlerResult handle_probe(CHttpHandler* next, CContext* context);
// Whether the target names one of those paths (never a page then).
bool is_probe_path(const char* target);
// Whether the status path answers this request's client: loopback or listed
// in HALVERN_STATUS_ALLOW, as REMOTE_ADDR names it (never a proxy's own).
bool status_client_allowed(const CContext* context);
// The server whose connections and queue the status path counts.
void probe_paths_serve(CHttpServ* server);
// Requests given an id since start.
unsigned long long requests_counted();
CHttpHandlerResult handle_static(CHttpHandler* next, CContext* context);
// Runs requests for routed extensions through the page runtime; others go on.
CHttpHandlerResult handle_page(CHttpHandler* next, CContext* context);

bool keep_alive_wanted(const CHttpRequest* request);
RequestState* request_state(CContext* context);

unsigned long long next_request_id();
timespec request_start_time();

void send_plain_error(CContext* context, int status, const char* body);
// A text/plain answer with further header lines ("Name: value\r\n" each, or "").
void send_plain_text(CContext* context, int status, const char* body, const char* extra_headers);
void send_method_not_allowed(CContext* context, const char* allowed_methods);
void send_expectation_failed(CContext* context);

// Formats the request log line; returns its length.
int format_request_log_line(char* out, size_t capacity, unsigned long long id, const CContext* context, int status,
                            unsigned long long elapsed_ms, const char* tag);
unsigned long long elapsed_ms_since(timespec start);
void log_request(unsigned long long id, const CContext* context, int status, timespec start, const char* tag);
// The server's hook for what it answered without the handlers (408 for a body
// too slow): logged under a request number of its own, as a refusal.
void log_connection_refusal(const CContext* context, int status, const char* tag);

// Percent-encodes a decoded path behind a "/" into `out` (1,024 bytes); false
// (and `out` empty) when it does not fit.
bool encode_url_path(const char* decoded, char* out);
// Fills the three paths of a request target and sets path_status (Valid,
// Invalid or Hidden).
void resolve_request_paths(const char* target, RequestPaths* paths);
// Page for the requests that handle_page runs through the page runtime: the
// server runs those on its page workers.
CHttpPageRoute host_page_route(const CHttpRequest* request);
// `path` (a folder, ending in "/") and the default document into `out` (1,024
// bytes); false without a default document or when it does not fit.
bool append_default_document(const char* path, char* out);
bool method_allowed(const char* list, const char* method);
void drain_request_body(CContext* context, unsigned long long declared_length, unsigned long long max_bytes);
