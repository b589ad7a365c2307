/*
 * Checks how parse_asp_blocks splits an assembled page into literal, expression and code chunks,
 * and what else it fills in: the file and line of each chunk, server script sections, the page
 * language and LCID, the named-item mask and the suspected-include flag. Most cases run through
 * parse_ok, which builds a one-to-one origin map for the text before parsing. Other cases pass
 * hand-made maps so that lines can come from an include file. The last tests cover two helpers:
 * trimming block line breaks and spotting include directives.
 */
#include "compiler/block_parser.h"

#include <gtest/gtest.h>

#include "compiler/source_text.h"

namespace ombrisa {
namespace {

// One-letter aliases keep the expected chunk tables on one line per case.
constexpr ChunkKind L = ChunkKind::Literal;
constexpr ChunkKind E = ChunkKind::Expression;
constexpr ChunkKind C = ChunkKind::Code;

// The expected fields of one parsed chunk; the parser's chunk also carries a file, checked
// separately against kPage.
struct Chunk {
  ChunkKind kind;
  std::string text;
  uint32_t line;
};

struct BlockCase {
  const char* name;
  std::string text;
  std::vector<Chunk> chunks;
};

const std::string kPage = "/site/p.asp";

// Builds an origin map that ties each line of the text to the same line of kPage, starting at 1,
// then expects the parse to return 0 and shows the error text if it does not.
CompiledPage parse_ok(const std::string& text, const std::string& default_language = "VBScript") {
  std::string mapped;
  OriginMap map;
  append_text_from_file_source(text, kPage, 1, mapped, map);
  CompiledPage page;
  std::string error;
  EXPECT_EQ(parse_asp_blocks(kPage, text, map, default_language, page, error), 0) << error;
  return page;
}

TEST(BlockParser, ChunksOfPageTexts) {
  const BlockCase cases[] = {
      {"the four kinds", "a<%=x%>b<%y%>", {{L, "a", 1}, {E, "x", 1}, {L, "b", 1}, {C, "y", 1}}},
      {"expression keeps its blanks", "<%= x %>", {{E, " x ", 1}}},
      {"empty expression at its line", "l1\n<%=%>", {{L, "l1\n", 1}, {E, "", 2}}},
      {"code loses one line break each end", "<%\nstmt\n%>", {{C, "stmt", 2}}},
      {"CRLF line breaks too", "<%\r\nstmt\r\n%>", {{C, "stmt", 2}}},
      {"only one line break is trimmed", "<%\n\nstmt\n\n%>", {{C, "\nstmt\n", 2}}},
      {"empty code block at its content line", "\n\n<%\n%>", {{L, "\n\n", 1}, {C, "", 3}}},
      {"a block ends at the first %> even in a string", "<% s = \"%>\" %>", {{C, " s = \"", 1}, {L, "\" %>", 1}}},
      {"directive removal joins the literal", "a<%@ language=x %>b", {{L, "ab", 1}}},
      {"a second directive is code", "<%@ language=x %><%@ y %>", {{C, "@ y ", 1}}},
      {"client script body is page text",
       "<script>var a;<%= 1 %></script>",
       {{L, "<script>var a;", 1}, {E, " 1 ", 1}, {L, "</script>", 1}}},
      {"server section leaves no chunk", "<script runat=server>\nx\n</script>rest", {{L, "rest", 3}}},
      {"unclosed server section is page text",
       "<script runat=server>x<%y%>",
       {{L, "<script runat=server>x", 1}, {C, "y", 1}}},
      {"blank literal is kept", "  \n", {{L, "  \n", 1}}},
      {"empty page", "", {}},
      {"<% inside a code block is script text", "<% a <% b %>", {{C, " a <% b ", 1}}},
  };
  // Each case runs through the same checks: the number of chunks, then the kind, text, line and
  // file of each chunk in order.
  for (const BlockCase& c : cases) {
    CompiledPage page = parse_ok(c.text);
    ASSERT_EQ(page.chunks.size(), c.chunks.size()) << c.name;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      EXPECT_EQ(page.chunks[i].kind, c.chunks[i].kind) << c.name << " #" << i;
      EXPECT_EQ(page.chunks[i].text, c.chunks[i].text) << c.name << " #" << i;
      EXPECT_EQ(page.chunks[i].line, c.chunks[i].line) << c.name << " #" << i;
      EXPECT_EQ(page.chunks[i].file, kPage) << c.name << " #" << i;
    }
    EXPECT_EQ(page.source_path, kPage);
    // The parser leaves content_hash empty; it is not filled during block parsing.
    EXPECT_TRUE(page.content_hash.empty());
  }
}

TEST(BlockParser, Failures) {
  const std::pair<std::string, std::string> cases[] = {
      {"x<%", "/site/p.asp:1: unterminated ASP block"},
      {"a\n<%= x", "/site/p.asp:2: unterminated ASP block"},
      // Counted in the text left after the section is taken out.
      {"<script runat=server>\n\n\n</script><% x", "/site/p.asp:1: unterminated ASP block"},
      {"\n<%@ foo=1 %>", "/site/p.asp:2: unknown page directive: foo"},
  };
  for (const auto& [text, message] : cases) {
    OriginMap map;
    std::string mapped;
    append_text_from_file_source(text, kPage, 1, mapped, map);
    CompiledPage page;
    // The language is set in advance so a failing parse can be shown to leave the page as it was,
    // with no language change and no chunks.
    page.language = "kept";
    std::string error;
    EXPECT_EQ(parse_asp_blocks(kPage, text, map, "VBScript", page, error), -1) << text;
    EXPECT_EQ(error, message);
    EXPECT_EQ(page.language, "kept");
    EXPECT_TRUE(page.chunks.empty());
  }
}

TEST(BlockParser, SectionsAndPageLanguage) {
  CompiledPage a = parse_ok(
      "<script runat=server language=JScript>a</script>\n<SCRIPT RUNAT=\"Server\">\r\nb\r\n</SCRIPT>");
  EXPECT_EQ(a.language, "JScript");
  ASSERT_EQ(a.script_sections.size(), 2u);
  EXPECT_EQ(a.script_sections[0].language, "JScript");
  EXPECT_EQ(a.script_sections[0].code, "a");
  EXPECT_EQ(a.script_sections[1].language, "JScript");
  EXPECT_EQ(a.script_sections[1].code, "b");
  EXPECT_EQ(a.script_sections[1].line, 3u);
  // Only this bit of the mask is compared, since the page may set others.
  EXPECT_EQ(a.named_item_mask & kNamedItemScriptingNamespace, kNamedItemScriptingNamespace);

  // With no language attribute, the section takes the language set by the page directive instead
  // of the VBScript default.
  CompiledPage b = parse_ok("<%@ language=PerlScript %><script runat=server></script>");
  EXPECT_EQ(b.language, "PerlScript");
  ASSERT_EQ(b.script_sections.size(), 1u);
  EXPECT_EQ(b.script_sections[0].language, "PerlScript");
  EXPECT_EQ(b.script_sections[0].code, "");
  EXPECT_EQ(b.script_sections[0].file, kPage);
  EXPECT_EQ(b.script_sections[0].line, 1u);

  // With no directive, the default passed in becomes the page language, even when that default is
  // empty.
  EXPECT_EQ(parse_ok("<% x %>", "VBScript").language, "VBScript");
  EXPECT_EQ(parse_ok("<% x %>", "").language, "");
  CompiledPage c = parse_ok("<%@ lcid=1041 %>");
  EXPECT_EQ(c.lcid, 1041u);
}

TEST(BlockParser, ChunksKeepIncludeOrigins) {
  // Lines 3 and 4 of the assembled text came from an include file.
  const std::string text = "a\n<%\nx\n%><%= y\nz %>";
  const OriginMap map = {{kPage, 1}, {kPage, 2}, {"/site/inc.inc", 3}, {"/site/inc.inc", 4}};
  CompiledPage page;
  std::string error;
  ASSERT_EQ(parse_asp_blocks(kPage, text, map, "VBScript", page, error), 0) << error;
  ASSERT_EQ(page.chunks.size(), 3u);
  EXPECT_EQ(page.chunks[1].text, "x");
  EXPECT_EQ(page.chunks[1].file, "/site/inc.inc");
  EXPECT_EQ(page.chunks[1].line, 3u);
  EXPECT_EQ(page.chunks[1].origins, (OriginMap{{"/site/inc.inc", 3}}));
  // An expression starting mid-line takes that line's origin.
  EXPECT_EQ(page.chunks[2].origins, (OriginMap{{"/site/inc.inc", 4}, {}}));
}

TEST(BlockParser, EmptyBlocksStandWhereTheirLineCameFrom) {
  // Line 3 of the assembled text is line 2 of the include: an empty block
  // there has no line of its own to carry the origin.
  const std::string text = "\n\n<%=%>\n<%\n%>";
  const OriginMap map = {{kPage, 1}, {"/site/a.inc", 1}, {"/site/a.inc", 2}, {"/site/a.inc", 3}, {"/site/a.inc", 4}};
  CompiledPage page;
  std::string error;
  ASSERT_EQ(parse_asp_blocks(kPage, text, map, "VBScript", page, error), 0) << error;
  ASSERT_EQ(page.chunks.size(), 4u);
  EXPECT_EQ(page.chunks[1].kind, E);
  EXPECT_EQ((SourceOriginLine{page.chunks[1].file, page.chunks[1].line}), (SourceOriginLine{"/site/a.inc", 2}));
  EXPECT_EQ(page.chunks[3].kind, C);
  EXPECT_EQ((SourceOriginLine{page.chunks[3].file, page.chunks[3].line}), (SourceOriginLine{"/site/a.inc", 3}));
}

TEST(BlockParser, IncludeSuspicionAndMask) {
  struct Case {
    const char* text;
    bool suspected;
    uint32_t mask;
  };
  // An include directive inside script text is suspected, while one in page text is not. Any
  // literal text, blank or not, sets the Response bit, as does an expression; Request(, Session(
  // and Server. each add their own bit.
  const Case cases[] = {
      {"<% ' <!-- #Include File = \"x\" --> %>", true, 0},
      {"<script runat=server><!--#include file=\"x\"--></script>", true, kNamedItemScriptingNamespace},
      {"<%= 1 %><!--#include file=\"x\"-->", false, kNamedItemResponse},
      {"hello<% Request(1) : Session(2) %>", false, kNamedItemResponse | kNamedItemRequest | kNamedItemSession},
      {"  \n<% Server.X %>", false, kNamedItemResponse | kNamedItemServer},  // blank text is written too
  };
  for (const Case& c : cases) {
    CompiledPage page = parse_ok(c.text);
    EXPECT_EQ(page.include_in_block_suspected, c.suspected) << c.text;
    EXPECT_EQ(page.named_item_mask, c.mask) << c.text;
  }
}

// METADATA comments are the server's: taken out of the page text (a comment
// over several lines leaves its line breaks), and one naming ADO's type
// library (by file, UUID or name) publishes its constants.
TEST(BlockParser, MetadataComments) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<Chunk> chunks;
    uint32_t mask;
  };
  const Case cases[] = {
      {"ADO by its file",
       "<!--METADATA TYPE=\"typelib\" FILE=\"C:\\Program Files\\Common Files\\System\\ado\\msado15.dll\"-->\n"
       "<% x %>",
       {{L, "\n", 1}, {C, " x ", 2}},
       kNamedItemAspGlobalTlb | kNamedItemResponse},
      {"ADO by its UUID, a blank before METADATA",
       "<!-- METADATA TYPE=\"TypeLib\" UUID=\"{00000205-0000-0010-8000-00AA006D2EA4}\" VERSION=\"2.5\" -->",
       {},
       kNamedItemAspGlobalTlb},
      {"ADO by its name",
       "<!--metadata type=typelib name=\"Microsoft ActiveX Data Objects 2.8 Library\"-->",
       {},
       kNamedItemAspGlobalTlb},
      {"over several lines",
       "<!--METADATA\nTYPE=\"typelib\"\nFILE=\"msado28.tlb\"-->x",
       {{L, "\n\nx", 1}},
       kNamedItemAspGlobalTlb | kNamedItemResponse},
      {"another type library defines nothing",
       "a<!--METADATA TYPE=\"typelib\" FILE=\"scrrun.dll\"-->b",
       {{L, "ab", 1}},
       kNamedItemResponse},
      {"another kind of METADATA", "<!--METADATA TYPE=\"Cookie\" NAME=\"c\" SRC=\"msado15.htm\"-->", {}, 0},
      {"an ordinary comment stays", "<!-- msado15.dll -->", {{L, "<!-- msado15.dll -->", 1}}, kNamedItemResponse},
      {"script text is not page text",
       "<% ' <!--METADATA TYPE=\"typelib\" FILE=\"msado15.dll\"--> %>",
       {{C, " ' <!--METADATA TYPE=\"typelib\" FILE=\"msado15.dll\"--> ", 1}},
       0},
  };
  // Only chunks and the mask are compared here; chunk files are covered by ChunksOfPageTexts.
  for (const Case& c : cases) {
    CompiledPage page = parse_ok(c.text);
    ASSERT_EQ(page.chunks.size(), c.chunks.size()) << c.name;
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      EXPECT_EQ(page.chunks[i].kind, c.chunks[i].kind) << c.name;
      EXPECT_EQ(page.chunks[i].text, c.chunks[i].text) << c.name;
      EXPECT_EQ(page.chunks[i].line, c.chunks[i].line) << c.name;
    }
    EXPECT_EQ(page.named_item_mask, c.mask) << c.name;
  }
}

