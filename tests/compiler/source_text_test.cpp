/*
 * Checks the compiler's source text helpers: origin maps that record, for each output line, the
 * file and line it began in, built either from file text or from a slice of already mapped text;
 * offset-to-line lookups; directive errors prefixed with path and line; a path's directory; and
 * reading a source file into UTF-8 under a code page. The reading cases each write their bytes
 * through a per-test TempTree and check the status and the output, and on failure they check that
 * the output is unchanged.
 */
#include "compiler/source_text.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "compiler/page_paths.h"
#include "page_test_support.h"

namespace ombrisa {
namespace {

using test_support::TempTree;

// One call's arguments; first_line is the line number in file of text's first character.
struct Append {
  std::string text;
  std::string file;
  uint32_t first_line;
};

struct AppendCase {
  const char* name;
  std::vector<Append> appends;
  std::string expected_text;
  OriginMap expected_map;
};

TEST(OriginMaps, AppendsKeepOneEntryPerStartedLine) {
  const AppendCase cases[] = {
      {"two lines from one file", {{"ab\ncd", "x", 5}}, "ab\ncd", {{"x", 5}, {"x", 6}}},
      {"a second file continues the open line",
       {{"ab\ncd", "x", 5}, {"e\nf", "y", 1}},
       "ab\ncde\nf",
       {{"x", 5}, {"x", 6}, {"y", 2}}},
      {"a trailing line feed opens no entry", {{"one\n", "x", 1}}, "one\n", {{"x", 1}}},
      {"an empty line counts", {{"\n\nz", "x", 3}}, "\n\nz", {{"x", 3}, {"x", 4}, {"x", 5}}},
      {"after a line feed the next text starts a line",
       {{"a\n", "x", 1}, {"b", "y", 9}},
       "a\nb",
       {{"x", 1}, {"y", 9}}},
      {"empty text adds nothing", {{"", "x", 1}}, "", {}},
  };
  for (const AppendCase& c : cases) {
    std::string out;
    OriginMap map;
    // All appends of a case share out and map, which is what lets a later call continue a line an
    // earlier call left open.
    for (const Append& a : c.appends) append_text_from_file_source(a.text, a.file, a.first_line, out, map);
    EXPECT_EQ(out, c.expected_text) << c.name;
    EXPECT_EQ(map, c.expected_map) << c.name;
  }
}

TEST(OriginMaps, SlicesOfAMappedTextKeepTheirOrigins) {
  const std::string source = "l1\nl2 tail\nl3\n";
  const OriginMap source_map = {{"a", 10}, {"b", 20}, {"c", 30}};
  struct Case {
    uint64_t start, length;
    std::string text;
    OriginMap map;
  };
  // Source is 14 bytes with lines starting at 0 ("l1", a 10), 3 ("l2 tail", b 20) and 11 ("l3", c
  // 30), so a slice from 6 lies in the line at 3 and takes b 20.
  const Case cases[] = {
      {0, 1000, source, source_map},  // whole text, length beyond the end
      {6, 5, "tail\n", {{"b", 20}}},  // a slice from mid-line takes that line's origin
      {3, 8, "l2 tail\n", {{"b", 20}}},
      {11, 3, "l3\n", {{"c", 30}}},
      {0, 0, "", {}},   // nothing for an empty length
      {14, 5, "", {}},  // nor for a start at the end
  };
  for (const Case& c : cases) {
    std::string out;
    OriginMap map;
    append_text_from_existing_origin_map(source, source_map, c.start, c.length, out, map);
    EXPECT_EQ(out, c.text) << c.start;
    EXPECT_EQ(map, c.map) << c.start;
  }
  // A map shorter than the text yields the unknown origin.
  std::string out;
  OriginMap map;
  // The map names only the first of three lines, so the other two get default entries.
  append_text_from_existing_origin_map(source, OriginMap{{"a", 1}}, 0, source.size(), out, map);
  EXPECT_EQ(map, (OriginMap{{"a", 1}, {}, {}}));
}

TEST(OriginMaps, LineNumbersAndCounter) {
  EXPECT_EQ(line_number_at("a\nb\nc", 0), 1u);
  EXPECT_EQ(line_number_at("a\nb\nc", 4), 3u);
  EXPECT_EQ(line_number_at("a\nb\nc", 99), 3u);
  LineCounter counter("a\nb\nc\nd");
  EXPECT_EQ(counter.line_at(2), 2u);
  EXPECT_EQ(counter.line_at(6), 4u);
  EXPECT_EQ(counter.line_at(0), 1u);  // going back recounts
}

TEST(CompilerMessages, DirectiveErrorForm) {
  const std::string text = "a\nb\n<%@ x %>";
  const std::string path = "/p.asp";
  const std::string empty;
  std::string error;
  report_directive_error(&error, &path, text, 4, "boom");
  EXPECT_EQ(error, "/p.asp:3: boom");
  report_directive_error(&error, &empty, text, 4, "bare");
  EXPECT_EQ(error, "bare");
  report_directive_error(&error, nullptr, text, 4, "bare too");
  EXPECT_EQ(error, "bare too");
  report_directive_error(nullptr, &path, text, 4, "ignored");  // must not crash
}

TEST(PagePaths, DirectoryOfPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"/srv/site/a.asp", "/srv/site"}, {"/x.asp", "/"},   {"a.asp", "."},
      {"C:\\site\\a.asp", "C:\\site"},  {"\\a.asp", "\\"}, {"dir/", "dir"},
  };
  // Both slash kinds separate; a root separator is kept, a name with none gives ".", and a
  // trailing slash is dropped.
  for (const auto& [in, out] : cases) EXPECT_EQ(directory_of_path(in), out) << in;
}

