#include "runtime/request_pipeline.h"

#include "runtime/global_asa.h"
#include "runtime/response_text.h"
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include "descriptors_held.h"
#include "runtime/pipeline_sessions.h"
#include "runtime/session_store.h"
#include "runtime_doubles.h"
#include "runtime_fixture.h"
#include "runtime_test_support.h"
#include "row_name.h"

namespace ombrisa {
namespace {

// What the runtime left in the host's buffers.
struct Answer {
  int rc = 0;
  int status = 0;
  std::string body, headers, content_type, token, text;
  uint32_t no_session = 0, abandoned = 0;

  // The session id of the Set-Cookie header, "" when there is none.
  std::string cookie_id() const {
    const std::string mark = "Set-Cookie: OMBRISASESSIONID=";
    size_t at = headers.find(mark);
    if (at == std::string::npos) return {};
    at += mark.size();
    return headers.substr(at, headers.find(';', at) - at);
  }
  int set_cookie_count() const {
    int n = 0;
    for (size_t at = headers.find("Set-Cookie:"); at != std::string::npos; at = headers.find("Set-Cookie:", at + 1))
      ++n;
    return n;
  }
};

// Holds the pages that pass it until it is opened.
class PageGate {
public:
  void pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++inside_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    --inside_;
  }
  void wait_inside(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(10), [&] { return inside_ >= count; }));
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  ~PageGate() { open(); }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0;
  bool open_ = false;
};

struct RequestSpec {
  std::string page;  // below the site
  std::string cookie_id;
  std::string query;
  uint32_t body_capacity = 64 * 1024;
  uint32_t is_https = 0;
  uint32_t seen_plain = 0;  // the host saw the page's entries plain
};

class Pipeline : public RuntimeFixture {
protected:
  void SetUp() override {
    set_default_script_host(&host);
    set_default_intrinsic_factory(&factory);
    host.procedures_by_text = true;
    RuntimeFixture::SetUp();
    if (HasFatalFailure()) return;
    Ombrisa_ExecutionConfig exec;
    Ombrisa_ExecutionConfigInit(&exec);
    exec.asp_reload_check_interval_ms = 0;
    exec.global_asa_reload_check_interval_ms = 0;
    ASSERT_EQ(Ombrisa_RuntimeSetExecutionConfig(rt, &exec), 0);
    site.write("lit.asp", "<p>plain</p>");
    site.write("code.asp", "<%@ language=VBScript %>a<% x = 1 %>b");
    site.write("nolang.asp", "a<% x = 1 %>b");
  }
  void TearDown() override {
    RuntimeFixture::TearDown();
    set_default_script_host(nullptr);
    set_default_intrinsic_factory(nullptr);
  }

  void set_sessions(uint32_t session_max, uint32_t allow = 1, uint32_t timeout = 20) {
    Ombrisa_SessionConfig config;
    Ombrisa_SessionConfigInit(&config);
    config.session_max = session_max;
    config.allow_session_state = allow;
    config.session_timeout_minutes = timeout;
    ASSERT_EQ(Ombrisa_RuntimeSetSessionConfig(rt, &config), 0);
  }

  Answer request(const RequestSpec& spec) {
    std::vector<char> body(spec.body_capacity), type(256), headers(4096), token(512), text(4096);
    std::string url = "/" + spec.page;
    Ombrisa_Context ctx;
    Ombrisa_ContextInit(&ctx);
    ctx.method = "GET";
    ctx.request_path = url.c_str();
    ctx.executed_path = url.c_str();
    ctx.document_root = site.path().c_str();
    ctx.query_string = spec.query.c_str();
    ctx.body = "";
    ctx.body_length = 0;
    ctx.cookie_header = "";
    ctx.content_type = "";
    ctx.remote_addr = "127.0.0.1";
    ctx.host = "halvern";
    ctx.user_agent = "";
    ctx.session_id = spec.cookie_id.c_str();
    ctx.is_https = spec.is_https;
    ctx.page_path_seen_plain = spec.seen_plain;
    ctx.response_body = body.empty() ? nullptr : body.data();
    ctx.response_body_capacity = uint32_t(body.size());
    ctx.response_content_type = type.data();
    ctx.response_content_type_capacity = uint32_t(type.size());
    ctx.response_headers = headers.data();
    ctx.response_headers_capacity = uint32_t(headers.size());
    ctx.error_token = token.data();
    ctx.error_token_capacity = uint32_t(token.size());
    ctx.error_text = text.data();
    ctx.error_text_capacity = uint32_t(text.size());
    std::string path = site.path() + "/" + spec.page;
    Answer a;
    a.rc = Ombrisa_RuntimeExecute(rt, path.c_str(), &ctx);
    a.status = ctx.status;
    a.body.assign(ctx.response_body ? ctx.response_body : "", ctx.response_body_length);
    a.headers.assign(headers.data(), ctx.response_headers_length);
    a.content_type.assign(type.data(), ctx.response_content_type_length);
    a.token.assign(token.data(), ctx.error_token_length);
    a.text.assign(text.data(), ctx.error_text_length);
    a.no_session = ctx.no_session;
    a.abandoned = ctx.session_abandoned;
    return a;
  }
  Answer request(const std::string& page, const std::string& cookie = "", const std::string& query = "") {
    RequestSpec spec;
    spec.page = page;
    spec.cookie_id = cookie;
    spec.query = query;
    return request(spec);
  }

