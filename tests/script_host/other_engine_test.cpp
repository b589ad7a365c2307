// Engines of another class: the recording engine ("FakeScript") as the page
// engine and as the engine of server script sections, checked by the calls
// the host makes on it, in order, and by what the page writes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>
#include <vector>

#include "host_fixture.h"
#include "row_name.h"

namespace script_host_test {
namespace {

// The recording engine's controls, found in the library the registry loads.
struct FakeEngineControls {
  // Entry points of the recording engine library; each stays null if the library or its symbol is
  // not found.
  void (*reset)(const char*, int) = nullptr;
  const char* (*log)() = nullptr;
  int (*live)() = nullptr;

  FakeEngineControls() {
    // Opens the same library file the registry links to; the handle is kept open so the resolved
    // pointers stay valid.
    void* library = dlopen(FAKE_ENGINE_LIBRARY_FILE, RTLD_NOW);
    if (!library) return;
    reset = reinterpret_cast<void (*)(const char*, int)>(dlsym(library, "fake_engine_reset"));
    log = reinterpret_cast<const char* (*)()>(dlsym(library, "fake_engine_log"));
    live = reinterpret_cast<int (*)()>(dlsym(library, "fake_engine_live"));
  }
};

// A function-local static, so the library is looked up once, on first use, with thread-safe
// initialization.
const FakeEngineControls& controls() {
  static const FakeEngineControls c;
  return c;
}

// Splits the engine's call log into lines; a trailing newline adds no empty last entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class OtherEngine : public HostFixture {
protected:
  void SetUp() override {
    // Every control must be present, and the log is cleared so each test sees only its own calls.
    ASSERT_TRUE(controls().reset && controls().log && controls().live) << dlerror();
    reset();
  }
  // fail_step names the engine step that should fail, empty for none; write_syntax false makes the
  // engine not offer IScriptWriteSyntax, as the tests below show.
  void reset(const char* fail_step = "", bool write_syntax = true) { controls().reset(fail_step, write_syntax); }
  std::vector<std::string> calls() const { return lines_of(controls().log()); }
};

// Page text is parsed with cookie 0 and server script sections with cookie 1, as the expected logs
// show.
constexpr const char* kParse0 = "ParseScriptText(cookie=0,line=1,flags=0xC0,delimiter=STRIP EMBEDDED HTML COMMENTS)";
constexpr const char* kParse1 = "ParseScriptText(cookie=1,line=1,flags=0xC0,delimiter=STRIP EMBEDDED HTML COMMENTS)";

// The calls that make a new engine ready, for a page that writes through
// Response, followed by `rest`.
std::vector<std::string> with_new_engine_setup(std::vector<std::string> rest) {
  // The first six calls every fresh engine e1 receives, in order, before the page-specific ones.
  std::vector<std::string> calls = {
      "e1 created",           "e1 QueryInterface(IActiveScriptParse)", "e1 SetScriptSite", "e1 InitNew",
      "e1 GetScriptDispatch", "e1 AddNamedItem(Response,0x42)",
  };
  calls.insert(calls.end(), rest.begin(), rest.end());
  return calls;
}

TEST_F(OtherEngine, PageEngineCallOrderAndWriteSyntax) {
  CompiledPage page = compile("p.asp", "<%@ Language=FakeScript %>a<%= x %>b<% write c %>");
  RunOptions no_pool;
  // A pool size of 0 keeps the engine out of the pool, so its Close and destruction appear in this
  // run's log.
  no_pool.pool = 0;
  Outcome out = run(page, no_pool);
  ASSERT_EQ(out.result, ScriptRunResult::Done) << out.error;
  // The engine's own wrappers were used: its text is its own line language.
  EXPECT_EQ(out.body, "a x bc");
  const std::vector<std::string> expected = with_new_engine_setup({
      "e1 QueryInterface(IScriptWriteSyntax)",
      "e1 GetExpressionWrappers",
      "e1 GetBlockWrappers",
      std::string("e1 ") + kParse0,
      "e1 GetScriptDispatch",
      "e1 SetScriptState(1)",
      "e1 Close",
      "e1 destroyed",
  });
  EXPECT_EQ(calls(), expected);
}

TEST_F(OtherEngine, WithoutWriteSyntaxTheDefaultWrappersAreUsed) {
  // Without IScriptWriteSyntax the host's default wrappers are used, and the engine ignores that
  // text, so the body stays empty.
  reset("", false);
  CompiledPage page = compile("p.asp", "<%@ Language=FakeScript %>a<%= x %>");
  RunOptions no_pool;
  no_pool.pool = 0;
  Outcome out = run(page, no_pool);
  ASSERT_EQ(out.result, ScriptRunResult::Done) << out.error;
  // "Response.WriteBlock(0)" and "Response.Write( x )" mean nothing to it.
  EXPECT_EQ(out.body, "");
  std::vector<std::string> log = calls();
  EXPECT_EQ(std::count(log.begin(), log.end(), "e1 GetExpressionWrappers"), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "e1 QueryInterface(IScriptWriteSyntax)"), 1);
}

