// Whatever the bytes, a parsed head points only into its own buffer, holds no
// line break or NUL in what it accepted, and frames no body on a length that
// is not a plain number; the query and path steps that follow never read past
// it either.
#include <cstring>
#include <string>

#include "fuzz/fuzz_heads.h"
#include "httpserv/httpserv.h"

namespace halv_fuzz {

namespace {

// This checks only against the bytes received: length is the count copied in, not the buffer's
// capacity.
bool inside(const CHttpRequest& r, const char* p, int length) { return p >= r.buffer && p < r.buffer + length; }

// A text the parser accepted: inside the head, cut by a NUL before the head's
// end, and free of the bytes that split lines.
bool clean_text(const CHttpRequest& r, const char* p, int length) {
  if (!inside(r, p, length)) return false;
  // strnlen is bounded by the bytes left, so it never reads past what was received.
  const size_t n = strnlen(p, static_cast<size_t>(r.buffer + length - p));
  // The NUL must lie strictly before the last received byte; a text running to the end of the
  // bytes fails.
  if (p + n >= r.buffer + length) return false;
  return std::memchr(p, '\r', n) == nullptr && std::memchr(p, '\n', n) == nullptr;
}

bool ascii_blank(char c) { return c == ' ' || c == '\t'; }

// This is true only for visible ASCII, 0x21 to 0x7E; a blank, a control byte or a byte above 0x7E
// fails.
bool plain_ascii(const char* text) {
  for (; *text; ++text)
    if (static_cast<unsigned char>(*text) < 0x21 || static_cast<unsigned char>(*text) > 0x7E) return false;
  return true;
}

}  // namespace

bool fuzz_request_head_one(const uint8_t* data, size_t size) {
  // These are static, so one request and one query serve every input; each is reset before use.
  static CHttpRequest request;
  static CHttpQuery query;
  // Input longer than the buffer is cut to CHTTP_BUFSIZE bytes.
  const int length = size > CHTTP_BUFSIZE ? CHTTP_BUFSIZE : static_cast<int>(size);
  CHttpRequest_reset(&request);
  std::memcpy(request.buffer, data, static_cast<size_t>(length));
  // Starting from Unfinished shows whether the parse set an answer at all.
  CHttpHeadRefusal error = CHttpHeadRefusal::Unfinished;  // never a parse's answer
  const int head = CHttpRequest_parse(&request, length, &error);
  // A refused head passes only with one of these three refusals, returned as its negated value,
  // and with no header or method recorded.
  if (head < 0)
    return (error == CHttpHeadRefusal::RequestLine || error == CHttpHeadRefusal::HeaderLines ||
            error == CHttpHeadRefusal::TooLarge) &&
           head == -static_cast<int>(error) && request.header_count == 0 && !request.method;
  // An accepted head must report None and end within the bytes received; a head shorter than four
  // bytes fails.
  if (error != CHttpHeadRefusal::None || head > length || head < 4) return false;
  if (request.buffer[head - 1] != '\n') return false;  // a head ends with its blank line
  if (!clean_text(request, request.method, length) || !clean_text(request, request.target, length) ||
      !clean_text(request, request.version, length))
    return false;
  for (const char* p = request.method; *p; ++p)  // methods are upper case
    if (!((*p >= 'A' && *p <= 'Z') || *p == '-' || *p == '_')) return false;
  // An absolute-form target leaves its host apart and its path behind it.
  if (request.authority && (!clean_text(request, request.authority, length) || !*request.authority ||
                            std::strchr(request.authority, '/') || request.target[0] != '/'))
    return false;
  // The header count must lie between 0 and CHTTP_HEADER_MAX, since the loop below indexes the
  // arrays by it.
  if (request.header_count < 0 || request.header_count > CHTTP_HEADER_MAX) return false;
  for (int i = 0; i < request.header_count; ++i) {
    const char* name = request.header_names[i];
    const char* value = request.header_values[i];
    if (!clean_text(request, name, length) || !clean_text(request, value, length)) return false;
    // A name holds no control byte, blank, DEL or colon.
    for (const char* p = name; *p; ++p)
      if (static_cast<unsigned char>(*p) <= 0x20 || *p == 0x7F || *p == ':') return false;
    // The blanks around a value are no part of it.
    const size_t n = std::strlen(value);
    if (n && (ascii_blank(value[0]) || ascii_blank(value[n - 1]))) return false;
  }

  // The host and version check may refuse the head with one of five refusals; any other answer
  // breaks the invariant. Only an accepted head's Host is examined further.
  switch (CHttpRequest_check_host_version(&request)) {
    case CHttpHeadRefusal::None:
      // An accepted host holds nothing that could name another one.
      if (const char* host = CHttpRequest_header(&request, "Host"))
        if (std::strpbrk(host, " \t@/\\?#") || !plain_ascii(host)) return false;
      break;
    case CHttpHeadRefusal::RequestLine:
    case CHttpHeadRefusal::Host:
    case CHttpHeadRefusal::Version:
    case CHttpHeadRefusal::HostDiffers:
    case CHttpHeadRefusal::BadHost:
      break;
    default:
      return false;
  }
  unsigned long long declared = 0;
  const CHttpContentLength known = CHttpRequest_content_length(&request, &declared);
  // A Declared length needs a header of digits only, so values such as "5x" can never be declared.
  if (known == CHttpContentLength::Declared) {
    const char* value = CHttpRequest_header(&request, "Content-Length");
    for (const char* p = value; *p; ++p)
      if (*p < '0' || *p > '9') return false;
  } else if ((known != CHttpContentLength::Absent && known != CHttpContentLength::Invalid) || declared != 0) {
    return false;
  }

  CHttpQuery_reset(&query);
  CHttpQueryResult query_error = CHttpQueryResult::Parsed;
  // A negative item count must come with TooManyItems, and a non-negative count must come without
  // it.
  const int items = CHttpQuery_parse(&query, request.target, &query_error);
  if (items > CHTTP_QUERY_MAX || (items < 0) != (query_error == CHttpQueryResult::TooManyItems)) return false;
  // Every query name must point into the head's received bytes.
  for (int i = 0; i < query.count; ++i)
    if (!inside(request, query.names[i], length)) return false;
  // Only a target starting with '/' goes through path normalization.
  if (request.target[0] == '/') {
    // One byte over the buffer size leaves room for any target taken from the buffer plus its NUL.
    char path[CHTTP_BUFSIZE + 1];
    CHttpPathRefusal path_error = CHttpPathRefusal::None;
    // The leading '/' is skipped. Either a path comes back or a refusal is set, never both and
    // never neither.
    const char* safe = CHttpServ_normalize_path(path, sizeof path, request.target + 1, &path_error);
    if ((safe == nullptr) == (path_error == CHttpPathRefusal::None)) return false;
    // An accepted path must not start with "..", hold "/../" or start with '/'.
    if (safe && (std::strstr(safe, "..") == safe || std::strstr(safe, "/../") || safe[0] == '/')) return false;
  }
  return true;
}

std::vector<std::string> head_seed_inputs() {
  using namespace std::string_literals;
  // These heads cover accepted requests, refused request lines and headers, duplicate and
  // malformed lengths, odd hosts, absolute-form targets and paths that try to climb out.
  return {
      "GET / HTTP/1.1\r\nHost: a\r\n\r\n",
      "GET /a/b.asp?x=1&y=%20z&flag HTTP/1.1\r\nHost: a\r\nCookie: OMBRISASESSIONID=abc\r\n\r\n",
      "POST /form.asp HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\nhello",
      "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5x\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 3\r\ncontent-length: 3\r\n\r\nabc",
      "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\nContent-Length: 27\r\n\r\n",
      "GET / HTTP/1.0\r\n\r\n",
      "GET / HTTP/2.0\r\nHost: a\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
      "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n",
      "GET / HTTP/1.1\rX\rYGET /x HTTP/1.1\r\n\r\n",
      "GET /small.txt\0.asp HTTP/1.1\r\nHost: a\r\n\r\n"s,
      "GET /%2e%2e/etc/passwd HTTP/1.1\r\nHost: a\r\n\r\n",
      "GET /../../x HTTP/1.1\r\nHost: a\r\n\r\n",
      "GET /a/./b//c/ HTTP/1.1\r\nHost: a\r\nRange: bytes=0-1\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\r\n\r\nGET /next HTTP/1.1\r\nHost: a\r\n\r\n",
      "HEAD /x HTTP/1.1\r\nHost\t: a\r\n\r\n",
      "GET http://a:8080/b?c=1 HTTP/1.1\r\nHost: A:8080\r\n\r\n",
      "GET https://a?q HTTP/1.0\r\n\r\n",
      "GET http://u@a/ HTTP/1.1\r\nHost: a\r\n\r\n",
      "\r\nGET / HTTP/1.1\r\nHost: a\r\n\r\n",
      "get / HTTP/1.1\r\nHost: a\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a b\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a:x\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a:99999\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: u@a\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: [v1.a]\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5 \r\n\r\nhello",
      "POST / HTTP/1.1\r\nHost: a\r\nContent-Length:\t5\t\r\nContent-Length: 5\r\n\r\nhello",
  };
}

}  // namespace halv_fuzz

#ifdef HALV_LIBFUZZER
#include "fuzz/fuzz_bodies.h"

std::vector<std::string> halv_fuzz::seed_inputs() { return halv_fuzz::head_seed_inputs(); }

// This is built only into the libFuzzer target; a broken invariant traps, so the fuzzer records
// the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!halv_fuzz::fuzz_request_head_one(data, size)) __builtin_trap();
  return 0;
}
#endif
