/*
 * Looks a pattern up by hash, flags and text, compiling and keeping it on a miss, and evicts the
 * least recently used entries, found by the tick stamped on each use, to stay within the count and
 * byte limits.
 */
#include "engine/builtins/regexp_cache.h"

#include <functional>
#include <new>

namespace regexp {

HRESULT PatternCache::get(std::wstring_view pattern, uint8_t flags, PatternRef* out) {
  // The flags are folded into the hash, but the scan still compares flags and text, so a collision
  // costs only a comparison.
  const std::size_t hash = std::hash<std::wstring_view>{}(pattern) ^ flags;
  for (Entry& e : entries_) {
    if (e.hash != hash || e.flags != flags || e.pattern != pattern) continue;
    e.used = ++tick_;
    *out = e.compiled;
    return S_OK;
  }
  HRESULT hr = compile_pattern(pattern, flags, out);
  if (FAILED(hr)) return hr;
  const std::size_t bytes = (*out)->bytes() + pattern.size() * sizeof(wchar_t);
  // An entry weighs its compiled bytes plus its text; one above kMaxEntryBytes is handed out but
  // not kept.
  if (bytes > kMaxEntryBytes) return S_OK;
  try {
    make_room(bytes);
    entries_.push_back(Entry{std::wstring(pattern), flags, hash, ++tick_, *out});
    bytes_ += bytes;
  } catch (const std::bad_alloc&) {
    // Not kept: the caller has its pattern all the same.
  }
  return S_OK;
}

void PatternCache::make_room(std::size_t bytes) {
  while (!entries_.empty() && (entries_.size() >= kMaxEntries || bytes_ + bytes > kMaxBytes)) {
    std::size_t oldest = 0;
    for (std::size_t i = 1; i < entries_.size(); ++i)
      if (entries_[i].used < entries_[oldest].used) oldest = i;
    bytes_ -= entries_[oldest].compiled->bytes() + entries_[oldest].pattern.size() * sizeof(wchar_t);
    // Moving the last entry into the freed slot breaks the order, which is harmless because age is
    // read from the tick.
    entries_[oldest] = std::move(entries_.back());
    entries_.pop_back();
  }
}

}  // namespace regexp