TEST_F(OtherEngine, PooledEngineIsStartedAgainWithoutInitOrParseAndClosedAtThreadExit) {
  CompiledPage page = compile("p.asp", "<%@ Language=FakeScript %>a<%= x %>");
  std::vector<std::string> first, second;
  std::string bodies;
  // Runs on a new thread so the engine pool is that thread's and is closed when join returns; the
  // default pool of 16 keeps the engine between the two runs.
  std::thread([&] {
    bodies += run(page).body + "|";
    first = calls();
    reset();
    bodies += run(page).body;
    second = calls();
    reset();
  }).join();
  // Both runs produce "a x ", so the pooled engine gives the same output as the fresh one.
  EXPECT_EQ(bodies, "a x |a x ");
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), "e1 SetScriptState(0)");
  // Its text was built with its wrappers on the first run: none are asked again.
  const std::vector<std::string> hit = {
      "e1 SetScriptSite",
      "e1 GetScriptDispatch",
      "e1 SetScriptState(1)",
      "e1 SetScriptState(0)",
  };
  EXPECT_EQ(second, hit);
  // The thread's pool closed it when the thread ended.
  EXPECT_EQ(calls(), (std::vector<std::string>{"e1 Close", "e1 destroyed"}));
}

// An engine whose reset fails is closed instead of pooled; a pooled engine that
// refuses the next run's site is released without a Close.
TEST_F(OtherEngine, PoolRefusals) {
  CompiledPage page = compile("p.asp", "<%@ Language=FakeScript %>a");
  std::vector<std::string> refused_reset, refused_site;
  Outcome site_out;
  std::thread([&] {
    // The engine fails its reset, so the first run closes it; the second run gets a fresh engine
    // that is pooled, and the third takes that pooled engine and fails SetScriptSite.
    reset("Reset");
    run(page);
    refused_reset = calls();
    reset();
    run(page);  // pooled
    reset("SetScriptSite");
    site_out = run(page);
    refused_site = calls();
    reset();
  }).join();
  ASSERT_GE(refused_reset.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(refused_reset.end() - 3, refused_reset.end()),
            (std::vector<std::string>{"e1 SetScriptState(0)", "e1 Close", "e1 destroyed"}));
  EXPECT_EQ(site_out.result, ScriptRunResult::Failed);
  EXPECT_EQ(site_out.error, "SetScriptSite failed hr=0x80004005");
  EXPECT_EQ(refused_site, (std::vector<std::string>{"e1 SetScriptSite", "e1 destroyed"}));
  // After the thread ends nothing more is logged, so neither refusal left an engine in the pool.
  EXPECT_EQ(calls(), std::vector<std::string>{});  // nothing was left in the pool
}

TEST_F(OtherEngine, SectionsOfAnotherClassShareOneEngineStartedBeforeThePage) {
  // A VBScript page with two FakeScript sections: one engine e1 serves both, parsed once with
  // cookie 1, and the section output comes before the page output.
  CompiledPage page = compile("p.asp",
                              "<%@ Language=VBScript %><script language=\"FakeScript\" runat=\"server\">\n"
                              "write [one]\n"
                              "</script>page<% Response.Write \"!\" %>"
                              "<script runat=\"server\" language=\"FakeScript\">write [two]</script>");
  Outcome out = run(page);
  ASSERT_EQ(out.result, ScriptRunResult::Done) << out.error;
  EXPECT_EQ(out.body, "[one][two]page!");
  const std::vector<std::string> expected = with_new_engine_setup({
      std::string("e1 ") + kParse1,
      "e1 GetScriptDispatch",
      "e1 AddNamedItem(ScriptingNamespace,0xA)",
      "e1 SetScriptState(1)",
      "e1 Close",
      "e1 destroyed",
  });
  EXPECT_EQ(calls(), expected);
}

