// Procedure frames as the statement words see them: results and Return,
// exits from blocks inside procedures, calls inside statement headers, the
// global map of undeclared variables, and the skip that performs
// "on error goto 0".
#include <gtest/gtest.h>

#include "engine_interp/interp_fixture.h"

using namespace interp_test;

namespace {

struct FrameCase {
  const char* name;
  const wchar_t* script;
  HRESULT hr;
  const char* output;
};

class Frames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Frames, RunsAsExpected) {
  const FrameCase& c = GetParam();
  ScriptRun run(c.script);
  EXPECT_EQ(run.hr, c.hr) << run.description() << " scode " << run.err().scode;
  EXPECT_EQ(run.output(), c.output);
}

const FrameCase kFrames[] = {
    {"ResultThroughName", L"Function g(a)\ng = a * 2\nEnd Function\nout.Write g(4)", S_OK, "8"},
    {"ReturnOfLocalMoves", L"Function k()\nDim v\nv = \"mine\"\nReturn v\nEnd Function\nout.Write k()", S_OK, "mine"},
    {"ReturnOfGlobalCopies", L"Dim g\ng = \"kept\"\nFunction k()\nReturn g\nEnd Function\nx = k()\nout.Write x, g", S_OK,
     "kept kept"},
    {"ReturnInsideLoop",
     L"Function f()\nFor i = 1 To 5\nDo\nIf i = 3 Then Return i * 10\nExit Do\nLoop\nNext\nEnd Function\nout.Write f()",
     S_OK, "30"},
    {"ExitFunctionInsideFor",
     L"Function h(n)\nh = 0\nFor i = 1 To 10\nh = i\nIf i = n Then Exit Function\nNext\nEnd Function\nout.Write h(3), h(20)",
     S_OK, "3 10"},
    {"CallInForLimitWithoutParentheses",
     L"Function lim\nlim = 3\nEnd Function\nn = 0\nFor i = 1 To lim\nn = n + 1\nNext\nout.Write n", S_OK, "3"},
    {"CallInConditions",
     L"Function small(x)\nsmall = x < 3\nEnd Function\ni = 0\nDo While small(i)\ni = i + 1\nLoop\nIf small(1) Then out.Write i",
     S_OK, "3"},
    {"CallInSelector",
     L"Function two()\ntwo = 2\nEnd Function\nSelect Case two()\nCase 1\nout.Write 1\nCase 2\nout.Write 2\nEnd Select",
     S_OK, "2"},
    {"UndeclaredPageVariableSeenInClass",
     L"shared = 5\nClass C\nFunction Show()\nShow = shared\nEnd Function\nEnd Class\nSet c = New C\nout.Write c.Show()",
     S_OK, "5"},
    {"SkipPerformsGotoZero",
     L"On Error Goto Catch\nout.Write 1\nOn Error Catch\nout.Write 2\nOn Error Goto 0\nx = 1 / 0\nout.Write 3", E_FAIL,
     "1"},
    {"NewFailureReplacesResumedNumber",
     L"On Error Resume Next\nout.Nope\nout.Write Err.Number\nout.Fail\nout.Write Err.Number\nx = 1 / 0\n"
     L"out.Write Err.Number\nx = \"a\" - 1\nout.Write Err.Number",
     S_OK, "438,51,11,51"},
    {"SuccessfulCallKeepsResumedError",
     L"On Error Resume Next\nout.Fail\nx = out.Count\nout.Write Err.Number & \"/\" & x", S_OK, "51/3"},
    {"FunctionWithoutParenthesesInExpressions",
     L"Function Foo\nFoo = \"n\"\nEnd Function\nFunction Two\nTwo = 2\nEnd Function\nx = Foo & \"a\"\n"
     L"y = Two + 1\nz = Two * Two - 1\nIf Foo = \"n\" Then out.Write x, y, z",
     S_OK, "na 3 3"},
    {"SubCallStatementKeepsUnarySign", L"Sub Show(v)\nout.Write v\nEnd Sub\nShow -1\nShow - 2", S_OK, "-1,-2"},
    // A frame left by one call and taken by the next starts from the
    // procedure's initial values: no local, parameter or array element of the
    // earlier call shows through, omitted and missing arguments included.
    {"NextCallSeesNoEarlierLocals",
     L"Sub S(a, b)\nDim seen\nout.Write TypeName(a), TypeName(b), TypeName(seen)\nseen = 1\na = \"x\"\nb = \"y\"\nEnd Sub\n"
     L"S 1, 2\nS , 4\nS 5",
     S_OK, "Longlong Longlong Empty,Error Longlong Empty,Longlong Error Empty"},
    {"NextCallSeesFreshLocalArray",
     L"Function F(v)\nDim a(2)\nout.Write IsEmpty(a(0)), UBound(a)\na(0) = v\nF = a(0)\nEnd Function\n"
     L"x = F(5)\ny = F(6)\nout.Write x, y",
     S_OK, "-1 2,-1 2,5 6"},
    {"RecursionKeepsEachFramesLocals",
     L"Function Sum(n)\nDim mine\nmine = n\nIf n > 0 Then Sum = Sum(n - 1) + mine Else Sum = 0\nEnd Function\n"
     L"out.Write Sum(10), Sum(4), Sum(12)",
     S_OK, "55 10 78"},
    {"ReturnThroughNestedCalls",
     L"Function R(n)\nIf n = 0 Then Return \"end\"\nReturn R(n - 1) & n\nEnd Function\nout.Write R(3), R(1)", S_OK,
     "end123 end1"},
    // Objects held only by a call's frame or With list go when the call
    // returns, before the caller goes on.
    {"TerminateWhenTheFrameGoes",
     L"Class C\nSub Class_Terminate()\nout.Write \"bye\"\nEnd Sub\nEnd Class\nSub Make()\nDim o\nSet o = New C\n"
     L"out.Write \"made\"\nEnd Sub\nMake\nout.Write \"back\"\nMake\nout.Write \"again\"",
     S_OK, "made,bye,back,made,bye,again"},
    {"TerminateOfWithObjectOnExitFunction",
     L"Class C\nSub Class_Terminate()\nout.Write \"bye\"\nEnd Sub\nEnd Class\nFunction W()\nWith New C\n"
     L"out.Write \"in\"\nExit Function\nEnd With\nEnd Function\nW\nout.Write \"back\"",
     S_OK, "in,bye,back"},
    // Member names are found again however they are written, and an unknown
    // one after a known one still fails.
    {"MethodCallsUnderResumeNext",
     L"Class K\nFunction Div(d)\nDiv = 10 / d\nEnd Function\nEnd Class\nSet k = New K\nOn Error Resume Next\n"
     L"x = k.Div(2)\nout.Write x, Err.Number\nx = k.Div(0)\nout.Write Err.Number\nErr.Clear\nx = k.div(5)\n"
     L"out.Write x, Err.Number\nx = k.Missing(1)\nout.Write Err.Number\nErr.Clear\nx = k.DIV(10)\nout.Write x, Err.Number",
     S_OK, "5 0,11,2 0,438,1 0"},
    // One member call site reaching objects of several classes, whose classes
    // know the name at other places or not at all.
    {"CallSiteSharedByClasses",
     L"Class A\nPublic x, y\nFunction Name()\nName = \"A\" & x\nEnd Function\nEnd Class\n"
     L"Class B\nPublic y, x\nFunction Name()\nName = \"B\" & y\nEnd Function\nEnd Class\n"
     L"Set b0 = New B\nb0.y = 0\nout.Write b0.Name()\n"
     L"Function Show(o)\no.x = 1 : o.y = 2\nShow = o.Name() & o.x & o.y\nEnd Function\n"
     L"out.Write Show(New A), Show(New B), Show(New A), Show(New B)",
     S_OK, "B0,A112 B212 A112 B212"},
    {"CallSiteMeetsPrivateAndMissingMembers",
     L"Class A\nPublic x\nEnd Class\nClass P\nPrivate x\nEnd Class\nClass M\nPublic y\nEnd Class\n"
     L"Function GetX(o)\nGetX = o.x\nEnd Function\nSet a = New A\na.x = 7\nOn Error Resume Next\n"
     L"out.Write GetX(a)\nv = GetX(New P)\nout.Write Err.Number\nErr.Clear\nout.Write GetX(a)\n"
     L"v = GetX(New M)\nout.Write Err.Number\nErr.Clear\nout.Write GetX(a), Err.Number",
     S_OK, "7,438,7,438,7 0"},
    {"CallSiteMeetsNamesThatArePrefixes",
     L"Class A\nPublic xy\nEnd Class\nClass B\nPublic x\nEnd Class\n"
     L"Function GetX(o)\nGetX = o.x\nEnd Function\nFunction GetXY(o)\nGetXY = o.xy\nEnd Function\n"
     L"Set a = New A\na.xy = 5\nSet b = New B\nb.x = 3\nOn Error Resume Next\n"
     L"out.Write GetX(b)\nv = GetX(a)\nout.Write Err.Number\nErr.Clear\n"
     L"out.Write GetXY(a)\nv = GetXY(b)\nout.Write Err.Number\nErr.Clear\nout.Write GetX(b), GetXY(a)",
     S_OK, "3,438,5,438,3 5"},
    {"ManyMembersOfOneObject",
     L"Class C\nPublic a, b, c, d, e, f, g\nFunction Sum()\nSum = a + b + c + d + e + f + g\nEnd Function\nEnd Class\n"
     L"Set o = New C\no.a = 1 : o.b = 2 : o.c = 3 : o.d = 4 : o.e = 5 : o.f = 6 : o.g = 7\n"
     L"Set p = New C\np.g = 70 : p.f = 60 : p.e = 50 : p.d = 40 : p.c = 30 : p.b = 20 : p.a = 10\n"
     L"out.Write o.Sum(), p.Sum(), o.g & p.a & o.A & p.G",
     S_OK, "28 280 710170"},
};
INSTANTIATE_TEST_SUITE_P(Procedures, Frames, ::testing::ValuesIn(kFrames), case_name);

