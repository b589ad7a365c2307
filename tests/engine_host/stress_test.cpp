// Scripts too slow for the sanitized stage, run with the Release build only,
// each on a thread with a small native stack.
#include <gtest/gtest.h>

#include "engine_host/engine_host.h"

// A linked list of 1,000,000 script objects: the release must not recurse
// once per node.
TEST(LongObjectChain, MillionNodeListIsBuiltAndReleased) {
  engine_host::Outcome got = engine_host::run_script(
      L"Class N\n Public Kid\nEnd Class\nSet r = New N\nSet c = r\nFor i = 2 To 1000000\n Set n = New N\n"
      L" Set c.Kid = n\n Set c = n\nNext\nSet n = Nothing\nSet c = Nothing\nSet r = Nothing\nout.Write \"freed\"\n");
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_TRUE(got.errors.empty());
  EXPECT_EQ(got.output, L"freed");
}

// A text that splits into more parts than an array may hold is refused
// before its parts are gathered; a count of parts keeps it within the limit.
TEST(HugeArrays, SplitBeyondElementLimit) {
  engine_host::Outcome refused = engine_host::run_script(
      L"s = String(16777216, \",\")\nout.Write \"a\"\nx = Split(s, \",\")\nout.Write \"no\"\n");
  EXPECT_EQ(refused.output, L"a");
  ASSERT_EQ(refused.errors.size(), 1u);
  EXPECT_EQ(refused.errors[0].wCode, 7);
  EXPECT_EQ(refused.errors[0].description, L"Out of memory");
  EXPECT_EQ(refused.errors[0].line, 2u);

  engine_host::Outcome counted = engine_host::run_script(
      L"s = String(16777216, \",\")\nx = Split(s, \",\", 5)\nout.Write UBound(x) & \"|\" & Len(x(4))\n");
  EXPECT_EQ(counted.hr, S_OK);
  EXPECT_TRUE(counted.errors.empty());
  EXPECT_EQ(counted.output, L"4|16777212");
}

// A RegExp over a text of 10 MB: searched where it lies, a Replace and an
// Execute of it made once, and a pattern that would backtrack through it for
// ever stopped by the limit on steps with error 5017.
TEST(HugeTexts, RegExpOverTenMegabytes) {
  engine_host::Outcome got = engine_host::run_script(
      L"s = String(10485760, \"a\") & \"b\"\nSet re = New RegExp\nre.Pattern = \"a*b$\"\n"
      L"out.Write re.Test(s) & \"|\"\nre.Pattern = \"b\"\n"
      L"out.Write Len(re.Replace(s, \"cd\")) & \"|\" & re.Execute(s)(0).FirstIndex & \"|\"\n"
      L"re.Pattern = \"^(a*)*c\"\nOn Error Resume Next\nfound = re.Test(s)\n"
      L"out.Write \"[\" & found & \"]\" & Err.Number & \" \" & Err.Description\n");
  EXPECT_EQ(got.hr, S_OK);
  EXPECT_TRUE(got.errors.empty());
  EXPECT_EQ(got.output, L"True|10485762|10485760|[]5017 Regular expression too complex");
}
