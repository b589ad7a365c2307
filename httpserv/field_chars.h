// What an answer's header name and value may hold: a name is an RFC 9110
// token, a value any byte but a control byte (a tab is allowed). The host
// checks a page's answer against these before it sends it, and the Response
// object refuses a text that would fail the check where the page sets it.
#pragma once

#include <cstddef>
#include <cstring>

inline bool http_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c && std::strchr("!#$%&'*+-.^_|~`", c));
}

inline bool http_token(const char* p, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i)
    if (!http_token_char(p[i])) return false;
  return true;
}

// No CR, LF, NUL or other control byte: nothing that could end the line.
inline bool http_field_text(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c != '\t' && (c < 32 || c == 127)) return false;
  }
  return true;
}
