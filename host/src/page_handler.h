// The page handler's pieces: routing, the page path under the document root,
// the request values it hands to the runtime, and the checks and writing of
// the runtime's answer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstddef>
#include <string>

#include "host/src/chain_shared.h"
#include "httpserv/httpserv.h"
#include "runtime/ombrisa_api.h"

struct RequestPaths;

// The physical page path for a request's file path, resolved segment by
// segment under the document root with symbolic links followed only inside
// it; a segment that does not exist as spelled is its folder's one entry of
// that name without regard to ASCII case, when there is one. False for a
// path that must be answered 404. `seen_plain` tells whether every entry was
// there and plain: folders, then a regular file, no link. `on_disk` gets the
// file path with each segment as the disk spells it when a segment was found
// by another spelling, and stays empty otherwise. `unavailable` is set with a
// false answer when the disk could not be looked at for want of descriptors
// or memory: the page may well be there.
bool resolve_page_path(const char* file_path, char* out, size_t capacity, bool* seen_plain = nullptr,
                       std::string* on_disk = nullptr, bool* unavailable = nullptr);

// A request's paths (its file path, URL path and request path) rewritten
// with the spelling on disk of its file path; nothing for an empty one.
void respell_request_paths(RequestPaths* paths, const std::string& on_disk);
bool path_under_docroot(const char* resolved);

// The query items joined with "&" (malloc'd), or null when there are none or
// memory fails.
char* join_query_string(const CHttpQuery* query);
// The value of the first OMBRISASESSIONID cookie, as a place in the header:
// false (value null) when there is none.
bool find_session_cookie(const char* cookie_header, const char** value, size_t* length);

// The HTTP server's page gate (argument: the Ombrisa runtime): a page whose
// session is busy waits for its turn in the runtime, not on a worker.
CHttpPageGateAnswer page_session_turn(void* runtime, const CHttpRequest* request, void (*resume)(void* ticket),
                                      void* ticket, void** turn);
void page_session_turn_done(void* runtime, void* turn);

// True when the runtime's content type and header lines may be sent; else
// false with the refusal's tag in `reason`.
bool validate_response_headers(const Ombrisa_Context* record, const char** reason);
// Status line, headers and body (none for HEAD). False when a write fails. A
// lent body whose large rest waits for a slow client is handed to the
// connection: the record's response_body_owner and _lent are cleared then.
bool write_page_response(CContext* context, Ombrisa_Context* record);
// Writes every byte of the pieces in order through `send_message` (sendmsg on
// a socket), however few of them each call takes; false when a call fails.
using SendMessageFn = ssize_t (*)(int, const msghdr*, int);
bool send_pieces(int socket, iovec* pieces, size_t count, SendMessageFn send_message = ::sendmsg);

void log_execute_failure(const char* physical_path, const Ombrisa_Context* record);
void log_server_error_response(const char* physical_path, const Ombrisa_Context* record);
// Appends the hints a failure's error text calls for, each at most once.
void append_error_hints(std::string& out, const Ombrisa_Context* record);

// Called when a stop's grace period has ended: a page that returns after this
// was cut short, and is answered 503 with Connection: close instead of its
// partial output. False again with `over` false (for tests).
void page_stop_grace_over(bool over = true);
// Pages answered 503 because they were still running then.
unsigned pages_cut_by_stop();
