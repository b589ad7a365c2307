// Template rendering by TextTemplator: a row of five field tags drawn from a
// dictionary, 1,000 rows per round, directly and through the compiled form,
// next to the same loop as a script (five dictionary reads and concatenation
// per row) and a C++ loop writing the same bytes (the floor). Then a 64 KB
// template with 1,000 tags into a sink that keeps nothing, in ns per byte.
// REGISTRY must name the build output folder (bench/plix_templates.sh sets it):
// the dictionary, the stream and the engine are loaded from there.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/script_loader.h"
#include "components/plix/classes.h"
#include "kel.h"

namespace {

using namespace plix;

// Each timed round renders this many rows, and rows_counter turns the same number into a rows/s
// rate.
constexpr int kRows = 1000;
// The five tags name exactly the five keys that new_dictionary stores, so every tag finds a value.
const wchar_t kRow[] =
    L"<tr><td>(#id#)</td><td>(#name#)</td><td>(#email#)</td><td>(#city#)</td><td>(#score#)</td></tr>\n";
// BM_RowsScript and BM_RowsFloor repeat these values as literals, so a change here must be made
// there too.
const wchar_t* const kFields[][2] = {{L"id", L"4711"},
                                     {L"name", L"Ada Lovelace"},
                                     {L"email", L"ada@example.org"},
                                     {L"city", L"London"},
                                     {L"score", L"98"}};

// Returns nullptr when the dictionary cannot be created, and Templator::ready then reports that.
// The caller owns the returned IDispatch reference.
IDispatch* new_dictionary() {
  IDispatch* d = nullptr;
  if (FAILED(CoCreateInstance(&CLSID_DictionaryObject, nullptr, 5, &IID_IDispatch, reinterpret_cast<void**>(&d))))
    return nullptr;
  IDictionaryObject* items = nullptr;
  d->QueryInterface(IID_IDictionaryObject, reinterpret_cast<void**>(&items));
  // Each pair is stored as two string VARIANTs built by _variant_t.
  for (const auto& f : kFields) {
    _variant_t key(f[0]), value(f[1]);
    items->StoreItem(&key, &value);
  }
  // Only the reference from QueryInterface is dropped here; the creation reference goes back to
  // the caller.
  items->Release();
  return d;
}

// A TextTemplator whose Script is the dictionary, writing into its own stream.
struct Templator {
  // Either pointer may be null, so ready checks both and the destructor releases only those that
  // exist.
  TextTemplatorObject* t = TextTemplatorObject::pool().Take();
  IDispatch* dictionary = new_dictionary();
  // The && chain stops at the first null, so StreamSink and putref_Script are only called on
  // objects that exist.
  bool ready() { return t && dictionary && t->StreamSink() && SUCCEEDED(t->putref_Script(dictionary)); }
  // Empties the stream so rounds do not pile up output.
  void reset() {
    VARIANT none;
    VariantInit(&none);
    // A VT_ERROR VARIANT is passed as the Open argument that is left out.
    none.vt = VT_ERROR;
    t->StreamSink()->Open(none, 0, -1, nullptr, nullptr);
  }
  ~Templator() {
    if (dictionary) dictionary->Release();
    if (t) t->Release();
  }
};

void rows_counter(benchmark::State& state) {
  state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
}

// Every one of the 1,000 calls parses the row text again, and the output piles up in the
// templator's own stream until the next round's reset.
void BM_RowsDirect(benchmark::State& state) {
  Templator tpl;
  // Skipping before the loop leaves no timing at all, rather than timing calls that fail.
  if (!tpl.ready()) return state.SkipWithError("components missing: set REGISTRY to the build output");
  // The BSTR is built once outside the loop, so its allocation stays out of the figures.
  _bstr_t row(kRow);
  for (auto _ : state) {
    tpl.reset();
    for (int i = 0; i < kRows; ++i)
      if (FAILED(tpl.t->ProcessTemplate(row.GetBSTR()))) return state.SkipWithError("render failed");
  }
  rows_counter(state);
}
BENCHMARK(BM_RowsDirect)->Unit(benchmark::kMillisecond);

// The row is compiled once before timing, and each round only renders the compiled form; the gap
// to BM_RowsDirect is the parse cost of 1,000 rows.
void BM_RowsCompiled(benchmark::State& state) {
  Templator tpl;
  if (!tpl.ready()) return state.SkipWithError("components missing: set REGISTRY to the build output");
  // The same compiled object is filled once by CompileTemplate and then read 1,000 times per round
  // by RenderCompiledTemplate.
  CompiledTemplateRef compiled(CompiledTemplate::Create());
  _bstr_t row(kRow);
  if (FAILED(tpl.t->CompileTemplate(row.GetBSTR(), *compiled.p))) return state.SkipWithError("compile failed");
  for (auto _ : state) {
    tpl.reset();
    for (int i = 0; i < kRows; ++i)
      if (FAILED(tpl.t->RenderCompiledTemplate(*compiled.p))) return state.SkipWithError("render failed");
  }
  rows_counter(state);
}
BENCHMARK(BM_RowsCompiled)->Unit(benchmark::kMillisecond);

void BM_RowsScript(benchmark::State& state) {
  bench::Script s(
      L"Set d = CreateObject(\"{6CA3DD8D-C663-4A3F-AE07-8D40F043ABD9}\")\n"
      L"d(\"id\") = \"4711\" : d(\"name\") = \"Ada Lovelace\" : d(\"email\") = \"ada@example.org\"\n"
      L"d(\"city\") = \"London\" : d(\"score\") = \"98\"\n"
      L"Dim out\n"
      L"Sub Rows()\n"
      L"  s = \"\"\n"
      L"  For i = 1 To 1000\n"
      L"    s = s & \"<tr><td>\" & d(\"id\") & \"</td><td>\" & d(\"name\") & \"</td><td>\" & d(\"email\") & "
      L"\"</td><td>\" & d(\"city\") & \"</td><td>\" & d(\"score\") & \"</td></tr>\" & vbLf\n"
      L"  Next\n"
      L"  out = s\n"
      L"End Sub\n");
  // Runs only the top-level code, which creates and fills d, so that setup stays outside the timed
  // calls of Rows.
  if (!s.run()) return state.SkipWithError("script failed: set REGISTRY to the build output");
  for (auto _ : state)
    if (!bench::call_procedure(s, L"Rows")) return state.SkipWithError("call failed");
  rows_counter(state);
}
BENCHMARK(BM_RowsScript)->Unit(benchmark::kMillisecond);

void BM_RowsFloor(benchmark::State& state) {
  // The string is cleared rather than created anew, so its buffer can be reused from round to
  // round.
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (int i = 0; i < kRows; ++i) {
      out += "<tr><td>";
      out += "4711";
      out += "</td><td>";
      out += "Ada Lovelace";
      out += "</td><td>";
      out += "ada@example.org";
      out += "</td><td>";
      out += "London";
      out += "</td><td>";
      out += "98";
      out += "</td></tr>\n";
    }
    // Without this, nothing reads out, and the compiler could drop the appends.
    benchmark::DoNotOptimize(out.data());
  }
  rows_counter(state);
}
BENCHMARK(BM_RowsFloor)->Unit(benchmark::kMillisecond);

