/*
 * Sets up, once for the whole test program, a temporary class registry and implements
 * HostFixture's compile and run on top of it. The registry environment copies the build's VBScript
 * clsid file, links the engine library and the recording engine's library into a fresh folder,
 * writes the FakeScript clsid file, and points the REGISTRY variable at that folder. compile
 * writes a page into the TempTree and compiles it through the template-cache compile path. run
 * builds an Ombrisa_Context over fixed-size buffers, passes it to the host with the fixture's
 * Session and Application in a ScriptRunInput, and copies the ScriptRunOutcome and the context's
 * fields into an Outcome.
 */
#include "host_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "runtime/template_cache.h"

namespace script_host_test {

namespace {

namespace fs = std::filesystem;

// A class registry of its own: the build's VBSCRIPT.clsid and the engine
// library under its registry file name, and the recording engine.
class TemporaryRegistry : public ::testing::Environment {
public:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so after the call pattern holds the created folder's
    // name.
    char pattern[] = "/tmp/script_host_registry_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    fs::copy_file(ENGINE_CLSID_FILE, folder_ / "VBSCRIPT.clsid");
    fs::path library(ENGINE_LIBRARY_FILE);
    // The link target is made absolute so it resolves from inside the folder whatever the working
    // directory is; the link keeps the library's own file name.
    fs::create_symlink(fs::absolute(library), folder_ / library.filename());
    // The recording engine under its own class, ProgID "FakeScript".
    fs::path fake(FAKE_ENGINE_LIBRARY_FILE);
    fs::create_symlink(fs::absolute(fake), folder_ / fake.filename());
    std::ofstream(folder_ / "FAKESCRIPT.clsid") << FAKE_ENGINE_CLSID << "\n";
    // The folder path is given with a trailing slash, and the final argument 1 overwrites any
    // REGISTRY already set.
    setenv("REGISTRY", (folder_.string() + "/").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps teardown from throwing if the folder is already gone.
    fs::remove_all(folder_, ignored);
  }

private:
  fs::path folder_;
};

// Registered during static initialization, so the registry exists before any test runs; gtest
// takes ownership of the environment object.
[[maybe_unused]] ::testing::Environment* const g_registry = ::testing::AddGlobalTestEnvironment(
    new TemporaryRegistry);

}  // namespace

// Each object starts with one reference that belongs to the fixture and is dropped in the
// destructor.
HostFixture::HostFixture() : host(std::make_unique<ActiveScriptHost>(&binder)) {
  session = new fakes::FakeSession("S1");
  application = new fakes::FakeApplication(app_state);
}

HostFixture::~HostFixture() {
  // The thread's bundle holds objects of this test's binder.
  release_dispatch_bundle(thread_dispatch_bundle());
  session->Release();
  application->Release();
}

CompiledPage HostFixture::compile(const std::string& relative, const std::string& text, const std::string& language,
                                  int64_t mtime) {
  std::string path = tree.write(relative, text);
  // An mtime of 0 leaves the file with the time it got when written.
  if (mtime != 0) ombrisa::test_support::TempTree::set_mtime(path, mtime);
  std::string key = build_template_cache_key(path, language, 0, tree.root(), false);
  CompiledPage page;
  FileDeps deps;
  std::string expanded, error;
  // EXPECT rather than ASSERT, so a failed compile is reported and the page is still returned to
  // the caller.
  EXPECT_TRUE(compile_page_for_cache(key, path, tree.root(), language, 0, false, page, deps, expanded, error))
      << error;
  return page;
}

Outcome HostFixture::run(const CompiledPage& page, const RunOptions& o) {
  Outcome out;
  char content_type[128] = {0};
  char headers[2048] = {0};
  Ombrisa_Context ctx;
  Ombrisa_ContextInit(&ctx);
  // The request path is the source path from its last '/' onward, for example "/tmp/t/p.asp" gives
  // "/p.asp".
  std::string path = page.source_path.substr(page.source_path.find_last_of('/'));
  ctx.method = "GET";
  // These pointers into path and o.query stay valid because both outlive the host call below.
  ctx.request_path = path.c_str();
  ctx.document_root = tree.root().c_str();
  ctx.query_string = o.query.c_str();
  ctx.status = o.status;
  ctx.suppress_error_response = o.suppress ? 1 : 0;
  ctx.response_content_type = content_type;
  ctx.response_content_type_capacity = sizeof content_type;
  ctx.response_headers = headers;
  ctx.response_headers_capacity = sizeof headers;
  uint8_t output_enabled = 1;
  IDispatch* s = session;
  IDispatch* a = application;
  fakes::FakeObject* plain = nullptr;
  // A non-persistent run swaps the Session for an object of kind "Plain", which the binder does
  // not treat as a session; it is released after the run, while Application stays the fixture's.
  if (!o.persistent) {
    plain = new fakes::FakeObject("Plain");
    s = plain;
  }
  ScriptRunInput input;
  input.page = &page;
  input.context = &ctx;
  input.settings = o.settings;
  input.session = reinterpret_cast<CompositeDispatch*>(s);
  input.application = reinterpret_cast<CompositeDispatch*>(a);
  if (o.event_name) input.event_name = o.event_name;
  input.event_procedure_optional = o.procedure_optional;
  input.output_enabled = &output_enabled;
  input.committed = &ctx.page_result;
  input.max_pool_per_page = o.pool;
  ScriptRunOutcome run;
  // run.body starts as "<untouched>", so a run that never writes a body leaves that marker in
  // out.body.
  run.body = out.body;  // shows whether the host wrote a body
  out.result = host->execute_with_active_script(input, run);
  if (plain) plain->Release();
  out.body = run.body;
  out.status = run.status;
  out.error = run.error;
  out.script_error = run.script_error;
  out.response_error = run.response_error;
  out.ended = run.end_called;
  out.location = run.location;
  out.error_data = run.error_data;
  out.times = run.times;
  // procedure_ran is only written when the caller asked for it.
  if (o.procedure_ran) *o.procedure_ran = run.procedure_ran;
  out.headers = headers;
  out.content_type = content_type;
  out.context_status = ctx.status;
  return out;
}

}  // namespace script_host_test
