// What Execute gives: the Matches collection, each Match, its SubMatches, and
// the walkers For Each takes from the two collections. All of them read one
// MatchList, which none of them changes.
#include <new>

#include "engine/builtins/regexp_dispatch.h"
#include "engine/builtins/regexp_objects.h"

namespace regexp {

// ---------------------------------------------------------------------------
// MatchList
// ---------------------------------------------------------------------------

MatchList* MatchList::make(BSTR subject, uint32_t groups) noexcept {
  return new (std::nothrow) MatchList(subject, groups);
}

MatchList::~MatchList() {
  SysFreeString(subject_);
  RunMemoryGive(charged_);
}

void MatchList::Release() noexcept {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

HRESULT MatchList::add(const std::size_t* spans) noexcept {
  const std::size_t values = pair_count() * 2;
  const std::size_t needed = spans_.size() + values;
  if (needed > spans_.capacity()) {
    // The block at least doubles; the run is charged for it before it grows.
    const std::size_t capacity = needed > 2 * spans_.capacity() ? needed : 2 * spans_.capacity();
    const std::size_t bytes = capacity * sizeof(uint32_t);
    if (!RunMemoryCharge(bytes - charged_)) return E_OUTOFMEMORY;
    try {
      spans_.reserve(capacity);
    } catch (const std::bad_alloc&) {
      RunMemoryGive(bytes - charged_);
      return E_OUTOFMEMORY;
    }
    charged_ = bytes;
  }
  for (std::size_t k = 0; k < values; ++k)
    spans_.push_back(spans[k] == PCRE2_UNSET ? kUnset : static_cast<uint32_t>(spans[k]));
  return S_OK;
}

HRESULT MatchList::text(uint32_t match, uint32_t group, VARIANT* out) const noexcept {
  const uint32_t from = start(match, group);
  if (from == kUnset) return S_OK;  // Empty: the group took no part
  BSTR text = SysAllocStringLen(subject_ + from, end(match, group) - from);
  if (!text) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  out->bstrVal = text;
  return S_OK;
}

namespace {

constexpr DISPID kCount = 1;
constexpr DISPID kFirstIndex = 2;
constexpr DISPID kLength = 3;
constexpr DISPID kSubMatches = 4;

// A counted reference to the list for the life of the object that holds it.
class ListHold {
public:
  explicit ListHold(MatchList* list) noexcept : list_(list) { list_->AddRef(); }
  ~ListHold() { list_->Release(); }
  ListHold(const ListHold&) = delete;
  ListHold& operator=(const ListHold&) = delete;
  MatchList& operator*() const noexcept { return *list_; }
  MatchList* get() const noexcept { return list_; }

private:
  MatchList* list_;
};

// A collection is the matches of a list (kAllMatches: each item a Match
// object) or one match's groups (each item its text or Empty).
constexpr uint32_t kAllMatches = UINT32_MAX;

uint32_t items_of(const MatchList& list, uint32_t match) noexcept {
  return match == kAllMatches ? list.count() : list.groups();
}

// Item `index` (below items_of) of the collection, written into the empty `out`.
HRESULT item_of(MatchList* list, uint32_t match, uint32_t index, VARIANT* out);

// The walker For Each takes from a collection.
class ListWalker final : public kel::RefCounted<IEnumVARIANT, IID_IEnumVARIANT> {
public:
  ListWalker(MatchList* list, uint32_t match) noexcept : list_(list), match_(match) {}

  HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override {
    ULONG fetched = 0;
    HRESULT hr = S_OK;
    for (; fetched < celt && position_ < size(); ++fetched, ++position_) {
      VariantInit(&rgVar[fetched]);
      if (FAILED(hr = item_of(list_.get(), match_, position_, &rgVar[fetched]))) break;
    }
    if (pCeltFetched) *pCeltFetched = fetched;
    if (FAILED(hr)) return hr;
    return fetched < celt ? S_FALSE : S_OK;
  }
  HRESULT Skip(ULONG celt) override {
    position_ = celt > size() - position_ ? size() : position_ + static_cast<uint32_t>(celt);
    return position_ < size() ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT** out) override {
    if (!out) return E_POINTER;
    auto* copy = new (std::nothrow) ListWalker(list_.get(), match_);
    if (!copy) return E_OUTOFMEMORY;
    copy->position_ = position_;
    *out = copy;
    return S_OK;
  }

private:
  uint32_t size() const noexcept { return items_of(*list_, match_); }

  ListHold list_;
  uint32_t match_;
  uint32_t position_ = 0;
};

// Matches and SubMatches: Item(i) (the default member), Count, For Each.
class CollectionObject final : public ScriptObject {
public:
  CollectionObject(MatchList* list, uint32_t match) noexcept : list_(list), match_(match) {}

  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    static const kel::MemberName kNames[] = {
        {L"Item", DISPID_VALUE}, {L"Count", kCount}, {L"_NewEnum", DISPID_NEWENUM}};
    return ids_of(kNames, 3, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    if (kel::is_put(flags)) return DISP_E_MEMBERNOTFOUND;
    if (result) VariantInit(result);
    return member(id, params, result);
  }
  // Item(i), Count and _NewEnum, for m.SubMatches(i) too.
  HRESULT member(DISPID id, DISPPARAMS* params, VARIANT* result) {
    switch (id) {
      case DISPID_VALUE: {
        uint32_t index = 0;
        HRESULT hr = index_argument(params, items_of(*list_, match_), &index);
        if (FAILED(hr) || !result) return hr;
        return item_of(list_.get(), match_, index, result);
      }
      case kCount:
        if (kel::arg_count(params)) return DISP_E_BADPARAMCOUNT;
        put_long(result, items_of(*list_, match_));
        return S_OK;
      case DISPID_NEWENUM: {
        if (!result) return E_POINTER;
        auto* walker = new (std::nothrow) ListWalker(list_.get(), match_);
        if (!walker) return E_OUTOFMEMORY;
        result->vt = VT_UNKNOWN;
        result->punkVal = walker;
        return S_OK;
      }
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }

private:
  ListHold list_;
  uint32_t match_;
};

// One Match: Value (its default member), FirstIndex, Length, SubMatches.
class MatchObject final : public ScriptObject {
public:
  MatchObject(MatchList* list, uint32_t match) noexcept : list_(list), match_(match) {}

  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    static const kel::MemberName kNames[] = {
        {L"Value", DISPID_VALUE}, {L"FirstIndex", kFirstIndex}, {L"Length", kLength}, {L"SubMatches", kSubMatches}};
    return ids_of(kNames, 4, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    if (kel::is_put(flags)) return DISP_E_MEMBERNOTFOUND;
    if (id != DISPID_VALUE && id != kFirstIndex && id != kLength && id != kSubMatches) return DISP_E_MEMBERNOTFOUND;
    if (result) VariantInit(result);
    if (id == kSubMatches) {
      auto* groups = new (std::nothrow) CollectionObject(list_.get(), match_);
      if (!groups) return E_OUTOFMEMORY;
      // m.SubMatches(i) reads group i: the index goes to the collection.
      if (kel::arg_count(params)) {
        const HRESULT hr = groups->member(DISPID_VALUE, params, result);
        groups->Release();
        return hr;
      }
      put_object(result, groups);
      return S_OK;
    }
    if (kel::arg_count(params)) return DISP_E_BADPARAMCOUNT;
    if (!result) return S_OK;
    const MatchList& list = *list_;
    if (id == DISPID_VALUE) return list.text(match_, 0, result);
    put_long(result, id == kFirstIndex ? list.start(match_, 0) : list.end(match_, 0) - list.start(match_, 0));
    return S_OK;
  }

private:
  ListHold list_;
  uint32_t match_;
};

HRESULT item_of(MatchList* list, uint32_t match, uint32_t index, VARIANT* out) {
  if (match != kAllMatches) return list->text(match, index + 1, out);
  auto* made = new (std::nothrow) MatchObject(list, index);
  if (!made) return E_OUTOFMEMORY;
  put_object(out, made);
  return S_OK;
}

}  // namespace

IDispatch* make_matches(MatchList* list) { return new (std::nothrow) CollectionObject(list, kAllMatches); }

}  // namespace regexp
