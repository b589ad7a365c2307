// Pages in, body, status and error out.
#include <gtest/gtest.h>

#include "host_fixture.h"
#include "runtime/error_pages.h"
#include "row_name.h"

namespace script_host_test {
namespace {

// One table row: the page text and default language handed to compile, then the run result, body,
// status and error text the run must give.
struct PageCase {
  const char* name;
  const char* page;
  ScriptRunResult result;
  const char* body;  // exact, or null when `contains` is checked instead
  uint16_t status;
  const char* contains = nullptr;
  const char* error = "";
  const char* default_language = "VBScript";
};

// Printing only the name makes a failing parameterised case show its row name rather than its raw
// bytes.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

const std::string kGeneric = kGenericErrorSection;

class PageTable : public HostFixture, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageTable, BodyStatusError) {
  const PageCase& c = GetParam();
  CompiledPage page = compile("p.asp", c.page, c.default_language);
  Outcome out = run(page);
  EXPECT_EQ(out.result, c.result) << out.error;
  EXPECT_EQ(out.error, c.error);
  // A run that is not Done must leave the body at the fixture's "<untouched>" text and its status
  // goes unchecked, so failing rows give status 0.
  if (c.result != ScriptRunResult::Done) {
    EXPECT_EQ(out.body, "<untouched>");
    return;
  }
  EXPECT_EQ(out.status, c.status);
  if (c.body) {
    EXPECT_EQ(out.body, c.body);
  }
  // Rows with a null body check only a substring: RuntimeErrorIsA500 expects the literal "ok"
  // written before 1 / 0 to be followed by the error section.
  if (c.contains) {
    EXPECT_NE(out.body.find(c.contains), std::string::npos) << out.body;
  }
}

// NoLanguage passes "" as the default language and has no @Language directive, so the run fails
// before any script runs.
const PageCase kPages[] = {
    {"Hello", "<%@ Language=VBScript %>Hello <%= 1 + 1 %>!", ScriptRunResult::Done, "Hello 2!", 200},
    {"CodeAndLiterals", "<p>a</p>\n<% Dim n\nn = 2 %>\n<b><%= n * 3 %></b>\n", ScriptRunResult::Done,
     "<p>a</p>\n\n<b>6</b>\n", 200},
    {"BlankLiteralsAreWritten", "<% x = 1 %>  \n<% y = 2 %>A<%= x + y %>\n", ScriptRunResult::Done, "  \nA3\n", 200},
    {"StatusFromScript", "<% Response.Status = \"404 Not Found\" %>gone", ScriptRunResult::Done, "gone", 404},
    {"EndStopsTheScript", "a<% Response.Write \"x\" : Response.End : Response.Write \"y\" %>b",
     ScriptRunResult::Done, "ax", 200},
    {"RuntimeErrorIsA500", "ok<% x = 1 / 0 %>never", ScriptRunResult::Done, nullptr, 500,
     "ok<section data-ombrisa-error"},
    {"NoLanguage", "x<% y = 1 %>", ScriptRunResult::Failed, nullptr, 0, nullptr,
     "scriptLanguage is not configured and no @language was specified", ""},
    {"UnknownLanguage", "<%@ Language=NoSuchEngine %><% y = 1 %>", ScriptRunResult::Failed, nullptr, 0, nullptr,
     "CLSIDFromProgID failed for language=NoSuchEngine hr=0x800401F3"},
    {"ParseErrorNamesTheLine", "line one\n<% x = 1\nEnd Sub %>", ScriptRunResult::Failed, nullptr, 0, nullptr,
     "ActiveScript error at line 3, col 1: parse error"},
};

INSTANTIATE_TEST_SUITE_P(Pages, PageTable, ::testing::ValuesIn(kPages), row_name);

}  // namespace
}  // namespace script_host_test
