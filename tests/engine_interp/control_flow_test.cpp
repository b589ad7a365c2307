// Statements as the processor holds them: the stacks a reset empties, the
// interrupt flag, the frames _DUMP_ shows. What statements write is checked
// by the script files in tests/scripts/processor/control_flow.
#include <gtest/gtest.h>

#include "engine_interp/interp_fixture.h"

using namespace interp_test;

namespace {

TEST(Reset, ReturnsEveryStackToItsBottom) {
  ScriptRun run(L"Dim g\ng = 5\nFor i = 1 To 3\nDo\nx = 1\nIf x = 1 Then\nDo While False\nx = 2\n", false);
  ASSERT_NE(run.proc->run(), S_OK);
  EXPECT_EQ(narrow(run.proc->m_run.m_err->bstrDescription), "Not found 'loop'");
  run.proc->reset();
  EXPECT_EQ(run.proc->m_run.scope.size(), 1u);
  EXPECT_EQ(run.proc->m_run.atdim.size(), 1u);
  EXPECT_EQ(run.proc->m_run.with.size(), 1u);
  EXPECT_EQ(run.proc->m_run.onerr.size(), 1u);
  EXPECT_EQ(run.proc->m_run.m_ctx.size(), 1u);
  EXPECT_TRUE(run.proc->m_run.stack.empty());
  EXPECT_TRUE(run.proc->m_run.m_mode == &CProcessor::clock_);
  EXPECT_EQ(run.proc->m_run.m_err->wCode, 0);
  // The global scope is a fresh copy of the initial values.
  ASSERT_FALSE(run.proc->m_run.scope[0].empty());
  EXPECT_EQ(run.proc->m_run.scope[0][0].vt, VT_EMPTY);
}

TEST(Interrupt, EndsTheRunAsAtTheEndOfTheProgram) {
  ScriptRun run(L"out.Write 1\nout.Stop\nDo\nout.Write 2\nLoop");
  EXPECT_EQ(run.hr, S_OK);
  EXPECT_EQ(run.output(), "1");
  EXPECT_TRUE(run.proc->m_run.m_mode == &CProcessor::clock_);
  // A reset clears the flag, so the next run goes through.
  run.proc->reset();
  run.probe.written.clear();
  run.proc->m_run.m_pc = 0;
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
  const std::vector<std::string> expected = {"VTX_GROUND", "VTX_INST:INST_stmt_for", "VTX_NONE",      "VTX_LITERAL",
                                             "VTX_NONE",   "VTX_INST:INST_op_step",  "VTX_PCFORNEXT", "VTX_GROUND"};
  EXPECT_EQ(kinds, expected) << text;
  EXPECT_NE(text.find("-m_mode clock_\n"), std::string::npos);
  EXPECT_NE(text.find("-//\n"), std::string::npos);
}

}  // namespace
