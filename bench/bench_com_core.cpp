// The innermost operations of the value layer: string allocation, variant
// copies, number and date conversions.
#include <benchmark/benchmark.h>

#include "kel.h"

namespace {

// Allocation and free are timed together in each iteration, on the same 16-character text that the
// copy benchmark below uses.
void BM_SysAllocFreeString(benchmark::State& state) {
  for (auto _ : state) {
    BSTR s = SysAllocString(L"sixteen chars ok");
    benchmark::DoNotOptimize(s);
    SysFreeString(s);
  }
}
BENCHMARK(BM_SysAllocFreeString);

void BM_VariantCopyBstr16(benchmark::State& state) {
  VARIANT src, dst;
  VariantInit(&src);
  VariantInit(&dst);
  src.vt = VT_BSTR;
  src.bstrVal = SysAllocString(L"sixteen chars ok");
  for (auto _ : state) {
    VariantCopy(&dst, &src);
    benchmark::DoNotOptimize(dst.bstrVal);
  }
  VariantClear(&dst);
  VariantClear(&src);
}
BENCHMARK(BM_VariantCopyBstr16);

// Shared by the conversion benchmarks: dst is reused across iterations and cleared only once,
// after the loop; hr and llVal go to DoNotOptimize so the conversion and its result stay in the
// timed loop.
void change_type(benchmark::State& state, const VARIANT& src, VARTYPE target) {
  VARIANT dst;
  VariantInit(&dst);
  for (auto _ : state) {
    HRESULT hr = VariantChangeType(&dst, &src, 0, target);
    benchmark::DoNotOptimize(hr);
    benchmark::DoNotOptimize(dst.llVal);
  }
  VariantClear(&dst);
}

void BM_ChangeTypeBstrToI8(benchmark::State& state) {
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_BSTR;
  src.bstrVal = SysAllocString(L"-1234567890123");
  change_type(state, src, VT_I8);
  VariantClear(&src);
}
BENCHMARK(BM_ChangeTypeBstrToI8);

void BM_ChangeTypeBstrToR8(benchmark::State& state) {
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_BSTR;
  src.bstrVal = SysAllocString(L"12345.678");
  change_type(state, src, VT_R8);
  VariantClear(&src);
}
BENCHMARK(BM_ChangeTypeBstrToR8);

// src holds a VT_I8 with no allocation, so it needs no VariantClear afterwards, unlike the text
// sources above.
void BM_ChangeTypeI8ToBstr(benchmark::State& state) {
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_I8;
  src.llVal = -1234567890123;
  change_type(state, src, VT_BSTR);
}
BENCHMARK(BM_ChangeTypeI8ToBstr);

void BM_ChangeTypeR8ToBstr(benchmark::State& state) {
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_R8;
  // Arg(1) gives 0.1 and Arg(0) gives 12345.678, so the two runs format two different doubles.
  src.dblVal = state.range(0) ? 0.1 : 12345.678;
  change_type(state, src, VT_BSTR);
}
BENCHMARK(BM_ChangeTypeR8ToBstr)->Arg(0)->Arg(1);

void BM_ChangeTypeDateToBstr(benchmark::State& state) {
  VARIANT src;
  VariantInit(&src);
  src.vt = VT_DATE;
  // The fractional part makes the date carry a time of day, so the text has both parts.
  src.date = 45000.25;
  change_type(state, src, VT_BSTR);
}
BENCHMARK(BM_ChangeTypeDateToBstr);

void BM_VarDateFromStr(benchmark::State& state) {
  const wchar_t* texts[] = {L"2024/01/02 10:20:30", L"2024-01-02", L"10:20:30"};
  // The registered arguments 0, 1 and 2 pick date and time, date only, and time only from the
  // three texts.
  const wchar_t* text = texts[state.range(0)];
  double out = 0;
  for (auto _ : state) {
    HRESULT hr = VarDateFromStr(text, 0, 0, &out);
    benchmark::DoNotOptimize(hr);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_VarDateFromStr)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
