#include "components/dictstream/dictionary.h"

#include <vector>

#include "kel/com_guard.h"

namespace dictstream {

namespace {

enum : DISPID {
  kItem = 0,
  kAdd = 1,
  kExists = 2,
  kRemove = 3,
  kRemoveAll = 4,
  kCount = 5,
  kKeys = 6,
  kItems = 7,
  kKey = 8,
  kCompareMode = 9
};

const MemberName kMembers[] = {{L"Item", kItem},
                               {L"Add", kAdd},
                               {L"Exists", kExists},
                               {L"Remove", kRemove},
                               {L"RemoveAll", kRemoveAll},
                               {L"Count", kCount},
                               {L"Keys", kKeys},
                               {L"Items", kItems},
                               {L"Key", kKey},
                               {L"CompareMode", kCompareMode},
                               {L"_NewEnum", DISPID_NEWENUM}};

// The script errors classic dictionaries raise.
constexpr HRESULT kInvalidArgument = static_cast<HRESULT>(0x800A0005u);  // 5
constexpr HRESULT kDuplicateKey = static_cast<HRESULT>(0x800A01C9u);     // 457
constexpr HRESULT kElementNotFound = static_cast<HRESULT>(0x800A802Bu);  // 32811
// A dictionary every page uses keeps no object: an object belongs to the run
// and thread that made it.
constexpr HRESULT kNotShareable = static_cast<HRESULT>(0x800A01C2u);  // 450

constexpr WORD kRead = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
constexpr WORD kPut = kel::kPutFlags;

// Values to release once the lock is let go: declared before the lock
// guard, so cleared after it.
struct ReleasedLater {
  VARIANT values[2];
  ReleasedLater() noexcept {
    VariantInit(&values[0]);
    VariantInit(&values[1]);
  }
  ~ReleasedLater() {
    VariantClear(&values[0]);
    VariantClear(&values[1]);
  }
  ReleasedLater(const ReleasedLater&) = delete;
  ReleasedLater& operator=(const ReleasedLater&) = delete;
};

// An owned copy of a script's key, and what it compares by.
struct OwnedKey {
  _variant_t value;
  KeyId id;
};

// Follows a script's key to its value and reads what it compares by.
HRESULT key_arg(const VARIANT*& key, KeyId& id) {
  key = followed(key);
  return key ? key_id(*key, id) : DISP_E_TYPEMISMATCH;
}

HRESULT own_key(const VARIANT* key, OwnedKey& out) {
  key = followed(key);
  if (!key) return DISP_E_TYPEMISMATCH;
  HRESULT hr = VariantCopyInd(&out.value, key);
  if (FAILED(hr)) return hr;
  return key_id(out.value, out.id);
}

// What a value written without Set stores: an object's default value where
// it has one, as a plain assignment would; else the object.
HRESULT stored_copy(const VARIANT* value, bool let, VARIANT* out) {
  value = followed(value);
  if (!value) return DISP_E_TYPEMISMATCH;
  if (let && value->vt == VT_DISPATCH && value->pdispVal) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT plain;
    VariantInit(&plain);
    if (SUCCEEDED(value->pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &plain, nullptr,
                                          nullptr)) &&
        plain.vt != VT_DISPATCH && plain.vt != VT_UNKNOWN) {
      *out = plain;
      return S_OK;
    }
    VariantClear(&plain);
  }
  // Copied through any reference, arrays and all: the caller keeps its own.
  return VariantCopyInd(out, value);
}