  std::vector<ScriptCall> page_calls() {
    std::vector<ScriptCall> pages;
    for (const ScriptCall& c : host.snapshot())
      if (c.event_name.empty()) pages.push_back(c);
    return pages;
  }
  // The event procedures that ran, in order.
  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const ScriptCall& c : host.snapshot())
      if (!c.event_name.empty() && c.procedure_ran) names.push_back(c.event_name);
    return names;
  }

  TempDir site;
  RecordingScriptHost host;
  FakeIntrinsics factory;
};

TEST_F(Pipeline, LiteralPageRendersWithoutEngineAndStartsSession) {
  Answer a = request("lit.asp");
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "<p>plain</p>");
  EXPECT_EQ(a.content_type, "text/html");
  EXPECT_EQ(a.set_cookie_count(), 1);
  EXPECT_NE(a.headers.find("; path=/; HttpOnly; SameSite=Lax\n"), std::string::npos) << a.headers;
  EXPECT_EQ(a.cookie_id().size(), 32u);
  EXPECT_TRUE(host.snapshot().empty());
  EXPECT_EQ(rt->success_requests.load(), 1u);
  EXPECT_EQ(rt->session_created.load(), 1u);
}

TEST_F(Pipeline, ScriptPageGetsItsArgumentsAndItsAnswerIsSent) {
  Ombrisa_RuntimeSetLimits(rt, 8, 3);
  host.script = [](ScriptCall& call, std::string&, bool&, Ombrisa_Context* ctx) {
    call.outcome->body += "hello";
    call.outcome->status = 201;
    append_header_lines(ctx, "X-Page", "1");
    return ScriptRunResult::Done;
  };
  Answer a = request("code.asp");
  ASSERT_EQ(a.rc, 0) << a.text;
  EXPECT_EQ(a.status, 201);
  EXPECT_EQ(a.body, "hello");
  EXPECT_NE(a.headers.find("X-Page: 1\n"), std::string::npos);
  EXPECT_EQ(a.set_cookie_count(), 1);  // after the page's own headers
  std::vector<ScriptCall> calls = page_calls();
  ASSERT_EQ(calls.size(), 1u);
  const ScriptCall& c = calls[0];
  EXPECT_EQ(c.page_path, site.path() + "/code.asp");
  EXPECT_EQ(c.language, "VBScript");
  EXPECT_EQ(c.caller_status, 0);  // a page starts from no caller's status
  EXPECT_EQ(c.output_enabled, 1);
  EXPECT_FALSE(c.has_bundle);
  EXPECT_EQ(c.pool_bound, 3u);
  EXPECT_EQ(c.script_path, "/code.asp");
  EXPECT_EQ(c.session->callbacks.session_id, a.cookie_id());
  EXPECT_TRUE(c.session->callbacks.renew);  // pages may renew
  EXPECT_TRUE(c.session->released);
  EXPECT_TRUE(c.application->released);
}

// Requests that end in an error answer, one row each: what the answer and the
// counters must show.
struct FailureCase {
  const char* name;
  std::function<void(Pipeline&, RequestSpec&, RecordingScriptHost&, FakeIntrinsics&)> arrange;
  int status;
  const char* text_part;  // in the error text
  bool cookie_kept;
  uint64_t failed;   // failed_requests afterwards
  uint64_t success;  // success_requests afterwards
};

class PipelineFailures : public Pipeline, public testing::WithParamInterface<FailureCase> {};

std::vector<FailureCase> failure_cases() {
  return {
      {"missing_page", [](Pipeline&, RequestSpec& s, RecordingScriptHost&, FakeIntrinsics&) { s.page = "none.asp"; },
       404, "Not Found", false, 1, 0},
      {"code_without_language",
       [](Pipeline&, RequestSpec& s, RecordingScriptHost&, FakeIntrinsics&) { s.page = "nolang.asp"; }, 500,
       "stage=execute scriptLanguage is not configured and no @language was specified", true, 1, 0},
      {"script_host_fails",
       [](Pipeline&, RequestSpec& s, RecordingScriptHost& h, FakeIntrinsics&) {
         s.page = "code.asp";
         h.script = [](ScriptCall&, std::string& e, bool&, Ombrisa_Context*) {
           e = "ParseScriptText failed";
           return ScriptRunResult::Failed;
         };
       },
       500, "stage=execute ParseScriptText failed", true, 1, 0},
      {"no_body_buffer",
       [](Pipeline&, RequestSpec& s, RecordingScriptHost&, FakeIntrinsics&) {
         s.page = "lit.asp";
         s.body_capacity = 0;
       },
       500, "invalid response buffer", false, 0, 0},
      {"body_over_response_limit",
       [](Pipeline&, RequestSpec& s, RecordingScriptHost&, FakeIntrinsics&) {
         s.page = "lit.asp";  // 12 bytes
         s.body_capacity = 12;
       },
       500, "Ombrisa 0251", false, 0, 0},
      {"router_error",
       [](Pipeline&, RequestSpec& s, RecordingScriptHost&, FakeIntrinsics& f) {
         s.page = "lit.asp";
         f.router = [](const std::string&, std::string&, std::string&, QueryCollectionData*) {
           return RouterPass::Failed;
         };
       },
       500, "Ombrisa feature error", false, 0, 0},
      {"redirect_target_refused",  // a redirect the writer turns into a 500 is a failure
       [](Pipeline&, RequestSpec& s, RecordingScriptHost&, FakeIntrinsics& f) {
         s.page = "lit.asp";
         f.router = [](const std::string&, std::string&, std::string& to, QueryCollectionData*) {
           to = "/x\r\nSet-Cookie: a=b";
           return RouterPass::Redirect;
         };
       },
       500, "", false, 1, 0},
      {"router_rewrites_outside_root",
       [](Pipeline& p, RequestSpec& s, RecordingScriptHost&, FakeIntrinsics& f) {
         s.page = "lit.asp";
         static TempDir outside;
         std::string file = outside.write("o.asp", "x");
         f.router = [file](const std::string&, std::string& target, std::string&, QueryCollectionData*) {
           target = file;
           return RouterPass::Continue;
         };
       },
       404, "Not Found", false, 1, 0},
      {"router_rewrites_to_a_link_leaving_root_of_a_page_the_host_saw",
       [](Pipeline&, RequestSpec& s, RecordingScriptHost&, FakeIntrinsics& f) {
         s.page = "lit.asp";
         s.seen_plain = 1;
         static TempDir outside;
         std::string file = outside.write("o.asp", "x");
         // A link in the page's own folder, to a file outside the root.
         f.router = [file](const std::string& page, std::string& target, std::string&, QueryCollectionData*) {
           target = page.substr(0, page.rfind('/')) + "/link.asp";
           std::filesystem::create_symlink(file, target);
           return RouterPass::Continue;
         };
       },
       404, "Not Found", false, 1, 0},
  };
}

