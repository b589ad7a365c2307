// The body fuzz targets' seed corpus replayed through their entry functions,
// so the normal builds check what the fuzzers start from.
#include <gtest/gtest.h>

#include "fuzz/fuzz_bodies.h"
#include "objects/json_golden_bodies.h"
#include "objects/multipart_golden_bodies.h"

namespace {

TEST(FuzzSeedReplay, MultipartSeedsKeepTheInvariants) {
  const auto seeds = halv_fuzz::multipart_seed_inputs();
  const auto& golden = halv_test::multipart_golden_bodies();
  ASSERT_EQ(seeds.size(), golden.size());
  for (size_t i = 0; i < seeds.size(); ++i) {
    SCOPED_TRACE(golden[i].name);
    EXPECT_TRUE(halv_fuzz::fuzz_multipart_one(reinterpret_cast<const uint8_t*>(seeds[i].data()), seeds[i].size()));
  }
  EXPECT_TRUE(halv_fuzz::fuzz_multipart_one(nullptr, 0));
}

TEST(FuzzSeedReplay, JsonSeedsRoundTripThroughWriteJson) {
  const auto seeds = halv_fuzz::json_seed_inputs();
  const auto& golden = halv_test::json_golden_bodies();
  ASSERT_EQ(seeds.size(), golden.size());
  for (size_t i = 0; i < seeds.size(); ++i) {
    SCOPED_TRACE(golden[i].name);
    EXPECT_TRUE(halv_fuzz::fuzz_json_body_one(reinterpret_cast<const uint8_t*>(seeds[i].data()), seeds[i].size()));
  }
}

}  // namespace
