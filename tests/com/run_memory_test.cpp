// The run memory account: what texts, arrays, objects and containers charge,
// what their frees give back, what the budget refuses, and frees on other
// threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <new>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "kel.h"
#include "kel/run_memory.h"
#include "row_name.h"
#include "test_objects.h"

namespace {

// Storage charged through kel/run_memory.h: a container, an object and a store.
using CountedInts = std::vector<int64_t, kel::RunAllocator<int64_t>>;
struct CountedObject : kel::RunCounted {
  char payload[3000];
};
template <size_t Bytes>
struct Oversized : kel::RunCounted {
  char payload[Bytes];
};

// One kind of text, array, object or container: made, then freed, each
// returning what it made.
struct MadeAndFreed {
  const char* name;
  uint64_t least_bytes;  // the payload it holds at least
  void* (*make)();
  void (*release)(void*);
};

void free_text(void* s) { SysFreeString(static_cast<BSTR>(s)); }
int kComponentStorage;  // what the component-storage row "makes"
void destroy_array(void* a) { SafeArrayDestroy(static_cast<SAFEARRAY*>(a)); }

const MadeAndFreed kKinds[] = {
    {"short_text", 4 * 5, []() -> void* { return SysAllocString(L"hello"); }, free_text},
    {"long_text", 4 * 100000,
     []() -> void* { return SysAllocStringLen(std::wstring(100000, L'q').c_str(), 100000); }, free_text},
    {"unfilled_text", 4 * 300000, []() -> void* { return SysAllocStringLen(nullptr, 300000); }, free_text},
    {"cleared_huge_text", 4 * 2000000, []() -> void* { return SysAllocStringLen(nullptr, 2000000); }, free_text},
    {"byte_string", 1001, []() -> void* { return SysAllocStringByteLen(nullptr, 1001); }, free_text},
    {"text_with_room", 4 * 40, []() -> void* { return SysAllocStringLenRoom(L"abc", 3, 37); }, free_text},
    {"joined_texts", 4 * 6,
     []() -> void* {
       BSTR parts[] = {SysAllocString(L"abc"), SysAllocString(L"def")};
       BSTR joined = SysJoinStrings(parts, 2, 3);
       return joined;
     },
     free_text},
    {"variant_array", 16 * 1000,
     []() -> void* {
       SAFEARRAYBOUND b{1000, 0};
       return SafeArrayCreate(VT_VARIANT, 1, &b);
     },
     destroy_array},
    {"byte_array", 70000, []() -> void* { return SafeArrayCreateVector(VT_UI1, 0, 70000); }, destroy_array},
    {"array_copy_with_texts", 8 * 50 + 4 * 50 * 20,
     []() -> void* {
       SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 50);
       BSTR* items = static_cast<BSTR*>(a->pvData);
       for (int i = 0; i < 50; ++i) items[i] = SysAllocStringLen(std::wstring(20, L'x').c_str(), 20);
       SAFEARRAY* copy = nullptr;
       SafeArrayCopy(a, &copy);
       SafeArrayDestroy(a);
       return copy;
     },
     destroy_array},
    // A component's own storage (a regular expression's match spans).
    {"component_storage", 7000, []() -> void* { return RunMemoryCharge(7000) ? &kComponentStorage : nullptr; },
     [](void*) { RunMemoryGive(7000); }},
};

const MadeAndFreed kStorageKinds[] = {
    {"counted_container", 8 * 10000,
     []() -> void* {
       auto* ints = new CountedInts();
       for (int i = 0; i < 10000; ++i) ints->push_back(i);
       return ints;
     },
     [](void* p) { delete static_cast<CountedInts*>(p); }},
    {"counted_object", 3000, []() -> void* { return new CountedObject(); },
     [](void* p) { delete static_cast<CountedObject*>(p); }},
    {"charge_holder", 5000,
     []() -> void* {
       auto* held = new kel::RunCharge();
       held->add(3000);
       held->set(6000);  // grows
       held->remove(1000);
       return held;
     },
     [](void* p) { delete static_cast<kel::RunCharge*>(p); }},
};

