// The code pages a page may be saved in and a response sent in, and the
// conversions between their bytes and the server's text (UTF-8 strings, wide
// text of UTF-16 units). glibc's iconv does the work; nothing transliterates:
// a character a code page cannot hold is written as one "?". Every accepted
// code page writes ASCII as its own bytes, so ASCII needs no conversion.
// Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/text_helpers.h"

namespace ombrisa {

// The charset label a response names for `code_page` ("windows-1252",
// "Shift_JIS"); null for a code page the server does not accept.
const char* code_page_charset(uint32_t code_page);
inline bool code_page_accepted(uint32_t code_page) { return code_page_charset(code_page) != nullptr; }
// Accepted, and the C library can convert it (its conversion modules are
// installed): checked once at start for the configured code page.
bool code_page_usable(uint32_t code_page);

// What a decoder does with bytes that are no character of the code page.
enum class BadBytes {
  kFail,     // the conversion fails (page text)
  kReplace,  // each becomes U+FFFD (text that arrives with a request)
};

// Appends the UTF-8 form of `bytes` read in `code_page`. Windows-1252's five
// bytes without a character (0x81, 0x8D, 0x8F, 0x90, 0x9D) read as the
// control character of the same value. False, with `out` as it was, when
// `bad` is kFail and some bytes are no character (`bad_at`, may be null,
// then holds the offset of the first), or the code page is not accepted.
bool append_code_page_as_utf8(uint32_t code_page, std::string_view bytes, std::string& out, BadBytes bad,
                              size_t* bad_at = nullptr);

// Appends `utf8` as the bytes of `code_page`: each character the code page
// cannot hold, and each ill-formed UTF-8 sequence, as one "?". Under 65001,
// and under a code page not accepted (0: none chosen), the text is appended
// as it is. UTF-8, every page's default, is appended here without a call.
void append_utf8_in_other_code_page(uint32_t code_page, std::string_view utf8, std::string& out);
inline void append_utf8_in_code_page(uint32_t code_page, std::string_view utf8, std::string& out) {
  if (code_page == kCodePageUtf8)
    out.append(utf8);
  else
    append_utf8_in_other_code_page(code_page, utf8, out);
}

// Turns a whole UTF-8 text into the bytes of `code_page`, as
// append_utf8_in_code_page writes them; under UTF-8 it stays as it is.
void utf8_text_in_code_page(uint32_t code_page, std::string& text);

// The same, for the converters that report rather than substitute: false,
// with `out` as it was, at the first character the code page cannot hold or
// ill-formed UTF-8.
bool append_utf8_in_code_page_exactly(uint32_t code_page, std::string_view utf8, std::string& out);

// Appends `length` wide characters as the bytes of `code_page`, as the page
// writer writes them (a surrogate pair is one character, a lone half
// U+FFFD), then as append_utf8_in_code_page.
void append_wide_in_code_page(uint32_t code_page, const wchar_t* data, size_t length, std::string& out);

}  // namespace ombrisa