// Whether a value is or holds (in an array, at any depth) an object other
// than Nothing. Arrays nested past kDepth count as holding one.
bool holds_object(const VARIANT& value, int depth = 0) {
  constexpr int kDepth = 16;
  const VARTYPE vt = value.vt;
  if (vt == VT_DISPATCH || vt == VT_UNKNOWN) return value.punkVal != nullptr;
  if (vt & VT_BYREF) return true;
  if (!(vt & VT_ARRAY)) return false;
  const VARTYPE element = vt & VT_TYPEMASK;
  if (element == VT_DISPATCH || element == VT_UNKNOWN) return true;
  if (element != VT_VARIANT || !value.parray) return false;
  if (depth == kDepth) return true;
  SAFEARRAY* array = value.parray;
  size_t count = 1;
  for (USHORT d = 0; d < array->cDims; ++d) count *= array->rgsabound[d].cElements;
  const auto* elements = static_cast<const VARIANT*>(array->pvData);
  for (size_t i = 0; i < count; ++i)
    if (holds_object(elements[i], depth + 1)) return true;
  return false;
}

bool shareable(const KeyId& id, const VARIANT& value) { return id.kind != KeyId::Object && !holds_object(value); }

// The walk For Each takes: the keys as they were when it began.
class KeyWalker final : public kel::RefCounted<IEnumVARIANT, IID_IEnumVARIANT>, public kel::RunCounted {
public:
  using Keys = std::vector<_variant_t, kel::RunAllocator<_variant_t>>;
  explicit KeyWalker(Keys keys) noexcept : keys_(std::move(keys)) {}

  HRESULT Next(ULONG celt, VARIANT* out, ULONG* fetched) override {
    ULONG n = 0;
    HRESULT hr = S_OK;
    for (; n < celt && at_ < keys_.size(); ++n, ++at_) {
      VariantInit(&out[n]);
      if (FAILED(hr = VariantCopy(&out[n], &keys_[at_]))) break;
    }
    if (fetched) *fetched = n;
    if (FAILED(hr)) return hr;
    return n < celt ? S_FALSE : S_OK;
  }
  HRESULT Skip(ULONG celt) override {
    at_ = celt > keys_.size() - at_ ? keys_.size() : at_ + celt;
    return at_ < keys_.size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT** out) override {
    if (!out) return E_POINTER;
    return com_guard([&]() -> HRESULT {
      auto* copy = new KeyWalker(Keys(keys_));
      copy->at_ = at_;
      *out = copy;
      return S_OK;
    });
  }

private:
  Keys keys_;
  size_t at_ = 0;
};

}  // namespace

HRESULT DictionaryObject::Read(const VARIANT* key, VARIANT* value, Missing missing) {
  VariantInit(value);
  KeyId id;
  HRESULT hr = key_arg(key, id);
  if (FAILED(hr)) return hr;
  std::lock_guard<DictionaryLock> hold(lock_);
  size_t at = table_.find(id);
  if (at != DictionaryTable::npos) return VariantCopy(value, &table_.value_at(at));
  if (missing == Missing::Empty) return S_OK;
  // Read as an item, a missing key is added with Empty, as classic does.
  const bool shared = shared_.load(std::memory_order_relaxed);
  if (shared && id.kind == KeyId::Object) return kNotShareable;
  kel::RunMemoryAsideScope aside(shared);
  OwnedKey owned;
  if (FAILED(hr = own_key(key, owned))) return hr;
  VARIANT empty;
  VariantInit(&empty);
  table_.append(owned.id, owned.value.GetVARIANT(), empty);
  return S_OK;
}

// Under the lock: replaces a kept key's value or appends the key. Inline:
// every store runs it.
[[gnu::always_inline]] inline HRESULT DictionaryObject::Put(const VARIANT* key, const KeyId& id, _variant_t& copy,
                                                            Existing existing, VARIANT& released) {
  size_t at = table_.find(id);
  if (at != DictionaryTable::npos) {
    if (existing == Existing::Refuse) return kDuplicateKey;
    VARIANT& kept = table_.value_at(at);
    released = kept;
    kept = copy.Detach();
    return S_OK;
  }
  OwnedKey owned;
  HRESULT hr = own_key(key, owned);
  if (FAILED(hr)) return hr;
  table_.append(owned.id, owned.value.GetVARIANT(), copy.GetVARIANT());
  return S_OK;
}

