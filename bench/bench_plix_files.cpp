// Template files and uploads: drawing a 20 KB template file with 200 tags into
// a sink that drops the text (from the cache, without it, and compiled anew)
// next to rendering its compiled template from memory; and parsing a 190 KB
// upload with one file next to the intrinsic objects' multipart reader.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "components/dictstream/stream.h"
#include "components/plix/multipart_upload.h"
#include "components/plix/template_files.h"
#include "objects/multipart_form_data.h"
#include "tests/plix/page_doubles.h"

namespace {

namespace fs = std::filesystem;
using namespace plix;

// Discards every write. AddRef and Release return fixed counts because the sink lives as a member
// of Page and must never free itself.
class NullSink final : public ITextStreamObject {
public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // Only IUnknown and ITextStreamObject are answered, and no reference is added, since counts
    // aren't tracked.
    if (riid != IID_IUnknown && riid != IID_ITextStreamObject) return E_NOINTERFACE;
    *ppv = this;
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Write(BSTR t) override {
    benchmark::DoNotOptimize(t);
    return S_OK;
  }
};

// The file's text as the stream component gives it, read with plain stdio.
HRESULT read_file(BSTR path, BSTR, BSTR* out) {
  std::string p;
  // Narrows each wide character to one byte, which keeps plain ASCII paths such as the temporary
  // folder intact.
  for (const wchar_t* c = path; *c; ++c) p += static_cast<char>(*c);
  std::ifstream in(p, std::ios::binary);
  // A file that can't be opened makes the read fail with E_FAIL.
  if (!in) return E_FAIL;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  *out = _bstr_t(bytes.c_str()).Detach();
  return S_OK;
}

// A folder with one 20 KB template of 200 tags, removed at exit.
struct TemplateFolder {
  std::string root;
  TemplateFolder() {
    char pattern[] = "/tmp/plix_bench_XXXXXX";
    root = mkdtemp(pattern);
    std::string text;
    // Each of the 200 chunks is 90 filler bytes and a tag of 6 to 8 characters: (#v0#) to
    // (#v199#). That totals 18,000 + 2,290 = 20,290 bytes.
    for (int i = 0; i < 200; ++i) text += std::string(90, 'x') + "(#v" + std::to_string(i) + "#)";
    std::ofstream(root + "/page.html") << text;
  }
  ~TemplateFolder() { fs::remove_all(root); }
};
const TemplateFolder& folder() {
  static TemplateFolder f;
  return f;
}

class Page : public CTemplatorConcept {
public:
  Page() : CTemplatorConcept(kPlixCommandChars) { SetOutput(&sink_); }
  // Detaches the output in the body, before sink_ is destroyed, so the base class never keeps a
  // pointer to a destroyed sink.
  ~Page() override { SetOutput(nullptr); }
  HRESULT DrawTag(const TemplateTag&) override {
    _bstr_t value(L"value");
    // Each tag draws the same literal text.
    return Write(value.GetBSTR());
  }

private:
  NullSink sink_;
};

void draw(benchmark::State& state, bool cache, bool compile_each_time) {
  Page page;
  plix::ScriptItems scripts;
  // Widens the folder path byte by byte into the wide strings the draw takes.
  std::wstring dir(folder().root.begin(), folder().root.end()), ext = L".html", charset = L"UTF-8", permission,
                                                                current;
  int nesting = 0;
  TemplateFileDraw d{page,       nullptr, scripts, dir,     ext,     charset,
                     permission, cache,   current, nesting, nullptr, read_file};
  const std::wstring key = dir + L"\\page.html";
  for (auto _ : state) {
    // Timing is paused while the file's modification time is moved forward, so only the draw is
    // measured.
    if (compile_each_time) {
      state.PauseTiming();
      // A new modification time: the lookup finds the entry stale.
      static int second = 0;
      fs::last_write_time(folder().root + "/page.html",
                          fs::file_time_type::clock::now() + std::chrono::seconds(++second));
      state.ResumeTiming();
    }
    if (FAILED(DrawTemplateFile(d, L"page"))) state.SkipWithError("draw failed");
  }
}

// The same draw with the cache used, with the cache off, and with the cache on but the file
// changed before each draw.
void BM_DrawTemplateFile_CacheHit(benchmark::State& s) { draw(s, true, false); }
void BM_DrawTemplateFile_CacheOff(benchmark::State& s) { draw(s, false, false); }
void BM_DrawTemplateFile_FirstCompile(benchmark::State& s) { draw(s, true, true); }
BENCHMARK(BM_DrawTemplateFile_CacheHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawTemplateFile_CacheOff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawTemplateFile_FirstCompile)->Unit(benchmark::kMicrosecond);

// The yardstick of the cache hit: the compiled template rendered from memory.
void BM_RenderCompiledFromMemory(benchmark::State& state) {
  // Reading and compiling happen once before the loop, so only rendering is timed. The text read
  // by read_file is freed right after compiling.
  Page page;
  BSTR text = nullptr;
  std::wstring path(folder().root.begin(), folder().root.end());
  _bstr_t file((path + L"/page.html").c_str());
  read_file(file.GetBSTR(), nullptr, &text);
  CompiledTemplate* compiled = CompiledTemplate::Create();
  page.CompileTemplate(text, *compiled);
  SysFreeString(text);
  for (auto _ : state) page.RenderCompiledTemplate(*compiled);
  compiled->Release();
}
BENCHMARK(BM_RenderCompiledFromMemory)->Unit(benchmark::kMicrosecond);

constexpr const char* kBoundary = "----HalvernFormBoundary7MA4YWxkTrZu0gW";

// 190 KB: two text fields and one file of mixed bytes.
const std::string& upload_body() {
  // Built once on first use. Two text parts, then a file part of 190 × 1024 bytes from a 32-bit
  // linear congruential generator with a fixed seed, taking its high byte. The body is therefore
  // identical in every run, and the closing boundary ends it.
  static const std::string body = [] {
    std::string b = std::string("--") + kBoundary +
                    "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nA title\r\n";
    b += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nSome note\r\n";
    b +=
        std::string("--") + kBoundary +
        "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"photo.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n";
    uint32_t x = 12345;
    for (int k = 0; k < 190 * 1024; ++k) {
      x = x * 1103515245u + 12345u;
      b += static_cast<char>(x >> 24);
    }
    return b + "\r\n--" + kBoundary + "--\r\n";
  }();
  return body;
}

// The file's bytes go to an in-memory stream double, one write per byte.
std::vector<page_doubles::FakeStream*> g_made;
// Each stream made is recorded in g_made so that parse_upload can delete them outside the timed
// part.
HRESULT make_stream(IStreamObject** out) {
  auto* s = new page_doubles::FakeStream;
  g_made.push_back(s);
  *out = s;
  return S_OK;
}

// The stream component itself, as the page gets it, one write per byte.
HRESULT make_component_stream(IStreamObject** out) {
  auto* s = new dictstream::StreamObject;
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_ERROR;
  // Opened with a VT_ERROR source. On failure the stream is released and the error is returned to
  // the parser.
  HRESULT hr = s->Open(source, 0, -1, nullptr, nullptr);
  if (FAILED(hr)) {
    s->Release();
    return hr;
  }
  *out = s;
  return S_OK;
}

// Each iteration parses the body, releases the form, and deletes the recorded streams with timing
// paused. With the component maker nothing is recorded, so that step does nothing.
void parse_upload(benchmark::State& state, StreamMaker maker) {
  page_doubles::FakeRequest request;
  // The boundary is widened character by character into the wide content type.
  std::wstring type = L"multipart/form-data; boundary=" + std::wstring(kBoundary, kBoundary + strlen(kBoundary));
  request.variables.content_type = type.c_str();
  request.body = upload_body();
  for (auto _ : state) {
    IRequestDictionary* form = nullptr;
    if (FAILED(ParseMultipartUpload(&request, &form, maker))) state.SkipWithError("parse failed");
    if (form) form->Release();
    state.PauseTiming();
    for (auto* s : g_made) delete s;
    g_made.clear();
    state.ResumeTiming();
  }
  // Bytes processed are counted from the full body size, boundaries and headers included.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(upload_body().size()));
}
void BM_PlixParseUpload190KB_StreamDouble(benchmark::State& s) { parse_upload(s, make_stream); }
void BM_PlixParseUpload190KB_StreamComponent(benchmark::State& s) { parse_upload(s, make_component_stream); }
BENCHMARK(BM_PlixParseUpload190KB_StreamDouble)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlixParseUpload190KB_StreamComponent)->Unit(benchmark::kMillisecond);

void BM_ObjectsMultipartReader190KB(benchmark::State& state) {
  // The same body and boundary go through the intrinsic objects' reader, which creates no stream
  // objects.
  const std::string type = std::string("multipart/form-data; boundary=") + kBoundary;
  for (auto _ : state) {
    ombrisa::MultipartFormData data;
    std::string error;
    benchmark::DoNotOptimize(ombrisa::parse_multipart_form_data("POST", type, upload_body(), data, error));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(upload_body().size()));
}
BENCHMARK(BM_ObjectsMultipartReader190KB)->Unit(benchmark::kMillisecond);

}  // namespace
