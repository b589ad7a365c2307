// The script host on the real engine (loaded through the class registry) and
// the real intrinsic objects: a hello page on a pool hit and on a miss (pool
// off, so every run creates, initialises, parses and closes an engine), and a
// page of 20 literals and 10 expressions, and loops of 1,000 host-object
// calls (Server.HTMLEncode, Response.Write), the 1,000-object page of
// bench/pages.sh on a pooled engine, and loops of 10,000 member reads
// on a KELDB recordset and its fields. Time is µs per run; the counters
// give the host's own share, overhead_us = total_us - setstate_us of the
// times the run reports in its outcome. The runs ask for the timing headers
// too, so that building them stays in the figures.
// threads/run counts threads started while the runs went on (the one
// watchdog thread is started by the warm-up run, before the count).
// REGISTRY defaults to the build's output folder next to bench/.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kel.h"
#include "objects/intrinsic_factory.h"
#include "pages/object_binder.h"
#include "pages/script_host.h"
#include "runtime/runtime.h"
#include "runtime/template_cache.h"

namespace {

namespace fs = std::filesystem;
using namespace ombrisa;

void use_build_registry() {
  if (getenv("REGISTRY")) return;
  fs::path exe = fs::read_symlink("/proc/self/exe");
  setenv("REGISTRY", (exe.parent_path().parent_path() / "out").string().append("/").c_str(), 1);
}

int thread_count() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// One host, one session and application, pages compiled from a temporary
// folder; one per benchmark, so that the thread's bundle is released while
// the thread still lives.
class Bench {
public:
  Bench() : host_(object_binder()) {
    use_build_registry();
    CoInitializeEx(nullptr, 0);
    char pattern[] = "/tmp/bench_script_host_XXXXXX";
    root_ = mkdtemp(pattern);
    session_ = intrinsic_factory()->create_session(SessionObjectCallbacks{});
    application_ = intrinsic_factory()->create_application(std::make_shared<ApplicationState>(), nullptr);
  }
  ~Bench() {
    release_dispatch_bundle(thread_dispatch_bundle());
    intrinsic_factory()->release(session_);
    intrinsic_factory()->release(application_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  CompiledPage compile(const std::string& name, const std::string& text) {
    std::string path = root_ + "/" + name;
    std::ofstream(path) << text;
    std::string key = build_template_cache_key(path, "VBScript", 0, root_, false);
    CompiledPage page;
    FileDeps deps;
    std::string expanded, error;
    if (!compile_page_for_cache(key, path, root_, "VBScript", 0, false, page, deps, expanded, error))
      throw std::runtime_error(error);
    return page;
  }

  // Runs the page once; false when the run failed.
  bool run(const CompiledPage& page, uint32_t pool, ScriptRunOutcome& outcome, std::string& headers) {
    char content_type[128] = {0};
    char header_block[4096] = {0};
    Ombrisa_Context ctx;
    Ombrisa_ContextInit(&ctx);
    ctx.method = "GET";
    ctx.request_path = "/page.asp";
    ctx.document_root = root_.c_str();
    ctx.query_string = "ombrisa_engine_timing=1";
    ctx.response_content_type = content_type;
    ctx.response_content_type_capacity = sizeof content_type;
    ctx.response_headers = header_block;
    ctx.response_headers_capacity = sizeof header_block;
    uint8_t output_enabled = 1;
    ScriptRunInput input;
    input.page = &page;
    input.context = &ctx;
    input.session = session_;
    input.application = application_;
    input.output_enabled = &output_enabled;
    input.committed = &ctx.page_result;
    input.max_pool_per_page = pool;
    outcome = ScriptRunOutcome{};
    const ScriptRunResult result = host_.execute_with_active_script(input, outcome);
    headers = header_block;
    return result == ScriptRunResult::Done && !outcome.script_error && !outcome.response_error;
  }

private:
  ActiveScriptHost host_;
  std::string root_;
  CompositeDispatch* session_ = nullptr;
  CompositeDispatch* application_ = nullptr;
};

std::string hello_page() { return "<%@ Language=VBScript %>Hello <%= \"world\" %>!"; }

std::string literals_page() {
  std::string text = "<%@ Language=VBScript %>";
  for (int i = 0; i < 10; ++i)
    text += "<p>literal " + std::to_string(i) + "</p><%= " + std::to_string(i) + " * 2 %><span>after " +
            std::to_string(i) + "</span>\n";
  return text;
}

// 1,000 calls of one host-object member in a loop, the text the data and
// objects pages encode and write.
std::string host_call_page(const std::string& statement) {
  return "<%@ Language=VBScript %><%\nDim i, s, n\nn = \"Item <12> & co\"\nFor i = 0 To 999\n  " + statement +
         "\nNext\n%>";
}

void run_page(benchmark::State& state, const std::string& name, const std::string& text, uint32_t pool,
              bool expected_pool_hit) {
  Bench b;
  CompiledPage page = b.compile(name, text);
  ScriptRunOutcome outcome;
  std::string headers;
  if (!b.run(page, pool, outcome, headers)) {  // warm-up: pools the engine, starts the watchdog
    state.SkipWithError(("the page failed: " + headers).c_str());
    return;
  }
  int64_t total_us = 0, setstate_us = 0, wrong_pool = 0;
  int threads_before = thread_count();
  for (auto _ : state) {
    if (!b.run(page, pool, outcome, headers)) {
      state.SkipWithError("the page failed");
      return;
    }
    total_us += outcome.times.total_us;
    setstate_us += outcome.times.script_us;
    if (outcome.times.pool_hit != expected_pool_hit) ++wrong_pool;
  }
  double runs = double(state.iterations());
  state.counters["total_us"] = double(total_us) / runs;
  state.counters["setstate_us"] = double(setstate_us) / runs;
  state.counters["overhead_us"] = double(total_us - setstate_us) / runs;
  state.counters["threads/run"] = double(thread_count() - threads_before) / runs;
  state.counters["other_pool"] = double(wrong_pool);
  if (getenv("BENCH_SCRIPT_HOST_HEADERS")) fprintf(stderr, "%s\n", headers.c_str());
  const std::string& body = outcome.body;
  state.SetLabel(body.size() > 40 ? body.substr(0, 40) + "..." : body);
}

void BM_HelloPoolHit(benchmark::State& state) { run_page(state, "hello_hit.asp", hello_page(), 16, true); }
BENCHMARK(BM_HelloPoolHit)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_HelloPoolMiss(benchmark::State& state) { run_page(state, "hello_miss.asp", hello_page(), 0, false); }
BENCHMARK(BM_HelloPoolMiss)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Literals20Expressions10PoolHit(benchmark::State& state) {
  run_page(state, "literals.asp", literals_page(), 16, true);
}
BENCHMARK(BM_Literals20Expressions10PoolHit)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_Literals20Expressions10PoolMiss(benchmark::State& state) {
  run_page(state, "literals_miss.asp", literals_page(), 0, false);
}
BENCHMARK(BM_Literals20Expressions10PoolMiss)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The loop alone, then the same loop with one host call: the difference is
// the calls' cost.
void BM_HostCallLoopOnly(benchmark::State& state) { run_page(state, "loop.asp", host_call_page("s = n"), 16, true); }
BENCHMARK(BM_HostCallLoopOnly)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_HostCallHtmlEncode1000(benchmark::State& state) {
  run_page(state, "encode.asp", host_call_page("s = Server.HTMLEncode(n)"), 16, true);
}
BENCHMARK(BM_HostCallHtmlEncode1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same with a text written in the page as the argument.
void BM_HostCallHtmlEncodeLiteral1000(benchmark::State& state) {
  run_page(state, "encode_literal.asp", host_call_page("s = Server.HTMLEncode(\"Item <12> & co\")"), 16, true);
}
BENCHMARK(BM_HostCallHtmlEncodeLiteral1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A script object's method called inside an expression, 1,000 times: one
// that only gives a text, and one that builds a list item with a host call.
std::string script_method_page(const std::string& statement) {
  return "<%@ Language=VBScript %><%\nClass Item\n  Public Name\n  Public Function Text()\n    Text = \"x\"\n"
         "  End Function\n  Public Function Html()\n    Html = \"<li>\" & Server.HTMLEncode(Name) & \"</li>\"\n"
         "  End Function\nEnd Class\nDim i, s, o\nSet o = New Item\no.Name = \"Item <12> & co\"\n"
         "For i = 0 To 999\n  " +
         statement + "\nNext\n%>";
}

void BM_ScriptMethodText1000(benchmark::State& state) {
  run_page(state, "method_text.asp", script_method_page("s = o.Text()"), 16, true);
}
BENCHMARK(BM_ScriptMethodText1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ScriptMethodItem1000(benchmark::State& state) {
  run_page(state, "method_item.asp", script_method_page("s = \"<ul>\" & o.Html() & \"</ul>\""), 16, true);
}
BENCHMARK(BM_ScriptMethodItem1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The objects page of bench/pages.sh on a pooled engine, as a keep-alive
// worker runs it again: 1,000 instances made, filled and asked for an item.
std::string objects_page() {
  return "<%@ Language=VBScript %><%\nClass Item\n  Public Name, Price\n  Public Function Html()\n"
         "    Html = \"<li>\" & Server.HTMLEncode(Name) & \": \" & FormatNumber(Price, 2) & \"</li>\" & vbLf\n"
         "  End Function\nEnd Class\nDim items(999), i, s\nFor i = 0 To 999\n  Set items(i) = New Item\n"
         "  items(i).Name = \"Item <\" & i & \"> & co\"\n  items(i).Price = i * 1.25\nNext\ns = \"\"\n"
         "For i = 0 To 999\n  s = s & items(i).Html()\nNext\nResponse.Write \"<ul>\" & vbLf & s & \"</ul>\"\n%>";
}

void BM_ObjectsPage1000PoolHit(benchmark::State& state) { run_page(state, "objects.asp", objects_page(), 16, true); }
BENCHMARK(BM_ObjectsPage1000PoolHit)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_HostCallResponseWrite1000(benchmark::State& state) {
  run_page(state, "write.asp", host_call_page("Response.Write n"), 16, true);
}
BENCHMARK(BM_HostCallResponseWrite1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_HostCallWriteEncoded1000(benchmark::State& state) {
  run_page(state, "write_encoded.asp", host_call_page("Response.Write Server.HTMLEncode(n) & i"), 16, true);
}
BENCHMARK(BM_HostCallWriteEncoded1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A list item built from a host call and a built-in inside one expression,
// and the same written out by a call statement with that expression.
void BM_HostCallItemExpression1000(benchmark::State& state) {
  run_page(
      state, "item_expression.asp",
      host_call_page("s = \"<li>\" & Server.HTMLEncode(n) & \": \" & FormatNumber(i * 1.25, 2) & \"</li>\" & vbLf"),
      16, true);
}
BENCHMARK(BM_HostCallItemExpression1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_HostCallWriteItem1000(benchmark::State& state) {
  run_page(state, "write_item.asp",
           host_call_page("Response.Write \"<li>\" & Server.HTMLEncode(n) & \": \" & FormatNumber(i * 1.25, 2) & "
                          "\"</li>\" & vbLf"),
           16, true);
}
BENCHMARK(BM_HostCallWriteItem1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 10,000 reads of a member named after a dot on objects of another library
// (a KELDB recordset and the Field each `rs("name")` makes), with one SQLite
// connection opened per run; the loop alone with that connection is the floor.
std::string member_read_page(const std::string& statement) {
  return "<%@ Language=VBScript %><%\nDim i, s, c, rs\nSet c = Server.CreateObject(\"KELDB.Connection\")\n"
         "c.Open \"Driver=SQLite3;Database=:memory:\"\n"
         "Set rs = c.Execute(\"SELECT 'Item <12> & co' AS name, 2.5 AS price\")\nFor i = 0 To 9999\n  " +
         statement + "\nNext\nrs.Close\nc.Close\nResponse.Write s\n%>";
}

void BM_MemberReadLoopOnly(benchmark::State& state) {
  run_page(state, "member_loop.asp", member_read_page("s = i"), 16, true);
}
BENCHMARK(BM_MemberReadLoopOnly)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_MemberReadRecordsetEof10000(benchmark::State& state) {
  run_page(state, "member_eof.asp", member_read_page("s = rs.EOF"), 16, true);
}
BENCHMARK(BM_MemberReadRecordsetEof10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_MemberReadFieldValue10000(benchmark::State& state) {
  run_page(state, "member_field.asp", member_read_page("s = rs(\"name\").Value"), 16, true);
}
BENCHMARK(BM_MemberReadFieldValue10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// A table row's cells from two fields in one expression, as a data page builds them.
void BM_MemberReadRowExpression10000(benchmark::State& state) {
  run_page(
      state, "member_row.asp",
      member_read_page("s = \"<td>\" & rs(\"name\").Value & \"</td><td>\" & FormatNumber(rs(\"price\").Value * i, "
                       "2) & \"</td>\""),
      16, true);
}
BENCHMARK(BM_MemberReadRowExpression10000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
