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

// Plain data only, so that the thread needs no destructor for it: the queue
// exists only while the outermost destruction drains it. Every script run
// counts here, so the record sits in the static TLS block (16 bytes), read
// without a call.
struct ThreadNesting {
  int runs;
  int releases;
  std::vector<Doomed>* queue;
};

__attribute__((tls_model("initial-exec"))) thread_local ThreadNesting t_nesting{0, 0, nullptr};

void destroy_at(ThreadNesting& t, void* object, void (*destroy)(void*)) noexcept {
  ++t.releases;
  destroy(object);
  --t.releases;
}

// Destroys what was queued, and what those destructions queue in turn, in
// the order it was released.
void drain(ThreadNesting& t) noexcept {
  while (t.queue && !t.queue->empty()) {
    std::vector<Doomed> batch;
    batch.swap(*t.queue);
    for (const Doomed& d : batch) {
      int level = t.runs;
      t.runs = d.level;
      destroy_at(t, d.object, d.destroy);
      t.runs = level;
    }
  }
  delete t.queue;
  t.queue = nullptr;
}

}  // namespace

// The outermost run is not nested: a page may nest 64 runs below its own
// (Server.Execute allows 64 child pages).
RunLevel::RunLevel() noexcept : m_runs(&t_nesting.runs), m_refused(++*m_runs > kMaxRuns + 1) {}

RunLevel::~RunLevel() { --*m_runs; }

void destroy_last(void* object, void (*destroy)(void*)) noexcept {
  ThreadNesting& t = t_nesting;
  if (t.releases >= kDirectReleases) {
    try {
      if (!t.queue) t.queue = new std::vector<Doomed>();
      t.queue->push_back(Doomed{object, destroy, t.runs});
      return;
    } catch (...) {
      // Out of memory: destroy it now, as it would have been without the queue.
    }
  }
  destroy_at(t, object, destroy);
  if (t.releases == 0 && t.queue) drain(t);
}

}  // namespace nesting
