/*
 * Encodes wide text as UTF-8 and hands the bytes to the server's log lines. Plain bytes go out as
 * informational standard output, while gap reports go out as a warning line that names a function
 * and line together with an optional detail text.
 */
#include "engine/base/engine_output.h"

#include <cstdint>
#include <cwchar>

#include "kel/log_lines.h"

void append_utf8(std::string& out, const wchar_t* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    // A high surrogate followed by a low one combines into a single code point. For example, D83D
    // DE00 gives 0x1F600, which is written as the four bytes F0 9F 98 80.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
      uint32_t low = static_cast<uint32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // A high surrogate at the end of the text, or one not followed by a low surrogate, is left
    // alone by the step above and becomes U+FFFD here, as does a lone low surrogate.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

void engine_write_stdout(const std::string& bytes) {
  kel_log_line(KEL_LOG_STDOUT, KEL_LOG_INFO, bytes.data(), bytes.size());
}

void engine_gap_report(const char* function, int line, const wchar_t* detail) {
  std::string text = "###";
  text += function;
  text += ": Implement here 'quonce.cpp' line ";
  text += std::to_string(line);
  text += ". (";
  // A null detail leaves the parentheses empty.
  if (detail) append_utf8(text, detail, std::wcslen(detail));
  text += ")\n";
  kel_log_line(KEL_LOG_STDOUT, KEL_LOG_WARNING, text.data(), text.size());
}
