// Pages on the real engine with the real intrinsic objects, bound through the
// binder halv installs: every object answers its own members, and a pooled
// engine's second run sees the second request, not the first.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "host_fixture.h"
#include "objects/application_dispatch.h"
#include "objects/request_dispatch.h"
#include "objects/response_dispatch.h"
#include "objects/session_dispatch.h"
#include "pages/object_binder.h"
#include "runtime/com_ref.h"
#include "row_name.h"

namespace script_host_test {
namespace {

class RealObjects : public HostFixture {
protected:
  RealObjects() {
    release_dispatch_bundle(thread_dispatch_bundle());
    host = std::make_unique<ActiveScriptHost>(object_binder());
    session->Release();
    application->Release();
    SessionObjectCallbacks callbacks;
    callbacks.session_id = "S42";
    callbacks.contents_get = [this](const std::string& key) {
      auto it = contents.find(key);
      return it == contents.end() ? std::string() : it->second;
    };
    callbacks.contents_set = [this](const std::string& key, const StoredValue& value) {
      contents[key] = value.text;
      return true;
    };
    callbacks.code_page_get = [] { return 65001u; };
    callbacks.object_set = [this](const std::string& key, IUnknown* object) {
      objects[key] = ComRef<IUnknown>(object);
      return true;
    };
    callbacks.value_get = [this](const std::string& key, VARIANT* out) {
      if (key == "probe" && on_probe) on_probe();
      auto it = objects.find(key);
      if (it == objects.end()) return false;
      IDispatch* dispatch = nullptr;
      if (FAILED(it->second->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) return false;
      out->vt = VT_DISPATCH;
      out->pdispVal = dispatch;
      return true;
    };
    session = new SessionDispatch(std::move(callbacks));
    application = new ApplicationDispatch(app_state, {});
  }

  std::map<std::string, std::string> contents;
  std::map<std::string, ComRef<IUnknown>> objects;  // what the page kept in Session
  std::function<void()> on_probe;                   // runs inside the page as it reads Session("probe")
};

// Request.QueryString(name) through IDispatch as a component calls it: the
// value's text, or the failure's HRESULT as text.
std::string query_value(IDispatch* request, const wchar_t* name) {
  wchar_t member[] = L"QueryString";
  LPOLESTR names[] = {member};
  DISPID id = 0;
  HRESULT hr = request->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) return hresult_hex(hr);
  _variant_t argument(name);
  DISPPARAMS params = {&argument, nullptr, 1, 0};
  _variant_t values;
  hr = request->Invoke(id, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, &values, nullptr, nullptr);
  if (FAILED(hr)) return hresult_hex(hr);
  if (values.vt != VT_DISPATCH) return "not an object";
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  _variant_t text;
  hr = values.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &text, nullptr, nullptr);
  if (FAILED(hr)) return hresult_hex(hr);
  return text.vt == VT_BSTR ? wide_to_utf8(text.bstrVal) : "not text";
}

struct ObjectCase {
  const char* name;
  const char* page;
  const char* query;
  const char* body;
  uint16_t status = 200;
  const char* header = nullptr;  // a line the header block must hold
};

void PrintTo(const ObjectCase& c, std::ostream* os) { *os << c.name; }

class RealObjectPages : public RealObjects, public ::testing::WithParamInterface<ObjectCase> {};

TEST_P(RealObjectPages, AnswerTheirMembers) {
  const ObjectCase& c = GetParam();
  CompiledPage page = compile("dir/p.asp", std::string("<%@ Language=VBScript %>") + c.page);
  RunOptions options;
  options.query = c.query;
  Outcome out = run(page, options);
  ASSERT_EQ(out.result, ScriptRunResult::Done) << out.error;
  EXPECT_EQ(out.body, c.body);
  EXPECT_EQ(out.status, c.status);
  if (c.header) {
    EXPECT_NE(out.headers.find(c.header), std::string::npos) << out.headers;
  }
}

const ObjectCase kObjectCases[] = {
    {"RequestQueryString", "<%= Request.QueryString(\"q\") %>|<%= Request(\"q\") %>", "q=a%20b", "a b|a b"},
    {"RequestServerVariables", "<%= Request.ServerVariables(\"REQUEST_METHOD\") %>", "", "GET"},
    {"ServerHtmlEncode", "<%= Server.HTMLEncode(\"<b>&\") %>", "", "&lt;b&gt;&amp;"},
    {"ServerMapPathOfTheFolder", "<%= Right(Server.MapPath(\".\"), 4) %>", "", "/dir"},
    {"SessionValuesAndId", "<% Session(\"k\") = \"v\" %><%= Session(\"k\") %>|<%= Session.SessionID %>", "",
     "v|S42"},
    {"ApplicationValues", "<% Application(\"n\") = 5 %><%= Application(\"n\") + 1 %>", "", "6"},
    {"ResponseStatusAndHeader", "<% Response.Status = \"201 Created\" : Response.AddHeader \"X-A\", \"1\" %>ok", "",
     "ok", 201, "X-A: 1"},
    {"ResponseEndStops", "a<% Response.End %>b", "", "a"},
    {"ResponseCookie", "<% Response.Cookies(\"c\") = \"v\" %>ok", "", "ok", 200, "Set-Cookie: c=v"},
    {"FractionsGivenToWholeNumberMembersRound",
     "<% Response.CodePage = 65001.4 : Server.ScriptTimeout = 7.5 %><%= Response.CodePage %>|"
     "<%= Server.ScriptTimeout %>",
     "", "65001|8"},
};

INSTANTIATE_TEST_SUITE_P(Pages, RealObjectPages, ::testing::ValuesIn(kObjectCases), row_name);

// Response.Write of a join ("a" & b & ...) writes what the join's text
// gives, whether the join is made or its texts go to the response unjoined:
// this program runs with the engine's fast paths on and off, and each page
// must give the same body both ways. Only texts go unjoined; the other
// values (Null, Bool, numbers, Empty, objects) join as they always did.
struct WriteCase {
  const char* name;
  const char* script;  // the page's script, after a first line with its variables
  const char* body;    // null: a redirect's body, not checked here
  uint16_t status = 200;
  int64_t error_line = 0;  // the line a run error names (the second holds the variables); 0: none
  const char* location = "";
  size_t body_length = 0;  // for a body that holds NULs: its length
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ResponseWriteJoins : public RealObjects, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ResponseWriteJoins, WriteWhatTheJoinGives) {
  const WriteCase& c = GetParam();
  CompiledPage page = compile("w.asp", std::string("<%@ Language=VBScript %><%\n"
                                                   "Dim a, b, e, n, z, t, o, arr(1), h, l, i\n") +
                                           c.script + "\n%>");
  Outcome out = run(page, {});
  // What the page wrote, before the section a run error adds.
  if (c.body) {
    const std::string body = c.body_length ? std::string(c.body, c.body_length) : std::string(c.body);
    EXPECT_EQ(out.body.substr(0, out.body.find("<section data-ombrisa-error")), body);
  }
  EXPECT_EQ(out.status, c.status);
  EXPECT_EQ(out.location, c.location);
  if (c.error_line) {
    EXPECT_TRUE(out.script_error) << out.error;
    EXPECT_EQ(out.error_data.line, c.error_line) << out.error;
  } else {
    EXPECT_EQ(out.result, ScriptRunResult::Done) << out.error;
    EXPECT_FALSE(out.script_error) << out.error;
  }
}

const WriteCase kWriteCases[] = {
    {"Texts", "a = \"x\" : b = \"yz\"\nResponse.Write \"<\" & a & \">\" & b", "<x>yz"},
    {"TextsInALoop", "a = \"x\"\nFor i = 1 To 3\nResponse.Write \"<\" & a & \">\"\nNext", "<x><x><x>"},
    {"NonAsciiTexts", "a = \"\xC3\xA9\xE2\x82\xAC\"\nResponse.Write \"\xC3\xBC\" & a & \"\xC3\x9F\"",
     "\xC3\xBC\xC3\xA9\xE2\x82\xAC\xC3\x9F"},
    {"EmptyTexts", "a = \"\"\nResponse.Write a & \"\" & a\nResponse.Write \"|\" & a", "|"},
    {"EmptyVariable", "Response.Write \"a\" & e & \"b\"", "ab"},
    {"Numbers", "n = 5 : a = \"x\"\nResponse.Write \"n=\" & n & a\nn = 1.5\nResponse.Write \"|\" & n & \".\"",
     "n=5x|1.5."},
    {"NullJoinsAsNothing", "a = \"x\" : z = Null\nResponse.Write \"a\" & z & a & \"|\"\nResponse.Write z & z",
     "ax|"},
    {"BoolJoinsAsAWord", "t = True : a = \"x\"\nResponse.Write \"t\" & t & a & \"|\"\nResponse.Write t",
     "tTruex|True"},
    {"ObjectWithADefaultValue",
     "a = \"x\"\nSet o = New C\nResponse.Write \"[\" & o & a & \"]\"\n"
     "Class C\nPublic Default Property Get V\nV = \"dv\"\nEnd Property\nEnd Class",
     "[dvx]"},
    {"NulIsWrittenAsTheByteZero",
     "z = \"b\" & Chr(0) & \"c\" : a = \"x\"\nResponse.Write \"a\" & z & a\nResponse.Write \"|\" & a\n"
     "Response.Write Chr(0) & a & Chr(0)",
     "ab\0cx|x\0x\0", 200, 0, "", 10},
    {"SurrogatePairAcrossOperands",
     "h = ChrW(&HD83D) : l = ChrW(&HDE00) : a = \"\"\nResponse.Write h & l & \"|\"\nResponse.Write h & a & l",
     "\xF0\x9F\x98\x80|\xF0\x9F\x98\x80"},
    {"LoneSurrogateIsReplaced",
     "h = ChrW(&HD83D) : l = ChrW(&HDE00)\nResponse.Write \"a\" & h & \"b\"\nResponse.Write \"|\" & h\n"
     "Response.Write \"|\" & l & \"c\"\nResponse.Write \"|\" & h & h & l",
     "a\xEF\xBF\xBD"
     "b|\xEF\xBF\xBD|\xEF\xBF\xBD"
     "c|\xEF\xBF\xBD\xF0\x9F\x98\x80"},
    {"ManyOperands",
     "a = \"x\"\nResponse.Write a & a & a & a & a & a & a & a & a & a & a & a & a & a & a & a & a & a & a & a & "
     "a & a & a & a & a & a & a & a & a & a & a & a & a & a & a & \"|\"",
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx|"},
    {"BufferOff", "a = \"x\"\nResponse.Buffer = False\nResponse.Write \"a\" & a & \"b\"\nResponse.Write \"c\" & a",
     "axbcx"},
    {"AfterEnd", "a = \"x\"\nResponse.Write \"a\" & a\nResponse.End\nResponse.Write \"c\" & a", "ax"},
    {"AfterClear", "a = \"x\"\nResponse.Write \"a\" & a\nResponse.Clear\nResponse.Write \"c\" & a", "cx"},
    {"OtherMemberOfTheResponse", "a = \"y\"\nResponse.Write \"a\" & a\nResponse.Redirect \"/x\" & a", nullptr, 302,
     0, "/xy"},
    {"FailingOperand",
     "a = \"x\"\nResponse.Write \"a\" & a\nResponse.Write \"b\" & arr & a\nResponse.Write \"c\" & a", "ax", 500, 5},
    // Operands the statement computes (calls, numbers, formatted numbers,
    // encoded texts): kept apart and written once every one is made.
    {"ComputedOperands",
     "n = 5 : a = \"x\"\nFor i = 1 To 2\nResponse.Write \"<\" & CStr(i) & \">\" & FormatNumber(n * i, 2) & \"|\" & "
     "UCase(a) & i & \"|\"\nNext",
     "<1>5.00|X1|<2>10.00|X2|"},
    {"ComputedSurrogatePair", "a = \"b\"\nResponse.Write \"a\" & ChrW(&HD83D) & ChrW(&HDE00) & UCase(a)",
     "a\xF0\x9F\x98\x80"
     "B"},
    {"ManyComputedOperands",
     "a = \"x\"\nResponse.Write UCase(a) & 1 & UCase(a) & 2 & UCase(a) & 3 & UCase(a) & 4 & UCase(a) & 5 & "
     "UCase(a) & 6 & UCase(a) & 7 & UCase(a) & 8 & UCase(a) & 9 & UCase(a) & \"|\" & Len(a) & \"|\"",
     "X1X2X3X4X5X6X7X8X9X|1|"},
    {"FailingComputedOperandWritesNothing",
     "a = \"b\"\nOn Error Resume Next\nResponse.Write \"a\" & UCase(a) & CLng(\"x\") & \"c\"\n"
     "Response.Write \"|\" & (Err.Number <> 0)",
     "|True"},
    {"EncodedComputedTexts",
     "a = \"<b>\"\nFor i = 1 To 2\nResponse.Write \"[\" & Server.HTMLEncode(a & i) & \"|\" & Server.HTMLEncode(i * 2) & "
     "\"|\" & Server.HTMLEncode(Left(a, 0)) & \"]\"\nNext",
     "[&lt;b&gt;1|2|][&lt;b&gt;2|4|]"},
    {"ErrKeptAcrossTheWrite",
     "a = \"x\"\nOn Error Resume Next\nErr.Raise 5\nResponse.Write \"|\" & a\nResponse.Write \"|\" & Err.Number",
     "|x|5"},
};

INSTANTIATE_TEST_SUITE_P(Writes, ResponseWriteJoins, ::testing::ValuesIn(kWriteCases), row_name);

// The engine and its objects are kept for the thread's next run of the page;
// the kept Request, Response and Server must follow the new request.
TEST_F(RealObjects, PooledRunSeesItsOwnRequest) {
  CompiledPage page = compile(
      "q.asp", "<%@ Language=VBScript %><%= Request.QueryString(\"q\") %>:<%= Server.URLEncode(\"a b\") %>");
  RunOptions first;
  first.query = "q=one";
  Outcome a = run(page, first);
  RunOptions second;
  second.query = "q=two";
  second.status = 404;
  Outcome b = run(page, second);
  ASSERT_EQ(a.result, ScriptRunResult::Done) << a.error;
  ASSERT_EQ(b.result, ScriptRunResult::Done) << b.error;
  EXPECT_EQ(a.body, "one:a+b");
  EXPECT_EQ(b.body, "two:a+b");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(b.status, 404);
}

// Objects a run kept (here in Session) work during that run and answer
// E_UNEXPECTED in every later run, although the pooled engine of the later run
// meets the same kept intrinsic objects, rebound to its own request.
TEST_F(RealObjects, KeptObjectsDieWithTheirRun) {
  CompiledPage keep = compile("keep.asp",
                              "<%@ Language=VBScript %><%\n"
                              "Set Session(\"r\") = Response : Session(\"r\").Write \"now|\"\n"
                              "Set Session(\"q\") = Request\n"
                              "Set Session(\"sv\") = Request.ServerVariables\n"
                              "Set Session(\"h\") = Response.Headers\n"
                              "Set Session(\"s\") = Server %>");
  CompiledPage use = compile("use.asp",
                             "<%@ Language=VBScript %><%\n"
                             "Sub Try(k)\n"
                             "  On Error Resume Next\n"
                             "  Set o = Session(k)\n"
                             "  Select Case k\n"
                             "  Case \"r\" : o.Write \"LEAK\"\n"
                             "  Case \"q\" : v = o.QueryString(\"q\")\n"
                             "  Case \"sv\" : v = o(\"QUERY_STRING\")\n"
                             "  Case \"h\" : o(\"X-Leak\") = \"1\"\n"
                             "  Case \"s\" : v = o.URLEncode(\"a b\")\n"
                             "  End Select\n"
                             "  Response.Write k & \"=\" & (Err.Number <> 0) & v & \";\"\n"
                             "End Sub\n"
                             "Try \"r\" : Try \"q\" : Try \"sv\" : Try \"h\" : Try \"s\" %>");
  RunOptions first;
  first.query = "q=one";
  Outcome kept = run(keep, first);
  ASSERT_EQ(kept.result, ScriptRunResult::Done) << kept.error;
  EXPECT_EQ(kept.body, "now|");
  for (int round = 0; round < 2; ++round) {
    RunOptions later;
    later.query = "q=two";
    Outcome out = run(use, later);
    ASSERT_EQ(out.result, ScriptRunResult::Done) << out.error;
    EXPECT_EQ(out.body, "r=True;q=True;sv=True;h=True;s=True;") << "round " << round;
    EXPECT_EQ(out.headers.find("X-Leak"), std::string::npos);
  }
  Outcome again = run(keep, first);  // the kept page's own pooled engine
  ASSERT_EQ(again.result, ScriptRunResult::Done) << again.error;
  EXPECT_EQ(again.body, "now|");
}

// Components read the run's objects from the object context while the run
// lasts. What a component or the script kept of one run (the published
// object, or the script's Request in Session) answers E_UNEXPECTED in every
// later run, while each later run publishes objects that answer for it.
TEST_F(RealObjects, PublishedObjectsAnswerOnlyForTheirRun) {
  HRESULT apartment = CoInitializeEx(nullptr, 0);
  void* raw = nullptr;
  ASSERT_EQ(CoGetObjectContext(&IID_IContextProperties, &raw), S_OK);
  auto context = ComRef<IContextProperties>::adopt(static_cast<IContextProperties*>(raw));
  CompiledPage page = compile("ctx.asp",
                              "<%@ Language=VBScript %><%\n"
                              "If Request.QueryString(\"keep\") = \"1\" Then Set Session(\"kept\") = Request\n"
                              "x = Session(\"probe\") %><%= Request.QueryString(\"q\") %>");
  std::vector<ComRef<IDispatch>> kept_by_component;
  struct Row {
    const char* name;
    const char* query;
    bool component_keeps;
  } rows[] = {
      {"first run, the component keeps Request", "q=one", true},
      {"a run after one whose Request is kept", "q=two", false},
      {"a run after one nobody kept anything of", "q=three", false},
      {"the script keeps its Request", "q=four&keep=1", false},
      {"a run after the script kept one", "q=five", false},
      {"and the next", "q=six", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string wanted = std::string(row.query).substr(2, std::string(row.query).find('&') - 2);
    std::string published_answer, kept_answers, session_answer;
    on_probe = [&] {
      wchar_t name[] = L"Request";
      _variant_t value;
      ASSERT_EQ(context->GetProperty(name, &value), S_OK);
      ASSERT_EQ(value.vt, VT_DISPATCH);
      published_answer = query_value(value.pdispVal, L"q");
      for (const ComRef<IDispatch>& old : kept_by_component) kept_answers += query_value(old.get(), L"q") + ";";
      auto stored = objects.find("kept");
      if (stored != objects.end()) {
        IDispatch* request = nullptr;
        ASSERT_EQ(stored->second->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&request)), S_OK);
        session_answer = query_value(request, L"q");
        request->Release();
      }
      if (row.component_keeps) kept_by_component.emplace_back(value.pdispVal);
    };
    RunOptions options;
    options.query = row.query;
    Outcome out = run(page, options);
    ASSERT_EQ(out.result, ScriptRunResult::Done) << out.error;
    EXPECT_EQ(out.body, wanted);
    EXPECT_EQ(published_answer, wanted);
    const std::string unexpected = hresult_hex(E_UNEXPECTED);
    std::string all_unexpected;
    for (size_t i = 0; i < kept_by_component.size() - (row.component_keeps ? 1 : 0); ++i)
      all_unexpected += unexpected + ";";
    EXPECT_EQ(kept_answers, all_unexpected);
    const bool script_kept_earlier = objects.count("kept") &&
                                     std::string(row.query).find("keep=1") == std::string::npos;
    if (script_kept_earlier) {
      EXPECT_EQ(session_answer, unexpected);
    }
  }
  on_probe = nullptr;
  for (const ComRef<IDispatch>& old : kept_by_component)
    EXPECT_EQ(query_value(old.get(), L"q"), hresult_hex(E_UNEXPECTED));
  context = ComRef<IContextProperties>();
  if (apartment == S_OK) CoUninitialize();
}

// The thread keeps one Server object from run to run: each run's Server
// answers with that run's page folder and its own script timeout, whatever
// page ran before on the thread.
TEST_F(RealObjects, KeptServerFollowsEachRunsPage) {
  const char* text =
      "<%@ Language=VBScript %><%= Mid(Server.MapPath(\".\"), InStrRev(Server.MapPath(\".\"), \"/\")) %>,"
      "<%= Server.ScriptTimeout %><% Server.ScriptTimeout = 7 %>";
  CompiledPage first = compile("first_folder/a.asp", text);
  CompiledPage second = compile("the_second_folder_of_a_longer_name/b.asp", text);
  struct Row {
    const char* name;
    const CompiledPage* page;
    const char* body;
  } rows[] = {
      {"first page", &first, "/first_folder,90"},
      {"second page after the first", &second, "/the_second_folder_of_a_longer_name,90"},
      {"first page again", &first, "/first_folder,90"},
      {"second page again", &second, "/the_second_folder_of_a_longer_name,90"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Outcome out = run(*row.page);
    ASSERT_EQ(out.result, ScriptRunResult::Done) << out.error;
    EXPECT_EQ(out.body, row.body);
  }
}

// Session.CodePage changes the running response's code page.
TEST_F(RealObjects, SessionCodePageReachesTheResponse) {
  CompiledPage page = compile("c.asp",
                              "<%@ Language=VBScript %><% Session.CodePage = 1252 %><%= Response.CodePage %>");
  Outcome out = run(page);
  ASSERT_EQ(out.result, ScriptRunResult::Done) << out.error;
  EXPECT_EQ(out.body, "1252");
}

// The binder ties each object to the run and unties it: a Response through
// its own binding, a composite through its own, and a Request's server
// variables (which typed callers reach past any forwarder) with the Request.
TEST(ObjectBinderRuns, ObjectsAndTheirCompanionsFollowTheRun) {
  IntrinsicBinder& binder = *object_binder();
  ResponseRunState state;
  int32_t committed = 0;
  auto request = ComRef<IDispatch>::adopt(binder.new_request(RequestBinding{}));
  auto response = ComRef<IDispatch>::adopt(binder.new_response(state.bind(nullptr, &committed), {}, &state.flags));
  auto composite = ComRef<IDispatch>::adopt(binder.new_composite());
  auto* variables = static_cast<RequestDispatch*>(composite_of(request.get()))->server_variables();
  ASSERT_NE(variables, nullptr);
  auto* response_object = static_cast<ResponseDispatch*>(response.get());
  struct Probe {
    const char* name;
    std::function<HRESULT()> check;
  } probes[] = {
      {"request", [&] { return composite_of(request.get())->check_run(); }},
      {"server variables", [&] { return variables->check_run(); }},
      {"response", [&] { return response_object->check_run(); }},
      {"composite", [&] { return composite_of(composite.get())->check_run(); }},
  };
  auto expect_all = [&](HRESULT hr, const char* when) {
    for (const Probe& probe : probes) EXPECT_EQ(probe.check(), hr) << probe.name << " " << when;
  };
  auto bind_all = [&](const std::weak_ptr<int>& token) {
    for (IDispatch* object : {request.get(), response.get(), composite.get()}) binder.bind_run(object, token);
  };

  auto token = std::make_shared<int>(0);
  bind_all(token);
  expect_all(S_OK, "while the run lasts");
  std::thread([&] { expect_all(E_UNEXPECTED, "on another thread"); }).join();
  token.reset();
  expect_all(E_UNEXPECTED, "after the run's token is gone");

  auto next = std::make_shared<int>(1);
  bind_all(next);
  expect_all(S_OK, "bound to the next run");
  for (IDispatch* object : {request.get(), response.get(), composite.get()}) binder.unbind_run(object);
  expect_all(E_UNEXPECTED, "unbound");
}

// The binder tells a Session and an Application by their class, whatever
// else an object is.
TEST(ObjectBinderKinds, SessionAndApplicationAreKnownByTheirClass) {
  IntrinsicBinder& binder = *object_binder();
  ResponseRunState state;
  int32_t committed = 0;
  auto session = ComRef<IDispatch>::adopt(new SessionDispatch(SessionObjectCallbacks{}));
  auto application = ComRef<IDispatch>::adopt(new ApplicationDispatch(std::make_shared<ApplicationState>(), {}));
  auto composite = ComRef<IDispatch>::adopt(binder.new_composite());
  auto request = ComRef<IDispatch>::adopt(binder.new_request(RequestBinding{}));
  auto response = ComRef<IDispatch>::adopt(binder.new_response(state.bind(nullptr, &committed), {}, &state.flags));
  struct Row {
    const char* name;
    IDispatch* object;
    bool session;
    bool application;
  } rows[] = {
      {"session", session.get(), true, false},
      {"application", application.get(), false, true},
      {"plain composite", composite.get(), false, false},
      {"request", request.get(), false, false},
      {"response", response.get(), false, false},
      {"null", nullptr, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(binder.is_session_object(row.object), row.session);
    EXPECT_EQ(binder.is_application_object(row.object), row.application);
  }
}

}  // namespace
}  // namespace script_host_test
