#include "pages/script_text.h"

#include <gtest/gtest.h>

#include "compiler/block_parser.h"
#include "compiler/source_text.h"
#include "row_name.h"

namespace ombrisa {
namespace {

struct BlankCase {
  const char* name;
  std::string page;
  std::vector<std::string> blocks;  // the literal blocks the page writes
};

std::ostream& operator<<(std::ostream& os, const BlankCase& c) { return os << c.name; }

class PageTextBlanks : public ::testing::TestWithParam<BlankCase> {};

// White space between two expression blocks is page text like any other;
// every other blank literal is dropped.
TEST_P(PageTextBlanks, OnlyBlanksBetweenExpressionsAreWritten) {
  const BlankCase& c = GetParam();
  const std::string path = "/site/p.asp";
  std::string mapped;
  OriginMap map;
  append_text_from_file_source(c.page, path, 1, mapped, map);
  CompiledPage page;
  std::string error;
  ASSERT_EQ(parse_asp_blocks(path, c.page, map, "VBScript", page, error), 0) << error;
  std::string script;
  ScriptLineMap lines;
  std::vector<std::string> blocks;
  generate_page_text(page, OutputWrappers{}, script, lines, blocks);
  EXPECT_EQ(blocks, c.blocks);
  // Each written block is written once, where it stands.
  for (size_t i = 0; i < blocks.size(); ++i)
    EXPECT_NE(script.find("Response.WriteBlock(" + std::to_string(i) + ")"), std::string::npos) << script;
  EXPECT_EQ(lines.lines.size(), lines.origins.size());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PageTextBlanks,
    ::testing::Values(BlankCase{"expression_blank_expression", "<%= a %> <%= b %>", {" "}},
                      BlankCase{"expression_line_break_expression", "<%= a %>\r\n\t<%= b %>", {"\r\n\t"}},
                      BlankCase{"three_expressions", "<%= a %> <%= b %>\n<%= c %>", {" ", "\n"}},
                      BlankCase{"expressions_side_by_side", "<%= a %><%= b %>", {}},
                      BlankCase{"code_blank_code", "<% a = 1 %> <% b = 2 %>", {}},
                      BlankCase{"code_blank_expression", "<% a = 1 %>\n<%= a %>", {}},
                      BlankCase{"expression_blank_code", "<%= a %> <% b = 2 %>", {}},
                      BlankCase{"blank_before_the_first_block", " \n<%= a %>", {}},
                      BlankCase{"blank_at_the_end", "<%= a %>\n", {}},
                      BlankCase{"text_between_expressions", "<%= a %>, <%= b %>", {", "}},
                      BlankCase{"text_around_code", "x<% a = 1 %> y", {"x", " y"}}),
    row_name);

}  // namespace
}  // namespace ombrisa
