/*
 * Turns urlencoded query strings and form bodies, and Cookie headers, into decoded names and
 * values, with each result converted to UTF-8 from the code page passed in. A query is split into
 * a reused vector of pairs, each keeping the hash of its key. find_pair_values scans those pairs,
 * and collect_pairs turns them into a collection when one is needed. In a collection, `keys` lists
 * each map key once, in the order it first appeared, and the values of a repeated key are appended
 * in text order. Cookie values are kept raw and only decoded when cookie_whole_value or
 * cookie_sub_keys reads them.
 */
#include "objects/request_parsers.h"

#include <array>
#include <cstring>

#include "text/ascii_case.h"
#include "text/code_pages.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

// The value of each hex digit, -1 for every other byte.
constexpr auto kHexValues = [] {
  // Built at compile time, so each hex digit is decoded with one table read.
  std::array<int8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[static_cast<size_t>(c)] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
                                    : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                                    : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
                                                           : int8_t{-1};
  }
  return table;
}();

// Lets find_pair_values skip building a decoded copy of a name with no "%" or "+".
bool needs_decoding(std::string_view text) {
  for (char c : text) {
    if (c == '%' || c == '+') return true;
  }
  return false;
}

// Decodes into `out`, reusing its storage. The text never grows, so it is
// written in place through a pointer and cut to length once.
void url_decode_into(std::string_view text, std::string& out) {
  // The text's own size is an upper bound because each input byte gives at most one output byte.
  // For example, "a%41+b" (6 bytes) becomes "aA b", and `out` is cut to 4 bytes.
  out.resize(text.size());
  char* to = out.data();
  const char* from = text.data();
  const char* const end = from + text.size();
  while (from < end) {
    char c = *from++;
    if (c == '+') {
      c = ' ';
    } else if (c == '%' && end - from >= 2) {
      const int high = kHexValues[static_cast<unsigned char>(from[0])];
      const int low = kHexValues[static_cast<unsigned char>(from[1])];
      // Both digits are valid only if neither is -1, and either -1 makes the OR negative.
      if ((high | low) >= 0) {
        c = static_cast<char>((high << 4) | low);
        from += 2;
      }
    }
    *to++ = c;
  }
  out.resize(static_cast<size_t>(to - out.data()));
}

// One "key=value" piece of urlencoded text.
struct Piece {
  std::string_view key;
  std::string_view value;
};

// Walks the pieces between "&"; a single trailing "&" adds no piece.
template <class F>
void for_each_piece(std::string_view text, F&& visit) {
  // A leading or doubled "&" gives a piece with an empty key, and a piece without "=" gets an
  // empty value. For example, "a=1&&b" gives ("a","1"), ("",""), ("b","").
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    size_t amp = text.find('&', pos);
    size_t stop = amp == std::string_view::npos ? n : amp;
    std::string_view piece = text.substr(pos, stop - pos);
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      visit(Piece{piece, std::string_view()});
    } else {
      visit(Piece{piece.substr(0, eq), piece.substr(eq + 1)});
    }
    if (amp == std::string_view::npos) break;
    pos = amp + 1;
  }
}

// Keys compare without regard to ASCII case, so their hash folds it too.
uint64_t key_hash_of(std::string_view key) { return ascii_case_hash(key); }

bool is_cookie_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

void read_in_code_page(uint32_t code_page, std::string& text) {
  // UTF-8 and code pages that are not accepted leave the bytes unchanged.
  if (code_page == kCodePageUtf8 || !code_page_accepted(code_page)) return;
  bool ascii = true;
  for (char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii) return;  // the same text in every code page
  std::string utf8;
  append_code_page_as_utf8(code_page, text, utf8, BadBytes::kReplace);
  text = std::move(utf8);
}

std::string url_decode(std::string_view text) {
  std::string out;
  url_decode_into(text, out);
  return out;
}

