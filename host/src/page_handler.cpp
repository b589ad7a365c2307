// The third link of the handler chain: requests for routed pages go through
// the page runtime, inside the host's runtime gate, and the answer the runtime
// leaves in the lent buffers is checked before it is written.
#include "host/src/page_handler.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "compiler/name_case_match.h"
#include "host/src/host_config.h"
#include "host/src/request_state.h"
#include "host/src/runtime_gate.h"
#include "httpserv/ascii.h"
#include "httpserv/field_chars.h"
#include "httpserv/status_texts.h"
#include "kel/log_lines.h"
#include "text/text_helpers.h"

namespace {

std::atomic<bool> stop_grace_over{false};
std::atomic<unsigned> pages_cut{0};  // answered 503 because the stop's grace ended

constexpr size_t kPagePathCapacity = 1024;
constexpr uint32_t kErrorTokenCapacity = 512;
constexpr uint32_t kErrorTextCapacity = 4096;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Owned = std::unique_ptr<char, FreeDeleter>;

// The response buffers of one page request: the body (4 MiB by default), the
// header lines (16 KiB) and the content type. A thread keeps the last ones
// for its next request: taking and freeing the body's 4 MiB every request
// made the allocator set its bookkeeping up and zero it again and again.
class ResponseBuffers {
public:
  ResponseBuffers() = default;
  ResponseBuffers(const ResponseBuffers&) = delete;
  ResponseBuffers& operator=(const ResponseBuffers&) = delete;
  ~ResponseBuffers() {
    if (!kept_) return;
    // After a large answer the thread gives its buffers back: kept, they
    // would stay resident as far as that answer reached, on every page thread
    // that ever wrote one.
    if (large_) kept_->set = Set{};
    kept_->busy = false;
  }

  // False when the buffers cannot be had. The runtime writes every byte it
  // reports, each text ending in a NUL, so only the first bytes are cleared.
  bool take(uint32_t body, uint32_t headers, uint32_t type) {
    Kept& kept = thread_kept();
    Set* set = &own_;
    if (!kept.busy) {
      set = &kept.set;
      kept_ = &kept;
      kept.busy = true;
    }
    if (!set->fits(body, headers, type) && !set->allocate(body, headers, type)) return false;
    body_ = set->body.get();
    headers_ = set->headers.get();
    type_ = set->type.get();
    body_[0] = headers_[0] = type_[0] = 0;
    return true;
  }
  char* body() const { return body_; }
  // The bytes the page wrote into the body.
  void written(size_t body_bytes) { large_ = body_bytes > kKeptBodyBytes; }
  char* headers() const { return headers_; }
  char* type() const { return type_; }

private:
  struct Set {
    Owned body, headers, type;
    uint32_t body_capacity = 0, headers_capacity = 0, type_capacity = 0;
    bool fits(uint32_t b, uint32_t h, uint32_t t) const {
      return body && headers && type && body_capacity == b && headers_capacity == h && type_capacity == t;
    }
    bool allocate(uint32_t b, uint32_t h, uint32_t t) {
      body.reset(static_cast<char*>(std::malloc(b)));
      headers.reset(static_cast<char*>(std::malloc(h)));
      type.reset(static_cast<char*>(std::malloc(t)));
      body_capacity = b;
      headers_capacity = h;
      type_capacity = t;
      return body && headers && type;
    }
  };
  // A request the thread serves inside another one (none does today) takes
  // buffers of its own.
  struct Kept {
    Set set;
    bool busy = false;
  };
  static Kept& thread_kept() {
    thread_local Kept kept;
    return kept;
  }

  static constexpr size_t kKeptBodyBytes = 256 * 1024;
  Kept* kept_ = nullptr;  // the thread's buffers, while this request uses them
  bool large_ = false;
  Set own_;
  char* body_ = nullptr;
  char* headers_ = nullptr;
  char* type_ = nullptr;
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool name_is(const char* name, size_t length, const char* wanted) {
  return std::strlen(wanted) == length && ascii_iequals_n(name, wanted, length);
}

// Calls fn(line, length) for each line of the block split at LF, a trailing CR
// dropped and empty lines skipped; stops when fn returns false.
template <typename Fn>
bool for_each_header_line(const char* block, size_t length, Fn fn) {
  size_t start = 0;
  while (start < length) {
    const char* lf = static_cast<const char*>(std::memchr(block + start, '\n', length - start));
    const size_t end = lf ? static_cast<size_t>(lf - block) : length;
    size_t line_end = end;
    if (line_end > start && block[line_end - 1] == '\r') --line_end;
    if (line_end > start && !fn(block + start, line_end - start)) return false;
    start = end + 1;
  }
  return true;
}

// Sends the head and then the body. On a plain socket both leave by one
// sendmsg from where they lie; any other transport gets a small body copied
// behind its head (one write) and a large one after a head that waits for it
// (MSG_MORE).
bool send_head_and_body(CContext* context, std::string& head, Ombrisa_Context* record, const char* body,
                        size_t body_length) {
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()}, {const_cast<char*>(body), body_length}};
  const int count = body_length > 0 ? 2 : 1;
  // The server's connection takes what the socket takes and keeps the rest
  // (the runtime's body itself when it was lent and is large, a copy
  // otherwise): the worker is free for the next page at once.
  if (context->connection && count == 2 && record->response_body_owner && body == record->response_body_lent) {
    switch (CContext_send_pieces_lending(context, parts, count, record->response_body_owner, Ombrisa_ReleaseBody)) {
      case CHttpLentBody::Taken:
        record->response_body_owner = nullptr;
        record->response_body_lent = nullptr;
        return true;
      case CHttpLentBody::Kept:
        return true;
      default:
        return false;
    }
  }
  if (context->connection) return CContext_send_pieces(context, parts, count);
  const int socket = CContext_plain_socket(context);
  if (socket >= 0) return send_pieces(socket, parts, static_cast<size_t>(count));
  if (body_length > 0 && body_length <= 16384) {
    head.append(body, body_length);
    return CContext_send_all(context, head.data(), head.size(), 0);
  }
  if (!CContext_send_all(context, head.data(), head.size(), body_length > 0 ? MSG_MORE : 0)) return false;
  return body_length == 0 || CContext_send_all(context, body, body_length, 0);
}

