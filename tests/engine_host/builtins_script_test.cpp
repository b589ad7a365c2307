// Built-in functions called from scripts through the engine host: the
// library's table binds them and the engine's own library state is used.
#include <gtest/gtest.h>

#include "engine_host/engine_host.h"
#include "row_name.h"

namespace {

using engine_host::Engine;

// Each row names a script and the exact text that the host's `out` object must hold after the run.
// The name labels the test through `row_name` and the printer below.
struct BuiltinScript {
  const char* name;
  const wchar_t* script;
  const wchar_t* output;
};

// Printing only the name makes a failing row show up by its label in test messages, rather than as
// the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const BuiltinScript& c) { return os << c.name; }

class BuiltinScripts : public testing::TestWithParam<BuiltinScript> {};

// A row passes only when three things hold: the run returns S_OK, the site reports no errors, and
// the output matches character for character. Each reported error becomes a separate failure
// carrying its code, line and description. The description is narrowed by taking each wide
// character as one byte.
TEST_P(BuiltinScripts, WriteExpectedText) {
  const BuiltinScript& c = GetParam();
  Engine engine;
  EXPECT_EQ(engine.run(c.script), S_OK);
  for (const auto& e : engine.site->errors)
    ADD_FAILURE() << "error " << e.wCode << " line " << e.line << ": "
                  << std::string(e.description.begin(), e.description.end());
  EXPECT_EQ(engine.output(), c.output);
}

// The random rows expect fixed digits, so they hold only if every new Engine's generator starts in
// the same state. In the last row, Trim must fail with some nonzero number e, and Eval, Execute
// and ExecuteGlobal must each raise that same e. The final "1" shows that no text from the broken
// object ever ran.
const BuiltinScript kScripts[] = {
    {"Strings", L"out.Write Len(\"abc\") & \"|\" & UCase(\"ab\") & \"|\" & Mid(\"abcdef\", 2, 3) & \"|\" & Hex(255)\n",
     L"3|AB|bcd|FF"},
    {"SplitAndJoin", L"a = Split(\"a,b,,c\", \",\")\nout.Write UBound(a) & \":\" & Join(a, \"+\")\n", L"3:a+b++c"},
    {"TypeNames", L"out.Write TypeName(1) & \" \" & TypeName(\"x\") & \" \" & TypeName(Array())\n",
     L"Longlong String Variant()"},
    {"RandomFromTheEnginesOwnGenerator", L"out.Write Rnd(0)\n", L"0.786820954867802"},
    {"RandomizeWithSeed", L"Randomize 5\nout.Write Rnd()\n", L"0.038494610807679"},
    {"FormatNumber", L"out.Write FormatNumber(1234.5)\n", L"1234.50"},
    {"DateAdd", L"out.Write DateAdd(\"m\", 1, CDate(\"2023-12-15\"))\n", L"2024/01/15"},
    {"InvalidArgumentIsError5", L"On Error Resume Next\nx = Chr(256)\nout.Write Err.Number\n", L"5"},
    // An object argument stands for its default value: script text for Eval,
    // Execute and ExecuteGlobal, a failing default value fails the call.
    {"EvalOfObjectReadsDefaultValue",
     L"Class Code\nPublic Default Property Get Text\nText = \"6 * 7\"\nEnd Property\nEnd Class\n"
     L"Set c = New Code\nout.Write Eval(c)\n",
     L"42"},
    {"ExecuteOfObjectReadsDefaultValue",
     L"Class Code\nPublic Default Property Get Text\nText = \"y = 5\"\nEnd Property\nEnd Class\n"
     L"Dim y\nSet c = New Code\nExecute c\nout.Write y\n",
     L"5"},
    {"ExecuteGlobalOfObjectReadsDefaultValue",
     L"Class Code\nPublic Default Property Get Text\nText = \"Function Twice(n) : Twice = n * 2 : End Function\"\n"
     L"End Property\nEnd Class\n"
     L"Sub Define\nSet c = New Code\nExecuteGlobal c\nEnd Sub\nDefine\nout.Write Twice(21)\n",
     L"42"},
    {"DefaultValueFailureFailsEvalAndExecute",
     L"Class Broken\nPublic Default Property Get Text\nErr.Raise 9\nEnd Property\nEnd Class\n"
     L"Set b = New Broken\nOn Error Resume Next\ny = 1\n"
     L"x = Trim(b)\ne = Err.Number\nErr.Clear\nIf e = 0 Then out.Write \"Trim passed|\"\n"
     L"x = Eval(b)\nIf Err.Number = e Then out.Write \"E|\"\nErr.Clear\n"
     L"Execute b\nIf Err.Number = e Then out.Write \"X|\"\nErr.Clear\n"
     L"ExecuteGlobal b\nIf Err.Number = e Then out.Write \"G|\"\nout.Write y\n",
     L"E|X|G|1"},
};
// Every row becomes one instance under the Library prefix, labelled by its row name.
INSTANTIATE_TEST_SUITE_P(Library, BuiltinScripts, testing::ValuesIn(kScripts),
                         row_name);

}  // namespace
