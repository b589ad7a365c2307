// Last releases of objects that hold other objects, done without one native
// frame per link of a chain: past a small depth of destructions on a thread,
// the next ones wait in the thread's queue for the outermost destruction,
// which works through it in a loop. Component libraries reach it through
// DestroyReleased (kel::ChainCounted).
#include <new>
#include <vector>

#include "kel.h"

namespace {

// Destructions nested this deep are done at once; deeper ones are queued.
constexpr int kDirectDestructions = 8;

struct Doomed {
  void* object;
  void (*destroy)(void*);
};

// Plain data, so that a thread needs no destructor for it: the queue exists
// only while the outermost destruction drains it.
struct ThreadDestructions {
  int depth;
  std::vector<Doomed>* queue;
};

[[gnu::tls_model("initial-exec")]] constinit thread_local ThreadDestructions t_destructions{0, nullptr};

bool queue_destruction(ThreadDestructions& t, void* object, void (*destroy)(void*)) noexcept {
  try {
    if (!t.queue) t.queue = new std::vector<Doomed>();
    t.queue->push_back(Doomed{object, destroy});
    return true;
  } catch (...) {
    return false;
  }
}

// In the order they were released; what those destructions queue in turn
// is taken by the next round.
void drain_destructions(ThreadDestructions& t) noexcept {
  while (t.queue && !t.queue->empty()) {
    std::vector<Doomed> batch;
    batch.swap(*t.queue);
    for (const Doomed& d : batch) {
      ++t.depth;
      d.destroy(d.object);
      --t.depth;
    }
  }
  delete t.queue;
  t.queue = nullptr;
}

}  // namespace

extern "C" void DestroyReleased(void* object, void (*destroy)(void*)) {
  ThreadDestructions& t = t_destructions;
  // Without room in the queue the object is destroyed now, as without it.
  if (t.depth >= kDirectDestructions && queue_destruction(t, object, destroy)) return;
  ++t.depth;
  destroy(object);
  --t.depth;
  if (t.depth == 0 && t.queue) drain_destructions(t);
}
