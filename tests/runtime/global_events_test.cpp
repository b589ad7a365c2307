/*
 * Tests for running one global.asa event procedure through Runtime::execute_global_event_handler,
 * plus the per-thread apartment entry count. The fixture installs a RecordingScriptHost and
 * FakeIntrinsics as defaults before RuntimeFixture::SetUp and removes them only after its
 * TearDown. Each test calls the handler through run(), then reads back the ScriptCall records the
 * host kept: page path, language, intrinsic mask, the copied request context and the session
 * callbacks. Host behaviour is swapped per test through host.script, which can also write into the
 * context it is given.
 */
#include <gtest/gtest.h>

#include "runtime/apartment.h"
#include "runtime/session_callbacks.h"
#include "runtime/session_store.h"
#include "runtime_doubles.h"
#include "runtime_fixture.h"

namespace ombrisa {
namespace {

class GlobalEvents : public RuntimeFixture {
protected:
  // The script text names Session, which the first test reads back as mask 0x08, and content_key
  // comes back unchanged as the call's version_stamp.
  void SetUp() override {
    set_default_script_host(&host);
    set_default_intrinsic_factory(&factory);
    RuntimeFixture::SetUp();
    if (HasFatalFailure()) return;
    handlers.language = "VBScript";
    handlers.script_text = "Sub Session_OnEnd\n Session(\"x\") = 1\nEnd Sub";
    handlers.content_key = "0123456789abcdef";
  }
  // The base teardown runs first, so the runtime is torn down while the defaults are still
  // installed.
  void TearDown() override {
    RuntimeFixture::TearDown();
    set_default_script_host(nullptr);
    set_default_intrinsic_factory(nullptr);
  }
  // The out-parameters are reset to values the handler must change to show anything: ran starts
  // true, so a false afterwards means the handler cleared it. The id defaults to "SID", and with
  // no request the handler builds its own context.
  ScriptRunResult run(const char* event, Ombrisa_Context* request = nullptr, const std::string& id = "SID") {
    abandoned = false;
    ran = true;
    error.clear();
    return rt->execute_global_event_handler(handlers, event, request, id, abandoned, error, nullptr, nullptr, ran,
                                            false);
  }

