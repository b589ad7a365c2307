// What objects and containers charge to the run memory account (api.h: Run
// memory), so that a page growing a dictionary, a JSON array or a stream
// without end meets its run's budget as a page growing a text does: the
// statement fails with error 7, and the process never runs out of memory.
//
// Three forms, for three kinds of owner:
// - RunAllocator, the allocator of a container a run grows (a dictionary's
//   entries, a JSON array's elements, a stream's bytes): every block the
//   container takes is charged, every block it frees given back;
// - RunCharge, the bytes a store of plain standard types holds (fetched
//   rows, a page controller's messages), charged as it grows and given back
//   when it goes;
// - RunCounted, a base whose objects' own bytes count (a JSON object), and
//   run_charge_or_throw and run_give for objects made another way.
//
// A charge the budget refuses throws std::bad_alloc, which the COM method
// turns into E_OUTOFMEMORY as any failed allocation; the refusal is noted,
// so that the script reads error 7 it may trap. The account is the thread's
// (a block freed on another thread, or by another run, gives back to that
// thread's account, never below nothing), so an allocator keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// Free of the COM types, for the database library's files that include the
// ODBC headers (the same definition as kel/types.h's).
#define KEL_API __attribute__((visibility("default")))

extern "C" {

// Charges `bytes` of an object's or a container's storage to the thread's
// account: 1, or 0 with nothing charged when that would pass the budget
// (the refusal noted for RunMemoryTakeRefusal). RunMemoryGive gives back
// what a charge took once that storage is freed; the two must agree.
KEL_API int RunMemoryCharge(size_t bytes);
KEL_API void RunMemoryGive(size_t bytes);
// A block of `bytes` charged to the thread's account (with the block's
// overhead, kel::kRunBlockOverhead): null, with nothing charged, when the
// budget (noted as above) or the heap refuses it. RunMemoryFree frees such
// a block and gives back what its allocation charged.
KEL_API void* RunMemoryAllocate(size_t bytes);
KEL_API void RunMemoryFree(void* block, size_t bytes);

// The thread's account set aside: until RunMemoryRestore, what the thread
// makes and frees counts against no run. For storage no run owns (a
// dictionary kept in Application, used and freed by every page), whose bytes
// would otherwise be charged to one run and given back to another.
struct RunMemoryAside {
  int64_t left;
  int64_t budget;
  int open;
  int refused;
};
KEL_API void RunMemorySetAside(struct RunMemoryAside* saved);
KEL_API void RunMemoryRestore(const struct RunMemoryAside* saved);
}

namespace kel {

// What a block costs the heap besides its bytes (the allocator's rounding
// and bookkeeping), charged with it so that many small blocks count
// (RunMemoryAllocate adds it; other charges add it themselves).
constexpr std::size_t kRunBlockOverhead = 16;

// Charges `bytes`; std::bad_alloc when the run's budget refuses them.
inline void run_charge_or_throw(std::size_t bytes) {
  if (!RunMemoryCharge(bytes)) throw std::bad_alloc();
}

inline void run_give(std::size_t bytes) noexcept { RunMemoryGive(bytes); }

// A standard allocator whose blocks count against the run's budget.
template <class T>
struct RunAllocator {
  using value_type = T;

  RunAllocator() noexcept = default;
  template <class U>
  RunAllocator(const RunAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T) / 2) throw std::bad_alloc();
    void* block = RunMemoryAllocate(n * sizeof(T));
    if (!block) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* p, std::size_t n) noexcept { RunMemoryFree(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const RunAllocator<U>&) const noexcept {
    return true;
  }
};

// A base of a class whose objects count their own bytes against the run's
// budget (new refused past it throws std::bad_alloc; new (std::nothrow)
// gives null). The sized delete gives back what the object's new charged,
// which a virtual destructor makes the most derived class's size.
struct RunCounted {
  static void* operator new(std::size_t size) {
    void* block = RunMemoryAllocate(size);
    if (!block) throw std::bad_alloc();
    return block;
  }
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return RunMemoryAllocate(size); }
  static void operator delete(void* block, std::size_t size) noexcept { RunMemoryFree(block, size); }
};

// The account set aside for a scope when `active` (RunMemorySetAside).
class RunMemoryAsideScope {
public:
  explicit RunMemoryAsideScope(bool active) noexcept : active_(active) {
    if (active_) [[unlikely]]
      RunMemorySetAside(&saved_);
  }
  ~RunMemoryAsideScope() {
    if (active_) [[unlikely]]
      RunMemoryRestore(&saved_);
  }
  RunMemoryAsideScope(const RunMemoryAsideScope&) = delete;
  RunMemoryAsideScope& operator=(const RunMemoryAsideScope&) = delete;

private:
  bool active_;
  RunMemoryAside saved_;  // filled only when active: most scopes are not
};

// Bytes a store holds, charged to the run that grows it and given back when
// the store goes (or shrinks). The store decides what its bytes are; charge
// and give-back agree because this holder keeps the sum.
class RunCharge {
public:
  RunCharge() noexcept = default;
  RunCharge(RunCharge&& other) noexcept : bytes_(std::exchange(other.bytes_, 0)) {}
  RunCharge& operator=(RunCharge&& other) noexcept {
    if (this != &other) {
      run_give(bytes_);
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }
  RunCharge(const RunCharge&) = delete;
  RunCharge& operator=(const RunCharge&) = delete;
  ~RunCharge() { run_give(bytes_); }

  // Charges `bytes` more; false, with nothing charged, when the budget
  // refuses them.
  bool add(std::size_t bytes) noexcept {
    if (!RunMemoryCharge(bytes)) return false;
    bytes_ += bytes;
    return true;
  }
  void add_or_throw(std::size_t bytes) {
    if (!add(bytes)) throw std::bad_alloc();
  }
  // Gives back `bytes` of what was charged (at most all of it).
  void remove(std::size_t bytes) noexcept {
    if (bytes > bytes_) bytes = bytes_;
    bytes_ -= bytes;
    run_give(bytes);
  }
  // Charges or gives back the difference, so that the holder stands at
  // `bytes`; false, with nothing changed, when the budget refuses a growth.
  bool set(std::size_t bytes) noexcept {
    if (bytes > bytes_) return add(bytes - bytes_);
    remove(bytes_ - bytes);
    return true;
  }
  std::size_t bytes() const noexcept { return bytes_; }

private:
  std::size_t bytes_ = 0;
};

}  // namespace kel
