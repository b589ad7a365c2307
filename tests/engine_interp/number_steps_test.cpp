// Numbers in the quick steps: `If a <comparison> b Then` on numbers not
// both whole decided in one step, compared as the comparison's instruction
// compares them (doubles beside a number written in the program, otherwise
// whole numbers by value and anything else as doubles); +, - and * of a
// Double where the words compute them; expressions of several numbers; and
// `Case` values beside a whole number. Other values take the general way.
#include <gtest/gtest.h>

#include <string>

#include "engine_interp/fast_paths_compare.h"

namespace number_steps_test {

using interp_test::expect_same_both_ways;
using interp_test::run_with_fast_paths;
using interp_test::wide;

constexpr const char* kSetup = "On Error Resume Next\nDim a, b, r\n";
constexpr const char* kAnswer = "out.Write r, TypeName(a), TypeName(b), Err.Number\n";

TEST(NumberSteps, ConditionsDecidedInOneStepOrLeftToTheGeneralWay) {
  struct Row {
    const char* name;
    const char* values;     // sets a and b
    const char* condition;  // the If's condition
    const char* output;
    bool fused;  // the If itself runs as one step
  } rows[] = {
      {"double_above_literal", "a = 1050.5", "a > 1000", "yes Double Empty 0", true},
      {"double_equal_to_literal", "a = 0.5 * 2", "a = 1", "yes Double Empty 0", true},
      {"literal_on_the_left", "a = 2.5", "3 <= a", "no Double Empty 0", true},
      {"two_doubles_unequal_sums", "a = 0.1 + 0.2\nb = 0.3", "a > b", "yes Double Double 0", true},
      {"whole_beside_double", "a = 3\nb = 2.5", "a >= b", "yes Integer Double 0", true},
      {"narrow_whole_beside_double", "a = CInt(7)\nb = 7 * 1.0", "a <> b", "no Integer Double 0", true},
      {"negative_zero", "a = -0.0 * 1\nb = 0.0 * 1", "a = b", "yes Double Double 0", true},
      // Values that are no numbers take the general comparison.
      {"text_beside_literal", "a = \"12\"", "a > 5", "yes String Empty 0", false},
      {"empty_beside_double", "b = 0.5", "a < b", "yes Empty Double 0", false},
      {"boolean_beside_double", "a = True\nb = -0.5", "a < b", "yes Boolean Double 0", false},
      {"null_beside_double", "a = Null\nb = 1.5", "a < b", "no Null Double 0", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string head = std::string(kSetup) + row.values + "\n";
    const std::string chosen = row.output[0] == 'y' ? "r = \"yes\"\n" : "r = \"no\"\n";
    const std::wstring script = wide(head + "If " + row.condition +
                                     " Then\nr = \"yes\"\nElse\nr = \"no\"\nEnd If\n" + kAnswer);
    const auto on = expect_same_both_ways(script, row.output);
    // The If's own step, beside the same script running the chosen branch alone.
    if (row.fused) {
      const auto base = run_with_fast_paths(wide(head + chosen + kAnswer), true);
      EXPECT_EQ(on.fused - base.fused, 1u);
    }
  }
}

// The words compute an expression that calls a Function of several
// statements (its argument here): a Double beside a number there is the
// Automation function's double, overflow and all.
TEST(NumberSteps, DoubleArithmeticOfTheWords) {
  struct Row {
    const char* name;
    const char* values;      // sets a and b
    const char* expression;  // the argument computed by the words
    const char* output;
  } rows[] = {
      {"double_times_whole", "a = 7\nb = 0.5", "a * b", "3.5 Double 0"},
      {"whole_plus_double", "a = 7\nb = 0.25", "a + b", "7.25 Double 0"},
      {"double_minus_double", "a = 0.5\nb = 0.25", "a - b", "0.25 Double 0"},
      {"narrow_whole_times_double", "a = CInt(3)\nb = 1.5", "a * b", "4.5 Double 0"},
      {"literal_times_variable", "a = 4", "a * 0.5", "2 Double 0"},
      {"negative_zero_is_zero", "a = -0.5\nb = 0", "a * b", "0 Double 0"},
      {"overflow", "a = 1.7E+308\nb = 10", "a * b", " Empty 6"},
      {"text_beside_double", "a = \"2\"\nb = 0.5", "a * b", "1 Double 0"},
      {"empty_beside_double", "b = 0.5", "a + b", "0.5 Double 0"},
      {"null_beside_double", "a = Null\nb = 0.5", "a + b", " Null 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::wstring script = wide(
        std::string("On Error Resume Next\nFunction Same(v)\n Dim w\n w = v\n Same = w\nEnd Function\n"
                    "Dim a, b, r\n") +
        row.values + "\nr = Same(" + row.expression + ")\nout.Write r, TypeName(r), Err.Number\n");
    expect_same_both_ways(script, row.output);
  }
}

// `r = <expression>` of more than two operands and +, -, *, \ or Mod: the
// numbers those take in place worked out in one step, anything else (a text,
// Empty, Null, an overflow) by the general way, with the same answer.
TEST(NumberSteps, ExpressionsOfNumbers) {
  struct Row {
    const char* name;
    const char* values;  // sets a, b and c
    const char* expression;
    const char* output;
    bool quick;  // computed on the numbers' own stack
  } rows[] = {
      {"running_sum_of_products", "a = 1.5\nb = 2\nc = 3", "a + b * c", "7.5 Double 0", true},
      {"whole_numbers", "a = 7\nb = 2\nc = 3", "a - b * c", "1 Integer 0", true},
      {"remainder_and_quotient", "a = 17\nb = 5\nc = 4", "a Mod b + a \\ c", "6 Integer 0", true},
      {"narrow_whole_numbers", "a = CInt(2)\nb = CByte(3)\nc = 0.5", "a * b * c", "3 Double 0", true},
      {"literals_between", "a = 2\nb = 0.25", "a * 3 + b - 1", "5.25 Double 0", true},
      {"negative_zero_is_zero", "a = -0.5\nb = 0\nc = 0", "a * b + c * a", "0 Double 0", true},
      {"whole_overflow_to_double", "a = 9007199254740992\nb = 2000000000\nc = 2000000000", "b * c * b",
       "8E+27 Double 0", false},
      {"double_overflow", "a = 1.7E+308\nb = 10\nc = 1", "a * b + c", " Empty 6", false},
      {"division_by_zero", "a = 7\nb = 0\nc = 1", "a Mod b + c", " Empty 11", false},
      {"text_operand", "a = \"2\"\nb = 3\nc = 1", "a * b + c", "7 Double 0", false},
      {"empty_operand", "b = 3\nc = 1", "a * b + c", "1 Integer 0", false},
      {"null_operand", "a = Null\nb = 3\nc = 1", "a * b + c", " Null 0", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string head = std::string("On Error Resume Next\nDim a, b, c, r\n") + row.values + "\n";
    const std::string tail = "out.Write r, TypeName(r), Err.Number\n";
    const std::wstring script = wide(head + "r = " + row.expression + "\n" + tail);
    const auto on = expect_same_both_ways(script, row.output);
    if (row.quick) {
      const auto base = run_with_fast_paths(wide(head + tail), true);
      EXPECT_EQ(on.fused - base.fused, 1u);
    }
  }
}

// `Case` values beside a selector: two whole numbers compared at once, as
// the general comparison compares them; anything else by that comparison.
TEST(NumberSteps, CaseValuesOfWholeNumbers) {
  struct Row {
    const char* name;
    const char* selector;
    const char* output;
  } rows[] = {
      {"first_case", "a = 1", "one 0"},
      {"second_case", "a = 7", "several 0"},
      {"among_several_values", "a = 3", "several 0"},
      {"variable_case_value", "a = 12", "variable 0"},
      {"no_case", "a = 40", "else 0"},
      {"negative", "a = -1", "negative 0"},
      {"double_selector", "a = 3.0 * 1", "several 0"},
      {"fraction_selector", "a = 1.5", "else 0"},
      {"text_selector", "a = \"1\"", "one 0"},
      {"empty_selector", "a = Empty", "else 0"},
      {"null_selector", "a = Null", "else 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::wstring script = wide(
        std::string("On Error Resume Next\nDim a, b, r\nb = 12\n") + row.selector +
        "\nSelect Case a\nCase 1\nr = \"one\"\nCase 2, 3, 7\nr = \"several\"\nCase b\nr = \"variable\"\n"
        "Case -1\nr = \"negative\"\nCase Else\nr = \"else\"\nEnd Select\nout.Write r, Err.Number\n");
    expect_same_both_ways(script, row.output);
  }
}

}  // namespace number_steps_test
