// Compiling a mid-size page (2,000 lines, 20 includes) and the template
// cache's hit path at the reload intervals that behave differently.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include <benchmark/benchmark.h>

#include "runtime/template_cache.h"

namespace {

using namespace ombrisa;

// Writes a temporary site: include files of 20 table rows each, and an index.asp that is filled to
// at least 2,000 lines and ends in a server script block.
class SampleSite {
public:
  SampleSite() {
    // mkdtemp needs the trailing XXXXXX and rewrites it in place through the writable data().
    // Failing to create the folder aborts, since no benchmark could run without it.
    std::string tmpl = (std::filesystem::temp_directory_path() / "halv_bench_pages_XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    root_ = tmpl;
    std::string page = "<%@ language=VBScript codepage=65001 %>\n";
    // Starts at 1 to count the language directive line.
    int lines = 1;
    for (int inc = 0; inc < 20; ++inc) {
      std::string body;
      for (int i = 0; i < 20; ++i)
        body += "<tr><td><%= rs(\"col" + std::to_string(i) + "\") %></td><td>cell</td></tr>\n";
      write("inc/part" + std::to_string(inc) + ".inc", body);
    }
    // The first of every 25 blocks (0, 25, ... while fewer than 20 have been used) emits one
    // include line. Every other block emits 8 lines: div, span, /div, "<%", If, Write, End If,
    // "%>". So block 0 takes the count from 1 to 2, and block 1 takes it to 10.
    for (int block = 0; lines < 2000; ++block) {
      if (block % 25 == 0 && block / 25 < 20) {
        page += "<!-- #include file=\"inc/part" + std::to_string(block / 25) + ".inc\" -->\n";
        ++lines;
        continue;
      }
      page += "<div class=\"row\">\n  <span><%= Server.HTMLEncode(item(" + std::to_string(block) +
              ")) %></span>\n</div>\n<%\n  If x > " + std::to_string(block) +
              " Then\n    Response.Write \"big\"\n  End If\n%>\n";
      lines += 8;
    }
    page += "<script runat=\"server\">\nFunction Helper(a)\n  Helper = a * 2\nEnd Function\n</script>\n";
    page_path_ = write("index.asp", page);
  }
  // remove_all with an error_code so that cleanup failures can't throw from a destructor.
  ~SampleSite() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  const std::string& root() const { return root_; }
  const std::string& page_path() const { return page_path_; }

private:
  // Creates the missing parent folders (such as inc/) and returns the file's full path.
  std::string write(const std::string& relative, const std::string& text) {
    const std::filesystem::path full = std::filesystem::path(root_) / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << text;
    return full.string();
  }

  std::string root_;
  std::string page_path_;
};

// A function-local static builds the site once, on first use, shared by all benchmarks, and
// removes it at program exit.
SampleSite& site() {
  static SampleSite s;
  return s;
}

void BM_CompilePage(benchmark::State& state) {
  // The key is built once. Each iteration compiles from scratch into a fresh page and dependency
  // set.
  const std::string key = build_template_cache_key(site().page_path(), "VBScript", 0, site().root(), false);
  size_t chunks = 0;
  for (auto _ : state) {
    CompiledPage page;
    FileDeps deps;
    std::string expanded, error;
    if (!compile_page_for_cache(key, site().page_path(), site().root(), "VBScript", 0, false, page, deps, expanded,
                                error)) {
      state.SkipWithError(error.c_str());
      // After SkipWithError the loop must be left by hand.
      break;
    }
    // The chunk count of the last compile is reported as a counter.
    chunks = page.chunks.size();
    benchmark::DoNotOptimize(page);
  }
  state.counters["chunks"] = static_cast<double>(chunks);
}
BENCHMARK(BM_CompilePage)->Unit(benchmark::kMicrosecond);

void BM_CacheHit(benchmark::State& state) {
  const uint32_t interval = static_cast<uint32_t>(state.range(0));
  std::mutex mutex;
  TemplateCacheState cache(mutex);
  TemplateCacheSettings settings;
  CompiledPage page;
  std::string error;
  // This first load fills the cache before timing, so the loop measures only hits that copy the
  // stored page into `out`.
  if (!load_compiled_page(cache, site().page_path(), site().root(), "VBScript", 0, interval, false, settings, page,
                          error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    CompiledPage out;
    load_compiled_page(cache, site().page_path(), site().root(), "VBScript", 0, interval, false, settings, out,
                       error);
    benchmark::DoNotOptimize(out);
  }
}
// 0: no file is looked at; 1: every dependency is stat'ed; 5000: the time memo.
BENCHMARK(BM_CacheHit)->Arg(0)->Arg(1)->Arg(5000);

// The same hits handing out the stored page instead of a copy.
void BM_CacheHitShared(benchmark::State& state) {
  const uint32_t interval = static_cast<uint32_t>(state.range(0));
  std::mutex mutex;
  TemplateCacheState cache(mutex);
  TemplateCacheSettings settings;
  std::shared_ptr<const CompiledPage> page;
  std::string error;
  // There is no warm-up load: the first iteration fills the cache and later ones hit it, each
  // replacing `page`.
  for (auto _ : state) {
    if (!load_compiled_page_shared(cache, site().page_path(), site().root(), "VBScript", 0, interval, false,
                                   settings, page, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(page.get());
  }
}
BENCHMARK(BM_CacheHitShared)->Arg(0)->Arg(1)->Arg(5000);

}  // namespace
