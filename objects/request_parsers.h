// Text functions that turn the raw request text (query string, form body,
// Cookie header, Content-Type) into collections. Bytes in, bytes out: no
// character-set checks; keys of query and form items compare byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/collection_data.h"

namespace ombrisa {

// "%XY" with two hex digits becomes that byte (0 included), "+" a space;
// anything else, a lone or short "%" too, is copied.
std::string url_decode(std::string_view text);

// Adds the items of application/x-www-form-urlencoded text (read up to its
// first NUL) to the record. Null text or record does nothing.
void parse_urlencoded(const char* text, QueryCollectionData* data);

// Appends every value of `name` (decoded once) in text order, scanning the raw
// text; keeps nothing.
void find_urlencoded_values(const char* text, std::string_view name, std::vector<std::string>& out);

// Replaces `out` with the values of `name` (decoded) when the record has it;
// otherwise leaves `out` as it was.
void find_collection_values(const QueryCollectionData& data, std::string_view name, std::vector<std::string>& out);

// The joined values of the key at the 1-based index; empty out of range.
std::string collection_value_at(const QueryCollectionData& data, int64_t index);

// The values joined with ", ".
std::string join_values(const std::vector<std::string>& values);

// Names trimmed, decoded and lower-cased; the first occurrence of a name wins.
CookieCollectionData parse_cookie_header(const char* text);

// The media type of a Content-Type value: before any ";", trimmed, lower-cased.
std::string media_type_of(const std::string& content_type);

}  // namespace ombrisa
