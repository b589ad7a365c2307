// Procedure frames: the error a skip leaves, the bound on recursion, and the
// member ids an instance hands out. Results, Return, exits and calls in
// statement headers are checked by tests/scripts/processor/frames.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "engine_interp/fast_paths_compare.h"
#include "engine_interp/interp_fixture.h"
#include "row_name.h"

using namespace interp_test;

namespace {

// The id an object hands out for a name; the test fails where it refuses one.
DISPID asked_id(IDispatch* object, const wchar_t* name) {
  std::wstring copy = name;
  LPOLESTR names[] = {copy.data()};
  DISPID id = -1;
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << "asking " << copy.size();
  return id;
}

// Member `id` called through Invoke as `flags` asks (a put passes its value
// as the named argument); the test fails where the call fails.
_variant_t call(IDispatch* object, DISPID id, WORD flags, VARIANT* args, UINT argc) {
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{args, (flags & DISPATCH_PROPERTYPUT) ? &put : nullptr, argc,
                    (flags & DISPATCH_PROPERTYPUT) ? 1u : 0u};
  _variant_t result;
  EXPECT_EQ(object->Invoke(id, IID_NULL, 0, flags, &params, &result, nullptr, nullptr), S_OK);
  return result;
}

_variant_t member_value(IDispatch* object, DISPID id) { return call(object, id, DISPATCH_PROPERTYGET, nullptr, 0); }

TEST(Frames, SkipPerformingGotoZeroLeavesTheDivisionError) {
  ScriptRun run(L"On Error Goto Catch\nOn Error Catch\nOn Error Goto 0\nx = 1 / 0");
  EXPECT_EQ(run.err().wCode, 11);
  EXPECT_EQ(run.description(), "Division by zero");
}

TEST(Frames, RecursionEndsWithMemoryOverOnTheCallingLine) {
  ScriptRun run(L"Function r(n)\nr = r(n + 1)\nEnd Function\nx = r(1)");
  EXPECT_EQ(run.hr, E_FAIL);
  EXPECT_EQ(run.err().scode, 2);
  EXPECT_EQ(run.description(), "Out of stack space");
  EXPECT_EQ(run.err().dwHelpContext, 2u);
}

// A second run of the same program makes its page variables afresh: a name
// the first run's call found in the page is not found in the second before
// the page makes it again, and then it is the new variable.
TEST(Frames, ASecondRunFindsThePageVariablesItMakes) {
  ScriptRun run(
      L"Function F()\nF = TypeName(x) & x\nEnd Function\nout.Write F()\nx = 5\nout.Write F()\n"
      L"x = 6\nout.Write F()",
      false);
  ASSERT_EQ(run.proc->run(), S_OK) << run.description();
  EXPECT_EQ(run.output(), "Empty,Integer5,Integer6");
  run.proc->reset();
  run.probe.written.clear();
  ASSERT_EQ(run.proc->run(), S_OK) << run.description();
  EXPECT_EQ(run.output(), "Empty,Integer5,Integer6");
}

// Names that Execute and ExecuteGlobal text made on the first run are not
// there on the second until its texts make them again, for the page nor for
// a function whose reads found them in the first run.
TEST(Frames, ASecondRunMakesExecutedNamesAfresh) {
  ScriptRun run(
      L"Function Seen()\nSeen = TypeName(k) & k & TypeName(p) & p\nEnd Function\nout.Write Seen()\n"
      L"ExecuteGlobal \"k = 7\"\nExecute \"p = 3\"\nout.Write Seen(), k + p",
      false);
  ASSERT_EQ(run.proc->run(), S_OK) << run.description();
  EXPECT_EQ(run.output(), "EmptyEmpty,Integer7Integer3 10");
  run.proc->reset();
  run.probe.written.clear();
  ASSERT_EQ(run.proc->run(), S_OK) << run.description();
  EXPECT_EQ(run.output(), "EmptyEmpty,Integer7Integer3 10");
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
  _variant_t x = member_value(run.proc, asked_id(run.proc, L"x"));
  _variant_t y = member_value(run.proc, asked_id(run.proc, L"y"));
  ASSERT_EQ(x.vt, VT_DISPATCH);
  ASSERT_EQ(y.vt, VT_DISPATCH);
  struct Ask {
    const char* what;
    IDispatch* object;
    const wchar_t* name;
    DISPID id;
    long long value;
  } asks[] = {
      {"x a", x.pdispVal, L"a", 4, 1},
      {"x d", x.pdispVal, L"D", 7, 4},
      {"x f, from Touch", x.pdispVal, L"f", 8, 6},
      {"x e, from Touch", x.pdispVal, L"E", 9, 5},
      {"y f, first on y", y.pdispVal, L"F", 4, 6},
      {"y e", y.pdispVal, L"e", 5, 5},
  };
  for (const Ask& ask : asks) {
    DISPID id = asked_id(ask.object, ask.name);
    EXPECT_EQ(id, ask.id) << ask.what;
    EXPECT_EQ(member_value(ask.object, id).llVal, ask.value) << ask.what;
  }
}

// An object that asks the first names in the order its class knows them and
// then leaves that order keeps the ids it handed out before and after.
TEST(InstanceMembers, IdsSurviveLeavingTheClassOrder) {
  ScriptRun run(
      L"Class C\nPublic a, b\nFunction Twice(n)\nTwice = n * 2\nEnd Function\nEnd Class\nDim x, z, r\n"
      L"Set x = New C\nx.a = 1 : x.b = 2 : r = x.Twice(3)\n"
      L"Set z = New C\nz.a = 10 : r = z.Twice(4) : z.b = 20\n");
  ASSERT_EQ(run.hr, S_OK);
  _variant_t x = member_value(run.proc, asked_id(run.proc, L"x"));
  _variant_t z = member_value(run.proc, asked_id(run.proc, L"z"));
  ASSERT_EQ(x.vt, VT_DISPATCH);
  ASSERT_EQ(z.vt, VT_DISPATCH);
  struct Ask {
    const char* what;
    IDispatch* object;
    const wchar_t* name;
    DISPID id;
  } asks[] = {
      {"x a, in class order", x.pdispVal, L"a", 4},          {"x twice, in class order", x.pdispVal, L"TWICE", 6},
      {"z a, in class order", z.pdispVal, L"A", 4},          {"z twice, out of order", z.pdispVal, L"twice", 5},
      {"z b, after leaving the order", z.pdispVal, L"b", 6},
  };
  for (const Ask& ask : asks) EXPECT_EQ(asked_id(ask.object, ask.name), ask.id) << ask.what;
  EXPECT_EQ(member_value(z.pdispVal, 4).llVal, 10);
  EXPECT_EQ(member_value(z.pdispVal, 6).llVal, 20);
  _variant_t n(21LL);
  EXPECT_EQ(call(z.pdispVal, 5, DISPATCH_METHOD, &n, 1).llVal, 42);
  EXPECT_EQ(call(x.pdispVal, 5, DISPATCH_PROPERTYGET, nullptr, 0).llVal, 2);
  EXPECT_EQ(call(x.pdispVal, 6, DISPATCH_METHOD, &n, 1).llVal, 42);
}

// _DUMP_ shows, for every activation, its names made at run time and its
// With list, whether or not the activation made a name or ran With.
struct FrameDumpRow {
  const char* name;
  const wchar_t* script;
  // The dump's lines of one kind, "|"-separated: for "-atdim " the names,
  // for "-with " E for the Empty each list starts with and O for an object.
  const char* section;
  const char* lines;
};

const FrameDumpRow kFrameDumps[] = {
    {"with_in_method",
     L"Class C\nFunction M()\nWith Me\n_DUMP_\nEnd With\nEnd Function\nEnd Class\n"
     L"Set o = New C\nx = o.M()\n",
     "-with ", "E|---|E|O|---"},
    {"callee_of_a_with", L"Class C\nEnd Class\nSub P()\n_DUMP_\nEnd Sub\nSet o = New C\nWith o\nP\nEnd With\n",
     "-with ", "E|O|---|E|---"},
    {"two_calls_below_a_with",
     L"Class C\nEnd Class\nSub Inner()\n_DUMP_\nEnd Sub\nSub Outer()\nWith o\nInner\nEnd With\nEnd Sub\n"
     L"Set o = New C\nOuter\n",
     "-with ", "E|---|E|O|---|E|---"},
    {"ended_with", L"Class C\nEnd Class\nSub P()\nWith o\nEnd With\n_DUMP_\nEnd Sub\nSet o = New C\nP\n", "-with ",
     "E|---|E|---"},
    {"name_in_callee", L"Sub P()\nq = 1\n_DUMP_\nEnd Sub\nP\n", "-atdim ", "---|q|---"},
    {"callee_below_names", L"Sub Inner()\n_DUMP_\nEnd Sub\nSub Outer()\nq = 1\nInner\nEnd Sub\nw = 2\nOuter\n",
     "-atdim ", "w|---|q|---|---"},
    {"names_gone_after_return", L"Sub P()\nq = 1\nEnd Sub\nw = 2\nP\n_DUMP_\n", "-atdim ", "w|---"},
};

// One dump line in the rows' short form.
std::string short_form(const std::string& text) {
  if (text == "vt:0x0000, wR:0x0, [0x0]") return "E";
  if (text == "vt:0x0009, wR:0x0, [PTR]") return "O";
  return text.substr(0, text.find('('));
}

class FrameDump : public testing::TestWithParam<FrameDumpRow> {};

TEST_P(FrameDump, ShowsEveryActivation) {
  const FrameDumpRow& row = GetParam();
  for (bool fast : {true, false}) {
    FastPathsOutcome run = run_with_fast_paths(row.script, fast);
    ASSERT_EQ(run.hr, S_OK) << "fast paths " << fast;
    std::istringstream lines(run.dump);
    std::string line, shown;
    while (std::getline(lines, line)) {
      std::size_t at = line.find(row.section);
      if (at == std::string::npos) continue;
      if (!shown.empty()) shown += "|";
      shown += short_form(line.substr(at + std::strlen(row.section)));
    }
    EXPECT_EQ(shown, row.lines) << "fast paths " << fast;
  }
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameDump, testing::ValuesIn(kFrameDumps), row_name);

}  // namespace