// Response.End in a section interrupts the engine running then, the section's.
TEST_F(OtherEngine, EndInASectionInterruptsTheSectionEngine) {
  CompiledPage page = compile("p.asp",
                              "<%@ Language=VBScript %><script language=\"FakeScript\" runat=\"server\">"
                              "write a\nend\nwrite b</script>page");
  Outcome out = run(page);
  ASSERT_EQ(out.result, ScriptRunResult::Done) << out.error;
  EXPECT_TRUE(out.ended);
  EXPECT_EQ(out.body, "a");
  std::vector<std::string> log = calls();
  // The only InterruptScriptThread comes right after the section engine starts, so Response.End
  // stopped that engine and "write b" never ran.
  auto start = std::find(log.begin(), log.end(), "e1 SetScriptState(1)");
  ASSERT_NE(start, log.end());
  ASSERT_NE(start + 1, log.end());
  EXPECT_EQ(start[1], "e1 InterruptScriptThread");
  EXPECT_EQ(std::count(log.begin(), log.end(), "e1 InterruptScriptThread"), 1);
}

TEST_F(OtherEngine, SectionOfThePageClassJoinsThePageText) {
  // A section in the page's own language joins the page text: one engine, one cookie-0 parse, and
  // the section output follows every page chunk.
  CompiledPage page = compile("p.asp",
                              "<%@ Language=FakeScript %><script language=\"FakeScript\" runat=\"server\">"
                              "write [section]</script>a");
  RunOptions no_pool;
  no_pool.pool = 0;
  Outcome out = run(page, no_pool);
  ASSERT_EQ(out.result, ScriptRunResult::Done) << out.error;
  EXPECT_EQ(out.body, "a[section]");  // after every chunk of the page
  std::vector<std::string> log = calls();
  EXPECT_EQ(std::count(log.begin(), log.end(), "e1 created"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "e2 created"), 0);
  EXPECT_EQ(std::count(log.begin(), log.end(), std::string("e1 ") + kParse0), 1);
}

TEST_F(OtherEngine, SectionErrorIsReportedAtItsSourceLine) {
  CompiledPage page = compile("p.asp",
                              "<%@ Language=VBScript %>line one\n"
                              "<script language=\"FakeScript\" runat=\"server\">\n"
                              "write x\n"
                              "fail\n"
                              "</script>tail");
  Outcome out = run(page);
  EXPECT_EQ(out.result, ScriptRunResult::Failed);
  EXPECT_EQ(out.error, "ActiveScript error at line 4, col 1: fake failure");
  // A failed run leaves the body marker in place, so none of its output reached the body.
  EXPECT_EQ(out.body, "<untouched>");
  EXPECT_EQ(out.error_data.line, 4);
  EXPECT_EQ(out.error_data.source, "FakeScript");
  std::vector<std::string> log = calls();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "e1 Close");
  EXPECT_EQ(log.back(), "e1 destroyed");
}

// A step of an engine's set-up fails: the run's message, and whether the
// engine is closed before its release.
struct StepFailure {
  // name labels the row; step is passed to reset as the failing step; closed says whether Close is
  // expected before the release.
  const char* name;
  const char* step;
  bool section;  // the recording engine runs a section of a VBScript page
  const char* error;
  bool closed;
};

// Gives gtest the row's name when it prints a parameter.
void PrintTo(const StepFailure& c, std::ostream* os) { *os << c.name; }

class OtherEngineStepFailure : public OtherEngine, public ::testing::WithParamInterface<StepFailure> {};

