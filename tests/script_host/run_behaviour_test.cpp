// Error lines through includes, the engine pool, the timeout, the object
// context, run binding, the application lock and the timing headers.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "host_fixture.h"
#include "pages/engine_pool.h"
#include "pages/script_text.h"
#include "runtime/error_pages.h"
#include "row_name.h"

namespace script_host_test {
namespace {

// Adds to the shared host fixture a way to name the pool slot a page's engines are kept under.
class HostRun : public HostFixture {
protected:
  // The key joins the page's source path with the text of the VBScript class id. It uses EXPECT
  // rather than ASSERT because gtest's ASSERT macros only compile in functions returning void.
  std::string pool_key(const CompiledPage& page) {
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(L"VBScript", &clsid), S_OK);
    // The page's text is not part of the key, so an edited page at the same path has the same key
    // as its earlier version; AnEditClosesTheOldEngines relies on that.
    return engine_pool_key(page.source_path, engine_class_text(clsid));
  }
};

// ---------------------------------------------------------------------------
// Script errors are reported at their source line.

struct LineCase {
  const char* name;
  bool line_mapping;
  const char* page;
  int64_t line;
  int64_t column;
};

// gtest prints a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ErrorLines : public HostFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ErrorLines, RecordNamesTheSourceLine) {
  const LineCase& c = GetParam();
  tree.write("inc/lib.inc", "<%\nSub Boom()\n  x = 1 / 0\nEnd Sub\n%>\n");
  CompiledPage page = compile("p.asp", c.page);
  RuntimeExecutionSettingsSnapshot settings;
  settings.script_language = "VBScript";
  settings.calc_line_number = c.line_mapping;
  RunOptions options;
  options.settings = &settings;
  Outcome out = run(page, options);
  // A script error still ends the run as Done; the error is reported through status 500 and the
  // flags, not through a Failed result.
  ASSERT_EQ(out.result, ScriptRunResult::Done) << out.error;
  EXPECT_EQ(out.status, 500);
  EXPECT_TRUE(out.script_error);
  EXPECT_FALSE(out.response_error);
  EXPECT_EQ(out.error_data.line, c.line);
  EXPECT_EQ(out.error_data.column, c.column);
  EXPECT_FALSE(out.error_data.description.empty());
  // find equals rfind only when the generic error section occurs at most once, so this catches the
  // section being written twice.
  EXPECT_EQ(out.body.find(kGenericErrorSection), out.body.rfind(kGenericErrorSection));
}

INSTANTIATE_TEST_SUITE_P(
    Mapping, ErrorLines,
    ::testing::Values(LineCase{"InInclude", true, "a\n<!-- #include file=\"inc/lib.inc\" -->\nb<% Boom %>", 3, 1},
                      LineCase{"InPage", true, "a\nb\n<%\n\ny = 2 / 0\n%>", 5, 1},
                      LineCase{"MappingOff", false, "a\n<!-- #include file=\"inc/lib.inc\" -->\n<% Boom %>", 0, -1}),
    row_name);

// ---------------------------------------------------------------------------
// Page-mode outcomes of a script error.

TEST_F(HostRun, ScriptErrorAfterStatus404EndsAs500) {
  // The page sets 404 before failing; the error still turns the status into 500 and ends the
  // response.
  Outcome out = run(compile("p.asp", "<% Response.Status = \"404 Gone\"\nx = 1 / 0 %>"));
  EXPECT_EQ(out.status, 500);
  EXPECT_TRUE(out.ended);
}

// With suppress set, the error leaves the status at 200, keeps the text written before it and
// raises neither error flag.
TEST_F(HostRun, SuppressedErrorLeavesStatusAndFlags) {
  RunOptions options;
  options.suppress = true;
  Outcome out = run(compile("p.asp", "ok<% x = 1 / 0 %>"), options);
  EXPECT_EQ(out.result, ScriptRunResult::Done);
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, "ok");
  EXPECT_FALSE(out.script_error);
  EXPECT_FALSE(out.response_error);
  EXPECT_TRUE(out.ended);
}

