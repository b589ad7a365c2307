// Scripts that once took the whole process down or misread their arguments:
// signs at the start of an argument, page variables read from class methods,
// script reached through nested host calls, long object chains, huge and
// deeply nested arrays. Every script runs on a thread with a small native
// stack, as a connection thread of a host may have, and must end with its
// output or a clean script error.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "engine_host/engine_host.h"

namespace {

using engine_host::Engine;

// The stack of secondary threads on other platforms.
constexpr std::size_t kSmallStack = 512 * 1024;

// Runs `body` on a new thread with a native stack of `bytes` and waits for it.
void run_on_thread(std::size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto entry = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  int created = pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attr);
  ASSERT_EQ(created, 0);
  pthread_join(thread, nullptr);
}

// What one script run left behind.
struct Outcome {
  HRESULT hr = S_OK;
  std::wstring output;
  std::vector<engine_host::ReportedError> errors;
};

Outcome run_script(const wchar_t* script, std::size_t stack = kSmallStack) {
  Outcome outcome;
  run_on_thread(stack, [&] {
    Engine engine;
    outcome.hr = engine.run(script);
    outcome.output = engine.output();
    outcome.errors = engine.site->errors;
  });
  return outcome;
}

struct ScriptCase {
  const char* name;
  const wchar_t* script;
  const wchar_t* output;
  long scode;                 // 0: the script runs to its end
  const wchar_t* description;  // of the reported error
  ULONG line;                 // 0-based host line of the reported error
};

std::ostream& operator<<(std::ostream& os, const ScriptCase& c) { return os << c.name; }

class ScriptOnSmallStack : public testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptOnSmallStack, EndsWithOutputOrCleanError) {
  const ScriptCase& c = GetParam();
  Outcome got = run_script(c.script);
  EXPECT_EQ(got.output, c.output);
  if (c.scode == 0) {
    EXPECT_EQ(got.hr, S_OK);
    for (const auto& e : got.errors)
      ADD_FAILURE() << "error " << e.wCode << "/" << e.scode << " line " << e.line << ": "
                    << std::string(e.description.begin(), e.description.end());
    return;
  }
  EXPECT_TRUE(FAILED(got.hr));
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
INSTANTIATE_TEST_SUITE_P(SignedArguments, ScriptOnSmallStack, testing::ValuesIn(kSignedArguments),
                         [](const auto& info) { return std::string(info.param.name); });

// Page procedures reach the page's variables wherever they run.
#define PAGE_VARIABLES L"Dim a, b, c\na = \"A\"\nb = \"B\"\nc = \"C\"\nFunction F()\n F = a & b & c\nEnd Function\n"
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
INSTANTIATE_TEST_SUITE_P(PageVariables, ScriptOnSmallStack, testing::ValuesIn(kPageVariables),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