// A page answer's head storage kept per thread up to this size.
constexpr size_t kKeptHeadCapacity = 16 * 1024;

// Appends one head line from its pieces; false when it would take the 4,096
// bytes a head line may not. Pieces rather than a format: printf's
// machinery cost more than the rest of writing a small page's head.
bool append_line(std::string& head, std::initializer_list<std::string_view> pieces) {
  size_t n = 0;
  for (std::string_view piece : pieces) n += piece.size();
  if (n >= 4096) return false;
  // Made room for once, then copied piece by piece.
  const size_t at = head.size();
  head.resize(at + n);
  char* to = head.data() + at;
  for (std::string_view piece : pieces) {
    std::memcpy(to, piece.data(), piece.size());
    to += piece.size();
  }
  return true;
}

// The decimal text of a number, in `buffer`.
template <class Number>
std::string_view decimal(Number value, char (&buffer)[24]) {
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string_view(buffer, static_cast<size_t>(end.ptr - buffer));
}

std::string log_text(const char* text, size_t length) {
  return ombrisa::escape_log_text(std::string(text ? text : "", text ? length : 0));
}

// At most this many failure reports a second reach standard error: a client
// that makes every request fail cannot fill the disk with them. The request
// log still has a line for each request. Refusals (a full session store, a
// busy session: 503) are capped apart, so that a flood of them never hides
// a page that really failed.
constexpr unsigned kFailureReportsPerSecond = 20;

struct ReportCap {
  const char* what;  // "failure", "refusal"
  std::mutex mutex;
  timespec window{};
  unsigned written = 0;
  unsigned long long held_back = 0;
};
ReportCap failure_cap{"failure"};
ReportCap refusal_cap{"refusal"};

// Whether a report may be written now; writes the count of those held back
// in the last window when a new one opens.
bool report_allowed(ReportCap& cap) {
  std::lock_guard<std::mutex> lock(cap.mutex);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (now.tv_sec != cap.window.tv_sec) {
    cap.window = now;
    cap.written = 0;
    if (cap.held_back > 0)
      kel_log_printf(KEL_LOG_STDERR, KEL_LOG_WARNING, "[ombrisa] %llu %s reports held back in the last second\n",
                     cap.held_back, cap.what);
    cap.held_back = 0;
  }
  if (cap.written >= kFailureReportsPerSecond) {
    ++cap.held_back;
    return false;
  }
  ++cap.written;
  return true;
}

// A failure report and its hints leave as one entry, so that no other line
// comes between them.
void log_failure_lines(const char* title, const char* physical_path, const Ombrisa_Context* record) {
  const bool refusal = record && record->status == 503;
  if (!report_allowed(refusal ? refusal_cap : failure_cap)) return;
  std::string lines = "[ombrisa] ";
  lines += title;
  lines += ' ';
  lines += log_text(physical_path, std::strlen(physical_path));
  lines += '\n';
  const auto add = [&lines](const char* name, const char* text, size_t length) {
    lines += "[ombrisa] ";
    lines += name;
    lines += ": ";
    lines += log_text(text, length);
    lines += '\n';
  };
  if (record && record->error_text && record->error_text_length > 0)
    add("error", record->error_text, record->error_text_length);
  if (record && record->error_location_length > 0) add("at", record->error_location, record->error_location_length);
  if (record && record->error_token && record->error_token_length > 0)
    add("token", record->error_token, record->error_token_length);
  append_error_hints(lines, record);
  kel_log_line(KEL_LOG_STDERR, KEL_LOG_ERROR, lines.data(), lines.size());
}

bool contains_nocase(const char* text, size_t length, const char* word) {
  const size_t n = std::strlen(word);
  for (size_t i = 0; i + n <= length; ++i)
    if (ascii_iequals_n(text + i, word, n)) return true;
  return false;
}

