// The request side of the intrinsic objects: urlencoded parsing, Request(name)
// through Invoke against the bare scan it builds on, merged-name resolution of
// the composite base, and rebinding a kept Request object. Each benchmark
// reports the heap allocations per iteration (a counting operator new).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/allocation_counter.h"
#include "kel.h"
#include "objects/composite_dispatch.h"
#include "objects/request_dispatch.h"
#include "objects/request_parsers.h"

namespace {

using namespace ombrisa;

// Appends "key<i>=value%20<i>" pairs joined by '&' until the text reaches `bytes`, so it may run
// past `bytes` by up to one pair. For example, with bytes = 20 the first pair "key0=value%200" is
// 14 characters, and "&key1=value%201" brings the text to 29, which ends the loop. With `distinct`
// false the keys cycle through key0..key7, so keys repeat; with it true every key is new.
std::string urlencoded_text(size_t bytes, bool distinct) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    if (!text.empty()) text += '&';
    text += distinct ? "key" + std::to_string(i) : "key" + std::to_string(i % 8);
    text += "=value%20" + std::to_string(i);
  }
  return text;
}

// Each iteration parses into a fresh QueryCollectionData, so the allocations counted include
// building the collection up from empty. Bytes processed is the iteration count times the text
// length.
void run_parse(benchmark::State& state, const std::string& text) {
  AllocationCounter count(state);
  for (auto _ : state) {
    QueryCollectionData data;
    parse_urlencoded(text.c_str(), &data);
    // Reading the keys' storage through DoNotOptimize keeps the parse result from being optimized
    // away.
    benchmark::DoNotOptimize(data.keys.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The first two cases use the same eight repeating keys at two sizes. The third has the same size
// with no repeats, so comparing it with the second shows what key variety costs.
void BM_parse_urlencoded_query_4k(benchmark::State& state) { run_parse(state, urlencoded_text(4096, false)); }
void BM_parse_urlencoded_form_64k(benchmark::State& state) { run_parse(state, urlencoded_text(65536, false)); }
void BM_parse_urlencoded_distinct_64k(benchmark::State& state) { run_parse(state, urlencoded_text(65536, true)); }
BENCHMARK(BM_parse_urlencoded_query_4k);
BENCHMARK(BM_parse_urlencoded_form_64k);
BENCHMARK(BM_parse_urlencoded_distinct_64k);

// A 16-item query string and a few cookies, as a typical page request.
std::string sixteen_items() {
  // Produces field0..field15, each set to "some%20value<i>", joined by '&'.
  std::string query;
  for (int i = 0; i < 16; ++i) {
    if (i) query += '&';
    query += "field" + std::to_string(i) + "=some%20value" + std::to_string(i);
  }
  return query;
}

// Members are initialized in declaration order, so `query` exists before `request` reads
// query.c_str(). Moving `query` below `request` would pass a pointer into an unconstructed string.
// The cookie header carries theme, sid and lang.
struct RequestCase {
  std::string query = sixteen_items();
  std::shared_ptr<int> token = std::make_shared<int>(0);
  RequestDispatch* request = new RequestDispatch("GET", "/app/page.asp", nullptr, nullptr, query.c_str(),
                                                 "theme=dark; sid=abc123; lang=en", "", "127.0.0.1", "localhost",
                                                 "bench", 0, token);
  // The object is freed through its own Release rather than deleted.
  ~RequestCase() { request->Release(); }
};

// The BSTR argument is built once before the loop and the counter is created after setup. Only the
// Invoke and the clearing of its result repeat per iteration.
void run_item(benchmark::State& state, const wchar_t* name) {
  RequestCase c;
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = SysAllocString(name);
  DISPPARAMS params = {&arg, nullptr, 1, 0};
  AllocationCounter count(state);
  for (auto _ : state) {
    VARIANT result;
    VariantInit(&result);
    // Both the method and property-get flags are passed for the Request(name) form.
    c.request->Invoke(kRequestItem, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, &result, nullptr,
                      nullptr);
    // Clearing the result each iteration frees whatever the lookup returned, so results don't pile
    // up.
    VariantClear(&result);
  }
  VariantClear(&arg);
}

// "field12" is only in the query string, "lang" only in the cookies, and "nothing" in neither,
// giving three lookup outcomes.
void BM_request_item_query_hit(benchmark::State& state) { run_item(state, L"field12"); }
void BM_request_item_cookie_hit(benchmark::State& state) { run_item(state, L"lang"); }
void BM_request_item_miss(benchmark::State& state) { run_item(state, L"nothing"); }
BENCHMARK(BM_request_item_query_hit);
BENCHMARK(BM_request_item_cookie_hit);
BENCHMARK(BM_request_item_miss);

// A script engine's global object with many members.
class NameChild : public IDispatch {
public:
  // Maps "member<offset+i>" to DISPID 1000+i, so both children hand out IDs from 1000. For
  // example, member0 in the first child and member25 in the second both get 1000 when n = 50.
  NameChild(int offset, int count) {
    for (int i = 0; i < count; ++i) ids[L"member" + std::to_wstring(offset + i)] = 1000 + i;
  }
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // Fixed counts that never free the object, since both children live on the benchmark's stack.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  // Only names[0] is looked up; the name count and locale are ignored.
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* out) override {
    auto it = ids.find(names[0]);
    if (it == ids.end()) return DISP_E_UNKNOWNNAME;
    *out = it->second;
    return S_OK;
  }
  // Every call fails, because this benchmark only resolves names.
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
  std::unordered_map<std::wstring, DISPID> ids;
};

// Resolves N names never seen before, half of them known only to the second child.
void BM_merged_names(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // Splitting as n/2 and n - n/2 covers every name even for odd n: n = 50 gives 25 and 25, and n =
  // 51 would give 25 and 26.
  NameChild first(0, n / 2), second(n / 2, n - n / 2);
  std::vector<std::wstring> names;
  for (int i = 0; i < n; ++i) names.push_back(L"member" + std::to_wstring(i));
  CompositeDispatch* composite = new CompositeDispatch();
  AllocationCounter count(state);
  for (auto _ : state) {
    // The children are set again at the start of each iteration, before the names are resolved.
    composite->reset_children(&first);
    composite->append_child(&second);
    for (std::wstring& name : names) {
      LPOLESTR one[1] = {name.data()};
      DISPID id;
      // The returned status and id are not checked. member0..member(n/2-1) are found in the first
      // child, the rest only in the second.
      composite->GetIDsOfNames(IID_NULL, one, 1, 0, &id);
    }
  }
  composite->Release();
  // A rate of n per iteration, inverted, reports the time spent per name rather than names per
  // second.
  state.counters["per_name_ns"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_merged_names)->Arg(50)->Arg(500);

// A kept Request object serving the next request of the same shape.
void BM_request_rebind(benchmark::State& state) {
  RequestCase c;
  QueryCollectionData routes;
  // The route values are parsed once and passed by pointer to every rebind. The token differs from
  // the one the object was built with.
  parse_urlencoded("id=42&slug=hello-world", &routes);
  const std::string body = "name=value&other=thing";
  auto token = std::make_shared<int>(1);
  for (int i = 0; i < 3; ++i) {  // warm-up: the object's storage grows to the request's size
    c.request->rebind("POST", "/app/page.asp", "/app/page.asp", &routes, c.query.c_str(), "theme=dark",
                      "application/x-www-form-urlencoded", "127.0.0.1", "localhost", "bench", 0, body.data(),
                      body.size(), token);
  }
  AllocationCounter count(state);
  // Each rebind gets the same inputs as the warm-up, so the loop measures the steady state.
  for (auto _ : state) {
    c.request->rebind("POST", "/app/page.asp", "/app/page.asp", &routes, c.query.c_str(), "theme=dark",
                      "application/x-www-form-urlencoded", "127.0.0.1", "localhost", "bench", 0, body.data(),
                      body.size(), token);
  }
}
BENCHMARK(BM_request_rebind);

}  // namespace
