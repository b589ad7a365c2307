// The script site's error report: an engine's position in the generated text
// mapped back to the page source, through a scripted IActiveScriptError.
#include <gtest/gtest.h>

#include <optional>

#include "pages/script_site.h"
#include "row_name.h"

namespace ombrisa {
namespace {

// An error object that answers what it was given and counts the calls made.
class ScriptedError final : public IActiveScriptError {
public:
  // Cookie, line and position are what GetSourcePosition reports; the site maps them back through
  // the line map stored under that cookie.
  DWORD cookie = 0;
  ULONG line = 0;
  LONG position = 0;
  const wchar_t* line_text = nullptr;  // null: GetSourceLineText gives no text
  const wchar_t* description = nullptr;
  const wchar_t* source = nullptr;
  SCODE scode = 0;
  WORD wcode = 0;
  // Counts GetSourcePosition calls, showing whether the site asked for a position at all: once
  // with mapping on, never with it off.
  int position_calls = 0;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IActiveScriptError) return E_NOINTERFACE;
    *ppv = this;
    return S_OK;
  }
  // The error lives on the test's stack, so the reference counts are fixed numbers and nothing is
  // freed.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetExceptionInfo(EXCEPINFO* info) override {
    info->scode = scode;
    info->wCode = wcode;
    info->bstrDescription = description ? SysAllocString(description) : nullptr;
    info->bstrSource = source ? SysAllocString(source) : nullptr;
    info->bstrHelpFile = SysAllocString(L"help");  // freed by the site too
    return S_OK;
  }
  HRESULT GetSourcePosition(DWORD* c, ULONG* l, LONG* p) override {
    ++position_calls;
    *c = cookie;
    *l = line;
    *p = position;
    return S_OK;
  }
  HRESULT GetSourceLineText(BSTR* text) override {
    *text = line_text ? SysAllocString(line_text) : nullptr;
    // Without line text the call fails, which leaves the site to map by the engine line alone.
    return line_text ? S_OK : E_FAIL;
  }
};

// The page text the engine ran, line by line, with the source line of each.
ScriptLineMap page_map() {
  ScriptLineMap map;
  auto add = [&](const char* file, uint32_t line, const char* text) {
    map.origins.push_back({file, line});
    map.lines.push_back(text);
  };
  add("/p.asp", 2, "Response.WriteBlock(0)");  // 0
  add("/p.asp", 3, "Dim n");                   // 1
  add("/inc.inc", 12, "n = 1 / 0");            // 2: from an include
  add("/p.asp", 7, "x = 1");                   // 3
  add("/p.asp", 9, "x = 1");                   // 4: the same text again
  add("", 0, "generated");                     // 5: no origin
  add("/p.asp", 40, "y = z");                  // 6
  return map;
}

struct ErrorCase {
  const char* name;
  ULONG line;
  const wchar_t* line_text;
  const wchar_t* description = L"Division by zero";
  LONG position = 0;
  DWORD cookie = 0;
  bool second_map = false;  // the site holds a map for cookie 1 too
  bool mapping = true;
  // Expected.
  int64_t record_line;
  // One more than the engine's position when no description gives a column, so position 4 records
  // column 5.
  int64_t record_column;
  const char* text;
};

// Lets gtest print a failing row by its name only.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class SiteErrorMapping : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(SiteErrorMapping, LineColumnAndText) {
  const ErrorCase& c = GetParam();
  AspErrorData data;
  data.description = "default";
  ActiveScriptSite* site = new ActiveScriptSite(SiteObjects{}, &data, 1033, c.mapping, 0);
  // The map under cookie 0 is stored before any error is reported; second_map adds one under
  // cookie 1, which makes an unknown cookie ambiguous.
  site->store_line_map(0, page_map());
  if (c.second_map) site->store_line_map(1, page_map());
  ScriptedError error;
  error.cookie = c.cookie;
  error.line = c.line;
  error.position = c.position;
  error.line_text = c.line_text;
  error.description = c.description;
  error.source = L"Corvale";
  error.scode = static_cast<SCODE>(0x800A000B);

  EXPECT_EQ(site->OnScriptError(&error), S_OK);
  EXPECT_EQ(error.position_calls, c.mapping ? 1 : 0);
  EXPECT_EQ(data.line, c.record_line);
  EXPECT_EQ(data.column, c.record_column);
  EXPECT_EQ(site->last_error_text, c.text);
  std::string text = c.text;
  std::string description = text.substr(text.find(": ") + 2);
  EXPECT_EQ(data.description, description);
  EXPECT_EQ(data.asp_description, description);
  EXPECT_EQ(data.source, "Corvale");
  // 0x800A000B does not fit a positive int32, so the record holds it as that negative value
  // widened to 64 bits.
  EXPECT_EQ(data.number, int64_t(int32_t(0x800A000B)));  // sign-extended
  EXPECT_EQ(data.kind, kAspErrorScript);
  EXPECT_TRUE(site->error_seen);
  EXPECT_TRUE(site->error_recorded);
  site->Release();
}