TEST_P(PipelineFailures, AnswerAndCounters) {
  const FailureCase& c = GetParam();
  RequestSpec spec;
  c.arrange(*this, spec, host, factory);
  Answer a = request(spec);
  EXPECT_EQ(a.rc, -1);
  EXPECT_EQ(a.status, c.status);
  EXPECT_NE(a.text.find(c.text_part), std::string::npos) << a.text;
  EXPECT_EQ(a.set_cookie_count(), c.cookie_kept ? 1 : 0) << a.headers;
  EXPECT_EQ(rt->failed_requests.load(), c.failed);
  EXPECT_EQ(rt->success_requests.load(), c.success);
}

INSTANTIATE_TEST_SUITE_P(Cases, PipelineFailures, testing::ValuesIn(failure_cases()), row_name);

TEST_F(Pipeline, RouterRedirectAnswersWithoutPageAndCountsSuccess) {
  factory.router = [](const std::string&, std::string&, std::string& to, QueryCollectionData*) {
    to = "/login.asp";
    return RouterPass::Redirect;
  };
  Answer a = request("code.asp");
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.status, 302);
  EXPECT_NE(a.headers.find("Location: /login.asp\n"), std::string::npos);
  EXPECT_TRUE(a.text.empty());
  EXPECT_EQ(a.set_cookie_count(), 0);  // no session work before the router
  EXPECT_TRUE(host.snapshot().empty());
  EXPECT_EQ(rt->success_requests.load(), 1u);
}

TEST_F(Pipeline, RouterRewriteAndParametersReachThePage) {
  site.write("target.asp", "<%@ language=VBScript %><% x %>");
  std::string target = site.path() + "/target.asp";
  factory.router = [target](const std::string&, std::string& t, std::string&, QueryCollectionData* params) {
    t = target;
    params->keys.push_back("id");
    params->values["id"] = {"7"};
    return RouterPass::Continue;
  };
  std::string id_seen;
  host.script = [&](ScriptCall& call, std::string&, bool&, Ombrisa_Context*) {
    if (call.route_parameters && !call.route_parameters->keys.empty())
      id_seen = call.route_parameters->values.at("id")[0];
    return ScriptRunResult::Done;
  };
  Answer a = request("lit.asp");
  EXPECT_EQ(a.rc, 0);
  ASSERT_EQ(page_calls().size(), 1u);
  EXPECT_EQ(page_calls()[0].page_path, target);
  EXPECT_EQ(id_seen, "7");
}

TEST_F(Pipeline, ScriptErrorBecomesErrorPageWithDetails) {
  host.script = [](ScriptCall& call, std::string& error, bool&, Ombrisa_Context* ctx) {
    call.outcome->body = "partial";
    call.outcome->status = 500;
    call.outcome->script_error = true;
    call.outcome->error_data.number = 0x800A000D;
    call.outcome->error_data.description = "Type mismatch";
    call.outcome->error_data.line = 12;
    error = "ignored when the record has a description";
    return ScriptRunResult::Done;
  };
  Answer a = request("code.asp");
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(a.text, "Type mismatch");
  EXPECT_EQ(a.body.find("partial"), std::string::npos);
}

TEST_F(Pipeline, TimingHeaderAndCodePage) {
  host.script = [](ScriptCall& call, std::string&, bool&, Ombrisa_Context*) {
    call.outcome->body = "caf\xE9";  // as the page's writes made it
    call.outcome->response_code_page = 1252;
    return ScriptRunResult::Done;
  };
  Answer a = request("code.asp", "", "x=ombrisa_runtime_timing=1");
  EXPECT_EQ(a.body, "caf\xE9");
  EXPECT_EQ(a.content_type, "text/html; charset=windows-1252");
  size_t at = a.headers.find("X-Ombrisa-RuntimeTiming: queue_us=");
  ASSERT_NE(at, std::string::npos) << a.headers;
  EXPECT_GT(at, a.headers.find("Set-Cookie:"));  // the timing header comes last
}