// Counts a call into the runtime for as long as it lasts.
class GateEntry {
public:
  bool enter() { return entered_ = runtime_gate_enter(); }
  ~GateEntry() {
    if (entered_) runtime_gate_leave();
  }

private:
  bool entered_ = false;
};

}  // namespace

void page_stop_grace_over(bool over) { stop_grace_over.store(over); }

unsigned pages_cut_by_stop() { return pages_cut.load(); }

bool path_under_docroot(const char* resolved) {
  const char* root = host_config.docroot;
  const size_t n = std::strlen(root);
  if (std::strncmp(resolved, root, n) != 0) return false;
  return std::strcmp(root, "/") == 0 || resolved[n] == '/' || resolved[n] == 0;
}

bool resolve_page_path(const char* file_path, char* out, size_t capacity, bool* seen_plain, std::string* on_disk,
                       bool* unavailable) {
  if (seen_plain) *seen_plain = false;
  if (unavailable) *unavailable = false;
  // A folder that could not be listed, or a look that failed, for want of
  // descriptors or memory says nothing of the page.
  auto failed_look = [unavailable] {
    if (unavailable) *unavailable = ombrisa::is_passing_shortage(errno);
    return false;
  };
  if (!file_path || !*file_path || file_path[0] == '/' || std::strchr(file_path, '\\')) return false;
  std::string path = host_config.docroot;
  if (on_disk) on_disk->clear();
  bool examining = true;
  bool plain = true;
  const char* segment = file_path;
  for (;;) {
    const char* slash = std::strchr(segment, '/');
    const size_t length = slash ? static_cast<size_t>(slash - segment) : std::strlen(segment);
    if (length == 0 || (length == 1 && segment[0] == '.') || (length == 2 && segment[0] == '.' && segment[1] == '.'))
      return false;
    if (path.empty() || path.back() != '/') path += '/';
    const size_t folder_length = path.size() - 1;
    path.append(segment, length);
    if (path.size() > kPagePathCapacity - 1) return false;
    if (examining) {
      struct stat status;
      int looked = ::lstat(path.c_str(), &status);
      std::string entry;
      // A segment spelled in another case than its entry ("Default.ASP") is
      // that entry when the folder holds one such name only; every check
      // below then sees the spelling on disk.
      if (looked != 0 && errno == ENOENT &&
          ombrisa::match_entry_case(path.substr(0, folder_length ? folder_length : 1),
                                    std::string_view(segment, length),
                                    host_config.execution_config.asp_reload_check_interval_ms, entry)) {
        path.replace(folder_length + 1, length, entry);
        if (on_disk) {
          if (on_disk->empty()) on_disk->assign(file_path);
          on_disk->replace(static_cast<size_t>(segment - file_path), length, entry);
        }
        looked = ::lstat(path.c_str(), &status);
      }
      if (looked != 0) {
        // The runtime answers for a page that does not exist.
        if (errno != ENOENT) return failed_look();
        examining = false;
        plain = false;
      } else if (!(slash ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode))) {
        plain = false;
      }
      if (examining && S_ISLNK(status.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) return failed_look();
        const bool inside = path_under_docroot(real);
        path = real;
        std::free(real);
        if (!inside || path.size() > kPagePathCapacity - 1) return false;
      }
    }
    if (!slash) break;
    segment = slash + 1;
  }
  if (path.size() + 1 > capacity) return false;
  std::memcpy(out, path.c_str(), path.size() + 1);
  if (seen_plain) *seen_plain = plain;
  return true;
}

void respell_request_paths(RequestPaths* state, const std::string& on_disk) {
  // ASCII letters change case only: every text keeps its length, and the
  // letters are bytes a URL path keeps as they are.
  const size_t length = std::strlen(state->file_path_text);
  if (on_disk.empty() || on_disk.size() != length) return;
  const size_t request_length = std::strlen(state->request_path);
  const bool default_document = request_length > 0 && state->request_path[request_length - 1] == '/';
  const size_t document = default_document ? std::strlen(host_config.default_file) : 0;
  char url[sizeof state->url_path_text], request[sizeof state->request_path];
  if (document > length || !encode_url_path(on_disk.c_str(), url) ||
      !encode_url_path(on_disk.substr(0, length - document).c_str(), request))
    return;
  std::memcpy(state->file_path_text, on_disk.c_str(), length + 1);
  std::memcpy(state->url_path_text, url, sizeof url);
  std::memcpy(state->request_path, request, sizeof request);
}

