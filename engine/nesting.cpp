// Per-thread run levels and the queue of deferred destructions.
#include "engine/nesting.h"

#include <new>
#include <vector>

namespace nesting {

namespace {

// Destructions nested this deep are done at once; deeper ones are queued.
constexpr int kDirectReleases = 8;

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

// Destroys what was queued, and what those destructions queue in turn, in
// the order it was released.
void drain(ThreadNesting& t) noexcept {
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

}  // namespace

namespace detail {

__thread ThreadNesting t_nesting __attribute__((tls_model("initial-exec"))) = {0, 0, nullptr};

}  // namespace detail

void destroy_last(void* object, void (*destroy)(void*)) noexcept {
  ThreadNesting& t = t_nesting;
  if (t.releases >= kDirectReleases) {
    try {
      if (!t.queue) t.queue = new std::vector<Doomed>();
      queue_of(t)->push_back(Doomed{object, destroy, t.runs});
      return;
    } catch (...) {
      // Out of memory: destroy it now, as it would have been without the queue.
    }
  }
  destroy_at(t, object, destroy);
  if (t.releases == 0 && t.queue) drain(t);
}

}  // namespace nesting