TEST_F(Pipeline, SessionCookieReusedExpiredOrUnknown) {
  Answer first = request("lit.asp");
  std::string id = first.cookie_id();
  ASSERT_FALSE(id.empty());

  Answer again = request("lit.asp", id);
  EXPECT_EQ(again.set_cookie_count(), 0);
  EXPECT_EQ(rt->session_reused.load(), 1u);

  Answer unknown = request("lit.asp", "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(unknown.set_cookie_count(), 1);
  EXPECT_NE(unknown.cookie_id(), "0123456789ABCDEF0123456789ABCDEF");  // an unknown id is not adopted

  {
    std::lock_guard<std::mutex> lock(rt->mutex);
    rt->sessions.at(id).last_access -= std::chrono::minutes(21);
  }
  Answer expired = request("lit.asp", id);
  EXPECT_EQ(expired.set_cookie_count(), 1);
  EXPECT_NE(expired.cookie_id(), id);
  EXPECT_EQ(rt->session_created.load(), 3u);
}

TEST_F(Pipeline, SessionStateOffSetsNoSession) {
  set_sessions(4294967295u, 0);
  Answer a = request("lit.asp");
  EXPECT_EQ(a.rc, 0);
  EXPECT_EQ(a.no_session, 1u);
  EXPECT_EQ(a.set_cookie_count(), 0);
  EXPECT_TRUE(rt->sessions.empty());
}

// Until a page sets Session.CodePage it reads the code page the page starts
// writing in: its directive's, else UTF-8, whatever code page pages are read
// in; once set, the session's later pages are handed it.
TEST_F(Pipeline, SessionCodePageStartsAsThePagesResponse) {
  Ombrisa_ExecutionConfig exec;
  Ombrisa_ExecutionConfigInit(&exec);
  exec.code_page = 1252;
  ASSERT_EQ(Ombrisa_RuntimeSetExecutionConfig(rt, &exec), 0);
  site.write("gbk.asp", "<%@ Language=VBScript CodePage=936 %>a<% x = 1 %>");
  uint32_t seen = 0;
  host.script = [&seen](ScriptCall& call, std::string&, bool&, Ombrisa_Context*) {
    seen = call.session->callbacks.code_page_get();
    return ScriptRunResult::Done;
  };
  const std::string id = request("code.asp").cookie_id();
  EXPECT_EQ(seen, 65001u);
  request("gbk.asp");
  EXPECT_EQ(seen, 936u);

  // Once the session is given one, its next pages start their answers in it.
  EXPECT_EQ(host.snapshot().back().session_code_page, 0u);
  rt->set_session_code_page(id.c_str(), 1252, 65001);
  request("code.asp", id);
  EXPECT_EQ(host.snapshot().back().session_code_page, 1252u);
  EXPECT_EQ(seen, 1252u);
}

// A page of text alone, with no engine to run it, goes out in the code page
// its directive names, and says so.
TEST_F(Pipeline, TextOnlyPageInItsCodePage) {
  site.write("text1252.asp", "<%@ CodePage=1252 %>caf\xE9 \x80");
  Answer a = request("text1252.asp");
  EXPECT_EQ(a.status, 200) << a.text;
  EXPECT_EQ(a.body, "caf\xE9 \x80");
  EXPECT_EQ(a.content_type, "text/html; charset=windows-1252");
  EXPECT_EQ(request("lit.asp").content_type, "text/html");  // no directive: as before
}

// A full store without Session_OnEnd ends its least recently used idle
// session at once, a returned one too when no other is left; only when every
// session has a request under way does a new visitor get 503.
TEST_F(Pipeline, FullStoreEndsIdleSessionsAndRefusesOnlyWhenAllAreHeld) {
  set_sessions(2);
  std::string one = request("lit.asp").cookie_id();
  std::string two = request("lit.asp").cookie_id();
  request("lit.asp", one);
  request("lit.asp", two);
  Answer third = request("lit.asp");  // ends one, the older returned session
  EXPECT_EQ(third.status, 200) << third.text;
  std::string three = third.cookie_id();
  {
    std::lock_guard<std::mutex> lock(rt->mutex);
    EXPECT_EQ(rt->sessions.count(one), 0u);
    EXPECT_EQ(rt->sessions.count(two), 1u);
  }
  // one's client comes back to a new session, which ends three: sessions
  // that served one request go before returned ones.
  Answer back = request("lit.asp", one);
  EXPECT_EQ(back.status, 200);
  EXPECT_NE(back.cookie_id(), one);
  EXPECT_FALSE(back.cookie_id().empty());
  {
    std::lock_guard<std::mutex> lock(rt->mutex);
    EXPECT_EQ(rt->sessions.count(three), 0u);
    EXPECT_EQ(rt->sessions.count(two), 1u);
  }

  PageGate gate;
  host.script = [&](ScriptCall& call, std::string&, bool&, Ombrisa_Context*) {
    if (call.event_name.empty()) gate.pass();
    return ScriptRunResult::Done;
  };
  std::thread held_a([&] { request("code.asp", two); });
  std::thread held_b([&] { request("code.asp", back.cookie_id()); });
  gate.wait_inside(2);
  Answer refused = request("lit.asp");
  EXPECT_EQ(refused.rc, -1);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.text, "session.max reached: cannot create new session");
  EXPECT_EQ(refused.no_session, 1u);
  EXPECT_EQ(rt->session_rejected.load(), 1u);
  gate.open();
  held_a.join();
  held_b.join();
  EXPECT_EQ(request("lit.asp").status, 200);  // idle again: room is made

  set_sessions(0);  // admits no new session at all
  EXPECT_EQ(request("lit.asp").status, 503);
}

