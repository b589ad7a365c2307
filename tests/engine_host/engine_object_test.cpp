// The engine library's entry points and the engine object's protocol: the
// state machine, named items, script segments, pooled re-start, calls from
// the host, interrupts from another thread and script objects that outlive
// their engine.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "engine_host/engine_host.h"

namespace {

using engine_host::Engine;

// {E858B207-468E-4653-A490-1503315CBB80}
constexpr CLSID kEngineClsid = {0xE858B207, 0x468E, 0x4653, {0xA4, 0x90, 0x15, 0x03, 0x31, 0x5C, 0xBB, 0x80}};

// The library's own entry point; the library stays loaded for the process.
PFN_DllGetClassObject entry_point() {
  void* module = dlopen(ENGINE_LIBRARY_FILE, RTLD_NOW);
  if (!module) return nullptr;
  return reinterpret_cast<PFN_DllGetClassObject>(dlsym(module, "DllGetClassObject"));
}

TEST(EngineLibrary, ClassObjectRequests) {
  PFN_DllGetClassObject get = entry_point();
  ASSERT_NE(get, nullptr);
  const CLSID other = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  struct Case {
    const CLSID* clsid;
    const IID* iid;
    bool withOut;
    HRESULT hr;
  } cases[] = {
      {&kEngineClsid, &IID_IClassFactory, true, S_OK},
      {&CLSID_NULL, &IID_IClassFactory, true, S_OK},
      {&kEngineClsid, &IID_IUnknown, true, S_OK},
      {&other, &IID_IClassFactory, true, CLASS_E_CLASSNOTAVAILABLE},
      {&other, &IID_IClassFactory, false, CLASS_E_CLASSNOTAVAILABLE},
      {&kEngineClsid, &IID_IDispatch, true, E_NOINTERFACE},
      {&kEngineClsid, &IID_IClassFactory, false, E_POINTER},
  };
  void* first = nullptr;
  for (const Case& c : cases) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(get(c.clsid, c.iid, c.withOut ? &out : nullptr), c.hr);
    if (!c.withOut) continue;
    if (FAILED(c.hr)) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_NE(out, nullptr);
    if (!first) first = out;
    EXPECT_EQ(out, first);  // one factory for every request
    static_cast<IUnknown*>(out)->Release();
  }
}

TEST(EngineLibrary, FactoryRefusesAggregationAndUnknownInterfaces) {
  PFN_DllGetClassObject get = entry_point();
  ASSERT_NE(get, nullptr);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(get(&kEngineClsid, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IActiveScript, &out),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, &out), S_OK);
  static_cast<IDispatch*>(out)->Release();
  factory->Release();
}

