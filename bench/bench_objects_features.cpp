// Application features on the request path: match_route over a table of
// segment routes (a miss on every route, a hit on the last), and the whole
// router pass with 100 routes and 10 access rules installed. Each benchmark
// reports heap allocations per iteration (a counting operator new); compare
// the per-route cost of 1 and 100 routes for linearity.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "kel.h"
#include "objects/application_features.h"
#include "objects/feature_builders.h"
#include "objects/route_patterns.h"
#include "runtime/runtime.h"

namespace {
std::atomic<uint64_t> g_allocations{0};
}

void* operator new(size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace ombrisa;

std::vector<CompiledRoute> make_routes(int count) {
  std::vector<CompiledRoute> routes;
  for (int i = 0; i < count; ++i) {
    CompiledRoute route;
    std::string error;
    std::string pattern = "/api/v1/resource" + std::to_string(i) + "/{id}/items";
    compile_route(RouteRule{pattern, {"GET"}, "/page" + std::to_string(i) + ".asp"}, route, error);
    routes.push_back(std::move(route));
  }
  return routes;
}

void report_allocations(benchmark::State& state, uint64_t before) {
  state.counters["allocs/iter"] = benchmark::Counter(double(g_allocations.load() - before) /
                                                     double(state.iterations()));
}

// Every route refuses the path; the path is split once for the whole table.
void BM_MatchRouteMiss(benchmark::State& state) {
  auto routes = make_routes(int(state.range(0)));
  std::string path = "/api/v1/other/42/items";
  std::vector<std::string_view> segments;
  split_route_path_views(path, segments);
  QueryCollectionData out;
  uint64_t before = g_allocations.load();
  for (auto _ : state) {
    bool any = false;
    for (const CompiledRoute& route : routes) any |= match_route_prepared(route, path, segments, "GET", out);
    benchmark::DoNotOptimize(any);
  }
  report_allocations(state, before);
  state.counters["ns/route"] = benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MatchRouteMiss)->Arg(1)->Arg(100);

// The last route matches and captures one parameter.
void BM_MatchRouteHitLast(benchmark::State& state) {
  auto routes = make_routes(int(state.range(0)));
  std::string path = "/api/v1/resource" + std::to_string(state.range(0) - 1) + "/42/items";
  std::vector<std::string_view> segments;
  split_route_path_views(path, segments);
  QueryCollectionData out;
  uint64_t before = g_allocations.load();
  for (auto _ : state) {
    bool any = false;
    for (const CompiledRoute& route : routes)
      if (match_route_prepared(route, path, segments, "GET", out)) {
        any = true;
        break;
      }
    benchmark::DoNotOptimize(any);
  }
  report_allocations(state, before);
}
BENCHMARK(BM_MatchRouteHitLast)->Arg(1)->Arg(100);

// One router with `routes` rules and one access-rule set of 10 rules, none of
// which covers the request: the whole pass as the pipeline runs it.
void BM_RouterPass(benchmark::State& state) {
  Runtime runtime;
  runtime.app_root = "/srv/app";
  auto* router = new RouterDispatch;
  for (int i = 0; i < state.range(0); ++i) {
    IOmbrisaRouterBuilder* self = nullptr;
    std::wstring pattern = L"/api/v1/resource" + std::to_wstring(i) + L"/{id}/items";
    BSTR p = SysAllocString(pattern.c_str()), t = SysAllocString(L"/page.asp");
    router->GET(p, t, &self);
    self->Release();
    SysFreeString(p);
    SysFreeString(t);
  }
  auto* rules = new AuthBySessionDispatch;
  for (int i = 0; i < 10; ++i) {
    IOmbrisaAuthBySessionBuilder* self = nullptr;
    std::wstring pattern = L"/admin" + std::to_wstring(i) + L"/*";
    BSTR p = SysAllocString(pattern.c_str()), k = SysAllocString(L"user"), r = SysAllocString(L"/login.asp");
    rules->Item(p, k, r, &self);
    self->Release();
    SysFreeString(p);
    SysFreeString(k);
    SysFreeString(r);
  }
  std::string error;
  install_application_feature(runtime, static_cast<IOmbrisaRouterBuilder*>(router), error);
  install_application_feature(runtime, static_cast<IOmbrisaAuthBySessionBuilder*>(rules), error);
  router->Release();
  rules->Release();

  Ombrisa_Context context{};
  context.method = "GET";
  context.request_path = "/api/v1/other/42/items";
  context.executed_path = "/api/v1/other/42/items";
  std::string page = "/srv/app/page.asp";
  std::string target, script, redirect;
  target.reserve(64);
  script.reserve(64);
  QueryCollectionData params;
  uint64_t before = g_allocations.load();
  for (auto _ : state) {
    target = page;
    script = context.request_path;
    RouterPass result = run_registered_routers(runtime, page, &context, "", target, script, redirect, &params);
    benchmark::DoNotOptimize(result);
  }
  report_allocations(state, before);
}
BENCHMARK(BM_RouterPass)->Arg(1)->Arg(100);

}  // namespace