void parse_urlencoded(const char* text, QueryCollectionData* data, uint32_t code_page) {
  if (text) parse_urlencoded(std::string_view(text, std::strlen(text)), data, code_page);
}

void parse_urlencoded(std::string_view text, QueryCollectionData* data, uint32_t code_page) {
  if (!data) return;
  // One key buffer is reused for every piece, and it is copied into the map only the first time
  // that key appears.
  std::string key;
  for_each_piece(text, [&](const Piece& piece) {
    url_decode_into(piece.key, key);
    read_in_code_page(code_page, key);
    std::string value = url_decode(piece.value);
    read_in_code_page(code_page, value);
    // For a repeated key, the entry already exists and only the value is appended.
    auto [entry, is_new] = data->values.try_emplace(key);
    if (is_new) {
      try {
        data->keys.push_back(key);
      } catch (...) {
        data->values.erase(entry);  // every map key stands in the key list
        throw;
      }
    }
    entry->second.push_back(std::move(value));
  });
}

// `pairs` keeps its entries from earlier calls so that their strings' storage can be reused. Only
// the first `count` entries returned belong to this text, and any stale entries after them are
// left in place.
size_t split_urlencoded(const char* text, std::vector<UrlencodedPair>& pairs, uint32_t code_page) {
  if (!text) return 0;
  // Each piece's "&" and first "=" are found by the C library's word-wide
  // scans; key and value are then decoded in one pass each.
  size_t count = 0;
  const char* p = text;
  while (*p) {
    const char* const stop = strchrnul(p, '&');
    const auto* equals = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(stop - p)));
    // The vector grows only when this text has more pieces than any earlier one.
    if (count == pairs.size()) pairs.emplace_back();
    UrlencodedPair& pair = pairs[count++];
    url_decode_into(std::string_view(p, static_cast<size_t>((equals ? equals : stop) - p)), pair.key);
    if (equals) {
      url_decode_into(std::string_view(equals + 1, static_cast<size_t>(stop - equals - 1)), pair.value);
    } else {
      pair.value.clear();
    }
    read_in_code_page(code_page, pair.key);
    read_in_code_page(code_page, pair.value);
    pair.key_hash = key_hash_of(pair.key);
    // For example, "a=1&b" gives two pairs: ("a","1") and ("b","").
    p = *stop ? stop + 1 : stop;  // past the "&": a text ending in one adds no piece
  }
  return count;
}

// Applies the same insertion rule as parse_urlencoded, copying the pairs' strings.
void collect_pairs(const std::vector<UrlencodedPair>& pairs, size_t count, QueryCollectionData* data) {
  for (size_t i = 0; i < count; ++i) {
    const UrlencodedPair& pair = pairs[i];
    auto [entry, is_new] = data->values.try_emplace(pair.key);
    if (is_new) {
      try {
        data->keys.push_back(pair.key);
      } catch (...) {
        data->values.erase(entry);  // every map key stands in the key list
        throw;
      }
    }
    entry->second.push_back(pair.value);
  }
}

bool find_pair_values(const std::vector<UrlencodedPair>& pairs, size_t count, std::string_view name,
                      std::vector<std::string>& out) {
  if (name.empty()) return false;
  std::string decoded;
  if (needs_decoding(name)) {
    url_decode_into(name, decoded);
    name = decoded;
  }
  // The stored hash rejects most keys cheaply, and the case-blind comparison then settles true
  // matches and hash collisions.
  const uint64_t hash = key_hash_of(name);
  size_t found = 0;
  for (size_t i = 0; i < count; ++i) {
    const UrlencodedPair& pair = pairs[i];
    if (pair.key_hash != hash || !ascii_case_equal(pair.key, name)) continue;
    // Written over the strings already there: a kept list reuses their storage.
    if (found < out.size()) {
      out[found].assign(pair.value);
    } else {
      out.push_back(pair.value);
    }
    ++found;
  }
  // On a miss, `out` is left as it was and false tells the caller to ignore it.
  if (found) out.resize(found);
  return found != 0;
}

