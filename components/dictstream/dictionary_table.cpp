/*
 * Implements DictionaryTable. key_of turns a script's VARIANT into a KeyId, hash_of mixes that
 * KeyId with a per-process random key, and an open-addressing index of uint32_t positions points
 * into entries_, which stays in first-stored order. Lookups walk the index from the hash's slot
 * and compare the cached hash before the KeyId. Removals mark slots kGone rather than kFree, so
 * probe chains through them still reach later keys. append, erase and take_all hand VARIANTs over
 * by bitwise move, so releasing them is left to the caller, outside its lock.
 */
#include "components/dictstream/dictionary_table.h"

#include <sys/random.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace dictstream {

namespace {

// kFree ends a probe; kGone is skipped by lookups but reused by place. Positions must stay below
// both, which append enforces.
constexpr uint32_t kFree = 0xFFFFFFFFu;
constexpr uint32_t kGone = 0xFFFFFFFEu;
constexpr HRESULT kInvalidKey = static_cast<HRESULT>(0x800A0005u);  // 5 "Invalid procedure call or argument"

// The hash's key, drawn once per process: without it a page could not
// choose keys that fall into one slot.
struct HashKey {
  uint64_t k0, k1, k2;
};

// Fills all three words from getrandom; on failure or a short read it falls back to the clock
// mixed with a stack address.
HashKey draw_key() noexcept {
  HashKey key{};
  if (getrandom(&key, sizeof key, 0) != static_cast<ssize_t>(sizeof key)) {
    // No entropy source: still differ between processes and runs.
    const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    key.k0 = now ^ 0x736f6d6570736575ull ^ reinterpret_cast<uintptr_t>(&key);
    key.k1 = (now * 0x9E3779B97F4A7C15ull) ^ 0x646f72616e646f6dull;
    key.k2 = (now >> 7) ^ 0x6c7967656e657261ull;
  }
  // Odd multipliers keep every bit of the product.
  key.k1 |= 1;
  key.k2 |= 1;
  return key;
}

// Initialised once during static initialisation and shared by every table in the process.
const HashKey g_key = draw_key();

// The folded 128-bit product: the mixing step of keyed multiply hashes.
inline uint64_t mix(uint64_t a, uint64_t b) noexcept {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  // Example: a = b = 2^32 gives the product 2^64, whose low half is 0 and high half 1, so the
  // result is 1.
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

inline uint32_t folded(wchar_t c) noexcept {
  const auto u = static_cast<uint32_t>(c);
  // Lowers only ASCII 'A'..'Z'. Unsigned wraparound lets one comparison bound both ends: 'C' (67)
  // gives 2 < 26 and becomes 99; '@' (64) wraps to 0xFFFFFFFF and stays as it is.
  return u - 'A' < 26u ? u + 32u : u;
}

inline bool same_text(const wchar_t* a, const wchar_t* b, size_t n, bool fold) noexcept {
  if (!fold) return std::wmemcmp(a, b, n) == 0;
  for (size_t i = 0; i < n; ++i)
    if (folded(a[i]) != folded(b[i])) return false;
  return true;
}

void number_key(double d, KeyId& out) noexcept {
  // An integral value compares as an integer, whatever type carried it.
  if (d == std::trunc(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18) {
    out.kind = KeyId::Integral;
    out.bits = static_cast<int64_t>(d);
    return;
  }
  out.kind = KeyId::Fraction;
  std::memcpy(&out.bits, &d, sizeof d);
}

HRESULT integral(int64_t value, KeyId& out) noexcept {
  out.kind = KeyId::Integral;
  out.bits = value;
  return S_OK;
}

// Asks for IUnknown so that two interface pointers to one object give one key. The reference is
// released at once and only the address is kept. A null pointer or a failed query uses the pointer
// as given.
HRESULT object_key(IUnknown* object, KeyId& out) noexcept {
  out.kind = KeyId::Object;
  IUnknown* identity = nullptr;
  if (object && SUCCEEDED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) && identity) {
    out.bits = static_cast<int64_t>(reinterpret_cast<uintptr_t>(identity));
    identity->Release();
  } else {
    out.bits = static_cast<int64_t>(reinterpret_cast<uintptr_t>(object));  // Nothing is one key too
  }
  return S_OK;
}

}  // namespace

HRESULT key_of(const VARIANT& v, KeyId& out) {
  // Starts from kind Empty with zero bits, which is the whole result for VT_EMPTY.
  out = KeyId{};
  switch (v.vt) {
    case VT_EMPTY:
      return S_OK;
    case VT_BSTR:
      out.kind = KeyId::Text;
      out.text = v.bstrVal ? v.bstrVal : L"";
      // SysStringLen of a null BSTR is 0, so a null BSTR and an empty text are one key.
      out.length = SysStringLen(v.bstrVal);
      return S_OK;
    case VT_BOOL:
      out.kind = KeyId::Boolean;
      // Any nonzero boolVal counts as true.
      out.bits = v.boolVal ? 1 : 0;
      return S_OK;
    case VT_DATE:
      out.kind = KeyId::Date;
      // A date keeps its double bits under its own kind, so it never equals a number of the same
      // value.
      std::memcpy(&out.bits, &v.date, sizeof v.date);
      return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return object_key(v.punkVal, out);
    case VT_I1:
      return integral(v.cVal, out);
    case VT_UI1:
      return integral(v.bVal, out);
    case VT_I2:
      return integral(v.iVal, out);
    case VT_UI2:
      return integral(v.uiVal, out);
    case VT_I4:  // the engine's Long carries all 64 bits
    case VT_I8:
      return integral(v.llVal, out);
    case VT_INT:
      return integral(v.lVal, out);
    case VT_UI4:
    case VT_UINT:
      return integral(v.ulVal, out);
    case VT_UI8:
      // Values above INT64_MAX fail number_key's range test and become a Fraction of their rounded
      // double.
      if (v.ullVal <= static_cast<ULONGLONG>(INT64_MAX)) return integral(static_cast<int64_t>(v.ullVal), out);
      number_key(static_cast<double>(v.ullVal), out);
      return S_OK;
    case VT_R4:
      number_key(static_cast<double>(v.fltVal), out);
      return S_OK;
    case VT_R8:
      number_key(v.dblVal, out);
      return S_OK;
    case VT_CY:
      // Currency is scaled by 10000: 25000 becomes Integral 2, equal to an integer 2, while 25001
      // becomes the Fraction 2.5001.
      if (v.cyVal.int64 % 10000 == 0) return integral(v.cyVal.int64 / 10000, out);
      number_key(static_cast<double>(v.cyVal.int64) / 10000.0, out);
      return S_OK;
    case VT_DECIMAL: {
      VARIANT d;
      VariantInit(&d);
      // Decimal goes through a double; if the conversion fails, the key is refused with error 5.
      if (FAILED(VariantChangeType(&d, &v, 0, VT_R8))) return kInvalidKey;
      number_key(d.dblVal, out);
      return S_OK;
    }
    default:
      return kInvalidKey;  // Null, an array, an error value
  }
}

DictionaryTable::Entry::Entry() noexcept : hash(0), live(false) {
  VariantInit(&key);
  VariantInit(&value);
}

DictionaryTable::Entry::Entry(Entry&& other) noexcept
    : key(other.key), value(other.value), hash(other.hash), id(other.id), live(other.live) {
  VariantInit(&other.key);
  VariantInit(&other.value);
  other.live = false;
}

DictionaryTable::Entry& DictionaryTable::Entry::operator=(Entry&& other) noexcept {
  if (this != &other) {
    // Releases this entry's own key and value before taking the other's.
    VariantClear(&key);
    VariantClear(&value);
    key = other.key;
    value = other.value;
    hash = other.hash;
    id = other.id;
    live = other.live;
    VariantInit(&other.key);
    VariantInit(&other.value);
    other.live = false;
  }
  return *this;
}

DictionaryTable::Entry::~Entry() {
  VariantClear(&key);
  VariantClear(&value);
}

DictionaryTable::~DictionaryTable() = default;

namespace {

// Two code units a word, four a round, each unit as `unit` gives it.
template <class Unit>
uint64_t text_hash(const wchar_t* text, size_t length, Unit unit) noexcept {
  // Seeds with the length, then packs four units into two 64-bit words a round. Example: for
  // length 6, units 0–3 form one round and the case 2 tail packs units 4 and 5 into `a`, leaving
  // `b` zero.
  uint64_t h = g_key.k0 ^ mix(length ^ g_key.k1, g_key.k2);
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    const uint64_t a = unit(text[i]) | static_cast<uint64_t>(unit(text[i + 1])) << 32;
    const uint64_t b = unit(text[i + 2]) | static_cast<uint64_t>(unit(text[i + 3])) << 32;
    h = mix(a ^ g_key.k1 ^ h, b ^ g_key.k2);
  }
  uint64_t a = 0, b = 0;
  switch (length - i) {
    case 3:
      b = unit(text[i + 2]);
      [[fallthrough]];
    case 2:
      a = static_cast<uint64_t>(unit(text[i + 1])) << 32;
      [[fallthrough]];
    case 1:
      a |= unit(text[i]);
      h = mix(a ^ g_key.k1 ^ h, b ^ g_key.k2);
      break;
    default:
      break;
  }
  return mix(h ^ g_key.k0, g_key.k1);
}

}  // namespace