char* join_query_string(const CHttpQuery* query) {
  if (!query || query->count <= 0 || query->count > CHTTP_QUERY_MAX) return nullptr;
  // Each item's lengths are measured once, for the size and for the copy.
  size_t name_lengths[CHTTP_QUERY_MAX];
  size_t value_lengths[CHTTP_QUERY_MAX];
  size_t length = 0;
  for (int i = 0; i < query->count; ++i) {
    name_lengths[i] = std::strlen(query->names[i]);
    value_lengths[i] = query->values[i] != CHttpQuery_no_value ? std::strlen(query->values[i]) : 0;
    length += name_lengths[i] + 1;
    if (query->values[i] != CHttpQuery_no_value) length += 1 + value_lengths[i];
  }
  char* joined = static_cast<char*>(std::malloc(length + 1));
  if (!joined) return nullptr;
  char* p = joined;
  for (int i = 0; i < query->count; ++i) {
    if (i > 0) *p++ = '&';
    std::memcpy(p, query->names[i], name_lengths[i]);
    p += name_lengths[i];
    if (query->values[i] != CHttpQuery_no_value) {
      *p++ = '=';
      std::memcpy(p, query->values[i], value_lengths[i]);
      p += value_lengths[i];
    }
  }
  *p = 0;
  return joined;
}

bool find_session_cookie(const char* cookie_header, const char** value, size_t* length) {
  static const char kName[] = "OMBRISASESSIONID";
  const size_t name_length = sizeof kName - 1;
  *value = nullptr;
  *length = 0;
  if (!cookie_header) return false;
  const char* p = cookie_header;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == ';') ++p;
    if (!*p) return false;
    if (ascii_iequals_n(p, kName, name_length) && p[name_length] == '=') {
      const char* start = p + name_length + 1;
      const char* end = std::strchr(start, ';');
      if (!end) end = start + std::strlen(start);
      while (end > start && is_blank(end[-1])) --end;
      *value = start;
      *length = static_cast<size_t>(end - start);
      return true;
    }
    const char* next = std::strchr(p, ';');
    if (!next) return false;
    p = next + 1;
  }
}

bool validate_response_headers(const Ombrisa_Context* record, const char** reason) {
  if (record->response_content_type_length != 0 &&
      (!record->response_content_type ||
       !http_field_text(record->response_content_type, record->response_content_type_length))) {
    *reason = "invalid-ombrisa-content-type";
    return false;
  }
  if (record->response_headers_length == 0) return true;
  if (!record->response_headers) {
    *reason = "invalid-ombrisa-header-line";
    return false;
  }
  bool seen_location = false, seen_disposition = false, seen_type = false;
  const char* refusal = nullptr;
  for_each_header_line(record->response_headers, record->response_headers_length, [&](const char* line, size_t n) {
    const char* colon = static_cast<const char*>(std::memchr(line, ':', n));
    if (!colon) {
      refusal = "invalid-ombrisa-header-line";
      return false;
    }
    const size_t name = static_cast<size_t>(colon - line);
    if (!http_token(line, name)) {
      refusal = "invalid-ombrisa-header-name";
      return false;
    }
    struct Once {
      const char* name;
      bool* seen;
      const char* refusal;
    } const once[] = {{"Location", &seen_location, "duplicate-ombrisa-location"},
                      {"Content-Disposition", &seen_disposition, "duplicate-ombrisa-content-disposition"},
                      {"Content-Type", &seen_type, "duplicate-ombrisa-content-type"}};
    for (const Once& o : once) {
      if (!name_is(line, name, o.name)) continue;
      if (*o.seen) {
        refusal = o.refusal;
        return false;
      }
      *o.seen = true;
    }
    if (!http_field_text(colon + 1, n - name - 1)) {
      refusal = "invalid-ombrisa-header-value";
      return false;
    }
    return true;
  });
  if (refusal) {
    *reason = refusal;
    return false;
  }
  return true;
}

bool send_pieces(int socket, iovec* pieces, size_t count, SendMessageFn send_message) {
  while (count > 0) {
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = count;
    const ssize_t n = send_message(socket, &message, MSG_NOSIGNAL);
    if (n <= 0) return false;
    size_t sent = static_cast<size_t>(n);
    while (count > 0 && sent >= pieces->iov_len) {
      sent -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + sent;
      pieces->iov_len -= sent;
    }
  }
  return true;
}

// The status line's phrase: the text the page gave with this code
// (Response.Status = "299 Custom Thing"), else the table's.
std::string_view status_phrase(const Ombrisa_Context* record, int status) {
  if (record->status_text_length == 0) return CHttpStatus_line_text(status);
  const std::string_view given(record->status_text, strnlen(record->status_text, record->status_text_length));
  char digits[24];
  if (given.size() > 4 && given[3] == ' ' && given.substr(0, 3) == decimal(status, digits)) return given.substr(4);
  return CHttpStatus_line_text(status);
}