// ---------------------------------------------------------------------------
// The engine pool.

TEST_F(HostRun, SecondRunOnAThreadIsAHitThatParsesNothing) {
  CompiledPage page = compile("p.asp", "A<%= 6 * 7 %>B");
  RunOptions timing;
  // This query switch makes the run emit the timing headers that the checks below search.
  timing.query = "ombrisa_engine_timing=1";
  Outcome first = run(page, timing);
  Outcome second = run(page, timing);
  EXPECT_EQ(first.body, "A42B");
  EXPECT_EQ(second.body, "A42B");
  EXPECT_NE(first.headers.find("; pool=miss;"), std::string::npos) << first.headers;
  EXPECT_NE(second.headers.find("; pool=hit;"), std::string::npos) << second.headers;
  EXPECT_NE(second.headers.find("; create_us=0; "), std::string::npos);
  EXPECT_NE(second.headers.find("; init_us=0; "), std::string::npos);
  EXPECT_NE(second.headers.find("; parse_us=0; "), std::string::npos);
  // After two runs the pool holds one engine: each run gives its engine back and the next run
  // takes it again, rather than adding a second one.
  EXPECT_EQ(thread_engine_pool().size(pool_key(page)), 1u);

  std::string other;
  // Another thread has a pool of its own, so the same page misses there even though this thread
  // already holds an engine for it.
  std::thread([&] { other = run(page, timing).headers; }).join();
  EXPECT_NE(other.find("; pool=miss;"), std::string::npos) << other;
}

TEST_F(HostRun, AnEditClosesTheOldEngines) {
  CompiledPage page = compile("p.asp", "one", "VBScript", 1000000);
  run(page);
  run(page);
  ASSERT_EQ(thread_engine_pool().size(pool_key(page)), 1u);
  // The same path with other text and a larger fourth argument. Since the key ignores the text,
  // the size check below shows that the old version's engine was dropped, not kept beside the new
  // one.
  CompiledPage edited = compile("p.asp", "two, longer", "VBScript", 2000000);
  ASSERT_NE(edited.content_hash, page.content_hash);
  RunOptions timing;
  timing.query = "ombrisa_phase_timing=1";
  Outcome out = run(edited, timing);
  EXPECT_EQ(out.body, "two, longer");
  EXPECT_NE(out.headers.find("pool=miss"), std::string::npos);
  EXPECT_EQ(thread_engine_pool().size(pool_key(page)), 1u);  // the new version's engine only
}

TEST_F(HostRun, SameStampOverOtherTextIsParsedAnew) {
  CompiledPage page = compile("p.asp", "<%= \"old\" %>");
  EXPECT_EQ(run(page).body, "old");
  CompiledPage changed = page;  // two edits within one clock second keep the stamp
  // The copy keeps every field of the original except the first chunk's text, including its
  // content hash. The reused engine must still produce "new", so reuse cannot rest on the copied
  // fields alone.
  changed.chunks[0].text = " \"new\" ";
  EXPECT_EQ(run(changed).body, "new");
}

