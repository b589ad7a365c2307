// Everyday page lines over values that are objects, Empty or floating
// numbers: operators, conditions, Case and subscripts use an object's default
// value; arithmetic with a double is floating; ByVal parameters receive a
// copy; ReDim makes an array of a variable that holds none.
#include <gtest/gtest.h>

#include <atomic>
#include <cwctype>
#include <map>
#include <string>

#include "engine_host/engine_host.h"
#include "row_name.h"

namespace {

using engine_host::Engine;

std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Answers the names its double lists; every double derives from it.
class Dispatch : public engine_host::MinimalDispatch {
 public:
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
    std::wstring name = names[0];
    for (auto& c : name) c = static_cast<wchar_t>(std::towlower(c));
    auto it = members().find(name);
    if (it == members().end()) return DISP_E_UNKNOWNNAME;
    ids[0] = it->second;
    return S_OK;
  }

 protected:
  virtual const std::map<std::wstring, DISPID>& members() const {
    static const std::map<std::wstring, DISPID> none;
    return none;
  }
};

// How often a request value was asked for its default value.
std::atomic<int> g_asked{0};

// One value of the request: its default value is its text, or Empty for a
// name that was not sent, as a request's string list gives it.
class RequestValue final : public Dispatch {
 public:
  explicit RequestValue(const wchar_t* text) : m_text(text) {}
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    if (id != DISPID_VALUE || (flags & DISPATCH_PROPERTYPUT) || (params && params->cArgs)) return DISP_E_MEMBERNOTFOUND;
    ++g_asked;
    if (result && m_text) {
      result->vt = VT_BSTR;
      result->bstrVal = SysAllocString(m_text);
    }
    return S_OK;
  }

 private:
  const wchar_t* m_text;
};

// The request of `?p=1.5&id=5&n=3&step=2&pwd=s3cret&yes=True`: Req(name),
// Req.QueryString(name) and Req.Form(name) give its values as objects;
// Req.Asked tells how often a value gave its default value.
class Request final : public Dispatch {
 public:
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id == 3) {
      result->vt = VT_I8;
      result->llVal = g_asked.load();
      return S_OK;
    }
    if (id > 2) return DISP_E_MEMBERNOTFOUND;
    if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    VARIANT* name = &params->rgvarg[0];
    if (name->vt == (VT_BYREF | VT_VARIANT)) name = name->pvarVal;
    if (name->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    static const std::map<std::wstring, const wchar_t*> kQuery = {
        {L"p", L"1.5"}, {L"id", L"5"}, {L"n", L"3"}, {L"step", L"2"}, {L"pwd", L"s3cret"}, {L"yes", L"True"}};
    auto it = kQuery.find(name->bstrVal);
    result->vt = VT_DISPATCH;
    result->pdispVal = new RequestValue(it == kQuery.end() ? nullptr : it->second);
    return S_OK;
  }

 protected:
  const std::map<std::wstring, DISPID>& members() const override {
    static const std::map<std::wstring, DISPID> kNames = {
        {L"item", 0}, {L"querystring", 1}, {L"form", 2}, {L"asked", 3}};
    return kNames;
  }
};

// An object whose default value fails, describing why.
class Failing final : public Dispatch {
 public:
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO* excep, UINT*) override {
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    if (excep) {
      excep->bstrSource = SysAllocString(L"Widget");
      excep->bstrDescription = SysAllocString(L"no value");
    }
    return DISP_E_EXCEPTION;
  }
};

// An object without a default value; its Name is "plain".
class Plain final : public Dispatch {
 public:
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != 1) return DISP_E_MEMBERNOTFOUND;
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocString(L"plain");
    return S_OK;
  }

 protected:
  const std::map<std::wstring, DISPID>& members() const override {
    static const std::map<std::wstring, DISPID> kNames = {{L"name", 1}};
    return kNames;
  }
};