  RecordingScriptHost host;
  FakeIntrinsics factory;
  GlobalHandlers handlers;
  bool abandoned = false, ran = false;
  std::string error;
};

// With no request, the handler's context is a default GET of "/" with status 200 and small fixed
// buffer capacities. The page path is "global.asa" plus the language in brackets, and the session
// timeout of 30 comes from the first field of the session config.
TEST_F(GlobalEvents, EventPageAndPrivateContext) {
  Ombrisa_SessionConfig config{30, 0, 100, 1, 1};
  Ombrisa_RuntimeSetSessionConfig(rt, &config);
  Ombrisa_ExecutionConfig exec;
  Ombrisa_ExecutionConfigInit(&exec);
  exec.code_page = 1252;
  Ombrisa_RuntimeSetExecutionConfig(rt, &exec);

  ASSERT_EQ(run("Session_OnEnd"), ScriptRunResult::Done);
  EXPECT_TRUE(ran);
  std::vector<ScriptCall> calls = host.snapshot();
  ASSERT_EQ(calls.size(), 1u);
  const ScriptCall& c = calls[0];
  EXPECT_EQ(c.page_path, "global.asa[VBScript]");
  EXPECT_EQ(c.language, "VBScript");
  EXPECT_EQ(c.version_stamp, "0123456789abcdef");
  EXPECT_EQ(c.chunk_count, 1u);
  EXPECT_EQ(c.script_text, handlers.script_text);
  EXPECT_EQ(c.mask, 0x08u);  // computed from the script: Session
  EXPECT_EQ(c.event_name, "Session_OnEnd");
  EXPECT_EQ(c.method, "GET");
  EXPECT_EQ(c.request_path, "/");
  EXPECT_EQ(c.executed_path, "/");
  EXPECT_EQ(c.session_id_in_context, "SID");
  EXPECT_EQ(c.status, 200);
  EXPECT_EQ(c.body_capacity, 32u);
  EXPECT_EQ(c.content_type_capacity, 64u);
  EXPECT_EQ(c.headers_capacity, 256u);
  EXPECT_EQ(c.pool_bound, 0u);
  EXPECT_EQ(c.session_code_page, 1252u);  // no session code page: the execution one
  EXPECT_TRUE(c.procedure_optional);
  ASSERT_NE(c.session, nullptr);
  EXPECT_EQ(c.session->callbacks.session_id, "SID");
  EXPECT_FALSE(c.session->callbacks.renew);  // events cannot renew
  EXPECT_EQ(c.session->callbacks.timeout_get(), 30u);
  EXPECT_TRUE(c.session->released);
  EXPECT_TRUE(c.application->released);
  EXPECT_TRUE(c.session->contents.token.expired());  // Contents stops once the event is over
}

// An empty handler language falls back to the execution config's script_language. Once source_path
// is set it replaces "global.asa" as the page path, and the mask depends on the event name as well
// as on the text.
TEST_F(GlobalEvents, NamesLanguageAndMaskByEvent) {
  handlers.language = "";
  handlers.script_text = "Sub Application_OnStart\n Session(\"a\") = Response\nEnd Sub";
  Ombrisa_ExecutionConfig exec;
  Ombrisa_ExecutionConfigInit(&exec);
  exec.script_language = "Corvale";
  Ombrisa_RuntimeSetExecutionConfig(rt, &exec);
  ASSERT_EQ(run("Application_OnStart", nullptr, "__app_event__"), ScriptRunResult::Done);
  handlers.source_path = "/site/global.asa";
  ASSERT_EQ(run("Session_OnStart"), ScriptRunResult::Done);
  std::vector<ScriptCall> calls = host.snapshot();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].page_path, "global.asa");
  EXPECT_EQ(calls[0].language, "Corvale");
  EXPECT_EQ(calls[0].mask, 0x14u);  // Server and Application, whatever the script names
  EXPECT_EQ(calls[1].page_path, "/site/global.asa");
  EXPECT_EQ(calls[1].mask, 0x19u);  // the same text for another event: Response, Session, Application
}

// The host gets a copy of the request: its writes to the body, length and status never reach the
// caller's buffers. The copy keeps the request's session_id ("COOKIE") rather than the id argument
// ("NEWID"), and starts at status 200 although the request says 0.
TEST_F(GlobalEvents, RequestContextIsCopiedButNotWrittenTo) {
  char body[16] = "untouched";
  Ombrisa_Context request;
  Ombrisa_ContextInit(&request);
  request.method = "POST";
  request.request_path = "/app/x.asp";
  request.executed_path = "/app/x.asp";
  request.session_id = "COOKIE";
  request.status = 0;
  request.send_error_detail = 1;
  request.response_body = body;
  request.response_body_capacity = sizeof body;
  bool runtime_mutex_free = false;
  host.script = [&](ScriptCall&, std::string&, bool&, Ombrisa_Context* ctx) {
    // No runtime lock is held while a script runs.
    runtime_mutex_free = rt->mutex.try_lock();
    if (runtime_mutex_free) rt->mutex.unlock();
    std::strcpy(ctx->response_body, "event output");
    ctx->response_body_length = 12;
    ctx->status = 500;
    return ScriptRunResult::Done;
  };
  ASSERT_EQ(run("Session_OnStart", &request, "NEWID"), ScriptRunResult::Done);
  ScriptCall c = host.snapshot().at(0);
  EXPECT_TRUE(runtime_mutex_free);
  EXPECT_EQ(c.method, "POST");
  EXPECT_EQ(c.request_path, "/app/x.asp");
  EXPECT_EQ(c.session_id_in_context, "COOKIE");
  EXPECT_EQ(c.status, 200);
  EXPECT_EQ(std::string(body), "untouched");
  EXPECT_EQ(request.status, 0);
  EXPECT_EQ(request.response_body_length, 0u);
}

