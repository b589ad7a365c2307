// The Response side of the intrinsic objects: Write of a text and of a number
// through Invoke against a bare conversion and append, Server.HTMLEncode of a
// text with and without characters to encode (also through a run's
// forwarder, as scripts reach them), WriteJSON of a pair array against the engine's
// own JSON writer, and rebinding a kept Response object. Each benchmark
// reports the heap allocations per iteration (a counting operator new); the
// comparisons alternate both sides and print the best-of-rounds ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "engine/builtins/json.h"
#include "kel.h"
#include "objects/response_dispatch.h"
#include "objects/run_forwarder.h"
#include "objects/server_dispatch.h"
#include "text/text_helpers.h"

namespace {

using namespace ombrisa;
using Clock = std::chrono::steady_clock;

constexpr int kWrites = 10000;
constexpr wchar_t kTwentyChars[] = L"twenty characters ok";
static_assert(sizeof(kTwentyChars) / sizeof(wchar_t) == 21);

// A Response bound to a run's data, as the page executor holds it.
struct Run {
  ResponseRunState state;
  int32_t committed = 0;
  std::shared_ptr<int> token = std::make_shared<int>(0);
  ResponseDispatch* response;
  Run()
      : response(new ResponseDispatch(
            state.bind(nullptr, &committed), [] {}, &state.flags, token)) {}
  ~Run() { response->Release(); }
};

// One Invoke of a one-argument method.
struct OneArgument {
  VARIANT arg;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  explicit OneArgument(const VARIANT& value) { std::memcpy(&arg, &value, sizeof arg); }
  HRESULT call(IDispatch* object, DISPID id) {
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info{};
    return object->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &info, nullptr);
  }
};

void write_through_invoke(Run& run, OneArgument& write) {
  run.state.body.clear();
  for (int i = 0; i < kWrites; ++i) write.call(run.response, ResponseDispatch::kWrite);
}

void write_baseline(std::string& body, const std::wstring& text) {
  body.clear();
  for (int i = 0; i < kWrites; ++i) body.append(wide_to_utf8(text));
}

void BM_WriteBstrThroughInvoke(benchmark::State& state) {
  Run run;
  _variant_t text(kTwentyChars);
  OneArgument write(text);
  write_through_invoke(run, write);  // the body reaches its size once
  AllocationCounter allocs(state);
  for (auto _ : state) write_through_invoke(run, write);
  state.SetBytesProcessed(int64_t(state.iterations()) * kWrites * 20);
}
BENCHMARK(BM_WriteBstrThroughInvoke)->Unit(benchmark::kMicrosecond);

void BM_WriteBaselineConvertAppend(benchmark::State& state) {
  const std::wstring text = kTwentyChars;
  std::string body;
  write_baseline(body, text);
  AllocationCounter allocs(state);
  for (auto _ : state) write_baseline(body, text);
  state.SetBytesProcessed(int64_t(state.iterations()) * kWrites * 20);
}
BENCHMARK(BM_WriteBaselineConvertAppend)->Unit(benchmark::kMicrosecond);

void BM_WriteNumberThroughInvoke(benchmark::State& state) {
  Run run;
  _variant_t number(123456LL);
  OneArgument write(number);
  write_through_invoke(run, write);
  AllocationCounter allocs(state);
  for (auto _ : state) write_through_invoke(run, write);
}
BENCHMARK(BM_WriteNumberThroughInvoke)->Unit(benchmark::kMicrosecond);

