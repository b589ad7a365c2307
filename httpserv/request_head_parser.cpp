// The request head parsed in place into the request's fixed tables, strictly
// enough that no proxy in front of the server reads another request than it
// does.
#include <arpa/inet.h>

#include <cstring>

#include "httpserv/ascii.h"
#include "httpserv/head_bytes.h"
#include "httpserv/httpserv.h"

void CHttpRequest_reset(CHttpRequest* request) {
  if (!request) return;
  request->header_count = 0;
  request->method = nullptr;
  request->target = nullptr;
  request->version = nullptr;
  request->authority = nullptr;
  request->content_length = nullptr;
  request->buffer[request->capacity] = 0;
}

namespace {

using namespace head_bytes;

int fail(CHttpRequest* request, CHttpHeadRefusal code, CHttpHeadRefusal* error) {
  if (request) {
    request->header_count = 0;
    request->method = nullptr;
    request->target = nullptr;
    request->version = nullptr;
    request->authority = nullptr;
    request->content_length = nullptr;
  }
  if (error) *error = code;
  return -static_cast<int>(code);
}

// A line must end in CR LF exactly; a CR followed by anything else (or by the
// end of the data) is how one message is made to look like two.
bool ends_line(const char* b, int at, int end) { return at + 1 < end && b[at] == '\r' && b[at + 1] == '\n'; }

// Methods are case-sensitive and every one in use is upper-case letters with
// "-" or "_": "get" is no GET, and is refused rather than run as one.
bool method_is_valid(const char* b, int end) {
  for (int i = 0; i < end; ++i) {
    const char c = b[i];
    if (!((c >= 'A' && c <= 'Z') || c == '-' || c == '_')) return false;
  }
  return true;
}

// The length of an absolute-form target's "http://" or "https://" (any
// case), or 0 for any other target.
size_t absolute_scheme(const char* target) {
  if (ascii_iequals_n(target, "http://", 7)) return 7;
  if (ascii_iequals_n(target, "https://", 8)) return 8;
  return 0;
}

// Splits an absolute-form target ("http://host:port/path?query") whose
// scheme takes `scheme` bytes in place: the authority is moved to the
// target's start and ended there, and the target becomes the path and query
// behind it ("/" when the path is empty). False when it names no host.
bool split_absolute_target(char* target, size_t scheme, char** authority, char** path) {
  char* host = target + scheme;
  const size_t host_length = std::strcspn(host, "/?#");
  // User information in an http URI is refused: "http://good@evil/" names evil.
  if (host_length == 0 || std::memchr(host, '@', host_length) || host[host_length] == '#') return false;
  char* rest = host + host_length;
  // The scheme's bytes give room for the authority's end and a "/" before a
  // bare query.
  std::memmove(target, host, host_length);
  target[host_length] = 0;
  *authority = target;
  if (*rest != '/') *--rest = '/';
  *path = rest;
  return true;
}

// The host and port of an authority (a port left out is the scheme's).
struct HostPort {
  const char* host;
  size_t host_length;
  const char* port;  // digits, or empty
  size_t port_length;
};

HostPort split_host_port(const char* authority) {
  const size_t length = std::strlen(authority);
  // The port follows the last ":" that lies behind an IPv6 literal's "]".
  const char* colon = static_cast<const char*>(::memrchr(authority, ':', length));
  const char* bracket = std::strchr(authority, ']');
  if (!colon || (bracket && colon < bracket)) return {authority, length, "", 0};
  return {authority, static_cast<size_t>(colon - authority), colon + 1,
          length - static_cast<size_t>(colon + 1 - authority)};
}

// Whether a Host value names the same host and port as the target's
// authority: host names in any case, an absent or empty port being the
// scheme's default one.
bool same_host(const char* authority, const char* host_value, bool secure) {
  const char* default_port = secure ? "443" : "80";
  HostPort a = split_host_port(authority);
  HostPort h = split_host_port(host_value);
  if (a.port_length == 0) a.port = default_port, a.port_length = std::strlen(default_port);
  if (h.port_length == 0) h.port = default_port, h.port_length = std::strlen(default_port);
  return a.host_length == h.host_length && ascii_iequals_n(a.host, h.host, a.host_length) &&
         a.port_length == h.port_length && std::memcmp(a.port, h.port, a.port_length) == 0;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The unreserved and sub-delims characters of RFC 3986 besides letters and
// digits: what a registered name may hold unencoded.
bool is_name_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c && std::strchr("-._~!$&'()*+,;=", c) != nullptr;
}

// A registered name or an IPv4 address (whose digits and dots a name's
// characters cover) from `p`; the first byte past it.
const char* skip_reg_name(const char* p) {
  for (;;) {
    if (*p == '%' && is_hex(p[1]) && is_hex(p[2]))
      p += 3;
    else if (is_name_char(*p))
      ++p;
    else
      return p;
  }
}

// An IP literal's inside, between its brackets: an IPv6 address, or the
// IPvFuture form "v" hex digits "." and what follows.
bool ip_literal_is_valid(const char* p, size_t length) {
  if (length > 1 && (p[0] == 'v' || p[0] == 'V')) {
    size_t i = 1;
    while (i < length && is_hex(p[i])) ++i;
    if (i == 1 || i + 1 >= length || p[i] != '.') return false;
    for (++i; i < length; ++i)
      if (!is_name_char(p[i]) && p[i] != ':') return false;
    return true;
  }
  char text[INET6_ADDRSTRLEN];
  if (length == 0 || length >= sizeof text) return false;
  std::memcpy(text, p, length);
  text[length] = 0;
  in6_addr address;
  return inet_pton(AF_INET6, text, &address) == 1;
}

// A Host value (or an absolute-form target's authority) as RFC 9112 section
// 3.2 has it: a host, then optionally ":" and a port of digits up to 65535.
// The host is an IP literal in brackets or a registered name, which may be
// empty as the grammar allows. A blank, "@", "/" or a second ":" would hand
// pages (HTTP_HOST, SERVER_NAME) another host than the one asked for.
bool host_is_valid(const char* value) {
  const char* p = value;
  if (*p == '[') {
    const char* close = std::strchr(p, ']');
    if (!close || !ip_literal_is_valid(p + 1, static_cast<size_t>(close - p - 1))) return false;
    p = close + 1;
  } else {
    p = skip_reg_name(p);
  }
  if (*p == 0) return true;
  if (*p++ != ':') return false;
  unsigned port = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    port = port * 10 + static_cast<unsigned>(*p - '0');
    if (port > 65535) return false;
  }
  return *p == 0;
}

}  // namespace

