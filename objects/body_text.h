// ASCII helpers of the request-body readers. White space is the fixed set of
// space, tab, LF, VT, FF and CR, independent of any locale.
#pragma once

#include <string>
#include <string_view>

#include "text/text_helpers.h"

namespace ombrisa {

inline bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline std::string_view trim_ascii(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && is_ascii_space(text[b])) ++b;
  while (e > b && is_ascii_space(text[e - 1])) --e;
  return text.substr(b, e - b);
}

inline char ascii_lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool ascii_iequals_view(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
  return true;
}

// The media type of a Content-Type value: the trimmed text before the first
// ";", lower-cased.
inline std::string media_type_of_text(std::string_view content_type) {
  const std::string_view t = trim_ascii(content_type);
  return ascii_lower(trim_ascii(t.substr(0, t.find(';'))));
}

}  // namespace ombrisa
