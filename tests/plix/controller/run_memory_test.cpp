// What a page controller costs the run that fills it: its own object, the
// scripts and messages it is given, each past the run's budget a failing
// call (E_OUTOFMEMORY, the script's error 7) that leaves the controller as
// it was.
#include <gtest/gtest.h>

#include <string>

#include "plix/controller/controller_support.h"
#include "row_name.h"
#include "until_refused.h"

namespace {

using namespace plix_test;

// The run's memory budget: 1 << 20 = 1,048,576 bytes.
constexpr uint64_t kBudget = 1 << 20;

// A cap on calls, so the loop still ends if the budget never refuses.
constexpr int kMostCalls = 1000000;

// One way of growing a controller. name labels the test row, and grow makes the i-th addition and
// returns its HRESULT.
struct Growth {
  const char* name;
  HRESULT (*grow)(Controller& c, int i);
};

const Growth kGrowths[] = {
    {"messages",
     [](Controller& c, int i) {
       _variant_t message(static_cast<long long>(i));
       _bstr_t key(std::to_wstring(i).c_str());
       return c.p->AddMessage(&message, key.GetBSTR());
     }},
    {"scripts", [](Controller& c, int i) { return c.p->AddScript(&c.script(std::to_wstring(i), nullptr)); }},
};

class PlixBudget : public PlixController, public testing::WithParamInterface<Growth> {};

TEST_P(PlixBudget, GrowthPastTheBudgetFailsAndEverythingComesBack) {
  FakePage page;
  {
    kel::RunMemoryScope account(kBudget);
    {
      Controller c;
      ASSERT_NE(c.p, nullptr);
      HRESULT failure = S_OK;
      const int done = until_refused([&](int i) { return GetParam().grow(c, i); }, failure, kMostCalls);
      EXPECT_EQ(failure, E_OUTOFMEMORY);
      // Exactly one refusal was recorded, which a script would see as error 7.
      EXPECT_EQ(RunMemoryTakeRefusal(), 1) << "the script reads error 7";
      EXPECT_GT(done, 100);
      // kBudget / 8 is 131,072. Staying below it means each addition charged the budget at least 8
      // bytes on average.
      EXPECT_LT(done, static_cast<int>(kBudget / 8));
    }
    // With the controller gone, every byte charged to the run has come back.
    EXPECT_EQ(RunMemoryLive(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlixBudget, testing::ValuesIn(kGrowths), row_name);

// Creating controllers through the class factory also draws on the budget. Creation ends with
// E_OUTOFMEMORY, and releasing every controller made returns all the memory.
TEST_F(PlixController, ControllersPastTheBudgetAreNotMade) {
  FakePage page;
  kel::RunMemoryScope account(kBudget);
  std::vector<IPlix*> made;
  IClassFactory* factory = nullptr;
  ASSERT_EQ(DllGetClassObject(&CLSID_Plix, &IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  HRESULT failure = S_OK;
  until_refused(
      [&](int) {
        IPlix* p = nullptr;
        HRESULT hr = factory->CreateInstance(nullptr, IID_IPlix, reinterpret_cast<void**>(&p));
        if (SUCCEEDED(hr)) made.push_back(p);
        return hr;
      },
      failure, kMostCalls);
  factory->Release();
  EXPECT_EQ(failure, E_OUTOFMEMORY);
  EXPECT_EQ(RunMemoryTakeRefusal(), 1);
  EXPECT_GT(made.size(), 10u);
  for (IPlix* p : made) p->Release();
  EXPECT_EQ(RunMemoryLive(), 0u);
}

}  // namespace