bool find_collection_values(const QueryCollectionData& data, std::string_view name, std::vector<std::string>& out) {
  if (name.empty()) return false;
  // The name is decoded before lookup, so "a%20b" finds the key "a b".
  auto found = data.values.find(url_decode(name));
  if (found == data.values.end()) return false;
  out = found->second;
  return true;
}

// Positions start at 1, and a position outside 1..keys.size() gives an empty string. For keys
// ["a","b"], index 2 returns every value of "b" joined together.
std::string collection_value_at(const QueryCollectionData& data, int64_t index) {
  if (index < 1 || static_cast<uint64_t>(index) > data.keys.size()) return {};
  auto found = data.values.find(data.keys[static_cast<size_t>(index - 1)]);
  return found == data.values.end() ? std::string() : join_values(found->second);
}

std::string join_values(const std::vector<std::string>& values) {
  if (values.empty()) return {};
  size_t total = 0;
  // Two bytes are reserved per value for the ", " separator.
  for (const std::string& v : values) total += v.size() + 2;
  std::string out;
  out.reserve(total);
  // For example, ["1","2"] becomes "1, 2".
  out = values[0];
  for (size_t i = 1; i < values.size(); ++i) {
    out += ", ";
    out += values[i];
  }
  return out;
}

CookieCollectionData parse_cookie_header(const char* text, uint32_t code_page) {
  CookieCollectionData data;
  data.code_page = code_page;
  if (!text) return data;
  const std::string_view header(text, std::strlen(text));
  size_t pos = 0;
  const size_t n = header.size();
  while (true) {
    while (pos < n && (header[pos] == ';' || is_cookie_blank(static_cast<unsigned char>(header[pos])))) ++pos;
    if (pos >= n) break;
    size_t semi = header.find(';', pos);
    size_t stop = semi == std::string_view::npos ? n : semi;
    std::string_view pair = header.substr(pos, stop - pos);
    size_t eq = pair.find('=');
    std::string_view raw_name = eq == std::string_view::npos ? pair : pair.substr(0, eq);
    std::string_view raw_value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    // Only the name is decoded and converted here; the value is kept raw.
    std::string name = url_decode(trim(std::string(raw_name)));
    read_in_code_page(code_page, name);
    // If a name repeats, the first cookie with it is kept; a cookie whose name is empty is
    // dropped.
    if (!name.empty() && !data.values.count(name)) {
      // Kept as received: a value with keys is decoded key by key.
      data.names.push_back(name);
      data.values.emplace(std::move(name), trim(std::string(raw_value)));
    }
    if (semi == std::string_view::npos) break;
    pos = semi + 1;
  }
  return data;
}

// Any "=" in a raw value makes the cookie a set of keys rather than one value.
bool cookie_has_keys(std::string_view raw) { return raw.find('=') != std::string_view::npos; }

std::string cookie_whole_value(std::string_view raw, uint32_t code_page) {
  // A keyed cookie's whole value is returned raw, for example "x=1&y=2"; a plain one such as
  // "a%20b" becomes "a b".
  if (cookie_has_keys(raw)) return std::string(raw);
  std::string value = url_decode(raw);
  read_in_code_page(code_page, value);
  return value;
}

QueryCollectionData cookie_sub_keys(std::string_view raw, uint32_t code_page) {
  QueryCollectionData keys;
  // A plain value yields an empty key collection.
  if (cookie_has_keys(raw)) parse_urlencoded(raw, &keys, code_page);
  return keys;
}

// Drops parameters, trims the type and lowercases it, so " Text/HTML; charset=utf-8" gives
// "text/html".
std::string media_type_of(const std::string& content_type) {
  std::string type = trim(content_type);
  if (type.empty()) return type;
  size_t semi = type.find(';');
  if (semi != std::string::npos) type = trim(type.substr(0, semi));
  return ascii_lower(type);
}

}  // namespace ombrisa