bool write_page_response(CContext* context, Ombrisa_Context* record) {
  const RequestState* state = request_state(context);
  const bool keep_alive = state && state->keep_alive;
  const int status = record->status < 1 ? 200 : record->status;
  const char* headers = record->response_headers;
  const size_t headers_length = headers ? record->response_headers_length : 0;

  // The thread's head text of the answer before, written over: its storage
  // serves every answer but one with an unusually long head.
  thread_local std::string head;
  head.clear();
  if (head.capacity() > kKeptHeadCapacity) std::string().swap(head);
  head.reserve(256 + headers_length);
  char number[24];
  if (!append_line(head, {"HTTP/1.1 ", decimal(status, number), " ", status_phrase(record, status), "\r\n"}))
    return false;
  bool page_has_type = false;
  for_each_header_line(headers, headers_length, [&](const char* line, size_t n) {
    // The trailing CR the splitter dropped still counts toward the 13 bytes.
    const size_t counted = n + ((line + n < headers + headers_length && line[n] == '\r') ? 1 : 0);
    if (counted >= 13 && ascii_iequals_n(line, "Content-Type", 12) && line[12] == ':') page_has_type = true;
    return !page_has_type;
  });
  if (record->response_content_type_length != 0 && !page_has_type) {
    // The type ends at its length or at a NUL before it.
    const char* text = record->response_content_type ? record->response_content_type : "";
    const std::string_view type(text, strnlen(text, record->response_content_type_length));
    if (!append_line(head, {"Content-Type: ", type, "\r\n"})) return false;
  }
  // 204 and 304 answers have no body, and say no length of one.
  const bool bodiless_status = status == 204 || status == 304;
  if (!bodiless_status &&
      !append_line(head, {"Content-Length: ", decimal(record->response_body_length, number), "\r\n"}))
    return false;
  if (!append_line(head, {"Connection: ", keep_alive ? "keep-alive" : "close", "\r\n"})) return false;
  static const char* const kDropped[] = {"Date",       "Trailer",        "Upgrade",          "Connection",
                                         "Keep-Alive", "Content-Length", "Proxy-Connection", "Transfer-Encoding"};
  for_each_header_line(headers, headers_length, [&](const char* line, size_t n) {
    const char* colon = static_cast<const char*>(std::memchr(line, ':', n));
    const size_t name = colon ? static_cast<size_t>(colon - line) : n;
    for (const char* dropped : kDropped)
      if (name_is(line, name, dropped)) return true;
    head.append(line, n);
    head += "\r\n";
    return true;
  });
  head += "\r\n";

  const bool with_body = !bodiless_status && !(context->request && context->request->method &&
                                               std::strcmp(context->request->method, "HEAD") == 0);
  const char* body = record->response_body_lent ? record->response_body_lent : record->response_body;
  const size_t body_length = with_body && body ? record->response_body_length : 0;
  return send_head_and_body(context, head, record, body, body_length);
}

void append_error_hints(std::string& out, const Ombrisa_Context* record) {
  if (!record || !record->error_text || record->error_text_length == 0) return;
  const char* text = record->error_text;
  const size_t n = record->error_text_length;
  if (contains_nocase(text, n, "CLSIDFromProgID failed") || contains_nocase(text, n, "dlopen") ||
      contains_nocase(text, n, "DllGetClassObject") || contains_nocase(text, n, "CoCreateInstance"))
    out +=
        "[halvern] hint: external engine loading needs bundled .clsid and engine library files under ./bin, "
        "or explicit REGISTRY/loader configuration.\n";
  if (contains_nocase(text, n, "global.asa") || contains_nocase(text, n, "sync_globals"))
    out +=
        "[halvern] hint: global.asa must use <script language=\"...\" runat=\"server\"> ... </script>. If it "
        "touches Application or Session, add `import . \"ASP\"` inside that block.\n";
  if (contains_nocase(text, n, "include"))
    out +=
        "[halvern] hint: #include is a page-level text directive. Place it outside <% ... %> and let the "
        ".inc file carry its own delimiters.\n";
}

void log_execute_failure(const char* physical_path, const Ombrisa_Context* record) {
  log_failure_lines("execute failed for", physical_path, record);
}

void log_server_error_response(const char* physical_path, const Ombrisa_Context* record) {
  log_failure_lines("server error response for", physical_path, record);
}

namespace {

// The session cookie's value as a text of its own: 32 digits as a rule, a
// longer value (refused later as no id) on the heap.
class SessionIdText {
public:
  void assign(const char* value, size_t length) {
    if (!value) return;
    if (length < sizeof inline_) {
      std::memcpy(inline_, value, length);
      inline_[length] = 0;
      text_ = inline_;
    } else {
      long_.reset(strndup(value, length));
      text_ = long_.get();
    }
  }
  const char* text() const { return text_ ? text_ : ""; }

private:
  char inline_[64];
  Owned long_;
  const char* text_ = nullptr;
};

// One page request through the handler as a sequence of steps, each of which
// either passes or answers the request itself (then `result` is the
// handler's result).
class PageCall {
public:
  PageCall(CContext* context, unsigned long long id, timespec start)
      : context_(context), state_(request_state(context)), request_(context->request), id_(id), start_(start) {}
  PageCall(const PageCall&) = delete;
  PageCall& operator=(const PageCall&) = delete;
  ~PageCall() {
    if (record_filled_) Ombrisa_ContextReturnBody(&record_);
  }

