// UTF-8 and UTF-16 for the driver's wide-character buffers, and UTF-8 and
// the wide text scripts hold for text parameters and cells.
#pragma once

#include <string>

namespace keldb {

// UTF-8 to UTF-16 with a terminating 0 unit; false for text that is not valid
// UTF-8 or holds a surrogate code point, which UTF-16 cannot carry.
bool utf8_to_utf16(const std::string& text, std::u16string& out);
// A lone surrogate from the driver becomes U+FFFD.
std::string utf16_to_utf8(const char16_t* units, size_t count);

// UTF-8 to the wide text a script holds: every byte read (NULs included),
// a character above U+FFFF as its surrogate pair, as the page's own text
// holds it, so that a literal and the same text from the database compare
// equal. False for text that is not valid UTF-8.
bool utf8_to_script_text(const char* text, size_t length, std::wstring& out);
// A script's wide text to UTF-8, every one of `count` characters: a
// surrogate pair (or a single wide character up to U+10FFFF) as one
// sequence. False for a lone surrogate or a value beyond Unicode, which no
// database text can hold.
bool script_text_to_utf8(const wchar_t* text, size_t count, std::string& out);

}  // namespace keldb
