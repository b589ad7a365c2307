// Page source text: reading a source file into UTF-8 whatever its code page,
// and keeping an OriginMap aligned with a text while it is appended, cut and
// joined, so that any line of an assembled page can be traced back to the
// file and line it came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "compiler/compiled_page.h"
#include "text/text_helpers.h"

namespace ombrisa {

// Space, tab, line feed, vertical tab, form feed and carriage return; no byte
// from 0x80 up.
constexpr bool is_page_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Folds A-Z only.
constexpr char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// True when text[at..] starts with word (given in lower case), ignoring A-Z case.
bool starts_with_nocase(std::string_view text, size_t at, std::string_view lower_word);

// What read_source_as_utf8 answers besides 0.
constexpr int kSourceUnreadable = -1;   // missing, a folder, a FIFO, a short read
constexpr int kSourceNotText = -2;      // bytes that are no text of the code page
constexpr int kSourceUnavailable = -3;  // not opened for want of descriptors or memory

// Reads the file into UTF-8 through its code page (0: UTF-8). A UTF-8
// byte-order mark is dropped and makes the file UTF-8 whatever the code page.
// 0, or kSourceUnreadable, kSourceUnavailable or kSourceNotText with `out`
// untouched; for the
// latter `bad_line` (may be null) gets the line of the first byte that is no
// text.
int read_source_as_utf8(const std::string& path, uint32_t code_page, std::string& out, uint32_t* bad_line = nullptr);

// The failure of a page or include whose bytes are no text of its code page
// (0: UTF-8), at `line` of `path`, naming what chooses the code page.
std::string source_not_text_message(const std::string& path, uint32_t line, uint32_t code_page);

// Origin of line k (0-based) of a text being appended.
using OriginFunction = std::function<SourceOriginLine(uint32_t)>;

// Appends text, adding one map entry for every line of the output that the
// text starts; a line the output had already begun keeps its entry.
void append_text_with_origins(std::string_view text, const OriginFunction& origin, std::string& out,
                              OriginMap& out_map);
// Lines come from `file`, numbered from first_line.
void append_text_from_file_source(std::string_view text, const std::string& file, uint32_t first_line,
                                  std::string& out, OriginMap& out_map);
// A slice of a text that already has a map; the slice's lines keep their
// origins (a slice starting mid-line takes that line's origin).
void append_text_from_existing_origin_map(const std::string& source, const OriginMap& source_map, uint64_t start,
                                          uint64_t length, std::string& out, OriginMap& out_map);
// Same, with the 1-based line of `start` already known to the caller (the
// parsers walk their text forward and count lines as they go).
void append_slice_at_line(std::string_view source, const OriginMap& source_map, size_t start, size_t length,
                          uint32_t start_line, std::string& out, OriginMap& out_map);

// 1 + the number of line feeds before offset (clamped to the text).
uint32_t line_number_at(std::string_view text, size_t offset);

// Counts lines of one text while the caller's offsets only move forward.
class LineCounter {
public:
  explicit LineCounter(std::string_view text) : text_(text) {}
  uint32_t line_at(size_t offset);

private:
  std::string_view text_;
  size_t pos_ = 0;
  uint32_t line_ = 1;
};

// "path:line: message", or the message alone without a page path; nothing
// without an error text.
void report_directive_error(std::string* error, const std::string* page_path, std::string_view page_text,
                            size_t offset, std::string_view message);

void skip_whitespace(std::string_view text, size_t& offset, size_t bound);

}  // namespace ombrisa