  bool client_present();
  bool method_allowed_here();
  bool path_resolved();
  bool body_accepted();
  bool record_filled();
  bool runtime_ran();
  bool answer_checked();
  CHttpHandlerResult respond();
  CHttpHandlerResult result() const { return result_; }

private:
  bool refuse(int status, const char* body, const char* tag);
  bool answer_unavailable();

  CContext* const context_;
  RequestState* const state_;
  const CHttpRequest* const request_;
  const unsigned long long id_;
  const timespec start_;
  CHttpHandlerResult result_ = CHttpHandlerResult::Close;

  char physical_[kPagePathCapacity];
  bool seen_plain_ = false;
  // A page refused for a full queue (or the body budget) is answered without
  // its body, which the server left unread: the connection then closes, as
  // the body's bytes are still coming.
  bool body_left_unread_ = false;

  Owned query_;
  SessionIdText session_id_;
  std::string document_root_;
  ClientAddress client_;
  ResponseBuffers response_;
  // Written with their lengths and a closing zero: 4.5 KiB not to zero per page.
  char error_token_[kErrorTokenCapacity];
  char error_text_[kErrorTextCapacity];
  Ombrisa_Context record_;
  bool record_filled_ = false;
  int run_result_ = 0;
};

// A page that could not be read for want of descriptors or memory is answered
// as a static file would be: 503 with Retry-After, and closing the connection
// gives a descriptor back.
bool PageCall::answer_unavailable() {
  if (state_) state_->keep_alive = false;
  log_request(id_, context_, CHttpServ_send_file_failure(context_, 503), start_, "page-unavailable");
  result_ = CHttpHandlerResult::Close;
  return false;
}

// Answers a refused request: the plain answer, the log line, no keep-alive.
bool PageCall::refuse(int status, const char* body, const char* tag) {
  send_plain_error(context_, status, body);
  log_request(id_, context_, status, start_, tag);
  result_ = CHttpHandlerResult::Close;
  return false;
}

bool PageCall::client_present() {
  if (!context_->client_gone) return true;
  // The client left while its page waited for a worker: nobody would read it.
  log_request(id_, context_, 499, start_, "client-gone");
  result_ = CHttpHandlerResult::Close;
  return false;
}

bool PageCall::method_allowed_here() {
  if (request_->method && method_allowed(host_config.page_methods, request_->method)) return true;
  send_method_not_allowed(context_, host_config.page_methods);
  log_request(id_, context_, 405, start_, "method-not-allowed");
  result_ = CHttpHandlerResult::Close;
  return false;
}

bool PageCall::path_resolved() {
  std::string on_disk;
  bool unavailable = false;
  if (!resolve_page_path(context_->file_path, physical_, sizeof physical_, &seen_plain_, &on_disk, &unavailable))
    return unavailable ? answer_unavailable() : refuse(404, "Not Found\n", "asp-invalid-path");
  // The page's own paths (SCRIPT_NAME, access rules, routes) name it as the disk does.
  if (state_ && context_->file_path == state_->file_path_text) respell_request_paths(state_, on_disk);
  return true;
}

// The server framed the body, checked it against the page body limit and read
// it (meeting a 100-continue) before the page came here; what it refused is
// answered here, after the method and the path.
bool PageCall::body_accepted() {
  switch (context_->body_state) {
    case CHttpBody::Coded:
      return refuse(501, "Transfer-Encoding is not supported\n", "transfer-encoding-not-supported");
    case CHttpBody::BadLength:
      return refuse(400, "Invalid Content-Length\n", "invalid-content-length");
    case CHttpBody::TooLarge: {
      const uint64_t limit = host_page_body_limit(&host_config);
      char text[128];
      const int n = std::snprintf(text, sizeof text, "Request body exceeds %llu-byte limit\n",
                                  static_cast<unsigned long long>(limit));
      return refuse(413,
                    n > 0 && n < static_cast<int>(sizeof text) ? text : "Request body exceeds configured limit\n",
                    "body-too-large");
    }
    case CHttpBody::BadExpectation:
      send_expectation_failed(context_);
      log_request(id_, context_, 417, start_, "expectation-failed");
      result_ = CHttpHandlerResult::Close;
      return false;
    case CHttpBody::Unread:
      body_left_unread_ = true;
      return true;
    case CHttpBody::None:
    case CHttpBody::Read:
      break;
  }
  return true;
}

// The request values the runtime reads, and the buffers it answers into.
bool PageCall::record_filled() {
  query_.reset(join_query_string(context_->query));
  if (context_->query && context_->query->count > 0 && !query_)
    return refuse(500, "Failed to allocate query string buffer\n", "query-alloc-failed");

  const char* cookie = CHttpRequest_header(request_, "Cookie");
  if (!cookie) cookie = "";
  // The page gate found the session cookie already, where it had one to find.
  const RequestNote* note = request_note(request_);
  const char* cookie_value = nullptr;
  size_t cookie_value_length = 0;
  if (note && note->session_id_read) {
    cookie_value = note->session_id;
    cookie_value_length = note->session_id_length;
  } else {
    find_session_cookie(cookie, &cookie_value, &cookie_value_length);
  }
  session_id_.assign(cookie_value, cookie_value_length);
  // Behind a trusted proxy, the client it names: error details go to a
  // visitor on this machine, not to every visitor the proxy brings.
  client_address(host_config.trusted_proxies, context_, &client_);
  const bool local_peer = std::strncmp(client_.text, "127.", 4) == 0 || std::strcmp(client_.text, "::1") == 0;
  const char* host = CHttpRequest_header(request_, "Host");
  if (!host || !*host) host = request_->authority;  // an HTTP/1.0 absolute-form target's host
  if (!host) host = "";                             // an HTTP/1.0 request that names none

  if (!host_config.runtime) return refuse(500, "Ombrisa runtime is not initialized\n", "runtime-not-initialized");
  if (!response_.take(host_config.response_body_capacity, host_config.response_headers_capacity,
                      host_config.response_content_type_capacity))
    return refuse(500, "Failed to allocate Ombrisa response buffers\n", "response-buffer-alloc-failed");

  error_token_[0] = 0;
  error_text_[0] = 0;
  document_root_ = host_config.docroot;
  while (document_root_.size() > 1 && document_root_.back() == '/') document_root_.pop_back();
  const char* content_type = CHttpRequest_header(request_, "Content-Type");
  const char* user_agent = CHttpRequest_header(request_, "User-Agent");
  const bool body_read = context_->body_state == CHttpBody::Read;

  Ombrisa_Context& record = record_;
  Ombrisa_ContextInit(&record);
  record_filled_ = true;
  record.method = request_->method;
  const char* fallback_path = context_->url_path ? context_->url_path : request_->target ? request_->target : "-";
  record.request_path = state_ ? state_->request_path : fallback_path;
  record.executed_path = context_->url_path ? context_->url_path : fallback_path;
  record.page_path_seen_plain = seen_plain_ ? 1 : 0;
  record.document_root = document_root_.c_str();
  record.query_string = query_ ? query_.get() : "";
  // The page reads the body where the server read it.
  record.body = body_read && context_->body ? context_->body : "";
  record.body_length = body_read ? static_cast<uint32_t>(context_->body_length) : 0;
  record.cookie_header = cookie;
  record.content_type = content_type ? content_type : "";
  record.remote_addr = client_.text;
  record.host = host;
  record.user_agent = user_agent ? user_agent : "";
  record.session_id = session_id_.text();
  record.is_https = client_.https ? 1 : 0;
  // The server variables read the head where the server parsed it.
  record.header_names = request_->header_names;
  record.header_values = request_->header_values;
  record.header_count = static_cast<uint32_t>(request_->header_count);
  record.protocol = request_->version;
  record.connection_socket = context_->socket;
  record.server_port = client_.server_port;
  record.remote_port = client_.port;
  record.response_body = response_.body();
  record.response_body_capacity = host_config.response_body_capacity;
  record.response_content_type = response_.type();
  record.response_content_type_capacity = host_config.response_content_type_capacity;
  record.response_headers = response_.headers();
  record.response_headers_capacity = host_config.response_headers_capacity;
  record.suppress_error_response = host_config.suppress_runtime_error_response ? 1 : 0;
  record.send_error_detail = host_config.send_error_detail && local_peer ? 1 : 0;
  record.error_token = error_token_;
  record.error_token_capacity = kErrorTokenCapacity;
  record.error_text = error_text_;
  record.error_text_capacity = kErrorTextCapacity;
  record.accepts_lent_body = 1;
  return true;
}

// Runs the page, or gives a page refused at once the runtime's busy answer.
bool PageCall::runtime_ran() {
  {
    GateEntry gate;
    if (!gate.enter()) return refuse(500, "Ombrisa runtime gate failed\n", "runtime-gate-failed");
    // A page that found every worker busy and the page queue full gets the
    // runtime's own answer to a full request queue.
    run_result_ = context_->queue_full ? Ombrisa_RuntimeRejectBusy(host_config.runtime, &record_)
                                       : Ombrisa_RuntimeExecute(host_config.runtime, physical_, &record_);
  }
  response_.written(record_.response_body_lent ? 0 : record_.response_body_length);
  if (stop_grace_over.load()) {
    // Interrupted by the stop: its output so far is no answer to give.
    if (state_) state_->keep_alive = false;
    pages_cut.fetch_add(1);
    const char* page = context_->url_path ? context_->url_path : physical_;
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_WARNING,
                   "[halvern] warning: page %s was still running when the stop's grace ended: interrupted, "
                   "answered 503\n",
                   ombrisa::escape_log_text(page).c_str());
    return refuse(503, "Service Unavailable\n", "stopped");
  }
  if (run_result_ == kOmbrisaPageUnavailable) return answer_unavailable();
  // A page that does not exist is no failure: the request line says 404.
  if (run_result_ < 0 && record_.status != 404)
    log_execute_failure(physical_, &record_);
  else if (run_result_ >= 0 && record_.status >= 500)
    log_server_error_response(physical_, &record_);
  return true;
}