// A reused engine writes its own page's literal blocks and reports errors
// at its own page's lines, with pages of other text alternating on the
// thread and an include that moves the error line.
TEST_F(HostRun, ReusedEnginesKeepTheirOwnBlocksAndLines) {
  struct Case {
    const char* name;
    CompiledPage page;
    std::string body;
    int64_t line;  // of the error; 0: none
  };
  tree.write("inc/lib.inc", "<%\nSub Boom()\n  x = 1 / 0\nEnd Sub\n%>\n");
  std::vector<Case> cases;
  cases.push_back({"Blocks", compile("a.asp", "A<%= 1 %> <%= 2 %>B\nC"), "A1 2B\nC", 0});
  cases.push_back({"OtherBlocks", compile("b.asp", "x<% If True Then %>y<% End If %>z"), "xyz", 0});
  cases.push_back(
      {"ErrorInInclude", compile("c.asp", "a\n<!-- #include file=\"inc/lib.inc\" -->\nb<% Boom %>"), "", 3});
  cases.push_back({"ErrorInPage", compile("d.asp", "a\nb\n<%\n\ny = 2 / 0\n%>"), "", 5});
  // Four pages alternate on one thread for three rounds: round 0 is a pool miss for each page, and
  // later rounds must be hits that still write their own blocks.
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
      RunOptions timing;
      timing.query = "ombrisa_phase_timing=1";
      Outcome out = run(c.page, timing);
      ASSERT_EQ(out.result, ScriptRunResult::Done) << out.error;
      // Error cases check only status and line, since their body holds the error page.
      if (c.line == 0) {
        EXPECT_EQ(out.body, c.body);
        EXPECT_NE(out.headers.find(round == 0 ? "pool=miss" : "pool=hit"), std::string::npos) << out.headers;
      } else {
        EXPECT_EQ(out.status, 500);
        EXPECT_EQ(out.error_data.line, c.line);
      }
      // Every path keeps exactly one engine after each run, error runs included.
      EXPECT_EQ(thread_engine_pool().size(pool_key(c.page)), 1u);
    }
  }
}

TEST_F(HostRun, AFailedRunKeepsNoEngine) {
  CompiledPage page = compile("p.asp", "<% Sub Known()\nEnd Sub %>x");
  run(page);
  ASSERT_EQ(thread_engine_pool().size(pool_key(page)), 1u);
  // Naming an event makes the run look up and call that member after the page. "Missing" has no
  // such Sub, so the lookup fails.
  RunOptions event;
  event.event_name = "Missing";
  Outcome out = run(page, event);
  EXPECT_EQ(out.result, ScriptRunResult::Failed);
  // rfind at position 0 is a prefix test; the hr printed after "0x" is not pinned.
  EXPECT_EQ(out.error.rfind("GetIDsOfNames(Missing) failed during event-dispatch lookup hr=0x", 0), 0u) << out.error;
  // The failed run's engine is not returned, so the engine left by the first run is gone as well.
  EXPECT_EQ(thread_engine_pool().size(pool_key(page)), 0u);
}

// ---------------------------------------------------------------------------
// Timeout, End and interrupts.

TEST_F(HostRun, EndlessLoopEndsAs500AfterItsScriptTimeout) {
  // The one-second timeout fires on the endless loop. The body keeps "start", gets the error
  // section, and never reaches "never".
  Outcome out = run(compile("p.asp", "start<% Server.ScriptTimeout = 1\nDo\nLoop %>never"));
  EXPECT_EQ(out.result, ScriptRunResult::Done) << out.error;
  EXPECT_EQ(out.status, 500);
  EXPECT_TRUE(out.script_error);
  EXPECT_EQ(out.body, std::string("start") + kGenericErrorSection);
  // The run has left the watchdog's registry, and the watchdog fired exactly once.
  EXPECT_EQ(host->watchdog().registered(), 0u);
  EXPECT_EQ(host->watchdog().fired_count(), 1u);
}

TEST_F(HostRun, ScriptTimeoutReadsAndWrites) {
  RuntimeExecutionSettingsSnapshot settings;
  settings.script_timeout_seconds = 0;  // counts as 90
  RunOptions options;
  options.settings = &settings;
  Outcome out = run(
      compile("p.asp", "<%= Server.ScriptTimeout %>,<% Server.ScriptTimeout = 30 %><%= Server.ScriptTimeout %>"),
      options);
  // The first read shows the default of 90; the second shows the 30 written just before it.
  EXPECT_EQ(out.body, "90,30");
}

// ---------------------------------------------------------------------------
// The objects of a run: object context, run binding, application lock.

