// Arithmetic, comparison, concatenation, number formatting and object creation
// through the class registry.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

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

// Number texts over a spread of values a page shows: prices (i * 1.25),
// amounts with two decimals, thirds, large and small magnitudes, whole numbers.
std::vector<VARIANT> page_numbers(VARTYPE vt) {
  std::vector<VARIANT> values;
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<long long> cents(-10000000, 10000000);
  for (int i = 0; i < 1024; ++i) {
    if (vt == VT_I8) {
      values.push_back(i8(i % 4 == 0 ? cents(rng) : i * 37));
      continue;
    }
    if (vt == VT_CY) {  // amounts in cents and in ten-thousandths
      VARIANT v = i8(i % 2 ? cents(rng) * 100 : cents(rng) * 37);
      v.vt = VT_CY;
      values.push_back(v);
      continue;
    }
    switch (i % 4) {
      case 0:
        values.push_back(r8(i * 1.25));
        break;
      case 1:
        values.push_back(r8(static_cast<double>(cents(rng)) / 100));
        break;
      case 2:
        values.push_back(r8(i / 3.0));
        break;
      default:
        values.push_back(r8(static_cast<double>(cents(rng)) * (i % 8 == 3 ? 1e9 : 1e-9)));
        break;
    }
  }
  return values;
}

// FormatNumber(x, 2) with the defaults: what a page calls per cell.
void BM_VarFormatNumber_Spread(benchmark::State& state, VARTYPE vt, int grouping, int parentheses) {
  std::vector<VARIANT> values = page_numbers(vt);
  size_t i = 0;
  for (auto _ : state) {
    BSTR out = nullptr;
    VarFormatNumber(&values[i++ & 1023], 2, -2, parentheses, grouping, 0, &out);
    benchmark::DoNotOptimize(out);
    SysFreeString(out);
  }
}
BENCHMARK_CAPTURE(BM_VarFormatNumber_Spread, R8_defaults, VT_R8, -2, -2);
BENCHMARK_CAPTURE(BM_VarFormatNumber_Spread, I8_defaults, VT_I8, -2, -2);
BENCHMARK_CAPTURE(BM_VarFormatNumber_Spread, CY_defaults, VT_CY, -2, -2);
BENCHMARK_CAPTURE(BM_VarFormatNumber_Spread, R8_grouped_parentheses, VT_R8, -1, -1);

// CStr and concatenation of a number: VariantChangeType to text.
void BM_ChangeTypeToText(benchmark::State& state, VARTYPE vt) {
  std::vector<VARIANT> values = page_numbers(vt);
  size_t i = 0;
  for (auto _ : state) {
    VARIANT out;
    VariantInit(&out);
    VariantChangeType(&out, &values[i++ & 1023], 0, VT_BSTR);
    benchmark::DoNotOptimize(out.bstrVal);
    VariantClear(&out);
  }
}
BENCHMARK_CAPTURE(BM_ChangeTypeToText, R8, VT_R8);
BENCHMARK_CAPTURE(BM_ChangeTypeToText, I8, VT_I8);

// "Item " & n: a text joined with a number.
void BM_VarCatNumber(benchmark::State& state, VARTYPE vt) {
  std::vector<VARIANT> values = page_numbers(vt);
  VARIANT prefix = text(L"Item ");
  size_t i = 0;
  for (auto _ : state) {
    VARIANT r;
    VariantInit(&r);
    VarCat(&prefix, &values[i++ & 1023], &r);
    benchmark::DoNotOptimize(r.bstrVal);
    VariantClear(&r);
  }
  VariantClear(&prefix);
}
BENCHMARK_CAPTURE(BM_VarCatNumber, R8, VT_R8);
BENCHMARK_CAPTURE(BM_VarCatNumber, I8, VT_I8);

// "<li>" & name & ": " & price & "</li>" & vbLf: a joined pair, then
// appends in place onto the result, as a page builds a line.
void BM_VarCatAppendChain(benchmark::State& state) {
  std::vector<VARIANT> prices = page_numbers(VT_R8);
  VARIANT open = text(L"<li>"), name = text(L"Item 12 co"), colon = text(L": "), close = text(L"</li>"),
          lf = text(L"\n");
  size_t i = 0;
  for (auto _ : state) {
    VARIANT line;
    VariantInit(&line);
    VarCat(&open, &name, &line);
    VarCatAppend(&line, &colon);
    VarCatAppend(&line, &prices[i++ & 1023]);
    VarCatAppend(&line, &close);
    VarCatAppend(&line, &lf);
    benchmark::DoNotOptimize(line.bstrVal);
    VariantClear(&line);
  }
  for (VARIANT* v : {&open, &name, &colon, &close, &lf}) VariantClear(v);
}
BENCHMARK(BM_VarCatAppendChain);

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
