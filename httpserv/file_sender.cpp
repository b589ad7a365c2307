// Static files from the document root: regular files only, with an ETag and
// byte ranges honoured, the body sent from the page cache.
#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "httpserv/ascii.h"
#include "httpserv/httpserv.h"

namespace {

constexpr size_t SEND_BUFFER = 8192;
constexpr size_t FILE_NAME_SIZE = 256;

bool extension_allowed(const char* extension) {
  const StaticExtensionTable& table = static_extension_table;
  if (!table.loaded) load_builtin_static_extensions();
  if (!extension) return table.no_extension;
  for (unsigned i = 0; i < table.count; ++i)
    if (ascii_iequals(table.entries[i], extension)) return true;
  return false;
}

// Opens a regular file without blocking on FIFOs or devices; -1 otherwise.
// O_NONBLOCK has no effect on reading a regular file, so it stays set.
int open_regular_file(const char* name, struct stat* info) {
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode)) {
    close(fd);
    errno = ENOENT;
    return -1;
  }
  return fd;
}

// A file that could not be opened for want of descriptors or memory is there
// all the same: the client is told to come back rather than that it is gone.
bool refused_for_resources(int* status) {
  const int error = errno;
  if (status && (error == EMFILE || error == ENFILE || error == ENOMEM)) *status = 503;
  return false;
}

std::atomic<bool> outside_links_allowed{false};

// Where an open file lies: at its own name (no link on the way), elsewhere
// inside the document root through a link, or outside it.
enum class FilePlace { AtItsName, InsideRoot, OutsideRoot };

// The document root as the file system names it, with a trailing "/"; kept
// per thread for the root last asked about. Empty when it cannot be had.
const std::string& real_root_slash(const char* document_root) {
  thread_local std::string root_text;
  thread_local std::string real;
  if (root_text != document_root) {
    root_text = document_root;
    real.clear();
    if (char* resolved = ::realpath(document_root, nullptr)) {
      real = resolved;
      std::free(resolved);
      if (real.back() != '/') real += '/';
    }
  }
  return real;
}

// The path the kernel reached the open file by (links resolved), so that no
// link changed between the open and the look can mislead it; realpath of the
// name only where /proc is not mounted.
bool real_path_of(int fd, const char* name, std::string& out) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(link, buffer, sizeof buffer);
  if (n > 0 && static_cast<size_t>(n) < sizeof buffer) {
    out.assign(buffer, static_cast<size_t>(n));
    return true;
  }
  char* resolved = ::realpath(name, nullptr);
  if (!resolved) return false;
  out = resolved;
  std::free(resolved);
  return true;
}

FilePlace file_place(int fd, const char* name, const char* document_root) {
  std::string real;
  if (!real_path_of(fd, name, real)) return FilePlace::OutsideRoot;
  if (real == name) return FilePlace::AtItsName;
  const std::string& root = real_root_slash(document_root);
  if (!root.empty() && real.compare(0, root.size(), root) == 0) return FilePlace::InsideRoot;
  return FilePlace::OutsideRoot;
}

