// `X(i) = <expression>`: an element of a one-dimensional array replaced in
// one computed step where the subscript is a literal or a variable inside
// the bounds and nothing the statement reads or replaces runs script; left
// to the words otherwise, with the same answer and the same error either way.
#include <gtest/gtest.h>

#include <string>

#include "engine_interp/fast_paths_compare.h"

namespace element_puts_test {

using interp_test::expect_same_both_ways;
using interp_test::run_with_fast_paths;
using interp_test::wide;

// What every row starts from; the row's statements follow, then the answer.
constexpr const char* kSetup =
    "On Error Resume Next\nDim a, b(2), g(1, 1), i, n, t, v\na = Array(1, 2, 3)\ni = 1\nn = 10\nt = \"abc\"\n";
constexpr const char* kAnswer = "out.Write a(0), a(1), a(2), b(1), g(1, 0), Err.Number\n";

TEST(ElementPuts, ReplacedInPlaceOrLeftToTheWords) {
  struct Row {
    const char* name;
    const char* before;     // run first, never counted
    const char* statement;  // the statement whose fusing is checked
    const char* output;
    bool fused;
  } rows[] = {
      {"whole_number", "", "a(i) = 5", "1 5 3   0", true},
      {"computed", "", "a(i) = i * 2.5", "1 2.5 3   0", true},
      {"joined_text", "", "a(2) = \"x\" & i", "1 2 x1   0", true},
      {"fixed_size_array", "", "b(i) = t & \"!\"", "1 2 3 abc!  0", true},
      // A variable's text is copied: appending to the variable afterwards
      // leaves the element as it was.
      {"copy_of_a_variable", "", "a(0) = t\nt = t & \"d\"", "abc 2 3   0", true},
      {"past_the_bounds", "", "a(n) = 1", "1 2 3   9", false},
      {"fraction_subscript", "v = 1.5", "a(v) = 7", "1 2 7   0", false},
      // The old value is an object, whose release may run script.
      {"object_replaced", "Set a(1) = out", "a(1) = 4", "1 4 3   0", false},
      // Elements read in the expression, at plain and computed subscripts.
      {"counter", "", "a(i) = a(i) + 1", "1 3 3   0", true},
      {"element_of_another_array", "", "b(i) = a(i + 1) & \"!\"", "1 2 3 3!  0", true},
      // An object from an element, and a member call: the words ask them.
      {"object_element_read", "Set a(0) = out", "b(i) = a(0) & \"x\"\na(0) = 0", "0 2 3   51", false},
      {"member_call", "", "b(i) = out.Fail & \"x\"", "1 2 3   51", false},
      {"two_dimensions", "", "g(1, 0) = 8", "1 2 3  8 0", false},
      {"not_an_array", "", "n(1) = 2", "1 2 3   13", false},
      // An object's default member put after its read: this one takes no put.
      {"object_default_member", "Set v = out", "v(i) = v(2) + 1", "1 2 3   450", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string head = std::string(kSetup) + row.before + "\n";
    const std::wstring script = wide(head + row.statement + "\n" + kAnswer);
    const auto on = expect_same_both_ways(script, row.output);
    // The statement's own step, beside what the same script runs fused
    // without its first line (the lines after it stay in both).
    const std::string statement = row.statement;
    const std::size_t line_end = statement.find('\n');
    const std::string rest = line_end == std::string::npos ? "" : statement.substr(line_end + 1) + "\n";
    const auto base = run_with_fast_paths(wide(head + rest + kAnswer), true);
    EXPECT_EQ(on.fused - base.fused, row.fused ? 1u : 0u);
  }
}

// In a For body the element is the round's own: the body's rounds run
// bound, while an element locked by For Each is left to the words.
TEST(ElementPuts, RoundsAndLockedArrays) {
  const std::wstring script =
      L"Dim a(4), i, s, v\nFor i = 0 To 4\na(i) = i * i\nNext\ns = Join(a, \",\")\n"
      L"For Each v In a\na(0) = v + 100\nNext\nout.Write s, a(0)\n";
  const auto on = run_with_fast_paths(script, true);
  const auto off = run_with_fast_paths(script, false);
  EXPECT_EQ(on.output, "0,1,4,9,16 116");
  EXPECT_EQ(off.output, on.output);
  EXPECT_EQ(on.globals, off.globals);
}

}  // namespace element_puts_test
