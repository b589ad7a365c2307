// What the end of a run releases: the page's objects, whose Class_Terminate
// runs against page variables that are still in place, and the script
// objects still alive afterwards (reference cycles), which are freed without
// running script. Each end is tried: the engine closed, started again, and
// reset to uninitialised the way the server pools it.
#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <ostream>
#include <string>

#include "engine_host.h"

using engine_host::Engine;

namespace run_end {

enum class End { Close, Restart, Uninitialize };

const char* end_name(End end) {
  switch (end) {
    case End::Close:
      return "Close";
    case End::Restart:
      return "Restart";
    default:
      return "Uninitialize";
  }
}

// Ends the run the way `end` says and returns the text written meanwhile.
std::wstring finish(Engine& engine, End end) {
  std::size_t before = engine.output().size();
  HRESULT hr = S_OK;
  switch (end) {
    case End::Close:
      hr = engine.script->Close();
      break;
    case End::Restart:
      hr = engine.start();
      break;
    case End::Uninitialize:
      hr = engine.script->SetScriptState(SCRIPTSTATE_UNINITIALIZED);
      break;
  }
  EXPECT_EQ(hr, S_OK);
  return engine.output().substr(before);
}

// Terminators write through `trace`, a page variable holding the item "out":
// at an uninitialising reset the named items are gone before the page's
// variables are released. Variables declared with Dim go in their order,
// then names made without Dim (last name first), so `trace` is declared last.
struct TerminatorCase {
  const char* name;
  const wchar_t* script;
  const wchar_t* logged;
};

const TerminatorCase kTerminators[] = {
    {"ReadsAPageVariable",
     L"Class Db\n Sub Class_Terminate()\n  trace.Write \"closing \" & status\n End Sub\nEnd Class\n"
     L"Dim conn, trace\nSet conn = New Db\nstatus = \"open\"\nSet trace = out\n",
     L"closing open"},
    // The page of the report: everything made without Dim, and the
    // terminator writes into the map of such names while it is released.
    {"WritesAPageVariableMadeWithoutDim",
     L"Class Db\n Sub Class_Terminate()\n  status = \"closed\"\n  trace.Write status\n End Sub\nEnd Class\n"
     L"Set zconn = New Db\nstatus = \"open\"\nSet trace = out\n",
     L"closed"},
    {"WritesAPageVariableAnotherReads",
     L"Class First\n Sub Class_Terminate()\n  status = \"closed by a\"\n End Sub\nEnd Class\n"
     L"Class Second\n Sub Class_Terminate()\n  trace.Write status\n End Sub\nEnd Class\n"
     L"Dim a, b, trace\nSet a = New First\nSet b = New Second\nstatus = \"open\"\nSet trace = out\n",
     L"closed by a"},
    // What ExecuteGlobal defines joins the page's names, and is released
    // by the same end of the run.
    {"DefinesAPageVariable",
     L"Class First\n Sub Class_Terminate()\n"
     L"  ExecuteGlobal \"Dim fresh : fresh = \"\"made while closing\"\" : trace.Write fresh\"\n"
     L" End Sub\nEnd Class\n"
     L"Dim a, trace\nSet a = New First\nSet trace = out\n",
     L"made while closing"},
    {"CallsAPageProcedure",
     L"Sub Note(t)\n count = count + 1\n trace.Write t & count\nEnd Sub\n"
     L"Class K\n Public tag\n Sub Class_Terminate()\n  Note tag\n End Sub\nEnd Class\n"
     L"Dim a, b, trace\ncount = 0\nSet a = New K\na.tag = \"a\"\nSet b = New K\nb.tag = \"b\"\nSet trace = out\n",
     L"a1b2"},
    {"CreatesAnObjectKeptInAPageVariable",
     L"Class Tail\n Sub Class_Terminate()\n  trace.Write \"tail\"\n End Sub\nEnd Class\n"
     L"Class Opener\n Sub Class_Terminate()\n  trace.Write \"head\"\n  Set later = New Tail\n End Sub\nEnd Class\n"
     L"Dim head, later, trace\nSet head = New Opener\nSet trace = out\n",
     L"headtail"},
    {"RaisingTerminatorIsIgnored",
     L"Class First\n Sub Class_Terminate()\n  trace.Write \"a\"\n  x = 1 / 0\n  trace.Write \"not reached\"\n End Sub\nEnd Class\n"
     L"Class Second\n Sub Class_Terminate()\n  trace.Write \"b\"\n End Sub\nEnd Class\n"
     L"Dim a, b, trace\nSet a = New First\nSet b = New Second\nSet trace = out\n",
     L"ab"},
    // The array leaves its variable before its elements go: a terminator
    // finds the variable Empty.
    {"ReadsTheArrayHoldingIt",
     L"Class K\n Sub Class_Terminate()\n  trace.Write TypeName(list) & \";\"\n End Sub\nEnd Class\n"
     L"Dim list(1), trace\nSet list(0) = New K\nSet list(1) = New K\nSet trace = out\n",
     L"Empty;Empty;"},
    {"ObjectsInAnArray",
     L"Class K\n Public tag\n Sub Class_Terminate()\n  trace.Write tag\n End Sub\nEnd Class\n"
     L"Dim list(1), trace\nSet list(0) = New K\nlist(0).tag = \"1\"\nSet list(1) = New K\nlist(1).tag = \"2\"\n"
     L"Set trace = out\n",
     L"12"},
    // Several objects alive at the end: Dim's order, then the names made
    // without it, last first; an object's members go after its terminator.
    {"SeveralInDeclaredOrder",
     L"Class K\n Public tag, inner\n Sub Class_Terminate()\n  trace.Write tag & \";\"\n End Sub\nEnd Class\n"
     L"Dim b, a\nSet trace = out\nSet b = New K\nb.tag = \"b\"\nSet a = New K\na.tag = \"a\"\n"
     L"Set y = New K\ny.tag = \"y\"\nSet z = New K\nz.tag = \"z\"\n",
     L"b;a;z;y;"},
    {"HolderBeforeWhatItHolds",
     L"Class K\n Public tag, inner\n Sub Class_Terminate()\n  trace.Write tag & \";\"\n End Sub\nEnd Class\n"
     L"Dim outer, other, trace\nSet outer = New K\nouter.tag = \"outer\"\nSet outer.inner = New K\n"
     L"outer.inner.tag = \"inner\"\nSet other = New K\nother.tag = \"other\"\nSet other.inner = outer\n"
     L"Set trace = out\n",
     L"other;outer;inner;"},
    // A terminator's own objects end inside it, their terminators nested;
    // one of its own class made there ends too, as the page's end goes on.
    {"MakesObjectsThatEndInsideIt",
     L"Class Leaf\n Sub Class_Terminate()\n  trace.Write \"leaf;\"\n End Sub\nEnd Class\n"
     L"Class K\n Public tag\n Sub Class_Terminate()\n  Dim l, twin\n  trace.Write tag & \"(\"\n  Set l = New Leaf\n"
     L"  If tag = \"a\" Then\n   Set twin = New K\n   twin.tag = \"a2\"\n  End If\n  trace.Write \")\" & tag & \";\"\n"
     L" End Sub\nEnd Class\n"
     L"Dim a, b, trace\nSet a = New K\na.tag = \"a\"\nSet b = New K\nb.tag = \"b\"\nSet trace = out\n",
     L"a()a;leaf;a2()a2;leaf;b()b;leaf;"},
};

void PrintTo(const TerminatorCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(End end, std::ostream* os) { *os << end_name(end); }

class Terminators : public testing::TestWithParam<std::tuple<TerminatorCase, End>> {};

TEST_P(Terminators, RunAgainstWholePageVariables) {
  const auto& [c, end] = GetParam();
  Engine engine;
  ASSERT_EQ(engine.run(c.script), S_OK);
  EXPECT_EQ(engine.output(), L"");
  EXPECT_EQ(finish(engine, end), c.logged);
  EXPECT_TRUE(engine.site->errors.empty());
}

INSTANTIATE_TEST_SUITE_P(RunEnd, Terminators,
                         testing::Combine(testing::ValuesIn(kTerminators),
                                          testing::Values(End::Close, End::Restart, End::Uninitialize)),
                         [](const auto& row) {
                           return std::string(std::get<0>(row.param).name) + "At" + end_name(std::get<1>(row.param));
                         });

// A terminator that always leaves a new object behind does not hold the end
// of the run forever: after some rounds the rest goes without script.
TEST(RunEnd, TerminatorThatRecreatesItselfEnds) {
  Engine engine;
  ASSERT_EQ(
      engine.run(L"Class P\n Sub Class_Terminate()\n  Set again = New P\n  out.Write \"x\"\n End Sub\nEnd Class\n"
                 L"Set again = New P\n"),
      S_OK);
  std::wstring logged = finish(engine, End::Close);
  EXPECT_GE(logged.size(), 2u);
  EXPECT_LE(logged.size(), 64u);
  EXPECT_EQ(logged.find_first_not_of(L'x'), std::wstring::npos)
      << "logged: " << std::string(logged.begin(), logged.end());
}

// ---------------------------------------------------------------------------
// Reference cycles
// ---------------------------------------------------------------------------

// The item "maker": Make returns a new token (counted while alive), Note
// counts its calls. Tokens stand for whatever a page's objects hold.
std::atomic<int> g_tokens{0};

class Token final : public engine_host::MinimalDispatch {
public:
  Token() { ++g_tokens; }
  ~Token() override { --g_tokens; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

class Maker final : public engine_host::MinimalDispatch {
public:
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
    if (wcscasecmp(names[0], L"Make") == 0) {
      ids[0] = 1;
      return S_OK;
    }
    if (wcscasecmp(names[0], L"Note") == 0) {
      ids[0] = 2;
      return S_OK;
    }
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id == 2) {
      ++notes;
      return S_OK;
    }
    if (id != 1 || !result) return DISP_E_MEMBERNOTFOUND;
    VariantClear(result);
    result->vt = VT_DISPATCH;
    result->pdispVal = new Token();
    return S_OK;
  }

  int notes = 0;
};

// Every case holds tokens only through objects in a cycle, and keeps one
// object `solo` outside any cycle. K's terminator notes through `m`, a page
// variable declared after `solo`, so it can run at every end.
const wchar_t kCycleClass[] =
    L"Class K\n Public other, keep\n Sub Class_Terminate()\n  m.Note\n End Sub\nEnd Class\n"
    L"Dim solo, m\nSet solo = New K\nSet m = maker\n";

struct CycleCase {
  const char* name;
  const wchar_t* script;
};

const CycleCase kCycles[] = {
    {"TwoInstances",
     L"Set a = New K\nSet b = New K\nSet a.other = b\nSet b.other = a\nSet a.keep = maker.Make\nSet b.keep = maker.Make\n"},
    {"InstanceReferringToItself", L"Set a = New K\nSet a.other = a\nSet a.keep = maker.Make\n"},
    {"ThroughAnArrayMember", L"Set a = New K\nSet b = New K\na.other = Array(b, maker.Make)\nSet b.other = a\n"},
    {"ThroughAClosure",
     L"Dim o, f\nSet o = New K\nSet o.keep = maker.Make\nSet f = Function()\n Return o.keep\nEnd Function\n"
     L"Set o.other = f\n"},
    {"UnreachableOnceAProcedureReturned",
     L"Sub Link()\n Dim x, y\n Set x = New K\n Set y = New K\n Set x.other = y\n Set y.other = x\n"
     L" Set x.keep = maker.Make\nEnd Sub\nLink\n"},
    {"LongRing",
     L"Set first = New K\nSet last = first\nFor i = 1 To 1000\n Set n = New K\n Set n.keep = maker.Make\n"
     L" Set last.other = n\n Set last = n\nNext\nSet last.other = first\n"},
};

void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }

class Cycles : public testing::TestWithParam<std::tuple<CycleCase, End>> {};

// The objects in the cycle are freed, with all they hold; their terminators
// do not run (they are dead once the run has ended), while `solo`'s does.
TEST_P(Cycles, AreFreedAtTheEnd) {
  const auto& [c, end] = GetParam();
  int tokens_before = g_tokens.load();
  Maker* maker = new Maker();
  {
    Engine engine;
    ASSERT_EQ(engine.add_item(L"maker", maker), S_OK);
    ASSERT_EQ(engine.run(std::wstring(kCycleClass) + c.script), S_OK);
    int tokens_of_run = g_tokens.load();
    EXPECT_GT(tokens_of_run, tokens_before);
    finish(engine, end);
    // Started again, the page has made the same tokens anew.
    EXPECT_EQ(g_tokens.load(), end == End::Restart ? tokens_of_run : tokens_before);
    EXPECT_EQ(maker->notes, 1);
    EXPECT_TRUE(engine.site->errors.empty());
  }
  maker->Release();
}

INSTANTIATE_TEST_SUITE_P(RunEnd, Cycles,
                         testing::Combine(testing::ValuesIn(kCycles),
                                          testing::Values(End::Close, End::Restart, End::Uninitialize)),
                         [](const auto& row) {
                           return std::string(std::get<0>(row.param).name) + "At" + end_name(std::get<1>(row.param));
                         });

// A pooled engine runs its page again and again: every run's cycles go at
// the reset after it, not only when the engine closes.
TEST(RunEnd, PooledRunsLeaveNoCycleBehind) {
  int tokens_before = g_tokens.load();
  Maker* maker = new Maker();
  {
    Engine engine;
    ASSERT_EQ(engine.add_item(L"maker", maker), S_OK);
    ASSERT_EQ(engine.parse(L"Class K\n Public other, keep\nEnd Class\n"
                           L"Set a = New K\nSet b = New K\nSet a.other = b\nSet b.other = a\n"
                           L"Set a.keep = maker.Make\n"),
              S_OK);
    for (int run = 0; run < 50; ++run) {
      ASSERT_EQ(engine.start(), S_OK);
      ASSERT_EQ(g_tokens.load(), tokens_before + 1) << "run " << run;
      ASSERT_EQ(engine.script->SetScriptState(SCRIPTSTATE_UNINITIALIZED), S_OK);
      ASSERT_EQ(g_tokens.load(), tokens_before) << "run " << run;
    }
  }
  maker->Release();
}

// A pooled engine runs the same page again: each run starts from the page's
// initial globals, whatever the last run left in them (fixed arrays of one
// and two dimensions, variables made without Dim, an array stored in one),
// and with a clear Err after a run that ended with an error set.
TEST(RunEnd, PooledRunsStartFromFreshGlobals) {
  const wchar_t* page =
      L"Class K\n Public tag\nEnd Class\n"
      L"Dim items(2), grid(1, 1), n\n"
      L"out.Write TypeName(items(0)) & TypeName(items(1)) & TypeName(items(2)) & UBound(items) & \"|\" & "
      L"TypeName(grid(0, 0)) & TypeName(grid(1, 1)) & UBound(grid, 2) & \"|\" & TypeName(n) & \"|\" & "
      L"TypeName(loose) & TypeName(later) & \"|\" & Err.Number & Err.Description & \";\"\n"
      L"Set items(0) = New K\nitems(0).tag = \"left\"\nitems(1) = 42\nitems(2) = \"text\"\n"
      L"grid(0, 0) = \"g\"\nSet grid(1, 1) = items(0)\nn = 3\nloose = Array(1, 2)\nSet later = items(0)\n"
      L"On Error Resume Next\nx = 1 / 0\n";
  const std::wstring fresh = L"EmptyEmptyEmpty2|EmptyEmpty1|Empty|EmptyEmpty|0;";
  for (End end : {End::Uninitialize, End::Restart}) {
    Engine engine;
    ASSERT_EQ(engine.parse(page), S_OK);
    ASSERT_EQ(engine.start(), S_OK);
    for (int run = 1; run <= 3; ++run) {
      EXPECT_EQ(engine.output(), fresh) << end_name(end) << " run " << run;
      engine.site->out->text.clear();
      if (end == End::Uninitialize) {
        ASSERT_EQ(engine.script->SetScriptState(SCRIPTSTATE_UNINITIALIZED), S_OK);
      }
      ASSERT_EQ(engine.start(), S_OK);
    }
    EXPECT_TRUE(engine.site->errors.empty());
  }
}

}  // namespace run_end
