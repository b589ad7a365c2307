// Gap reports held back by a caller that tries an operation ahead of the code
// that runs it anyway: counted, not printed, and printed again once released.
#include <gtest/gtest.h>

#include <string>

#include "kel.h"
#include "stdout_capture.h"

using kel_test::stdout_of;

namespace {

// A conversion the layer does not handle: Null to a whole number.
HRESULT unhandled_conversion() {
  VARIANT null_value, out;
  VariantInit(&null_value);
  VariantInit(&out);
  null_value.vt = VT_NULL;
  return VariantChangeType(&out, &null_value, 0, VT_I8);
}

const std::string kReport = "###VariantChangeType: Implement here 'kel.cpp' line 1445. (vt:1->20)\n";

TEST(GapReports, HeldReportsAreCountedNotPrinted) {
  unsigned int held = 99;
  std::string printed = stdout_of([&] {
    gap_reports_hold();
    EXPECT_TRUE(FAILED(unhandled_conversion()));
    EXPECT_TRUE(FAILED(unhandled_conversion()));
    held = gap_reports_release();
  });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(held, 2u);
  // Released, the same case prints again.
  EXPECT_EQ(stdout_of([] { unhandled_conversion(); }), kReport);
}

TEST(GapReports, HoldsNestAndEachOuterHoldStartsAtZero) {
  std::string printed = stdout_of([] {
    gap_reports_hold();
    gap_reports_hold();
    unhandled_conversion();
    EXPECT_EQ(gap_reports_release(), 1u);
    // The outer hold still holds.
    unhandled_conversion();
    EXPECT_EQ(gap_reports_release(), 2u);
    gap_reports_hold();
    EXPECT_EQ(gap_reports_release(), 0u);
    // A release without a hold changes nothing.
    EXPECT_EQ(gap_reports_release(), 0u);
  });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(stdout_of([] { unhandled_conversion(); }), kReport);
}

}  // namespace
