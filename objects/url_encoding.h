// The Server object's URL encoders, byte by byte over text in the response's
// code page (a multi-byte character becomes one %XX per byte). HTML encoding
// is the runtime's html_encode.
#pragma once

#include <string>

namespace ombrisa {

// Keeps A-Z a-z 0-9; a space becomes "+"; every other byte %XX.
std::string url_encode_text(const std::string& text);
// Keeps A-Z a-z 0-9 * - . / _; a space becomes "%20"; every other byte %XX.
std::string url_path_encode_text(const std::string& text);
// Appends url_encode_text of text to out (no temporary).
void append_url_encoded(std::string& out, const std::string& text);

}  // namespace ombrisa
