// How runs end, where a check needs the processor: the argument bound, a run
// without a program, the mode a run leaves, bounded stacks, and the Err object
// and built-in library seen through IDispatch. The catalogue of codes, texts
// and lines, and the stray block words, are tests/scripts/processor/run_end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/run/bounded_stack.h"
#include "engine_interp/interp_fixture.h"

using namespace interp_test;

namespace {

std::wstring many_arguments(int n) {
  std::wstring s = L"out.Write 0";
  for (int i = 1; i < n; ++i) s += L", " + std::to_wstring(i);
  return s;
}

TEST(RunLoop, ThirtyTwoArgumentsPass) {
  ScriptRun run(many_arguments(32));
  EXPECT_EQ(run.hr, S_OK) << run.description();
  EXPECT_EQ(run.probe.written.size(), 1u);
}

TEST(RunLoop, WithoutProgram) {
  CProcessor proc(16);
  EXPECT_EQ(proc.run(), E_UNEXPECTED);
  EXPECT_EQ(proc.m_run.m_err->scode, 1);
  EXPECT_EQ(narrow(proc.m_run.m_err->bstrDescription), "Runtime error");
  EXPECT_EQ(narrow(proc.m_run.m_err->bstrSource), "Quonce");
}

TEST(RunLoop, SuccessLeavesNormalModeAndSource) {
  ScriptRun run(L"x = 1 / 0 + 1");
  EXPECT_EQ(run.source(), "Quonce");
  ScriptRun ok(L"x = 1");
  EXPECT_EQ(ok.hr, S_OK);
  EXPECT_TRUE(ok.proc->m_run.m_mode == &CProcessor::clock_);
}

TEST(RunLoop, FailedDivisionIsAppliedOnce) {
  // The failing instruction stays on the stack for the error mode; nothing is applied twice.
  ScriptRun run(L"x = 7\nx = x / 0 + 1");
  EXPECT_EQ(run.err().wCode, 11);
  ScriptRun check(L"x = 7\ny = x / 0");
  EXPECT_EQ(check.err().wCode, 11);
}

TEST(ErrObject, MembersThroughScript) {
  ScriptRun run(
      L"Err.Number = 70000\nout.Write Err.Number\nErr.Description = \"text\"\nErr.Source = 12\n"
      L"out.Write Err.Description & \"/\" & Err.Source\nERR.CLEAR\nout.Write Err.Number & \"/\" & Err.Description");
  ASSERT_EQ(run.hr, S_OK) << run.description();
  EXPECT_EQ(run.output(), "70000,text/12,0/");
}

TEST(ErrObject, DispatchContract) {
  Error err;
  DISPID id = -1;
  wchar_t upper[] = L"NUMBER";
  LPOLESTR names[] = {upper};
  EXPECT_EQ(err.GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 1);
  wchar_t other[] = L"line";
  names[0] = other;
  EXPECT_EQ(err.GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  void* out = &err;
  EXPECT_EQ(err.QueryInterface(IID_IDispatch, &out), E_NOTIMPL);

  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(err.Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.llVal, 0);
  EXPECT_EQ(err.Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(result.bstrVal, nullptr);
  // Its default value is its number, a Long.
  err.set_number(-2147220504);
  EXPECT_EQ(err.Invoke(0, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.llVal, -2147220504);
  EXPECT_EQ(err.Invoke(0, IID_NULL, 0, DISPATCH_PROPERTYPUT, &none, &result, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  err.set_number(0);

  // Raise fills the record it is given and leaves its own unchanged.
  VARIANT args[3];
  for (auto& a : args) VariantInit(&a);
  args[2].vt = VT_I8;
  args[2].llVal = 5;
  args[1].vt = VT_BSTR;
  args[1].bstrVal = SysAllocString(L"src");
  args[0].vt = VT_BSTR;
  args[0].bstrVal = SysAllocString(L"desc");
  DISPPARAMS three{args, nullptr, 3, 0};
  EXCEPINFO other_record{};
  EXPECT_EQ(err.Invoke(11, IID_NULL, 0, DISPATCH_METHOD, &three, &result, &other_record, nullptr), E_FAIL);
  EXPECT_EQ(other_record.wCode, 5);
  EXPECT_EQ(narrow(other_record.bstrSource), "src");
  EXPECT_EQ(narrow(other_record.bstrDescription), "desc");
  EXPECT_EQ(err.number(), 0);
  // A put without a value is refused before anything is read.
  EXPECT_EQ(err.Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &none, &result, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  // A reference argument is followed.
  VARIANT target;
  VariantInit(&target);
  target.vt = VT_I8;
  target.llVal = 65536 + 7;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &target;
  DISPPARAMS one{&ref, nullptr, 1, 0};
  EXPECT_EQ(err.Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &one, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(err.number(), 65536 + 7);
  for (auto& a : args) VariantClear(&a);
  SysFreeString(other_record.bstrSource);
  SysFreeString(other_record.bstrDescription);
  VariantClear(&result);
}

struct NameCase {
  const wchar_t* name;
  HRESULT hr;
  DISPID id;
};

TEST(BuiltinLibrary, NamesIdsAndConstants) {
  VBScript lib;
  const NameCase cases[] = {{L"VBTRUE", S_FALSE, 21},
                            {L"len", S_OK, 87},
                            {L"", S_OK, 0},
                            {L"vbBinaryCompare", S_FALSE, 1},
                            {L"ExecuteGlobal", S_OK, 136},
                            {L"NoSuchThing", DISP_E_UNKNOWNNAME, -1}};
  for (const auto& c : cases) {
    std::wstring copy = c.name;
    LPOLESTR names[] = {copy.data()};
    DISPID id = -1;
    EXPECT_EQ(lib.GetIDsOfNames(IID_NULL, names, 1, 0, &id), c.hr) << narrow(c.name);
    EXPECT_EQ(id, c.id) << narrow(c.name);
  }
  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(lib.Invoke(137, IID_NULL, 0, 0, &none, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(lib.Invoke(-1, IID_NULL, 0, 0, &none, &result, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(lib.Invoke(0, IID_NULL, 0, 0, &none, &result, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(lib.Invoke(44, IID_NULL, 0, 0, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(narrow(result.bstrVal), "\r\n");
  EXPECT_EQ(lib.Invoke(45, IID_NULL, 0, 0, &none, &result, nullptr, nullptr), S_OK);
  // vbNullChar: the one character 0.
  ASSERT_EQ(SysStringLen(result.bstrVal), 1u);
  EXPECT_EQ(result.bstrVal[0], L'\0');
  EXPECT_EQ(lib.Invoke(46, IID_NULL, 0, 0, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(result.bstrVal, nullptr);
  VariantClear(&result);
}

TEST(BuiltinLibrary, CurrentProcessorExchange) {
  VBScript lib;
  CProcessor first(4), second(4);
  VARIANT args[2];
  for (auto& a : args) {
    VariantInit(&a);
    a.vt = VT_DISPATCH;
    a.pdispVal = &first;
  }
  DISPPARAMS two{args, nullptr, 2, 0};
  EXPECT_EQ(lib.Invoke(kDispidCurrentProcessor, IID_NULL, 0, 0, &two, nullptr, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(lib.m_engine, nullptr);
  DISPPARAMS one{args, nullptr, 1, 0};
  VARIANT previous;
  VariantInit(&previous);
  EXPECT_EQ(lib.Invoke(kDispidCurrentProcessor, IID_NULL, 0, 0, &one, &previous, nullptr, nullptr), S_OK);
  EXPECT_EQ(previous.vt, VT_DISPATCH);
  EXPECT_EQ(previous.pdispVal, nullptr);
  EXPECT_EQ(lib.m_engine, static_cast<IDispatch*>(&first));
  args[0].pdispVal = &second;
  EXPECT_EQ(lib.Invoke(kDispidCurrentProcessor, IID_NULL, 0, 0, &one, &previous, nullptr, nullptr), S_OK);
  EXPECT_EQ(previous.pdispVal, static_cast<IDispatch*>(&first));
  EXPECT_EQ(first.m_run.m_ref.load(), 2);  // the previous processor comes back with a reference
  VariantClear(&previous);
}

TEST(BuiltinLibrary, GeneratorStartsFromDefaultSeed) {
  VBScript lib;
  EXPECT_DOUBLE_EQ(lib.m_lastRandom, 0.7868209548678019);
  EXPECT_DOUBLE_EQ(lib.draw(), 0.2504803406880286);
}

TEST(Processor, QueryInterfaceAnswersDispatchOnly) {
  CProcessor proc(4);
  void* out = &proc;
  EXPECT_EQ(proc.QueryInterface(IID_IEnumVARIANT, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(proc.QueryInterface(IID_IDispatch, &out), S_OK);
  EXPECT_EQ(out, static_cast<IDispatch*>(&proc));
  proc.Release();
  EXPECT_EQ(proc.QueryInterface(IID_IDispatch, nullptr), E_POINTER);
}

// The run's state is a processor's one data member, right after its dispatch
// table pointer: the cache lines its fields were placed in count from there,
// in an engine's own processor as in a script object.
TEST(Processor, RunStateIsTheOneMemberAfterTheTablePointer) {
  CProcessor proc(2);
  const auto* start = reinterpret_cast<const char*>(static_cast<IDispatch*>(&proc));
  EXPECT_EQ(reinterpret_cast<const char*>(&proc.m_run) - start,
            static_cast<std::ptrdiff_t>(run_state_layout::kStart));
  EXPECT_EQ(sizeof(CProcessor), run_state_layout::kStart + sizeof(RunState));
  EXPECT_EQ(reinterpret_cast<const char*>(&proc.m_run.scope) - start,
            static_cast<std::ptrdiff_t>(2 * run_state_layout::kLine));
  EXPECT_EQ(reinterpret_cast<const char*>(&proc.m_run.stack) - start,
            static_cast<std::ptrdiff_t>(4 * run_state_layout::kLine));
}

TEST(Processor, BoundedStackThrowsWithoutGrowing) {
  CProcessor proc(2);
  EXPECT_EQ(proc.m_run.stack.capacity(), 16u);
  for (int i = 0; i < 16; ++i) proc.push_marker(VTX_NONE, i);
  EXPECT_ANY_THROW(proc.push_marker(VTX_NONE, 99));
  EXPECT_EQ(proc.m_run.stack.size(), 16u);
  EXPECT_EQ(proc.m_run.stack.back().ullVal, 15u);
}

TEST(Processor, CallRecordIsFreshValuesOrFillsTheStackThenThrows) {
  CProcessor proc(2);
  // Markers dropped without being destroyed leave their bits in the block.
  for (int i = 0; i < 8; ++i) proc.push_marker(VTX_GROUND, 0xFFFF);
  proc.m_run.stack.drop_plain(2);
  VARIANT* record = proc.m_run.stack.push_values<5>();
  ASSERT_EQ(proc.m_run.stack.size(), 7u);
  EXPECT_EQ(record, static_cast<VARIANT*>(&proc.m_run.stack[2]));
  EXPECT_EQ(&proc.m_run.stack.back(), &proc.m_run.stack[6]);
  for (std::size_t i = 2; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(proc.m_run.stack[i].vt, VT_EMPTY);
    EXPECT_EQ(proc.m_run.stack[i].wReserved1, VTX_NONE);
    EXPECT_EQ(proc.m_run.stack[i].ullVal, 0u);
  }
  // Without room for the whole record, as many single pushes would: full, then a throw.
  while (proc.m_run.stack.size() < 13) proc.push_marker(VTX_GROUND, 1);
  EXPECT_ANY_THROW(proc.m_run.stack.push_values<5>());
  EXPECT_EQ(proc.m_run.stack.size(), 16u);
  EXPECT_EQ(proc.m_run.stack.back().vt, VT_EMPTY);
}

struct ClearVector {
  static void empty(std::vector<int>& v) noexcept { v.clear(); }
};
using KeptTwo = BoundedStack<std::vector<int>, 2, ClearVector>;

TEST(Processor, KeptElementsAndBlockElementsPassEachOther) {
  KeptTwo s;
  s.reserve(6);
  s.emplace_back(1, 0);
  auto* bottom = &s.back();
  s.emplace_back(1, 1);
  auto* kept = &s.back();
  EXPECT_FALSE(s.spilled());  // two elements need no block
  s.emplace_back(1, 2);
  s.emplace_back(1, 3);
  EXPECT_TRUE(s.spilled());
  for (int top = 3; top >= 0; --top) {
    SCOPED_TRACE(top);
    ASSERT_EQ(s.size(), static_cast<std::size_t>(top + 1));
    EXPECT_EQ(s.back().at(0), top);
    EXPECT_EQ(&s[static_cast<std::size_t>(top)], &s.back());
    if (top > 0) s.pop_back();
  }
  EXPECT_EQ(&s.front(), bottom);
  // The kept elements never moved; the same storage serves them again.
  s.push_filled([](std::vector<int>& v) { v.push_back(9); });
  EXPECT_EQ(&s.back(), kept);
  EXPECT_EQ(s.back().at(0), 9);
  s.pop_back();
}

TEST(Processor, SurrenderedBlockCarriesItsSparesToAnotherStack) {
  KeptTwo first, second;
  first.reserve(6);
  second.reserve(6);
  first.emplace_back();
  second.emplace_back();
  for (int i = 0; i < 3; ++i) first.push_filled([](std::vector<int>& v) { v.reserve(64); });
  while (first.size() > 1) first.pop_back();
  auto block = first.surrender();
  EXPECT_FALSE(first.spilled());
  ASSERT_NE(block.data, nullptr);
  EXPECT_EQ(block.top, 4u);  // the block's spares (elements 2 and 3) go with it
  // A stack whose kept spare is built takes the block's spares as they are.
  second.push_filled([](std::vector<int>&) {});
  second.pop_back();
  second.adopt(block);
  for (int i = 0; i < 3; ++i) second.push_filled([](std::vector<int>&) {});
  EXPECT_GE(second.back().capacity(), 64u);
  EXPECT_EQ(second[1].capacity(), 0u);  // the kept spare is its own
  while (second.size() > 1) second.pop_back();
  // The first stack's kept spare stayed with it.
  first.push_filled([](std::vector<int>&) {});
  EXPECT_GE(first.back().capacity(), 64u);
  first.pop_back();
}

}  // namespace