uint64_t DictionaryTable::hash_of(const KeyId& key) const noexcept {
  if (key.kind != KeyId::Text)
    return mix(static_cast<uint64_t>(key.bits) ^ g_key.k0, (static_cast<uint64_t>(key.kind) << 32) ^ g_key.k1);
  // Folded hashing is needed because same() treats "Key" and "KEY" as equal, and equal keys must
  // land on one hash.
  if (fold_) return text_hash(key.text, key.length, folded);
  return text_hash(key.text, key.length, [](wchar_t c) noexcept { return static_cast<uint32_t>(c); });
}

bool DictionaryTable::same(const Entry& entry, const KeyId& key) const noexcept {
  const KeyId& kept = entry.id;
  if (kept.kind != key.kind) return false;
  // For a Fraction this compares bit patterns, so a NaN key matches only the same NaN bits.
  if (key.kind != KeyId::Text) return kept.bits == key.bits;
  if (kept.length != key.length) return false;
  // Short keys, the usual ones, compare without a call.
  if (!fold_ && key.length <= 16) {
    for (size_t i = 0; i < key.length; ++i)
      if (kept.text[i] != key.text[i]) return false;
    return true;
  }
  return same_text(kept.text, key.text, key.length, fold_);
}

size_t DictionaryTable::slot_of(const KeyId& key, uint64_t hash) const noexcept {
  if (index_.empty()) return npos;
  const size_t mask = index_.size() - 1;
  // Probe steps grow 1, 2, 3…, so offsets are triangular numbers. The walk ends only at a kFree
  // slot or a match.
  for (size_t slot = hash & mask, probe = 1;; slot = (slot + probe++) & mask) {
    const uint32_t at = index_[slot];
    if (at == kFree) return npos;
    if (at != kGone && entries_[at].hash == hash && same(entries_[at], key)) return slot;
  }
}