TEST(EngineObject, InterfacesAnswered) {
  Engine engine;
  IUnknown* unknown = nullptr;
  IActiveScriptParse* parse32 = nullptr;
  IActiveScriptParse* parse64 = nullptr;
  IDispatch* dispatch = nullptr;
  void* other = reinterpret_cast<void*>(0x1);
  ASSERT_EQ(engine.script->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  ASSERT_EQ(engine.script->QueryInterface(IID_IActiveScriptParse32, reinterpret_cast<void**>(&parse32)), S_OK);
  ASSERT_EQ(engine.script->QueryInterface(IID_IActiveScriptParse64, reinterpret_cast<void**>(&parse64)), S_OK);
  ASSERT_EQ(engine.script->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  EXPECT_EQ(engine.script->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(engine.script));
  EXPECT_EQ(parse32, parse64);
  EXPECT_NE(static_cast<void*>(dispatch), static_cast<void*>(engine.script));
  unknown->Release();
  parse32->Release();
  parse64->Release();
  dispatch->Release();
}

TEST(EngineObject, PooledRestartRunsAgainWithoutParsing) {
  Engine engine;
  ASSERT_EQ(engine.parse(L"Dim n\nn = n + 1\nout.Write n\n"), S_OK);
  ASSERT_EQ(engine.start(), S_OK);
  ASSERT_EQ(engine.script->SetScriptState(SCRIPTSTATE_UNINITIALIZED), S_OK);
  ASSERT_EQ(engine.start(), S_OK);
  SCRIPTSTATE state = SCRIPTSTATE_CLOSED;
  EXPECT_EQ(engine.script->GetScriptState(&state), S_OK);
  EXPECT_EQ(state, SCRIPTSTATE_STARTED);
  // Globals start afresh each run.
  EXPECT_EQ(engine.output(), L"11");
  EXPECT_EQ(engine.site->enters, 2);
  EXPECT_EQ(engine.site->leaves, 2);
}

// Ids are handed out in the order names are asked, and a restart starts the
// table afresh: a name asked again after a restart gets its new id, never the
// one it had before.
TEST(EngineObject, IdsAskedAfterRestartAreTheNewOnes) {
  Engine engine;
  ASSERT_EQ(engine.parse(L"Function Pair(x, y)\n Pair = x & y\nEnd Function\nDim k\nk = 7\n"), S_OK);
  ASSERT_EQ(engine.start(), S_OK);
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(engine.script->GetScriptDispatch(nullptr, &dispatch), S_OK);
  auto id_of = [&](const wchar_t* name) {
    std::wstring copy(name);
    LPOLESTR names[] = {copy.data()};
    DISPID id = -1;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << copy;
    return id;
  };
  auto read = [&](DISPID id) {
    _variant_t result;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    return result;
  };
  DISPID k_before = id_of(L"k");
  DISPID pair_before = id_of(L"Pair");
  EXPECT_NE(k_before, pair_before);

  ASSERT_EQ(engine.script->SetScriptState(SCRIPTSTATE_UNINITIALIZED), S_OK);
  ASSERT_EQ(engine.start(), S_OK);
  DISPID pair_now = id_of(L"Pair");
  DISPID k_now = id_of(L"k");
  EXPECT_EQ(pair_now, k_before);
  EXPECT_EQ(k_now, pair_before);
  _variant_t k = read(k_now);
  EXPECT_EQ(k.vt, VT_I8);
  EXPECT_EQ(k.llVal, 7);
  // The same name asked twice in a row keeps its id.
  EXPECT_EQ(id_of(L"k"), k_now);
  EXPECT_EQ(id_of(L"K"), k_now);
  dispatch->Release();
}

TEST(EngineObject, FailedParseKeepsEarlierProgram) {
  Engine engine;
  ASSERT_EQ(engine.parse(L"out.Write \"one\""), S_OK);
  EXPECT_EQ(engine.parse(L"End Function\n"), E_FAIL);
  ASSERT_EQ(engine.start(), S_OK);
  EXPECT_EQ(engine.output(), L"one");
}

TEST(EngineObject, SegmentsAccumulateInOrder) {
  Engine engine;
  ASSERT_EQ(engine.parse(L"out.Write \"a\""), S_OK);
  ASSERT_EQ(engine.parse(L"out.Write \"b\""), S_OK);
  ASSERT_EQ(engine.start(), S_OK);
  EXPECT_EQ(engine.output(), L"ab");
}

TEST(EngineObject, StartWithoutSite) {
  IActiveScript* script = nullptr;
  ASSERT_EQ(engine_host::create_engine(&script), S_OK);
  IActiveScriptParse* parser = nullptr;
  ASSERT_EQ(script->QueryInterface(IID_IActiveScriptParse64, reinterpret_cast<void**>(&parser)), S_OK);
  ASSERT_EQ(parser->ParseScriptText(L"x = 1", nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr), S_OK);
  EXPECT_EQ(script->SetScriptState(SCRIPTSTATE_STARTED), S_OK);
  EXPECT_EQ(script->AddNamedItem(L"out", SCRIPTITEM_ISVISIBLE), S_OK);
  // A named item nobody can supply: starting needs a site.
  EXPECT_EQ(script->SetScriptState(SCRIPTSTATE_STARTED), E_UNEXPECTED);
  script->Close();
  parser->Release();
  script->Release();
}

TEST(EngineObject, ItemTheSiteCannotSupplyIsNotRecorded) {
  Engine engine;
  EXPECT_EQ(engine.script->AddNamedItem(L"ASPGLOBALTLB", 0x4A), static_cast<HRESULT>(0x8002802Bu));
  EXPECT_EQ(engine.run(L"out.Write \"started\""), S_OK);
  EXPECT_EQ(engine.output(), L"started");
}

TEST(EngineObject, GlobalMembersFlagsAddUp) {
  Engine engine;
  ASSERT_EQ(engine.script->AddNamedItem(L"OUT", SCRIPTITEM_GLOBALMEMBERS), S_OK);
  ASSERT_EQ(engine.run(L"Write \"via global member\""), S_OK);
  EXPECT_EQ(engine.output(), L"via global member");
}

TEST(EngineObject, ClosedEngineRefusesWork) {
  Engine engine;
  ASSERT_EQ(engine.run(L"x = 1"), S_OK);
  ASSERT_EQ(engine.script->Close(), S_OK);
  IDispatch* dispatch = reinterpret_cast<IDispatch*>(0x1);
  EXPECT_EQ(engine.script->GetScriptDispatch(nullptr, &dispatch), E_UNEXPECTED);
  EXPECT_EQ(dispatch, nullptr);
  EXPECT_EQ(engine.parser->InitNew(), E_UNEXPECTED);
  EXPECT_EQ(engine.script->SetScriptState(SCRIPTSTATE_STARTED), E_UNEXPECTED);
  EXPECT_EQ(engine.script->SetScriptSite(engine.site), E_UNEXPECTED);
  EXPECT_EQ(engine.script->Close(), S_OK);
  SCRIPTSTATE state = SCRIPTSTATE_STARTED;
  engine.script->GetScriptState(&state);
  EXPECT_EQ(state, SCRIPTSTATE_CLOSED);
}

TEST(EngineObject, HostCallsProceduresAndVariables) {
  Engine engine;
  ASSERT_EQ(engine.run(L"Dim total\nSub Add(a, b)\n total = a + b\n a = 0\nEnd Sub\n"
                       L"Function Pair(x, y)\n Pair = x & \"/\" & y\nEnd Function\n"
                       L"Function First(x, y)\n First = x\nEnd Function\n"),
            S_OK);
  // By reference: the procedure's assignment reaches the host's variable.
  _variant_t first(5LL);
  VARIANT byref;
  VariantInit(&byref);
  byref.vt = VT_BYREF | VT_VARIANT;
  byref.pvarVal = &first;
  std::vector<_variant_t> args(2);
  args[0] = byref;
  args[1] = _variant_t(6LL);
  EXPECT_EQ(engine.call(L"Add", args, nullptr), S_OK);
  EXPECT_EQ(first.vt, VT_I8);
  EXPECT_EQ(first.llVal, 0);

  _variant_t total;
  EXPECT_EQ(engine.call(L"total", {}, &total, nullptr, DISPATCH_PROPERTYGET), S_OK);
  EXPECT_EQ(total.llVal, 11);
  EXPECT_EQ(engine.call(L"TOTAL", {_variant_t(L"set")}, nullptr, nullptr, DISPATCH_PROPERTYPUT), S_OK);
  EXPECT_EQ(engine.call(L"total", {}, &total, nullptr, DISPATCH_PROPERTYGET), S_OK);
  EXPECT_STREQ(total.bstrVal, L"set");

  // Too many arguments fail, and the engine answers the next call.
  _variant_t result;
  EXPECT_EQ(engine.call(L"Pair", {_variant_t(1LL), _variant_t(2LL), _variant_t(3LL)}, &result),
            DISP_E_BADPARAMCOUNT);
  // A missing trailing argument is allowed.
  EXPECT_EQ(engine.call(L"First", {_variant_t(L"only")}, &result), S_OK);
  EXPECT_STREQ(result.bstrVal, L"only");
  EXPECT_EQ(engine.call(L"Pair", {_variant_t(L"a"), _variant_t(L"b")}, &result), S_OK);
  EXPECT_STREQ(result.bstrVal, L"a/b");
}

// The engine's IDispatch as an outside caller sees it: stable ids whatever
// the letter case, the three text entries at DISPIDs 1 to 3, and refusals.
TEST(EngineObject, HostDispatchIdsAndTextEntries) {
  Engine engine;
  ASSERT_EQ(engine.run(L"Function Pair(x, y)\n Pair = x & y\nEnd Function\nDim k\nk = 7\n"), S_OK);
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(engine.script->GetScriptDispatch(nullptr, &dispatch), S_OK);
  auto id_of = [&](const wchar_t* name, DISPID* id) {
    std::wstring copy(name);
    LPOLESTR names[] = {copy.data()};
    return dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, id);
  };
  auto invoke = [&](DISPID id, const wchar_t* text, VARIANT* result) {
    _variant_t arg(text);
    DISPPARAMS params{text ? &arg.GetVARIANT() : nullptr, nullptr, text ? 1u : 0u, 0};
    return dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, nullptr);
  };

  DISPID first = 0, again = 0, upper = 0, unknown = 0;
  ASSERT_EQ(id_of(L"Pair", &first), S_OK);
  EXPECT_GT(first, 3);
  EXPECT_EQ(id_of(L"Pair", &again), S_OK);
  EXPECT_EQ(id_of(L"PAIR", &upper), S_OK);
  EXPECT_EQ(again, first);
  EXPECT_EQ(upper, first);
  EXPECT_EQ(id_of(L"NoSuchName", &unknown), DISP_E_UNKNOWNNAME);

  _variant_t result;
  for (DISPID never : {DISPID(-1), DISPID(999)})
    EXPECT_EQ(invoke(never, nullptr, &result), DISP_E_MEMBERNOTFOUND) << never;

  // DISPID 1 is Eval, 2 Execute, 3 ExecuteGlobal; text that does not parse is refused.
  struct Case {
    DISPID id;
    const wchar_t* text;
    HRESULT hr;
    long value;  // Eval's result
  } const cases[] = {
      {1, L"1 + 2", S_OK, 3},
      {1, L"k * 2", S_OK, 14},
      {1, L"End Sub", E_INVALIDARG, 0},
      {2, L"End Function", E_INVALIDARG, 0},
      {3, L"End Class", E_INVALIDARG, 0},
      {3, L"Function Four()\n Four = k - 3\nEnd Function", S_OK, 0},
  };
  for (const Case& c : cases) {
    result.Clear();
    ASSERT_EQ(invoke(c.id, c.text, &result), c.hr) << c.id;
    if (c.id != 1 || FAILED(c.hr)) continue;
    EXPECT_EQ(VariantChangeType(&result, &result, 0, VT_I4), S_OK);
    EXPECT_EQ(result.lVal, c.value);
  }

  // What ExecuteGlobal defined is reachable by name from outside.
  result.Clear();
  EXPECT_EQ(engine.call(L"four", {}, &result), S_OK);
  EXPECT_EQ(VariantChangeType(&result, &result, 0, VT_I4), S_OK);
  EXPECT_EQ(result.lVal, 4);
  dispatch->Release();
}