// Every check stops at `end`, and the returned position is at most `end`, so the
// parser is safe without the caller's blank-line search.
int CHttpRequest_parse(CHttpRequest* request, int length, CHttpHeadRefusal* error) {
  if (error) *error = CHttpHeadRefusal::None;
  if (request) request->noted = false;
  if (!request || length < 0 || length > request->capacity)
    return fail(request, CHttpHeadRefusal::RequestLine, error);
  char* b = request->buffer;
  const int end = length;
  request->header_count = 0;
  request->authority = nullptr;
  request->content_length = nullptr;

  // One empty line before the request line is skipped: clients leave one
  // behind a POST body.
  const int line_start = ends_line(b, 0, end) ? 2 : 0;
  // Request line: method, one blank, target, one blank, version up to CR LF.
  // A NUL would cut the target short of what a proxy saw, so it ends nothing.
  int i = scan_to<kEndsWord>(b, line_start, end);
  if (i == end || b[i] != ' ' || i == line_start || !method_is_valid(b + line_start, i - line_start))
    return fail(request, CHttpHeadRefusal::RequestLine, error);
  b[i] = 0;
  request->method = b + line_start;

  const int target_start = i + 1;
  if (target_start >= end) return fail(request, CHttpHeadRefusal::RequestLine, error);
  int j = scan_to<kEndsWord>(b, target_start, end);
  if (j == end || b[j] != ' ' || j == target_start) return fail(request, CHttpHeadRefusal::RequestLine, error);
  b[j] = 0;
  request->target = b + target_start;
  // An absolute-form target is served as its path, its authority standing
  // for the host.
  if (const size_t scheme = absolute_scheme(request->target)) {
    request->authority_https = scheme == 8;
    if (!split_absolute_target(request->target, scheme, &request->authority, &request->target))
      return fail(request, CHttpHeadRefusal::RequestLine, error);
  }

  const int version_start = j + 1;
  if (version_start >= end) return fail(request, CHttpHeadRefusal::RequestLine, error);
  int k = scan_to<kEndsValue>(b, version_start, end);
  if (k == version_start || !ends_line(b, k, end)) return fail(request, CHttpHeadRefusal::RequestLine, error);
  b[k] = 0;
  request->version = b + version_start;

  // Header lines; each starts right behind the CR LF that ended the last one.
  int cr = k;
  for (;;) {
    const int line = cr + 2;
    if (line >= end) return fail(request, CHttpHeadRefusal::HeaderLines, error);
    if (b[line] == ' ' || b[line] == '\t') return fail(request, CHttpHeadRefusal::HeaderLines, error);
    if (b[line] == '\r') {
      if (!ends_line(b, line, end)) return fail(request, CHttpHeadRefusal::HeaderLines, error);
      b[line] = 0;
      return line + 2;
    }
    // The name ends at ":" within this line; a line without one is malformed.
    int colon = scan_to<kEndsName>(b, line, end);
    if (colon == end || b[colon] != ':' || colon == line) return fail(request, CHttpHeadRefusal::HeaderLines, error);
    b[colon] = 0;

    // The blanks and tabs around a value are no part of it (RFC 9110 section
    // 5.5): "Content-Length: 5 " declares 5, as every proxy reads it.
    int value = colon + 1;
    while (value < end && ascii_is_blank(b[value])) ++value;
    if (value >= end) return fail(request, CHttpHeadRefusal::HeaderLines, error);
    const int value_end = scan_to<kEndsValue>(b, value, end);
    if (!ends_line(b, value_end, end)) return fail(request, CHttpHeadRefusal::HeaderLines, error);
    int trimmed_end = value_end;
    while (trimmed_end > value && ascii_is_blank(b[trimmed_end - 1])) --trimmed_end;
    b[trimmed_end] = 0;

    if (request->header_count == CHTTP_HEADER_MAX) return fail(request, CHttpHeadRefusal::TooLarge, error);
    request->header_names[request->header_count] = b + line;
    request->header_values[request->header_count] = b + value;
    ++request->header_count;
    // Lookups see only the first of two headers; two lengths that disagree would
    // frame the body differently here and in a proxy, so they are refused. A
    // length that is not a number is the handlers' to refuse (it has its own
    // answer), and no one frames a body on it.
    if (ascii_iequals(b + line, "Content-Length")) {
      if (request->content_length && std::strcmp(request->content_length, b + value) != 0)
        return fail(request, CHttpHeadRefusal::HeaderLines, error);
      if (!request->content_length) request->content_length = b + value;
    }
    cr = value_end;
  }
}