TEST_F(HostRun, ObjectContextIsRestoredAfterTheRun) {
  // The thread's object context lets the test plant a "Request" property before the run and
  // inspect both properties after it.
  HRESULT apartment = CoInitializeEx(nullptr, 0);
  void* raw = nullptr;
  ASSERT_EQ(CoGetObjectContext(&IID_IContextProperties, &raw), S_OK);
  IContextProperties* props = static_cast<IContextProperties*>(raw);
  BSTR request = SysAllocString(L"Request");
  BSTR session_name = SysAllocString(L"Session");
  VARIANT before;
  VariantInit(&before);
  before.vt = VT_BSTR;
  before.bstrVal = SysAllocString(L"earlier");
  props->SetProperty(request, before);
  VariantClear(&before);

  run(compile("p.asp", "x"));

  VARIANT after;
  VariantInit(&after);
  ASSERT_EQ(props->GetProperty(request, &after), S_OK);
  ASSERT_EQ(after.vt, VT_BSTR);
  EXPECT_STREQ(after.bstrVal, L"earlier");
  VariantClear(&after);
  EXPECT_EQ(props->GetProperty(session_name, &after), E_FAIL);  // absent before: removed again
  // The planted property is removed so later tests on this thread do not see it.
  props->RemoveProperty(request);
  SysFreeString(request);
  SysFreeString(session_name);
  props->Release();
  if (apartment == S_OK) CoUninitialize();
}

TEST_F(HostRun, ResponseKeptPastItsRunFailsCleanly) {
  run(compile("p.asp", "x"));
  // The Response object is still reachable after its run ends; both of its dispatch entry points
  // must then answer E_UNEXPECTED.
  IDispatch* response = thread_dispatch_bundle().response;
  ASSERT_NE(response, nullptr);
  // A mutable array, because the LPOLESTR that GetIDsOfNames takes is non-const.
  wchar_t name[] = L"Write";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  EXPECT_EQ(response->GetIDsOfNames(IID_NULL, names, 1, 0, &id), E_UNEXPECTED);
  EXPECT_EQ(response->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), E_UNEXPECTED);
}

TEST_F(HostRun, ApplicationLockLeftHeldIsFreed) {
  // One page holds the lock to a normal end, the other fails while holding it. A lock left held
  // would make the other thread's lock() block, and the join would hang.
  for (const char* page : {"<% Application.Lock %>held", "<% Application.Lock\nx = 1 / 0 %>"}) {
    SCOPED_TRACE(page);
    run(compile("p.asp", page));
    EXPECT_FALSE(app_state->held_by_current_thread());
    bool taken = false;
    std::thread([&] {
      app_state->lock();
      taken = true;
      app_state->unlock();
    }).join();
    EXPECT_TRUE(taken);
  }
}

TEST_F(HostRun, ThreadExitReleasesBundleAndPool) {
  // Two runs on a thread that then exits must leave the live fake-object count where it was, so
  // the thread's bundle and engine pool are freed at thread exit.
  int before = fakes::live_objects();
  CompiledPage page = compile("p.asp", "<%= 1 %>");
  std::thread([&] {
    run(page);
    run(page);
  }).join();
  EXPECT_EQ(fakes::live_objects(), before);
}

// ---------------------------------------------------------------------------
// Timing headers.