struct Line {
  const char* name;
  const wchar_t* script;
  const wchar_t* output;
  // The description the site receives when the run fails; null when it succeeds.
  const wchar_t* error = nullptr;
};

std::ostream& operator<<(std::ostream& os, const Line& c) { return os << c.name; }

const Line kLines[] = {
    // Arithmetic with a floating operand on either side is floating.
    {"PricePlusWholeNumber", L"price = 19.99\nout.Write price + 5\n", L"24.99"},
    {"WholeNumberPlusPrice", L"price = 19.99\nout.Write 5 + price\n", L"24.99"},
    {"HalfPlusTwo", L"x = 0.5 : y = 2\nout.Write x + y\n", L"2.5"},
    {"FractionalTextPlusTwo", L"out.Write \"1.5\" + 2\n", L"3.5"},
    {"WholeTextPlusTwoStaysWhole", L"x = \"2\" + 3\nout.Write x & TypeName(x)\n", L"5Longlong"},
    {"ModRoundsDoubles", L"out.Write 10.4 Mod 3 & \",\" & 7 Mod 2.5 & \",\" & 3.5 Mod 3\n", L"1,1,1"},
    {"PriceTimesAndMinusWhole", L"price = 2.5\nout.Write price * 2 & \",\" & price - 1\n", L"5,1.5"},
    // Empty is 0 in arithmetic.
    {"UnsetTimesTwo", L"Dim n : n = n * 2\nout.Write n\n", L"0"},
    {"UnsetMinusAndDivided", L"Dim t, e\nt = t - 5\nout.Write t & \",\" & e / 2 & \",\" & e \\ 2 & \",\" & e Mod 3\n",
     L"-5,0,0,0"},
    {"UnsetNegated", L"Dim e\nout.Write -e & \",\" & TypeName(-e)\n", L"0,Longlong"},
    {"UnsetPlusUnset", L"Dim a, b\nout.Write a + b\n", L"0"},
    {"DivisionByUnset", L"Dim e\nx = 1 / e\n", L"", L"Div by 0"},
    // Dates stay outside arithmetic.
    {"DatePlusNumberRefused", L"d = #2024/01/10#\nx = d + 1.5\n", L"", L"Internal error"},
    // Operators with a request value use its text.
    {"RequestPlusOne", L"out.Write Req(\"p\") + 1\n", L"2.5"},
    {"QueryStringPlusOne", L"out.Write Req.QueryString(\"n\") + 1\n", L"4"},
    {"RequestEqualsNumber", L"If Req(\"id\") = 5 Then out.Write \"yes\" Else out.Write \"no\"\n", L"yes"},
    {"FormEqualsStoredText", L"stored = \"s3cret\"\nIf Req.Form(\"pwd\") = stored Then out.Write \"ok\"\n", L"ok"},
    {"FormDiffersFromOtherText", L"stored = \"other\"\nIf Req.Form(\"pwd\") <> stored Then out.Write \"differs\"\n",
     L"differs"},
    {"RequestArithmetic",
     L"out.Write Req(\"n\") - 1 & \",\" & Req(\"n\") * 2 & \",\" & Req(\"n\") / 2 & \",\" & Req(\"n\") \\ 2 & \",\" & "
     L"Req(\"n\") Mod 2 & \",\" & Req(\"n\") ^ 2 & \",\" & -Req(\"n\")\n",
     L"2,6,1.5,1,1,9,-3"},
    {"RequestOnTheRight", L"out.Write 10 - Req(\"n\") & \",\" & 7 Mod Req(\"n\") & \",\" & 1 + Req(\"p\")\n", L"7,1,2.5"},
    {"RequestComparisons",
     L"out.Write (Req(\"n\") < 4) & (Req(\"n\") > 4) & (Req(\"n\") <= 3) & (Req(\"n\") >= 3) & (Req(\"n\") <> 3)\n",
     L"TrueFalseTrueTrueFalse"},
    {"TwoRequestValuesCompared", L"If Req(\"step\") = Req.QueryString(\"step\") Then out.Write \"same\"\n", L"same"},
    {"RequestInLogic", L"out.Write (Req(\"id\") = 5 And Req(\"n\") = 3) & (Not (Req(\"id\") = 5))\n", L"TrueFalse"},
    {"RequestValueAsCondition", L"If Req(\"yes\") Then out.Write \"on\"\n", L"on"},
    {"RequestInElseIf",
     L"If Req(\"none\") Then\nout.Write \"none\"\nElseIf Req(\"yes\") Then\nout.Write \"yes\"\nEnd If\nout.Write +Req(\"n\")\n",
     L"yes3"},
    {"MissingRequestValueIsEmpty", L"out.Write Req(\"none\") + 1 & \",\" & (Req(\"none\") = \"\")\n", L"1,True"},
    // A number and a text compare by type unless a number is written in the
    // program: a loop bound comes from a literal or from arithmetic.
    {"RequestInLoopConditions",
     L"i = 0\nDo While Req(\"yes\")\ni = i + 1\nIf i = 3 Then Exit Do\nLoop\nj = 0\nDo\nj = j + 1\nLoop Until Req(\"yes\")\n"
     L"k = 0\nDo Until Req(\"yes\")\nk = k + 1\nLoop\nm = 0\nWhile Req(\"none\")\nm = m + 1\nWend\n"
     L"Do\nm = m + 1\nLoop While Req(\"none\")\nn = 0\nDo While n < Req(\"n\") + 0\nn = n + 1\nLoop\n"
     L"out.Write i & j & k & m & n\n",
     L"31013"},
    {"SelectCaseOfRequest",
     L"Select Case Req(\"step\")\nCase 1\nout.Write \"one\"\nCase 2\nout.Write \"two\"\nCase Else\nout.Write \"else\"\n"
     L"End Select\n",
     L"two"},
    {"CaseValueFromRequest",
     L"Select Case 2\nCase Req(\"id\")\nout.Write \"five\"\nCase Req(\"step\")\nout.Write \"two\"\nEnd Select\n", L"two"},
    {"SubscriptFromRequest", L"a = Array(\"x\", \"y\", \"z\")\nout.Write a(Req(\"step\"))\na(Req(\"step\")) = \"q\"\n"
     L"out.Write a(2)\n", L"zq"},
    // Each operand asks its object once; the Select value once for all Cases.
    {"EachOperandAskedOnce", L"x = Req(\"n\") + Req(\"n\") * Req(\"n\")\nout.Write x & \",\" & Req.Asked\n", L"12,3"},
    {"SelectValueAskedOnce",
     L"Select Case Req(\"step\")\nCase 0\nCase 1\nCase 2\nout.Write \"two\"\nEnd Select\nout.Write Req.Asked\n",
     L"two1"},
    // A script class's default property is its value.
    {"ClassDefaultProperty",
     L"Class V\nPublic Default Property Get Value\nValue = 3\nEnd Property\nEnd Class\nSet v = New V\n"
     L"s = v + 1\nIf v = 3 Then c = 1\nout.Write s & c\n",
     L"41"},
    // Err's default value is its number.
    {"IfErrThen", L"On Error Resume Next\nx = 1 / 0\nIf Err Then out.Write \"caught \" & Err.Number\n", L"caught 11"},
    {"ErrComparedWithNumber", L"On Error Resume Next\nx = 1 / 0\nIf Err = 11 Then out.Write \"div\"\nErr.Clear\n"
     L"If Err <> 0 Then out.Write \"still\" Else out.Write \"clear\"\n", L"divclear"},
    {"ErrPlusZero", L"On Error Resume Next\nx = 1 / 0\ny = Err + 0\nout.Write y\n", L"11"},
    // Is and Set take the objects themselves.
    {"IsComparesObjects", L"Set a = Req(\"id\")\nSet b = a\nIf a Is b Then out.Write \"same\"\nout.Write \"|\" & IsObject(a)\n",
     L"same|True"},
    // A failing default value is the operator's failure, with the object's error.
    {"FailingDefaultValueInSum", L"x = Bad + 1\n", L"", L"no value"},
    {"FailingDefaultValueInCondition", L"If Bad Then out.Write \"no\"\n", L"", L"no value"},
    {"FailingDefaultValueCaught",
     L"On Error Resume Next\nx = Bad = 1\nout.Write Err.Number & \"|\" & Err.Source & \"|\" & Err.Description\n",
     L"51|Widget|no value"},
    // An object without a default value is used as it is, as before.
    {"ObjectWithoutDefaultValueAdded", L"x = Plain + 1\n", L"", L"Internal error"},
    {"ClassWithoutDefaultValueAdded", L"Class C\nPublic v\nEnd Class\nSet o = New C\nx = o + 1\n", L"",
     L"Internal error"},
    {"ClassWithoutDefaultValueCompared",
     L"Class C\nPublic v\nSub Class_Initialize\nout.Write \"init;\"\nEnd Sub\nEnd Class\nSet o = New C\nSet p = o\n"
     L"On Error Resume Next\nIf o = p Then out.Write \"equal\"\nout.Write Err.Number\n",
     L"init;0"},
    {"ObjectWithoutDefaultValueUsable", L"If Plain Is Plain Then out.Write Plain.Name\n", L"plain"},
    // Not, And, Or and Xor stay for booleans; numbers are a type mismatch.
    {"AndOfNumbers", L"x = 5 And 3\n", L"", L"Type mismatch"},
    {"NotOfNumber", L"x = Not 5\n", L"", L"Type mismatch"},
    {"OrOfUnset", L"Dim e\nx = e Or True\n", L"", L"Type mismatch"},
    {"LogicOfBooleans", L"out.Write (True And False) & (True Or False) & (True Xor True) & (Not False)\n",
     L"FalseTrueFalseTrue"},
    {"LogicWithNullStaysEmpty", L"n = Null\nx = n And True\nout.Write TypeName(x)\n", L"Empty"},
    // ByVal parameters receive a copy; ByRef (the default) the caller's variable.
    {"ByValTotal", L"Function Total(ByVal a, ByVal b)\nTotal = a + b\nEnd Function\nout.Write Total(2, 3)\n", L"5"},
    {"ByValAssignedLeavesCaller",
     L"Function Grow(ByVal a)\na = a * 10\nGrow = a\nEnd Function\nx = 4\nout.Write Grow(x) & \",\" & x\n", L"40,4"},
    {"ByRefWordSharesVariable", L"Sub Bump(ByRef n)\nn = n + 1\nEnd Sub\nk = 1\nBump k\nBump(k)\nout.Write k\n", L"3"},
    {"MixedParameterWords",
     L"Sub Mix(ByVal a, b, ByRef c)\na = a & \"!\" : b = b & \"!\" : c = c & \"!\"\nEnd Sub\nx = \"x\" : y = \"y\" : z = \"z\"\n"
     L"Mix x, y, z\nout.Write x & y & z\n",
     L"xy!z!"},
    {"ByValArrayIsCopied",
     L"Sub Fill(ByVal a)\na(0) = \"changed\"\nEnd Sub\nDim arr(1)\narr(0) = \"kept\"\nFill arr\nout.Write arr(0)\n", L"kept"},
    {"ByRefArrayIsShared",
     L"Sub Fill(a)\na(0) = \"changed\"\nEnd Sub\nDim arr(1)\narr(0) = \"kept\"\nFill arr\nout.Write arr(0)\n", L"changed"},
    {"ByValObjectIsShared",
     L"Class Box\nPublic v\nEnd Class\nSub Put(ByVal b)\nb.v = 7\nSet b = Nothing\nEnd Sub\nSet bx = New Box\nPut bx\n"
     L"out.Write bx.v & IsObject(bx)\n",
     L"7True"},
    {"ByValInClassMethodAndProperty",
     L"Class Calc\nPrivate m\nPublic Function Twice(ByVal n)\nn = n * 2\nTwice = n\nEnd Function\n"
     L"Public Property Let Size(ByVal v)\nm = v\nv = 0\nEnd Property\nPublic Property Get Size\nSize = m\nEnd Property\n"
     L"End Class\nSet c = New Calc\nk = 4\nout.Write c.Twice(k) & \",\" & k\nc.Size = k\nout.Write \",\" & c.Size & k\n",
     L"8,4,44"},
    {"ByValThroughGetRef",
     L"Function Inc(ByVal n)\nn = n + 1\nInc = n\nEnd Function\nSet f = GetRef(\"Inc\")\nk = 1\nout.Write f(k) & \",\" & k\n",
     L"2,1"},
    // ReDim makes an array of a variable that holds none.
    {"RedimOfDimmedVariable", L"Dim arr : ReDim arr(3)\nout.Write UBound(arr)\n", L"3"},
    {"RedimOfPlainValue", L"x = 5\nReDim x(2)\nx(2) = \"z\"\nout.Write UBound(x) & x(2)\n", L"2z"},
    {"RedimOfNewName", L"ReDim fresh(1)\nfresh(1) = \"b\"\nout.Write fresh(1)\n", L"b"},
    {"RedimInProcedureIsLocal",
     L"Sub S\nReDim loc(2)\nloc(2) = 9\nout.Write loc(2)\nEnd Sub\nS\nout.Write \"|\" & IsEmpty(loc)\n", L"9|True"},
    {"RedimOfPageVariableFromProcedure",
     L"Dim pool\nSub Grow\nReDim pool(4)\nEnd Sub\nGrow\nout.Write UBound(pool)\n", L"4"},
    {"RedimLastInProcedure",
     L"Dim pool(), extra\nSub Grow\nReDim pool(4)\nEnd Sub\nSub More\nReDim extra(2)\nEnd Sub\nGrow\nMore\n"
     L"out.Write UBound(pool) & UBound(extra)\n",
     L"42"},
    {"RedimTwoDimensions", L"Dim g\nReDim g(1, 2)\ng(1, 2) = \"c\"\nout.Write UBound(g, 2) & g(1, 2)\n", L"2c"},
    {"RedimNewNameUnderOptionExplicit", L"Option Explicit\nReDim nope(2)\n", L"", L"Unknown name 'nope'"},
};

