/*
 * Helpers for page source text: case-blind prefix tests, line counting, and appending text while
 * the origin map gets one entry per output line. append_text_with_origins does the mapping. The
 * file and slice forms only supply how line k of the appended text finds its origin.
 */
#include "compiler/source_text.h"

#include <algorithm>
#include <cstring>

namespace ombrisa {

bool starts_with_nocase(std::string_view text, size_t at, std::string_view lower_word) {
  // The bounds are checked before any read, so an offset past the end gives false.
  if (at > text.size() || text.size() - at < lower_word.size()) return false;
  for (size_t i = 0; i < lower_word.size(); ++i) {
    if (fold_ascii(text[at + i]) != lower_word[i]) return false;
  }
  return true;
}

void append_text_with_origins(std::string_view text, const OriginFunction& origin, std::string& out,
                              OriginMap& out_map) {
  if (text.empty()) return;
  bool at_line_start = out.empty() || out.back() == '\n';
  uint32_t k = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    // A line already begun in `out` gets no entry but still uses up k = 0. With out "ab" and text
    // "c\nd", only "d" is entered, as origin(1).
    if (at_line_start) out_map.push_back(origin(k));
    const void* hit = std::memchr(text.data() + pos, '\n', text.size() - pos);
    if (!hit) {
      // A last line without a line feed is appended, and its entry was already made above.
      out.append(text.substr(pos));
      return;
    }
    size_t nl = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    out.append(text.substr(pos, nl + 1 - pos));
    at_line_start = true;
    ++k;
    pos = nl + 1;
  }
}

void append_text_from_file_source(std::string_view text, const std::string& file, uint32_t first_line,
                                  std::string& out, OriginMap& out_map) {
  append_text_with_origins(
      text,
      [&](uint32_t k) {
        return SourceOriginLine{file, first_line + k};
      },
      out, out_map);
}

void append_slice_at_line(std::string_view source, const OriginMap& source_map, size_t start, size_t length,
                          uint32_t start_line, std::string& out, OriginMap& out_map) {
  if (length == 0 || start >= source.size()) return;
  std::string_view slice = source.substr(start, std::min(length, source.size() - start));
  const size_t base = start_line;  // 1-based
  append_text_with_origins(
      slice,
      [&](uint32_t k) {
        // start_line is 1-based, so slice line k maps to entry start_line - 1 + k. Past the map's
        // end, a default origin is given.
        size_t index = base - 1 + k;
        return index < source_map.size() ? source_map[index] : SourceOriginLine{};
      },
      out, out_map);
}

void append_text_from_existing_origin_map(const std::string& source, const OriginMap& source_map, uint64_t start,
                                          uint64_t length, std::string& out, OriginMap& out_map) {
  if (length == 0 || start >= source.size()) return;
  const size_t s = static_cast<size_t>(start);
  // The line of the start is counted from the text's beginning on every call.
  append_slice_at_line(source, source_map, s, static_cast<size_t>(std::min<uint64_t>(length, source.size() - s)),
                       line_number_at(source, s), out, out_map);
}

uint32_t line_number_at(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<uint32_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(offset), '\n'));
}

uint32_t LineCounter::line_at(size_t offset) {
  offset = std::min(offset, text_.size());
  if (offset < pos_) {  // only forward moves are cheap; a step back recounts
    pos_ = 0;
    line_ = 1;
  }
  // Only the span since the last offset is counted, so forward calls cost the distance moved.
  line_ += static_cast<uint32_t>(std::count(text_.begin() + static_cast<ptrdiff_t>(pos_),
                                            text_.begin() + static_cast<ptrdiff_t>(offset), '\n'));
  pos_ = offset;
  return line_;
}

void report_directive_error(std::string* error, const std::string* page_path, std::string_view page_text,
                            size_t offset, std::string_view message) {
  if (!error) return;
  if (!page_path || page_path->empty()) {
    error->assign(message);
    return;
  }
  *error = *page_path + ":" + std::to_string(line_number_at(page_text, offset)) + ": ";
  error->append(message);
}

void skip_whitespace(std::string_view text, size_t& offset, size_t bound) {
  // The bound is clamped to the text, so a caller may pass any size.
  bound = std::min(bound, text.size());
  while (offset < bound && is_page_space(text[offset])) ++offset;
}

}  // namespace ombrisa