class RunMemoryKinds : public testing::TestWithParam<MadeAndFreed> {};

TEST_P(RunMemoryKinds, ChargedWhileHeldAndGivenBackExactlyWhenFreed) {
  const MadeAndFreed& kind = GetParam();
  kel::RunMemoryScope account(0);
  ASSERT_TRUE(account.opened());
  // Something already held, so that a give-back larger than the charge would show.
  BSTR held = SysAllocStringLen(nullptr, 5000);
  const uint64_t before = RunMemoryLive();
  void* made = kind.make();
  ASSERT_NE(made, nullptr);
  EXPECT_GE(RunMemoryLive() - before, kind.least_bytes);
  kind.release(made);
  EXPECT_EQ(RunMemoryLive(), before);
  SysFreeString(held);
  EXPECT_EQ(RunMemoryLive(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RunMemoryKinds, testing::ValuesIn(kKinds), row_name);
INSTANTIATE_TEST_SUITE_P(Storage, RunMemoryKinds, testing::ValuesIn(kStorageKinds), row_name);

TEST(RunMemory, AppendingToATextChargesItsBlockOnceNotEveryCopy) {
  kel::RunMemoryScope account(0);
  VARIANT page = kel_test::make_bstr(L"");
  VARIANT row = kel_test::make_bstr(L"<tr><td>a row of the table</td></tr>");
  uint64_t most = 0;
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(VarCatAppend(&page, &row), S_OK);
    most = std::max(most, RunMemoryLive());
  }
  const uint64_t text_bytes = uint64_t(4) * SysStringLen(page.bstrVal);
  // The sum of every length the text went through would be 10,000 times its
  // final size; its block is at most four times that.
  EXPECT_LE(most, 4 * text_bytes + 4096);
  EXPECT_GE(RunMemoryLive(), text_bytes);
  VariantClear(&page);
  VariantClear(&row);
  EXPECT_EQ(RunMemoryLive(), 0u);
}

TEST(RunMemory, SharedTextIsGivenBackWhenItsLastOwnerFreesIt) {
  kel::RunMemoryScope account(0);
  BSTR text = SysAllocStringLen(nullptr, 1000);
  const uint64_t charged = RunMemoryLive();
  BSTR other = SysHoldString(text);
  EXPECT_EQ(RunMemoryLive(), charged);
  SysFreeString(other);
  EXPECT_EQ(RunMemoryLive(), charged);
  SysFreeString(text);
  EXPECT_EQ(RunMemoryLive(), 0u);
}

// What refuses to pass the budget, and what it leaves as it was.
struct Refusal {
  const char* name;
  bool (*refused)();  // makes the over-budget request; true when it failed cleanly
};

const Refusal kRefusals[] = {
    {"unfilled_text", [] { return SysAllocStringLen(nullptr, 1 << 20) == nullptr; }},
    {"copied_text",
     [] {
       std::wstring big(1 << 20, L'a');
       return SysAllocString(big.c_str()) == nullptr;
     }},
    {"byte_string", [] { return SysAllocStringByteLen(nullptr, 5 << 20) == nullptr; }},
    {"component_storage", [] { return RunMemoryCharge(2 << 20) == 0; }},
    {"array",
     [] {
       SAFEARRAYBOUND b{1 << 20, 0};
       return SafeArrayCreate(VT_VARIANT, 1, &b) == nullptr;
     }},
    {"append_that_grows",
     [] {
       // A text laid out as texts are, outside the account: only the append
       // asks the budget for anything.
       static struct {
         uint64_t length = 300000;
         wchar_t chars[300001] = {};
       } big;
       VARIANT page = kel_test::make_bstr(L"x");
       VARIANT right;
       VariantInit(&right);
       right.vt = VT_BSTR;
       right.bstrVal = big.chars;
       const bool refused = VarCatAppend(&page, &right) == E_OUTOFMEMORY && SysStringLen(page.bstrVal) == 1;
       VariantClear(&page);
       return refused;
     }},
    {"repeated_append",
     [] {
       BSTR s = SysAllocString(L"ab");
       const bool refused = SysAppendRepeated(&s, L"xyz", 3, 1 << 20) == E_OUTOFMEMORY && SysStringLen(s) == 2;
       SysFreeString(s);
       return refused;
     }},
    {"concatenation",
     [] {
       VARIANT a = kel_test::make_bstr(std::wstring(40000, L'a').c_str());
       VARIANT b = kel_test::make_bstr(std::wstring(40000, L'b').c_str());
       VARIANT r;
       VariantInit(&r);
       VARIANT joined;
       VariantInit(&joined);
       // 640 KB held: a join of 640 KB more passes the budget.
       const bool made = VarCat(&a, &b, &r) == S_OK;
       const bool refused = made && VarCat(&r, &r, &joined) == E_OUTOFMEMORY && joined.vt == VT_EMPTY;
       VariantClear(&a);
       VariantClear(&b);
       VariantClear(&r);
       return refused;
     }},
};

// Past a 1 MiB budget, what objects and containers ask for throws
// std::bad_alloc (as a full heap would) or is refused, nothing kept.
const Refusal kStorageRefusals[] = {
    {"container_growth",
     [] {
       CountedInts ints;
       try {
         for (int i = 0; i < (1 << 20); ++i) ints.push_back(i);
       } catch (const std::bad_alloc&) {
         return ints.size() < (1 << 17);
       }
       return false;
     }},
    {"counted_object",
     [] {
       try {
         delete new Oversized<(2 << 20)>();
       } catch (const std::bad_alloc&) {
         return true;
       }
       return false;
     }},
    {"counted_object_without_throwing", [] { return new (std::nothrow) Oversized<(2 << 20)>() == nullptr; }},
    {"charge_holder",
     [] {
       kel::RunCharge held;
       return held.add(4000) && !held.add(2 << 20) && held.bytes() == 4000 && !held.set(3 << 20);
     }},
    {"block_past_every_budget", [] { return RunMemoryAllocate(size_t(1) << 60) == nullptr; }},
};

class RunMemoryRefusals : public testing::TestWithParam<Refusal> {};

TEST_P(RunMemoryRefusals, PastTheBudgetNothingIsMadeAndTheRefusalIsNoted) {
  kel::RunMemoryScope account(1 << 20);
  ASSERT_TRUE(account.opened());
  EXPECT_TRUE(GetParam().refused());
  EXPECT_EQ(RunMemoryTakeRefusal(), 1);
  EXPECT_EQ(RunMemoryTakeRefusal(), 0) << "a refusal is told once";
  // Whatever the case made and freed came back, and the account works on.
  EXPECT_EQ(RunMemoryLive(), 0u);
  BSTR after = SysAllocStringLen(nullptr, 1000);
  EXPECT_NE(after, nullptr);
  SysFreeString(after);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RunMemoryRefusals, testing::ValuesIn(kRefusals), row_name);
INSTANTIATE_TEST_SUITE_P(Storage, RunMemoryRefusals, testing::ValuesIn(kStorageRefusals), row_name);

TEST(RunMemory, ObjectsNeverTakeTheGraceKeptForTheErrorsText) {
  kel::RunMemoryScope account(1 << 20);
  // Small nodes to the budget's end, as a dictionary of short keys fills it.
  std::list<int64_t, kel::RunAllocator<int64_t>> nodes;
  bool refused = false;
  for (int i = 0; i < (1 << 20) && !refused; ++i) {
    try {
      nodes.push_back(i);
    } catch (const std::bad_alloc&) {
      refused = true;
    }
  }
  ASSERT_TRUE(refused);
  EXPECT_LE(RunMemoryLive(), uint64_t(1) << 20);
  // The page can still say that it failed.
  BSTR message = SysAllocString(L"err=7|Out of memory|i=12345");
  EXPECT_NE(message, nullptr);
  SysFreeString(message);
  nodes.clear();
  EXPECT_EQ(RunMemoryLive(), 0u);
}

TEST(RunMemory, ASpentBudgetStillMakesShortTextsForTheErrorAndItsReport) {
  kel::RunMemoryScope account(1 << 20);
  BSTR filler = SysAllocStringLen(nullptr, ((1 << 20) - 64) / 4);
  ASSERT_NE(filler, nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, 1000), nullptr);
  BSTR message = SysAllocString(L"Out of memory");
  EXPECT_NE(message, nullptr);
  SysFreeString(message);
  // The grace is bounded: short texts kept without end are refused too.
  std::vector<BSTR> kept;
  bool refused = false;
  for (int i = 0; i < 100000 && !refused; ++i) {
    BSTR s = SysAllocString(L"short");
    refused = s == nullptr;
    if (s) kept.push_back(s);
  }
  EXPECT_TRUE(refused);
  EXPECT_LT(kept.size() * 32, size_t(1) << 20);
  for (BSTR s : kept) SysFreeString(s);
  SysFreeString(filler);
  EXPECT_EQ(RunMemoryLive(), 0u);
}