HRESULT DictionaryObject::Store(const VARIANT* key, const VARIANT* value, Existing existing, bool let) {
  KeyId id;
  HRESULT hr = key_arg(key, id);
  if (FAILED(hr)) return hr;
  // Copied charged to the run: a default value read runs the page's code.
  _variant_t copy;
  if (FAILED(hr = stored_copy(value, let, &copy.GetVARIANT()))) return hr;
  if (shared_.load(std::memory_order_acquire)) return StoreShared(key, id, copy, existing);
  ReleasedLater released;
  std::lock_guard<DictionaryLock> hold(lock_);
  // Shared since the flag was read: what it keeps from now on is checked.
  if (shared_.load(std::memory_order_relaxed) && !shareable(id, copy)) return kNotShareable;
  return Put(key, id, copy, existing, released.values[0]);
}

// The entries of a shared dictionary are made and freed with the run's
// account set aside; `value` (charged to the run) is copied once more so.
HRESULT DictionaryObject::StoreShared(const VARIANT* key, const KeyId& id, const VARIANT& value, Existing existing) {
  if (!shareable(id, value)) return kNotShareable;
  kel::RunMemoryAsideScope aside(true);
  _variant_t copy;
  HRESULT hr = VariantCopy(&copy.GetVARIANT(), &value);
  if (FAILED(hr)) return hr;
  ReleasedLater released;
  std::lock_guard<DictionaryLock> hold(lock_);
  return Put(key, id, copy, existing, released.values[0]);
}

HRESULT DictionaryObject::ShareAcrossRuns() {
  std::lock_guard<DictionaryLock> hold(lock_);
  if (shared_.load(std::memory_order_relaxed)) return S_OK;
  bool plain = true;
  table_.each([&](const VARIANT& key, const VARIANT& value) {
    if (plain && (holds_object(key) || holds_object(value))) plain = false;
  });
  if (!plain) return kNotShareable;
  // The entries made so far stay charged to the run that made them until it
  // ends; freed from now on, they are given back to none.
  shared_.store(true, std::memory_order_release);
  return S_OK;
}

DictionaryObject::~DictionaryObject() {
  if (!shared_.load(std::memory_order_acquire)) return;
  {
    kel::RunMemoryAsideScope aside(true);
    DictionaryTable::Entries gone = table_.take_all();
  }
  // The sized delete that follows gives the object's own bytes back to the
  // releasing thread's run, which never paid for them: charged here first,
  // the two cancel out.
  RunMemoryCharge(sizeof(DictionaryObject) + kel::kRunBlockOverhead);
}

HRESULT DictionaryObject::Rename(const VARIANT* key, const VARIANT* new_key) {
  KeyId id;
  HRESULT hr = key_arg(key, id);
  if (FAILED(hr)) return hr;
  const bool shared = shared_.load(std::memory_order_acquire);
  kel::RunMemoryAsideScope aside(shared);
  OwnedKey renamed;
  if (FAILED(hr = own_key(new_key, renamed))) return hr;
  if (shared && renamed.id.kind == KeyId::Object) return kNotShareable;
  ReleasedLater released;
  std::lock_guard<DictionaryLock> hold(lock_);
  size_t at = table_.find(id);
  if (at == DictionaryTable::npos) return kElementNotFound;
  if (table_.find(renamed.id) != DictionaryTable::npos) return kDuplicateKey;
  table_.rename(at, renamed.id, renamed.value.GetVARIANT(), released.values[0]);
  return S_OK;
}

HRESULT DictionaryObject::GetCount(LONG* count) {
  if (!count) return E_POINTER;
  std::lock_guard<DictionaryLock> hold(lock_);
  *count = static_cast<LONG>(table_.size());
  return S_OK;
}