size_t DictionaryTable::find(const KeyId& key) const noexcept {
  const size_t slot = slot_of(key, hash_of(key));
  return slot == npos ? npos : index_[slot];
}

void DictionaryTable::place(uint32_t position, uint64_t hash) noexcept {
  const size_t mask = index_.size() - 1;
  size_t slot = hash & mask;
  for (size_t probe = 1; index_[slot] != kFree && index_[slot] != kGone; ++probe) slot = (slot + probe) & mask;
  if (index_[slot] == kGone) --gone_;
  index_[slot] = position;
}

void DictionaryTable::rebuild(size_t slots) {
  // The new index is allocated before the swap, so a bad_alloc leaves the old index in place.
  std::vector<uint32_t, kel::RunAllocator<uint32_t>> fresh(slots, kFree);
  index_.swap(fresh);
  gone_ = 0;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].live) place(static_cast<uint32_t>(i), entries_[i].hash);
}

// Slides live entries down in order. Every position changes, so the whole index is placed again.
void DictionaryTable::compact() noexcept {
  size_t to = 0;
  for (size_t from = 0; from < entries_.size(); ++from) {
    if (!entries_[from].live) continue;
    if (to != from) {
      entries_[to] = std::move(entries_[from]);  // a text key's id points into its BSTR, which moves along
    }
    ++to;
  }
  while (entries_.size() > to) entries_.pop_back();
  // The index keeps its size, so this cannot fail.
  std::fill(index_.begin(), index_.end(), kFree);
  gone_ = 0;
  for (size_t i = 0; i < entries_.size(); ++i) place(static_cast<uint32_t>(i), entries_[i].hash);
}