CHttpContentLength CHttpRequest_content_length(const CHttpRequest* request, unsigned long long* length) {
  if (length) *length = 0;
  const char* value = request ? request->content_length : nullptr;
  if (!value) return CHttpContentLength::Absent;
  // Digits only: a sign, a blank or any other byte would let another parser
  // read a different body length.
  unsigned long long n = 0;
  const char* p = value;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (__builtin_mul_overflow(n, 10ULL, &n) || __builtin_add_overflow(n, static_cast<unsigned>(*p - '0'), &n))
      return CHttpContentLength::Invalid;
  }
  if (p == value || *p != 0) return CHttpContentLength::Invalid;
  if (length) *length = n;
  return CHttpContentLength::Declared;
}

CHttpBody CHttpRequest_body(const CHttpRequest* request, unsigned long long limit,
                            unsigned long long* declared_length) {
  *declared_length = 0;
  const char* coding = CHttpRequest_header(request, "Transfer-Encoding");
  if (coding && *coding) return CHttpBody::Coded;
  unsigned long long declared = 0;
  if (CHttpRequest_content_length(request, &declared) == CHttpContentLength::Invalid) return CHttpBody::BadLength;
  *declared_length = declared;
  if (declared > limit) return CHttpBody::TooLarge;
  const char* expect = CHttpRequest_header(request, "Expect");
  if (expect && *expect && !CHttpRequest_expects_continue(expect)) return CHttpBody::BadExpectation;
  return declared == 0 ? CHttpBody::None : CHttpBody::Unread;
}