// Reads [offset, offset + length) into `into`; the count read, short at the
// file's end or on an error.
size_t read_at(int fd, char* into, size_t length, off_t offset) {
  size_t got = 0;
  while (got < length) {
    const ssize_t n = pread(fd, into + got, length - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// Small files asked for again and again: their bytes and their 200 answer's
// head up to "Connection: ", kept per thread (no lock on the way) and checked
// against the file on every request with one stat instead of an open, a
// read and a close. A file is matched by its device, inode, size, mode and
// change times; one changed in the last second is not kept, since a second
// change within the file system's clock tick would leave those unchanged.
constexpr size_t kCachedFileMax = SEND_BUFFER - 1024;
constexpr unsigned kCachedFiles = 16;

struct CachedFile {
  char name[FILE_NAME_SIZE];
  dev_t device;
  ino_t inode;
  off_t size;
  mode_t mode;
  timespec modified;
  timespec changed;
  char etag[64];
  char head[512];  // "HTTP/1.1 200 OK ... Connection: "
  size_t head_length;
  std::unique_ptr<char[]> body;
};

struct FileCache {
  std::unique_ptr<CachedFile> slots[kCachedFiles];
};

thread_local FileCache file_cache;

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool same_file(const CachedFile& file, const struct stat& info) {
  return file.device == info.st_dev && file.inode == info.st_ino && file.size == info.st_size &&
         file.mode == info.st_mode && same_time(file.modified, info.st_mtim) &&
         same_time(file.changed, info.st_ctim);
}

std::unique_ptr<CachedFile>& cache_slot(const char* name) {
  return file_cache.slots[std::hash<std::string_view>{}(name) % kCachedFiles];
}

// The kept copy of `name` when the file is still the one it was read from
// (`info` then describes it); null otherwise.
const CachedFile* cached_file(const char* name, struct stat* info) {
  const CachedFile* file = cache_slot(name).get();
  if (!file || std::strcmp(file->name, name) != 0) return nullptr;
  if (stat(name, info) != 0 || !same_file(*file, *info)) return nullptr;
  return file;
}

// Keeps a small file read whole from `fd` (described by `info`), unless it
// changed too recently to be told apart from its next change.
const CachedFile* keep_file(const char* name, int fd, const struct stat& info, const char* content_type,
                            const char* etag) {
  const size_t size = static_cast<size_t>(info.st_size);
  if (size > kCachedFileMax) return nullptr;
  timespec settled{};
  clock_gettime(CLOCK_REALTIME, &settled);
  settled.tv_sec -= 1;
  const auto before_settled = [&settled](const timespec& t) {
    return t.tv_sec < settled.tv_sec || (t.tv_sec == settled.tv_sec && t.tv_nsec < settled.tv_nsec);
  };
  if (!before_settled(info.st_ctim) || !before_settled(info.st_mtim)) return nullptr;
  std::unique_ptr<CachedFile>& slot = cache_slot(name);
  std::unique_ptr<CachedFile> file = std::move(slot);
  if (!file) file.reset(new (std::nothrow) CachedFile);
  if (!file) return nullptr;
  file->body.reset(new (std::nothrow) char[size ? size : 1]);
  const int head = std::snprintf(file->head, sizeof file->head,
                                 "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %zu\r\nETag: %s\r\n"
                                 "Connection: ",
                                 content_type, size, etag);
  if (!file->body || head <= 0 || head >= static_cast<int>(sizeof file->head) ||
      read_at(fd, file->body.get(), size, 0) != size)
    return nullptr;
  std::snprintf(file->name, sizeof file->name, "%s", name);
  std::snprintf(file->etag, sizeof file->etag, "%s", etag);
  file->head_length = static_cast<size_t>(head);
  file->device = info.st_dev;
  file->inode = info.st_ino;
  file->size = info.st_size;
  file->mode = info.st_mode;
  file->modified = info.st_mtim;
  file->changed = info.st_ctim;
  slot = std::move(file);
  return slot.get();
}

enum RangeForm { RANGE_NONE, RANGE_VALID, RANGE_UNSATISFIABLE };

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at `p` (at least one) into `value`, saturating: a position
// past any file size still compares as one.
const char* read_position(const char* p, unsigned long long* value) {
  if (!is_digit(*p)) return nullptr;
  unsigned long long n = 0;
  for (; is_digit(*p); ++p)
    if (__builtin_mul_overflow(n, 10ULL, &n) || __builtin_add_overflow(n, static_cast<unsigned>(*p - '0'), &n))
      n = ~0ULL;
  *value = n;
  return p;
}

// A Range header over a file of `size` bytes. Another unit than bytes is
// ignored (the whole file goes out). A byte range set is a comma-separated
// list of "first-last", "first-" (to the end) and "-count" (the last count
// bytes); a last position past the end is cut to the end. Several ranges are
// answered as the one range from the first byte any of them asks for to the
// last: no more than the file, and a client reads what it got from
// Content-Range. A set that cannot be read, or whose ranges all lie past the
// end (or are empty suffixes), is unsatisfiable.
RangeForm parse_range(const char* value, size_t size, size_t* start, size_t* end) {
  if (!value) return RANGE_NONE;
  const char* equals = std::strchr(value, '=');
  if (!equals || equals - value != 5 || !ascii_iequals_n(value, "bytes", 5)) return RANGE_NONE;
  const unsigned long long length = size;
  unsigned long long first_wanted = ~0ULL;
  unsigned long long last_wanted = 0;
  bool any_range = false;
  bool satisfiable = false;
  const char* p = equals + 1;
  for (;;) {
    while (ascii_is_blank(*p)) ++p;
    if (*p == ',') {  // empty list elements are allowed
      ++p;
      continue;
    }
    if (!*p) break;
    unsigned long long first = 0;
    unsigned long long last = ~0ULL;
    if (*p == '-') {
      unsigned long long count = 0;
      p = read_position(p + 1, &count);
      if (!p) return RANGE_UNSATISFIABLE;
      if (count == 0 || length == 0) {
        first = length;  // nothing of the file: not satisfiable
      } else {
        first = count >= length ? 0 : length - count;
        last = length - 1;
      }
    } else {
      p = read_position(p, &first);
      if (!p || *p != '-') return RANGE_UNSATISFIABLE;
      ++p;
      if (is_digit(*p)) {
        p = read_position(p, &last);
        if (last < first) return RANGE_UNSATISFIABLE;
      }
    }
    while (ascii_is_blank(*p)) ++p;
    if (*p && *p != ',') return RANGE_UNSATISFIABLE;
    any_range = true;
    if (first < length) {
      satisfiable = true;
      if (last >= length) last = length - 1;
      if (first < first_wanted) first_wanted = first;
      if (last > last_wanted) last_wanted = last;
    }
  }
  if (!any_range || !satisfiable) return RANGE_UNSATISFIABLE;
  *start = static_cast<size_t>(first_wanted);
  *end = static_cast<size_t>(last_wanted);
  return RANGE_VALID;
}

// If-Range names the file the client holds part of: the range is served only
// while that is still this file (its entity tag, compared strongly); a date,
// which this sender gives no Last-Modified to compare with, or another tag,
// gets the whole file.
bool range_still_applies(const char* if_range, const char* etag) {
  return !if_range || std::strcmp(if_range, etag) == 0;
}

bool send_all_once(CContext* context, const char* bytes, size_t length) {
  return context->send(context->io, bytes, length, 0) == static_cast<long>(length);
}

// Streams [offset, offset + length) of the file; false when it ended early.
bool send_body(CContext* context, int fd, size_t length, char* buffer) {
  while (length > 0) {
    const size_t want = length < SEND_BUFFER ? length : SEND_BUFFER;
    ssize_t got;
    do got = read(fd, buffer, want);
    while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    if (!send_all_once(context, buffer, static_cast<size_t>(got))) return false;
    length -= static_cast<size_t>(got);
  }
  return true;
}

// How long a write may wait for room: the socket's send timeout, -1 for none.
int send_wait_millis(int socket) {
  timeval timeout{};
  socklen_t size = sizeof timeout;
  if (getsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, &size) != 0) return 0;
  const long millis = static_cast<long>(timeout.tv_sec) * 1000 + timeout.tv_usec / 1000;
  return millis == 0 ? -1 : static_cast<int>(millis);
}

// Sends [offset, offset + length) of the file from the kernel's page cache;
// false when it ended early. A blocking sendfile ignores the send timeout and
// would wait for a reader that never reads, so the socket is non-blocking for
// the body, and a wait for room longer than the send timeout ends the body as a
// short send does.
bool sendfile_body(int socket, int fd, off_t offset, size_t length) {
  constexpr size_t kLargestCall = size_t{1} << 30;  // Linux moves under 2 GiB per call
  const int flags = fcntl(socket, F_GETFL);
  if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  int wait_millis = -2;  // read on the first full send buffer
  bool complete = true;
  while (length > 0) {
    const ssize_t sent = sendfile(socket, fd, &offset, length < kLargestCall ? length : kLargestCall);
    if (sent > 0) {
      length -= static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (wait_millis == -2) wait_millis = send_wait_millis(socket);
      pollfd room{socket, POLLOUT, 0};
      if (poll(&room, 1, wait_millis) == 1 && (room.revents & POLLOUT)) continue;
    }
    complete = false;  // the file ended early, the peer left, or it stopped reading
    break;
  }
  fcntl(socket, F_SETFL, flags);
  return complete;
}

}  // namespace

void set_static_outside_links(bool allowed) { outside_links_allowed.store(allowed, std::memory_order_relaxed); }

// Bytes read ahead of the handlers only matter for reading: their writes go
// straight to the connection.
int CContext_plain_socket(const CContext* context) {
  void* io = context->io;
  CContextSendFn send_fn = context->send;
  if (send_fn == CContext_pending_send) {
    const CContextPending* pending = static_cast<const CContextPending*>(io);
    io = pending->io;
    send_fn = pending->send;
  }
  if (send_fn != CContext_socket_send) return -1;
  return static_cast<int>(reinterpret_cast<intptr_t>(io));
}

const char* CHttpServ_connection_value(const CHttpRequest* request) {
  if (!request || !request->version) return "close";
  const char* connection = CHttpRequest_header(request, "Connection");
  if (CHttpServ_has_token(connection, "close")) return "close";
  if (std::strcmp(request->version, "HTTP/1.1") == 0) return "keep-alive";
  if (std::strcmp(request->version, "HTTP/1.0") == 0 && CHttpServ_has_token(connection, "keep-alive"))
    return "keep-alive";
  return "close";
}

bool CHttpServ_send_file(CContext* context, const char* url_path, const char* document_root,
                         const char* default_file, int* status, bool* body_incomplete) {
  if (status) *status = 0;
  if (body_incomplete) *body_incomplete = false;
  if (!context || !url_path || !context->send || !default_file || !document_root || url_path[0] != '/') return false;

  char normalized[FILE_NAME_SIZE];
  const char* relative = context->file_path;
  if (!relative) {
    relative = CHttpServ_normalize_path_simple(normalized, static_cast<int>(sizeof normalized), url_path + 1);
    if (!relative) return false;
  }
  const size_t relative_length = std::strlen(relative);
  const char* suffix = (relative_length == 0 || relative[relative_length - 1] == '/') ? default_file : "";

  // A name that does not fit is refused: a cut name could open another file.
  char name[FILE_NAME_SIZE];
  const int joined = std::snprintf(name, sizeof name, "%s%s%s", document_root, relative, suffix);
  if (joined < 0 || joined >= static_cast<int>(sizeof name)) return false;

  const char* slash = std::strrchr(name, '/');
  const char* last_segment = slash ? slash + 1 : name;
  if (!*last_segment) return false;
  const char* extension = std::strrchr(last_segment, '.');
  if (!extension_allowed(extension)) return false;
  const char* content_type = extension ? static_content_type(extension) : "application/octet-stream";

  struct stat info;
  const CachedFile* cached = cached_file(name, &info);
  int fd = -1;
  char etag_text[64];
  const char* etag = etag_text;
  if (cached) {
    etag = cached->etag;
  } else {
    fd = open_regular_file(name, &info);
    if (fd < 0) return refused_for_resources(status);
    // A link out of the root (passwd.txt -> /etc/passwd) is not found, as
    // for pages. Only a file reached at its own name is kept, so a kept
    // file never needs the look again, whatever root asks for it.
    bool keep = true;
    if (!outside_links_allowed.load(std::memory_order_relaxed)) {
      const FilePlace place = file_place(fd, name, document_root);
      if (place == FilePlace::OutsideRoot) {
        close(fd);
        return false;
      }
      keep = place == FilePlace::AtItsName;
    }
    std::snprintf(etag_text, sizeof etag_text, "\"%jx:%jx:%jx\"", static_cast<uintmax_t>(info.st_ino),
                  static_cast<uintmax_t>(info.st_size), static_cast<uintmax_t>(info.st_mtime));
    if (keep) cached = keep_file(name, fd, info, content_type, etag);
  }
  const size_t size = static_cast<size_t>(info.st_size);
  const CHttpRequest* request = context->request;
  const char* connection = CContext_closing(context) ? "close" : CHttpServ_connection_value(request);
  const bool head_only = request && request->method && std::strcmp(request->method, "HEAD") == 0;

  char buffer[SEND_BUFFER];
  // A client that holds the file as it is gets 304 whatever range it asks
  // for; otherwise a range it may have is served.
  const char* if_none_match = CHttpRequest_header(request, "If-None-Match");
  const bool not_modified = if_none_match && std::strcmp(if_none_match, etag) == 0;
  size_t start = 0;
  size_t end = 0;
  RangeForm range = RANGE_NONE;
  if (!not_modified && range_still_applies(CHttpRequest_header(request, "If-Range"), etag))
    range = parse_range(CHttpRequest_header(request, "Range"), size, &start, &end);
  int answer = 200;
  int head = 0;
  size_t body_offset = 0;
  size_t body_length = 0;
  if (not_modified) {
    answer = 304;
    head = std::snprintf(buffer, sizeof buffer,
                         "HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\nConnection: %s\r\n\r\n", connection);
  } else if (range == RANGE_UNSATISFIABLE) {
    answer = 416;
    head = std::snprintf(buffer, sizeof buffer,
                         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%zu\r\nContent-Length: "
                         "0\r\nConnection: %s\r\n\r\n",
                         size, connection);
  } else if (range == RANGE_VALID) {
    answer = 206;
    body_offset = start;
    body_length = end - start + 1;
    head = std::snprintf(buffer, sizeof buffer,
                         "HTTP/1.1 206 Partial Content\r\nContent-Type: %s\r\nContent-Length: "
                         "%zu\r\nContent-Range: bytes %zu-%zu/%zu\r\nETag: %s\r\nConnection: %s\r\n\r\n",
                         content_type, body_length, start, end, size, etag, connection);
  } else if (cached) {
    // The kept head, then the connection's own word.
    body_length = size;
    const size_t word = std::strlen(connection);
    std::memcpy(buffer, cached->head, cached->head_length);
    std::memcpy(buffer + cached->head_length, connection, word);
    std::memcpy(buffer + cached->head_length + word, "\r\n\r\n", 4);
    head = static_cast<int>(cached->head_length + word + 4);
  } else {
    body_length = size;
    head = std::snprintf(buffer, sizeof buffer,
                         "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %zu\r\nETag: %s\r\nConnection: "
                         "%s\r\n\r\n",
                         content_type, size, etag, connection);
  }

  const bool with_body = !head_only && body_length > 0;
  const bool head_fits = head > 0 && head < static_cast<int>(sizeof buffer);
  bool complete = false;
  if (with_body && head_fits && body_length <= sizeof buffer - static_cast<size_t>(head)) {
    // A body that fits behind the head leaves with it in one write.
    size_t got = body_length;
    if (cached)
      std::memcpy(buffer + head, cached->body.get() + body_offset, body_length);
    else
      got = read_at(fd, buffer + head, body_length, static_cast<off_t>(body_offset));
    const size_t total = static_cast<size_t>(head) + got;
    complete = context->send(context->io, buffer, total, 0) == static_cast<long>(total) &&
               got == body_length;  // a file cut short ends the connection
  } else {
    // A kept file's body goes out this way only behind an unusually long head.
    // Nothing has been sent yet: a file that cannot be opened now is not
    // answered as if it had been.
    if (fd < 0 && with_body) fd = open_regular_file(name, &info);
    if (fd < 0 && with_body) return refused_for_resources(status);
    // A server connection sends the body without waiting and leaves the rest
    // to the connection threads.
    const bool handed_over = with_body && context->connection;
    const int socket = with_body && !handed_over ? CContext_plain_socket(context) : -1;
    // MSG_MORE lets the head leave in the same segment as the start of the body.
    complete = head_fits && context->send(context->io, buffer, static_cast<size_t>(head),
                                          socket >= 0 || handed_over ? MSG_MORE : 0) == static_cast<long>(head);
    if (complete && with_body) {
      if (handed_over)
        complete = CContext_send_file_region(context, fd, static_cast<long long>(body_offset), body_length);
      else if (socket >= 0)
        complete = sendfile_body(socket, fd, static_cast<off_t>(body_offset), body_length);
      else if (body_offset > 0 && lseek(fd, static_cast<off_t>(body_offset), SEEK_SET) < 0)
        complete = false;
      else
        complete = send_body(context, fd, body_length, buffer);
    }
  }
  if (fd >= 0) close(fd);
  if (status) *status = answer;
  if (body_incomplete) *body_incomplete = !complete;
  return true;
}

int CHttpServ_send_file_failure(CContext* context, int status) {
  // Both close the connection: a 503 gives back the descriptor it holds.
  static const char unavailable[] =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 20\r\n"
      "Retry-After: 1\r\nConnection: close\r\n\r\nService Unavailable\n";
  static const char not_found[] =
      "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 10\r\n"
      "Connection: close\r\n\r\nNot Found\n";
  const bool busy = status == 503;
  const std::string_view answer = busy ? std::string_view(unavailable, sizeof unavailable - 1)
                                       : std::string_view(not_found, sizeof not_found - 1);
  const CHttpRequest* request = context->request;
  const bool head_only = request && request->method && std::strcmp(request->method, "HEAD") == 0;
  // A HEAD answer keeps the body's length but not the body.
  const size_t length = head_only ? answer.find("\r\n\r\n") + 4 : answer.size();
  CContext_send_all(context, answer.data(), length, 0);
  return busy ? 503 : 404;
}

bool CHttpServ_send_file_nostatus(CContext* context, const char* url_path, const char* document_root,
                                  const char* default_file) {
  return CHttpServ_send_file(context, url_path, document_root, default_file, nullptr);
}
