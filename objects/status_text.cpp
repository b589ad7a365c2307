/*
 * Builds and reads the status-line and Content-Type texts as byte strings: split_parameters cuts a
 * header value at semicolons into trimmed, non-empty pieces, and starts_with_charset spots the
 * charset parameter in any ASCII case, so content_type_with_charset can drop an old charset before
 * appending the new one.
 */
#include "objects/status_text.h"

#include <vector>

#include "httpserv/status_texts.h"
#include "text/text_helpers.h"

namespace ombrisa {
namespace {

// Only the first 8 bytes are lowercased and compared, so "CHARSET=utf-8" matches and a piece
// shorter than 8 bytes never does.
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
  constexpr size_t kMostReasonChars = 128;
  if (text.size() < 3) return 0;
  int code = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    code = code * 10 + (text[i] - '0');
  }
  if (code < 200 || code > 599) return 0;
  if (text.size() == 3) return code;
  // At least four bytes remain here, so size minus 4 is the reason's length: "299 Custom Thing"
  // has 12, within 128.
  if (text[3] != ' ' || text.size() - 4 > kMostReasonChars) return 0;
  for (size_t i = 4; i < text.size(); ++i)
    if (text[i] < 0x20 || text[i] > 0x7E) return 0;  // a control byte would break the status line
  return code;
}

std::string status_line_text(uint16_t code) {
  std::string out = std::to_string(code);
  if (const char* phrase = CHttpStatus_phrase(code)) {
    out.push_back(' ');
    out += phrase;
  }
  return out;
}

// "text/plain; Charset=latin1; q=1" with "utf-8" gives "text/plain; q=1; charset=utf-8"; with an
// empty charset the old one is only dropped.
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
  // Every piece is tried, the media type included; "text/html; charset= UTF-8" gives "UTF-8".
  for (const std::string& segment : split_parameters(type, 0))
    if (starts_with_charset(segment)) return trim(segment.substr(8));
  return std::string();
}

}  // namespace ombrisa