TEST(Frames, SkipPerformingGotoZeroLeavesTheDivisionError) {
  ScriptRun run(L"On Error Goto Catch\nOn Error Catch\nOn Error Goto 0\nx = 1 / 0");
  EXPECT_EQ(run.err().wCode, 11);
  EXPECT_EQ(run.description(), "Div by 0");
}

TEST(Frames, RecursionEndsWithMemoryOverOnTheCallingLine) {
  ScriptRun run(L"Function r(n)\nr = r(n + 1)\nEnd Function\nx = r(1)");
  EXPECT_EQ(run.hr, E_FAIL);
  EXPECT_EQ(run.err().scode, 2);
  EXPECT_EQ(run.description(), "Memory over");
  EXPECT_EQ(run.err().dwHelpContext, 2u);
}

// An object hands out the ids of its members in the order it is asked for
// them, from 4, whatever its class's other objects were asked; a name is one
// member in every letter case, and private members stay hidden.
TEST(InstanceMembers, EachObjectNumbersTheNamesItIsAsked) {
  ScriptRun run(
      L"Class C\nPublic a, b\nPrivate hidden\nFunction Twice(n)\nTwice = n * 2\nEnd Function\n"
      L"Property Let P(v)\na = v\nEnd Property\nEnd Class\nDim x, y\nSet x = New C\nSet y = New C\n"
      L"x.a = 1 : x.b = 2\ny.b = 20 : y.a = 10\n");
  ASSERT_EQ(run.hr, S_OK);
  auto id_of = [](IDispatch* object, const wchar_t* name, HRESULT* hr) {
    std::wstring copy = name;
    LPOLESTR names[] = {copy.data()};
    DISPID id = -1;
    *hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    return id;
  };
  auto call = [](IDispatch* object, DISPID id, WORD flags, VARIANT* args, UINT argc) {
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{args, (flags & DISPATCH_PROPERTYPUT) ? &put : nullptr, argc,
                      (flags & DISPATCH_PROPERTYPUT) ? 1u : 0u};
    _variant_t result;
    EXPECT_EQ(object->Invoke(id, IID_NULL, 0, flags, &params, &result, nullptr, nullptr), S_OK);
    return result;
  };
  auto global = [&](const wchar_t* name) {
    HRESULT hr = E_FAIL;
    DISPID id = id_of(run.proc, name, &hr);
    EXPECT_EQ(hr, S_OK);
    _variant_t v = call(run.proc, id, DISPATCH_PROPERTYGET, nullptr, 0);
    EXPECT_EQ(v.vt, VT_DISPATCH);
    return v;
  };
  _variant_t x = global(L"x"), y = global(L"y");
  struct Ask {
    const char* what;
    IDispatch* object;
    const wchar_t* name;
    HRESULT hr;
    DISPID id;
  } asks[] = {
      {"x a, asked first by the script", x.pdispVal, L"A", S_OK, 4},
      {"x b", x.pdispVal, L"b", S_OK, 5},
      {"y b, asked first there", y.pdispVal, L"B", S_OK, 4},
      {"y a", y.pdispVal, L"a", S_OK, 5},
      {"x method, next id", x.pdispVal, L"TWICE", S_OK, 6},
      {"x put-only property", x.pdispVal, L"p", S_OK, 7},
      {"x method again", x.pdispVal, L"twice", S_OK, 6},
      {"y method, its own next id", y.pdispVal, L"Twice", S_OK, 6},
      {"x private member", x.pdispVal, L"hidden", DISP_E_UNKNOWNNAME, -1},
      {"x unknown name", x.pdispVal, L"nothing", DISP_E_UNKNOWNNAME, -1},
      {"x after refusals", x.pdispVal, L"B", S_OK, 5},
  };
  for (const Ask& ask : asks) {
    HRESULT hr = S_OK;
    DISPID id = id_of(ask.object, ask.name, &hr);
    EXPECT_EQ(hr, ask.hr) << ask.what;
    if (ask.hr == S_OK) {
      EXPECT_EQ(id, ask.id) << ask.what;
    }
  }
  // The ids reach each object's own members.
  EXPECT_EQ(call(y.pdispVal, 4, DISPATCH_PROPERTYGET, nullptr, 0).llVal, 20);
  EXPECT_EQ(call(x.pdispVal, 5, DISPATCH_PROPERTYGET, nullptr, 0).llVal, 2);
  _variant_t n(21LL);
  EXPECT_EQ(call(y.pdispVal, 6, DISPATCH_METHOD, &n, 1).llVal, 42);
  _variant_t seven(7LL);
  call(x.pdispVal, 7, DISPATCH_PROPERTYPUT, &seven, 1);
  EXPECT_EQ(call(x.pdispVal, 4, DISPATCH_PROPERTYGET, nullptr, 0).llVal, 7);
  EXPECT_EQ(call(y.pdispVal, 5, DISPATCH_PROPERTYGET, nullptr, 0).llVal, 10);
}

