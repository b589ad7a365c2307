// How runs end: the catalogue of codes and texts, the line of the failing
// entry, errors that script handlers set, bounded stacks, stray block words,
// and the Err object and built-in library seen through IDispatch.
#include <gtest/gtest.h>

#include <string>

#include "engine_interp/interp_fixture.h"

using namespace interp_test;

namespace {

struct EndCase {
  const char* name;
  std::wstring script;
  HRESULT hr;
  SCODE scode;
  WORD number;  // the script error number (Err.Number); 0 for fatal ends
  const char* text;
  DWORD line;  // 0: not checked
};

class RunEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(RunEnd, FillsErrAndReturns) {
  const EndCase& c = GetParam();
  ScriptRun run(c.script);
  EXPECT_EQ(run.hr, c.hr);
  EXPECT_EQ(run.err().scode, c.scode);
  EXPECT_EQ(run.err().wCode, c.number);
  EXPECT_EQ(run.description(), c.text);
  if (c.line) {
    EXPECT_EQ(run.err().dwHelpContext, c.line);
  }
}

std::wstring deep_parentheses(int n) { return L"x = " + std::wstring(n, L'(') + L"1" + std::wstring(n, L')'); }

const EndCase kSkips[] = {
    {"ElseNotFound", L"x = 1\nIf x = 2 Then\nx = 3\n", E_FAIL, 256, 0, "Not found 'else'", 0},
    {"EndIfNotFound", L"If True Then\nx = 1\nElse\nx = 2\n", E_FAIL, 257, 0, "Not found 'end if'", 0},
    {"CaseNotFound", L"Select Case 1\nCase 2\nx = 1\n", E_FAIL, 258, 0, "Not found 'case'", 0},
    {"EndSelectNotFound", L"Select Case 1\nCase 1\nx = 1\nCase 2\nx = 2\n", E_FAIL, 259, 0, "Not found 'end select'", 0},
    {"LoopNotFound", L"Do While False\nx = 1\n", E_FAIL, 260, 0, "Not found 'loop'", 0},
    {"NextNotFound", L"For i = 1 To 0\nx = 1\n", E_FAIL, 261, 0, "Not found 'next'", 0},
};
INSTANTIATE_TEST_SUITE_P(Skips, RunEnd, ::testing::ValuesIn(kSkips), case_name);

const EndCase kThrows[] = {
    {"DivisionByZero", L"x = 1\ny = 1 / 0 + 1", E_FAIL, 1, 11, "Div by 0", 2},
    {"TextOperandOfArithmetic", L"x = \"abc\" - 1", E_FAIL, 1, 51, "Internal error", 1},
    {"LiteralDrivenConversionFails", L"x = \"abc\"\ny = x < 10", E_FAIL, 1, 51, "Internal error", 2},
    {"UnknownMember", L"\nx = out.Nope", E_FAIL, 1, 438, "No member", 2},
    {"NotAnObject", L"x = 5\ny = x.Prop", E_FAIL, 1, 424, "No object", 2},
    {"UnknownNameUnderOptionExplicit", L"Option Explicit\nDim a\na = 1\nUndeclaredThing = 2", E_FAIL, 1, 500,
     "Unknown name 'UndeclaredThing'", 4},
    {"FailedCallIsObjectError", L"out.Fail", E_FAIL, 520, 51, "Internal error", 1},
    {"BadParamCount", L"x = out.Count(1)", static_cast<HRESULT>(0x8002000E), 520, 450, "Bad param count", 1},
    {"RaisedByScript", L"Err.Raise 1000, \"Src\", \"Desc\"", E_FAIL, 520, 1000, "Desc", 1},
    {"RaisedNumberKeepsLow16Bits", L"Err.Raise vbObjectError + 513", E_FAIL, 520, 513, "", 1},
};
INSTANTIATE_TEST_SUITE_P(Throws, RunEnd, ::testing::ValuesIn(kThrows), case_name);

const EndCase kFatal[] = {
    {"InvalidCopyToLiteral", L"5 = x", E_FAIL, 513, 0, "Invalid copy", 1},
    {"InvalidCopyOfSurplusValue", L"a = 1, 2", E_FAIL, 513, 0, "Invalid copy", 1},
    {"ArrayIndexPastEnd", L"Dim a(2)\na(3) = 1", E_FAIL, 518, 0, "Invalid array index", 2},
    {"ArrayIndexNegative", L"Dim a(2)\nx = a(-1)", E_FAIL, 518, 0, "Invalid array index", 2},
    {"ArraySubscriptCountMustMatch", L"Dim a(2, 2)\nx = a(1)", E_FAIL, 518, 0, "Invalid array index", 2},
    {"GotoIntoLoop", L"Goto @inside\nDo\n@inside\nx = 1\nLoop", E_FAIL, 517, 0, "Can't go to there", 0},
    {"GotoUnknownLabel", L"Goto 99", E_FAIL, 517, 0, "Can't go to there", 1},
    {"StrayCloseParen", L"x = 1)", E_FAIL, 1, 0, "Runtime error", 1},
    {"StrayLoop", L"x = 1\nLoop\nx = 2", E_FAIL, 1, 0, "Runtime error", 2},
    {"StrayNext", L"Next", E_FAIL, 1, 0, "Runtime error", 1},
    {"StrayEndSelect", L"End Select", E_FAIL, 1, 0, "Runtime error", 1},
    {"StrayCase", L"Case 1", E_FAIL, 1, 0, "Runtime error", 1},
    {"StrayExitDo", L"Exit Do", E_FAIL, 1, 0, "Runtime error", 1},
    {"StrayExitFor", L"x = 1 : Exit For", E_FAIL, 1, 0, "Runtime error", 1},
    {"StrayEndWith", L"End With", E_FAIL, 1, 0, "Runtime error", 1},
    {"StrayTo", L"x = 1 To 2", E_FAIL, 1, 0, "Runtime error", 1},
    {"ForWithoutTo", L"For i = 1\nNext", E_FAIL, 1, 0, "Runtime error", 1},
    {"CallOfEmptyVariable", L"Dim y\nx = y(1)", E_FAIL, 1, 0, "Runtime error", 2},
    // A name known nowhere, called: the error a handler could have caught.
    {"CallOfUnknownName", L"x = y(1)", E_FAIL, 1, 500, "Unknown name 'y'", 1},
    {"StackOverflow", deep_parentheses(2100), E_FAIL, 3, 0, "Stack over flow", 1},
};
INSTANTIATE_TEST_SUITE_P(Fatal, RunEnd, ::testing::ValuesIn(kFatal), case_name);

std::wstring many_arguments(int n) {
  std::wstring s = L"out.Write 0";
  for (int i = 1; i < n; ++i) s += L", " + std::to_wstring(i);
  return s;
}

// Failures that leave a step as exceptions carry their HRESULT out of the run.
const EndCase kThrown[] = {
    {"NothingToEnumerate", L"x = 1\nFor Each v In 5\nNext", E_FAIL, 768, 0, "Object error", 2},
    {"ConditionNotBoolean", L"If \"abc\" Then x = 1", E_INVALIDARG, 770, 0, "Invalid arguments", 1},
    {"MoreThan32Arguments", many_arguments(33), DISP_E_BADPARAMCOUNT, 774, 0, "Bad param count", 1},
};
INSTANTIATE_TEST_SUITE_P(Thrown, RunEnd, ::testing::ValuesIn(kThrown), case_name);

TEST(RunLoop, ThirtyTwoArgumentsPass) {
  ScriptRun run(many_arguments(32));
  EXPECT_EQ(run.hr, S_OK) << run.description();
  EXPECT_EQ(run.probe.written.size(), 1u);
}

TEST(RunLoop, WithoutProgram) {
  CProcessor proc(16);
  EXPECT_EQ(proc.run(), E_UNEXPECTED);
  EXPECT_EQ(proc.m_err->scode, 1);
  EXPECT_EQ(narrow(proc.m_err->bstrDescription), "Runtime error");
  EXPECT_EQ(narrow(proc.m_err->bstrSource), "Quonce");
}

TEST(RunLoop, SuccessLeavesNormalModeAndSource) {
  ScriptRun run(L"x = 1 / 0 + 1");
  EXPECT_EQ(run.source(), "Quonce");
  ScriptRun ok(L"x = 1");
  EXPECT_EQ(ok.hr, S_OK);
  EXPECT_TRUE(ok.proc->m_mode == &CProcessor::clock_);
}

TEST(RunLoop, FailedDivisionIsAppliedOnce) {
  // The failing instruction stays on the stack for the error mode; nothing is applied twice.
  ScriptRun run(L"x = 7\nx = x / 0 + 1");
  EXPECT_EQ(run.err().wCode, 11);
  ScriptRun check(L"x = 7\ny = x / 0");
  EXPECT_EQ(check.err().wCode, 11);
}

TEST(ErrObject, MembersThroughScript) {
  ScriptRun run(
      L"Err.Number = 70000\nout.Write Err.Number\nErr.Description = \"text\"\nErr.Source = 12\n"
      L"out.Write Err.Description & \"/\" & Err.Source\nERR.CLEAR\nout.Write Err.Number & \"/\" & Err.Description");
  ASSERT_EQ(run.hr, S_OK) << run.description();
  EXPECT_EQ(run.output(), "4464,text/12,0/");
}

TEST(ErrObject, DispatchContract) {
  Error err;
  DISPID id = -1;
  wchar_t upper[] = L"NUMBER";
  LPOLESTR names[] = {upper};
  EXPECT_EQ(err.GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 1);
  wchar_t other[] = L"line";
  names[0] = other;
  EXPECT_EQ(err.GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  void* out = &err;
  EXPECT_EQ(err.QueryInterface(IID_IDispatch, &out), E_NOTIMPL);

  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(err.Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I8);
  EXPECT_EQ(result.llVal, 0);
  EXPECT_EQ(err.Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(result.bstrVal, nullptr);
  // Its default value is its number.
  err.wCode = 13;
  EXPECT_EQ(err.Invoke(0, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I8);
  EXPECT_EQ(result.llVal, 13);
  EXPECT_EQ(err.Invoke(0, IID_NULL, 0, DISPATCH_PROPERTYPUT, &none, &result, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  err.wCode = 0;

  // Raise fills the record it is given and leaves its own unchanged.
  VARIANT args[3];
  for (auto& a : args) VariantInit(&a);
  args[2].vt = VT_I8;
  args[2].llVal = 5;
  args[1].vt = VT_BSTR;
  args[1].bstrVal = SysAllocString(L"src");
  args[0].vt = VT_BSTR;
  args[0].bstrVal = SysAllocString(L"desc");
  DISPPARAMS three{args, nullptr, 3, 0};
  EXCEPINFO other_record{};
  EXPECT_EQ(err.Invoke(11, IID_NULL, 0, DISPATCH_METHOD, &three, &result, &other_record, nullptr), E_FAIL);
  EXPECT_EQ(other_record.wCode, 5);
  EXPECT_EQ(narrow(other_record.bstrSource), "src");
  EXPECT_EQ(narrow(other_record.bstrDescription), "desc");
  EXPECT_EQ(err.wCode, 0);
  // A put without a value is refused before anything is read.
  EXPECT_EQ(err.Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &none, &result, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  // A reference argument is followed.
  VARIANT target;
  VariantInit(&target);
  target.vt = VT_I8;
  target.llVal = 65536 + 7;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &target;
  DISPPARAMS one{&ref, nullptr, 1, 0};
  EXPECT_EQ(err.Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &one, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(err.wCode, 7);
  for (auto& a : args) VariantClear(&a);
  SysFreeString(other_record.bstrSource);
  SysFreeString(other_record.bstrDescription);
  VariantClear(&result);
}

struct NameCase {
  const wchar_t* name;
  HRESULT hr;
  DISPID id;
};

TEST(BuiltinLibrary, NamesIdsAndConstants) {
  VBScript lib;
  const NameCase cases[] = {{L"VBTRUE", S_FALSE, 21}, {L"len", S_OK, 87},  {L"", S_OK, 0},
                            {L"vbBinaryCompare", S_FALSE, 1}, {L"ExecuteGlobal", S_OK, 136},
                            {L"NoSuchThing", DISP_E_UNKNOWNNAME, -1}};
  for (const auto& c : cases) {
    std::wstring copy = c.name;
    LPOLESTR names[] = {copy.data()};
    DISPID id = -1;
    EXPECT_EQ(lib.GetIDsOfNames(IID_NULL, names, 1, 0, &id), c.hr) << narrow(c.name);
    EXPECT_EQ(id, c.id) << narrow(c.name);
  }
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(lib.Invoke(137, IID_NULL, 0, 0, &none, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(lib.Invoke(-1, IID_NULL, 0, 0, &none, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(lib.Invoke(0, IID_NULL, 0, 0, &none, &result, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(lib.Invoke(44, IID_NULL, 0, 0, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(narrow(result.bstrVal), "\n");
  EXPECT_EQ(lib.Invoke(45, IID_NULL, 0, 0, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(SysStringLen(result.bstrVal), 0u);
  EXPECT_EQ(lib.Invoke(46, IID_NULL, 0, 0, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(result.bstrVal, nullptr);
  VariantClear(&result);
}

TEST(BuiltinLibrary, CurrentProcessorExchange) {
  VBScript lib;
  CProcessor first(4), second(4);
  VARIANT args[2];
  for (auto& a : args) {
    VariantInit(&a);
    a.vt = VT_DISPATCH;
    a.pdispVal = &first;
  }
  DISPPARAMS two{args, nullptr, 2, 0};
  EXPECT_EQ(lib.Invoke(kDispidCurrentProcessor, IID_NULL, 0, 0, &two, nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(lib.m_engine, nullptr);
  DISPPARAMS one{args, nullptr, 1, 0};
  VARIANT previous;
  VariantInit(&previous);
  EXPECT_EQ(lib.Invoke(kDispidCurrentProcessor, IID_NULL, 0, 0, &one, &previous, nullptr, nullptr), S_OK);
  EXPECT_EQ(previous.vt, VT_DISPATCH);
  EXPECT_EQ(previous.pdispVal, nullptr);
  EXPECT_EQ(lib.m_engine, static_cast<IDispatch*>(&first));
  args[0].pdispVal = &second;
  EXPECT_EQ(lib.Invoke(kDispidCurrentProcessor, IID_NULL, 0, 0, &one, &previous, nullptr, nullptr), S_OK);
  EXPECT_EQ(previous.pdispVal, static_cast<IDispatch*>(&first));
  EXPECT_EQ(first.m_ref.load(), 2);  // the previous processor comes back with a reference
  VariantClear(&previous);
}

TEST(BuiltinLibrary, GeneratorStartsFromDefaultSeed) {
  VBScript lib;
  EXPECT_DOUBLE_EQ(lib.m_lastRandom, 0.7868209548678019);
  EXPECT_DOUBLE_EQ(lib.draw(), 0.2504803406880286);
}

TEST(Processor, QueryInterfaceAnswersDispatchOnly) {
  CProcessor proc(4);
  void* out = &proc;
  EXPECT_EQ(proc.QueryInterface(IID_IEnumVARIANT, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(proc.QueryInterface(IID_IDispatch, &out), S_OK);
  EXPECT_EQ(out, static_cast<IDispatch*>(&proc));
  proc.Release();
  EXPECT_EQ(proc.QueryInterface(IID_IDispatch, nullptr), E_POINTER);
}

TEST(Processor, BoundedStackThrowsWithoutGrowing) {
  CProcessor proc(2);
  EXPECT_EQ(proc.stack.capacity(), 16u);
  for (int i = 0; i < 16; ++i) proc.push_marker(VTX_NONE, i);
  EXPECT_ANY_THROW(proc.push_marker(VTX_NONE, 99));
  EXPECT_EQ(proc.stack.size(), 16u);
  EXPECT_EQ(proc.stack.back().ullVal, 15u);
}

}  // namespace

namespace {

// Broken statements never read outside the stacks or the code list: each run
// either succeeds or ends with a code in Err.
class BrokenScript : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(BrokenScript, EndsWithACode) {
  ScriptRun run(GetParam());
  if (FAILED(run.hr)) {
    EXPECT_NE(run.err().scode, 0);
    EXPECT_FALSE(run.description().empty());
  }
  // After a reset the same program runs the same way again.
  run.proc->reset();
  EXPECT_EQ(run.proc->run(), run.hr);
}

INSTANTIATE_TEST_SUITE_P(
    Stray, BrokenScript,
    ::testing::Values(L"Loop While x", L"Wend", L"Case Else", L"Next i", L"Exit Function", L"Return 1",
                      L")(", L". .", L"x = ?. y", L"?? 1", L"x = ,", L"For Each In", L"With", L"ElseIf x Then",
                      L"Else\nx = 1", L"x = (", L"Goto", L"x = 1 Step 2", L"Select Case\nEnd Select",
                      L"Do\nLoop Until", L"For i = 1 To\nNext", L"x = not", L"x = 1 +", L"x = - -", L"a(1) = 2",
                      L"x = 1 : : : y = 2", L"If x Then\nElse\nElse\nEnd If", L"x = ((((1", L"End If\nEnd If",
                      L"x = y??", L"Dim a(2)\nFor Each v In a\nWend\nNext", L"x = Err.Raise", L"Set = 5"));

}  // namespace