// kWrites calls of Server.HTMLEncode through Invoke, each result freed as
// the engine frees it; the texts are taken in turn. `forwarded`: through the
// run's forwarder, as a page's script holds the object.
void html_encode_through_invoke(benchmark::State& state, const std::vector<std::wstring>& texts,
                                bool forwarded = false) {
  auto token = std::make_shared<int>(0);
  auto* object = new ServerDispatch(ServerObjectBinding{}, token);
  RunScope scope(token);
  IDispatch* server = forwarded ? scope.view_of(object) : object;
  std::vector<_variant_t> values;
  for (const std::wstring& text : texts) values.emplace_back(text.c_str());
  std::vector<OneArgument> encodes(values.begin(), values.end());
  AllocationCounter allocs(state);
  for (auto _ : state) {
    for (int i = 0; i < kWrites; ++i) {
      VARIANT result;
      VariantInit(&result);
      server->Invoke(ServerDispatch::kHtmlEncode, IID_NULL, 0, DISPATCH_METHOD,
                     &encodes[static_cast<size_t>(i) % encodes.size()].params, &result, nullptr, nullptr);
      VariantClear(&result);
    }
  }
  object->Release();
}

void BM_HtmlEncodeMarkedText(benchmark::State& state) { html_encode_through_invoke(state, {L"Item <12> & co"}); }
BENCHMARK(BM_HtmlEncodeMarkedText)->Unit(benchmark::kMicrosecond);

void BM_HtmlEncodeMarkedTextForwarded(benchmark::State& state) {
  html_encode_through_invoke(state, {L"Item <12> & co"}, true);
}
BENCHMARK(BM_HtmlEncodeMarkedTextForwarded)->Unit(benchmark::kMicrosecond);

// Response.Write of a text through the run's forwarder.
void BM_WriteBstrForwarded(benchmark::State& state) {
  Run run;
  RunScope scope(run.token);
  IDispatch* view = scope.view_of(run.response);
  _variant_t text(kTwentyChars);
  OneArgument write(text);
  run.state.body.clear();
  for (int i = 0; i < kWrites; ++i) write.call(view, ResponseDispatch::kWrite);
  AllocationCounter allocs(state);
  for (auto _ : state) {
    run.state.body.clear();
    for (int i = 0; i < kWrites; ++i) write.call(view, ResponseDispatch::kWrite);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kWrites * 20);
}
BENCHMARK(BM_WriteBstrForwarded)->Unit(benchmark::kMicrosecond);

void BM_HtmlEncodePlainText(benchmark::State& state) { html_encode_through_invoke(state, {kTwentyChars}); }
BENCHMARK(BM_HtmlEncodePlainText)->Unit(benchmark::kMicrosecond);

// The data page's names, a different one each call: markup every few
// characters, at places that move from name to name.
void BM_HtmlEncodeRowNames(benchmark::State& state) {
  std::vector<std::wstring> names;
  for (int i = 1; i <= 100; ++i)
    names.push_back(L"Item <" + std::to_wstring(i) + L"> & \"part\" " +
                    std::wstring(static_cast<size_t>(i % 9 + 1), L'x'));
  html_encode_through_invoke(state, names);
}
BENCHMARK(BM_HtmlEncodeRowNames)->Unit(benchmark::kMicrosecond);

template <class A, class B>
double best_ratio(benchmark::State& state, A&& ours, B&& yardstick) {
  double best_ours = 1e300, best_theirs = 1e300;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ours();
    auto t1 = Clock::now();
    yardstick();
    auto t2 = Clock::now();
    best_ours = std::min(best_ours, std::chrono::duration<double>(t1 - t0).count());
    best_theirs = std::min(best_theirs, std::chrono::duration<double>(t2 - t1).count());
  }
  return best_ours / best_theirs;
}

void BM_WriteRatioToBaseline(benchmark::State& state) {
  Run run;
  _variant_t text(kTwentyChars);
  OneArgument write(text);
  const std::wstring wide = kTwentyChars;
  std::string body;
  state.counters["ours/baseline"] = best_ratio(
      state, [&] { write_through_invoke(run, write); }, [&] { write_baseline(body, wide); });
}
BENCHMARK(BM_WriteRatioToBaseline)->Iterations(50)->Unit(benchmark::kMillisecond);

