// CHttpServ: a small HTTP/1.1 server with a C-style interface.
// One listener thread accepts; connections waiting for bytes (between requests,
// inside a head or a page's body) or for room for the rest of an answer wait in
// one epoll set watched by a few connection threads, which read heads and
// bodies, finish answers and answer the requests that are not pages. Pages run
// on a bounded set of worker threads, each to its end on one worker, and wait
// in arrival order when every worker is busy. Answers are written without
// waiting: what the socket does not take is copied and sent later, so a slow
// client holds no thread. Requests are parsed in place into fixed tables and
// handed to a chain of handler records.
#pragma once

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

#include "httpserv/server_defaults.h"

enum {
  CHTTP_BUFSIZE = server_defaults::kHeadMaxBytes,  // the default limit of a request head, in bytes
  CHTTP_HEADER_MAX = 32,
  CHTTP_QUERY_MAX = 16,
  CHTTP_NOTE_BYTES = 3 * 1024 + 64,
};

// Request head parsed in place: every text points into `buffer`. A head of
// the default limit lives in the request itself; a server with a larger
// limit points `buffer` at storage of its own.
struct CHttpRequest {
  CHttpRequest() = default;
  CHttpRequest(const CHttpRequest&) = delete;  // `buffer` may point into this one
  CHttpRequest& operator=(const CHttpRequest&) = delete;

  char inline_buffer[CHTTP_BUFSIZE + 1];
  char* buffer = inline_buffer;  // `capacity` bytes of head, then a 0 that always stays
  int capacity = CHTTP_BUFSIZE;
  char* method;
  char* target;  // the path and query, also of a target sent in absolute form
  char* version;
  // The host and port of a target sent in absolute form ("http://host/x"),
  // which stands for the Host header; null for a path.
  char* authority;
  bool authority_https;  // the absolute-form target was an https URI
  char* header_names[CHTTP_HEADER_MAX];
  char* header_values[CHTTP_HEADER_MAX];
  int header_count;
  // The first Content-Length value, noted by the parser as it checks that
  // every other one agrees; null when there is none.
  char* content_length = nullptr;
  // The page test's and page gate's own note about this head, for the
  // handlers that run it, so that what they worked out is not worked out
  // again: the parser clears `noted` with every head; the server never reads
  // the bytes.
  mutable bool noted = false;
  alignas(16) mutable unsigned char note[CHTTP_NOTE_BYTES];
};

// Query items of the request target, still percent-encoded.
struct CHttpQuery {
  char* names[CHTTP_QUERY_MAX];
  char* values[CHTTP_QUERY_MAX];  // an item without "=" points at CHttpQuery_no_value
  int count;
};

// Shared value of query items that have no "=".
extern char CHttpQuery_no_value[1];

// Why a request head is refused, from its first bytes to its Host and version.
// The numbers are those the server's debug log prints ("http_error=").
enum class CHttpHeadRefusal : int {
  None = 0,         // the head is accepted
  Unfinished = 1,   // the client stopped sending inside the head: 400
  RequestLine = 2,  // a malformed request line, or one that names no HTTP version: 400
  HeaderLines = 3,  // a malformed header line, or two Content-Lengths that differ: 400
  TooLarge = 4,     // too many header lines, or a head past the limit: 431
  Host = 5,         // an HTTP/1.1 head without Host, or any head with two: 400
  Version = 6,      // an HTTP version other than 1.0 and 1.1: 505
  HostDiffers = 7,  // a Host header that names another host than an absolute-form target: 400
  BadHost = 8,      // a Host (or an absolute-form target's host) that is no host and port: 400
};

void CHttpRequest_reset(CHttpRequest* request);
// Returns the length of the head (blank line included) or a negative number;
// *error is None, RequestLine, HeaderLines or TooLarge.
int CHttpRequest_parse(CHttpRequest* request, int length, CHttpHeadRefusal* error);
int CHttpRequest_parse_simple(CHttpRequest* request, int length);
// Whether a parsed head names one valid host and a version this server
// speaks: None, RequestLine, Host, Version, BadHost or HostDiffers.
CHttpHeadRefusal CHttpRequest_check_host_version(const CHttpRequest* request);

