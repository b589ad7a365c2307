// The count of a library's live objects that DllCanUnloadNow reads. One
// shared atomic counter bounced its cache line between every thread that
// makes and frees objects (a data page makes a Field per cell); each thread
// counts in a slot of its own instead. An object gives back to the slot it
// took from, whatever thread frees it, so no slot ever holds less than the
// objects it counted that still live, and "any slot non-zero" is exact.
#pragma once

#include <atomic>
#include <cstdint>

namespace kel {

class LiveCount {
public:
  // Counts one object; the answer is the slot to give back to.
  unsigned char add() {
    unsigned char slot = own_slot();
    slots_[slot].count.fetch_add(1);
    return slot;
  }
  void remove(unsigned char slot) { slots_[slot].count.fetch_sub(1); }
  bool any() const {
    for (const Slot& s : slots_)
      if (s.count.load() != 0) return true;
    return false;
  }

private:
  static constexpr unsigned kSlots = 16;
  struct alignas(64) Slot {
    std::atomic<int64_t> count{0};
  };
  // Threads take slots in turn, so the first few never share one.
  static unsigned char own_slot() {
    static std::atomic<unsigned> next{0};
    thread_local unsigned char slot = static_cast<unsigned char>(next.fetch_add(1) % kSlots);
    return slot;
  }

  Slot slots_[kSlots];
};

}  // namespace kel
