// Statements: If chains, Select Case, the Do and For loops, exits, Goto,
// With, and CRLF and single-line forms behaving like their LF and block forms.
#include <gtest/gtest.h>

#include "engine_interp/interp_fixture.h"

using namespace interp_test;

namespace {

struct FlowCase {
  const char* name;
  const wchar_t* script;
  const char* output;
};

class Flow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(Flow, WritesExpected) {
  const FlowCase& c = GetParam();
  ScriptRun run(c.script);
  EXPECT_EQ(run.hr, S_OK) << run.description() << " scode " << run.err().scode << " line "
                          << run.err().dwHelpContext;
  EXPECT_EQ(run.output(), c.output);
}

const FlowCase kIf[] = {
    {"ThenBranch", L"x = 1\nIf x = 1 Then\nout.Write \"a\"\nElse\nout.Write \"b\"\nEnd If\nout.Write \"c\"", "a,c"},
    {"ElseBranch", L"x = 2\nIf x = 1 Then\nout.Write \"a\"\nElse\nout.Write \"b\"\nEnd If", "b"},
    {"ElseIfChain",
     L"x = 3\nIf x = 1 Then\nout.Write 1\nElseIf x = 2 Then\nout.Write 2\nElseIf x = 3 Then\nout.Write 3\n"
     L"ElseIf x = 3 Then\nout.Write 33\nElse\nout.Write 4\nEnd If",
     "3"},
    {"NestedSkippedByDepth",
     L"If False Then\nIf True Then\nout.Write 1\nElse\nout.Write 2\nEnd If\nElse\nout.Write 3\nEnd If", "3"},
    {"NestedInTakenBranch",
     L"If True Then\nIf False Then\nout.Write 1\nEnd If\nout.Write 2\nElse\nout.Write 3\nEnd If", "2"},
    {"NumberConditionConverted", L"If 1 Then out.Write \"number\"\nIf 0 Then out.Write \"zero\"\nout.Write \"end\"", "number,end"},
    {"SingleLineFalseSkipsOnlyItsLine", L"If 1 = 2 Then out.Write \"no\"\nout.Write \"yes\"", "yes"},
    {"SingleLineWithElse", L"If 1 = 2 Then out.Write \"a\" Else out.Write \"b\"\nout.Write \"c\"", "b,c"},
    {"SingleLineTrue", L"If 2 = 2 Then out.Write \"a\" : out.Write \"b\"\nout.Write \"c\"", "a,b,c"},
    {"CrlfBlock", L"x = 1\r\nIf x = 1 Then\r\nout.Write \"a\"\r\nElse\r\nout.Write \"b\"\r\nEnd If\r\n", "a"},
    {"CrlfSingleLine", L"If 1 = 2 Then out.Write \"no\"\r\nout.Write \"yes\"\r\n", "yes"},
};
INSTANTIATE_TEST_SUITE_P(If, Flow, ::testing::ValuesIn(kIf), case_name);

const FlowCase kSelect[] = {
    {"FirstMatchOnly",
     L"x = 2\nSelect Case x\nCase 1\nout.Write 1\nCase 2\nout.Write 2\nCase 2\nout.Write 22\nCase Else\n"
     L"out.Write 0\nEnd Select\nout.Write \"end\"",
     "2,end"},
    {"ListOfValues", L"x = 5\nSelect Case x\nCase 1, 5, 9\nout.Write \"hit\"\nEnd Select", "hit"},
    {"CaseElse", L"x = 7\nSelect Case x\nCase 1\nout.Write 1\nCase Else\nout.Write \"else\"\nEnd Select", "else"},
    {"NoMatch", L"x = 7\nSelect Case x\nCase 1\nout.Write 1\nEnd Select\nout.Write \"after\"", "after"},
    {"TextMatchesNumberAsInACondition",
     L"x = \"1\"\nSelect Case x\nCase 1\nout.Write \"number\"\nCase Else\nout.Write \"text\"\nEnd Select", "number"},
    {"NestedSelectSkipped",
     L"x = 2\nSelect Case x\nCase 1\nSelect Case x\nCase 2\nout.Write \"inner\"\nEnd Select\nCase 2\n"
     L"out.Write \"outer\"\nEnd Select",
     "outer"},
};
INSTANTIATE_TEST_SUITE_P(Select, Flow, ::testing::ValuesIn(kSelect), case_name);

const FlowCase kLoops[] = {
    {"DoWhile", L"i = 0\nDo While i < 3\ni = i + 1\nLoop\nout.Write i", "3"},
    {"DoWhileFalseSkipsBody", L"i = 5\nDo While i < 3\nout.Write \"body\"\nLoop\nout.Write i", "5"},
    {"DoUntil", L"i = 0\nDo Until i = 4\ni = i + 1\nLoop\nout.Write i", "4"},
    {"LoopUntilRunsOnce", L"i = 0\nDo\ni = i + 1\nLoop Until True\nout.Write i", "1"},
    {"LoopWhile", L"i = 0\nDo\ni = i + 1\nLoop While i < 5\nout.Write i", "5"},
    {"WhileWend", L"i = 0\nWhile i < 2\ni = i + 1\nWend\nout.Write i", "2"},
    {"ExitDo", L"i = 0\nDo\ni = i + 1\nIf i = 3 Then Exit Do\nLoop\nout.Write i", "3"},
    {"ExitDoThroughFor",
     L"n = 0\nDo\nFor j = 1 To 5\nn = n + 1\nIf j = 2 Then Exit Do\nNext\nLoop\nout.Write n", "2"},
    {"ForCounts", L"For i = 1 To 3\nout.Write i\nNext\nout.Write i", "1,2,3,4"},
    {"ForStepDown", L"For i = 3 To 1 Step -1\nout.Write i\nNext", "3,2,1"},
    {"ForEmptyRange", L"For i = 1 To 0\nout.Write i\nNext\nout.Write \"done\"", "done"},
    {"ForFractionalStep", L"n = 0\nFor i = 0 To 1 Step 0.25\nn = n + 1\nNext\nout.Write n", "5"},
    {"ForComputedLimit", L"n = 0\nFor i = 1 To 10 / 4\nn = n + 1\nNext\nout.Write n", "2"},
    {"ForNested", L"n = 0\nFor i = 1 To 3\nFor j = 1 To 2\nn = n + 1\nNext\nNext\nout.Write n", "6"},
    {"ExitForWithVariableAfterNext", L"For i = 1 To 9\nIf i = 2 Then Exit For\nNext i\nout.Write i", "2"},
    {"ForEachArray", L"Dim a(2)\na(0) = \"x\" : a(1) = \"y\" : a(2) = \"z\"\nFor Each v In a\nout.Write v\nNext", "x,y,z"},
    {"ForEachExit", L"Dim a(3)\nFor Each v In a\nn = n + 1\nExit For\nNext\nout.Write n", "1"},
    {"ForEachTwoDimensionsVisitsFirst", L"Dim a(1, 2)\nn = 0\nFor Each v In a\nn = n + 1\nNext\nout.Write n", "2"},
};
INSTANTIATE_TEST_SUITE_P(Loops, Flow, ::testing::ValuesIn(kLoops), case_name);

const FlowCase kJumps[] = {
    {"GotoForward", L"out.Write 1\nGoto @skip\nout.Write 2\n@skip\nout.Write 3", "1,3"},
    {"GotoOutOfLoop", L"i = 0\nDo\ni = i + 1\nIf i = 2 Then Goto @done\nLoop\n@done\nout.Write i", "2"},
    {"GotoBackward", L"i = 0\n@again\ni = i + 1\nIf i < 3 Then Goto @again\nout.Write i", "3"},
    {"GotoNumberLabel", L"Goto 20\nout.Write 1\n20 out.Write 2", "2"},
    {"GotoOverSelect", L"Goto @after\nSelect Case 1\nCase 1\nout.Write 1\nEnd Select\n@after\nout.Write 2", "2"},
    {"WithNested",
     L"Set o = out\nWith o\n.Value = 1\nWith out\n.Value = .Value + 1\nEnd With\nEnd With\nout.Write out.Value", "2"},
    {"StatementsAfterColon", L"x = 1 : y = 2 : out.Write x + y", "3"},
};
INSTANTIATE_TEST_SUITE_P(Jumps, Flow, ::testing::ValuesIn(kJumps), case_name);

const FlowCase kArrays[] = {
    {"RowMajorLastElement", L"Dim a(2, 3)\na(2, 3) = \"last\" : a(0, 1) = \"second\"\nout.Write a(2, 3), a(0, 1)",
     "last second"},
    {"DoubleSubscriptConvertedOnWrite", L"Dim a(2)\na(1.0) = 5\nout.Write a(1)", "5"},
    {"TextSubscriptConvertedOnWrite", L"Dim a(2)\na(\"2\") = 7\nout.Write a(2)", "7"},
    {"ElementCopyIsIndependent", L"Dim a(1)\nx = \"v\"\na(0) = x\nx = \"w\"\nout.Write a(0)", "v"},
    {"ElementAssignByColon", L"Dim a(1)\na(1) := 9\nout.Write a(1)", "9"},
};
INSTANTIATE_TEST_SUITE_P(Arrays, Flow, ::testing::ValuesIn(kArrays), case_name);

TEST(Reset, ReturnsEveryStackToItsBottom) {
  ScriptRun run(L"Dim g\ng = 5\nFor i = 1 To 3\nDo\nx = 1\nIf x = 1 Then\nDo While False\nx = 2\n", false);
  ASSERT_NE(run.proc->run(), S_OK);
  EXPECT_EQ(narrow(run.proc->m_err->bstrDescription), "Not found 'loop'");
  run.proc->reset();
  EXPECT_EQ(run.proc->scope.size(), 1u);
  EXPECT_EQ(run.proc->atdim.size(), 1u);
  EXPECT_EQ(run.proc->with.size(), 1u);
  EXPECT_EQ(run.proc->onerr.size(), 1u);
  EXPECT_EQ(run.proc->m_ctx.size(), 1u);
  EXPECT_TRUE(run.proc->stack.empty());
  EXPECT_TRUE(run.proc->m_mode == &CProcessor::clock_);
  EXPECT_EQ(run.proc->m_err->wCode, 0);
  // The global scope is a fresh copy of the initial values.
  ASSERT_FALSE(run.proc->scope[0].empty());
  EXPECT_EQ(run.proc->scope[0][0].vt, VT_EMPTY);
}

TEST(Interrupt, EndsTheRunAsAtTheEndOfTheProgram) {
  ScriptRun run(L"out.Write 1\nout.Stop\nDo\nout.Write 2\nLoop");
  EXPECT_EQ(run.hr, S_OK);
  EXPECT_EQ(run.output(), "1");
  EXPECT_TRUE(run.proc->m_mode == &CProcessor::clock_);
  // A reset clears the flag, so the next run goes through.
  run.proc->reset();
  run.probe.written.clear();
  run.proc->m_pc = 0;
  EXPECT_EQ(run.proc->interrupted(), false);
}

}  // namespace