TEST(EngineObject, StateEdges) {
  Engine engine;
  IDispatch* dispatch = reinterpret_cast<IDispatch*>(0x1);
  EXPECT_EQ(engine.script->GetScriptDispatch(nullptr, &dispatch), E_UNEXPECTED);  // nothing parsed yet
  EXPECT_EQ(dispatch, nullptr);

  // Starting line 0 counts as 1; a failed run leaves the state as it was.
  ASSERT_EQ(engine.parse(L"x = 1 / 0", 4, 0), S_OK);
  EXPECT_EQ(engine.script->SetScriptState(SCRIPTSTATE_CONNECTED), E_FAIL);
  ASSERT_EQ(engine.site->errors.size(), 1u);
  EXPECT_EQ(engine.site->errors[0].context, 4u);
  EXPECT_EQ(engine.site->errors[0].line, 0u);
  EXPECT_EQ(engine.site->errors[0].lineText, L"x = 1 / 0");
  SCRIPTSTATE state = SCRIPTSTATE_CLOSED;
  EXPECT_EQ(engine.script->GetScriptState(&state), S_OK);
  EXPECT_EQ(state, SCRIPTSTATE_INITIALIZED);

  // A connect that runs is recorded as started.
  ASSERT_EQ(engine.parser->InitNew(), S_OK);
  ASSERT_EQ(engine.script->AddNamedItem(L"out", SCRIPTITEM_ISVISIBLE), S_OK);
  ASSERT_EQ(engine.parse(L"out.Write \"ok\""), S_OK);
  EXPECT_EQ(engine.script->SetScriptState(SCRIPTSTATE_CONNECTED), S_OK);
  EXPECT_EQ(engine.script->GetScriptState(&state), S_OK);
  EXPECT_EQ(state, SCRIPTSTATE_STARTED);
  EXPECT_EQ(engine.output(), L"ok");
}

