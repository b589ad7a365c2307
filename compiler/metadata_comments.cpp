/*
 * Finds METADATA comments in literal text and takes them out while keeping its line count. It
 * decides whether any of them names the ADO type library by its file name, by one of a fixed list
 * of library identifiers, or by its descriptive name. Attributes are read from a lower-cased copy,
 * so matching ignores case.
 */
#include "compiler/metadata_comments.h"

#include <algorithm>
#include <cctype>

#include "compiler/source_text.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

// The identifiers of ADO's type libraries from 2.0 to 6.1, in lower case.
constexpr std::string_view kAdoLibraries[] = {
    "00000200-0000-0010-8000-00aa006d2ea4", "00000201-0000-0010-8000-00aa006d2ea4",
    "00000205-0000-0010-8000-00aa006d2ea4", "00000206-0000-0010-8000-00aa006d2ea4",
    "ef53050b-882e-4776-b643-eda472e8e3f2", "2a75196c-d9eb-4129-b803-931327f72d5c",
    "b691e011-1797-432e-907a-4d8c69339129",
};

// The value of `name="..."` (or unquoted up to a blank) in lower case; empty
// when absent.
std::string attribute(const std::string& lower, std::string_view name) {
  size_t at = 0;
  // A hit counts only at a word start with an '=' after optional blanks, so "filetype=" is not
  // taken for "type".
  while ((at = lower.find(name, at)) != std::string::npos) {
    const bool starts_word = at == 0 || !std::isalnum(static_cast<unsigned char>(lower[at - 1]));
    size_t p = at + name.size();
    skip_whitespace(lower, p, lower.size());
    if (!starts_word || p >= lower.size() || lower[p] != '=') {
      at += name.size();
      continue;
    }
    ++p;
    skip_whitespace(lower, p, lower.size());
    // A quoted value runs to its matching quote, or to the end when it is unclosed; an unquoted
    // value stops at the first blank.
    if (p < lower.size() && (lower[p] == '"' || lower[p] == '\'')) {
      const size_t close = lower.find(lower[p], p + 1);
      return lower.substr(p + 1, (close == std::string::npos ? lower.size() : close) - p - 1);
    }
    size_t end = p;
    while (end < lower.size() && !std::isspace(static_cast<unsigned char>(lower[end]))) ++end;
    return lower.substr(p, end - p);
  }
  return {};
}

}  // namespace

bool metadata_names_ado(std::string_view attributes) {
  const std::string lower = ascii_lower(attributes);
  if (attribute(lower, "type") != "typelib") return false;
  const std::string file = attribute(lower, "file");
  // Only the last path part is tested, with either separator: ...\ado\msado15.dll gives
  // msado15.dll, which starts with msado.
  const size_t slash = file.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  if (base.compare(0, 5, "msado") == 0) return true;
  const std::string uuid = attribute(lower, "uuid");
  // Each identifier is searched for inside the value, so braces around it still match.
  for (std::string_view library : kAdoLibraries)
    if (uuid.find(library) != std::string::npos) return true;
  const std::string name = attribute(lower, "name");
  return name.find("activex data objects") != std::string::npos || name.find("adodb") != std::string::npos;
}

bool take_metadata_comments(std::string& text) {
  bool names_ado = false;
  size_t from = 0;
  // Each pass resumes after the last comment handled; an unclosed comment ends the scan.
  while ((from = text.find("<!--", from)) != std::string::npos) {
    size_t p = from + 4;
    skip_whitespace(text, p, text.size());
    const size_t end = text.find("-->", p);
    if (end == std::string::npos) break;
    // Other comments are passed over whole.
    if (!starts_with_nocase(text, p, "metadata")) {
      from = end + 3;
      continue;
    }
    // The check runs first for every comment, and "|| names_ado" keeps a match found in an earlier
    // one.
    names_ado = metadata_names_ado(std::string_view(text).substr(p + 8, end - p - 8)) || names_ado;
    const auto breaks = static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(from),
                                                       text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
    // The comment becomes as many line feeds as it held: one spread over three lines leaves two,
    // so later lines keep their origins.
    text.replace(from, end + 3 - from, breaks, '\n');
    // The scan resumes after the inserted breaks, which can hold no comment.
    from += breaks;
  }
  return names_ado;
}

}  // namespace ombrisa
