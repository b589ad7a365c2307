// Arithmetic, comparison, concatenation, number formatting and object creation
// through the class registry.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kel.h"

namespace fs = std::filesystem;

namespace {

VARIANT i8(long long v) {
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_I8;
  out.llVal = v;
  return out;
}

VARIANT r8(double v) {
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_R8;
  out.dblVal = v;
  return out;
}

VARIANT text(const wchar_t* s) {
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_BSTR;
  out.bstrVal = SysAllocString(s);
  return out;
}

void BM_VarAdd_I8(benchmark::State& state) {
  VARIANT a = i8(123456789), b = i8(987654321), r;
  for (auto _ : state) {
    VariantInit(&r);
    VarAdd(&a, &b, &r);
    benchmark::DoNotOptimize(r.llVal);
  }
}
BENCHMARK(BM_VarAdd_I8);

VARIANT i4(long long v) {
  VARIANT out = i8(v);
  out.vt = VT_I4;
  return out;
}

using Binary = HRESULT (*)(VARIANT*, VARIANT*, VARIANT*);
HRESULT compare(VARIANT* a, VARIANT* b, VARIANT* r) {
  r->vt = VT_I8;
  r->llVal = VarCmp(a, b, 0, 0);
  return S_OK;
}

// Narrower integers are widened to VT_I8 on the way in; that must not slow
// the operation down next to two VT_I8 operands.
template <Binary Op, VARTYPE LeftVt, VARTYPE RightVt>
void BM_Integers(benchmark::State& state) {
  VARIANT a = i8(123456789), b = i8(987654321), r;
  a.vt = LeftVt;
  b.vt = RightVt;
  for (auto _ : state) {
    VariantInit(&r);
    Op(&a, &b, &r);
    benchmark::DoNotOptimize(r.llVal);
  }
}
BENCHMARK(BM_Integers<VarAdd, VT_I8, VT_I8>)->Name("BM_VarAdd/I8+I8");
BENCHMARK(BM_Integers<VarAdd, VT_I4, VT_I4>)->Name("BM_VarAdd/I4+I4");
BENCHMARK(BM_Integers<VarAdd, VT_I4, VT_I8>)->Name("BM_VarAdd/I4+I8");
BENCHMARK(BM_Integers<compare, VT_I8, VT_I8>)->Name("BM_VarCmp/I8:I8");
BENCHMARK(BM_Integers<compare, VT_I4, VT_I4>)->Name("BM_VarCmp/I4:I4");
BENCHMARK(BM_Integers<compare, VT_I4, VT_I8>)->Name("BM_VarCmp/I4:I8");

// Side by side in one run: each pair against I8+I8, rounds alternating, best
// of the rounds, printed as the ratio to I8+I8.
double best_ns_per_op(Binary op, VARIANT a, VARIANT b) {
  constexpr int kOps = 200000;
  VARIANT r;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kOps; ++i) {
    VariantInit(&r);
    op(&a, &b, &r);
    benchmark::DoNotOptimize(r.llVal);
  }
  std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / kOps;
}

struct RatioPair {
  const char* name;
  Binary op;
  VARIANT left, right;
  // The yardstick: the same operation on these operands.
  VARIANT yard_left, yard_right;
  double best = 1e300, yardstick = 1e300;
};

// Each pair against its yardstick, rounds alternating, best of the rounds,
// printed as the ratio to the yardstick.
template <std::size_t N>
void report_ratios(benchmark::State& state, RatioPair (&pairs)[N]) {
  for (auto _ : state) {
    for (int round = 0; round < 15; ++round) {
      for (RatioPair& p : pairs) {
        p.yardstick = std::min(p.yardstick, best_ns_per_op(p.op, p.yard_left, p.yard_right));
        p.best = std::min(p.best, best_ns_per_op(p.op, p.left, p.right));
      }
    }
  }
  for (const RatioPair& p : pairs) state.counters[p.name] = p.best / p.yardstick;
}

