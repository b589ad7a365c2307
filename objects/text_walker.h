// For Each over the intrinsic objects' collections (the keys of the request
// collections, cookies, Session and Application, the values of a repeated
// field, a cookie's sub-keys): the texts copied when the walk starts, so that
// what the loop's body adds or removes changes nothing of the walk, each text
// once in the collection's order. The copy counts against the run's memory
// budget while it lives, so a flood of keys is the run's error 7 rather than
// the process's memory.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "kel.h"

namespace ombrisa {

// The texts of one walk; clones of a walker share them.
class TextSnapshot {
public:
  // Empty and charged nothing until `take`.
  TextSnapshot() = default;
  TextSnapshot(const TextSnapshot&) = delete;
  TextSnapshot& operator=(const TextSnapshot&) = delete;
  ~TextSnapshot();

  // Keeps `texts`, charging the run for them: false (nothing kept) when the
  // run's budget refuses.
  bool take(std::vector<std::string> texts);
  const std::vector<std::string>& texts() const { return texts_; }

private:
  std::vector<std::string> texts_;
  uint64_t charged_ = 0;  // given back to the run when the snapshot goes
};

class TextWalker final : public IEnumVARIANT {
public:
  using Snapshot = std::shared_ptr<const TextSnapshot>;
  explicit TextWalker(Snapshot texts, uint64_t position = 0);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override;
  HRESULT Skip(ULONG celt) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumVARIANT** ppEnum) override;

private:
  ~TextWalker() = default;
  std::atomic<uint32_t> refs_{1};
  Snapshot texts_;
  uint64_t position_;
};

// A new walker over `texts` (one reference, the caller's); E_OUTOFMEMORY when
// the run's budget refuses the copy.
HRESULT new_text_walker(std::vector<std::string> texts, IUnknown** walker);

// DISPID_NEWENUM's answer: the walker as VT_UNKNOWN in `result`.
HRESULT walk_texts(std::vector<std::string> texts, VARIANT* result);

}  // namespace ombrisa
