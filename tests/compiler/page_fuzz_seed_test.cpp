// The page compiler fuzz target's seeds replayed through its entry function,
// whole and cut before and after each byte that opens or closes a piece (a
// file, a block, a directive, a quoted name), so the normal builds check what
// the fuzzer starts from.
#include <gtest/gtest.h>

#include <cstring>

#include "fuzz/fuzz_page_compiler.h"

namespace {

TEST(PageCompilerFuzzSeeds, KeepTheInvariantsWholeAndCut) {
  for (const std::string& seed : halv_fuzz::page_compiler_seed_inputs()) {
    SCOPED_TRACE(seed.substr(0, 40));
    const auto* bytes = reinterpret_cast<const uint8_t*>(seed.data());
    ASSERT_TRUE(halv_fuzz::fuzz_page_compiler_one(bytes, seed.size()));
    for (size_t at = 0; at < seed.size(); ++at) {
      if (!std::strchr("\x01<>%@#\"\n-=", seed[at])) continue;
      ASSERT_TRUE(halv_fuzz::fuzz_page_compiler_one(bytes, at)) << at;
      ASSERT_TRUE(halv_fuzz::fuzz_page_compiler_one(bytes, at + 1)) << at + 1;
    }
  }
}

}  // namespace