// The runtime's answer fits its buffers and its head may be sent.
bool PageCall::answer_checked() {
  const Ombrisa_Context& record = record_;
  if (run_result_ < 0 && record.status < 1 && record.response_body_length == 0 &&
      record.response_headers_length == 0 && record.response_content_type_length == 0)
    return refuse(500, "Internal Server Error\n", "ombrisa-missing-error-response");
  const char* saturated = nullptr;
  if (record.response_body_length >= record.response_body_capacity)
    saturated = "response-body-buffer-saturated";
  else if (record.response_headers_length + 1 >= record.response_headers_capacity)
    saturated = "response-headers-buffer-saturated";
  else if (record.response_content_type_capacity != 0 &&
           record.response_content_type_length + 1 >= record.response_content_type_capacity)
    saturated = "response-content-type-buffer-saturated";
  if (saturated) {
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "[halvern] saturated Ombrisa response buffer for %s (%s)\n",
                   ombrisa::escape_log_text(physical_).c_str(), saturated);
    return refuse(500, "Internal Server Error\n", saturated);
  }
  const char* reason = nullptr;
  if (!validate_response_headers(&record, &reason)) {
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR,
                   "[halvern] rejected invalid Ombrisa response headers for %s (%s)\n",
                   ombrisa::escape_log_text(physical_).c_str(), reason);
    return refuse(500, "Internal Server Error\n", reason);
  }
  return true;
}

