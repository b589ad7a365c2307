// An array element read at a computed subscript inside an expression
// (`k = words(i Mod n)`): the statement runs as one computed step where the
// subscript is made of operands, operators and built-ins, and is left to the
// words otherwise, with the same answer and the same error either way.
#include <gtest/gtest.h>

#include <string>

#include "engine_interp/fast_paths_compare.h"

namespace computed_subscripts_test {

using interp_test::expect_same_both_ways;
using interp_test::run_with_fast_paths;
using interp_test::wide;

// What every row starts from; the row's statement follows, then its answer.
constexpr const char* kSetup =
    "On Error Resume Next\nDim words, n, i, k, g(1, 1), idx\nwords = Split(\"a b c\", \" \")\nn = 3\ni = 5\n"
    "k = \"x\"\nidx = Array(0, 1)\ng(1, 0) = \"g\"\n";
constexpr const char* kAnswer = "out.Write k, Err.Number\n";

TEST(ComputedSubscripts, ReadInPlaceOrLeftToTheWords) {
  struct Row {
    const char* name;
    const char* statement;
    const char* output;
    bool fused;  // the statement itself ran as one computed step
  } rows[] = {
      {"remainder", "k = words(i Mod n)", "c 0", true},
      {"in_a_chain", "k = \"<\" & words(i - 4) & words(i - 5) & \">\"", "<ba> 0", true},
      {"built_in_inside", "k = words(Len(\"ab\"))", "c 0", true},
      {"narrow_integer", "k = words(CInt(i) - 4)", "b 0", true},
      {"bracketed", "k = words((i - 3) * 1)", "c 0", true},
      // A fraction is rounded by the array instruction, half to even.
      {"fraction", "k = words(i / 2)", "c 0", false},
      {"below_the_bounds", "k = words(i - 6)", "x 9", false},
      {"past_the_bounds", "k = words(i + 1)", "x 9", false},
      {"element_inside", "k = words(idx(1) + 1)", "c 0", false},
      {"two_dimensions", "k = g(i - 4, 0)", "g 0", false},
      {"not_an_array", "k = n(i - 4)", "x 13", false},
  };
  const std::string setup_only = std::string(kSetup) + kAnswer;
  const uint64_t before = run_with_fast_paths(wide(setup_only), true).fused;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::wstring script = wide(std::string(kSetup) + row.statement + "\n" + kAnswer);
    const auto on = expect_same_both_ways(script, row.output);
    EXPECT_EQ(on.fused - before, row.fused ? 1u : 0u);
  }
}

// A subscript computed in a For body, round after round: each round reads
// the element the round's counter names, and runs as many computed steps as
// the same body reading elements at plain subscripts.
TEST(ComputedSubscripts, EveryRoundReadsItsOwnElement) {
  const std::wstring head =
      L"Dim words, n, i, s, z, o\nwords = Split(\"a b c\", \" \")\nn = 3\nz = 0\no = 1\ns = \"\"\nFor i = 0 To 7\n";
  const std::wstring script = head + L"s = s & words(i Mod n) & words((i + 1) Mod n)\nNext\nout.Write s\n";
  const std::wstring plain = head + L"s = s & words(z) & words(o)\nNext\nout.Write s\n";
  const auto on = run_with_fast_paths(script, true);
  const auto off = run_with_fast_paths(script, false);
  EXPECT_EQ(on.output, "abbccaabbccaabbc");
  EXPECT_EQ(off.output, on.output);
  EXPECT_EQ(on.fused, run_with_fast_paths(plain, true).fused);
}

}  // namespace computed_subscripts_test