class OperandLines : public testing::TestWithParam<Line> {
 protected:
  void SetUp() override { g_asked = 0; }
  // An engine with the request, the failing object and the plain object.
  static void publish(Engine& engine) {
    IDispatch* items[] = {new Request(), new Failing(), new Plain()};
    const wchar_t* names[] = {L"req", L"bad", L"plain"};
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(engine.add_item(names[k], items[k]), S_OK);
      items[k]->Release();
    }
  }
};

TEST_P(OperandLines, GiveTheirText) {
  const Line& c = GetParam();
  Engine engine;
  publish(engine);
  HRESULT hr = engine.run(c.script);
  EXPECT_EQ(narrow(engine.output()), narrow(c.output));
  if (!c.error) {
    EXPECT_EQ(hr, S_OK);
    for (const auto& e : engine.site->errors)
      ADD_FAILURE() << "error " << e.wCode << " line " << e.line << ": " << narrow(e.description);
    return;
  }
  EXPECT_NE(hr, S_OK);
  ASSERT_EQ(engine.site->errors.size(), 1u);
  EXPECT_EQ(narrow(engine.site->errors[0].description), narrow(c.error));
}

INSTANTIATE_TEST_SUITE_P(Pages, OperandLines, testing::ValuesIn(kLines),
                         row_name);

}  // namespace
