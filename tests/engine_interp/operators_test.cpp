// Operators by family: precedence and association, comparisons with the
// literal rules, strict equality, string and number mixing, the assignment
// forms and the null-safe operators.
#include <gtest/gtest.h>

#include "engine_interp/interp_fixture.h"

using namespace interp_test;

namespace {

struct OutputCase {
  const char* name;
  const wchar_t* script;
  const char* output;
};

class ScriptOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(ScriptOutput, WritesExpected) {
  const OutputCase& c = GetParam();
  ScriptRun run(c.script);
  EXPECT_EQ(run.hr, S_OK) << run.description() << " scode " << run.err().scode;
  EXPECT_EQ(run.output(), c.output);
}

const OutputCase kPrecedence[] = {
    {"MulBeforeAdd", L"x = 1 + 2 * 3\nout.Write x", "7"},
    {"Grouping", L"x = (1 + 2) * 3\nout.Write x", "9"},
    {"SubtractionLeftAssociative", L"x = 10 - 2 - 3\nout.Write x", "5"},
    {"PowerLeftAssociative", L"x = 2 ^ 3 ^ 2\nout.Write x", "64"},
    {"UnaryMinusBindsTighterThanPower", L"x = -2 ^ 2\nout.Write x", "4"},
    {"ModAfterMul", L"x = 2 * 7 mod 4\nout.Write x", "2"},
    {"DivisionGivesDouble", L"x = 7 / 2\nout.Write x", "3.5"},
    {"ConcatAfterAdd", L"x = 1 + 2 & 3\nout.Write x", "33"},
    {"NestedGroups", L"x = ((2 + 3) * (4 - 1)) / 5\nout.Write x", "3"},
    {"DoubleNegation", L"x = - -3\nout.Write x", "3"},
    {"NotAfterComparison", L"x = False = not True\nout.Write x", "-1"},
    {"MultipleAssignment", L"a, b = 1, 2\nout.Write a, b", "1 2"},
    {"AssignmentOfComparison", L"b = 2 : c = 2\na = b = c\nout.Write a", "-1"},
    {"SecondSignOfArgumentList", L"a = 5 : b = 2\nout.Write a, -b", "5 -2"},
    {"ColonAssign", L"x := 4 * 2\nout.Write x", "8"},
    {"CaseInsensitiveNames", L"Total = 1\nout.Write TOTAL + total", "2"},
};
INSTANTIATE_TEST_SUITE_P(Precedence, ScriptOutput, ::testing::ValuesIn(kPrecedence), case_name);

const OutputCase kIncrements[] = {
    {"PostfixYieldsOldValue", L"i = 1\nx = i++\nout.Write x, i", "1 2"},
    {"PrefixYieldsNewValue", L"i = 1\nx = ++i\nout.Write x, i", "2 2"},
    {"PostfixDecrement", L"i = 5\nx = i--\nout.Write x, i", "5 4"},
    {"PrefixOfConstantIsEmpty", L"x = ++5\nout.Write x & \"|\"", "|"},
    {"StatementIncrement", L"i = 1\ni++\nout.Write i", "2"},
};
INSTANTIATE_TEST_SUITE_P(Increments, ScriptOutput, ::testing::ValuesIn(kIncrements), case_name);

const OutputCase kComparisons[] = {
    {"NumericLiteralComparesNumerically", L"x = \"9\"\nout.Write (x < 10)", "-1"},
    {"StringLiteralComparesAsText", L"x = 9\nout.Write (x < \"10\")", "0"},
    {"TextEqualsNumberLiteral", L"x = \"1\"\nout.Write (x = 1)", "-1"},
    {"LessEqualBothSpellings", L"a = 2 <= 2 : b = 2 =< 1 : c = 3 >= 3 : d = 1 => 2\nout.Write a, b, c, d", "-1 0 -1 0"},
    {"DoubleEqualsCompares", L"x = 3\nout.Write (x == 3)", "-1"},
    {"NotEqual", L"a = 1 <> 2 : b = 2 <> 2\nout.Write a, b", "-1 0"},
    {"NullNeverEqual", L"a = Null = Null : b = Null <> Null\nout.Write a, b", "0 -1"},
    {"ComparisonInCondition", L"x = 1\nIf x = 1 Then out.Write \"yes\"", "yes"},
    {"AndOrXor", L"a = True And False : b = True Or False : c = True Xor True\nout.Write a, b, c", "0 -1 0"},
    {"NotOfBoolean", L"x = Not False\nout.Write x", "-1"},
};
INSTANTIATE_TEST_SUITE_P(Comparisons, ScriptOutput, ::testing::ValuesIn(kComparisons), case_name);

const OutputCase kStrict[] = {
    {"SameTextIdentical", L"a = \"ab\" : b = \"ab\"\nout.Write (a === b)", "-1"},
    {"CaseDiffersNotIdentical", L"a = \"ab\" : b = \"AB\"\nc = a === b : d = a !== b\nout.Write c, d", "0 -1"},
    {"IntegerAndDoubleNotIdentical", L"a = 1 : b = 1.0\nc = a === b : d = a = b\nout.Write c, d", "0 -1"},
    {"EmptyIdentical", L"out.Write (x === y)", "-1"},
    {"SameObjectIdentical", L"a = out : b = out\nc = a === b : d = a Is b\nout.Write c, d", "-1 -1"},
    {"NothingIs", L"a = Nothing\nc = a Is Nothing : d = x Is Nothing\nout.Write c, d", "-1 0"},
};
INSTANTIATE_TEST_SUITE_P(Strict, ScriptOutput, ::testing::ValuesIn(kStrict), case_name);

const OutputCase kMixing[] = {
    {"ConcatNumberAndText", L"x = \"a\" & 1 & 2.5\nout.Write x", "a12.5"},
    {"ConcatBoolean", L"x = \"\" & True\nout.Write x", "True"},
    {"AddNumericText", L"x = \"2\" + 3\nout.Write x", "5"},
    {"ConcatEmpty", L"x = \"a\" & y & \"b\"\nout.Write x", "ab"},
    {"CopyOwnsItsText", L"x = \"a\" : y = x : x = \"b\"\nout.Write y", "a"},
    {"SelfAssignment", L"x = \"keep\" : x = x\nout.Write x", "keep"},
};
INSTANTIATE_TEST_SUITE_P(Mixing, ScriptOutput, ::testing::ValuesIn(kMixing), case_name);

const OutputCase kMembers[] = {
    {"PendingMemberSubtracts", L"x = out.Count - 1\nout.Write x", "2"},
    {"PendingMemberAdds", L"x = out.Count + 1\nout.Write x", "4"},
    {"PendingMemberMultiplies", L"x = out.Count * 2\nout.Write x", "6"},
    {"CallStatementSignIsArgument", L"out.Write -1", "-1"},
    {"PropertyPutAndGet", L"out.Value = 7\nout.Write out.Value", "7"},
    {"PropertyPutByColonAssign", L"out.Value := 8\nout.Write out.Value", "8"},
    {"DefaultMemberWithArgument", L"x = out(4)\nout.Write x", "40"},
    {"ComparisonPassedToMethod", L"x = 5\nout.Write x = 5", "-1"},
    {"MemberOfVariableObject", L"Set o = out\no.Write o.Count", "3"},
    {"WithBlock", L"With out\n.Value = 2\n.Write(.Value + 1)\nEnd With", "3"},
    {"BuiltinConstantFolded", L"x = vbObjectError + 1\nout.Write x", "2147745793"},
    {"BuiltinTextConstant", L"a = vbNewLine = vbLf : b = vbCrLf = vbLf\nout.Write a, b", "-1 0"},
};
INSTANTIATE_TEST_SUITE_P(Members, ScriptOutput, ::testing::ValuesIn(kMembers), case_name);

const OutputCase kNullSafe[] = {
    {"CoalesceMissing", L"x = y ?? 5\nout.Write x", "5"},
    {"CoalesceZeroKept", L"y = 0\nx = y ?? 5\nout.Write x", "0"},
    {"CoalesceNothing", L"y = Nothing\nx = y ?? 6\nout.Write x", "6"},
    {"CoalesceRightSideWhole", L"y = 7\nx = y ?? 1 + 2\nout.Write x", "7"},
    {"CoalesceMissingTakesExpression", L"x = y ?? 1 + 2\nout.Write x", "3"},
    {"NullSafeMemberOfEmpty", L"z = y?.Name\nb = y Is Nothing\nout.Write z & \"|\", b", "| 0"},
    {"NullSafeMemberOfObject", L"Set y = out\nz = y?.Count\nout.Write z", "3"},
};
INSTANTIATE_TEST_SUITE_P(NullSafe, ScriptOutput, ::testing::ValuesIn(kNullSafe), case_name);

TEST(SetAssignment, PutsByReferenceAndFallsBackToValue) {
  ScriptRun run(L"Set out.Ref = out\nSet out.Plain = out\nout.Value = 1");
  ASSERT_EQ(run.hr, S_OK) << run.description();
  ASSERT_EQ(run.probe.putFlags.size(), 3u);
  EXPECT_EQ(run.probe.putFlags[0], DISPATCH_PROPERTYPUTREF);
  // The object without a by-reference form receives the value by value.
  EXPECT_EQ(run.probe.putFlags[1], DISPATCH_PROPERTYPUT);
  EXPECT_EQ(run.probe.putFlags[2], DISPATCH_PROPERTYPUT);
}

}  // namespace
