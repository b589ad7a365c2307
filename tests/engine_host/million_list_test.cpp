// A linked list of 1,000,000 script objects is built and released on a thread
// with a small native stack: the release must not recurse once per node.
// Slow under the sanitizers, so it runs with the Release build only.
#include <gtest/gtest.h>

#include "engine_host/engine_host.h"

TEST(LongObjectChain, MillionNodeListIsBuiltAndReleased) {
  engine_host::Outcome got = engine_host::run_script(
      L"Class N\n Public Kid\nEnd Class\nSet r = New N\nSet c = r\nFor i = 2 To 1000000\n Set n = New N\n"
      L" Set c.Kid = n\n Set c = n\nNext\nSet n = Nothing\nSet c = Nothing\nSet r = Nothing\nout.Write \"freed\"\n");
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_TRUE(got.errors.empty());
  EXPECT_EQ(got.output, L"freed");
}