namespace {

TEST(Dump, ShowsAnOpenForFrame) {
  ::testing::internal::CaptureStdout();
  ScriptRun run(L"For i = 1 To 3\n_DUMP_\nExit For\nNext");
  std::string text = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(run.hr, S_OK) << run.description();
  std::vector<std::string> kinds;
  std::size_t at = 0;
  while ((at = text.find("-stack vt:", at)) != std::string::npos) {
    std::size_t open = text.find("wR:", at) + 3;
    std::size_t close = text.find(',', open);
    std::string kind = text.substr(open, close - open);
    while (!kind.empty() && kind.back() == ' ') kind.pop_back();
    if (kind == "VTX_INST") {
      std::size_t name = text.find("[i:", close) + 3;
      kind.push_back(':');
      kind.append(text, name, text.find(' ', name) - name);
    }
    kinds.push_back(kind);
    at = close;
  }
  const std::vector<std::string> expected = {"VTX_GROUND",  "VTX_INST:INST_stmt_for", "VTX_NONE",
                                             "VTX_LITERAL", "VTX_NONE",               "VTX_INST:INST_op_step",
                                             "VTX_PCFORNEXT", "VTX_GROUND"};
  EXPECT_EQ(kinds, expected) << text;
  EXPECT_NE(text.find("-m_mode clock_\n"), std::string::npos);
  EXPECT_NE(text.find("-//\n"), std::string::npos);
}

}  // namespace