HRESULT DictionaryObject::ListOf(bool keys, VARIANT* out) {
  if (!out) return E_POINTER;
  VariantInit(out);
  SAFEARRAY* array = nullptr;
  HRESULT hr = S_OK;
  {
    std::lock_guard<DictionaryLock> hold(lock_);
    SAFEARRAYBOUND bound = {static_cast<uint32_t>(table_.size()), 0};
    array = SafeArrayCreate(VT_VARIANT, 1, &bound);
    if (!array) return E_OUTOFMEMORY;
    VARIANT* elements = nullptr;
    hr = SafeArrayAccessData(array, reinterpret_cast<void**>(&elements));
    size_t i = 0;
    if (SUCCEEDED(hr))
      table_.each([&](const VARIANT& key, const VARIANT& value) {
        if (SUCCEEDED(hr)) hr = VariantCopy(&elements[i++], keys ? &key : &value);
      });
    if (elements) SafeArrayUnaccessData(array);
  }
  // The copies hold references of their own: destroying them releases no
  // object the dictionary still holds, but it waits for the lock's end.
  if (FAILED(hr)) {
    SafeArrayDestroy(array);
    return hr;
  }
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = array;
  return S_OK;
}

HRESULT DictionaryObject::Walker(VARIANT* out) {
  KeyWalker::Keys keys;
  {
    std::lock_guard<DictionaryLock> hold(lock_);
    keys.reserve(table_.size());
    table_.each([&](const VARIANT& key, const VARIANT&) { keys.emplace_back(key); });
  }
  out->vt = VT_UNKNOWN;
  out->punkVal = new KeyWalker(std::move(keys));
  return S_OK;
}

HRESULT DictionaryObject::SetCompareMode(const VARIANT* mode) {
  mode = followed(mode);
  if (!mode) return DISP_E_TYPEMISMATCH;
  _variant_t number;
  if (FAILED(VariantChangeType(&number, mode, 0, VT_I4))) return DISP_E_TYPEMISMATCH;
  std::lock_guard<DictionaryLock> hold(lock_);
  // Kept keys were hashed under the old mode.
  if (number.lVal < 0 || table_.size() > 0) return kInvalidArgument;
  compare_mode_ = number.lVal;
  table_.set_fold_case(number.lVal != 0);
  return S_OK;
}

HRESULT DictionaryObject::GetKeys(VARIANT* keys) {
  return com_guard([&] { return ListOf(true, keys); });
}

HRESULT DictionaryObject::GetItems(VARIANT* items) {
  return com_guard([&] { return ListOf(false, items); });
}

// The interface's reads leave a missing key out: Plix looks names up in its
// view without adding them.
HRESULT DictionaryObject::ReadItem(VARIANT* key, VARIANT* value) {
  if (!key || !value) return E_POINTER;
  return com_guard([&] { return Read(key, value, Missing::Empty); });
}

HRESULT DictionaryObject::StoreItem(VARIANT* key, VARIANT* value) {
  if (!key || !value) return E_POINTER;
  return com_guard([&] { return Store(key, value, Existing::Replace, false); });
}

HRESULT DictionaryObject::AddItem(VARIANT* key, VARIANT* value) {
  if (!key || !value) return E_POINTER;
  return com_guard([&] { return Store(key, value, Existing::Refuse, false); });
}

HRESULT DictionaryObject::RemoveAll() {
  kel::RunMemoryAsideScope aside(shared_.load(std::memory_order_acquire));
  DictionaryTable::Entries gone;
  std::lock_guard<DictionaryLock> hold(lock_);
  gone = table_.take_all();
  // `gone` goes after the lock: destroyed in reverse order of declaration.
  return S_OK;
}

