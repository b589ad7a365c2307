// The script objects of the dialect's regular expressions: RegExp (made by
// `New RegExp`, `CreateObject("VBScript.RegExp")` and
// `Server.CreateObject`, all through the engine library's class factory),
// the Matches collection its Execute gives, each Match and its SubMatches.
// A RegExp called while a script runs on the thread takes its compiled
// pattern from that engine's cache and stops a long walk when that run is
// interrupted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/builtins/regexp_pattern.h"

namespace regexp {

// {80918DB4-053D-4D6F-AC31-8FB7869C60E2}, reached by the ProgIDs
// VBScript.RegExp (CreateObject) and Corvale.RegExp (New RegExp).
inline constexpr CLSID CLSID_RegExp = {0x80918DB4, 0x053D, 0x4D6F, {0xAC, 0x31, 0x8F, 0xB7, 0x86, 0x9C, 0x60, 0xE2}};

// A new RegExp object (Pattern "", no flags) answering `riid`.
HRESULT create_regexp(REFIID riid, void** ppv);

// What one Execute found: the text searched (held, never copied) and where
// each match and each of its groups lie. Made whole before the script sees
// it, then never changed; the collection, its Match and SubMatches objects
// and their walkers share it on any thread. The spans count against the
// memory budget of the run that made it.
class MatchList {
public:
  // A new list over `subject` (the list takes the reference) for a pattern
  // of `groups` capture groups; null when out of memory.
  static MatchList* make(BSTR subject, uint32_t groups) noexcept;
  void AddRef() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept;

  // Appends a match from a search's offsets (1 + groups pairs, PCRE2_UNSET
  // for a group that took no part). E_OUTOFMEMORY when the budget refuses it.
  HRESULT add(const std::size_t* spans) noexcept;

  uint32_t count() const noexcept { return static_cast<uint32_t>(spans_.size() / pair_count() / 2); }
  uint32_t groups() const noexcept { return groups_; }
  // Where group `group` (0: the whole match) of match `match` lies; kUnset
  // both for a group that took no part.
  uint32_t start(uint32_t match, uint32_t group) const noexcept { return spans_[at(match, group)]; }
  uint32_t end(uint32_t match, uint32_t group) const noexcept { return spans_[at(match, group) + 1]; }
  // The text of that group: a text, or Empty for a group that took no part.
  HRESULT text(uint32_t match, uint32_t group, VARIANT* out) const noexcept;

private:
  MatchList(BSTR subject, uint32_t groups) noexcept : subject_(subject), groups_(groups) {}
  ~MatchList();
  std::size_t pair_count() const noexcept { return std::size_t(groups_) + 1; }
  std::size_t at(uint32_t match, uint32_t group) const noexcept {
    return (std::size_t(match) * pair_count() + group) * 2;
  }

  std::atomic<uint32_t> refs_{1};
  BSTR subject_;
  uint32_t groups_;
  std::vector<uint32_t> spans_;  // per match: start and end of the match, then of each group
  std::size_t charged_ = 0;      // the bytes of spans_' block charged to the run
};

// The collection Execute gives for `list` (it takes a reference of its own).
IDispatch* make_matches(MatchList* list);

}  // namespace regexp
