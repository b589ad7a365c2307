#include "objects/status_text.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "text/text_helpers.h"

namespace ombrisa {
namespace {

struct ReasonPhrase {
  uint16_t code;
  const char* text;
};

// Sorted by code for the binary search.
constexpr ReasonPhrase kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};
static_assert(sizeof(kReasonPhrases) / sizeof(kReasonPhrases[0]) == 61);

const char* reason_phrase(uint16_t code) {
  size_t lo = 0, hi = sizeof(kReasonPhrases) / sizeof(kReasonPhrases[0]);
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (kReasonPhrases[mid].code == code) return kReasonPhrases[mid].text;
    if (kReasonPhrases[mid].code < code)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

bool starts_with_charset(const std::string& segment) {
  return ascii_lower(std::string_view(segment).substr(0, 8)) == "charset=";
}

// The ";"-separated pieces after the first, trimmed, empty ones dropped.
std::vector<std::string> split_parameters(const std::string& text, size_t from) {
  std::vector<std::string> out;
  while (from <= text.size()) {
    size_t end = text.find(';', from);
    if (end == std::string::npos) end = text.size();
    std::string piece = trim(text.substr(from, end - from));
    if (!piece.empty()) out.push_back(std::move(piece));
    from = end + 1;
  }
  return out;
}

}  // namespace

int parse_status_code(const std::string& text) {
  std::string t = trim(text);
  if (t.empty()) return 0;
  const char* begin = t.c_str();
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE) return 0;
  if (value < 100 || value > 999) return 0;
  return int(value);
}

std::string status_line_text(uint16_t code) {
  std::string out = std::to_string(code);
  if (const char* phrase = reason_phrase(code)) {
    out.push_back(' ');
    out += phrase;
  }
  return out;
}

std::string content_type_with_charset(const std::string& content_type, const std::string& charset) {
  std::string type = trim(content_type);
  std::string cs = trim(charset);
  std::string media = type;
  std::vector<std::string> kept;
  size_t semi = type.find(';');
  if (semi != std::string::npos) {
    media = trim(type.substr(0, semi));
    for (std::string& p : split_parameters(type, semi + 1))
      if (!starts_with_charset(p)) kept.push_back(std::move(p));
  }
  if (media.empty()) media = "text/html";
  std::string out = media;
  for (const std::string& p : kept) {
    out += "; ";
    out += p;
  }
  if (!cs.empty()) {
    out += "; charset=";
    out += cs;
  }
  return out;
}

std::string charset_of_content_type(const std::string& content_type) {
  std::string type = trim(content_type);
  if (type.empty()) return std::string();
  for (const std::string& segment : split_parameters(type, 0))
    if (starts_with_charset(segment)) return trim(segment.substr(8));
  return std::string();
}

}  // namespace ombrisa