size_t DictionaryTable::append(const KeyId& id, VARIANT& key, VARIANT& value) {
  // Keeps every position below kGone, so no position can be mistaken for a marker.
  if (entries_.size() >= kGone - 1) throw std::bad_alloc();
  const uint64_t hash = hash_of(id);
  // Room first: the entry and an index at most two thirds full.
  if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.empty() ? 8 : entries_.size() * 2);
  // The trigger counts gone slots, but the new size counts only live ones, so a rebuild also drops
  // the marks. Example: 16 slots holding 10 live entries: 33 > 32, so the index doubles to 32.
  if ((live_ + gone_ + 1) * 3 > index_.size() * 2) {
    size_t slots = index_.empty() ? 16 : index_.size();
    while ((live_ + 1) * 3 > slots * 2 || slots < (live_ + 1) * 2) slots *= 2;
    rebuild(slots);
  }
  Entry& entry = entries_.emplace_back();
  // Ownership moves only here, after every allocation has succeeded.
  entry.key = key;
  entry.value = value;
  VariantInit(&key);
  VariantInit(&value);
  entry.hash = hash;
  entry.id = id;
  // Points into the entry's own BSTR, because the caller's VARIANT has just been reset.
  if (id.kind == KeyId::Text) entry.id.text = entry.key.bstrVal ? entry.key.bstrVal : L"";
  entry.live = true;
  place(static_cast<uint32_t>(entries_.size() - 1), hash);
  ++live_;
  return entries_.size() - 1;
}

void DictionaryTable::erase(size_t at, VARIANT& key_out, VARIANT& value_out) noexcept {
  Entry& entry = entries_[at];
  // Finds the slot by the entry's own id and hash, before they are cleared.
  const size_t slot = slot_of(entry.id, entry.hash);
  index_[slot] = kGone;
  ++gone_;
  key_out = entry.key;
  value_out = entry.value;
  VariantInit(&entry.key);
  VariantInit(&entry.value);
  entry.live = false;
  entry.id = KeyId{};
  --live_;
  // The last removal empties both arrays, which clears all marks.
  if (live_ == 0) {
    entries_.clear();
    std::fill(index_.begin(), index_.end(), kFree);
    gone_ = 0;
  } else if (entries_.size() > 16 && live_ * 2 < entries_.size()) {
    compact();
  }
}

void DictionaryTable::rename(size_t at, const KeyId& id, VARIANT& key, VARIANT& old_key) {
  Entry& entry = entries_[at];
  const uint64_t hash = hash_of(id);
  // The old slot is marked before the new key is placed, so both keys never hold a slot at once.
  index_[slot_of(entry.id, entry.hash)] = kGone;
  ++gone_;
  old_key = entry.key;
  entry.key = key;
  VariantInit(&key);
  entry.hash = hash;
  entry.id = id;
  if (id.kind == KeyId::Text) entry.id.text = entry.key.bstrVal ? entry.key.bstrVal : L"";
  place(static_cast<uint32_t>(at), hash);
  // Renames leave marks behind; past a third of the index, start it afresh.
  if (gone_ * 3 > index_.size()) {
    std::fill(index_.begin(), index_.end(), kFree);
    gone_ = 0;
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].live) place(static_cast<uint32_t>(i), entries_[i].hash);
  }
}

DictionaryTable::Entries DictionaryTable::take_all() noexcept {
  Entries all;
  all.swap(entries_);
  // Its storage goes too: freed under the account the caller chose.
  decltype(index_)().swap(index_);
  live_ = 0;
  gone_ = 0;
  return all;
}

// Not bounds-checked: `at` must be a live position, such as one from find.
VARIANT& DictionaryTable::value_at(size_t at) noexcept { return entries_[at].value; }
const VARIANT& DictionaryTable::key_at(size_t at) const noexcept { return entries_[at].key; }

}  // namespace dictstream