// Requests of one session wait for it one after the other; past the waiting
// bound the next is answered 503 at once, and the others still run.
TEST_F(Pipeline, RequestsWaitingForOneSessionAreBounded) {
  Ombrisa_SessionConfig config;
  Ombrisa_SessionConfigInit(&config);
  config.session_wait_max = 2;
  ASSERT_EQ(Ombrisa_RuntimeSetSessionConfig(rt, &config), 0);
  std::string id = request("lit.asp").cookie_id();
  PageGate gate;
  host.script = [&](ScriptCall& call, std::string&, bool&, Ombrisa_Context*) {
    if (call.event_name.empty()) gate.pass();
    return ScriptRunResult::Done;
  };
  std::vector<std::thread> clients;
  std::atomic<int> served{0};
  for (int i = 0; i < 3; ++i)
    clients.emplace_back([&] {
      if (request("code.asp", id).status == 200) ++served;
    });
  gate.wait_inside(1);
  // The other two wait for the session; bounded, so that a fault fails here
  // instead of holding the run until its timeout.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(rt->mutex);
      if (rt->sessions.at(id).in_use == 3) break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the two other requests never waited for the session";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Answer busy = request("code.asp", id);
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.text, "server busy (too many requests wait for this session)");
  EXPECT_EQ(request("lit.asp").status, 200) << "another client is not held up";
  gate.open();
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(served.load(), 3);
  EXPECT_EQ(page_calls().size(), 3u);
  std::lock_guard<std::mutex> lock(rt->mutex);
  EXPECT_EQ(rt->sessions.at(id).in_use, 0u);
}

// A session object that calls `on_release` when the session lets it go.
class ReleaseWatch final : public IUnknown {
public:
  explicit ReleaseWatch(std::function<void()> on_release) : on_release_(std::move(on_release)) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    ULONG left = --refs;
    if (left == 1) on_release_();  // the test's own reference is all that is left
    return left;
  }
  std::atomic<ULONG> refs{1};

private:
  std::function<void()> on_release_;
};

// A full store ends a session early for a new visitor; while the ended
// session's objects are let go, other new visitors arrive. The room made for
// one request must not be taken by another: every visitor gets a session as
// long as some session can still be ended, and the store never passes its
// bound.
TEST_F(Pipeline, RoomMadeInAFullStoreGoesToTheRequestThatMadeIt) {
  constexpr uint32_t kMax = 8;
  set_sessions(kMax);
  // Each new visitor arriving during a release ends one more session, so all
  // but one of the first visitors' sessions can be ended for them.
  std::atomic<int> arrivals_left{int(kMax) - 1};
  std::mutex answers_mutex;
  std::vector<Answer> answers;
  std::atomic<uint32_t> most_sessions{0};
  auto note = [&](const Answer& a) {
    {
      std::lock_guard<std::mutex> lock(rt->mutex);
      most_sessions = std::max(most_sessions.load(), rt->active_sessions_current_generation);
    }
    std::lock_guard<std::mutex> lock(answers_mutex);
    answers.push_back(a);
  };
  auto arrive = [&] {
    if (arrivals_left.fetch_sub(1) <= 0) return;
    std::promise<Answer> done;
    std::future<Answer> answer = done.get_future();
    std::thread visitor([&] { done.set_value(request("lit.asp")); });
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      std::fputs("a new visitor's request did not end within 20 s\n", stderr);
      std::abort();  // a join would hang the run
    }
    visitor.join();
    note(answer.get());
  };

  std::vector<std::unique_ptr<ReleaseWatch>> objects;
  std::vector<std::string> first_ids;
  // The first sessions that are left let their objects go before the objects go.
  struct LetGo {
    std::function<void()> run;
    ~LetGo() { run(); }
  } let_go{[&] {
    arrivals_left = 0;
    for (const std::string& id : first_ids) remove_abandoned_session(*rt, id);
  }};
  for (uint32_t i = 0; i < kMax; ++i) {
    first_ids.push_back(request("lit.asp").cookie_id());
    ASSERT_FALSE(first_ids.back().empty());
    objects.push_back(std::make_unique<ReleaseWatch>(arrive));
    rt->set_session_object(first_ids.back().c_str(), "o", objects.back().get(), 20, 0);
  }
  note(request("lit.asp"));

  for (size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].status, 200) << "visitor " << i << ": " << answers[i].text;
    EXPECT_FALSE(answers[i].cookie_id().empty()) << "visitor " << i;
  }
  EXPECT_EQ(answers.size(), size_t(kMax));  // the last visitor and every arrival
  EXPECT_EQ(rt->session_rejected.load(), 0u);
  EXPECT_LE(most_sessions.load(), kMax);
  std::lock_guard<std::mutex> lock(rt->mutex);
  EXPECT_EQ(rt->active_sessions_current_generation, kMax);
  EXPECT_EQ(rt->sessions.size(), size_t(kMax));
  for (const std::string& id : first_ids) EXPECT_EQ(rt->sessions.count(id), 0u) << id << " was not ended";
  for (const auto& object : objects) EXPECT_EQ(object->refs.load(), 1u);
}

TEST_F(Pipeline, SecureCookieOnlyForHttpsWithTheSetting) {
  RequestSpec spec;
  spec.page = "lit.asp";
  spec.is_https = 1;
  EXPECT_NE(request(spec).headers.find("SameSite=Lax; secure\n"), std::string::npos);
}

TEST_F(Pipeline, AbandonRunsSessionOnEndAndLeavesNoEntry) {
  site.write("global.asa",
             "<script language=\"VBScript\" runat=\"server\">\nSub Session_OnStart\nEnd Sub\n"
             "Sub Session_OnEnd\nEnd Sub\n</script>\n");
  host.script = [](ScriptCall& call, std::string&, bool&, Ombrisa_Context*) {
    if (call.event_name.empty()) call.session->callbacks.abandon();
    return ScriptRunResult::Done;
  };
  Answer a = request("code.asp");
  EXPECT_EQ(a.rc, 0) << a.text;
  EXPECT_EQ(a.abandoned, 1u);
  EXPECT_EQ(a.set_cookie_count(), 0);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"Session_OnStart", "Session_OnEnd"}));
  std::lock_guard<std::mutex> lock(rt->mutex);
  EXPECT_TRUE(rt->sessions.empty());
  EXPECT_EQ(rt->active_sessions_current_generation, 0u);
}

