// `r = a & b & ...` over operands alone: texts joined at once into one text
// of their length; any other value (a number, Empty, Null) by the general
// way, with the same answer either way.
#include <gtest/gtest.h>

#include <string>

#include "engine_interp/fast_paths_compare.h"

namespace text_joins_test {

using interp_test::expect_same_both_ways;
using interp_test::wide;

TEST(TextJoins, JoinedAtOnceOrByTheGeneralWay) {
  struct Row {
    const char* name;
    const char* values;  // sets a, b and r
    const char* expression;
    const char* output;  // r, its length and type, Err.Number
  } rows[] = {
      {"three_texts", "a = \"<\"\nb = \"b\"", "a & b & \">\"", "<b> 3 String 0"},
      {"empty_texts", "a = \"\"\nb = \"\"", "a & b & \"\"", " 0 String 0"},
      {"long_texts", "a = Space(40)\nb = \"|\"", "a & b & a & b",
       "                                        |"
       "                                        | 82 String 0"},
      {"target_among_the_texts", "r = \"x\"", "\"<\" & r & \">\" & r", "<x>x 4 String 0"},
      {"texts_in_brackets", "a = \"a\"\nb = \"b\"", "a & (b & a) & b", "abab 4 String 0"},
      {"number_among_the_texts", "a = 5\nb = 2.5", "\"<\" & a & b & \">\"", "<52.5> 6 String 0"},
      {"empty_among_the_texts", "b = \"b\"", "\"<\" & a & b", "<b 2 String 0"},
      {"null_among_the_texts", "a = Null\nb = \"b\"", "\"<\" & a & b", "<b 2 String 0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::wstring script = wide(std::string("On Error Resume Next\nDim a, b, r\n") + row.values +
                                     "\nr = " + row.expression + "\nout.Write r, Len(r), TypeName(r), Err.Number\n");
    expect_same_both_ways(script, row.output);
  }
}

}  // namespace text_joins_test