bool CHttpRequest_expects_continue(const char* expect_value) {
  const char* begin = expect_value;
  const char* end = expect_value + std::strlen(expect_value);
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
  return end - begin == 12 && ascii_iequals_n(begin, "100-continue", 12);
}

CHttpHeadRefusal CHttpRequest_check_host_version(const CHttpRequest* request) {
  if (!request || !request->version) return CHttpHeadRefusal::RequestLine;
  const char* version = request->version;
  const bool http10 = std::strcmp(version, "HTTP/1.0") == 0;
  if (!http10 && std::strcmp(version, "HTTP/1.1") != 0)
    return std::strncmp(version, "HTTP/", 5) == 0 ? CHttpHeadRefusal::Version : CHttpHeadRefusal::RequestLine;
  // Two hosts let a proxy and this server pick different sites; HTTP/1.1
  // requires one, HTTP/1.0 clients may predate it.
  int hosts = 0;
  for (int i = 0; i < request->header_count; ++i)
    if (ascii_iequals(request->header_names[i], "Host")) ++hosts;
  if (hosts > 1 || (hosts == 0 && !http10)) return CHttpHeadRefusal::Host;
  const char* host = hosts == 1 ? CHttpRequest_header(request, "Host") : nullptr;
  if ((host && !host_is_valid(host)) || (request->authority && !host_is_valid(request->authority)))
    return CHttpHeadRefusal::BadHost;
  // An absolute-form target names the host itself; a Host header that names
  // another would let a proxy and this server serve different sites.
  if (request->authority && host && !same_host(request->authority, host, request->authority_https))
    return CHttpHeadRefusal::HostDiffers;
  return CHttpHeadRefusal::None;
}

int CHttpRequest_parse_simple(CHttpRequest* request, int length) {
  return CHttpRequest_parse(request, length, static_cast<CHttpHeadRefusal*>(nullptr));
}

const char* CHttpRequest_header(const CHttpRequest* request, const char* name) {
  if (!request || !name) return nullptr;
  for (int i = 0; i < request->header_count; ++i)
    if (ascii_iequals(request->header_names[i], name)) return request->header_values[i];
  return nullptr;
}

const char* CHttpRequest_header_name(const CHttpRequest* request, int index) {
  if (!request || index < 0 || index >= request->header_count) return nullptr;
  return request->header_names[index];
}

bool CHttpServ_has_token(const char* value, const char* token) {
  if (!value || !token) return false;
  const size_t token_length = std::strlen(token);
  const char* p = value;
  while (*p) {
    while (*p == ' ' || *p == '\t' || *p == ',') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != ',') ++p;
    const char* stop = p;
    while (stop > start && (stop[-1] == ' ' || stop[-1] == '\t')) --stop;
    if (static_cast<size_t>(stop - start) == token_length && ascii_iequals_n(start, token, token_length))
      return true;
  }
  return false;
}
