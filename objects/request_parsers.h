// Text functions that turn the raw request text (query string, form body,
// Cookie header, Content-Type) into collections. Decoded bytes are read in the
// code page given (the response's when the page first reads them) and kept
// as UTF-8; under 65001 they stay as they are, with no character-set check.
// Keys of query and form items, and cookie names, compare without regard to
// ASCII case.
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

// Bytes a request sent, read in `code_page` and replaced by their UTF-8 form
// (a byte that is no character there as U+FFFD); under 65001, or a code page
// not accepted, left as they are.
void read_in_code_page(uint32_t code_page, std::string& text);

// Adds the items of application/x-www-form-urlencoded text (read up to its
// first NUL) to the record. Null text or record does nothing.
void parse_urlencoded(const char* text, QueryCollectionData* data, uint32_t code_page = 65001);
// The same for a counted text, read whole.
void parse_urlencoded(std::string_view text, QueryCollectionData* data, uint32_t code_page = 65001);

// One item of urlencoded text, key and value decoded.
struct UrlencodedPair {
  std::string key;
  std::string value;
  uint64_t key_hash = 0;  // of `key`, so that a scan compares few keys whole
};

// The items of urlencoded text (read up to its first NUL) in text order,
// written over the front of `pairs`: returns how many. Entries past that are
// left as they were, so that the strings of a kept list keep their storage
// for the next text. Null text gives none.
size_t split_urlencoded(const char* text, std::vector<UrlencodedPair>& pairs, uint32_t code_page = 65001);

// The first `count` pairs added to the record as parse_urlencoded adds the
// items of the text they came from.
void collect_pairs(const std::vector<UrlencodedPair>& pairs, size_t count, QueryCollectionData* data);

// Replaces `out` with the values of `name` (decoded) among the first `count`
// pairs, in text order, writing over the strings already there; leaves `out`
// as it was when none has that key. An empty name has none, as in a record.
// True when some pair has it.
bool find_pair_values(const std::vector<UrlencodedPair>& pairs, size_t count, std::string_view name,
                      std::vector<std::string>& out);

// Replaces `out` with the values of `name` (decoded) when the record has it
// (true); otherwise leaves `out` as it was.
bool find_collection_values(const QueryCollectionData& data, std::string_view name, std::vector<std::string>& out);

// The joined values of the key at the 1-based index; empty out of range.
std::string collection_value_at(const QueryCollectionData& data, int64_t index);

// The values joined with ", ".
std::string join_values(const std::vector<std::string>& values);

// Names trimmed and decoded, values trimmed and kept as received; the first
// occurrence of a name (in any case) wins.
CookieCollectionData parse_cookie_header(const char* text, uint32_t code_page = 65001);

// A request cookie as received has sub-keys ("k1=v1&k2=v2", as a response
// cookie with keys is written) when it holds "=".
bool cookie_has_keys(std::string_view raw);
// The cookie read whole: its decoded value, or the text as received when it
// has sub-keys.
std::string cookie_whole_value(std::string_view raw, uint32_t code_page = 65001);
// Its sub-keys and their decoded values in first-seen order (none without
// keys); of two equal keys, in any case, the first value is the cookie's.
QueryCollectionData cookie_sub_keys(std::string_view raw, uint32_t code_page = 65001);

// The media type of a Content-Type value: before any ";", trimmed, lower-cased.
std::string media_type_of(const std::string& content_type);

}  // namespace ombrisa