TEST_F(Pipeline, RenewedSessionSendsTheNewCookie) {
  std::string old_id = request("lit.asp").cookie_id();
  std::string renewed;
  host.script = [&](ScriptCall& call, std::string&, bool&, Ombrisa_Context*) {
    call.session->callbacks.renew(&renewed);
    return ScriptRunResult::Done;
  };
  Answer a = request("code.asp", old_id);
  EXPECT_EQ(a.set_cookie_count(), 1);
  EXPECT_EQ(a.cookie_id(), renewed);
  EXPECT_NE(renewed, old_id);
}

TEST_F(Pipeline, SameCookieRequestsRunOneAfterTheOther) {
  std::string id = request("lit.asp").cookie_id();
  std::atomic<int> inside{0}, most{0};
  host.script = [&](ScriptCall&, std::string&, bool&, Ombrisa_Context*) {
    int now = ++inside;
    most = std::max(most.load(), now);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    --inside;
    return ScriptRunResult::Done;
  };
  std::thread other([&] { request("code.asp", id); });
  request("code.asp", id);
  other.join();
  EXPECT_EQ(page_calls().size(), 2u);
  EXPECT_EQ(most.load(), 1);
}

TEST_F(Pipeline, SleepQuery) {
  struct Row {
    const char* name;
    const char* query;
    uint32_t ms;
  };
  const Row rows[] = {
      {"absent", "a=1", 0},
      {"plain", "sleep_ms=25", 25},
      {"tail of a value", "x=sleep_ms=7y", 7},
      {"capped", "sleep_ms=5000", 3000},
      {"no digits", "sleep_ms=x", 0},
      {"first one wins", "sleep_ms=2&sleep_ms=9", 2},
      {"huge", "sleep_ms=99999999999999999999", 3000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(query_sleep_ms(r.query), r.ms);
  }
  EXPECT_EQ(query_sleep_ms(nullptr), 0u);
}

TEST_F(Pipeline, CEntryRefusesMissingRuntime) {
  char body[4096];
  Ombrisa_Context ctx;
  Ombrisa_ContextInit(&ctx);
  ctx.response_body = body;
  ctx.response_body_capacity = sizeof body;
  EXPECT_EQ(Ombrisa_RuntimeExecute(nullptr, "/x.asp", &ctx), -1);
  EXPECT_EQ(ctx.status, 500);
  EXPECT_EQ(Ombrisa_RuntimeExecute(rt, "/x.asp", nullptr), -1);
  EXPECT_EQ(Ombrisa_RuntimeExecute(rt, nullptr, &ctx), -1);
}

// global.asa: which events run across requests.
class GlobalAsaStage : public Pipeline {
protected:
  void write_global(const std::string& body) {
    site.write("global.asa", "<script language=\"VBScript\" runat=\"server\">\n" + body + "\n</script>\n");
  }
  void reload_every_check() {
    Ombrisa_ExecutionConfig exec;
    Ombrisa_ExecutionConfigInit(&exec);  // both intervals 1: every request checks
    Ombrisa_RuntimeSetExecutionConfig(rt, &exec);
  }
};

TEST_F(GlobalAsaStage, ApplicationStartsOnceSessionsEachTime) {
  write_global("Sub Application_OnStart\nEnd Sub\nSub Session_OnStart\nEnd Sub");
  std::string id = request("code.asp").cookie_id();
  request("code.asp", id);
  request("code.asp");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"Application_OnStart", "Session_OnStart", "Session_OnStart"}));
  std::vector<ScriptCall> calls = host.snapshot();
  EXPECT_EQ(calls[0].page_path, site.path() + "/global.asa");
  EXPECT_EQ(calls[0].language, "VBScript");
}

