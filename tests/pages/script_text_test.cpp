/*
 * Checks the script text generated for a page: each case maps the page into an OriginMap, parses
 * it with parse_asp_blocks into a CompiledPage, and passes that to generate_page_text, which fills
 * the script, a ScriptLineMap and the list of literal blocks. One suite checks that every stretch
 * of literal text between blocks, white space included, becomes one block written by index. The
 * other checks that generating over a spare map left by an earlier run gives exactly what a fresh
 * map gives.
 */
#include "pages/script_text.h"

#include <gtest/gtest.h>

#include "compiler/block_parser.h"
#include "compiler/source_text.h"
#include "row_name.h"

namespace ombrisa {
namespace {

struct BlankCase {
  const char* name;
  // The page source, in the server's block syntax.
  std::string page;
  std::vector<std::string> blocks;  // the literal blocks the page writes
};

// Lets gtest print a case by its name.
std::ostream& operator<<(std::ostream& os, const BlankCase& c) { return os << c.name; }

class PageTextBlanks : public ::testing::TestWithParam<BlankCase> {};

// Text between blocks is written as it stands, white space alone included,
// wherever it stands.
TEST_P(PageTextBlanks, EveryLiteralIsWrittenAsItStands) {
  const BlankCase& c = GetParam();
  const std::string path = "/site/p.asp";
  std::string mapped;
  OriginMap map;
  append_text_from_file_source(c.page, path, 1, mapped, map);
  CompiledPage page;
  std::string error;
  // A non-zero result is a parse failure; the test stops and shows the error text.
  ASSERT_EQ(parse_asp_blocks(path, c.page, map, "VBScript", page, error), 0) << error;
  std::string script;
  ScriptLineMap lines;
  std::vector<std::string> blocks;
  generate_page_text(page, OutputWrappers{}, script, lines, blocks);
  // Blocks come in page order; e.g. "x<% a = 1 %> y" gives {"x", " y"}, while expressions side by
  // side give no block at all, not an empty one.
  EXPECT_EQ(blocks, c.blocks);
  // Each written block is written once, where it stands.
  for (size_t i = 0; i < blocks.size(); ++i)
    EXPECT_NE(script.find("Response.WriteBlock(" + std::to_string(i) + ")"), std::string::npos) << script;
  // Every script line must have an origin entry.
  EXPECT_EQ(lines.lines.size(), lines.origins.size());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PageTextBlanks,
    ::testing::Values(BlankCase{"expression_blank_expression", "<%= a %> <%= b %>", {" "}},
                      BlankCase{"expression_line_break_expression", "<%= a %>\r\n\t<%= b %>", {"\r\n\t"}},
                      BlankCase{"three_expressions", "<%= a %> <%= b %>\n<%= c %>", {" ", "\n"}},
                      BlankCase{"expressions_side_by_side", "<%= a %><%= b %>", {}},
                      BlankCase{"code_blank_code", "<% a = 1 %> <% b = 2 %>", {" "}},
                      BlankCase{"code_blank_expression", "<% a = 1 %>\n<%= a %>", {"\n"}},
                      BlankCase{"expression_blank_code", "<%= a %> <% b = 2 %>", {" "}},
                      BlankCase{"blank_before_the_first_block", " \n<%= a %>", {" \n"}},
                      BlankCase{"blank_at_the_end", "<%= a %>\n", {"\n"}},
                      BlankCase{"csv_lines", "<% x = 1 %>\n<% y = 2 %>\n", {"\n", "\n"}},
                      BlankCase{"after_the_directive", "<%@ language=VBScript %>\r\n<% x = 1 %>", {"\r\n"}},
                      BlankCase{"text_between_expressions", "<%= a %>, <%= b %>", {", "}},
                      BlankCase{"text_around_code", "x<% a = 1 %> y", {"x", " y"}}),
    row_name);

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
// returning void.
CompiledPage parsed_page(const std::string& path, const std::string& text) {
  std::string mapped;
  OriginMap map;
  append_text_from_file_source(text, path, 1, mapped, map);
  CompiledPage page;
  std::string error;
  EXPECT_EQ(parse_asp_blocks(path, text, map, "VBScript", page, error), 0) << error;
  return page;
}

// A map written over an earlier run's map (a spare) holds exactly what a
// fresh one holds, whatever the earlier page was: longer, shorter, from
// another file, or with no origins for some lines.
struct SpareCase {
  const char* name;
  // A different path, so the spare's origins point at another file.
  std::string earlier_path;
  std::string earlier_page;
  // The spare has lines but fewer origins.
  bool strip_earlier_origins;  // the spare has lines but fewer origins
};

std::ostream& operator<<(std::ostream& os, const SpareCase& c) { return os << c.name; }

class PageTextOverASpare : public ::testing::TestWithParam<SpareCase> {};

TEST_P(PageTextOverASpare, SameTextMapAndBlocks) {
  const SpareCase& c = GetParam();
  // Mixes CRLF and LF, a multi-line code block, an expression, an If block and trailing text, so
  // the map has several lines and origins.
  const CompiledPage page = parsed_page("/site/p.asp",
                                        "<% Dim a\r\na = 1 %>text <%= a %>\n<% If a Then\n  a = 2\nEnd If %>tail");
  std::string fresh_script;
  ScriptLineMap fresh;
  std::vector<std::string> fresh_blocks;
  // The baseline every spare case must reproduce exactly.
  generate_page_text(page, OutputWrappers{}, fresh_script, fresh, fresh_blocks);

  ScriptLineMap spare;
  // With no earlier page the spare stays empty.
  if (!c.earlier_page.empty()) {
    std::string script;
    std::vector<std::string> blocks;
    generate_page_text(parsed_page(c.earlier_path, c.earlier_page), OutputWrappers{}, script, spare, blocks);
  }
  // Integer halving: a spare with 4 origin entries keeps 2, one with 1 keeps 0.
  if (c.strip_earlier_origins) spare.origins.resize(spare.origins.size() / 2);
  std::string script;
  ScriptLineMap over;
  std::vector<std::string> blocks;
  // The last argument hands the spare map in for reuse.
  generate_page_text(page, OutputWrappers{}, script, over, blocks, &spare);
  EXPECT_EQ(script, fresh_script);
  EXPECT_EQ(blocks, fresh_blocks);
  EXPECT_EQ(over.lines, fresh.lines);
  EXPECT_EQ(over.origins, fresh.origins);
}

// Earlier pages cover none, the same page, shorter, longer with long lines, and lines left without
// origins.
INSTANTIATE_TEST_SUITE_P(
    Spares, PageTextOverASpare,
    ::testing::Values(
        SpareCase{"no_earlier_run", "", "", false},
        SpareCase{"same_page", "/site/p.asp",
                  "<% Dim a\r\na = 1 %>text <%= a %>\n<% If a Then\n  a = "
                  "2\nEnd If %>tail",
                  false},
        SpareCase{"shorter_page", "/s/q.asp", "<%= 1 %>", false},
        SpareCase{"longer_page_with_long_lines", "/a/much/longer/folder/name/for/the/earlier/page.asp",
                  "<% x = \"a rather long line of code that does not fit a short string\"\ny = x\nz = y\nw = z\n"
                  "v = w\nu = v\nt = u\ns = t %>",
                  false},
        SpareCase{"earlier_lines_without_their_origins", "/s/q.asp", "<% a = 1\nb = 2\nc = 3\nd = 4 %>", true}),
    row_name);

}  // namespace
}  // namespace ombrisa
