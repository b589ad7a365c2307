// Text to bytes and back in the stream's character sets. Decoding is strict:
// bytes that are not valid in the character set make it fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kel/run_memory.h"

namespace dictstream {

enum class Charset { Utf8, Latin1, Utf16Le };

// A stream's bytes, charged to the run that writes them.
using StreamBytes = std::vector<uint8_t, kel::RunAllocator<uint8_t>>;

// "UTF-8", "iso-8859-1" and "utf-16le", without regard to case.
bool parse_charset(const wchar_t* name, size_t length, Charset& out);
const wchar_t* charset_name(Charset c);

// Appends the encoded text. A character the set cannot hold becomes "?"
// (Latin-1); a lone surrogate becomes U+FFFD (UTF-8). A UTF-16 surrogate pair
// in the wide text is one character.
void encode_text(Charset c, const wchar_t* text, size_t length, StreamBytes& out);

// Decodes at most `max_chars` characters (all when negative) from `bytes`;
// `used` tells how many bytes they took. False on invalid bytes.
bool decode_text(Charset c, const uint8_t* bytes, size_t size, int64_t max_chars, std::wstring& out, size_t& used);

}  // namespace dictstream