// 1,000 elements: 500 pairs of a key and, in turn, a text or an integer.
_variant_t make_pair_array() {
  SAFEARRAYBOUND bound{1000, 0};
  SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
  VARIANT* data = static_cast<VARIANT*>(array->pvData);
  for (int i = 0; i < 500; ++i) {
    std::wstring key = L"field" + std::to_wstring(i);
    _variant_t k(key.c_str());
    VariantCopy(&data[2 * i], &k);
    _variant_t v = i % 2 ? _variant_t(static_cast<long long>(i) * 1000003) : _variant_t(L"some value text");
    VariantCopy(&data[2 * i + 1], &v);
  }
  _variant_t out;
  out.vt = VT_ARRAY | VT_VARIANT;
  out.parray = array;
  return out;
}

// The same members as an engine JSON object.
JSONObject* make_engine_object() {
  std::wstring text = L"{";
  for (int i = 0; i < 500; ++i) {
    if (i) text += L",";
    text += L"\"field" + std::to_wstring(i) + L"\":";
    text += i % 2 ? std::to_wstring(static_cast<long long>(i) * 1000003) : L"\"some value text\"";
  }
  text += L"}";
  JSONObject* o = new JSONObject();
  json_object_from_text(o, text.c_str());
  return o;
}

void BM_WriteJsonPairArray(benchmark::State& state) {
  Run run;
  _variant_t pairs = make_pair_array();
  OneArgument write(pairs);
  AllocationCounter allocs(state);
  for (auto _ : state) {
    run.state.body.clear();
    if (FAILED(write.call(run.response, ResponseDispatch::kWriteJson))) state.SkipWithError("WriteJSON failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(run.state.body.size()));
  state.counters["bytes"] = double(run.state.body.size());
}
BENCHMARK(BM_WriteJsonPairArray)->Unit(benchmark::kMicrosecond);

void BM_EngineJsonWriterSameMembers(benchmark::State& state) {
  JSONObject* o = make_engine_object();
  size_t written = 0;
  AllocationCounter allocs(state);
  for (auto _ : state) {
    std::wstring out = json_object_to_text(o);
    written = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  o->Release();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(written));
  state.counters["chars"] = double(written);
}
BENCHMARK(BM_EngineJsonWriterSameMembers)->Unit(benchmark::kMicrosecond);

// Throughput ratio: above 0.5 meets the goal (at least half the engine's MB/s).
void BM_WriteJsonThroughputRatio(benchmark::State& state) {
  Run run;
  _variant_t pairs = make_pair_array();
  OneArgument write(pairs);
  JSONObject* o = make_engine_object();
  size_t ours_bytes = 0, engine_chars = 0;
  double time_ratio = best_ratio(
      state,
      [&] {
        run.state.body.clear();
        write.call(run.response, ResponseDispatch::kWriteJson);
        ours_bytes = run.state.body.size();
      },
      [&] {
        std::wstring out = json_object_to_text(o);
        engine_chars = out.size();
        benchmark::DoNotOptimize(out.data());
      });
  o->Release();
  // MB/s ours over MB/s engine = (bytes ours / time ours) / (chars engine / time engine).
  state.counters["ours/engine MB/s"] = (double(ours_bytes) / double(engine_chars)) / time_ratio;
}
BENCHMARK(BM_WriteJsonThroughputRatio)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_RebindResponse(benchmark::State& state) {
  Run run;
  ResponseRunState next;
  int32_t committed = 0;
  int stops = 0;
  auto token = std::make_shared<int>(1);
  const ResponseRunData data = next.bind(nullptr, &committed);
  AllocationCounter allocs(state);
  for (auto _ : state) {
    rebind_response_dispatch(
        run.response, data, [&stops] { ++stops; }, &next.flags, token);
    benchmark::DoNotOptimize(run.response);
  }
}
BENCHMARK(BM_RebindResponse);

}  // namespace
