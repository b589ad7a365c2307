// The head fuzz target's seeds replayed through its entry function, whole and
// cut at every byte, so the normal builds check what the fuzzer starts from.
#include <gtest/gtest.h>

#include "fuzz/fuzz_heads.h"

namespace {

TEST(HeadFuzzSeeds, KeepTheInvariantsWholeAndCut) {
  for (const std::string& seed : halv_fuzz::head_seed_inputs()) {
    SCOPED_TRACE(seed.substr(0, seed.find('\r')));
    for (size_t cut = 0; cut <= seed.size(); ++cut)
      ASSERT_TRUE(halv_fuzz::fuzz_request_head_one(reinterpret_cast<const uint8_t*>(seed.data()), cut)) << cut;
  }
}

}  // namespace
