// The dictionary's table: entries in the order they were first stored, found
// through an open-addressing index hashed with a per-process random key, so
// that a page cannot choose keys that collide. Keys compare as classic
// scripts expect: numbers of any type by value, texts binary or without
// regard to ASCII case, Booleans, dates and Empty each as their own kind,
// objects by identity. Not thread-safe: the object that owns it locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kel.h"
#include "kel/run_memory.h"

namespace dictstream {

// What a key compares by, derived from the value a script gave.
struct KeyId {
  enum Kind : uint8_t { Empty, Integral, Fraction, Text, Boolean, Date, Object };
  Kind kind = Empty;
  int64_t bits = 0;  // the integer, a double's bits, the Boolean, or the object's identity
  const wchar_t* text = nullptr;
  size_t length = 0;
};

// The key a value stands for: S_OK, or the script's error 5 for Null, an
// array or any other value that cannot be a key. An object's identity is
// its IUnknown; the pointer is only compared, never kept through the KeyId.
HRESULT key_of(const VARIANT& value, KeyId& out);

// key_of with the text key, the common case, inline.
inline HRESULT key_id(const VARIANT& value, KeyId& out) {
  if (value.vt != VT_BSTR) return key_of(value, out);
  out.kind = KeyId::Text;
  out.bits = 0;
  out.text = value.bstrVal ? value.bstrVal : L"";
  out.length = SysStringLen(value.bstrVal);
  return S_OK;
}

class DictionaryTable {
public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  DictionaryTable() = default;
  DictionaryTable(const DictionaryTable&) = delete;
  DictionaryTable& operator=(const DictionaryTable&) = delete;
  ~DictionaryTable();

  size_t size() const noexcept { return live_; }
  bool fold_case() const noexcept { return fold_; }
  // Only while empty: the hashes of kept keys depend on it.
  void set_fold_case(bool fold) noexcept { fold_ = fold; }

  // The position of an entry, or npos.
  size_t find(const KeyId& key) const noexcept;
  // Appends an entry the table does not hold, taking `key` and `value`
  // (their VT_EMPTY left behind) only once nothing can fail: on
  // std::bad_alloc the table and both values are as they were.
  size_t append(const KeyId& id, VARIANT& key, VARIANT& value);
  // Removes the entry at `at`, moving its key and value into `key_out`
  // and `value_out` for the caller to release outside its lock.
  void erase(size_t at, VARIANT& key_out, VARIANT& value_out) noexcept;
  // Gives the entry at `at` the key `key` (its old key into `old_key`),
  // keeping its place in the order.
  void rename(size_t at, const KeyId& id, VARIANT& key, VARIANT& old_key);
  // Moves every entry out, in order, for the caller to release outside its
  // lock; the table is empty after.
  struct Entry;
  using Entries = std::vector<Entry, kel::RunAllocator<Entry>>;
  Entries take_all() noexcept;

  VARIANT& value_at(size_t at) noexcept;
  const VARIANT& key_at(size_t at) const noexcept;
  // The live positions in order, for a walk.
  template <class F>
  void each(F&& visit) const {
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].live) visit(entries_[i].key, entries_[i].value);
  }

  struct Entry {
    VARIANT key;
    VARIANT value;
    uint64_t hash;
    KeyId id;  // text points into key's BSTR, which moves with the entry
    bool live;

    Entry() noexcept;
    Entry(Entry&& other) noexcept;
    Entry& operator=(Entry&& other) noexcept;
    ~Entry();
  };

private:
  uint64_t hash_of(const KeyId& key) const noexcept;
  bool same(const Entry& entry, const KeyId& key) const noexcept;
  size_t slot_of(const KeyId& key, uint64_t hash) const noexcept;
  void place(uint32_t position, uint64_t hash) noexcept;
  void rebuild(size_t slots);
  void compact() noexcept;

  Entries entries_;
  std::vector<uint32_t, kel::RunAllocator<uint32_t>> index_;  // positions in entries_, or kFree/kGone
  size_t live_ = 0;
  size_t gone_ = 0;  // index slots marked kGone
  bool fold_ = false;
};

}  // namespace dictstream
