// The compiled patterns an engine keeps, so that a page that makes its
// RegExp anew on every request (and a loop that sets Pattern again) compiles
// each pattern once per engine. An engine is driven by one thread at a
// time, so the cache takes no lock; the patterns it hands out are shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/builtins/regexp_pattern.h"

namespace regexp {

class PatternCache {
public:
  // At most this many patterns, holding at most kMaxBytes together; a
  // pattern larger than kMaxEntryBytes is compiled for its object alone.
  static constexpr std::size_t kMaxEntries = 64;
  static constexpr std::size_t kMaxBytes = std::size_t(1) << 20;
  static constexpr std::size_t kMaxEntryBytes = std::size_t(256) << 10;

  // The pattern compiled with `flags`: from the cache, or compiled and kept
  // (the least recently used going when the cache is full). The failures of
  // compile_pattern; a pattern that does not compile is not kept.
  HRESULT get(std::wstring_view pattern, uint8_t flags, PatternRef* out);

  std::size_t size() const noexcept { return entries_.size(); }

private:
  struct Entry {
    std::wstring pattern;
    uint8_t flags;
    std::size_t hash;
    uint64_t used;  // the tick of its last use; the smallest goes first
    PatternRef compiled;
  };
  void make_room(std::size_t bytes);

  std::vector<Entry> entries_;
  std::size_t bytes_ = 0;
  uint64_t tick_ = 0;
};

}  // namespace regexp