TEST_F(HostRun, TimingHeadersInTheirExactForm) {
  CompiledPage page = compile("p.asp", "x");
  // Either switch yields both headers, phase first. getids and invoke stay 0 because no event is
  // dispatched, and every extra_ figure is 0.
  const char* phase =
      "X-Ombrisa-PhaseTiming: pool=(hit|miss); bind=\\d+; engine=\\d+; emit=\\d+; parse=\\d+; setstate=\\d+; "
      "total=\\d+\n";
  const char* engine =
      "X-Ombrisa-EngineTiming: tid=\\d+; host=persistent; pool_enabled=1; pool=(hit|miss); pool_get_us=\\d+; "
      "bind_us=\\d+; engine_us=\\d+; clsid_us=\\d+; create_us=\\d+; setsite_us=\\d+; init_us=\\d+; "
      "addnamed_us=\\d+; addnamed_n=\\d+; emit_us=\\d+; parse_us=\\d+; setstate_us=\\d+; getids_us=0; "
      "invoke_us=0; pool_put_us=\\d+; extra_n=0; extra_create_us=0; extra_setsite_us=0; extra_init_us=0; "
      "extra_addnamed_us=0; extra_addnamed_n=0; extra_parse_us=0; extra_setstate_us=0; total_us=\\d+\n";
  struct Case {
    const char* query;
    bool headers;
  } cases[] = {{"a=1&ombrisa_engine_timing=1", true},
               {"ombrisa_phase_timing=12", true},
               {"OMBRISA_PHASE_TIMING=1", false},
               {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    RunOptions options;
    options.query = c.query;
    Outcome out = run(page, options);
    if (c.headers)
      EXPECT_TRUE(std::regex_match(out.headers, std::regex(std::string(phase) + engine))) << out.headers;
    else
      EXPECT_EQ(out.headers, "");
  }
}

// The outcome's times are the figures of the timing header, read at the same
// moment; they come without the header too.
TEST_F(HostRun, OutcomeTimesAreTheTimingHeadersFigures) {
  CompiledPage page = compile("p.asp", "A<%= 6 * 7 %>B");
  // Returns -1 when the figure is absent, so a missing figure fails the comparison instead of
  // throwing.
  auto figure = [](const std::string& headers, const std::string& name) -> int64_t {
    std::smatch m;
    if (!std::regex_search(headers, m, std::regex("; " + name + "=(\\d+)"))) return -1;
    return std::stoll(m[1]);
  };
  RunOptions timing;
  timing.query = "ombrisa_engine_timing=1";
  // The first pass is the thread's pool miss; the second reuses that engine.
  for (bool hit : {false, true}) {
    SCOPED_TRACE(hit ? "pool hit" : "pool miss");
    Outcome out = run(page, timing);
    ASSERT_EQ(out.result, ScriptRunResult::Done) << out.error;
    EXPECT_EQ(out.times.pool_hit, hit);
    EXPECT_EQ(out.times.engine_us, figure(out.headers, "engine_us")) << out.headers;
    EXPECT_EQ(out.times.script_us, figure(out.headers, "setstate_us")) << out.headers;
    EXPECT_EQ(out.times.total_us, figure(out.headers, "total_us")) << out.headers;
  }
  // A third run without the switch has no headers but still fills the times: it is a hit, and its
  // total covers the engine and script parts.
  Outcome quiet = run(page);
  EXPECT_EQ(quiet.headers, "");
  EXPECT_TRUE(quiet.times.pool_hit);
  EXPECT_GE(quiet.times.total_us, quiet.times.script_us + quiet.times.engine_us);
}

TEST_F(HostRun, RunWithoutAPageFailsAndWritesNothing) {
  ScriptRunInput input;
  ScriptRunOutcome outcome;
  outcome.body = "<untouched>";
  // An empty input fails with "no page to run" and leaves the outcome as it was given, body and
  // status included.
  EXPECT_EQ(host->execute_with_active_script(input, outcome), ScriptRunResult::Failed);
  EXPECT_EQ(outcome.error, "no page to run");
  EXPECT_EQ(outcome.body, "<untouched>");
  EXPECT_EQ(outcome.status, 0);
}

TEST_F(HostRun, RunLocalBundleSaysLocal) {
  RunOptions options;
  // A non-persistent run says host=local in the engine header, where the pooled runs say
  // persistent.
  options.persistent = false;
  options.query = "ombrisa_engine_timing=1";
  Outcome out = run(compile("p.asp", "x"), options);
  EXPECT_EQ(out.body, "x");
  EXPECT_NE(out.headers.find("; host=local; "), std::string::npos) << out.headers;
}

}  // namespace
}  // namespace script_host_test
