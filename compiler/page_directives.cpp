/*
 * Finds a page's directive block, reads its language, code page and LCID keys, and returns the
 * text with the block cut out. find_directive_block picks the block and the key loop fills the
 * outputs. On success the origin map is rebuilt around the removed span; any failure returns
 * copies of the inputs. directive_code_page_of_file runs the same parser on raw file bytes.
 */
#include "compiler/page_directives.h"

#include <cstdlib>
#include <string_view>

#include "compiler/source_text.h"
#include "text/code_pages.h"

namespace ombrisa {
namespace {

std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && is_page_space(s[b])) ++b;
  while (e > b && is_page_space(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// strtoul in base 10: accepted when at least one character was read and the
// number fits 32 bits; anything else leaves the output alone.
void read_u32_value(const std::string& value, uint32_t* out) {
  if (!out) return;
  const char* start = value.c_str();
  char* end = nullptr;
  // Trailing characters are not checked: "65001x" gives 65001, while "x" reads nothing and leaves
  // the output as it was.
  unsigned long n = std::strtoul(start, &end, 10);
  if (end == start || n > 0xFFFFFFFFul) return;
  *out = static_cast<uint32_t>(n);
}

// Where the directive block opens and where its body starts: the page's
// first block when blanks stand between its "<%" and the "@" (classic pages
// write "<% @LANGUAGE=VBSCRIPT %>"), else the first "<%@" of the text.
bool find_directive_block(const std::string& text, size_t& open, size_t& body) {
  open = text.find("<%");
  if (open == std::string::npos) return false;
  // For "<% @LANGUAGE=X %>", open is 0 and blanks are skipped from 2 to 3. The "@" is found there,
  // so the body starts at 4.
  size_t at = open + 2;
  skip_whitespace(text, at, text.size());
  if (at < text.size() && text[at] == '@') {
    body = at + 1;
    return true;
  }
  // The first block was not a directive, so a later "<%@" is looked for.
  open = text.find("<%@", open);
  body = open + 3;
  return open != std::string::npos;
}

}  // namespace

int parse_page_directives(const std::string& text, std::string& language, uint32_t* code_page, uint32_t* lcid,
                          std::string& out_text, const OriginMap* in_map, OriginMap* out_map,
                          const std::string* page_path, std::string* error) {
  language.clear();
  if (code_page) *code_page = 0;
  if (lcid) *lcid = 0;
  // Without a block, and on a failure, the outputs are copies of the inputs.
  auto copy_inputs = [&] {
    out_text = text;
    if (out_map) {
      if (in_map)
        *out_map = *in_map;
      else
        out_map->clear();
    }
  };
  size_t open = 0, body_start = 0;
  // The closing "%>" is searched from the body's start, so a "%>" inside a quoted value still ends
  // the block.
  const size_t close = find_directive_block(text, open, body_start) ? text.find("%>", body_start)
                                                                    : std::string::npos;
  if (close == std::string::npos) {
    copy_inputs();
    return 0;
  }

  const std::string_view body = std::string_view(text).substr(body_start, close - body_start);
  auto fail = [&](std::string_view message, const std::string& key) {
    copy_inputs();
    report_directive_error(error, page_path, text, open, std::string(message) + key);
    return -1;
  };

  size_t p = 0;
  const size_t n = body.size();
  for (;;) {
    skip_whitespace(body, p, n);
    if (p >= n) break;
    const size_t key_start = p;
    while (p < n && !is_page_space(body[p]) && body[p] != '=') ++p;
    const std::string key = trimmed(body.substr(key_start, p - key_start));
    if (key.empty()) return fail("invalid page directive syntax near: ", key);  // a stray "="
    const std::string lower_key = ascii_lower(key);
    if (lower_key != "language" && lower_key != "codepage" && lower_key != "lcid")
      return fail("unknown page directive: ", key);
    skip_whitespace(body, p, n);
    if (p >= n || body[p] != '=') return fail("invalid page directive syntax near: ", key);
    ++p;
    skip_whitespace(body, p, n);
    std::string value;
    // A quoted value runs to the next matching quote and may hold blanks; an unquoted one stops at
    // the first blank.
    if (p < n && (body[p] == '"' || body[p] == '\'')) {
      const size_t q = body.find(body[p], p + 1);
      if (q == std::string_view::npos) return fail("unterminated page directive value for: ", key);
      value = trimmed(body.substr(p + 1, q - p - 1));
      p = q + 1;
    } else {
      const size_t v = p;
      while (p < n && !is_page_space(body[p])) ++p;
      value = trimmed(body.substr(v, p - v));
    }
    if (lower_key == "language") {
      language = value;
    } else if (lower_key == "codepage") {
      uint32_t named = 0;
      read_u32_value(value, &named);
      // A value of 0, or one that reads as nothing, leaves the code page as it was. A later
      // codepage key therefore overrides an earlier one only when it names a code page.
      if (named != 0 && !code_page_accepted(named)) return fail("unsupported code page in page directive: ", value);
      if (code_page && named != 0) *code_page = named;
    } else {
      read_u32_value(value, lcid);
    }
  }

  const size_t after = close + 2;
  out_text = text.substr(0, open) + text.substr(after);
  if (out_map && !in_map) out_map->clear();
  if (in_map && out_map) {
    OriginMap rebuilt;
    std::string scratch;
    scratch.reserve(out_text.size());
    LineCounter lines(text);
    append_slice_at_line(text, *in_map, 0, open, 1, scratch, rebuilt);
    append_slice_at_line(text, *in_map, after, text.size() - after, lines.line_at(after), scratch, rebuilt);
    *out_map = std::move(rebuilt);
  }
  return 0;
}

uint32_t directive_code_page_of_file(const std::string& path) {
  std::string bytes, language, rest;
  uint32_t code_page = 0;
  // An unreadable file and a rejected block both give 0, as does a block that names no code page.
  if (read_file_bytes(path, bytes) != 0) return 0;
  if (parse_page_directives(bytes, language, &code_page, nullptr, rest, nullptr, nullptr, nullptr, nullptr) != 0)
    return 0;
  return code_page;
}

}  // namespace ombrisa
