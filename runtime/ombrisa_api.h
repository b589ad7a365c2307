// The page runtime's C-style API, as the host program calls it. Every function
// returns 0 on success and a non-zero code on failure (-1 for a missing
// argument) unless noted, never throws, and keeps no pointer it was given.
#pragma once

#include <cstdint>

extern "C" {

// One request, lent by the host for one execute call. Texts are NUL-terminated
// UTF-8; buffers carry a capacity and a length in bytes.
struct Ombrisa_Context {
  // Request part.
  const char* method;
  const char* request_path;   // canonical, without the default document
  const char* document_root;  // without a trailing "/"
  const char* query_string;   // raw, without "?"
  const char* body;
  uint32_t body_length;
  const char* cookie_header;
  const char* content_type;
  const char* remote_addr;
  const char* host;
  const char* user_agent;
  const char* session_id;  // the client's OMBRISASESSIONID cookie, "" when none
  uint32_t is_https;
  const char* executed_path;  // the page actually run (default document applied)
  // Set by a host that has just looked (lstat) at every entry of the page's
  // path below document_root and found folders, then a regular file, none a
  // link: the runtime does not look at them again.
  uint32_t page_path_seen_plain;
  // The head's header lines as received (names and values, lent for the
  // run; null: none) and its protocol; the connection's descriptor (-1:
  // none), asked for the address the request came in on only when a page
  // reads it; the port a trusted proxy reports the client used (0: the
  // connection's own) and the client's port (0: not known).
  const char* const* header_names;
  const char* const* header_values;
  uint32_t header_count;
  const char* protocol;
  int32_t connection_socket;
  uint32_t server_port;
  uint32_t remote_port;
  // Response part.
  int32_t status;
  int32_t page_result;  // the Response object's committed indicator during a run
  char* response_body;
  uint32_t response_body_capacity;
  uint32_t response_body_length;
  char* response_content_type;
  uint32_t response_content_type_capacity;
  uint32_t response_content_type_length;
  char* response_headers;  // "Name: value\n" lines
  uint32_t response_headers_capacity;
  uint32_t response_headers_length;
  uint32_t no_session;
  uint32_t session_abandoned;
  // The status line's text the page gave with its code ("299 Custom Thing",
  // a NUL after it), sent while `status` is that code; empty: the table's.
  char status_text[136];
  uint32_t status_text_length;
  // Error part.
  uint32_t suppress_error_response;
  uint32_t send_error_detail;
  char* error_token;
  uint32_t error_token_capacity;
  uint32_t error_token_length;
  char* error_text;
  uint32_t error_text_capacity;
  uint32_t error_text_length;
  // Where a script error stands, "<file>, line <n>" with the file as a
  // virtual path, for the host's error log; empty when not known.
  char error_location[512];
  uint32_t error_location_length;
  // Set by a host that can send the body from the runtime's own text: a page's
  // body is then handed over instead of copied into response_body. It stands
  // in response_body_lent (response_body_length bytes) until the host gives
  // it back with Ombrisa_ContextReturnBody; response_body then holds "".
  uint32_t accepts_lent_body;
  const char* response_body_lent;
  void* response_body_owner;
};

struct Ombrisa_HttpLimitsConfig {
  uint32_t buffering_limit;  // largest response body
  // Largest request body a page is handed. The host refuses a larger one
  // (413) before it reaches the runtime, which does not check it again.
  uint32_t max_request_entity_allowed;
};

struct Ombrisa_TemplateCacheConfig {
  uint32_t template_cache_size;
  uint32_t disk_template_cache_max_files;
  const char* disk_template_cache_directory;  // null or empty: no disk cache
};

struct Ombrisa_SessionConfig {
  uint32_t session_timeout_minutes;
  uint32_t session_code_page;  // 0: the execution code page
  uint32_t session_max;
  uint32_t allow_session_state;
  uint32_t keep_session_id_secure;
  uint32_t session_wait_max;       // requests waiting for one busy session; 0: no bound
  uint64_t session_max_bytes;      // names and texts of all sessions together; 0: no budget
  uint64_t application_max_bytes;  // names and texts of the Application variables together; 0: no budget
};

struct Ombrisa_ExecutionConfig {
  uint32_t asp_reload_check_interval_ms;
  uint32_t global_asa_reload_check_interval_ms;
  uint32_t enable_parent_paths;
  const char* script_language;  // ProgID of the default engine; null or empty: none
  uint32_t code_page;
  uint32_t lcid;
  uint32_t script_timeout_seconds;
  uint32_t calc_line_number;
  uint32_t script_host_option;
  // A "sleep_ms=N" query item delays the page (tests and load experiments
  // only: any client could hold a worker with it). 0: off.
  uint32_t enable_sleep_switch;
  // Bytes of texts, arrays, objects and containers one run may hold at
  // once; past it the statement that asks for more fails with error 7.
  // 0: no budget.
  uint64_t run_memory_budget_bytes;
};


namespace ombrisa {
class Runtime;
}
typedef ombrisa::Runtime Ombrisa_Runtime;

int Ombrisa_ModuleInit(void);  // 1 when already initialised
void Ombrisa_ModuleShutdown(void);

void Ombrisa_ContextInit(Ombrisa_Context* context);
void Ombrisa_RequestInit(Ombrisa_Context* context);
// Resets the response part of a context (status 200, buffers detached, a lent
// body given back).
void Ombrisa_ResponseInit(Ombrisa_Context* context);
// Gives a lent body back; nothing happens when none is lent.
void Ombrisa_ContextReturnBody(Ombrisa_Context* context);
// Gives back a lent body the host took from its context (response_body_owner,
// then cleared there) to send after the request ended; from any thread.
void Ombrisa_ReleaseBody(void* owner);
void Ombrisa_HttpLimitsConfigInit(Ombrisa_HttpLimitsConfig* config);
void Ombrisa_TemplateCacheConfigInit(Ombrisa_TemplateCacheConfig* config);
void Ombrisa_SessionConfigInit(Ombrisa_SessionConfig* config);
void Ombrisa_ExecutionConfigInit(Ombrisa_ExecutionConfig* config);

// Null when the module is not initialised or the session-timeout thread could
// not start.
Ombrisa_Runtime* Ombrisa_RuntimeCreate(void);
void Ombrisa_RuntimeDestroy(Ombrisa_Runtime* runtime);
int Ombrisa_RuntimeSetLimits(Ombrisa_Runtime* runtime, uint32_t max_active_requests, uint32_t max_pool_per_page);
int Ombrisa_RuntimeSetHttpLimitsConfig(Ombrisa_Runtime* runtime, const Ombrisa_HttpLimitsConfig* config);
int Ombrisa_RuntimeSetTemplateCacheConfig(Ombrisa_Runtime* runtime, const Ombrisa_TemplateCacheConfig* config);
int Ombrisa_RuntimeSetSessionConfig(Ombrisa_Runtime* runtime, const Ombrisa_SessionConfig* config);
int Ombrisa_RuntimeSetExecutionConfig(Ombrisa_Runtime* runtime, const Ombrisa_ExecutionConfig* config);

// Runs one page request: the page file's physical path and the host's context.
// 0 success, -1 failure, kOmbrisaPageUnavailable when the page or a file it
// includes could not be opened for want of descriptors or memory (a passing
// shortage, not a missing page: the answer is 503 with Retry-After); in every
// case the context holds the answer to send (unless the context or the path
// is missing).
constexpr int kOmbrisaPageUnavailable = -2;
int Ombrisa_RuntimeExecute(Ombrisa_Runtime* runtime, const char* page_path, Ombrisa_Context* context);
// The bound of the admission queue (request_queue_max; 0: no bound), which
// the host also puts on the pages waiting for one of its workers.
uint32_t Ombrisa_RuntimeRequestQueueMax(Ombrisa_Runtime* runtime);
// Answers a page request that found the host's page queue full as admission
// answers a full request queue: a request id, a backpressure reject and the
// 503 answer in the context. Returns -1.
int Ombrisa_RuntimeRejectBusy(Ombrisa_Runtime* runtime, Ombrisa_Context* context);

// Turns of one session's pages before they are given a worker, so that pages
// waiting for their session hold none. The host asks with the id of the
// request's session cookie, a function that hands the page back to its
// workers and the page's ticket for it; the answer is an
// Ombrisa_SessionTurn's number. On Run and Waits `*turn` is set, and the
// host gives it back through Ombrisa_RuntimeSessionTurnDone once the page has
// run (or will never run), which hands the session to its next page.
enum class Ombrisa_SessionTurn : int {
  Run = 0,      // the page runs now
  Waits = 1,    // it waits: `resume(ticket)` is called once its turn comes
  Refused = 2,  // too many pages wait for this session already (answer 503)
};
int Ombrisa_RuntimeSessionTurn(Ombrisa_Runtime* runtime, const char* session_id, void (*resume)(void* ticket),
                               void* ticket, void** turn);
void Ombrisa_RuntimeSessionTurnDone(Ombrisa_Runtime* runtime, void* turn);

// State access from outside a page.
int Ombrisa_ApplicationLock(Ombrisa_Runtime* runtime);
int Ombrisa_ApplicationUnlock(Ombrisa_Runtime* runtime);
int Ombrisa_ApplicationSetValue(Ombrisa_Runtime* runtime, const char* name, const char* value);
int Ombrisa_ApplicationGetValue(Ombrisa_Runtime* runtime, const char* name, char* buffer, uint32_t capacity,
                                uint32_t* length);
int Ombrisa_SessionSetValue(Ombrisa_Runtime* runtime, const char* session_id, const char* name, const char* value);
int Ombrisa_SessionGetValue(Ombrisa_Runtime* runtime, const char* session_id, const char* name, char* buffer,
                            uint32_t capacity, uint32_t* length);
int Ombrisa_ApplicationRecycle(Ombrisa_Runtime* runtime);
// A complete 500 answer in the context (generic page, or the detail page when
// send_error_detail is set); a null context is ignored.
void Ombrisa_WriteErrorResponse(Ombrisa_Context* context, const char* message);

int Ombrisa_RuntimeGetMetrics(Ombrisa_Runtime* runtime, char* buffer, uint32_t capacity, uint32_t* length);

// The counters the host's status path shows, read at once.
struct Ombrisa_RuntimeStatus {
  uint64_t total_requests;        // page requests since start
  uint64_t failed_requests;       // of those, failed (500, a page that did not run)
  uint64_t backpressure_rejects;  // answered 503 for a full queue or a busy session
  uint32_t active_requests;       // pages running now
  uint32_t queued_requests;       // pages waiting in the runtime's admission queue
  uint32_t sessions;              // live sessions
  uint64_t session_bytes;         // their names and values, as the byte budget counts them
};
int Ombrisa_RuntimeGetStatus(Ombrisa_Runtime* runtime, Ombrisa_RuntimeStatus* status);

// Sessions kept across a restart. On a stop the host saves the live sessions
// (their values with their types, timeout and code page; objects stored with
// Set are left out and counted) into "sessions/sessions.bin" of its state
// folder, and at start, before the first request, reads them back: expired
// ones are dropped (no Session_OnEnd), restored ones run no Session_OnStart,
// and the file is removed whatever became of it. The folder is made 0700 and
// used only when it is a real folder of this user that no one else may write;
// the file is written whole (0600, flushed, renamed into place) and read only
// when it is a regular file of this user that no one else may write. A file
// that cannot be read whole (cut short, corrupt, of a later version, beyond
// the store's bounds in a single value) is dropped with its reason, and the
// start goes on without sessions.
struct Ombrisa_SessionFileReport {
  uint32_t sessions;         // written, or restored
  uint32_t objects_dropped;  // values stored with Set, not kept
  uint32_t expired;          // found expired at start, dropped
  uint32_t over_bounds;      // beyond OMBRISA_SESSION_MAX or _MAX_BYTES at start, dropped
  uint64_t bytes;            // the file's size
  uint32_t found;            // 1: a file was there to read
  char path[1024];           // the file's path
  char problem[256];         // why it was not written or not read; "" when it was
};
// 0 when written (or nothing was to be kept), -1 with `problem` set.
int Ombrisa_RuntimeSaveSessions(Ombrisa_Runtime* runtime, const char* state_folder,
                                Ombrisa_SessionFileReport* report);
// 0 when read or when there was none, -1 with `problem` set (the runtime then
// holds no session from it).
int Ombrisa_RuntimeRestoreSessions(Ombrisa_Runtime* runtime, const char* state_folder,
                                   Ombrisa_SessionFileReport* report);

}  // extern "C"