// What a head declares of its body's length.
enum class CHttpContentLength : int {
  Invalid = -1,  // anything but plain decimal digits (a sign, letters, blanks, more than 64 bits)
  Absent = 0,    // no Content-Length
  Declared = 1,  // a plain decimal length
};
// *length is the declared length (0 unless Declared).
CHttpContentLength CHttpRequest_content_length(const CHttpRequest* request, unsigned long long* length);

// What the server found of a request's body before the handlers ran. The
// refusals come in the order the handlers answer them.
enum class CHttpBody : int {
  None = 0,            // no body: no Content-Length, or 0
  Read = 1,            // read whole: the context's `body` holds it
  Unread = 2,          // declared and not read: not a page, or a page refused at once (queue_full)
  Coded = 3,           // a Transfer-Encoding, which this server does not decode: 501
  BadLength = 4,       // a Content-Length that is not a plain decimal number: 400
  TooLarge = 5,        // declared above the body limit: 413, unread
  BadExpectation = 6,  // an Expect other than 100-continue: 417
};
// How a head frames its body, checked against the largest body `limit`: the
// first refusal that applies, else None or Unread. *declared_length is the
// plain decimal length (0 for Coded and BadLength).
CHttpBody CHttpRequest_body(const CHttpRequest* request, unsigned long long limit,
                            unsigned long long* declared_length);
// Whether an Expect value is "100-continue" (any case, blanks around it
// ignored): the one expectation this server meets.
bool CHttpRequest_expects_continue(const char* expect_value);
const char* CHttpRequest_header(const CHttpRequest* request, const char* name);
const char* CHttpRequest_header_name(const CHttpRequest* request, int index);

// What the query step made of a request target. The numbers are those the
// server's debug log prints ("query_error=").
enum class CHttpQueryResult : int {
  Parsed = 0,        // the items behind "?" (perhaps none) are split
  NoQuery = 1,       // no "?": no items
  TooManyItems = 2,  // more than CHTTP_QUERY_MAX items: 414
};

void CHttpQuery_reset(CHttpQuery* query);
// Cuts `target` at its first "?" and splits the rest into items.
// Returns the item count or -1 (*error then TooManyItems, or a null argument).
int CHttpQuery_parse(CHttpQuery* query, char* target, CHttpQueryResult* error);
int CHttpQuery_parse_simple(CHttpQuery* query, char* target);
const char* CHttpQuery_value(const CHttpQuery* query, const char* name);
const char* CHttpQuery_name(const CHttpQuery* query, int index);

// True when the comma-separated header value lists `token` (any letter case).
bool CHttpServ_has_token(const char* value, const char* token);

// Why a request path is not served.
enum class CHttpPathRefusal : int {
  None = 0,
  Invalid = 1,  // malformed, above the root, or too long: 400
  Hidden = 2,   // names a hidden file or folder: 404
};

// Turns a request path (behind its leading "/") into a safe relative path.
// Returns `dest`, or null with *error set.
char* CHttpServ_normalize_path(char* dest, int capacity, const char* path, CHttpPathRefusal* error);
char* CHttpServ_normalize_path_simple(char* dest, int capacity, const char* path);

struct CContext;
struct CHttpHandler;

// What a handler leaves the connection to do once its answer went out.
enum class CHttpHandlerResult : int {
  Close = 0,      // the connection ends (after what it still has to send)
  KeepAlive = 1,  // the connection waits for its next request
};

typedef CHttpHandlerResult (*CHttpHandlerFn)(CHttpHandler* next, CContext* context);
typedef long (*CContextSendFn)(void* io, const void* bytes, size_t length, int flags);
typedef long (*CContextRecvFn)(void* io, void* buffer, size_t length, int flags);

// One record of the handler chain.
struct CHttpHandler {
  CHttpHandlerFn handle;
  CHttpHandler* next;
};