void BM_WideningRatio(benchmark::State& state) {
  VARIANT a = i8(123456789), b = i8(987654321);
  RatioPair pairs[] = {
      {"add_I4+I4", VarAdd, i4(123456789), i4(987654321), a, b},
      {"add_I4+I8", VarAdd, i4(123456789), i8(987654321), a, b},
      {"cmp_I4:I4", compare, i4(123456789), i4(987654321), a, b},
      {"cmp_I4:I8", compare, i4(123456789), i8(987654321), a, b},
  };
  report_ratios(state, pairs);
}
BENCHMARK(BM_WideningRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_VarAdd_R8(benchmark::State& state) {
  VARIANT a = r8(1.25), b = r8(2.5), r;
  for (auto _ : state) {
    VariantInit(&r);
    VarAdd(&a, &b, &r);
    benchmark::DoNotOptimize(r.dblVal);
  }
}
BENCHMARK(BM_VarAdd_R8);

// A double with an integer on either side is added in doubles: next to two
// doubles it must cost about the same.
void BM_FloatingRatio(benchmark::State& state) {
  VARIANT a = r8(19.99), b = r8(5.0);
  RatioPair pairs[] = {
      {"add_R8+I8", VarAdd, r8(19.99), i8(5), a, b},
      {"add_I8+R8", VarAdd, i8(5), r8(19.99), a, b},
      {"sub_R8-I8", VarSub, r8(19.99), i8(5), a, b},
      {"mul_I8*R8", VarMul, i8(5), r8(19.99), a, b},
  };
  report_ratios(state, pairs);
}
BENCHMARK(BM_FloatingRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_VarCmp_BSTR(benchmark::State& state) {
  VARIANT a = text(L"customer-0001234"), b = text(L"customer-0001235");
  for (auto _ : state) benchmark::DoNotOptimize(VarCmp(&a, &b, 0, 0));
  VariantClear(&a);
  VariantClear(&b);
}
BENCHMARK(BM_VarCmp_BSTR);

void BM_VarCat_16(benchmark::State& state) {
  VARIANT a = text(L"0123456789abcdef"), b = text(L"fedcba9876543210"), r;
  for (auto _ : state) {
    VariantInit(&r);
    VarCat(&a, &b, &r);
    benchmark::DoNotOptimize(r.bstrVal);
    VariantClear(&r);
  }
  VariantClear(&a);
  VariantClear(&b);
}
BENCHMARK(BM_VarCat_16);

void BM_VarFormatNumber_R8(benchmark::State& state) {
  VARIANT v = r8(1234567.891);
  for (auto _ : state) {
    BSTR out = nullptr;
    VarFormatNumber(&v, 2, -1, 0, -1, 0, &out);
    benchmark::DoNotOptimize(out);
    SysFreeString(out);
  }
}
BENCHMARK(BM_VarFormatNumber_R8);

// The test component library lies in the build tree beside the benchmarks;
// it is registered in a temporary folder as the tests do.
struct Registry {
  fs::path folder;
  bool ready = false;
  Registry() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = '\0';
    const std::string name = "{7C3A1E52-9B04-4D6F-A1C8-3E5D2B7F9A10}.dylib";
    fs::path library = fs::path(self).parent_path().parent_path() / "tests" / "component_out" / name;
    if (!fs::exists(library)) return;
    char pattern[] = "/tmp/halv_bench_registry_XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder = pattern;
    fs::create_symlink(library, folder / name);
    FILE* f = std::fopen((folder / "TEST.WIDGET.clsid").c_str(), "w");
    if (!f) return;
    std::fputs("{7C3A1E52-9B04-4D6F-A1C8-3E5D2B7F9A10}\n", f);
    std::fclose(f);
    setenv("REGISTRY", folder.c_str(), 1);
    ready = true;
  }
  ~Registry() {
    if (!folder.empty()) fs::remove_all(folder);
  }
};

void BM_CreateByProgID(benchmark::State& state) {
  Registry registry;
  if (!registry.ready) {
    state.SkipWithError("test component library not built (configure with tests)");
    return;
  }
  for (auto _ : state) {
    CLSID clsid;
    IUnknown* object = nullptr;
    if (CLSIDFromProgID(L"Test.Widget", &clsid) != S_OK ||
        CoCreateInstance(&clsid, nullptr, CLSCTX_INPROC_SERVER, &IID_IUnknown, reinterpret_cast<void**>(&object)) !=
            S_OK) {
      state.SkipWithError("creation failed");
      break;
    }
    object->Release();
  }
}
BENCHMARK(BM_CreateByProgID);

}  // namespace