TEST(EngineObject, FailedHostCallLeavesEngineUsable) {
  Engine engine;
  ASSERT_EQ(engine.run(L"Function Boom(n)\n Boom = 1 / n\nEnd Function\n"), S_OK);
  EXCEPINFO info{};
  _variant_t result;
  EXPECT_TRUE(FAILED(engine.call(L"Boom", {_variant_t(0LL)}, &result, &info)));
  EXPECT_EQ(info.wCode, 11);
  ExcepinfoClear(&info);
  EXPECT_EQ(engine.call(L"Boom", {_variant_t(4LL)}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_R8);
  EXPECT_EQ(result.dblVal, 0.25);
}

// Every processor of the engine stops: the engine's own, a script-class
// instance running a method, an Execute child.
struct InterruptCase {
  const wchar_t* script;
  const wchar_t* output;  // after the interrupted run and a second run writing "again"
  // The timeout's and the stop's hard interrupt by default; 0 is the page
  // ending itself (Response.End), after which terminators still run.
  DWORD flags = SCRIPTINTERRUPT_RAISEEXCEPTION;
};

class Interrupt : public testing::TestWithParam<InterruptCase> {};

TEST_P(Interrupt, FromAnotherThreadStopsEndlessLoop) {
  Engine engine;
  ASSERT_EQ(engine.parse(GetParam().script), S_OK);
  IActiveScript* script = engine.script;
  std::promise<void> started;
  auto runner = std::async(std::launch::async, [&] {
    started.set_value();
    return script->SetScriptState(SCRIPTSTATE_STARTED);
  });
  started.get_future().wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Keep interrupting until the run returns: a call that lands before the
  // run started is cleared by the run start.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (runner.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline)
    script->InterruptScriptThread(SCRIPTTHREADID_ALL, nullptr, GetParam().flags);
  ASSERT_EQ(runner.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(runner.get(), S_OK);
  EXPECT_TRUE(engine.site->errors.empty());
  // The next run starts with the flag cleared.
  ASSERT_EQ(engine.parser->InitNew(), S_OK);
  ASSERT_EQ(engine.script->AddNamedItem(L"out", SCRIPTITEM_ISVISIBLE), S_OK);
  ASSERT_EQ(engine.parse(L"out.Write \"again\""), S_OK);
  EXPECT_EQ(engine.start(), S_OK);
  EXPECT_EQ(engine.output(), GetParam().output);
}

// The spinner's Class_Terminate, run when the next parse drops the old
// globals, ends at its first statement after a timeout: the interrupt that
// stopped the run is still set then; after the page ended itself it runs. A
// terminator that never returns is stopped as the page is, whether it started
// before the interrupt or after it.
INSTANTIATE_TEST_SUITE_P(
    EngineObject, Interrupt,
    testing::Values(
        InterruptCase{L"out.Write \"go\"\nDo\n n = n + 1\nLoop\n", L"goagain"},
        // A whole-number For body whose rounds run in machine registers.
        InterruptCase{L"out.Write \"go\"\ns = 0\nFor i = 1 To 2000000000000 : s = s + 1 : Next\n"
                      L"out.Write \"not reached\"\n",
                      L"goagain"},
        InterruptCase{L"out.Write \"go\"\ns = 0\nFor i = 1 To 2000000000000 : s = s + i : Next\n"
                      L"out.Write \"not reached\"\n",
                      L"goagain", 0},
        InterruptCase{L"Class Spinner\n Sub Spin()\n  Do\n  Loop\n End Sub\n"
                      L" Sub Class_Terminate()\n  out.Write \"bye\"\n End Sub\n"
                      L"End Class\nSet s = New Spinner\nout.Write \"go\"\ns.Spin\n"
                      L"out.Write \"not reached\"\n",
                      L"goagain"},
        InterruptCase{L"Class Spinner\n Sub Spin()\n  Do\n  Loop\n End Sub\n"
                      L" Sub Class_Terminate()\n  out.Write \"bye\"\n End Sub\n"
                      L"End Class\nSet s = New Spinner\nout.Write \"go\"\ns.Spin\n"
                      L"out.Write \"not reached\"\n",
                      L"gobyeagain", 0},
        InterruptCase{L"Class Stuck\n Sub Class_Terminate()\n  Do\n  Loop\n End Sub\n"
                      L"End Class\nSet s = New Stuck\nout.Write \"go\"\n"
                      L"Set s = Nothing\nout.Write \"not reached\"\n",
                      L"goagain"},
        InterruptCase{L"Class Stuck\n Sub Class_Terminate()\n  Do\n  Loop\n End Sub\n"
                      L"End Class\nSet s = New Stuck\nSet t = New Stuck\n"
                      L"out.Write \"go\"\nDo\nLoop\n",
                      L"goagain"},
        InterruptCase{L"Class Stuck\n Sub Class_Initialize()\n  Do\n  Loop\n End Sub\n"
                      L"End Class\nout.Write \"go\"\nSet s = New Stuck\n"
                      L"out.Write \"not reached\"\n",
                      L"goagain"},
        // A body of whole-number assignments only, its counter held back.
        InterruptCase{L"out.Write \"go\"\nDim i, n\nn = 0\nFor i = 1 To 2\n n = n + 1\n"
                      L" i = i - 1\nNext\nout.Write \"not reached\"\n",
                      L"goagain"},
        // The same with a statement of three operands: the rounds
        // held in registers, not the pair loop.
        InterruptCase{L"out.Write \"go\"\nDim i, n\nn = 0\nFor i = 1 To 2\n n = n + i Mod 7\n"
                      L" i = i - 1\nNext\nout.Write \"not reached\"\n",
                      L"goagain"},
        InterruptCase{L"out.Write \"go\"\nExecute \"Do : Loop\"\n"
                      L"out.Write \"not reached\"\n",
                      L"goagain"},
        // One Replace whose walk would take many seconds (each
        // match a millisecond of backtracking): it stops between
        // two matches.
        InterruptCase{L"out.Write \"go\"\nSet re = New RegExp\nre.Pattern = \"(x+x+)+y|z\"\n"
                      L"re.Global = True\ns = Replace(String(20000, \"-\"), \"-\", String(18, \"x\") & \"z\")\n"
                      L"s = re.Replace(s, \"!\")\nout.Write \"not reached\"\n",
                      L"goagain"},
        // One search of a long pattern that compares its 20,000
        // characters at each place of a long text (no
        // backtracking, so no step limit): it stops between two
        // windows of places.
        InterruptCase{L"out.Write \"go\"\nSet re = New RegExp\nre.Pattern = String(20000, \"a\") & \"[bc]\"\n"
                      L"s = String(1000000, \"a\")\nfound = re.Test(s)\nout.Write \"not reached\"\n",
                      L"goagain"}));

// A host that asks a script object's names gets ids that answer for that
// object: the same ids before and after the script's own calls and puts on
// it, and the new object's ids when the object's storage went to an object
// of another class (the answer to a name asked before must not outlive the
// first object).
TEST(EngineObject, HostAskedIdsFollowTheObjectNotItsStorage) {
  Engine engine;
  ASSERT_EQ(engine.run(L"Class A\n Public x, y\n Function Who()\n  Who = \"A\" & x & y\n End Function\nEnd Class\n"
                       L"Class B\n Public y, z\n Function Who()\n  Who = \"B\" & y & z\n End Function\nEnd Class\n"
                       L"Dim o\n"
                       L"Sub MakeA()\n Set o = New A\n o.x = 1\n out.Keep o\nEnd Sub\n"
                       L"Sub UseA()\n o.y = o.Who()\nEnd Sub\n"
                       L"Sub MakeB()\n Set o = Nothing\n out.Keep Nothing\n Set o = New B\n o.y = 2\n o.z = 3\n"
                       L" out.Keep o\nEnd Sub\n"),
            S_OK);
  auto id_of = [&](const wchar_t* name, DISPID* id) {
    std::wstring copy(name);
    LPOLESTR names[] = {copy.data()};
    return engine.site->out->kept->GetIDsOfNames(IID_NULL, names, 1, 0, id);
  };
  auto get = [&](DISPID id) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    _variant_t result;
    EXPECT_EQ(engine.site->out->kept->Invoke(id, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result,
                                             nullptr, nullptr),
              S_OK);
    EXPECT_EQ(VariantChangeType(&result, &result, 0, VT_BSTR), S_OK);
    return std::wstring(result.vt == VT_BSTR ? result.bstrVal : L"?");
  };

  _variant_t none;
  ASSERT_EQ(engine.call(L"MakeA", {}, &none), S_OK);
  DISPID who = 0, again = 0, y = 0;
  ASSERT_EQ(id_of(L"Who", &who), S_OK);
  EXPECT_EQ(get(who), L"A1");
  ASSERT_EQ(engine.call(L"UseA", {}, &none), S_OK);  // the script's own call and put ask y and Who
  ASSERT_EQ(id_of(L"y", &y), S_OK);
  ASSERT_EQ(id_of(L"Who", &again), S_OK);
  EXPECT_EQ(again, who);
  EXPECT_EQ(get(y), L"A1");
  EXPECT_EQ(get(who), L"A1A1");

  // A's last reference goes, then B is made (in A's storage where shells are kept).
  ASSERT_EQ(engine.call(L"MakeB", {}, &none), S_OK);
  ASSERT_EQ(id_of(L"Who", &who), S_OK);
  EXPECT_EQ(get(who), L"B23");
  ASSERT_EQ(id_of(L"y", &y), S_OK);
  EXPECT_EQ(get(y), L"2");
}

// A script object handed to the host stays callable while its engine runs
// the script it came from, and fails cleanly once the engine was closed or
// when called from another thread.
TEST(EngineObject, ScriptObjectOutlivingItsEngine) {
  IDispatch* kept = nullptr;
  {
    Engine engine;
    ASSERT_EQ(engine.run(L"Class Pet\n Public name\n Function Hello()\n  Hello = \"I am \" & name\n End Function\n"
                         L" Sub Class_Terminate()\n  out.Write \"bye\"\n End Sub\nEnd Class\n"
                         L"Set p = New Pet\np.name = \"Rex\"\nout.Keep p\n"),
              S_OK);
    kept = engine.site->out->kept;
    ASSERT_NE(kept, nullptr);
    kept->AddRef();

    wchar_t hello[] = L"Hello";
    LPOLESTR names[] = {hello};
    DISPID id = 0;
    ASSERT_EQ(kept->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    _variant_t result;
    ASSERT_EQ(kept->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_STREQ(result.bstrVal, L"I am Rex");

    HRESULT fromOther = std::async(std::launch::async, [&] {
                          DISPID other = 0;
                          return kept->GetIDsOfNames(IID_NULL, names, 1, 0, &other);
                        }).get();
    EXPECT_EQ(fromOther, E_UNEXPECTED);
  }  // the engine is closed and released here

  wchar_t hello[] = L"Hello";
  LPOLESTR names[] = {hello};
  DISPID id = 0;
  EXPECT_EQ(kept->GetIDsOfNames(IID_NULL, names, 1, 0, &id), E_UNEXPECTED);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  _variant_t result;
  EXPECT_EQ(kept->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), E_UNEXPECTED);
  kept->Release();  // the last reference: frees the object and then the engine, running no script
}

}  // namespace

namespace {

// The last reference of a script object dropped on another thread frees it
// without running its Class_Terminate there.
TEST(EngineObject, LastReleaseOnAnotherThreadRunsNoScript) {
  Engine engine;
  ASSERT_EQ(engine.run(L"Class Pet\n Sub Class_Terminate()\n  out.Write \"bye\"\n End Sub\nEnd Class\n"
                       L"Function Make()\n Set Make = New Pet\nEnd Function\n"),
            S_OK);
  _variant_t made;
  ASSERT_EQ(engine.call(L"Make", {}, &made), S_OK);
  ASSERT_EQ(made.vt, VT_DISPATCH);
  IDispatch* pet = made.pdispVal;
  made.vt = VT_EMPTY;  // the reference moves to this thread's hand-off below
  std::async(std::launch::async, [pet] { pet->Release(); }).get();
  EXPECT_EQ(engine.output(), L"");

  // On the engine's own thread the same release runs Class_Terminate.
  ASSERT_EQ(engine.call(L"Make", {}, &made), S_OK);
  made.Clear();
  EXPECT_EQ(engine.output(), L"bye");
}

}  // namespace

// The server writes a script's JSON values by reading them as JSON values:
// kinds, keys in member order and items, without asking for members by name.
namespace {
std::wstring walk_json(IOmbrisaJsonValue* v) {
  long kind = -1;
  if (FAILED(v->get_Kind(&kind))) return L"<kind>";
  auto take = [](BSTR b) {
    std::wstring s = b ? std::wstring(b, SysStringLen(b)) : L"";
    SysFreeString(b);
    return s;
  };
  BSTR text = nullptr;
  VARIANT_BOOL flag = 0;
  switch (kind) {
    case kOmbrisaJsonNull:
      return L"null";
    case kOmbrisaJsonBoolean:
      return SUCCEEDED(v->get_Boolean(&flag)) && flag ? L"true" : L"false";
    case kOmbrisaJsonNumber:
      v->get_NumberText(&text);
      return take(text);
    case kOmbrisaJsonString:
      v->get_String(&text);
      return L"'" + take(text) + L"'";
    default:
      break;
  }
  long n = 0;
  v->get_Count(&n);
  std::wstring out = kind == kOmbrisaJsonObject ? L"{" : L"[";
  for (long i = 1; i <= n; ++i) {
    if (i > 1) out += L",";
    if (kind == kOmbrisaJsonObject) {
      v->get_Key(i, &text);
      out += take(text) + L":";
    }
    IOmbrisaJsonValue* item = nullptr;
    if (FAILED(v->get_Item(i, &item)) || !item) return L"<item>";
    out += walk_json(item);
    item->Release();
  }
  return out + (kind == kOmbrisaJsonObject ? L"}" : L"]");
}
}  // namespace

TEST(EngineObject, JsonValuesOfAScriptAreReadAsTreesWithoutNewMembers) {
  Engine engine;
  ASSERT_EQ(engine.run(L"Option Json\n"
                       L"o = {\"name\": \"Rex\", \"tags\": [1, \"x\", {\"deep\": true}], \"age\": 3}\n"
                       L"out.Keep o\n"
                       L"Function Text()\n Text = \"\" & o\nEnd Function\n"),
            S_OK);
  IDispatch* kept = engine.site->out->kept;
  ASSERT_NE(kept, nullptr);
  void* p = nullptr;
  ASSERT_EQ(kept->QueryInterface(IID_IOmbrisaJsonValue, &p), S_OK);
  auto* view = static_cast<IOmbrisaJsonValue*>(p);
  EXPECT_EQ(walk_json(view), L"{age:3,name:'Rex',tags:[1,'x',{deep:true}]}");
  view->Release();

  _variant_t text;
  ASSERT_EQ(engine.call(L"Text", {}, &text), S_OK);
  ASSERT_EQ(text.vt, VT_BSTR);
  EXPECT_STREQ(text.bstrVal, L"{\"age\":3,\"name\":\"Rex\",\"tags\":[1,\"x\",{\"deep\":true}]}");
}
