/*
 * Parses request bodies by recursive descent. read_json_body checks the media type, skips white
 * space and calls parse_json_value, which picks a string, number, word or object reader from the
 * first byte. parse_object calls parse_json_value for each member value, with depth rising by one
 * per object and checked against kJsonBodyMaxDepth. Strings are decoded to UTF-8, and numbers are
 * checked against the JSON grammar but kept as text. Every error goes through fail, which stores
 * the message and returns false, so each caller just passes false upward; JsonRequestState keeps
 * the first outcome for the whole request.
 */
#include "objects/json_body.h"

#include "objects/body_text.h"

namespace ombrisa {

namespace {

inline bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Can leave pos equal to text.size(), which is why every caller compares pos with the size before
// indexing.
void skip_space(std::string_view text, size_t& pos) {
  while (pos < text.size() && is_json_space(text[pos])) ++pos;
}

// Returns false so that error paths can be written as a single return fail(...).
bool fail(std::string& error, const char* message) {
  error = message;
  return false;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hexadecimal digits at `pos` (the caller checked they are there).
bool read_hex4(std::string_view text, size_t pos, uint32_t& code) {
  code = 0;
  for (size_t i = 0; i < 4; ++i) {
    const int v = hex_value(text[pos + i]);
    if (v < 0) return false;
    // For example, "00e9" builds 0, 0, 14, then 14*16+9 = 233, which is 0xE9.
    code = code * 16 + static_cast<uint32_t>(v);
  }
  return true;
}

// After the backslash and u at `pos - 2`: reads the escape (and its low
// surrogate) and leaves `pos` after it.
bool read_unicode_escape(std::string_view text, size_t& pos, std::string& out, std::string& error) {
  // pos is at most text.size() here, because the escape byte was read from below the end, so the
  // subtraction cannot wrap.
  if (text.size() - pos < 4) return fail(error, "application/json truncated unicode escape");
  uint32_t code;
  if (!read_hex4(text, pos, code)) return fail(error, "application/json invalid unicode escape");
  pos += 4;
  // A low surrogate with no high surrogate before it is rejected.
  if (code >= 0xDC00 && code <= 0xDFFF) return fail(error, "application/json invalid surrogate pair");
  if (code >= 0xD800 && code <= 0xDBFF) {
    if (text.size() - pos < 6 || text[pos] != '\\' || text[pos + 1] != 'u')
      return fail(error, "application/json invalid surrogate pair");
    uint32_t low;
    if (!read_hex4(text, pos + 2, low)) return fail(error, "application/json invalid unicode escape");
    if (low < 0xDC00 || low > 0xDFFF) return fail(error, "application/json invalid surrogate pair");
    pos += 6;
    code = (code - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
  }
  append_utf8(out, code);
  return true;
}

// The caller has already seen '-' or a digit at pos. Leading zero: "012" stops after the '0', and
// the '1' then fails as "expected ','" or as trailing characters.
bool parse_number(std::string_view text, size_t& pos, JsonValue& result, std::string& error) {
  const size_t start = pos;
  if (text[pos] == '-') ++pos;
  if (pos >= text.size() || !is_digit(text[pos])) return fail(error, "application/json invalid number");
  if (text[pos] == '0') {
    ++pos;
  } else {
    while (pos < text.size() && is_digit(text[pos])) ++pos;
  }
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    if (pos >= text.size() || !is_digit(text[pos])) return fail(error, "application/json invalid number");
    while (pos < text.size() && is_digit(text[pos])) ++pos;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    if (pos >= text.size() || !is_digit(text[pos])) return fail(error, "application/json invalid number");
    while (pos < text.size() && is_digit(text[pos])) ++pos;
  }
  result.kind = kJsonNumber;
  // Kept verbatim, for example "-1.5e3". Conversion happens later, in json_dispatch.
  result.number_text.assign(text.substr(start, pos - start));
  return true;
}

// substr clamps at the end of the text, so a short tail such as "tru" fails the comparison instead
// of reading past the end. Bytes after the word, as in "truex", are left for the caller's next
// check.
bool parse_word(std::string_view text, size_t& pos, std::string_view word) {
  if (text.substr(pos, word.size()) != word) return false;
  pos += word.size();
  return true;
}

bool parse_object(std::string_view text, size_t& pos, JsonValue& result, std::string& error, int depth) {
  // parse_json_value passes depth+1, so the root object is at 1. The 513th nested object fails.
  if (depth > kJsonBodyMaxDepth) return fail(error, "application/json nesting is too deep");
  result.kind = kJsonObject;
  ++pos;  // the brace
  skip_space(text, pos);
  if (pos < text.size() && text[pos] == '}') {
    ++pos;
    return true;
  }
  for (;;) {
    // Reached right after '{' or after a ',', so "{" or "{\"a\":1," ends here.
    if (pos >= text.size()) return fail(error, "application/json unterminated object");
    JsonMember member;
    // Each name must be a quoted string. A trailing comma, as in {"a":1,}, fails here because '}'
    // is not '"'.
    if (!parse_json_string(text, pos, member.name, error)) return false;
    skip_space(text, pos);
    if (pos >= text.size() || text[pos] != ':') return fail(error, "application/json expected ':'");
    ++pos;
    // On failure, the members parsed so far stay in result. read_json_body never installs a failed
    // tree as root.
    member.value = std::make_shared<JsonValue>();
    if (!parse_json_value(text, pos, *member.value, error, depth)) return false;
    // Duplicate names are all kept in body order, and find_json_member returns the first.
    result.members.push_back(std::move(member));
    skip_space(text, pos);
    if (pos >= text.size()) return fail(error, "application/json unterminated object");
    if (text[pos] == '}') {
      ++pos;
      return true;
    }
    if (text[pos] != ',') return fail(error, "application/json expected ','");
    ++pos;
    skip_space(text, pos);
  }
}

}  // namespace

// For example, 0xE9 takes the two-byte branch: 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp <= 0xFFFF) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool parse_json_string(std::string_view text, size_t& pos, std::string& result, std::string& error) {
  if (pos >= text.size() || text[pos] != '"') return fail(error, "application/json expected string");
  ++pos;
  result.clear();
  const size_t n = text.size();
  while (pos < n) {
    // Plain bytes are copied in runs.
    size_t run = pos;
    while (run < n) {
      const unsigned char c = static_cast<unsigned char>(text[run]);
      // Bytes at or above 0x80 stay in the run and are copied unchanged, so UTF-8 in the body
      // passes through as is.
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++run;
    }
    result.append(text.data() + pos, run - pos);
    pos = run;
    // Text ending inside the string leaves the loop and reports it as unterminated.
    if (pos >= n) break;
    const char c = text[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (static_cast<unsigned char>(c) < 0x20)
      return fail(error, "application/json contains control character in string");
    // A backslash.
    if (++pos >= n) return fail(error, "application/json invalid escape sequence");
    const char e = text[pos++];
    switch (e) {
      case '"':
        result += '"';
        break;
      case '/':
        result += '/';
        break;
      case '\\':
        result += '\\';
        break;
      case 'b':
        result += '\b';
        break;
      case 'f':
        result += '\f';
        break;
      case 'n':
        result += '\n';
        break;
      case 'r':
        result += '\r';
        break;
      case 't':
        result += '\t';
        break;
      case 'u':
        if (!read_unicode_escape(text, pos, result, error)) return false;
        break;
      default:
        return fail(error, "application/json invalid escape sequence");
    }
  }
  return fail(error, "application/json unterminated string");
}

bool parse_json_value(std::string_view text, size_t& pos, JsonValue& result, std::string& error, int depth) {
  skip_space(text, pos);
  if (pos >= text.size()) return fail(error, "application/json unexpected end of input");
  const char c = text[pos];
  if (c == '"') {
    result.kind = kJsonString;
    return parse_json_string(text, pos, result.text, error);
  }
  if (c == '-' || is_digit(c)) return parse_number(text, pos, result, error);
  // Arrays are refused outright, so no JsonKind exists for them.
  if (c == '[') return fail(error, "application/json arrays are not supported");
  // Only objects add depth; strings, numbers and words do not nest.
  if (c == '{') return parse_object(text, pos, result, error, depth + 1);
  if (c == 't' || c == 'f') {
    const bool value = c == 't';
    if (!parse_word(text, pos, value ? "true" : "false")) return fail(error, "application/json unexpected token");
    result.kind = kJsonBoolean;
    result.boolean = value;
    return true;
  }
  if (c == 'n') {
    if (!parse_word(text, pos, "null")) return fail(error, "application/json unexpected token");
    result.kind = kJsonNull;
    return true;
  }
  return fail(error, "application/json unexpected token");
}

const JsonMember* find_json_member(const JsonValue& object, std::string_view name) {
  for (const JsonMember& member : object.members)
    if (member.name == name) return &member;
  return nullptr;
}

bool read_json_body(std::string_view content_type, std::string_view body, JsonNode& root, std::string& error) {
  error.clear();
  // Every successful early return leaves this empty object as the result. On failure, root stays
  // empty because value is moved in only at the end.
  root = JsonValue::make_object();
  // Any other media type is not an error: the result is true with an empty root.
  if (media_type_of_text(content_type) != "application/json") return true;
  size_t pos = 0;
  skip_space(body, pos);
  if (pos >= body.size()) return true;
  auto value = std::make_shared<JsonValue>();
  if (!parse_json_value(body, pos, *value, error)) return false;
  skip_space(body, pos);
  // For example, "{} x" parses the object and then fails on the 'x'.
  if (pos < body.size()) return fail(error, "application/json trailing characters are not supported");
  // A valid non-object body such as "5" or "\"s\"" fails here.
  if (value->kind != kJsonObject) return fail(error, "application/json root object is required");
  root = std::move(value);
  return true;
}

// Resets the state so the next read parses again.
void JsonRequestState::clear() {
  json_parsed = false;
  json_error.clear();
  json_root.reset();
}

// json_parsed is set before reading, so a failed parse is not retried, and each later call returns
// false while json_error holds the message.
bool JsonRequestState::ensure_read(std::string_view content_type, std::string_view body) {
  if (!json_parsed) {
    json_parsed = true;
    read_json_body(content_type, body, json_root, json_error);
  }
  return json_error.empty();
}

}  // namespace ombrisa
