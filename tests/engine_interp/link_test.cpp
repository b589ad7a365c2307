// The value linking folds a built-in constant into. What each name is bound
// to is checked by tests/scripts/processor/link.
#include <gtest/gtest.h>

#include "engine_interp/interp_fixture.h"

using namespace interp_test;

namespace {

TEST(Link, FoldedConstantHasItsValue) {
  ScriptRun run(L"x = vbObjectError", false);
  const CodeEntry& e = run.program->code[3];
  EXPECT_EQ(e.value.vt, VT_I8);
  EXPECT_EQ(e.value.llVal, -2147221504LL);
}

}  // namespace
