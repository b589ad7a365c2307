/*
 * Checks parse_page_directives, which reads one page directive block into language, code page and
 * LCID and writes the text without that block. It also checks directive_code_page_of_file, which
 * reads the code page from a file's raw bytes. A failure returns -1, with a message prefixed by
 * path and line when a path is passed. A given origin map is rewritten so it still lines up with
 * the output text.
 */
#include "compiler/page_directives.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace ombrisa {
namespace {

struct DirectiveCase {
  const char* name;
  std::string text;
  int rc;
  std::string language;
  uint32_t code_page;
  uint32_t lcid;
  std::string out_text;  // for failures: the error
};

TEST(PageDirectives, Table) {
  // A "<%@" block is taken where it first appears, but a spaced "<% @" only when it is the first
  // block. Numbers keep their leading digits ("12x" gives 12). They are ignored when no digit
  // leads or they need more than 32 bits, and 4294967295 still fits.
  const DirectiveCase cases[] = {
      {"all three keys", "<%@ language=VBScript codepage=65001 lcid=1033 %>body", 0, "VBScript", 65001, 1033,
       "body"},
      {"capital keys, case kept in values", "<%@ LANGUAGE=JScript CodePage = 1252 %>", 0, "JScript", 1252, 0, ""},
      {"quoted values", "<%@ language='VB Script' lcid=\"1041\" %>x", 0, "VB Script", 0, 1041, "x"},
      {"later language wins", "<%@ language=a language=b %>", 0, "b", 0, 0, ""},
      {"no directive", "plain <% x %>", 0, "", 0, 0, "plain <% x %>"},
      {"unterminated block is not an error here", "<%@ language=x", 0, "", 0, 0, "<%@ language=x"},
      {"short text", "<%", 0, "", 0, 0, "<%"},
      {"block mid-page", "a\n<%@ language=x %>\nb", 0, "x", 0, 0, "a\n\nb"},
      {"only the first block", "<%@ lcid=1 %><%@ lcid=2 %>", 0, "", 0, 1, "<%@ lcid=2 %>"},
      {"blanks after the opening mark", "<% @LANGUAGE=VBSCRIPT %><% x %>", 0, "VBSCRIPT", 0, 0, "<% x %>"},
      {"blanks on both sides of the mark", "<%   @ Language=\"VBScript\" CodePage=65001 %>\nb", 0, "VBScript", 65001,
       0, "\nb"},
      {"a line break before the mark", "a<%\r\n@ lcid=1033 %>", 0, "", 0, 1033, "a"},
      {"spaced mark only in the first block", "<% x %><% @ lcid=1 %>", 0, "", 0, 0, "<% x %><% @ lcid=1 %>"},
      {"spaced first block, later plain mark", "<% x %><%@ lcid=2 %>", 0, "", 0, 2, "<% x %>"},
      {"an expression block first", "<%= @x %><%@ lcid=3 %>", 0, "", 0, 3, "<%= @x %>"},
      {"value that is not a number is ignored", "<%@ codepage=abc lcid=12x %>", 0, "", 0, 12, ""},
      {"value above 32 bits is ignored", "<%@ codepage=4294967296 lcid=4294967295 %>", 0, "", 0, 4294967295u, ""},
      {"negative value is ignored", "<%@ codepage=-1 %>", 0, "", 0, 0, ""},
      {"empty value at the end", "<%@ language= %>", 0, "", 0, 0, ""},
      {"unknown key", "<%@ EnableSessionState=False %>", -1, "", 0, 0,
       "/p.asp:1: unknown page directive: EnableSessionState"},
      {"code page the server does not read", "<%@ CodePage=437 %>", -1, "", 0, 0,
       "/p.asp:1: unsupported code page in page directive: 437"},
      {"key without equals", "x\n<%@ language lcid=1 %>", -1, "", 0, 0,
       "/p.asp:2: invalid page directive syntax near: language"},
      {"unterminated quote", "<%@ language=\"VBScript %>", -1, "", 0, 0,
       "/p.asp:1: unterminated page directive value for: language"},
      {"stray equals sign", "<%@ language=x = y %>", -1, "x", 0, 0,
       "/p.asp:1: invalid page directive syntax near: "},
  };
  const std::string path = "/p.asp";
  for (const DirectiveCase& c : cases) {
    std::string language = "stale", out, error;
    // Presets show that a success with no such key leaves language "" and the numbers 0.
    uint32_t code_page = 7, lcid = 7;
    int rc = parse_page_directives(c.text, language, &code_page, &lcid, out, nullptr, nullptr, &path, &error);
    EXPECT_EQ(rc, c.rc) << c.name;
    // Checked on failure too: a language read before the error stays, as "x" does in the stray
    // equals case.
    EXPECT_EQ(language, c.language) << c.name;
    if (rc == 0) {
      EXPECT_EQ(code_page, c.code_page) << c.name;
      EXPECT_EQ(lcid, c.lcid) << c.name;
      EXPECT_EQ(out, c.out_text) << c.name;
    } else {
      EXPECT_EQ(error, c.out_text) << c.name;
      EXPECT_EQ(out, c.text) << c.name;  // the copy made before the block was read
    }
  }
}

TEST(PageDirectives, OptionalOutputsAndBareMessage) {
  std::string language, out, error;
  // Keys whose output is not asked for are still checked for syntax.
  EXPECT_EQ(parse_page_directives("<%@ codepage=1252 lcid=2 %>", language, nullptr, nullptr, out, nullptr, nullptr,
                                  nullptr, &error),
            0);
  EXPECT_EQ(
      parse_page_directives("<%@ bogus=1 %>", language, nullptr, nullptr, out, nullptr, nullptr, nullptr, &error),
      -1);
  EXPECT_EQ(error, "unknown page directive: bogus");
  // Without an error string, the failure is still returned as -1.
  EXPECT_EQ(
      parse_page_directives("<%@ bogus=1 %>", language, nullptr, nullptr, out, nullptr, nullptr, nullptr, nullptr),
      -1);
}

TEST(PageDirectives, RemovingTheBlockKeepsTheMapAligned) {
  const std::string text = "a\nb<%@ language=x\n lcid=3 %>c\nd\n";
  const OriginMap in = {{"f", 1}, {"f", 2}, {"f", 3}, {"g", 9}};
  std::string language, out;
  OriginMap map = {{"stale", 1}};
  ASSERT_EQ(parse_page_directives(text, language, nullptr, nullptr, out, &in, &map, nullptr, nullptr), 0);
  EXPECT_EQ(out, "a\nbc\nd\n");
  // "c" continues the line of "b"; "d" keeps its own origin.
  EXPECT_EQ(map, (OriginMap{{"f", 1}, {"f", 2}, {"g", 9}}));

  // Without a directive the map is copied; with no input map it is emptied.
  ASSERT_EQ(parse_page_directives("x\ny", language, nullptr, nullptr, out, &in, &map, nullptr, nullptr), 0);
  EXPECT_EQ(map, in);
  ASSERT_EQ(parse_page_directives("x\ny", language, nullptr, nullptr, out, nullptr, &map, nullptr, nullptr), 0);
  EXPECT_TRUE(map.empty());
}

TEST(PageDirectives, CodePageReadFromTheFileAsItsBytesLie) {
  const std::string path = testing::TempDir() + "directive_code_page.asp";
  // A failed fopen returns 1, which no case expects, so it shows as a test failure.
  const auto code_page_of = [&](const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return uint32_t(1);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return directive_code_page_of_file(path);
  };
  // Shift_JIS text after the block, which UTF-8 cannot read.
  EXPECT_EQ(code_page_of("<%@ CodePage=932 %>\x93\xFA\x96\x7B"), 932u);
  EXPECT_EQ(code_page_of("caf\xE9 <% x %>"), 0u);             // none named
  EXPECT_EQ(code_page_of("<%@ CodePage=437 %>caf\xE9"), 0u);  // one the server does not read
  std::remove(path.c_str());
  EXPECT_EQ(directive_code_page_of_file(path), 0u);  // no file
}

}  // namespace
}  // namespace ombrisa
