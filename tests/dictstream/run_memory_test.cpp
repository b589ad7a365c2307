// What the dictionary and the stream cost the run that fills them: past its
// budget the member fails with E_OUTOFMEMORY (the script's error 7), the
// object as it was before the failing call, and everything given back when
// it goes; and a deep chain of dictionaries is released on a page worker's
// stack.
#include <gtest/gtest.h>

#include <string>

#include "dictstream/components.h"
#include "httpserv/server_defaults.h"
#include "thread_with_stack.h"
#include "until_refused.h"

namespace {

constexpr uint64_t kBudget = 1 << 20;

LONG count_of(IDictionaryObject* d) {
  LONG n = -1;
  d->GetCount(&n);
  return n;
}

LONGLONG size_of(IStreamObject* s) {
  LONGLONG n = -1;
  s->get_Size(&n);
  return n;
}

constexpr int kMostCalls = 10000000;

TEST(DictionaryBudget, KeysPastTheBudgetFailAndTheDictionaryStaysWhole) {
  kel::RunMemoryScope account(kBudget);
  IDictionaryObject* d = create_component<IDictionaryObject>(CLSID_DictionaryObject, IID_IDictionaryObject);
  ASSERT_NE(d, nullptr);
  HRESULT failure = S_OK;
  const int added = until_refused(
      [&](int i) {
        _variant_t key(std::to_wstring(i).c_str()), value(static_cast<long long>(i));
        return d->AddItem(&key, &value);
      },
      failure, kMostCalls);
  EXPECT_EQ(failure, E_OUTOFMEMORY);
  EXPECT_EQ(RunMemoryTakeRefusal(), 1) << "the script reads error 7";
  // Each entry costs well over 16 bytes: far fewer than a megabyte's worth.
  EXPECT_GT(added, 1000);
  EXPECT_LT(added, static_cast<int>(kBudget / 64));
  EXPECT_EQ(count_of(d), added);
  {
    _variant_t first(L"0"), value;
    EXPECT_EQ(d->ReadItem(&first, &value), S_OK);
    EXPECT_EQ(value.llVal, 0);
    // Room comes back as entries go.
    EXPECT_EQ(d->RemoveAll(), S_OK);
    _variant_t again(L"again"), one(1LL);
    EXPECT_EQ(d->AddItem(&again, &one), S_OK);
  }
  d->Release();
  EXPECT_EQ(RunMemoryLive(), 0u);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(StreamBudget, TextPastTheBudgetFailsAndTheStreamKeepsWhatItHad) {
  kel::RunMemoryScope account(kBudget);
  IStreamObject* s = create_component<IStreamObject>(CLSID_StreamObject, IID_IStreamObject);
  ASSERT_NE(s, nullptr);
  VARIANT none;
  VariantInit(&none);
  none.vt = VT_ERROR;
  ASSERT_EQ(s->Open(none, 0, -1, nullptr, nullptr), S_OK);
  BSTR line = SysAllocString(std::wstring(1000, L'x').c_str());
  HRESULT failure = S_OK;
  const int written = until_refused([&](int) { return s->WriteText(line, 0); }, failure, kMostCalls);
  SysFreeString(line);
  EXPECT_EQ(failure, E_OUTOFMEMORY);
  EXPECT_EQ(RunMemoryTakeRefusal(), 1);
  EXPECT_GT(written, 100);
  EXPECT_LT(written, static_cast<int>(kBudget / 1000));
  EXPECT_EQ(size_of(s), 1000LL * written);
  LONGLONG position = -1;
  s->get_Position(&position);
  EXPECT_EQ(position, 1000LL * written);
  EXPECT_EQ(s->Close(), S_OK);
  EXPECT_LT(RunMemoryLive(), 4096u) << "a closed stream holds its bytes no more";
  s->Release();
  EXPECT_EQ(RunMemoryLive(), 0u);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(DictionaryChain, NestedDictionariesAreReleasedOnAWorkersStack) {
  // d2.Add "x", d : Set d = d2, 200,000 times (where the recursive release
  // ran out of stack), then Set d = Nothing. A million levels through the
  // engine: engine_stress_tests.
  ASSERT_TRUE(run_with_stack(server_defaults::kWorkerStackBytes, [] {
    kel::RunMemoryScope account(0);
    IDictionaryObject* d = create_component<IDictionaryObject>(CLSID_DictionaryObject, IID_IDictionaryObject);
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 200000; ++i) {
      IDictionaryObject* d2 = create_component<IDictionaryObject>(CLSID_DictionaryObject, IID_IDictionaryObject);
      ASSERT_NE(d2, nullptr);
      _variant_t key(L"x"), held(static_cast<IUnknown*>(d), false);  // the reference moves into `held`
      ASSERT_EQ(d2->AddItem(&key, &held), S_OK);
      d = d2;
    }
    EXPECT_GT(RunMemoryLive(), 200000u * 64);
    d->Release();
    EXPECT_EQ(RunMemoryLive(), 0u) << "every level's memory is given back";
  }));
  EXPECT_EQ(DllCanUnloadNow(), S_OK) << "every level is gone";
}

}  // namespace
