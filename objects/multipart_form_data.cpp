/*
 * Parses a multipart/form-data request body into named parts and keeps the result per request.
 * parse_multipart_form_data only parses a POST with that media type. parse_body then takes the
 * boundary from the Content-Type and walks each part's header block and content with find_bytes,
 * reading its headers through find_header_value and find_header_parameter. Each part is appended
 * to parts, its position is recorded under its name in index, and a name's first appearance is
 * added to names. MultipartRequestState runs that parse once and remembers whether it failed.
 */
#include "objects/multipart_form_data.h"

#include <cstring>

#include "objects/body_text.h"

namespace ombrisa {

namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// Position of `needle` in `hay` at or after `from`; npos when absent. glibc's
// memmem stays linear however many near-misses the body holds.
size_t find_bytes(std::string_view hay, size_t from, std::string_view needle) {
  // Checked before memmem so that hay.size() - from cannot wrap below zero when from lies past the
  // end.
  if (from > hay.size() || needle.size() > hay.size() - from) return std::string_view::npos;
  const void* hit = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - hay.data()) : std::string_view::npos;
}

bool fail(std::string& error, const char* text) {
  error = text;
  return false;
}

bool parse_body(std::string_view content_type, std::string_view body, MultipartFormData& out, std::string& error) {
  const std::string_view type = trim_ascii(content_type);
  const size_t semi = type.find(';');
  std::string boundary;
  if (semi == std::string_view::npos || !find_header_parameter(type.substr(semi + 1), "boundary", boundary) ||
      boundary.empty())
    return fail(error, "multipart/form-data missing boundary");

  const std::string delimiter = "--" + boundary;
  // No preamble is allowed: the body must open with the delimiter and have at least two bytes
  // after it.
  if (body.size() < delimiter.size() + 2 || body.substr(0, delimiter.size()) != delimiter)
    return fail(error, "multipart/form-data invalid starting boundary");
  size_t pos = delimiter.size();
  // A body of just --boundary-- is an empty form: it succeeds with no parts.
  if (body.substr(pos, 2) == "--") return true;
  if (body.substr(pos, 2) != kCrlf) return fail(error, "multipart/form-data expected CRLF after starting boundary");
  pos += 2;

  std::string closing;  // CR LF + delimiter: what ends a part's content
  closing.reserve(delimiter.size() + 2);
  closing.append(kCrlf).append(delimiter);

  for (;;) {
    if (pos > body.size()) return fail(error, "multipart/form-data unexpected parser termination");
    // Fewer than four remaining bytes cannot hold a header terminator, so the search is skipped.
    const size_t header_end = body.size() - pos < 4 ? std::string_view::npos : find_bytes(body, pos, kHeaderEnd);
    if (header_end == std::string_view::npos) return fail(error, "multipart/form-data missing header terminator");
    const std::string_view headers = body.substr(pos, header_end - pos);
    const size_t content_start = header_end + kHeaderEnd.size();
    // Any CR LF followed by --X in the content (boundary X) ends the part there, so the data must
    // not contain that sequence.
    const size_t content_end = find_bytes(body, content_start, closing);
    if (content_end == std::string_view::npos) return fail(error, "multipart/form-data missing next boundary");

    const std::string disposition = find_header_value(headers, "Content-Disposition");
    // A part needs a Content-Disposition whose type is form-data, in any case, and a non-empty
    // name parameter; anything else fails the whole body.
    if (disposition.empty()) return fail(error, "multipart/form-data invalid part headers");
    const size_t dsemi = disposition.find(';');
    const std::string_view disposition_view(disposition);
    if (ascii_lower(trim_ascii(disposition_view.substr(0, dsemi))) != "form-data")
      return fail(error, "multipart/form-data invalid part headers");
    const std::string_view parameters = dsemi == std::string::npos ? std::string_view()
                                                                   : disposition_view.substr(dsemi + 1);

    MultipartFormDataPart part;
    if (!find_header_parameter(parameters, "name", part.name) || part.name.empty())
      return fail(error, "multipart/form-data invalid part headers");
    // Presence alone marks a file: filename="" still sets is_file.
    part.is_file = find_header_parameter(parameters, "filename", part.file_name);
    part.content_type = find_header_value(headers, "Content-Type");
    const auto* first = reinterpret_cast<const uint8_t*>(body.data() + content_start);
    part.data = std::make_shared<const std::vector<uint8_t>>(first, first + (content_end - content_start));

    // position is taken before the push below, so it is the index the new part will have;
    // try_emplace makes an empty list for a new name, and only then is the name added to names.
    const size_t position = out.parts.size();
    auto [it, added] = out.index.try_emplace(part.name);
    if (added) out.names.push_back(part.name);
    it->second.push_back(position);
    out.parts.push_back(std::move(part));

    pos = content_end + closing.size();
    const std::string_view after = body.substr(std::min(pos, body.size()), 2);
    if (after == "--") return true;  // whatever follows the closing delimiter is ignored
    // A body that ends right after a closing delimiter, with neither -- nor CR LF, fails here.
    if (after != kCrlf) return fail(error, "multipart/form-data expected CRLF after boundary");
    pos += 2;
  }
}

}  // namespace