const ErrorCase kErrorCases[] = {
    {.name = "TextAtTheReportedLine",
     .line = 2,
     .line_text = L"n = 1 / 0",
     .record_line = 12,
     .record_column = 1,
     .text = "ActiveScript error at line 12, col 1: Division by zero"},
    {.name = "TextOneLineBefore",
     .line = 3,
     .line_text = L"n = 1 / 0",
     .record_line = 12,
     .record_column = 1,
     .text = "ActiveScript error at line 12, col 1: Division by zero"},
    {.name = "TextFoundOnceElsewhere",
     .line = 5,
     .line_text = L"Dim n",
     .position = 4,
     .record_line = 3,
     .record_column = 5,
     .text = "ActiveScript error at line 3, col 5: Division by zero"},
    {.name = "LineBreaksAtTheEndOfTheText",
     .line = 2,
     .line_text = L"n = 1 / 0\r\n",
     .record_line = 12,
     .record_column = 1,
     .text = "ActiveScript error at line 12, col 1: Division by zero"},
    {.name = "AmbiguousTextIsNotMapped",
     .line = 0,
     .line_text = L"x = 1",
     .record_line = 1,
     .record_column = 1,
     .text = "ActiveScript error at line 1, col 1: Division by zero"},
    {.name = "UnknownTextIsNotMapped",
     .line = 2,
     .line_text = L"nothing like it",
     .record_line = 3,
     .record_column = 1,
     .text = "ActiveScript error at line 3, col 1: Division by zero"},
    {.name = "NoTextMapsByPosition",
     .line = 1,
     .line_text = nullptr,
     .record_line = 3,
     .record_column = 1,
     .text = "ActiveScript error at line 3, col 1: Division by zero"},
    {.name = "NoTextOnePastTheEnd",
     .line = 7,
     .line_text = nullptr,
     .record_line = 40,
     .record_column = 1,
     .text = "ActiveScript error at line 40, col 1: Division by zero"},
    {.name = "NoTextFarPastTheEnd",
     .line = 20,
     .line_text = nullptr,
     .record_line = 21,
     .record_column = 1,
     .text = "ActiveScript error at line 21, col 1: Division by zero"},
    {.name = "OriginLineZeroKeepsTheEngineLine",
     .line = 5,
     .line_text = L"generated",
     .record_line = 6,
     .record_column = 1,
     .text = "ActiveScript error at line 6, col 1: Division by zero"},
    {.name = "UnknownCookieUsesTheOnlyMap",
     .line = 2,
     .line_text = L"n = 1 / 0",
     .cookie = 9,
     .record_line = 12,
     .record_column = 1,
     .text = "ActiveScript error at line 12, col 1: Division by zero"},
    {.name = "UnknownCookieAmongTwoMaps",
     .line = 2,
     .line_text = L"n = 1 / 0",
     .cookie = 9,
     .second_map = true,
     .record_line = 3,
     .record_column = 1,
     .text = "ActiveScript error at line 3, col 1: Division by zero"},
    {.name = "PositionInTheDescription",
     .line = 0,
     .line_text = nullptr,
     .description = L"bad call at :7:3: here",
     .record_line = 40,
     .record_column = 3,
     .text = "ActiveScript error at line 40, col 3: bad call at :7:3: here"},
    {.name = "DescriptionLineZeroIsSkipped",
     .line = 0,
     .line_text = nullptr,
     .description = L"x:0:5:y:7:2: z",
     .record_line = 40,
     .record_column = 2,
     .text = "ActiveScript error at line 40, col 2: x:0:5:y:7:2: z"},
    {.name = "DescriptionColumnZeroKeepsThePosition",
     .line = 1,
     .line_text = nullptr,
     .description = L"at :7:0: here",
     .position = 6,
     .record_line = 40,
     .record_column = 7,
     .text = "ActiveScript error at line 40, col 7: at :7:0: here"},
    {.name = "DescriptionAtAnUnmappedLine",
     .line = 1,
     .line_text = nullptr,
     .description = L"at :6:4: here",
     .record_line = 3,
     .record_column = 1,
     .text = "ActiveScript error at line 3, col 1: at :6:4: here"},
    {.name = "DescriptionPastTheMap",
     .line = 1,
     .line_text = nullptr,
     .description = L"at :99:4: here",
     .record_line = 3,
     .record_column = 1,
     .text = "ActiveScript error at line 3, col 1: at :99:4: here"},
    {.name = "DescriptionLineAbove32Bits",
     .line = 1,
     .line_text = nullptr,
     .description = L"at :4294967296:4: here",
     .record_line = 3,
     .record_column = 1,
     .text = "ActiveScript error at line 3, col 1: at :4294967296:4: here"},
    {.name = "NoDescription",
     .line = 2,
     .line_text = L"n = 1 / 0",
     .description = nullptr,
     .record_line = 12,
     .record_column = 1,
     .text = "ActiveScript error at line 12, col 1: script error"},
    {.name = "MappingOff",
     .line = 2,
     .line_text = L"n = 1 / 0",
     .description = L"Division by zero :7:3:",
     .mapping = false,
     .record_line = 0,
     .record_column = -1,
     .text = "ActiveScript error: Division by zero :7:3:"},
};