// Member calls the script makes number the names too, through one call site
// for objects of different classes, past the first few names of an object.
TEST(InstanceMembers, ScriptCallsNumberTheNamesInCallingOrder) {
  ScriptRun run(
      L"Class C\nPublic a, b, c, d, e, f\nEnd Class\nClass D\nPublic f, e\nEnd Class\n"
      L"Sub Touch(o)\no.f = 6 : o.e = 5\nEnd Sub\nDim x, y\nSet x = New C\nSet y = New D\n"
      L"x.a = 1 : x.b = 2 : x.c = 3 : x.d = 4\nTouch x\nTouch y\n");
  ASSERT_EQ(run.hr, S_OK);
  auto get = [](IDispatch* object, const wchar_t* name) {
    std::wstring copy = name;
    LPOLESTR names[] = {copy.data()};
    DISPID id = -1;
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << "asking " << copy.size();
    return id;
  };
  auto value = [](IDispatch* object, DISPID id) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    _variant_t result;
    EXPECT_EQ(object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    return result;
  };
  _variant_t x = value(run.proc, get(run.proc, L"x"));
  _variant_t y = value(run.proc, get(run.proc, L"y"));
  ASSERT_EQ(x.vt, VT_DISPATCH);
  ASSERT_EQ(y.vt, VT_DISPATCH);
  struct Ask {
    const char* what;
    IDispatch* object;
    const wchar_t* name;
    DISPID id;
    long long value;
  } asks[] = {
      {"x a", x.pdispVal, L"a", 4, 1},  {"x d", x.pdispVal, L"D", 7, 4}, {"x f, from Touch", x.pdispVal, L"f", 8, 6},
      {"x e, from Touch", x.pdispVal, L"E", 9, 5},  {"y f, first on y", y.pdispVal, L"F", 4, 6},
      {"y e", y.pdispVal, L"e", 5, 5},
  };
  for (const Ask& ask : asks) {
    DISPID id = get(ask.object, ask.name);
    EXPECT_EQ(id, ask.id) << ask.what;
    EXPECT_EQ(value(ask.object, id).llVal, ask.value) << ask.what;
  }
}

}  // namespace
