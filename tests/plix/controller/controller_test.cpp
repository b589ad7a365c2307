// The page controller over stand-ins for the page's objects: its process
// cycle and events, per-user state, members and template tags.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cwctype>
#include <functional>
#include <string>
#include <vector>

#include "plix/controller/controller_support.h"
#include "row_name.h"

namespace {

using namespace plix;
using namespace plix_test;
using Log = std::vector<std::wstring>;

// ---- The cycle ---------------------------------------------------------------

const wchar_t* const kAllEvents[] = {L"On_StartProcess", L"On_StartCommand", L"OnCommand_",
                                     L"On_EndCommand",   L"On_StartDraw",    L"OnDrawTemplate_",
                                     L"OnTemplate_",     L"On_EndDraw",      L"On_EndProcess"};

// One row of the cycle table: setup configures the script's handlers and the controller before the
// script is added, expected is the exact sequence of handler calls, hr is what Process must
// return, and message, when not null, is the error description that must have been reported.
struct CycleCase {
  const char* name;
  std::function<void(RecordingScript&, IPlix*)> setup;
  Log expected;
  HRESULT hr;
  const wchar_t* message;
};

// Printing only the name makes gtest failure output identify the row.
std::ostream& operator<<(std::ostream& os, const CycleCase& c) { return os << c.name; }

// Deriving from PlixController registers the libraries once for the suite and clears the reported
// error before each row.
class Cycle : public PlixController, public testing::WithParamInterface<CycleCase> {};

TEST_P(Cycle, FiresEventsInOrder) {
  FakePage page;
  Controller c;
  Log log;
  RecordingScript& script = c.script(L"", &log);
  // Setup runs before add, so properties such as Command or Template and every handler are in
  // place when the controller first sees the script.
  GetParam().setup(script, c.p);
  c.add(script);
  EXPECT_EQ(c.p->Process(), GetParam().hr);
  EXPECT_EQ(log, GetParam().expected);
  // Rows with a null message leave the reported error unchecked.
  if (GetParam().message) {
    EXPECT_EQ(last_error(), GetParam().message);
  }
}

// Registers a handler for each of the nine events; only the name equal to refused answers false,
// so with the default empty refused every handler answers with a plain Member.
void handle_all(RecordingScript& s, const std::wstring& refused = L"") {
  for (const wchar_t* e : kAllEvents) s.on(e, e == refused ? answer(false) : RecordingScript::Member{});
}

// For example, refusing On_StartProcess leaves only On_StartProcess and On_EndProcess in the log,
// while refusing On_StartCommand drops just OnCommand_.
const CycleCase kCycles[] = {
    {"AllEventsInOrder",
     [](RecordingScript& s, IPlix*) { handle_all(s); },
     {kAllEvents, kAllEvents + 9},
     S_OK,
     nullptr},
    {"StartProcessFalseSkipsToEndProcess",
     [](RecordingScript& s, IPlix*) { handle_all(s, L"On_StartProcess"); },
     {L"On_StartProcess", L"On_EndProcess"},
     S_OK,
     nullptr},
    {"StartCommandFalseSkipsTheCommandOnly",
     [](RecordingScript& s, IPlix*) { handle_all(s, L"On_StartCommand"); },
     {L"On_StartProcess", L"On_StartCommand", L"On_EndCommand", L"On_StartDraw", L"OnDrawTemplate_", L"OnTemplate_",
      L"On_EndDraw", L"On_EndProcess"},
     S_OK,
     nullptr},
    {"StartDrawFalseSkipsTheDrawOnly",
     [](RecordingScript& s, IPlix*) { handle_all(s, L"On_StartDraw"); },
     {L"On_StartProcess", L"On_StartCommand", L"OnCommand_", L"On_EndCommand", L"On_StartDraw", L"On_EndDraw",
      L"On_EndProcess"},
     S_OK,
     nullptr},
    {"ZeroEmptyTextAndNothingAreYes",
     [](RecordingScript& s, IPlix*) {
       // Only four handlers are registered; none of these answers counts as a refusal, since a
       // refusing On_StartProcess would have kept On_StartCommand and On_StartDraw out of the log.
       s.on(L"On_StartProcess", answer(0LL))
           .on(L"On_StartCommand", answer(L""))
           .on(L"On_StartDraw", answer(_variant_t()));
       s.on(L"On_EndProcess", answer(true));
     },
     {L"On_StartProcess", L"On_StartCommand", L"On_StartDraw", L"On_EndProcess"},
     S_OK,
     nullptr},
    {"UnknownCommandFails",
     [](RecordingScript& s, IPlix* p) {
       // Command x has no OnCommand_x handler, so the cycle stops after On_StartCommand with
       // E_FAIL and On_EndProcess is never called.
       handle_all(s);
       p->put_Command(_bstr_t(L"x").GetBSTR());
     },
     {L"On_StartProcess", L"On_StartCommand"},
     E_FAIL,
     L"Unknown Command 'x'."},
    {"TemplateHandlerSwitchesTemplate",
     [](RecordingScript& s, IPlix* p) {
       p->put_Template(_bstr_t(L"a").GetBSTR());
       // OnDrawTemplate_a answers false after switching Template to b through the controller it is
       // called with, and the draw restarts with b's handlers.
       RecordingScript::Member m = answer(false);
       m.action = [](DISPPARAMS* params) { controller_of(params)->put_Template(_bstr_t(L"b").GetBSTR()); };
       s.on(L"OnDrawTemplate_a", m).on(L"OnDrawTemplate_b").on(L"OnTemplate_b");
     },
     {L"OnDrawTemplate_a", L"OnDrawTemplate_b", L"OnTemplate_b"},
     S_OK,
     nullptr},
    {"EndlessTemplateRestartStops",
     [](RecordingScript& s, IPlix* p) {
       p->put_Template(_bstr_t(L"a").GetBSTR());
       // OnDrawTemplate_a refuses without changing the template, so the draw keeps restarting; the
       // log holds 33 calls before Process gives up with E_FAIL, and On_EndProcess is not called.
       s.on(L"On_EndProcess").on(L"OnDrawTemplate_a", answer(false));
     },
     Log(33, L"OnDrawTemplate_a"), E_FAIL, L"Template draw restarted too often.[a]"},
};

// Each row becomes one instance of FiresEventsInOrder, named by row_name.
INSTANTIATE_TEST_SUITE_P(Plix, Cycle, testing::ValuesIn(kCycles), row_name);

TEST_F(PlixController, FailingHandlerEndsTheCycle) {
  FakePage page;
  Controller c;
  Log log;
  RecordingScript& script = c.script(L"", &log);
  // The failing On_StartDraw handler's HRESULT is what Process returns, and neither On_EndDraw nor
  // On_EndProcess runs after it.
  script.on(L"On_StartDraw", failing(DISP_E_EXCEPTION)).on(L"On_EndDraw").on(L"On_EndProcess");
  c.add(script);
  EXPECT_EQ(c.p->Process(), DISP_E_EXCEPTION);
  EXPECT_EQ(log, Log{L"On_StartDraw"});
}

// With no script the empty command needs no handler and nothing is written, but a named command
// still fails as unknown.
TEST_F(PlixController, WithoutScriptsOnlyACommandFails) {
  FakePage page;
  Controller c;
  EXPECT_EQ(c.p->Process(), S_OK);
  EXPECT_EQ(page.response->body, L"");
  // A second controller made on the same page, so the command x is not carried over from c.
  Controller d;
  d.p->put_Command(_bstr_t(L"x").GetBSTR());
  EXPECT_EQ(d.p->Process(), E_FAIL);
  EXPECT_EQ(last_error(), L"Unknown Command 'x'.");
}

TEST_F(PlixController, LaterScriptsShadowEarlierOnesAndTheFirstAddedDecidesLookups) {
  FakePage page;
  Log log;
  {
    Controller c;
    RecordingScript& first = c.script(L"1:", &log);
    RecordingScript& second = c.script(L"2:", &log);
    // The tags in the log show the second script's On_StartDraw replacing the first's, while the
    // first's On_EndDraw still runs because the second has none.
    first.on(L"On_StartDraw").on(L"On_EndDraw");
    second.on(L"On_StartDraw");
    c.add(first);
    c.add(second);
    EXPECT_EQ(c.p->Process(), S_OK);
    EXPECT_EQ(log, (Log{L"2:On_StartDraw", L"1:On_EndDraw"}));
  }
  {
    // A lookup failure other than an unknown name in the first-added script
    // ends the cycle; the same in a later one only passes the question on.
    log.clear();
    Controller c;
    RecordingScript& first = c.script(L"1:", &log);
    RecordingScript& second = c.script(L"2:", &log);
    first.lookup_failure = E_OUTOFMEMORY;
    second.on(L"On_StartProcess");
    c.add(first);
    c.add(second);
    // The second script's On_StartProcess ran first, so the later-added script is asked first; the
    // next lookup reaches the first script, and its failure ends the cycle with that code.
    EXPECT_EQ(c.p->Process(), E_OUTOFMEMORY);
    EXPECT_EQ(log, Log{L"2:On_StartProcess"});
  }
  {
    log.clear();
    Controller c;
    RecordingScript& first = c.script(L"1:", &log);
    RecordingScript& second = c.script(L"2:", &log);
    second.lookup_failure = E_OUTOFMEMORY;
    first.on(L"On_EndProcess");
    c.add(first);
    c.add(second);
    // Here the failing lookup is in the later script, so the question passes to the first script,
    // whose On_EndProcess runs, and Process succeeds.
    EXPECT_EQ(c.p->Process(), S_OK);
    EXPECT_EQ(log, Log{L"1:On_EndProcess"});
  }
}

// ---- The command of the request ------------------------------------------------

struct CommandCase {
  // Setup arranges the request's query and form and the controller's properties; fired is the one
  // handler expected to run.
  const char* name;
  std::function<void(FakePage&, IPlix*)> setup;
  const wchar_t* fired;
};

std::ostream& operator<<(std::ostream& os, const CommandCase& c) { return os << c.name; }

class CommandFromRequest : public PlixController, public testing::WithParamInterface<CommandCase> {};

TEST_P(CommandFromRequest, FiresItsHandler) {
  FakePage page;
  Controller c;
  GetParam().setup(page, c.p);
  Log log;
  RecordingScript& script = c.script(L"", &log);
  // Handlers for every command these rows can choose are registered, so the log shows exactly
  // which command was picked.
  for (const wchar_t* e : {L"OnCommand_", L"OnCommand_save", L"OnCommand_post", L"OnCommand_preset"}) script.on(e);
  c.add(script);
  EXPECT_EQ(c.p->Process(), S_OK);
  EXPECT_EQ(log, Log{GetParam().fired});
}

// The default parameter name is c, as CommandLinksFollowBackable confirms.
const CommandCase kCommands[] = {
    {"QueryParameter", [](FakePage& page, IPlix*) { page.query(L"c", {L"save"}); }, L"OnCommand_save"},
    {"NoParameterIsTheEmptyCommand", [](FakePage&, IPlix*) {}, L"OnCommand_"},
    {"OwnParameterName",
     [](FakePage& page, IPlix* p) {
       page.query(L"c", {L"post"});
       page.query(L"do", {L"save"});
       // After CommandName is set to do, the c parameter is ignored.
       p->put_CommandName(_bstr_t(L"do").GetBSTR());
     },
     L"OnCommand_save"},
    {"FormPostWithCharset",
     [](FakePage& page, IPlix*) {
       // A url-encoded POST with a charset suffix takes the command from the form, not from the
       // query.
       page.form_post(L"application/x-www-form-urlencoded; charset=utf-8");
       page.query(L"c", {L"save"});
       page.request->form->add(L"c", {L"post"});
     },
     L"OnCommand_post"},
    {"OtherPostReadsTheQuery",
     [](FakePage& page, IPlix*) {
       // A POST of another type takes the command from the query.
       page.form_post(L"text/plain");
       page.query(L"c", {L"save"});
       page.request->form->add(L"c", {L"post"});
     },
     L"OnCommand_save"},
    {"CommandSetByTheScriptIsKept",
     [](FakePage& page, IPlix* p) {
       page.query(L"c", {L"save"});
       // A command set before Process wins over the one in the request.
       p->put_Command(_bstr_t(L"preset").GetBSTR());
     },
     L"OnCommand_preset"},
};

INSTANTIATE_TEST_SUITE_P(Plix, CommandFromRequest, testing::ValuesIn(kCommands), row_name);

TEST_F(PlixController, CommandLinksFollowBackable) {
  // One store shared by both pages lets the second request find the per-user state the first one
  // left.
  auto store = std::make_shared<ValueStore>();
  std::wstring link;
  {
    FakePage page(store);
    Controller c;
    EXPECT_EQ(c.text(&IPlix::get_CommandName), L"c");
    BSTR out = nullptr;
    ASSERT_EQ(c.p->ToCommand(_bstr_t(L"save it").GetBSTR(), &out), S_OK);
    // ToCommand encodes the space as plus and ends the pair with an ampersand; ToParameter below
    // encodes the ampersand in the name as %26.
    EXPECT_STREQ(out, L"?c=save+it&");
    SysFreeString(out);
    ASSERT_EQ(c.p->ToParameter(_bstr_t(L"a&b").GetBSTR(), _bstr_t(L"1 2").GetBSTR(), &out), S_OK);
    EXPECT_STREQ(out, L"a%26b=1+2&");
    SysFreeString(out);
    // Not backable: the parameter name is the per-user one, renewed by every command.
    c.p->put_Name(_bstr_t(L"shop").GetBSTR());
    // With Backable false and a Name set, Process sets up per-user state, and later links use its
    // command name instead of c.
    c.p->put_Backable(VARIANT_FALSE);
    ASSERT_EQ(c.p->Process(), S_OK);
    ASSERT_EQ(c.p->ToCommand(_bstr_t(L"save").GetBSTR(), &out), S_OK);
    link = out;
    SysFreeString(out);
  }
  // Fourteen characters: the question mark, six upper-case letters and the digit 1 (the counter
  // after the first Process), then "=save&".
  ASSERT_EQ(link.size(), 14u) << std::string(link.begin(), link.end());  // ?XXXXXX1=save&
  for (size_t i = 1; i <= 6; ++i) EXPECT_TRUE(iswupper(link[i]));
  EXPECT_EQ(link.substr(7), L"1=save&");
  // The seven-character parameter name: six letters and the counter digit.
  std::wstring name = link.substr(1, 7);
  {
    // The next request carrying that link runs the command.
    FakePage page(store);
    // The next request sends the link's parameter name with save, on a page over the same store.
    page.query(name, {L"save"});
    Controller c;
    c.p->put_Name(_bstr_t(L"shop").GetBSTR());
    c.p->put_Backable(VARIANT_FALSE);
    Log log;
    RecordingScript& script = c.script(L"", &log);
    script.on(L"OnCommand_save");
    c.add(script);
    EXPECT_EQ(c.p->Process(), S_OK);
    EXPECT_EQ(log, Log{L"OnCommand_save"});
    ASSERT_EQ(c.render(L"(#?#)"), S_OK);
    // The body's seventh and last character is 2, so running this request's command advanced the
    // counter again.
    EXPECT_EQ(page.response->body.substr(6), L"2");
  }
}

TEST_F(PlixController, NotBackableWithoutNameAsksForName) {
  FakePage page;
  Controller c;
  c.p->put_Backable(VARIANT_FALSE);
  // Not backable with no Name, Process fails before any command runs.
  EXPECT_EQ(c.p->Process(), E_FAIL);
  EXPECT_EQ(last_error(), L"Could not get Command Name. Please specify property 'Name'.");
  c.p->put_Command(_bstr_t(L"").GetBSTR());
  Controller d;
  d.p->put_Backable(VARIANT_FALSE);
  // A command that has a handler still cannot run, because the counter cannot be advanced without
  // a Name.
  d.p->put_Command(_bstr_t(L"x").GetBSTR());
  Log log;
  RecordingScript& script = d.script(L"", &log);
  script.on(L"OnCommand_x");
  d.add(script);
  EXPECT_EQ(d.p->Process(), E_FAIL);
  EXPECT_EQ(last_error(), L"Could not increment Command. Please specify property 'Name'.");
  // Before Process the links answer as the null state.
  BSTR out = nullptr;
  // After that failed Process the link is refused as well.
  EXPECT_EQ(d.p->ToCommand(_bstr_t(L"x").GetBSTR(), &out), E_FAIL);
}

// ---- Request collection ------------------------------------------------------------

TEST_F(PlixController, RequestIsTheCollectionTheMethodAndTypeChoose) {
  // Only an upper-case POST with the url-encoded type reads the form; multipart and a lower-case
  // method read the query.
  struct Row {
    const char* name;
    const wchar_t* method;
    const wchar_t* type;
    bool form;
  } rows[] = {{"Get", L"GET", L"", false},
              {"UrlEncodedPost", L"POST", L"application/x-www-form-urlencoded; charset=utf-8", true},
              {"OtherPost", L"POST", L"multipart/form-data; boundary=x", false},
              {"LowerCasePost", L"post", L"application/x-www-form-urlencoded", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakePage page;
    if (std::wstring(row.method) != L"GET") {
      page.form_post(row.type);
      if (std::wstring(row.method) == L"post") {
        // Replaces the page's server variables with a collection whose REQUEST_METHOD is
        // lower-case post, releasing the old one first.
        auto* variables = new FakeCollection(true);
        variables->add(L"REQUEST_METHOD", {L"post"});
        page.request->variables->Release();
        page.request->variables = variables;
      }
    }
    Controller c;
    IDispatch* collection = nullptr;
    ASSERT_EQ(c.p->get_Request(&collection), S_OK);
    // Pointer identity: the controller hands out the page's own collection object.
    EXPECT_EQ(collection,
              row.form ? static_cast<IDispatch*>(page.request->form) : static_cast<IDispatch*>(page.request->query));
    collection->Release();
  }
}

// ---- Per-user state -------------------------------------------------------------------

TEST_F(PlixController, TheBagLivesInTheSessionFromFirstToLastAccess) {
  auto session = std::make_shared<ValueStore>();
  Log log;
  // Each run is a new page and controller over the same session store, with handlers for both
  // access events and On_EndProcess.
  auto run = [&](std::function<void(Controller&, RecordingScript&)> setup) {
    FakePage page(session);
    Controller c;
    c.p->put_Name(_bstr_t(L"shop").GetBSTR());
    RecordingScript& script = c.script(L"", &log);
    script.on(L"On_FirstAccess").on(L"On_LastAccess").on(L"On_EndProcess");
    setup(c, script);
    c.add(script);
    EXPECT_EQ(c.p->Process(), S_OK);
    return page.response->body;
  };
  run([](Controller&, RecordingScript& s) {
    RecordingScript::Member put;
    put.action = [](DISPPARAMS* params) { store_in(controller_of(params), &IPlix::get_Bag, L"k", _variant_t(5LL)); };
    // Storing k=5 in the Bag during the first run makes On_FirstAccess fire before
    // On_StartProcess.
    s.on(L"On_StartProcess", put);
  });
  EXPECT_EQ(log, (Log{L"On_FirstAccess", L"On_StartProcess", L"On_EndProcess"}));
  log.clear();
  std::wstring body = run([](Controller&, RecordingScript& s) {
    RecordingScript::Member draw;
    draw.action = [](DISPPARAMS* params) {
      IPlix* p = controller_of(params);
      p->ProcessTemplate(_bstr_t(L"[(#&k#)]").GetBSTR());
      // The second run finds the bag (no On_FirstAccess) and renders its 5; Abandon makes
      // On_LastAccess fire after On_EndProcess.
      p->Abandon();
    };
    s.on(L"On_StartDraw", draw);
  });
  EXPECT_EQ(body, L"[5]");
  EXPECT_EQ(log, (Log{L"On_StartDraw", L"On_EndProcess", L"On_LastAccess"}));
  log.clear();
  // After Abandon the third run starts a fresh bag, so On_FirstAccess fires again.
  run([](Controller&, RecordingScript&) {});
  EXPECT_EQ(log, (Log{L"On_FirstAccess", L"On_EndProcess"}));
}

TEST_F(PlixController, WithoutNameTheBagAsksForName) {
  FakePage page;
  Controller c;
  IDispatch* bag = nullptr;
  EXPECT_EQ(c.p->get_Bag(&bag), E_FAIL);  // before Process
  EXPECT_EQ(last_error(), L"Could not get Bag. Please specify property 'Name'.");
  // Clearing the error proves that the call during Process reports it again.
  last_reported_error() = {};
  HRESULT during = S_OK;
  Log log;
  RecordingScript& script = c.script(L"", &log);
  RecordingScript::Member read;
  read.action = [&](DISPPARAMS* params) {
    IDispatch* b = nullptr;
    during = controller_of(params)->get_Bag(&b);
  };
  script.on(L"On_StartProcess", read);
  c.add(script);
  // Process itself succeeds without a Name; only the Bag access inside the handler fails.
  EXPECT_EQ(c.p->Process(), S_OK);
  EXPECT_EQ(during, E_FAIL);
  EXPECT_EQ(last_error(), L"Could not get Bag. Please specify property 'Name'.");
  // PutIntoBag fails for the same reason.
  EXPECT_EQ(c.p->PutIntoBag(_bstr_t(L"").GetBSTR(), VARIANT_FALSE), E_FAIL);
}

TEST_F(PlixController, AnotherObjectUnderTheNameIsRefused) {
  Log log;
  // A stack object; the AddRef below stands for the reference the session's value holds.
  RecordingScript stranger(L"", &log);  // outlives the session that holds it
  auto session = std::make_shared<ValueStore>();
  FakePage page(session);
  _variant_t value;
  value.vt = VT_UNKNOWN;
  value.punkVal = &stranger;
  stranger.AddRef();
  session->values[L"shop"] = value;
  Controller c;
  c.p->put_Name(_bstr_t(L"shop").GetBSTR());
  // A stored object of another kind under the name makes Process fail with E_NOINTERFACE.
  EXPECT_EQ(c.p->Process(), E_NOINTERFACE);
}

struct QueryCase {
  // The out pointer is primed with text; with IID_NULL it is read as a name, so null, empty and
  // IPlixSession succeed while any other name is refused.
  const char* name;
  const IID* iid;
  const wchar_t* text;
  HRESULT hr;
};

TEST(PlixSession, AnswersItsNameOnly) {
  const QueryCase cases[] = {{"Unknown", &IID_IUnknown, L"junk", S_OK},
                             {"NullName", &IID_NULL, nullptr, S_OK},
                             {"EmptyName", &IID_NULL, L"", S_OK},
                             {"OwnName", &IID_NULL, L"IPlixSession", S_OK},
                             {"OtherName", &IID_NULL, L"IPlixSessionX", E_NOINTERFACE},
                             {"Dispatch", &IID_IDispatch, nullptr, E_NOINTERFACE}};
  IPlixSession* state = nullptr;
  ASSERT_EQ(CPlixSession::Create(&state), S_OK);
  // The created state and the global null state must answer every case the same way.
  for (IPlixSession* object : {state, static_cast<IPlixSession*>(&g_NullPlixSession)}) {
    for (const QueryCase& q : cases) {
      SCOPED_TRACE(q.name);
      void* out = const_cast<wchar_t*>(q.text);
      EXPECT_EQ(object->QueryInterface(*q.iid, &out), q.hr);
      if (q.hr == S_OK) {
        EXPECT_EQ(out, object);
        // The created state started at one reference; the null state answers 1 to every AddRef and
        // Release, as checked below.
        EXPECT_EQ(object->Release(), 1u);  // one reference was added, the null state adds none
      } else {
        // On refusal the primed out value must be left as it was.
        EXPECT_EQ(out, q.text);  // not written
      }
    }
  }
  EXPECT_EQ(g_NullPlixSession.AddRef(), 1u);
  EXPECT_EQ(g_NullPlixSession.Release(), 1u);
  BSTR name = nullptr;
  ASSERT_EQ(state->GetCommandName(&name), S_OK);
  std::wstring first(name);
  SysFreeString(name);
  // A fresh command name is six upper-case letters and the counter digit 0.
  ASSERT_EQ(first.size(), 7u);
  for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(first[i] >= L'A' && first[i] <= L'Z');
  EXPECT_EQ(first[6], L'0');
  ASSERT_EQ(state->IncrementCommand(), S_OK);
  ASSERT_EQ(state->GetCommandName(&name), S_OK);
  // IncrementCommand advances only the trailing digit, from 0 to 1.
  EXPECT_EQ(name[6], L'1');
  SysFreeString(name);
  // The null state has no command name and reports the missing Name.
  EXPECT_EQ(g_NullPlixSession.GetCommandName(&name), E_FAIL);
  EXPECT_EQ(last_error(), L"Could not get Command Name. Please specify property 'Name'.");
  // The last reference goes, so the count reaches zero.
  EXPECT_EQ(state->Release(), 0u);
}

}  // namespace