// Writes the answer and the request line.
CHttpHandlerResult PageCall::respond() {
  if (record_.status < 1) record_.status = run_result_ < 0 ? 500 : 200;
  // A stop that began while the page ran closes the connection after it.
  const bool keep_alive = state_ && state_->keep_alive_wanted && !body_left_unread_ && !CContext_closing(context_);
  if (state_) state_->keep_alive = keep_alive;
  const char* tag = "ombrisa";
  bool keep = keep_alive;
  if (!write_page_response(context_, &record_)) {
    keep = false;
    if (state_) state_->keep_alive = false;
    // Mostly a client that left: the server itself is fine.
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_WARNING, "[halvern] failed to write response for %s\n",
                   ombrisa::escape_log_text(physical_).c_str());
    tag = "response-write-failed";
  }
  log_request(id_, context_, record_.status, start_, tag);
  return keep ? CHttpHandlerResult::KeepAlive : CHttpHandlerResult::Close;
}

CHttpHandlerResult serve_page(CContext* context, unsigned long long id, timespec start) {
  PageCall page(context, id, start);
  if (!page.client_present() || !page.method_allowed_here() || !page.path_resolved() || !page.body_accepted() ||
      !page.record_filled() || !page.runtime_ran() || !page.answer_checked())
    return page.result();
  return page.respond();
}

}  // namespace

CHttpPageGateAnswer page_session_turn(void* runtime, const CHttpRequest* request, void (*resume)(void* ticket),
                                      void* ticket, void** turn) {
  *turn = nullptr;
  const char* cookie = CHttpRequest_header(request, "Cookie");
  const char* value = nullptr;
  size_t length = 0;
  find_session_cookie(cookie, &value, &length);
  // Noted for the page handler, which would otherwise look for it again.
  if (request->noted) {
    RequestNote* note = std::launder(reinterpret_cast<RequestNote*>(request->note));
    note->session_id_read = true;
    note->session_id = value;
    note->session_id_length = length;
  }
  if (!value || length == 0) return CHttpPageGateAnswer::Run;
  char text[64];
  Owned long_id;
  const char* id = text;
  if (length < sizeof text) {
    std::memcpy(text, value, length);
    text[length] = 0;
  } else {
    long_id.reset(strndup(value, length));
    if (!long_id) return CHttpPageGateAnswer::Run;
    id = long_id.get();
  }
  const int answer = Ombrisa_RuntimeSessionTurn(static_cast<Ombrisa_Runtime*>(runtime), id, resume, ticket, turn);
  switch (static_cast<Ombrisa_SessionTurn>(answer)) {
    case Ombrisa_SessionTurn::Waits:
      return CHttpPageGateAnswer::Kept;
    case Ombrisa_SessionTurn::Refused:
      return CHttpPageGateAnswer::Refused;
    case Ombrisa_SessionTurn::Run:
      break;
  }
  return CHttpPageGateAnswer::Run;
}

void page_session_turn_done(void* runtime, void* turn) {
  Ombrisa_RuntimeSessionTurnDone(static_cast<Ombrisa_Runtime*>(runtime), turn);
}

CHttpHandlerResult handle_page(CHttpHandler* next, CContext* context) {
  if (page_route(context->url_path) != CHttpPageRoute::Page) return next->handle(next->next, context);
  const unsigned long long id = next_request_id();
  const timespec start = request_start_time();
  try {
    return serve_page(context, id, start);
  } catch (...) {
    // Nothing escapes a connection thread's handler: the connection closes.
    RequestState* state = request_state(context);
    if (state) state->keep_alive = false;
    kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "[halvern] page handler failed\n");
    return CHttpHandlerResult::Close;
  }
}