TEST(BlockHelpers, TrimBlockLineBreaks) {
  struct Case {
    std::string in;
    std::string out;
    size_t map_left;
  };
  // Each map starts with two entries. Dropping a leading line break also drops the first entry, so
  // "\nx\n" leaves one entry and "x" keeps both. A lone "\r" is not a line break and stays.
  const Case cases[] = {
      {"\nx\n", "x", 1}, {"\r\nx\r\n", "x", 1}, {"x", "x", 2},         {"\n", "", 1},
      {"\r\n", "", 1},   {"\n\n", "", 1},       {"\rx\r", "\rx\r", 2},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    OriginMap map = {{"a", 1}, {"a", 2}};
    trim_block_line_breaks(text, map);
    EXPECT_EQ(text, c.out) << c.in;
    EXPECT_EQ(map.size(), c.map_left) << c.in;
  }
}

TEST(BlockHelpers, ContainsIncludeDirective) {
  // The directive needs double quotes and a closing "-->", and the "#" must touch "include". Case
  // does not matter, blanks may stand around "=", and both file= and virtual= count.
  const std::pair<const char*, bool> cases[] = {
      {"<!--#include file=\"a\"-->", true},
      {"<!--  #INCLUDE\tFILE = \"a\" -->", true},
      {"<!--#includefile=\"a\"-->", false},
      {"<!-- x --><!--#include file=\"a\"-->", true},
      {"<!--#include virtual=\"a\"-->", true},
      {"<!--#include file='a'-->", false},
      {"<!--#include file=\"a\"", false},
      {"<!-- # include file=\"a\"-->", false},
      {"no comment", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(contains_include_directive(text), expected) << text;
}

}  // namespace
}  // namespace ombrisa