TEST(RunMemory, NestedOpenCountsInTheOuterAccount) {
  kel::RunMemoryScope outer(1 << 20);
  ASSERT_TRUE(outer.opened());
  BSTR first = SysAllocStringLen(nullptr, 100000);
  const uint64_t charged = RunMemoryLive();
  {
    kel::RunMemoryScope inner(0);
    EXPECT_FALSE(inner.opened());
    EXPECT_EQ(RunMemoryLive(), charged);
    // The outer budget still holds inside.
    EXPECT_EQ(SysAllocStringLen(nullptr, 200000), nullptr);
  }
  EXPECT_EQ(RunMemoryLive(), charged);
  SysFreeString(first);
}

TEST(RunMemory, NoBudgetCountsWithoutRefusing) {
  kel::RunMemoryScope account(0);
  BSTR big = SysAllocStringLen(nullptr, 1 << 22);
  ASSERT_NE(big, nullptr);
  EXPECT_GE(RunMemoryLive(), uint64_t(4) << 22);
  SysFreeString(big);
  EXPECT_EQ(RunMemoryTakeRefusal(), 0);
}

TEST(RunMemory, AFreeOfAnotherRunsTextNeverWrapsOrTouchesThatRun) {
  // Thread A's run makes a large text and hands it over; thread B's run,
  // holding less than that, frees it.
  BSTR handed = nullptr;
  uint64_t a_before = 0, a_after = 0;
  uint64_t b_after_free = 1, b_after_more = 0;
  BSTR b_more = nullptr;
  std::thread a([&] {
    kel::RunMemoryScope account(8 << 20);
    handed = SysAllocStringLen(nullptr, 500000);
    a_before = RunMemoryLive();
    std::thread b([&] {
      kel::RunMemoryScope other(1 << 20);
      BSTR own = SysAllocStringLen(nullptr, 1000);
      SysFreeString(handed);
      b_after_free = RunMemoryLive();
      SysFreeString(own);
      // B's budget is as it was: most of it, and not more, can still be had.
      b_more = SysAllocStringLen(nullptr, 200000);
      b_after_more = RunMemoryLive();
      EXPECT_EQ(SysAllocStringLen(nullptr, 200000), nullptr);
      SysFreeString(b_more);
    });
    b.join();
    a_after = RunMemoryLive();
  });
  a.join();
  EXPECT_EQ(b_after_free, 0u);
  EXPECT_NE(b_more, nullptr);
  EXPECT_GE(b_after_more, uint64_t(4) * 200000);
  EXPECT_EQ(a_after, a_before) << "a free elsewhere leaves the maker's account alone";
}

}  // namespace
