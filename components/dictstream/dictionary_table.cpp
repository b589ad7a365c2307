#include "components/dictstream/dictionary_table.h"

#include <sys/random.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace dictstream {

namespace {

constexpr uint32_t kFree = 0xFFFFFFFFu;
constexpr uint32_t kGone = 0xFFFFFFFEu;
constexpr HRESULT kInvalidKey = static_cast<HRESULT>(0x800A0005u);  // 5 "Invalid procedure call or argument"

// The key of SipHash-1-3, drawn once per process.
struct HashKey {
  uint64_t k0, k1;
};

HashKey draw_key() noexcept {
  HashKey key{};
  if (getrandom(&key, sizeof key, 0) != static_cast<ssize_t>(sizeof key)) {
    // No entropy source: still differ between processes and runs.
    const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    key.k0 = now ^ 0x736f6d6570736575ull ^ reinterpret_cast<uintptr_t>(&key);
    key.k1 = (now * 0x9E3779B97F4A7C15ull) ^ 0x646f72616e646f6dull;
  }
  return key;
}

const HashKey g_key = draw_key();

inline uint64_t rotl(uint64_t x, int b) noexcept { return (x << b) | (x >> (64 - b)); }

// SipHash with one compression and three finalisation rounds, fed 64-bit
// words.
class Sip {
public:
  Sip() noexcept
      : v0_(g_key.k0 ^ 0x736f6d6570736575ull),
        v1_(g_key.k1 ^ 0x646f72616e646f6dull),
        v2_(g_key.k0 ^ 0x6c7967656e657261ull),
        v3_(g_key.k1 ^ 0x7465646279746573ull) {}
  void add(uint64_t m) noexcept {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }
  uint64_t finish(uint64_t tail) noexcept {
    add(tail);
    v2_ ^= 0xff;
    round();
    round();
    round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

private:
  void round() noexcept {
    v0_ += v1_;
    v1_ = rotl(v1_, 13) ^ v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16) ^ v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21) ^ v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17) ^ v2_;
    v2_ = rotl(v2_, 32);
  }
  uint64_t v0_, v1_, v2_, v3_;
};