HRESULT DictionaryObject::HasItem(VARIANT* key, VARIANT_BOOL* present) {
  if (!key || !present) return E_POINTER;
  return com_guard([&]() -> HRESULT {
    const VARIANT* k = key;
    KeyId id;
    HRESULT hr = key_arg(k, id);
    if (FAILED(hr)) return hr;
    std::lock_guard<DictionaryLock> hold(lock_);
    *present = table_.find(id) != DictionaryTable::npos ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

// Removes a kept key, releasing its entry after the lock.
HRESULT DictionaryObject::Erase(const KeyId& id) {
  ReleasedLater released;
  std::lock_guard<DictionaryLock> hold(lock_);
  size_t at = table_.find(id);
  if (at == DictionaryTable::npos) return kElementNotFound;
  table_.erase(at, released.values[0], released.values[1]);
  return S_OK;
}

HRESULT DictionaryObject::RemoveItem(VARIANT* key) {
  if (!key) return E_POINTER;
  return com_guard([&]() -> HRESULT {
    const VARIANT* k = key;
    KeyId id;
    HRESULT hr = key_arg(k, id);
    if (FAILED(hr)) return hr;
    if (shared_.load(std::memory_order_acquire)) [[unlikely]] {
      kel::RunMemoryAsideScope aside(true);
      return Erase(id);
    }
    return Erase(id);
  });
}


HRESULT DictionaryObject::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return lookup_member(kMembers, std::size(kMembers), names, count, ids);
}

HRESULT DictionaryObject::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO*, UINT*) {
  return com_guard([&] { return InvokeMember(id, flags, params, result); });
}

HRESULT DictionaryObject::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
  _variant_t ignored;
  VARIANT* out = result ? result : &ignored.GetVARIANT();
  VariantInit(out);
  const unsigned n = kel::arg_count(params);
  // Each member takes at most a key and a value: read once, references followed.
  const VARIANT* first = n > 0 ? followed(kel::script_arg(params, 0)) : nullptr;
  const VARIANT* second = n > 1 ? followed(kel::script_arg(params, 1)) : nullptr;
  const VARIANT* last = n > 1 ? followed(kel::script_arg(params, n - 1)) : first;
  // Every member but Count, RemoveAll, Keys, Items, CompareMode and For Each
  // takes a key first.
  const bool keyed = (id >= kItem && id <= kRemove) || id == kKey;
  if (keyed && n < 1) return DISP_E_BADPARAMCOUNT;
  if (keyed && !first) return DISP_E_TYPEMISMATCH;
  switch (id) {
    case kItem:
      if (flags & kPut) {
        if (n < 2) return DISP_E_BADPARAMCOUNT;
        return Store(first, last, Existing::Replace, !(flags & DISPATCH_PROPERTYPUTREF));
      }
      if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
      return Read(first, out, Missing::Add);
    case kAdd:
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      if (n < 2) return DISP_E_BADPARAMCOUNT;
      return Store(first, second, Existing::Refuse, false);
    case kExists: {
      if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
      VARIANT_BOOL present = VARIANT_FALSE;
      HRESULT hr = HasItem(const_cast<VARIANT*>(first), &present);
      if (SUCCEEDED(hr)) out->vt = VT_BOOL, out->boolVal = present;
      return hr;
    }
    case kRemove:
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      return RemoveItem(const_cast<VARIANT*>(first));
    case kKey:
      // Written only, as classic's.
      if (!(flags & DISPATCH_PROPERTYPUT)) return DISP_E_MEMBERNOTFOUND;
      if (n < 2 || !second) return DISP_E_BADPARAMCOUNT;
      return Rename(first, second);
    case kRemoveAll:
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      return RemoveAll();
    case kCount: {
      if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
      LONG count = 0;
      GetCount(&count);
      out->vt = VT_I4;
      out->lVal = count;
      return S_OK;
    }
    case kKeys:
    case kItems:
      if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
      return ListOf(id == kKeys, out);
    case kCompareMode:
      if (flags & DISPATCH_PROPERTYPUT) {
        if (n < 1 || !last) return DISP_E_BADPARAMCOUNT;
        return SetCompareMode(last);
      }
      if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
      {
        std::lock_guard<DictionaryLock> hold(lock_);
        out->lVal = compare_mode_;
      }
      out->vt = VT_I4;
      return S_OK;
    case DISPID_NEWENUM:
      if (!(flags & kRead)) return DISP_E_MEMBERNOTFOUND;
      return Walker(out);
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

}  // namespace dictstream