struct CContext {
  void* io;
  CContextSendFn send;
  CContextRecvFn recv;
  sockaddr_in peer;
  CHttpRequest* request;
  CHttpQuery* query;
  const char* url_path;
  const char* file_path;
  void* state;
  int socket;  // the connection's descriptor, for socket options
  // Set when the request is a page that found every worker busy and the page
  // queue full, or whose body would pass the body budget: the handlers answer
  // it at once (503) without running it.
  int queue_full;
  // The server's connection behind the context (null for a bare socket): its
  // writes never wait, what the socket does not take is finished later.
  void* connection;
  // The request's body as the server found it before the handlers ran: its
  // state, the declared length (0 for Coded and BadLength) and, when Read,
  // the bytes (body_length of them, then a 0). A page's body is always read
  // by the server, unless the page is refused.
  const char* body;
  unsigned long long body_length;
  CHttpBody body_state;
  // Set when the client had gone before its queued page would run.
  int client_gone;
};

// Reader of the bytes that arrived behind the request head.
struct CContextPending {
  CContext* context;
  char* next;
  int remaining;
  int spare;
  // Read after those: the bytes that came behind a body the server read.
  char* then_next;
  int then_remaining;
  void* io;
  CContextSendFn send;
  CContextRecvFn recv;
};

long CContext_socket_send(void* io, const void* bytes, size_t length, int flags);
long CContext_socket_recv(void* io, void* buffer, size_t length, int flags);
long CContext_tls_send(void* io, const void* bytes, size_t length, int flags);
long CContext_tls_recv(void* io, void* buffer, size_t length, int flags);
long CContext_pending_send(void* io, const void* bytes, size_t length, int flags);
long CContext_pending_recv(void* io, void* buffer, size_t length, int flags);
// Writes of a server connection (io is the connection): what the socket takes
// at once goes out, the rest is copied and sent by the connection threads as
// the client reads, so a slow reader holds no thread.
long CContext_connection_send(void* io, const void* bytes, size_t length, int flags);
long CContext_connection_recv(void* io, void* buffer, size_t length, int flags);
// Sends all `length` bytes through the context's send, as many calls as it
// takes; false when a call sends nothing.
bool CContext_send_all(CContext* context, const void* bytes, size_t length, int flags);
// Sends the pieces in order, as one write where the transport allows; false
// when the connection failed.
bool CContext_send_pieces(CContext* context, struct iovec* pieces, int count);
// What became of a body handed to CContext_send_pieces_lending.
enum class CHttpLentBody : int {
  Kept = 0,    // sent, or its small rest copied: the caller still owns it
  Taken = 1,   // its rest waits for the client where it lies: the connection owns it
  Failed = 2,  // the connection failed: the caller still owns it
};
// Sends the pieces as CContext_send_pieces does, but on a plain server
// connection a rest of the last piece (whose storage `owner` holds) that is
// large and most of that piece is not copied: the connection keeps `owner`
// (counted in the send budget by that piece's length) and calls
// `release(owner)`, on whatever thread finishes or ends the connection, once
// the bytes are gone.
CHttpLentBody CContext_send_pieces_lending(CContext* context, struct iovec* pieces, int count, void* owner,
                                           void (*release)(void* owner));
// Sends [offset, offset + length) of the open file `fd` after what was sent
// before; on a server connection the rest is sent later from a copy of the
// descriptor. False when the body cannot be sent whole.
bool CContext_send_file_region(CContext* context, int fd, long long offset, size_t length);
// Whether the answer to this request must close its connection because the
// server is stopping (false for a bare socket).
bool CContext_closing(const CContext* context);
// The descriptor of a plain socket behind the context (bytes read ahead of the
// handlers only matter for reading), or -1 for TLS and any other transport.
int CContext_plain_socket(const CContext* context);

struct CHttpServ;

