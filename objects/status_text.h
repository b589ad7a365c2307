// The texts behind Response.Status, ContentType and Charset: reading a status
// code out of script text, the status line read back, and the charset
// parameter of a Content-Type. Byte strings; ASCII-only case and blanks.
#pragma once

#include <cstdint>
#include <string>

namespace ombrisa {

// The code of a text Response.Status takes: three digits 200-599, then
// nothing or a blank and at most 128 printable ASCII characters ("299 Custom
// Thing" gives 299); 0 for any other text (CR, LF and NUL included).
int parse_status_code(const std::string& text);
// "404 Not Found"; the digits alone for a code without a reason phrase.
std::string status_line_text(uint16_t code);
// The media type and its other parameters, then "; charset=" and the charset
// when it is not empty. An empty media type becomes "text/html".
std::string content_type_with_charset(const std::string& content_type, const std::string& charset);
// The value of the first "charset=" parameter as written; empty when none.
std::string charset_of_content_type(const std::string& content_type);

}  // namespace ombrisa
