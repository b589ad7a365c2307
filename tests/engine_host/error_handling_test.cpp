// What the host's site receives for errors nothing caught: lines of later
// segments, parse errors, runaway recursion, and failed reads in every
// statement shape. The On Error forms and the reports of single scripts are
// tests/scripts/engine/error_handling.
#include <gtest/gtest.h>

#include "engine_host/engine_host.h"
#include "engine_host/failed_reads.h"

namespace {

using engine_host::Engine;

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
  EXPECT_EQ(engine.site->errors[0].description, L"Out of stack space");
}

// Reads without parentheses that fail: a script class's property and a
// function raising their own error (each on its own line), an object's
// property describing its own.
const failed_reads::Target kFailingReads[] = {
    {"ClassProperty",
     L"Class K\nProperty Get P\nErr.Raise 1234, \"Mine\", \"custom\"\nEnd Property\nEnd Class\nSet k = New K\n",
     L"k.P", 1234, L"Mine", L"custom", 2},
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