// Each row becomes its own test instance, named through row_name.
INSTANTIATE_TEST_SUITE_P(Rows, SiteErrorMapping, ::testing::ValuesIn(kErrorCases), row_name);

// What the record keeps when it is not the site's to write, and the number
// taken from wCode when scode is 0.
TEST(SiteErrorRecord, OtherKindsAreKeptAndTheLastScriptErrorWins) {
  struct Row {
    const char* name;
    int32_t preset_kind;
    bool second_error;
    bool recorded;
    int64_t line;
    const char* description;
  };
  // Only a record whose kind is already the script kind is written. Server execute, after commit
  // and copied-from-child records keep their line and description, yet every error still sets
  // error_seen and the last error text.
  const Row rows[] = {
      {"ScriptErrorRecorded", kAspErrorScript, false, true, 12, "first"},
      {"LaterScriptErrorOverwrites", kAspErrorScript, true, true, 3, "second"},
      {"ServerExecuteKept", kAspErrorServerExecute, true, false, 0, "execute failed"},
      {"AfterCommitKept", kAspErrorAfterCommit, false, false, 0, "execute failed"},
      {"CopiedFromChildKept", kAspErrorCopiedFromChild, false, false, 0, "execute failed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AspErrorData data;
    data.kind = row.preset_kind;
    // A known description for the kept records, so any overwrite would show.
    if (row.preset_kind != kAspErrorScript) data.description = "execute failed";
    ActiveScriptSite* site = new ActiveScriptSite(SiteObjects{}, &data, 1033, true, 0);
    site->store_line_map(0, page_map());
    ScriptedError first;
    first.line = 2;
    first.line_text = L"n = 1 / 0";
    first.description = L"first";
    // scode stays 0, so the number must come from wCode and be 13 on a written record.
    first.wcode = 13;
    site->OnScriptError(&first);
    if (row.second_error) {
      ScriptedError second;
      second.line = 1;
      second.description = L"second";
      second.wcode = 13;
      site->OnScriptError(&second);
    }
    EXPECT_EQ(site->error_recorded, row.recorded);
    EXPECT_TRUE(site->error_seen);
    EXPECT_NE(site->last_error_text.find(row.second_error ? "second" : "first"), std::string::npos);
    EXPECT_EQ(data.kind, row.preset_kind);
    EXPECT_EQ(data.line, row.line);
    EXPECT_EQ(data.description, row.description);
    EXPECT_EQ(data.number, row.recorded ? 13 : 0);
    site->Release();
  }
}

TEST(SiteErrorRecord, WithoutARecordTheErrorStillCounts) {
  // No record and mapping off: the error still counts as recorded, and with no description the
  // text reads script error, with no location.
  ActiveScriptSite* site = new ActiveScriptSite(SiteObjects{}, nullptr, 1033, false, 0);
  ScriptedError error;
  EXPECT_EQ(site->OnScriptError(&error), S_OK);
  // A null error is refused with E_POINTER and does not clear the flags the first call set.
  EXPECT_EQ(site->OnScriptError(nullptr), E_POINTER);
  EXPECT_TRUE(site->error_recorded);
  EXPECT_EQ(site->last_error_text, "ActiveScript error: script error");
  site->Release();
}

}  // namespace
}  // namespace ombrisa
