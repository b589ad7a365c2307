// Procedure frames as the statement words see them: results and Return,
// exits from blocks inside procedures, calls inside statement headers, the
// global map of undeclared variables, and the skip that performs
// "on error goto 0".
#include <gtest/gtest.h>

#include "engine_interp/interp_fixture.h"

using namespace interp_test;

namespace {

struct FrameCase {
  const char* name;
  const wchar_t* script;
  HRESULT hr;
  const char* output;
};

class Frames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Frames, RunsAsExpected) {
  const FrameCase& c = GetParam();
  ScriptRun run(c.script);
  EXPECT_EQ(run.hr, c.hr) << run.description() << " scode " << run.err().scode;
  EXPECT_EQ(run.output(), c.output);
}

const FrameCase kFrames[] = {
    {"ResultThroughName", L"Function g(a)\ng = a * 2\nEnd Function\nout.Write g(4)", S_OK, "8"},
    {"ReturnOfLocalMoves", L"Function k()\nDim v\nv = \"mine\"\nReturn v\nEnd Function\nout.Write k()", S_OK, "mine"},
    {"ReturnOfGlobalCopies", L"Dim g\ng = \"kept\"\nFunction k()\nReturn g\nEnd Function\nx = k()\nout.Write x, g", S_OK,
     "kept kept"},
    {"ReturnInsideLoop",
     L"Function f()\nFor i = 1 To 5\nDo\nIf i = 3 Then Return i * 10\nExit Do\nLoop\nNext\nEnd Function\nout.Write f()",
     S_OK, "30"},
    {"ExitFunctionInsideFor",
     L"Function h(n)\nh = 0\nFor i = 1 To 10\nh = i\nIf i = n Then Exit Function\nNext\nEnd Function\nout.Write h(3), h(20)",
     S_OK, "3 10"},
    {"CallInForLimitWithoutParentheses",
     L"Function lim\nlim = 3\nEnd Function\nn = 0\nFor i = 1 To lim\nn = n + 1\nNext\nout.Write n", S_OK, "3"},
    {"CallInConditions",
     L"Function small(x)\nsmall = x < 3\nEnd Function\ni = 0\nDo While small(i)\ni = i + 1\nLoop\nIf small(1) Then out.Write i",
     S_OK, "3"},
    {"CallInSelector",
     L"Function two()\ntwo = 2\nEnd Function\nSelect Case two()\nCase 1\nout.Write 1\nCase 2\nout.Write 2\nEnd Select",
     S_OK, "2"},
    {"UndeclaredPageVariableSeenInClass",
     L"shared = 5\nClass C\nFunction Show()\nShow = shared\nEnd Function\nEnd Class\nSet c = New C\nout.Write c.Show()",
     S_OK, "5"},
    {"SkipPerformsGotoZero",
     L"On Error Goto Catch\nout.Write 1\nOn Error Catch\nout.Write 2\nOn Error Goto 0\nx = 1 / 0\nout.Write 3", E_FAIL,
     "1"},
    {"NewFailureReplacesResumedNumber",
     L"On Error Resume Next\nout.Nope\nout.Write Err.Number\nout.Fail\nout.Write Err.Number\nx = 1 / 0\n"
     L"out.Write Err.Number\nx = \"a\" - 1\nout.Write Err.Number",
     S_OK, "438,51,11,51"},
    {"SuccessfulCallKeepsResumedError",
     L"On Error Resume Next\nout.Fail\nx = out.Count\nout.Write Err.Number & \"/\" & x", S_OK, "51/3"},
    {"FunctionWithoutParenthesesInExpressions",
     L"Function Foo\nFoo = \"n\"\nEnd Function\nFunction Two\nTwo = 2\nEnd Function\nx = Foo & \"a\"\n"
     L"y = Two + 1\nz = Two * Two - 1\nIf Foo = \"n\" Then out.Write x, y, z",
     S_OK, "na 3 3"},
    {"SubCallStatementKeepsUnarySign", L"Sub Show(v)\nout.Write v\nEnd Sub\nShow -1\nShow - 2", S_OK, "-1,-2"},
};
INSTANTIATE_TEST_SUITE_P(Procedures, Frames, ::testing::ValuesIn(kFrames), case_name);

TEST(Frames, SkipPerformingGotoZeroLeavesTheDivisionError) {
  ScriptRun run(L"On Error Goto Catch\nOn Error Catch\nOn Error Goto 0\nx = 1 / 0");
  EXPECT_EQ(run.err().wCode, 11);
  EXPECT_EQ(run.description(), "Div by 0");
}

TEST(Frames, RecursionEndsWithMemoryOverOnTheCallingLine) {
  ScriptRun run(L"Function r(n)\nr = r(n + 1)\nEnd Function\nx = r(1)");
  EXPECT_EQ(run.hr, E_FAIL);
  EXPECT_EQ(run.err().scode, 2);
  EXPECT_EQ(run.description(), "Memory over");
  EXPECT_EQ(run.err().dwHelpContext, 2u);
}

}  // namespace
