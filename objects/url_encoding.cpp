/*
 * Percent-encodes bytes for a query value and for a URL path, writing each byte not kept as % and
 * two uppercase hex digits. The query form keeps only ASCII letters and digits and turns a blank
 * into "+", so "a b.c" gives "a+b%2Ec".
 */
#include "objects/url_encoding.h"

namespace ombrisa {
namespace {

bool is_letter_or_digit(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_unreserved(unsigned char c) { return is_letter_or_digit(c) || c == '*' || c == '-' || c == '.' || c == '_'; }

void append_percent(std::string& out, unsigned char c) {
  // High nibble first: byte 0xE9 becomes "%E9".
  static const char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

}  // namespace

void append_url_encoded(std::string& out, const std::string& text) {
  // As classic's Server.URLEncode: "." and "-" too become %2E and %2D.
  for (unsigned char c : text) {
    if (is_letter_or_digit(c))
      out.push_back(char(c));
    else if (c == ' ')
      out.push_back('+');
    else
      append_percent(out, c);
  }
}

std::string url_encode_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  append_url_encoded(out, text);
  return out;
}

std::string url_path_encode_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // The path form also keeps * - . _ and slashes, and a blank becomes %20: "/my docs/a.txt"
    // gives "/my%20docs/a.txt".
    if (is_unreserved(c) || c == '/')
      out.push_back(char(c));
    else if (c == ' ')
      out += "%20";
    else
      append_percent(out, c);
  }
  return out;
}

}  // namespace ombrisa
