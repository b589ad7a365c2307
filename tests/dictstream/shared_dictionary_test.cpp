// One dictionary used by several threads at once, as one kept in Application
// is by the pages running together: no entry is lost and none is torn.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dictstream/components.h"

namespace {

TEST(SharedDictionary, ThreadsAddingReadingAndRemovingKeepEveryEntry) {
  IDictionaryObject* d = create_component<IDictionaryObject>(CLSID_DictionaryObject, IID_IDictionaryObject);
  ASSERT_NE(d, nullptr);
  constexpr int kThreads = 4, kKeys = 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([d, t] {
      for (int i = 0; i < kKeys; ++i) {
        _variant_t key((L"t" + std::to_wstring(t) + L"-" + std::to_wstring(i)).c_str()), value(static_cast<long>(i));
        d->StoreItem(&key, &value);
        // Every thread also rewrites and reads one key all of them share.
        _variant_t shared(L"shared"), read;
        d->StoreItem(&shared, &value);
        d->ReadItem(&shared, &read);
        if (i % 3 == 0) d->RemoveItem(&key);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  LONG count = 0;
  d->GetCount(&count);
  EXPECT_EQ(count, kThreads * (kKeys - kKeys / 3) + 1);
  for (int t = 0; t < kThreads; ++t) {
    _variant_t kept((L"t" + std::to_wstring(t) + L"-2").c_str()), gone((L"t" + std::to_wstring(t) + L"-3").c_str());
    VARIANT_BOOL present = VARIANT_FALSE;
    d->HasItem(&kept, &present);
    EXPECT_EQ(present, VARIANT_TRUE);
    d->HasItem(&gone, &present);
    EXPECT_EQ(present, VARIANT_FALSE);
  }
  d->Release();
}

}  // namespace