inline uint32_t folded(wchar_t c) noexcept {
  const auto u = static_cast<uint32_t>(c);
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
  out = KeyId{};
  switch (v.vt) {
    case VT_EMPTY:
      return S_OK;
    case VT_BSTR:
      out.kind = KeyId::Text;
      out.text = v.bstrVal ? v.bstrVal : L"";
      out.length = SysStringLen(v.bstrVal);
      return S_OK;
    case VT_BOOL:
      out.kind = KeyId::Boolean;
      out.bits = v.boolVal ? 1 : 0;
      return S_OK;
    case VT_DATE:
      out.kind = KeyId::Date;
      std::memcpy(&out.bits, &v.date, sizeof v.date);
      return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN:
      return object_key(v.punkVal, out);
    case VT_I1:
      out.kind = KeyId::Integral, out.bits = v.cVal;
      return S_OK;
    case VT_UI1:
      out.kind = KeyId::Integral, out.bits = v.bVal;
      return S_OK;
    case VT_I2:
      out.kind = KeyId::Integral, out.bits = v.iVal;
      return S_OK;
    case VT_UI2:
      out.kind = KeyId::Integral, out.bits = v.uiVal;
      return S_OK;
    case VT_I4:  // the engine's Long carries all 64 bits
      out.kind = KeyId::Integral, out.bits = v.llVal;
      return S_OK;
    case VT_INT:
      out.kind = KeyId::Integral, out.bits = v.lVal;
      return S_OK;
    case VT_UI4:
    case VT_UINT:
      out.kind = KeyId::Integral, out.bits = v.ulVal;
      return S_OK;
    case VT_I8:
      out.kind = KeyId::Integral, out.bits = v.llVal;
      return S_OK;
    case VT_UI8:
      if (v.ullVal <= static_cast<ULONGLONG>(INT64_MAX)) {
        out.kind = KeyId::Integral, out.bits = static_cast<int64_t>(v.ullVal);
        return S_OK;
      }
      number_key(static_cast<double>(v.ullVal), out);
      return S_OK;
    case VT_R4:
      number_key(static_cast<double>(v.fltVal), out);
      return S_OK;
    case VT_R8:
      number_key(v.dblVal, out);
      return S_OK;
    case VT_CY:
      if (v.cyVal.int64 % 10000 == 0) {
        out.kind = KeyId::Integral, out.bits = v.cyVal.int64 / 10000;
        return S_OK;
      }
      number_key(static_cast<double>(v.cyVal.int64) / 10000.0, out);
      return S_OK;
    case VT_DECIMAL: {
      VARIANT d;
      VariantInit(&d);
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

uint64_t DictionaryTable::hash_of(const KeyId& key) const noexcept {
  Sip sip;
  if (key.kind != KeyId::Text) {
    sip.add(static_cast<uint64_t>(key.bits));
    return sip.finish(static_cast<uint64_t>(key.kind) << 56);
  }
  // Two code units a word; folded texts hash as their folded form.
  size_t i = 0;
  for (; i + 2 <= key.length; i += 2) {
    const uint64_t a = fold_ ? folded(key.text[i]) : static_cast<uint32_t>(key.text[i]);
    const uint64_t b = fold_ ? folded(key.text[i + 1]) : static_cast<uint32_t>(key.text[i + 1]);
    sip.add(a | (b << 32));
  }
  uint64_t tail = static_cast<uint64_t>(KeyId::Text) << 56 | (static_cast<uint64_t>(key.length) << 33);
  if (i < key.length) tail ^= fold_ ? folded(key.text[i]) : static_cast<uint32_t>(key.text[i]);
  return sip.finish(tail);
}

bool DictionaryTable::same(const Entry& entry, const KeyId& key) const noexcept {
  const KeyId& kept = entry.id;
  if (kept.kind != key.kind) return false;
  if (key.kind != KeyId::Text) return kept.bits == key.bits;
  return kept.length == key.length && same_text(kept.text, key.text, key.length, fold_);
}

size_t DictionaryTable::slot_of(const KeyId& key, uint64_t hash) const noexcept {
  if (index_.empty()) return npos;
  const size_t mask = index_.size() - 1;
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
  std::vector<uint32_t, kel::RunAllocator<uint32_t>> fresh(slots, kFree);
  index_.swap(fresh);
  gone_ = 0;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].live) place(static_cast<uint32_t>(i), entries_[i].hash);
}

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
  if (entries_.size() >= kGone - 1) throw std::bad_alloc();
  const uint64_t hash = hash_of(id);
  // Room first: the entry and an index at most two thirds full.
  if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.empty() ? 8 : entries_.size() * 2);
  if ((live_ + gone_ + 1) * 3 > index_.size() * 2) {
    size_t slots = index_.empty() ? 16 : index_.size();
    while ((live_ + 1) * 3 > slots * 2 || slots < (live_ + 1) * 2) slots *= 2;
    rebuild(slots);
  }
  Entry& entry = entries_.emplace_back();
  entry.key = key;
  entry.value = value;
  VariantInit(&key);
  VariantInit(&value);
  entry.hash = hash;
  entry.id = id;
  if (id.kind == KeyId::Text) entry.id.text = entry.key.bstrVal ? entry.key.bstrVal : L"";
  entry.live = true;
  place(static_cast<uint32_t>(entries_.size() - 1), hash);
  ++live_;
  return entries_.size() - 1;
}

void DictionaryTable::erase(size_t at, VARIANT& key_out, VARIANT& value_out) noexcept {
  Entry& entry = entries_[at];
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
  index_.clear();
  live_ = 0;
  gone_ = 0;
  return all;
}

VARIANT& DictionaryTable::value_at(size_t at) noexcept { return entries_[at].value; }
const VARIANT& DictionaryTable::key_at(size_t at) const noexcept { return entries_[at].key; }

}  // namespace dictstream