// How long clients may take, and how much memory their bodies may hold. Every
// field 0 keeps its default (named in server_defaults.h).
struct CHttpServLimits {
  long idle_timeout_millis;              // a connection that sends nothing for this long closes (6 s)
  long send_timeout_millis;              // an answer without progress for this long closes (60 s)
  long body_timeout_millis;              // a body may take this long freely (10 s)...
  long body_window_millis;               // ...then must bring body_min_bytes in every window (30 s)
  unsigned body_min_bytes;               // (1,024)
  unsigned long long body_budget_bytes;  // page bodies held at once (64 MiB)
  unsigned long long page_body_limit;    // larger page bodies are refused unread (1 MiB)
  unsigned long long linger_bytes;       // read and dropped after a refusal, at most (2 MiB)
  long linger_millis;                    // for at most this long (5 s)
  // Answers held for slow readers (256 MiB): past it the answers stalled
  // longest are dropped first, and only when none has stalled the new one.
  unsigned long long send_budget_bytes;
  unsigned head_max_bytes;  // a longer request head is answered 431 (CHTTP_BUFSIZE)
  // After a stop begins, a connection idle between requests stays open this
  // long (0: none), so that a proxy never finds it closed under a request it
  // has just sent; requests that arrive meanwhile are answered with
  // Connection: close. Keep it above the proxy's keep-alive time.
  long drain_millis;
};

// Raises the process's soft open-file limit to its hard limit, so that many
// connections do not run out of descriptors early. Returns the soft limit now
// in force (0 when it cannot be read).
rlim_t CHttpServ_raise_open_file_limit();

size_t CHttpServ_size();
CHttpServ* CHttpServ_init(CHttpServ* server);
CHttpServ* CHttpServ_set_backlog(CHttpServ* server, int backlog);
// Where a request runs.
enum class CHttpPageRoute : int {
  Other = 0,  // answered on the connection thread that read it
  Page = 1,   // its body read first, then run on a page worker
};
// Tells pages from other requests. Without a test every request is a page.
typedef CHttpPageRoute (*CHttpServPageTest)(const CHttpRequest* request);
CHttpServ* CHttpServ_set_page_test(CHttpServ* server, CHttpServPageTest page_test);
// At most `workers` page workers (0: 64), started as pages arrive and ended
// after 10 s without one; at most `queue_max` pages waiting for a worker (0:
// no bound), beyond which a page is handed to the handlers with `queue_full`
// set. Only while the server is not running (null otherwise).
CHttpServ* CHttpServ_set_workers(CHttpServ* server, unsigned workers, unsigned queue_max);
// The page gate's answer for a page about to be given a worker.
enum class CHttpPageGateAnswer : int {
  Run = 0,  // it goes on
  // The gate keeps it (it holds no worker and no queue place) and hands it
  // back later through `resume(ticket)`, which queues it for the workers.
  Kept = 1,
  Refused = 2,  // it is answered at once, as when the page queue is full
};
// Asked before a page is given a worker. On Run and Kept `*turn` is set and
// goes back to `done` once the page has run or its connection closed. Only
// while the server is not running.
typedef CHttpPageGateAnswer (*CHttpServPageGate)(void* arg, const CHttpRequest* request,
                                                 void (*resume)(void* ticket), void* ticket, void** turn);
typedef void (*CHttpServPageGateDone)(void* arg, void* turn);
CHttpServ* CHttpServ_set_page_gate(CHttpServ* server, CHttpServPageGate gate, CHttpServPageGateDone done, void* arg);
// Told of a request the server answered by itself, without the handlers (a
// refused head, 408 for a body too slow), once its answer went out, so that it
// is logged as the handlers' refusals are; the context holds what of the
// request could be parsed. `tag` names the refusal. Only while the server is
// not running.
typedef void (*CHttpServRefusalLog)(const CContext* context, int status, const char* tag);
CHttpServ* CHttpServ_set_refusal_log(CHttpServ* server, CHttpServRefusalLog log);
// Only while the server is not running.
CHttpServ* CHttpServ_set_limits(CHttpServ* server, const CHttpServLimits* limits);
// How many threads watch the waiting connections (0: from the CPUs this
// process may run on, see CHttpServ_connection_threads_for). Only while the
// server is not running.
CHttpServ* CHttpServ_set_connection_threads(CHttpServ* server, unsigned count);
// The connection threads a server starts: `wanted` (at most 1024) when not
// 0; else one per usable CPU (at most 32), since a plain connection never
// makes its thread wait and more threads than CPUs only take turns at them; a
// TLS listener, whose handshakes and reads still wait on the socket, keeps two
// per CPU and at least 8.
unsigned CHttpServ_connection_threads_for(unsigned usable_cpus, unsigned wanted, bool tls);
// Binds and listens before returning; null when refused or when the socket
// cannot be bound or listened on (errno then tells why).
CHttpServ* CHttpServ_start(CHttpServ* server, uint32_t address, uint16_t port, CHttpHandler* chain);
CHttpServ* CHttpServ_start_tls(CHttpServ* server, uint32_t address, uint16_t port, CHttpHandler* chain,
                               const char* certificate_chain_file, const char* private_key_file);