class SourceReading : public ::testing::Test {
protected:
  TempTree tree;
};

TEST_F(SourceReading, CodePagesAndByteOrderMarks) {
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t code_page;
    std::string expected;
  };
  const Case cases[] = {
      {"BOM alone", "\xEF\xBB\xBF", 0, ""},
      {"BOM makes the file UTF-8 whatever the code page",
       "\xEF\xBB\xBF"
       "caf\xC3\xA9",
       1252, "caf\xC3\xA9"},
      {"valid UTF-8 kept with no code page", "caf\xC3\xA9 \xE2\x82\xAC", 0, "caf\xC3\xA9 \xE2\x82\xAC"},
      {"Latin-1 converted", "caf\xE9", 28591, "caf\xC3\xA9"},
      {"Windows-1252 high bytes", "\x80\x93x\x94", 1252, "\xE2\x82\xAC\xE2\x80\x9Cx\xE2\x80\x9D"},
      {"GBK converted", "\xD6\xD0\xCE\xC4", 936, "\xE4\xB8\xAD\xE6\x96\x87"},
      {"empty file", "", 1252, ""},
  };
  for (const Case& c : cases) {
    const std::string path = tree.write("src.txt", c.bytes);
    // Seeded so that an empty result shows the output was replaced rather than appended to.
    std::string out = "stale";
    ASSERT_EQ(read_source_as_utf8(path, c.code_page, out), 0) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

// Bytes that are no text of the page's code page fail the read, naming the
// line of the first; the page is never used as bytes it was not meant as.
TEST_F(SourceReading, BytesThatAreNoTextFailWithTheirLine) {
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t code_page;
    uint32_t line;
  };
  const Case cases[] = {
      {"Windows-1252 page read as UTF-8", "ok\r\ncaf\xE9", 0, 2},
      {"UTF-8 code page", "a\xFF", 65001, 1},
      {"BOM then bad UTF-8", "\xEF\xBB\xBF\n\ncaf\xE9", 1252, 3},
      {"Shift_JIS cut at the end", "\x93\xFA\n\x81", 932, 2},
  };
  for (const Case& c : cases) {
    const std::string path = tree.write("src.txt", c.bytes);
    std::string out = "untouched";
    uint32_t line = 0;
    EXPECT_EQ(read_source_as_utf8(path, c.code_page, out, &line), kSourceNotText) << c.name;
    EXPECT_EQ(out, "untouched") << c.name;
    EXPECT_EQ(line, c.line) << c.name;
  }
  EXPECT_EQ(source_not_text_message("/site/a.asp", 2, 0),
            "script text is not valid UTF-8: /site/a.asp, line 2 (name the code page the file was saved in with "
            "<%@ CodePage=n %> in the page, or with the setting OMBRISA_CODEPAGE)");
  // With a code page named, the message gives its number and name; only the opening is compared.
  EXPECT_EQ(source_not_text_message("/site/a.asp", 1, 932).substr(0, 51),
            "script text is not valid in code page 932 (Shift_JI");
}

TEST_F(SourceReading, OnlyRegularFilesAreRead) {
  const std::string fifo = tree.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A directory, a missing file and a FIFO all return -1; the FIFO has no writer, so this case
  // also shows the call does not wait on it.
  const std::string targets[] = {tree.root(), tree.path("missing.asp"), fifo};
  for (const std::string& target : targets) {
    std::string out = "untouched";
    EXPECT_EQ(read_source_as_utf8(target, 0, out), -1) << target;
    EXPECT_EQ(out, "untouched") << target;
  }
}

}  // namespace
}  // namespace ombrisa
