/*
 * A TextSnapshot charges the run's memory budget for a copied list of texts and gives the charge
 * back when destroyed. Walkers cloned from one another share it through a shared_ptr, each with
 * its own position. new_text_walker fills the snapshot before making a walker, so a refused charge
 * answers E_OUTOFMEMORY with no walker made.
 */
#include "objects/text_walker.h"

#include <algorithm>

#include "kel/run_memory.h"
#include "objects/dispatch_toolkit.h"

namespace ombrisa {

namespace {

// A text of the snapshot costs its characters and its place in the list.
uint64_t snapshot_bytes(const std::vector<std::string>& texts) {
  // Counts the list's slots plus capacity+1 bytes for each text over 15 bytes of capacity. For
  // example, capacity 2 with one text of capacity 20 costs 2*sizeof(std::string)+21.
  uint64_t bytes = texts.capacity() * sizeof(std::string);
  for (const std::string& text : texts) bytes += text.capacity() > 15 ? text.capacity() + 1 : 0;
  return bytes;
}

}  // namespace

TextSnapshot::~TextSnapshot() {
  if (charged_) RunMemoryGive(charged_);
}

bool TextSnapshot::take(std::vector<std::string> texts) {
  const uint64_t bytes = snapshot_bytes(texts);
  // An empty list with no capacity charges nothing. A refusal keeps nothing and leaves charged_ at
  // 0, so the destructor gives nothing back.
  if (bytes && !RunMemoryCharge(bytes)) return false;
  texts_ = std::move(texts);
  charged_ = bytes;
  return true;
}

HRESULT new_text_walker(std::vector<std::string> texts, IUnknown** walker) {
  if (!walker) return E_POINTER;
  *walker = nullptr;
  auto snapshot = std::make_shared<TextSnapshot>();
  if (!snapshot->take(std::move(texts))) return E_OUTOFMEMORY;
  *walker = new TextWalker(std::move(snapshot));
  return S_OK;
}

HRESULT walk_texts(std::vector<std::string> texts, VARIANT* result) {
  if (!result) return E_POINTER;
  IUnknown* walker = nullptr;
  HRESULT hr = new_text_walker(std::move(texts), &walker);
  if (FAILED(hr)) return hr;
  VariantInit(result);
  result->vt = VT_UNKNOWN;
  result->punkVal = walker;
  return S_OK;
}

TextWalker::TextWalker(Snapshot texts, uint64_t position) : texts_(std::move(texts)), position_(position) {}

HRESULT TextWalker::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IEnumVARIANT) return E_NOINTERFACE;
  *ppv = static_cast<IEnumVARIANT*>(this);
  AddRef();
  return S_OK;
}

ULONG TextWalker::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG TextWalker::Release() {
  // fetch_sub returns the count before the drop, so the release that takes it from 1 deletes.
  uint32_t before = refs_.fetch_sub(1, std::memory_order_acq_rel);
  if (before == 1) delete this;
  return before - 1;
}

HRESULT TextWalker::Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) {
  return com_guard([&]() -> HRESULT {
    if (pCeltFetched) *pCeltFetched = 0;
    if (!rgVar && celt != 0) return E_POINTER;
    // A null count is allowed only when exactly one element is asked for.
    if (!pCeltFetched && celt != 1) return E_POINTER;
    const std::vector<std::string>& texts = texts_->texts();
    ULONG done = 0;
    while (done < celt && position_ < texts.size()) {
      if (FAILED(set_bstr(&rgVar[done], texts[position_]))) {
        if (pCeltFetched) *pCeltFetched = done;
        return E_OUTOFMEMORY;
      }
      ++position_;
      ++done;
    }
    if (pCeltFetched) *pCeltFetched = done;
    // For example, three texts at position 2 asked for two: one is filled, the count is 1, and the
    // answer is S_FALSE.
    return done == celt ? S_OK : S_FALSE;
  });
}

HRESULT TextWalker::Skip(ULONG celt) {
  const uint64_t size = texts_->texts().size();
  // The min keeps a position past the end from underflowing. Size 5, position 3 and celt 4 step 2
  // and answer S_FALSE.
  uint64_t remaining = size - std::min<uint64_t>(position_, size);
  uint64_t step = std::min<uint64_t>(celt, remaining);
  position_ += step;
  return step < celt ? S_FALSE : S_OK;
}

HRESULT TextWalker::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT TextWalker::Clone(IEnumVARIANT** ppEnum) {
  return com_guard([&]() -> HRESULT {
    if (!ppEnum) return E_POINTER;
    *ppEnum = new TextWalker(texts_, position_);
    return S_OK;
  });
}

}  // namespace ombrisa
