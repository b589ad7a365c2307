// UTF-8 and UTF-16 for the driver's wide-character buffers.
#pragma once

#include <string>

namespace keldb {

// UTF-8 to UTF-16 with a terminating 0 unit; false for text that is not valid
// UTF-8 or holds a surrogate code point, which UTF-16 cannot carry.
bool utf8_to_utf16(const std::string& text, std::u16string& out);
// A lone surrogate from the driver becomes U+FFFD.
std::string utf16_to_utf8(const char16_t* units, size_t count);

}  // namespace keldb
