// On Error forms, errors crossing procedure and method calls, and what the
// host's site receives for errors nothing caught.
#include <gtest/gtest.h>

#include "engine_host/engine_host.h"
#include "engine_host/failed_reads.h"
#include "row_name.h"

namespace {

using engine_host::Engine;

struct CaughtCase {
  const char* name;
  const wchar_t* script;
  const wchar_t* output;
};

std::ostream& operator<<(std::ostream& os, const CaughtCase& c) { return os << c.name; }

class CaughtErrors : public testing::TestWithParam<CaughtCase> {};

TEST_P(CaughtErrors, RunEndsWellWithOutput) {
  const CaughtCase& c = GetParam();
  Engine engine;
  EXPECT_EQ(engine.run(c.script), S_OK);
  EXPECT_TRUE(engine.site->errors.empty());
  EXPECT_EQ(engine.output(), c.output);
}

const CaughtCase kCaught[] = {
    {"ResumeNextAfterUnknownMember", L"On Error Resume Next\nout.Nope\nout.Write Err.Number & Err.Source\n",
     L"438Quonce"},
    {"ResumeNextInIfConditionEntersThen",
     L"On Error Resume Next\nIf 1 / 0 = 1 Then\n out.Write \"in\"\nEnd If\nout.Write \"after\"\n", L"inafter"},
    {"GotoCatchSkipsToCatchBlock",
     L"On Error Goto Catch\nx = 1 / 0\nout.Write \"no\"\nOn Error Catch\nout.Write Err.Number\nOn Error Goto 0\n"
     L"out.Write \"end\"\n",
     L"11end"},
    {"CatchBlockSkippedWithoutError",
     L"On Error Goto Catch\nout.Write \"a\"\nOn Error Catch\nout.Write \"b\"\nOn Error Goto 0\nout.Write \"c\"\n", L"ac"},
    {"ErrorInCatchBlockGoesToCaller",
     L"Sub Inner()\n On Error Goto Catch\n x = 1 / 0\n On Error Catch\n y = Nope.Member\n On Error Goto 0\nEnd Sub\n"
     L"On Error Resume Next\nInner\nout.Write Err.Number\n",
     L"424"},
    {"UnhandledErrorInProcedureUnwindsToCaller",
     L"Sub Bad()\n x = 1 / 0\n out.Write \"no\"\nEnd Sub\nOn Error Resume Next\nBad\nout.Write \"after\" & Err.Number\n",
     L"after11"},
    {"RaisedInMethodReachesCallerWithText",
     L"Class C\n Sub Fail()\n  Err.Raise 1234, \"Mine\", \"custom\"\n End Sub\nEnd Class\nSet c = New C\n"
     L"On Error Resume Next\nc.Fail\nout.Write Err.Number & \"|\" & Err.Source & \"|\" & Err.Description\n",
     L"1234|Mine|custom"},
    {"RuntimeErrorInMethodKeepsNumber",
     L"Class C\n Function Div(a, b)\n  Div = a / b\n End Function\nEnd Class\nSet c = New C\n"
     L"On Error Resume Next\nx = c.Div(1, 0)\nout.Write Err.Number & \"|\" & Err.Description\n",
     L"11|Div by 0"},
    {"CalledObjectTextReachesErr",
     L"On Error Resume Next\nout.Fail\nout.Write Err.Number & \"|\" & Err.Source & \"|\" & Err.Description\n",
     L"51|Out|boom"},
    {"ResumeNextAfterCallOfUnknownName",
     L"On Error Resume Next\nx = LenB(1)\nout.Write Err.Number & \"|\" & Err.Description & \"|\" & IsEmpty(x)\n",
     L"500|Unknown name 'LenB'|True"},
    {"GotoZeroRestoresDefaultHandlerAndClearsErr",
     L"On Error Resume Next\nx = 1 / 0\nOn Error Goto 0\nout.Write Err.Number\n", L"0"},
};
INSTANTIATE_TEST_SUITE_P(OnError, CaughtErrors, testing::ValuesIn(kCaught),
                         row_name);

struct ReportCase {
  const char* name;
  const wchar_t* script;
  unsigned wCode;
  long scode;
  const wchar_t* description;
  ULONG line;  // 0-based host line
  const wchar_t* lineText;
};

std::ostream& operator<<(std::ostream& os, const ReportCase& c) { return os << c.name; }

class ReportedErrors : public testing::TestWithParam<ReportCase> {};

TEST_P(ReportedErrors, SiteReceivesTheError) {
  const ReportCase& c = GetParam();
  Engine engine;
  ASSERT_EQ(engine.parse(c.script), S_OK);
  EXPECT_TRUE(FAILED(engine.start()));
  ASSERT_EQ(engine.site->errors.size(), 1u);
  const auto& e = engine.site->errors[0];
  EXPECT_EQ(e.wCode, c.wCode);
  EXPECT_EQ(e.scode, c.scode);
  EXPECT_EQ(e.description, c.description);
  EXPECT_EQ(e.line, c.line);
  EXPECT_EQ(e.lineText, c.lineText);
  // The engine stays usable: a new start runs the script again.
  EXPECT_TRUE(FAILED(engine.start()));
  EXPECT_EQ(engine.site->errors.size(), 2u);
}

const ReportCase kReported[] = {
    {"DivisionByZero", L"x = 1\ny = x / 0\n", 11, 1, L"Div by 0", 1, L"y = x / 0"},
    {"UnknownNameUnderOptionExplicit", L"Option Explicit\nDim a\na = zz\n", 500, 1, L"Unknown name 'zz'", 2,
     L"a = zz"},
    {"RaisedErrorKeepsItsText", L"out.Write \"a\"\nErr.Raise 1000, \"S\", \"D\"\n", 1000, 520, L"D", 1,
     L"Err.Raise 1000, \"S\", \"D\""},
    {"TooManyArguments", L"Sub One(a)\nEnd Sub\nOne 1, 2\n", 0, 514, L"Too many args", 2, L"One 1, 2"},
    {"ArrayIndexOutOfRange", L"Dim a(2)\na(3) = 1\n", 0, 518, L"Invalid array index", 1, L"a(3) = 1"},
    {"FailedClassInitializeEndsCreatingStatement",
     L"Class C\n Sub Class_Initialize()\n  x = 1 / 0\n End Sub\nEnd Class\nSet c = New C\n", 11, 768, L"Div by 0", 5,
     L"Set c = New C"},
    {"GetRefOfUnknownProcedure", L"Set f = GetRef(\"Nowhere\")\n", 0, 516, L"Function not found", 0,
     L"Set f = GetRef(\"Nowhere\")"},
    {"ReDimBoundBelowMinusOne", L"Dim a()\nReDim a(-2)\n", 0, 518, L"Invalid array index", 1, L"ReDim a(-2)"},
    {"ReDimOfHugeArrayRefused", L"Dim a()\nReDim a(70000, 70000)\n", 0, 518, L"Invalid array index", 1,
     L"ReDim a(70000, 70000)"},
    {"UnknownMethodOfInstance", L"Class C\nEnd Class\nSet c = New C\nc.Missing\n", 438, 1, L"No member", 3,
     L"c.Missing"},
};
INSTANTIATE_TEST_SUITE_P(Uncaught, ReportedErrors, testing::ValuesIn(kReported),
                         row_name);

TEST(ErrorReport, LineOfSecondSegmentInHostTerms) {
  Engine engine;
  ASSERT_EQ(engine.parse(L"x = 1\n", 11, 1), S_OK);
  ASSERT_EQ(engine.parse(L"y = 2\nz = y / 0\n", 22, 10), S_OK);
  EXPECT_TRUE(FAILED(engine.start()));
  ASSERT_EQ(engine.site->errors.size(), 1u);
  const auto& e = engine.site->errors[0];
  EXPECT_EQ(e.context, 22u);
  EXPECT_EQ(e.line, 10u);  // the second line of a text that starts at host line 10
  EXPECT_EQ(e.lineText, L"z = y / 0");
  EXPECT_EQ(e.source, L"Quonce");
}

TEST(ErrorReport, ParseErrorIsReportedAndCopied) {
  Engine engine;
  EXCEPINFO info{};
  EXPECT_EQ(engine.parse(L"x = 1\nEnd Sub\n", 5, 1, &info), E_FAIL);
  EXPECT_EQ(info.scode, E_FAIL);
  ASSERT_NE(info.bstrDescription, nullptr);
  EXPECT_STREQ(info.bstrDescription, L"parse error");
  EXPECT_STREQ(info.bstrSource, L"Corvale");
  ExcepinfoClear(&info);
  ASSERT_EQ(engine.site->errors.size(), 1u);
  EXPECT_EQ(engine.site->errors[0].context, 5u);
  EXPECT_EQ(engine.site->errors[0].line, 1u);
  EXPECT_EQ(engine.site->errors[0].lineText, L"End Sub");
}

TEST(ErrorReport, RunawayRecursionEndsWithMemoryOver) {
  Engine engine;
  ASSERT_EQ(engine.parse(L"Function Deep(n)\n Deep = Deep(n + 1)\nEnd Function\nx = Deep(1)\n"), S_OK);
  EXPECT_EQ(engine.start(), E_FAIL);
  ASSERT_EQ(engine.site->errors.size(), 1u);
  EXPECT_EQ(engine.site->errors[0].scode, 2);
  EXPECT_EQ(engine.site->errors[0].description, L"Memory over");
}

// Reads without parentheses that fail: a script class's property and a
// function raising their own error, an object's property describing its own.
const failed_reads::Target kFailingReads[] = {
    {"ClassProperty",
     L"Class K\nProperty Get P\nErr.Raise 1234, \"Mine\", \"custom\"\nEnd Property\nEnd Class\nSet k = New K\n", L"k.P",
     1234, L"Mine", L"custom"},
    {"FunctionWithoutParentheses", L"Function F\nErr.Raise 1234, \"Mine\", \"custom\"\nEnd Function\n", L"F", 1234,
     L"Mine", L"custom", 1, false},
    {"ObjectProperty", L"Set o = out\n", L"o.Fail", 51, L"Out", L"boom"},
    {"NamedItemProperty", L"", L"out.Fail", 51, L"Out", L"boom"},
};

class FailedReads : public testing::TestWithParam<failed_reads::Case> {};

TEST_P(FailedReads, KeepTheirError) {
  Engine engine;
  failed_reads::check(engine, GetParam(), failed_reads::script_of(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Script, FailedReads, testing::ValuesIn(failed_reads::cases(kFailingReads)),
                         failed_reads::case_name);

}  // namespace