CHttpServ* CHttpServ_start_tls_sniff(CHttpServ* server, uint32_t address, uint16_t port, CHttpHandler* chain,
                                     const char* certificate_chain_file, const char* private_key_file);
// Stops the listener (after serving what waits in its backlog), ends the
// connections inside a head at once and those idle between requests after
// the drain window, then waits until every connection has ended.
CHttpServ* CHttpServ_stop(CHttpServ* server);
typedef void (*CHttpServGraceHook)(void* argument);
// The same, but connections still answering after `grace_millis` call
// `on_grace_over(argument)` (the host interrupts its pages there); whatever is
// still open a second later has its socket shut down. A negative grace waits
// without a bound, as CHttpServ_stop does.
CHttpServ* CHttpServ_stop_within(CHttpServ* server, long grace_millis, CHttpServGraceHook on_grace_over,
                                 void* argument);
CHttpServ* CHttpServ_destroy(CHttpServ* server);
unsigned CHttpServ_active_connections(CHttpServ* server);
unsigned long long CHttpServ_accepted_connections(CHttpServ* server);
// Pages waiting for a worker now.
unsigned CHttpServ_queued_pages(CHttpServ* server);
// The port the listener is bound to (useful when started on port 0); 0 when not running.
uint16_t CHttpServ_bound_port(CHttpServ* server);

// Default last record of a chain: a bare 404.
extern CHttpHandler CHttpServ_not_found;

bool CHttpServ_debug_enabled();

// Static extension table of the file sender.
enum { STATIC_EXTENSION_MAX = 64, STATIC_EXTENSION_SLOT = 32 };
struct StaticExtensionTable {
  char entries[STATIC_EXTENSION_MAX][STATIC_EXTENSION_SLOT];
  unsigned count;
  bool no_extension;
  bool loaded;
};
extern StaticExtensionTable static_extension_table;
void load_builtin_static_extensions();
// Replaces the table with a comma-separated list of extensions (with or
// without their dot; "@none" for files without one). False, the table kept,
// when the list is empty or holds an item the table cannot.
bool set_static_extensions(const char* list);
const char* static_content_type(const char* extension);
// Whether a static file may be reached through a symbolic link that leads
// out of the document root (off, the default: such a file is not found, as a
// page is not). Links that stay inside the root are always followed.
void set_static_outside_links(bool allowed);

// Sends a file from the document root. True when an answer was written; *status
// holds 200, 206, 304 or 416. False when nothing was sent: *status is 503 when
// the file could not be opened for want of descriptors or memory (a passing
// shortage, not a missing file), 0 otherwise. *body_incomplete is set when
// the body ended early, after which the connection must close.
bool CHttpServ_send_file(CContext* context, const char* url_path, const char* document_root,
                         const char* default_file, int* status, bool* body_incomplete = nullptr);
// Answers a request whose file CHttpServ_send_file did not send, from the
// *status it left: 503 Service Unavailable with Retry-After: 1 for a passing
// shortage, 404 Not Found otherwise. The connection must close after it.
// Returns the status answered.
int CHttpServ_send_file_failure(CContext* context, int status);
bool CHttpServ_send_file_nostatus(CContext* context, const char* url_path, const char* document_root,
                                  const char* default_file);
const char* CHttpServ_connection_value(const CHttpRequest* request);
