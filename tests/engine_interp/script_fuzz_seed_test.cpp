// The script fuzz target's seeds replayed through its entry function: each is
// a script that runs to its end, and a script that never ends is stopped by
// the target's watchdog, so the fuzzer can neither hang nor start from texts
// that fail at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fuzz/fuzz_script.h"

namespace {

bool run(const std::string& text, bool* failed) {
  return halv_fuzz::fuzz_script_one(reinterpret_cast<const uint8_t*>(text.data()), text.size(), failed);
}

TEST(ScriptFuzzSeeds, EachRunsToItsEnd) {
  for (const std::string& seed : halv_fuzz::script_seed_inputs()) {
    SCOPED_TRACE(seed.substr(0, seed.find('\n')));
    bool failed = true;
    ASSERT_TRUE(run(seed, &failed));
    EXPECT_FALSE(failed);
  }
}

TEST(ScriptFuzzSeeds, AnEndlessRunIsInterrupted) {
  const auto start = std::chrono::steady_clock::now();
  bool failed = false;
  ASSERT_TRUE(run("Do : Loop", &failed));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(ScriptFuzzSeeds, BigNumbersAndCompileErrorsAreSkippedOrReported) {
  bool failed = false;
  ASSERT_TRUE(run("x = String(99999999, \"x\")", &failed));
  EXPECT_TRUE(failed);  // not run: sizes like this only measure the allocator
  ASSERT_TRUE(run("If Then Else", &failed));
  EXPECT_TRUE(failed);
}

}  // namespace
