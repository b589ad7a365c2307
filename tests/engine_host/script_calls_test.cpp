// Scripts through the engine host: procedures, script classes, closures,
// GetRef, New, ReDim and Eval/Execute. Each case is script text in and the
// text the script wrote out.
#include <gtest/gtest.h>

#include "engine_host/engine_host.h"
#include "row_name.h"

namespace {

using engine_host::Engine;

// One row of the parameterized suite: a label for the test name, the script text the engine runs,
// and the exact text the script must have written through `out`.
struct ScriptCase {
  const char* name;
  const wchar_t* script;
  const wchar_t* output;
};

// gtest prints a parameter with this in its messages, so a failing row shows up as its name rather
// than as its wide-string fields.
std::ostream& operator<<(std::ostream& os, const ScriptCase& c) { return os << c.name; }

// The fixture holds no state; each INSTANTIATE below feeds its own table of rows through the one
// test body.
class ScriptOutput : public testing::TestWithParam<ScriptCase> {};

// Each row gets a fresh Engine, so globals, classes and procedures defined by one script cannot
// carry over into the next.
TEST_P(ScriptOutput, WritesExpectedText) {
  const ScriptCase& c = GetParam();
  Engine engine;
  HRESULT hr = engine.run(c.script);
  EXPECT_EQ(hr, S_OK);
  // Each error the engine's site recorded fails the test with its codes, line and description, so
  // a wrong output arrives with the reason the engine gave.
  for (const auto& e : engine.site->errors)
    ADD_FAILURE() << "error " << e.wCode << "/" << e.scode << " line " << e.line << ": "
                  << std::string(e.description.begin(), e.description.end());
  // The whole output is compared as one string, so a missing write and an extra write both fail;
  // the Recursion row must write exactly "610", which is Fib(15).
  EXPECT_EQ(engine.output(), c.output);
}

// Argument passing follows the argument's form: a bare variable is passed by reference, so `Inc x`
// leaves x at 2, while `x + 0` is a temporary and x stays 1. An omitted middle argument keeps its
// default, giving "1-5-3".
const ScriptCase kProcedures[] = {
    {"VariableArgumentIsByReference", L"Sub Inc(a)\n a = a + 1\nEnd Sub\nx = 1\nInc x\nout.Write x\n", L"2"},
    {"ExpressionArgumentIsByValue", L"Sub Inc(a)\n a = a + 1\nEnd Sub\nx = 1\nInc x + 0\nout.Write x\n", L"1"},
    {"FunctionResultByName", L"Function Sq(n)\n Sq = n * n\nEnd Function\nout.Write Sq(4)\n", L"16"},
    {"FunctionResultByReturn", L"Function Twice(n)\n Return n * 2\nEnd Function\nout.Write Twice(21)\n", L"42"},
    {"Recursion",
     L"Function Fib(n)\n If n < 2 Then\n  Fib = n\n Else\n  Fib = Fib(n - 1) + Fib(n - 2)\n End If\nEnd Function\n"
     L"out.Write Fib(15)\n",
     L"610"},
    {"OmittedArgumentKeepsDefault",
     L"Sub Show(a, b = 5, c)\n out.Write a & \"-\" & b & \"-\" & c\nEnd Sub\nShow 1, , 3\n", L"1-5-3"},
    {"LocalsAreFreshPerCall",
     L"Function Count()\n Dim n\n n = n + 1\n Count = n\nEnd Function\nout.Write Count() & Count()\n", L"11"},
    {"GlobalSeenInsideProcedure", L"Dim g\ng = 5\nSub Bump()\n g = g + 1\nEnd Sub\nBump\nBump\nout.Write g\n", L"7"},
};
// Each table becomes its own instantiation with a prefix such as Procedures, and row_name is
// passed as the generator of each row's name.
INSTANTIATE_TEST_SUITE_P(Procedures, ScriptOutput, testing::ValuesIn(kProcedures),
                         row_name);

// Class_Initialize runs before New hands the object back, so "i" is written before 7.
// Class_Terminate runs when `Set o = Nothing` drops the last reference, giving "[x]y". Reading a
// Private member from outside sets Err.Number to 438. In the property row, 100 * 9 / 5 + 32 gives
// 212.
const ScriptCase kClasses[] = {
    {"InitializeRunsOnceBeforeNewReturns",
     L"Class Foo\n Public v\n Sub Class_Initialize()\n  v = 7\n  out.Write \"i\"\n End Sub\nEnd Class\n"
     L"Set o = New Foo\nout.Write o.v\n",
     L"i7"},
    {"PrivateInitializeAndTerminateRun",
     L"Class Foo\n Private Sub Class_Initialize()\n  out.Write \"[\"\n End Sub\n"
     L" Private Sub Class_Terminate()\n  out.Write \"]\"\n End Sub\nEnd Class\n"
     L"Set o = New Foo\nout.Write \"x\"\nSet o = Nothing\nout.Write \"y\"\n",
     L"[x]y"},
    {"InstancesHaveSeparateMembers",
     L"Class Box\n Public v\nEnd Class\nSet a = New Box\nSet b = New Box\na.v = 1\nb.v = 2\nout.Write a.v & b.v\n",
     L"12"},
    {"MethodsSeeMembersAndGlobals",
     L"Dim total\ntotal = 100\nClass Acc\n Public n\n Sub Add(k)\n  n = n + k\n  total = total + k\n End Sub\nEnd Class\n"
     L"Set a = New Acc\na.Add 2\na.Add 3\nout.Write a.n & \" \" & total\n",
     L"5 105"},
    {"PropertyGetAndLet",
     L"Class Temp\n Private c\n Property Get F()\n  F = c * 9 / 5 + 32\n End Property\n"
     L" Property Let Celsius(v)\n  c = v\n End Property\nEnd Class\nSet t = New Temp\nt.Celsius = 100\nout.Write t.F\n",
     L"212"},
    {"SetMemberStoresObject",
     L"Class Node\n Public child\n Public name\nEnd Class\nSet a = New Node\nSet b = New Node\nb.name = \"leaf\"\n"
     L"Set a.child = b\nout.Write a.child.name\n",
     L"leaf"},
    {"PrivateMemberHiddenFromOutside",
     L"Class Safe\n Private secret\n Public shown\nEnd Class\nSet s = New Safe\nOn Error Resume Next\n"
     L"x = s.secret\nout.Write Err.Number\n",
     L"438"},
    {"MeIsTheInstance",
     L"Class Self\n Public v\n Function Who()\n  Set Who = Me\n End Function\nEnd Class\nSet s = New Self\ns.v = 3\n"
     L"out.Write s.Who().v\n",
     L"3"},
};
INSTANTIATE_TEST_SUITE_P(Classes, ScriptOutput, testing::ValuesIn(kClasses),
                         row_name);

// A closure keeps the values it captured when it was made. Each of the three functions holds its
// own i, so fs(1)(1) is 1 * 10 + 1 = 11. A later `n = 2` does not change f(). Capturing o keeps
// the instance alive after `Set o = Nothing`.
const ScriptCase kClosuresAndReferences[] = {
    {"ClosureCapturesLoopValue",
     L"Dim fs(2), i\nFor i = 0 To 2\n Set fs(i) = Function(x)\n  Return x * 10 + i\n End Function\nNext\n"
     L"out.Write fs(0)(1) & \",\" & fs(1)(1) & \",\" & fs(2)(1)\n",
     L"10,11,12"},
    {"ClosureKeepsValueAfterChange",
     L"Dim n\nn = 1\nSet f = Function()\n Return n\nEnd Function\nn = 2\nout.Write f() & n\n", L"12"},
    {"ClosureKeepsCapturedObjectAlive",
     L"Class K\n Public v\nEnd Class\nDim o, f\nSet o = New K\no.v = 5\nSet f = Function()\n Return o.v\nEnd Function\n"
     L"Set o = Nothing\nout.Write f()\n",
     L"5"},
    {"GetRefCallsTheProcedure",
     L"Function Greet(who)\n Greet = \"hi \" & who\nEnd Function\nSet g = GetRef(\"Greet\")\nout.Write g(\"bob\")\n",
     L"hi bob"},
};
INSTANTIATE_TEST_SUITE_P(Closures, ScriptOutput, testing::ValuesIn(kClosuresAndReferences),
                         row_name);

// Bounds are inclusive, so ReDim a(5) makes a(5) valid. `ReDim Preserve a(2)` shrinks the array
// from six elements to three and keeps a(0) and a(2), giving "xz".
const ScriptCase kArrays[] = {
    {"ReDimMakesElements", L"Dim a()\nReDim a(5)\na(5) = \"last\"\nout.Write a(5)\n", L"last"},
    {"ReDimPreserveKeepsLeadingElements",
     L"Dim a()\nReDim a(5)\na(0) = \"x\"\na(2) = \"z\"\na(5) = \"q\"\nReDim Preserve a(2)\n"
     L"out.Write a(0) & a(2)\n",
     L"xz"},
    {"ReDimBoundFromExpression", L"Dim a()\nn = 3\nReDim a(n + 1)\na(4) = 4\nout.Write a(4)\n", L"4"},
    {"TwoDimensions", L"Dim a()\nReDim a(1, 2)\na(1, 2) = 7\nout.Write a(1, 2)\n", L"7"},
};
INSTANTIATE_TEST_SUITE_P(Arrays, ScriptOutput, testing::ValuesIn(kArrays),
                         row_name);

// Inside Eval, "x = 4" is a comparison, not an assignment, so it yields True. Eval sees the locals
// of the procedure or method that calls it. Execute inside a procedure defines Inner only in that
// scope, so calling Inner at the top level under Option Explicit gives error 500.
const ScriptCase kEvalExecute[] = {
    {"EvalExpression", L"out.Write Eval(\"1 + 2\")\n", L"3"},
    {"EvalComparesWithEquals", L"x = 4\nout.Write Eval(\"x = 4\") & \"\"\n", L"True"},
    {"EvalSeesLocalVariable", L"Function F()\n Dim y\n y = 6\n F = Eval(\"y * 7\")\nEnd Function\nout.Write F()\n",
     L"42"},
    {"ExecuteDefinesProcedure", L"Execute \"Sub Hello()\" & vbLf & \"out.Write \"\"hey\"\"\" & vbLf & \"End Sub\"\nHello\n",
     L"hey"},
    {"ExecuteGlobalVisibleInProcedure",
     L"ExecuteGlobal \"Function Three()\" & vbLf & \"Three = 3\" & vbLf & \"End Function\"\n"
     L"Sub Use()\n out.Write Three()\nEnd Sub\nUse\n",
     L"3"},
    {"EvalInMethodSeesMember",
     L"Class C\n Public v\n Function Twice()\n  Twice = Eval(\"v * 2\")\n End Function\nEnd Class\n"
     L"Set c = New C\nc.v = 21\nout.Write c.Twice()\n",
     L"42"},
    {"ExecuteInProcedureStaysLocal",
     L"Option Explicit\nSub Make()\n Execute \"Sub Inner()\" & vbLf & \"out.Write 1\" & vbLf & \"End Sub\"\n Inner\nEnd Sub\n"
     L"Make\nOn Error Resume Next\nInner\nout.Write \"|\" & Err.Number\n",
     L"1|500"},
    // The library works for whichever processor calls it, and works for the
    // caller again once a nested call returns.
    {"EvalFollowsTheCallingObject",
     L"Class K\n Public v\n Function Twice()\n  Twice = Eval(\"v * 2\") & Len(\"ab\")\n End Function\n"
     L" Function Via(o)\n  Via = o.Twice() & UCase(\"x\") & Eval(\"v\")\n End Function\nEnd Class\n"
     L"v = \"g\"\nSet a = New K\na.v = 3\nSet b = New K\nb.v = 5\n"
     L"out.Write b.Via(a) & Eval(\"v\") & a.Twice() & Eval(\"v\")\n",
     L"62X5g62g"},
    {"ExecuteAssignsCallerVariable", L"Dim z\nExecute \"z = 11\"\nout.Write z\n", L"11"},
};
// EvalFollowsTheCallingObject traces as follows: b.Via(a) calls a.Twice(), which gives 3 * 2
// followed by Len "2", so "62". Via then adds "X" and b's own v, 5. The top-level Eval("v") reads
// the global "g". a.Twice() gives "62" again, and the final Eval reads "g" once more, giving
// "62X5g62g".
INSTANTIATE_TEST_SUITE_P(EvalExecute, ScriptOutput, testing::ValuesIn(kEvalExecute),
                         row_name);

}  // namespace
