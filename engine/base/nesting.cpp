// Per-thread run levels and the queue of deferred destructions.
#include "engine/base/nesting.h"

#include <pthread.h>

#include <new>
#include <vector>

namespace nesting {

namespace {

struct Doomed {
  void* object;
  void (*destroy)(void*);
  int level;
};

using detail::t_nesting;
using detail::ThreadNesting;

std::vector<Doomed>* queue_of(const ThreadNesting& t) noexcept { return static_cast<std::vector<Doomed>*>(t.queue); }

void destroy_at(ThreadNesting& t, void* object, void (*destroy)(void*)) noexcept {
  ++t.releases;
  destroy(object);
  --t.releases;
}

// The lowest address of this thread's native stack plus the reserve; the
// bottom of the address space when it cannot be known.
const char* stack_floor() noexcept {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return reinterpret_cast<const char*>(1);
  void* low = nullptr;
  std::size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &low, &size) == 0 && low && size > kStackReserve;
  pthread_attr_destroy(&attr);
  // A stack smaller than the reserve is not guarded: it could start no run at all.
  return known ? static_cast<const char*>(low) + kStackReserve : reinterpret_cast<const char*>(1);
}

}  // namespace

namespace detail {

__thread ThreadNesting t_nesting __attribute__((tls_model("initial-exec"))) = {0, 0, nullptr, 0, false, nullptr};

bool queue_destruction(void* object, void (*destroy)(void*)) noexcept {
  ThreadNesting& t = t_nesting;
  try {
    if (!t.queue) t.queue = new std::vector<Doomed>();
    queue_of(t)->push_back(Doomed{object, destroy, t.runs});
    return true;
  } catch (...) {
    return false;
  }
}

// In the order it was released.
void drain_destructions() noexcept {
  ThreadNesting& t = t_nesting;
  while (t.queue && !queue_of(t)->empty()) {
    std::vector<Doomed> batch;
    batch.swap(*queue_of(t));
    for (const Doomed& d : batch) {
      int level = t.runs;
      t.runs = d.level;
      destroy_at(t, d.object, d.destroy);
      t.runs = level;
    }
  }
  delete queue_of(t);
  t.queue = nullptr;
}

bool stack_low() noexcept {
  ThreadNesting& t = t_nesting;
  if (!t.floor) [[unlikely]]
    t.floor = stack_floor();
  return static_cast<const char*>(__builtin_frame_address(0)) < t.floor;
}

unsigned enter_member_run() noexcept {
  ThreadNesting& t = t_nesting;
  t.memberCall = false;
  return kMemberRun | (++t.members > kMaxMemberRuns || stack_low() ? kRefusedRun : 0u);
}

void leave_member_run() noexcept { --t_nesting.members; }

}  // namespace detail

}  // namespace nesting
