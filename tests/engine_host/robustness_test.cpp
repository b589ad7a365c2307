// Scripts that once took the whole process down or misread their arguments:
// signs at the start of an argument, page variables read from class methods,
// script reached through nested host calls, long object chains, huge and
// deeply nested arrays. Every script runs on a thread with a small native
// stack, as a connection thread of a host may have, and must end with its
// output or a clean script error.
#include <gtest/gtest.h>

#include "engine_host/engine_host.h"
#include "row_name.h"

namespace {

using engine_host::Outcome;
using engine_host::run_script;

// One row of a table: a script, the output it must leave, and, when scode is not 0, the single
// error it must report. Rows that list only name, script and output leave scode and line at 0 and
// description null, so they are success rows.
struct ScriptCase {
  const char* name;
  const wchar_t* script;
  // Compared in both outcomes, so an error row also fixes what was written before the error
  // stopped the run, e.g. "ab" in DimInProcedureWhenCalled.
  const wchar_t* output;
  long scode;                 // 0: the script runs to its end
  const wchar_t* description;  // of the reported error
  ULONG line;                 // 0-based host line of the reported error
};

// Makes gtest print a row by its name instead of the raw bytes of the struct when it reports a
// failing parameter.
std::ostream& operator<<(std::ostream& os, const ScriptCase& c) { return os << c.name; }

class ScriptOnSmallStack : public testing::TestWithParam<ScriptCase> {};

// Runs one row and checks its output first, then either that nothing at all was reported or that
// exactly the expected error was.
TEST_P(ScriptOnSmallStack, EndsWithOutputOrCleanError) {
  const ScriptCase& c = GetParam();
  // The whole script goes through run_script in one call. The returned Outcome carries the written
  // text, the final HRESULT and every error the host site received.
  Outcome got = run_script(c.script);
  EXPECT_EQ(got.output, c.output);
  if (c.scode == 0) {
    EXPECT_EQ(got.hr, S_OK);
    // Reports each unexpected error as its own failure with code, scode, line and text. The wide
    // description is copied element by element into a narrow string for the message.
    for (const auto& e : got.errors)
      ADD_FAILURE() << "error " << e.wCode << "/" << e.scode << " line " << e.line << ": "
                    << std::string(e.description.begin(), e.description.end());
    return;
  }
  // An error row must fail the run itself, not only record an error while the run still returns
  // S_OK.
  EXPECT_TRUE(FAILED(got.hr));
  // ASSERT stops the test when the count differs, so errors[0] is read only when exactly one error
  // arrived. A second report, for instance from a later statement, also fails the row.
  ASSERT_EQ(got.errors.size(), 1u);
  EXPECT_EQ(got.errors[0].scode, c.scode);
  EXPECT_EQ(got.errors[0].description, c.description);
  EXPECT_EQ(got.errors[0].line, c.line);
}

// A sign right after "(" or "," is unary and runs nothing pending.
const ScriptCase kSignedArguments[] = {
    {"BuiltinOfNegative", L"x = Abs(-5)\nout.Write x\n", L"5"},
    {"BuiltinOfNegativeWritten", L"out.Write Abs(-5)\n", L"5"},
    {"BuiltinInCondition", L"If Abs(-5) = 5 Then out.Write \"yes\"\n", L"yes"},
    {"BuiltinAsForStart", L"For i = Abs(-2) To 3\n out.Write i\nNext\n", L"23"},
    {"RndOfNegativeSeeds", L"c = Rnd(-1)\nout.Write Round(c, 4)\n", L"0.0259"},
    {"ArrayWithNegativeFirst", L"x = Array(-1, 2)\nout.Write UBound(x) & \"|\" & x(0) & \"|\" & x(1)\n",
     L"1|-1|2"},
    {"ScriptFunctionOfNegative", L"Function F(a)\n F = a * 2\nEnd Function\nout.Write F(-5)\n", L"-10"},
    {"ScriptFunctionOfNegativeAssigned", L"Function F(a)\n F = a * 2\nEnd Function\nx = F(-5)\nout.Write x\n",
     L"-10"},
    {"MethodOfNegative",
     L"Class C\n Function Add(n)\n  Add = n + 10\n End Function\nEnd Class\nSet c = New C\nx = c.Add(-1)\nout.Write x\n",
     L"9"},
    {"MethodOfPlus",
     L"Class C\n Function M(n)\n  M = TypeName(n) & n\n End Function\nEnd Class\nSet o = New C\nout.Write o.M(+1)\n",
     L"Longlong1"},
    {"ItemMemberOfNegative", L"out.Write(-3)\n", L"-3"},
    {"SecondArgumentNegative", L"Function G(a, b)\n G = a & \"|\" & b\nEnd Function\na = 1\nb = 2\nout.Write G(a, -b)\n",
     L"1|-2"},
    {"SecondArgumentPlusIsAnArgument", L"Function G(a, b)\n G = a & \"|\" & b\nEnd Function\nout.Write G(1, +2)\n",
     L"1|2"},
    {"NestedCalls", L"out.Write Abs(Abs(-3) - 5) & Hex(Abs(-255))\n", L"2FF"},
    {"SubscriptWithSign", L"Dim a(3)\na(1) = \"one\"\nout.Write a(-1 + 2)\n", L"one"},
    {"CallStatementSignStaysArgument", L"out.Write -1\n", L"-1"},
    {"PropertyMinusOneSubtracts",
     L"Class L\n Public Count\nEnd Class\nSet l = New L\nl.Count = 5\nx = l.Count - 1\nout.Write x\n", L"4"},
    {"ItemPropertyMinusOneSubtracts", L"out.Write \"abc\"\nx = out.Count - 1\nout.Write x\n", L"abc2"},
    {"FunctionWithoutParenthesesMinusOne", L"Function Five()\n Five = 5\nEnd Function\nx = Five - 1\nout.Write x\n",
     L"4"},
    {"ResumeNextBuiltin", L"On Error Resume Next\nx = Abs(-5)\nout.Write x & \"|\" & Err.Number\n", L"5|0"},
    {"ResumeNextArray", L"On Error Resume Next\nx = Array(-1, 2)\nout.Write UBound(x) & \"|\" & Err.Number\n",
     L"1|0"},
    {"ResumeNextScriptFunction",
     L"On Error Resume Next\nFunction F(a)\n F = a\nEnd Function\nout.Write F(-5) & \"|\" & Err.Number\n", L"-5|0"},
};
// Each table is instantiated under its own prefix on the same test, so a row's full name shows
// which group it came from.
INSTANTIATE_TEST_SUITE_P(SignedArguments, ScriptOnSmallStack, testing::ValuesIn(kSignedArguments),
                         row_name);

// Page procedures reach the page's variables wherever they run.
#define PAGE_VARIABLES L"Dim a, b, c\na = \"A\"\nb = \"B\"\nc = \"C\"\nFunction F()\n F = a & b & c\nEnd Function\n"
// Every script starts with the same prelude, so F() yields "ABC" wherever it is called. In
// FromMethodWithSameNames, M sets the members a, b and c to X, Y and Z, and then returns F() & a =
// "ABC" & "X". The page-level F() appended after it gives "ABCXABC", which shows that the class
// members neither hid nor overwrote the page's variables.
const ScriptCase kPageVariables[] = {
    {"FromMethodWithOtherMembers",
     PAGE_VARIABLES L"Class K\n Public x, y, z\n Function M()\n  x = \"X\"\n  y = \"Y\"\n  z = \"Z\"\n  M = F()\n"
                    L" End Function\nEnd Class\nSet k = New K\nout.Write k.M() & F()\n",
     L"ABCABC"},
    {"FromMethodWithSameNames",
     PAGE_VARIABLES L"Class K\n Public a, b, c\n Function M()\n  a = \"X\"\n  b = \"Y\"\n  c = \"Z\"\n  M = F() & a\n"
                    L" End Function\nEnd Class\nSet k = New K\nout.Write k.M() & F()\n",
     L"ABCXABC"},
    {"FromMethodWithFewerMembers",
     PAGE_VARIABLES L"Class K\n Public x\n Function M()\n  x = \"X\"\n  M = F()\n End Function\nEnd Class\n"
                    L"Set k = New K\nout.Write k.M()\n",
     L"ABC"},
    {"WrittenFromMethod",
     PAGE_VARIABLES L"Sub SetB(v)\n b = v\nEnd Sub\nClass K\n Public m\n Sub Go()\n  SetB \"new\"\n End Sub\nEnd Class\n"
                    L"Set k = New K\nk.Go\nout.Write b & \"|\" & k.m\n",
     L"new|"},
    {"FromEval", PAGE_VARIABLES L"out.Write Eval(\"F()\")\n", L"ABC"},
    {"FromEvalInsideMethod",
     PAGE_VARIABLES L"Class K\n Public x\n Function M()\n  M = Eval(\"F()\")\n End Function\nEnd Class\n"
                    L"Set k = New K\nout.Write k.M()\n",
     L"ABC"},
    {"FromNestedClassMethod",
     PAGE_VARIABLES L"Class Inner\n Public p, q\n Function M()\n  p = 1\n  M = F()\n End Function\nEnd Class\n"
                    L"Class Outer\n Public r\n Function M()\n  Set i = New Inner\n  M = i.M() & F()\n End Function\nEnd Class\n"
                    L"Set o = New Outer\nout.Write o.M()\n",
     L"ABCABC"},
    {"MethodStillReadsOwnMembers",
     PAGE_VARIABLES L"Class K\n Public a\n Function M()\n  a = \"own\"\n  M = a & b\n End Function\nEnd Class\n"
                    L"Set k = New K\nout.Write k.M()\n",
     L"ownB"},
};
#undef PAGE_VARIABLES
// The page-variable rows all run to their end, so each one is checked only on its output and on
// the absence of any error.
INSTANTIATE_TEST_SUITE_P(PageVariables, ScriptOnSmallStack, testing::ValuesIn(kPageVariables),
                         row_name);

// Script reached through nested host calls, and releases of long chains.
const ScriptCase kNativeRecursion[] = {
    {"InitializeMakingItsOwnClass",
     L"Class C\n Private Sub Class_Initialize()\n  Set x = New C\n End Sub\nEnd Class\nSet y = New C\nout.Write \"no\"\n",
     L"", 3, L"Stack over flow", 5},
    {"MethodRecursionThroughNewInstancesCaught",
     L"Class C\n Function M(n)\n  Set o = New C\n  M = o.M(n + 1)\n End Function\nEnd Class\nOn Error Resume Next\n"
     L"Set c = New C\nx = c.M(1)\nout.Write Err.Number & \"|\" & Err.Description\n",
     L"51|Stack over flow"},
    {"MethodRecursionThroughNewInstancesUncaught",
     L"Class C\n Function M(n)\n  Set o = New C\n  M = o.M(n + 1)\n End Function\nEnd Class\n"
     L"Set c = New C\nx = c.M(1)\nout.Write \"no\"\n",
     L"", 3, L"Stack over flow", 7},
    {"TerminateMakingObjects",
     L"Class C\n Private Sub Class_Terminate()\n  Dim x\n  Set x = New C\n End Sub\nEnd Class\nSet y = New C\n"
     L"Set y = Nothing\nout.Write \"end\"\n",
     L"end"},
    {"DefaultValueRecursion",
     L"Class C\n Public Default Function V()\n  Set o = New C\n  V = Trim(o)\n End Function\nEnd Class\n"
     L"Set c = New C\nout.Write Trim(c)\n",
     L"", 3, L"Stack over flow", 7},
    {"EvalRecursion",
     L"Function A()\n A = Eval(\"B()\")\nEnd Function\nFunction B()\n B = A()\nEnd Function\nout.Write A()\n", L"", 3,
     L"Stack over flow", 1},
    {"ExecuteRecursionCaught",
     L"Sub S()\n Execute \"T\"\nEnd Sub\nSub T()\n S\nEnd Sub\nOn Error Resume Next\nS\n"
     L"out.Write Err.Number & \"|\" & Err.Description\n",
     L"51|Stack over flow"},
    {"ListOf50000Released",
     L"Class N\n Public Kid\nEnd Class\nSet r = New N\nSet c = r\nFor i = 1 To 50000\n Set n = New N\n Set c.Kid = n\n"
     L" Set c = n\nNext\nSet n = Nothing\nSet c = Nothing\nSet r = Nothing\nout.Write \"freed\"\n",
     L"freed"},
    {"ShortChainTerminatesInOrder",
     L"Class N\n Public Name, Kid\n Private Sub Class_Terminate()\n  out.Write Name & \" \"\n End Sub\nEnd Class\n"
     L"Set a = New N\na.Name = \"a\"\nSet b = New N\nb.Name = \"b\"\nSet c = New N\nc.Name = \"c\"\n"
     L"Set a.Kid = b\nSet b.Kid = c\nSet b = Nothing\nSet c = Nothing\nSet a = Nothing\nout.Write \"|\"\n",
     L"a b c |"},
    {"LongChainTerminatesOnceInOrder",
     L"Class N\n Public Name, Kid\n Private Sub Class_Terminate()\n  out.Write Name & \" \"\n End Sub\nEnd Class\n"
     L"Set r = New N\nr.Name = 1\nSet c = r\nFor i = 2 To 20\n Set n = New N\n n.Name = i\n Set c.Kid = n\n Set c = n\nNext\n"
     L"Set n = Nothing\nSet c = Nothing\nSet r = Nothing\nout.Write \"|\"\n",
     L"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 |"},
};
INSTANTIATE_TEST_SUITE_P(NativeRecursion, ScriptOnSmallStack, testing::ValuesIn(kNativeRecursion),
                         row_name);

// Arrays beyond the element limit are refused, whatever the bound's size.
const ScriptCase kArrayLimits[] = {
    {"ReDimAboveLimit", L"Dim a()\nReDim a(16777216)\nout.Write \"no\"\n", L"", 518, L"Invalid array index", 1},
    {"ReDimOfLargestBound", L"Dim a()\nReDim a(9223372036854775807)\nout.Write \"no\"\n", L"", 518,
     L"Invalid array index", 1},
    {"ReDimFromText", L"Dim a()\nReDim a(CLng(\"100000000\"))\nout.Write \"no\"\n", L"", 518, L"Invalid array index", 1},
    {"ReDimProductAboveLimit", L"Dim a()\nReDim a(4096, 4096)\nout.Write \"no\"\n", L"", 518, L"Invalid array index", 1},
    {"ReDimPreserveAboveLimit", L"Dim a()\nReDim a(2)\nReDim Preserve a(16777216)\nout.Write \"no\"\n", L"", 518,
     L"Invalid array index", 2},
    {"ReDimWithinLimit", L"Dim a()\nReDim a(1023, 1023)\nout.Write UBound(a, 2)\n", L"1023"},
    // Dim bounds are literal: an array beyond the limit ends the run where the Dim stands.
    {"DimAboveLimit", L"out.Write \"a\"\nDim a(268435454)\nout.Write \"no\"\n", L"a", 518, L"Invalid array index", 1},
    {"DimProductAboveLimit", L"Dim a(4096, 4096)\nout.Write \"no\"\n", L"", 518, L"Invalid array index", 0},
    {"DimListWithOversizedArray", L"Dim x, a(16777216), y\nout.Write \"no\"\n", L"", 518, L"Invalid array index", 0},
    {"DimInProcedureWhenCalled",
     L"out.Write \"a\"\nSub S\n Dim a(16777216)\nEnd Sub\nout.Write \"b\"\nS\nout.Write \"no\"\n", L"ab", 518,
     L"Invalid array index", 2},
    {"DimInProcedureNeverCalled", L"Sub S\n Dim a(16777216)\nEnd Sub\nout.Write \"end\"\n", L"end"},
    {"DimWithinLimit", L"Dim a(15, 1023)\nout.Write UBound(a, 1) & UBound(a, 2)\n", L"151023"},
    {"ClassMemberAboveLimitDoesNotParse", L"Class C\n Private m(16777216)\nEnd Class\nout.Write \"no\"\n", L"",
     E_FAIL, L"parse error", 1},
};
INSTANTIATE_TEST_SUITE_P(ArrayLimits, ScriptOnSmallStack, testing::ValuesIn(kArrayLimits),
                         row_name);

// Arrays nest at most 64 levels: Array refuses a deeper one, and a copy of a
// deeper one (made by element assignment) fails instead of recursing.
#define NEST_64 L"For i = 1 To 64\n a = Array(a)\nNext\n"
// The shared prelude wraps a 64 times, starting from Empty, so a is an array nested 64 deep and
// a(0)(0)(0) is still an array with upper bound 0. Storing it in t(0) gives t a depth of 65, which
// only the copy "b = t" must refuse.
const ScriptCase kArrayNesting[] = {
    {"ArraySixtyFourLevels", NEST_64 L"out.Write UBound(a(0)(0)(0))\n", L"0"},
    {"ArrayWrappedForever", L"For i = 1 To 100000\n a = Array(a)\nNext\nout.Write \"no\"\n", L"", 518,
     L"Invalid array index", 1},
    {"ArrayWrappedForeverNotResumed",
     L"On Error Resume Next\nFor i = 1 To 100000\n a = Array(a)\nNext\nout.Write \"no\"\n", L"", 518,
     L"Invalid array index", 2},
    {"ArrayOfDeepArgumentAmongOthers", NEST_64 L"out.Write \"a\"\nx = Array(1, a, 2)\nout.Write \"no\"\n", L"a", 518,
     L"Invalid array index", 4},
    {"CopyOfSixtyFiveLevels", NEST_64 L"Dim t(0)\nt(0) = a\nout.Write \"a\"\nb = t\nout.Write \"no\"\n", L"a", 768,
     L"Object error", 6},
    {"DeeperArraysReleased", NEST_64 L"Dim t(0)\nt(0) = a\na = Empty\nErase t\nout.Write \"freed\"\n", L"freed"},
    // The array a For Each walks is a value of its own: released when the loop ends.
    {"ForEachOverArrayLiteral", L"For Each x In Array(1, \"b\", Array(3))\n out.Write TypeName(x)\nNext\nout.Write \"|\"\n",
     L"LonglongStringVariant()|"},
    {"ExitForOverArrayLiteral", L"For Each x In Array(1, 2, 3)\n out.Write x\n If x = 2 Then Exit For\nNext\n", L"12"},
};
#undef NEST_64
INSTANTIATE_TEST_SUITE_P(ArrayNesting, ScriptOnSmallStack, testing::ValuesIn(kArrayNesting),
                         row_name);

}  // namespace