// Keeps nothing of what it is given.
class NullSink final : public ITextStreamObject {
public:
  // Only IUnknown and ITextStreamObject are answered.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_ITextStreamObject) return E_NOINTERFACE;
    *ppv = this;
    return S_OK;
  }
  // The count is fixed and nothing is ever deleted, because the sink lives on the benchmark's
  // stack.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  // The text is thrown away, so only the templator's work is timed, not the growth of a stream.
  HRESULT Write(BSTR) override { return S_OK; }
};

// 64 KB: 1,000 tags, each after a literal run of about 60 characters.
std::wstring big_template() {
  // Tags cycle through the five keys by i % 5. The first piece, with "id", is 64 characters long.
  // The loop stops once the text reaches 65,466 characters, and no piece adds more than 67, so
  // resize only pads with spaces up to 65,536.
  std::wstring text;
  const wchar_t* names[] = {L"id", L"name", L"email", L"city", L"score"};
  for (int i = 0; text.size() < 65536 - 70; ++i) {
    if (i < 1000) {
      text += L"<p class=\"row\">lorem ipsum dolor sit amet, consectetur</p>(#";
      text += names[i % 5];
      text += L"#)";
    } else {
      text += L"<p>tail text without tags, only literal characters here</p>\n";
    }
  }
  text.resize(65536, L' ');
  return text;
}

// kInvert turns the rate into time per character. For example, 100 µs per render of 65,536
// characters reads as about 1.53 ns.
void bytes_counter(benchmark::State& state, size_t bytes) {
  state.counters["ns/byte"] = benchmark::Counter(
      static_cast<double>(bytes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Big64kDirect(benchmark::State& state) {
  Templator tpl;
  NullSink sink;
  // putref_Stream sends the output to the NullSink instead of the templator's own stream.
  if (!tpl.ready() || FAILED(tpl.t->putref_Stream(&sink))) return state.SkipWithError("components missing");
  std::wstring text = big_template();
  // The length is passed explicitly, so the BSTR holds exactly text.size() characters.
  _bstr_t b(text.c_str(), static_cast<unsigned>(text.size()));
  for (auto _ : state)
    if (FAILED(tpl.t->ProcessTemplate(b.GetBSTR()))) return state.SkipWithError("render failed");
  bytes_counter(state, text.size());
}
BENCHMARK(BM_Big64kDirect)->Unit(benchmark::kMicrosecond);

void BM_Big64kCompiled(benchmark::State& state) {
  Templator tpl;
  NullSink sink;
  if (!tpl.ready() || FAILED(tpl.t->putref_Stream(&sink))) return state.SkipWithError("components missing");
  std::wstring text = big_template();
  CompiledTemplateRef compiled(CompiledTemplate::Create());
  // This overload takes the characters and their count directly, with no BSTR.
  if (FAILED(tpl.t->CompileTemplate(text.data(), text.size(), *compiled.p))) return state.SkipWithError("compile");
  for (auto _ : state)
    if (FAILED(tpl.t->RenderCompiledTemplate(*compiled.p))) return state.SkipWithError("render failed");
  bytes_counter(state, text.size());
}
BENCHMARK(BM_Big64kCompiled)->Unit(benchmark::kMicrosecond);

}  // namespace