// Polls `done` under the runtime mutex for up to 10 s.
bool eventually(Runtime& runtime, const std::function<bool()>& done) {
  for (int i = 0; i < 10000; ++i) {
    {
      std::lock_guard<std::mutex> lock(runtime.mutex);
      if (done()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A full store makes room by ending its least recently used idle session,
// those that served one request before returned ones. Session_OnEnd runs on
// the session-timeout thread, not on the request, and the ending session
// keeps its place until then: the store never holds more than its bound, and
// the visitor that asked for room meanwhile gets 503.
TEST_F(GlobalAsaStage, FullStoreEndsIdleSessionsOnTheTimeoutThread) {
  write_global("Sub Session_OnEnd\nEnd Sub");
  set_sessions(3);
  std::mutex ended_mutex;
  std::vector<std::string> ended;
  std::vector<std::thread::id> end_threads;
  host.script = [&](ScriptCall& call, std::string&, bool&, Ombrisa_Context*) {
    if (call.event_name == "Session_OnEnd") {
      std::lock_guard<std::mutex> lock(ended_mutex);
      ended.push_back(call.session_id_in_context);
      end_threads.push_back(std::this_thread::get_id());
    }
    return ScriptRunResult::Done;
  };
  auto ended_now = [&] {
    std::lock_guard<std::mutex> lock(ended_mutex);
    return ended;
  };
  size_t most = 0;
  auto note_size = [&] {
    std::lock_guard<std::mutex> lock(rt->mutex);
    most = std::max(most, rt->sessions.size());
  };
  std::string a = request("code.asp").cookie_id();
  std::string b = request("code.asp").cookie_id();
  ASSERT_EQ(request("code.asp", b).rc, 0);  // b's client comes back
  std::string c = request("code.asp").cookie_id();
  note_size();

  // a is chosen; the visitor waits for a's Session_OnEnd (on the timeout
  // thread) and takes the place it made.
  std::string d = request("code.asp").cookie_id();
  EXPECT_FALSE(d.empty());
  note_size();
  {
    std::lock_guard<std::mutex> lock(rt->mutex);
    EXPECT_EQ(rt->sessions.count(a), 0u);
  }
  EXPECT_EQ(ended_now(), std::vector<std::string>{a});

  std::string e = request("code.asp").cookie_id();  // c goes next, before b and d
  EXPECT_FALSE(e.empty());
  note_size();
  EXPECT_EQ(ended_now(), (std::vector<std::string>{a, c}));
  {
    std::lock_guard<std::mutex> lock(ended_mutex);
    for (std::thread::id id : end_threads) EXPECT_NE(id, std::this_thread::get_id());
  }
  EXPECT_LE(most, 3u);
  std::lock_guard<std::mutex> lock(rt->mutex);
  EXPECT_EQ(rt->sessions.count(b), 1u);
  EXPECT_EQ(rt->sessions.count(d), 1u);
  EXPECT_EQ(rt->active_sessions_current_generation, 3u);
}

// While Session_OnEnd runs slowly, a burst of new visitors ends only a few
// sessions ahead of it, not the whole store: the rest stay for their clients.
TEST_F(GlobalAsaStage, ABurstOfNewVisitorsEndsOnlyAFewSessionsAhead) {
  write_global("Sub Session_OnEnd\nEnd Sub");
  constexpr uint32_t kMax = 40;
  set_sessions(kMax);
  PageGate end_gate;
  host.script = [&](ScriptCall& call, std::string&, bool&, Ombrisa_Context*) {
    if (call.event_name == "Session_OnEnd") end_gate.pass();
    return ScriptRunResult::Done;
  };
  for (uint32_t i = 0; i < kMax; ++i) ASSERT_EQ(request("lit.asp").status, 200);
  EXPECT_EQ(request("lit.asp").status, 503);
  end_gate.wait_inside(1);  // the first ended session's event runs, and waits
  for (int i = 0; i < 30; ++i) EXPECT_EQ(request("lit.asp").status, 503);
  {
    std::lock_guard<std::mutex> lock(rt->mutex);
    size_t ending = 0;
    for (const auto& [id, entry] : rt->sessions) ending += entry.ending ? 1 : 0;
    EXPECT_EQ(ending, 17u);  // the one running and 16 queued
    EXPECT_EQ(rt->sessions.size(), size_t(kMax));
  }
  end_gate.open();
  EXPECT_TRUE(eventually(*rt, [&] { return rt->ending_sessions.empty() && rt->sessions.size() == kMax - 17; }));
  EXPECT_EQ(request("lit.asp").status, 200);
}

// A client whose session was chosen to end comes back while its
// Session_OnEnd still runs: it gets a new session under a new id, with its
// own Session_OnStart, and the old id ends once.
TEST_F(GlobalAsaStage, ClientReturningWhileItsSessionEndsGetsANewSession) {
  write_global("Sub Session_OnStart\nEnd Sub\nSub Session_OnEnd\nEnd Sub");
  set_sessions(1);
  PageGate end_gate;
  host.script = [&](ScriptCall& call, std::string&, bool&, Ombrisa_Context*) {
    if (call.event_name == "Session_OnEnd") end_gate.pass();
    return ScriptRunResult::Done;
  };
  std::string a = request("code.asp").cookie_id();
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(request("code.asp").status, 503);  // a is chosen to end
  end_gate.wait_inside(1);
  set_sessions(10);  // room again while a's Session_OnEnd runs

  Answer back = request("code.asp", a);
  EXPECT_EQ(back.status, 200) << back.text;
  std::string fresh = back.cookie_id();
  EXPECT_FALSE(fresh.empty());
  EXPECT_NE(fresh, a);
  end_gate.open();
  EXPECT_TRUE(eventually(*rt, [&] { return rt->sessions.count(a) == 0; }));
  EXPECT_EQ(request("code.asp", fresh).cookie_id(), "");  // the new one is kept

  int starts = 0, ends_of_a = 0;
  for (const ScriptCall& call : host.snapshot()) {
    if (call.event_name == "Session_OnStart") ++starts;
    if (call.event_name == "Session_OnEnd" && call.session_id_in_context == a) ++ends_of_a;
  }
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(ends_of_a, 1);
}

TEST_F(GlobalAsaStage, NoFileRunsNoEvent) {
  EXPECT_EQ(request("code.asp").rc, 0);
  EXPECT_TRUE(event_names().empty());
}

TEST_F(GlobalAsaStage, FailingApplicationStartFailsOnlyTheFirstRequest) {
  write_global("Sub Application_OnStart\nEnd Sub");
  host.script = [](ScriptCall& call, std::string& error, bool&, Ombrisa_Context*) {
    if (call.event_name != "Application_OnStart") return ScriptRunResult::Done;
    error = "Invoke(Application_OnStart) failed during event-dispatch call hr=0x80020009";
    return ScriptRunResult::Failed;
  };
  Answer first = request("code.asp");
  EXPECT_EQ(first.rc, -1);
  EXPECT_EQ(first.status, 500);
  EXPECT_NE(first.text.find("stage=sync_globals Invoke(Application_OnStart) failed"), std::string::npos)
      << first.text;
  EXPECT_EQ(first.set_cookie_count(), 0);
  EXPECT_EQ(request("code.asp").rc, 0);  // not retried: the new global.asa stays in force
  EXPECT_EQ(event_names().size(), 1u);
}

// Out of descriptors, a page whose files cannot be opened is there all the
// same: 503 with Retry-After, no session made, and nothing it failed to load
// is taken as loaded. A compiled page that is kept needs no open.
TEST_F(GlobalAsaStage, FilesNotOpenedForWantOfDescriptorsAreUnavailableNotLost) {
  write_global("Sub Application_OnStart\nEnd Sub");
  site.write("later.asp", "later");
  auto expect_unavailable = [](const Answer& answer) {
    EXPECT_EQ(answer.rc, kOmbrisaPageUnavailable);
    EXPECT_EQ(answer.status, 503);
    EXPECT_NE(answer.headers.find("Retry-After: 1"), std::string::npos) << answer.headers;
    EXPECT_EQ(answer.set_cookie_count(), 0);
  };
  {
    DescriptorsHeld held;
    ASSERT_TRUE(held.holding());
    SCOPED_TRACE("global.asa not opened");
    expect_unavailable(request("code.asp"));
  }
  EXPECT_EQ(request("code.asp").rc, 0);  // global.asa is loaded now, not skipped
  EXPECT_EQ(event_names(), (std::vector<std::string>{"Application_OnStart"}));
  {
    DescriptorsHeld held;
    ASSERT_TRUE(held.holding());
    EXPECT_EQ(request("code.asp").rc, 0);
    SCOPED_TRACE("page not opened");
    expect_unavailable(request("later.asp"));
  }
  EXPECT_EQ(request("later.asp").body, "later");
}

TEST_F(GlobalAsaStage, FormatErrors) {
  struct Row {
    const char* name;
    const char* file;
    const char* message;
  };
  const Row rows[] = {
      {"page form", "<% Sub Application_OnStart\nEnd Sub %>",
       "failed to load global.asa: global.asa current format requires <script language=\"...\" "
       "runat=\"server\"> ... </script>; page-form <% ... %> is not supported"},
      {"unclosed server block", "<script runat=server>\nSub A\nEnd Sub\n",
       "failed to load global.asa: global.asa contains <script runat=\"server\"> without closing </script>"},
      {"bad directive", "<%@ nonsense=1 %>\n", "failed to load global.asa: failed to parse page directive"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TempDir own;
    own.write("global.asa", r.file);
    own.write("p.asp", "x");
    std::vector<char> body(8192), text(4096);
    std::string url = "/p.asp", page = own.path() + "/p.asp";
    Ombrisa_Context ctx;
    Ombrisa_ContextInit(&ctx);
    ctx.request_path = url.c_str();
    ctx.document_root = own.path().c_str();
    ctx.response_body = body.data();
    ctx.response_body_capacity = uint32_t(body.size());
    ctx.error_text = text.data();
    ctx.error_text_capacity = uint32_t(text.size());
    EXPECT_EQ(Ombrisa_RuntimeExecute(rt, page.c_str(), &ctx), -1);
    EXPECT_EQ(ctx.status, 500);
    std::string got(text.data(), ctx.error_text_length);
    EXPECT_NE(got.find("stage=sync_globals"), std::string::npos) << got;
    EXPECT_NE(got.find(r.message), std::string::npos) << got;
  }
}

TEST_F(GlobalAsaStage, UpperCaseServerTagNamesTheLanguage) {
  std::string language, script, error;
  ASSERT_TRUE(
      scan_global_asa_scripts("<SCRIPT LANGUAGE=VBScript RUNAT=Server>A</SCRIPT><script>client</script>"
                              "<script runat='server'>B</script>",
                              language, script, error));
  EXPECT_EQ(language, "VBScript");
  EXPECT_EQ(script, "A\nB\n");
}

TEST_F(GlobalAsaStage, ReloadEndsTheOldApplicationAndItsSessions) {
  reload_every_check();
  write_global("Sub Application_OnStart\nEnd Sub\nSub Application_OnEnd\nEnd Sub\nSub Session_OnEnd\nEnd Sub");
  std::string id = request("code.asp").cookie_id();
  ASSERT_FALSE(id.empty());
  // A new version with another modification time.
  write_global("Sub Application_OnStart\nEnd Sub\n' v2");
  struct timespec times[2] = {{0, UTIME_NOW}, {time(nullptr) + 5, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (site.path() + "/global.asa").c_str(), times, 0), 0);

  Answer after = request("code.asp", id);
  EXPECT_EQ(after.rc, 0) << after.text;
  EXPECT_EQ(after.set_cookie_count(), 1);  // the old session counts as gone
  EXPECT_EQ(event_names(), (std::vector<std::string>{"Application_OnStart", "Session_OnEnd", "Application_OnEnd",
                                                     "Application_OnStart"}));
  std::lock_guard<std::mutex> lock(rt->mutex);
  EXPECT_EQ(rt->application_generation, 2u);
}

TEST_F(GlobalAsaStage, ParallelFirstRequestsWaitForApplicationStart) {
  write_global("Sub Application_OnStart\nEnd Sub");
  std::atomic<bool> started_done{false}, page_before_start{false};
  host.script = [&](ScriptCall& call, std::string&, bool&, Ombrisa_Context*) {
    if (call.event_name == "Application_OnStart") {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      started_done = true;
    } else if (!started_done) {
      page_before_start = true;
    }
    return ScriptRunResult::Done;
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { request("code.asp"); });
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(page_before_start.load());
  EXPECT_EQ(event_names().size(), 1u);
  EXPECT_EQ(page_calls().size(), 4u);
}

}  // namespace
}  // namespace ombrisa