TEST_P(OtherEngineStepFailure, MessageAndRelease) {
  const StepFailure& c = GetParam();
  // live counts the recording engine's existing engines, so comparing against the count before
  // shows the failed run left none alive.
  int live_before = controls().live();  // engines pooled by earlier tests
  reset(c.step);
  // Without a directive the first section's language would be the page's.
  const char* text =
      c.section ? "<%@ Language=VBScript %>a<script language=\"FakeScript\" runat=\"server\">write b</script>"
                : "<%@ Language=FakeScript %>a<% write b %>";
  CompiledPage page = compile("p.asp", text);
  Outcome out = run(page);
  EXPECT_EQ(out.result, ScriptRunResult::Failed);
  EXPECT_EQ(out.error, c.error);
  EXPECT_EQ(out.body, "<untouched>");
  std::vector<std::string> log = calls();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "e1 destroyed");
  EXPECT_EQ(std::count(log.begin(), log.end(), "e1 Close"), c.closed ? 1 : 0);
  EXPECT_EQ(controls().live(), live_before);
  // Nothing of the failed run was pooled: the next run creates an engine.
  reset();
  Outcome again = run(page);
  EXPECT_EQ(again.result, ScriptRunResult::Done) << again.error;
  log = calls();
  EXPECT_EQ(std::count(log.begin(), log.end(), "e1 created"), 1);
}

// In these rows, failures at QueryInterface or SetScriptSite release the engine without Close;
// from InitNew onward a Close comes first.
const StepFailure kStepFailures[] = {
    {"PageParseInterface", "QueryInterface", false, "IActiveScriptParse is not available hr=0x80004002", false},
    {"PageSite", "SetScriptSite", false, "SetScriptSite failed hr=0x80004005", false},
    {"PageInit", "InitNew", false, "InitNew failed hr=0x80004005", true},
    {"PageNamedItem", "AddNamedItem:Response", false, "AddNamedItem(Response) failed hr=0x80004005", true},
    {"PageParse", "ParseScriptText", false,
     "ActiveScript ParseScriptText failed during page parse hr=0x80004005 desc=fake parse refused", true},
    {"PageStart", "Start", false,
     "SetScriptState(STARTED) state-transition failed during page startup hr=0x80004005", true},
    {"SectionParseInterface", "QueryInterface", true, "IActiveScriptParse is not available hr=0x80004002", false},
    {"SectionSite", "SetScriptSite", true, "SetScriptSite failed hr=0x80004005", false},
    {"SectionInit", "InitNew", true, "InitNew failed hr=0x80004005", true},
    {"SectionNamedItem", "AddNamedItem:Response", true, "AddNamedItem(Response) failed hr=0x80004005", true},
    {"SectionParse", "ParseScriptText", true,
     "ActiveScript ParseScriptText failed during script-section parse language=FakeScript hr=0x80004005 "
     "desc=fake parse refused",
     true},
    {"SectionStart", "Start", true,
     "SetScriptState(STARTED) failed during script-section startup language=FakeScript hr=0x80004005", true},
};

INSTANTIATE_TEST_SUITE_P(Steps, OtherEngineStepFailure, ::testing::ValuesIn(kStepFailures), row_name);

TEST_F(OtherEngine, EventIsLookedUpAndInvokedAfterTheStart) {
  // global.asa compiled with FakeScript as the default language; it defines only
  // Application_OnStart.
  CompiledPage page = compile("global.asa",
                              "<script language=\"FakeScript\" runat=\"server\">\n"
                              "sub Application_OnStart\n"
                              "</script>",
                              "FakeScript");
  struct Row {
    const char* event;
    bool ran;
  };
  // A present event runs; a missing one is optional here, so the run still succeeds with ran
  // false.
  for (const Row& row : {Row{"Application_OnStart", true}, Row{"Session_OnEnd", false}}) {
    SCOPED_TRACE(row.event);
    reset();
    RunOptions event;
    event.event_name = row.event;
    event.procedure_optional = true;
    event.pool = 0;
    // ran starts opposite to the expected value, so the check only passes if the host wrote it.
    bool ran = !row.ran;
    event.procedure_ran = &ran;
    Outcome out = run(page, event);
    ASSERT_EQ(out.result, ScriptRunResult::Done) << out.error;
    EXPECT_EQ(ran, row.ran);
    std::vector<std::string> log = calls();
    auto start = std::find(log.begin(), log.end(), "e1 SetScriptState(1)");
    auto lookup = std::find(log.begin(), log.end(), std::string("e1 GetIDsOfNames(") + row.event + ")");
    ASSERT_NE(start, log.end());
    ASSERT_NE(lookup, log.end());
    // The event is looked up by name only after the engine has started.
    EXPECT_LT(start, lookup);
    EXPECT_EQ(std::count(log.begin(), log.end(), "e1 Invoke(1)"), row.ran ? 1 : 0);
    EXPECT_EQ(log.back(), "e1 destroyed");
  }
}

}  // namespace
}  // namespace script_host_test
