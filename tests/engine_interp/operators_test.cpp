// The flags a Set assignment puts with. What the operators give is checked by
// the script files in tests/scripts/processor/operators.
#include <gtest/gtest.h>

#include "engine_interp/interp_fixture.h"

using namespace interp_test;

namespace {

TEST(SetAssignment, PutsByReferenceAndFallsBackToValue) {
  ScriptRun run(L"Set out.Ref = out\nSet out.Plain = out\nout.Value = 1");
  ASSERT_EQ(run.hr, S_OK) << run.description();
  ASSERT_EQ(run.probe.putFlags.size(), 3u);
  EXPECT_EQ(run.probe.putFlags[0], DISPATCH_PROPERTYPUTREF);
  // The object without a by-reference form receives the value by value.
  EXPECT_EQ(run.probe.putFlags[1], DISPATCH_PROPERTYPUT);
  EXPECT_EQ(run.probe.putFlags[2], DISPATCH_PROPERTYPUT);
}

}  // namespace