void MultipartFormData::clear() {
  names.clear();
  index.clear();
  parts.clear();
}

std::vector<MultipartFormDataPart> MultipartFormData::parts_named(const std::string& name) const {
  std::vector<MultipartFormDataPart> out;
  auto it = index.find(name);
  if (it == index.end()) return out;
  out.reserve(it->second.size());
  for (size_t position : it->second) out.push_back(parts[position]);
  return out;
}

void MultipartRequestState::clear() {
  multipart.clear();
  multipart_parsed = false;
  multipart_failed = false;
  multipart_error.clear();
}

bool MultipartRequestState::ensure_parsed(std::string_view method, std::string_view content_type,
                                          std::string_view body) {
  if (!multipart_parsed) {
    multipart_parsed = true;
    // multipart_parsed is set first so a failure is not retried; later calls return the cached
    // outcome even when they pass different arguments, and every failure text is non-empty.
    multipart_failed = !parse_multipart_form_data(method, content_type, body, multipart, multipart_error);
  }
  return multipart_error.empty();
}

std::string find_header_value(std::string_view block, std::string_view name) {
  // Lines are split on CR LF only and are not unfolded, and a line without a colon is skipped.
  // Example: the line "content-type : text/plain " matched by "Content-Type" gives "text/plain".
  const std::string wanted = ascii_lower(trim_ascii(name));
  size_t start = 0;
  for (;;) {
    const size_t end = block.find(kCrlf, start);
    const std::string_view line = block.substr(start, end == std::string_view::npos ? block.npos : end - start);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && ascii_iequals_view(trim_ascii(line.substr(0, colon)), wanted))
      return std::string(trim_ascii(line.substr(colon + 1)));
    if (end == std::string_view::npos) return {};
    start = end + kCrlf.size();
  }
}

bool find_header_parameter(std::string_view text, std::string_view name, std::string& value) {
  const std::string wanted = ascii_lower(trim_ascii(name));
  if (wanted.empty()) return false;
  size_t i = 0;
  const size_t n = text.size();
  // Each round skips separators, reads one name=value pair and moves i past its value before the
  // name is checked, so a pair that does not match is passed over whole. Example: in the text
  // name="a\"b"; filename=f.txt  a lookup of filename first consumes the quoted value of name,
  // then matches and gives f.txt; a lookup of name gives a"b.
  while (true) {
    while (i < n && (text[i] == ';' || is_ascii_space(text[i]))) ++i;
    if (i >= n) return false;
    const size_t eq = text.find('=', i);
    if (eq == std::string_view::npos) return false;
    const bool match = ascii_iequals_view(trim_ascii(text.substr(i, eq - i)), wanted);
    size_t j = eq + 1;
    while (j < n && is_ascii_space(text[j])) ++j;
    std::string current;
    if (j < n && (text[j] == '"' || text[j] == '\'')) {
      const char quote = text[j++];
      while (j < n && text[j] != quote) {
        if (text[j] == '\\' && j + 1 < n) ++j;
        current += text[j++];
      }
      // An unterminated quote takes the rest of the text as the value.
      i = j < n ? j + 1 : n;
    } else {
      const size_t semi = text.find(';', j);
      const size_t stop = semi == std::string_view::npos ? n : semi;
      current = std::string(trim_ascii(text.substr(j, stop - j)));
      i = stop;
    }
    if (match) {
      value = std::move(current);
      return true;
    }
  }
}

bool parse_multipart_form_data(std::string_view method, std::string_view content_type, std::string_view body,
                               MultipartFormData& out, std::string& error) {
  // Both outputs are cleared first so that nothing from an earlier parse carries into this one.
  out.clear();
  error.clear();
  if (!ascii_iequals_view(trim_ascii(method), "post")) return true;
  if (media_type_of_text(content_type) != "multipart/form-data") return true;
  if (parse_body(content_type, body, out, error)) return true;
  out.clear();  // what was parsed before the failure is never exposed
  return false;
}

}  // namespace ombrisa
