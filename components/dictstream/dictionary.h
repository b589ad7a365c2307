// The dictionary component, as classic pages create it by
// "Scripting.Dictionary" and Plix by class identifier: items under keys of
// any kind (DictionaryTable), kept as copies in the order they were first
// stored. One lock guards each dictionary, so one kept in Application serves
// every page at once; nothing is released while it is held (a released
// value may run script code that uses the dictionary again). Its entries
// count against the budget of the run that adds them until it is shared
// across runs (ShareAcrossRuns), and then against none; a chain of
// dictionaries held in each other is released without a native frame per
// link (ChainCounted).
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "components/dictstream/dictionary_table.h"
#include "components/dictstream/object_base.h"
#include "kel/dictionary_stream.h"

namespace dictstream {

// The dictionary's lock: held only for the few steps of one member, never
// while anything outside the dictionary runs, so a waiter spins briefly and
// yields. Uncontended, a page's calls pay one atomic exchange instead of a
// mutex's lock and unlock.
class DictionaryLock {
public:
  void lock() noexcept {
    while (held_.exchange(true, std::memory_order_acquire))
      while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
  }
  void unlock() noexcept { held_.store(false, std::memory_order_release); }

private:
  std::atomic<bool> held_{false};
};

class DictionaryObject final : public ComponentObject<IDictionaryObject> {
public:
  DictionaryObject() : ComponentObject(IID_IDictionaryObject) {}
  ~DictionaryObject() override;

  HRESULT GetCount(LONG* count) override;
  HRESULT GetKeys(VARIANT* keys) override;
  HRESULT GetItems(VARIANT* items) override;
  HRESULT ReadItem(VARIANT* key, VARIANT* value) override;
  HRESULT StoreItem(VARIANT* key, VARIANT* value) override;
  HRESULT AddItem(VARIANT* key, VARIANT* value) override;
  HRESULT RemoveAll() override;
  HRESULT HasItem(VARIANT* key, VARIANT_BOOL* present) override;
  HRESULT ShareAcrossRuns() override;
  HRESULT Unused12() override { return E_NOTIMPL; }
  HRESULT RemoveItem(VARIANT* key) override;

  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override;

private:
  enum class Missing { Empty, Add };
  enum class Existing { Replace, Refuse };
  HRESULT Read(const VARIANT* key, VARIANT* value, Missing missing);
  HRESULT Store(const VARIANT* key, const VARIANT* value, Existing existing, bool let);
  HRESULT StoreShared(const VARIANT* key, const KeyId& id, const VARIANT& value, Existing existing);
  // Under the lock: replaces a kept key's value (the old one into
  // `released`) or appends the key, taking `copy`.
  HRESULT Put(const VARIANT* key, const KeyId& id, _variant_t& copy, Existing existing, VARIANT& released);
  HRESULT Rename(const VARIANT* key, const VARIANT* new_key);
  HRESULT Erase(const KeyId& id);
  HRESULT ListOf(bool keys, VARIANT* out);
  HRESULT Walker(VARIANT* out);
  HRESULT SetCompareMode(const VARIANT* mode);
  HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);

  DictionaryLock lock_;
  DictionaryTable table_;
  LONG compare_mode_ = 0;
  // Kept in Application: used by every page, so its storage counts against
  // no run and it holds no object. Never cleared once set.
  std::atomic<bool> shared_{false};
};

}  // namespace dictstream
