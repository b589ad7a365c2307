// A few entries a thread remembers, the oldest overwritten first: what the
// registry, the library loader and object creation keep of their last answers.
#pragma once

template <typename Entry, int kCount>
struct RecentEntries {
  Entry entries[kCount];
  int next = 0;

  Entry* begin() { return entries; }
  Entry* end() { return entries + kCount; }
  // The slot to fill next: the oldest entry.
  Entry& take() {
    Entry& slot = entries[next];
    next = (next + 1) % kCount;
    return slot;
  }
};