// An empty or null event name, or empty script text, returns Done before any host call or session
// object is made, and ran ends false.
TEST_F(GlobalEvents, NothingRunsWithoutNameOrScript) {
  EXPECT_EQ(run(""), ScriptRunResult::Done);
  EXPECT_EQ(run(nullptr), ScriptRunResult::Done);
  handlers.script_text.clear();
  EXPECT_EQ(run("Session_OnEnd"), ScriptRunResult::Done);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(host.snapshot().empty());
  EXPECT_TRUE(factory.sessions.empty());
}

// Abandoning through the session callbacks sets abandoned, and a host reporting that the procedure
// did not run clears ran. A failure text is passed through unchanged. With no script host the
// result is not Done, and an error text is still given.
TEST_F(GlobalEvents, ResultsAbandonAndMissingProcedure) {
  host.script = [](ScriptCall& c, std::string&, bool& procedure_ran, Ombrisa_Context*) {
    c.session->callbacks.abandon();
    procedure_ran = false;
    return ScriptRunResult::Done;
  };
  ASSERT_EQ(run("Session_OnEnd"), ScriptRunResult::Done);
  EXPECT_TRUE(abandoned);
  EXPECT_FALSE(ran);

  host.script = [](ScriptCall&, std::string& failure, bool&, Ombrisa_Context*) {
    failure = "Invoke(Session_OnEnd) failed during event-dispatch call hr=0x80020009";
    return ScriptRunResult::Failed;
  };
  EXPECT_EQ(run("Session_OnEnd"), ScriptRunResult::Failed);
  EXPECT_FALSE(abandoned);
  EXPECT_EQ(error, "Invoke(Session_OnEnd) failed during event-dispatch call hr=0x80020009");

  rt->script_host = nullptr;
  EXPECT_NE(run("Session_OnEnd"), ScriptRunResult::Done);
  EXPECT_FALSE(error.empty());
}

// A value of more than 4,095 bytes, with a two-byte character split across that mark, reads back
// whole. value_get fills a BSTR variant, which the test frees with VariantClear.
TEST_F(GlobalEvents, SessionOnEndReadsTheSessionsValuesWhole) {
  std::string big(4094, 'x');
  big += "\xC3\xA9";  // a two-byte character across the 4,095-byte mark
  big += std::string(100'000, 'y');
  rt->set_session_value("SID", "big", big.c_str(), 20, 0);
  rt->set_session_value("SID", "small", "hello", 20, 0);
  std::string read_big, read_small;
  VARIANT v;
  VariantInit(&v);
  host.script = [&](ScriptCall& c, std::string&, bool&, Ombrisa_Context*) {
    read_big = c.session->callbacks.contents_get("big");
    read_small = c.session->callbacks.contents_get("small");
    c.session->callbacks.value_get("small", &v);
    return ScriptRunResult::Done;
  };
  ASSERT_EQ(run("Session_OnEnd"), ScriptRunResult::Done);
  EXPECT_EQ(read_big, big);
  EXPECT_EQ(read_small, "hello");
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(v.bstrVal), L"hello");
  VariantClear(&v);
}

// The first entry on a thread gets S_OK and owes the uninitialize; a nested entry gets S_FALSE.
// Entering again with a handle already held keeps the same holder.
TEST(Apartment, HolderOwesUninitializeOnlyForItsOwnEntry) {
  std::string error;
  ApartmentHandle outer;
  ASSERT_TRUE(enter_apartment(outer, error));
  EXPECT_EQ(outer->hr, S_OK);
  EXPECT_TRUE(outer->initialized);
  ApartmentHandle inner;
  ASSERT_TRUE(enter_apartment(inner, error));
  EXPECT_EQ(inner->hr, S_FALSE);
  EXPECT_FALSE(inner->initialized);  // nested entry owes nothing
  ApartmentHolder* same = outer.get();
  EXPECT_TRUE(enter_apartment(outer, error));  // already held: kept as it is
  EXPECT_EQ(outer.get(), same);
  release_apartment(inner);
  release_apartment(outer);
  ApartmentHandle again;
  ASSERT_TRUE(enter_apartment(again, error));
  EXPECT_EQ(again->hr, S_OK);  // the thread left the apartment completely
  EXPECT_EQ(error, "");
}

}  // namespace
}  // namespace ombrisa
