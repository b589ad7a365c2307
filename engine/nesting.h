// Guards against unbounded native recursion on one thread. Script reached
// through nested host calls (Class_Initialize and Class_Terminate making
// objects, default values, components calling back) counts against one
// per-thread limit of run levels; and the last release of an engine object
// past a small depth of releases is queued and done in a loop by the
// outermost one, so a chain of any length is freed without recursion.
#pragma once

#include "kel.h"

namespace nesting {

// Nested runs of script allowed on one thread below the outermost one.
constexpr int kMaxRuns = 64;

// What a run refused by the limit returns; it reads as "Stack over flow".
constexpr HRESULT kStackOverflow = static_cast<HRESULT>(0x800703E9u);

namespace detail {

// Plain data only, so that the thread needs no destructor for it: the queue
// exists only while the outermost destruction drains it. Every script run
// counts here, so the record sits in the static TLS block (16 bytes), read
// inline without a call.
struct ThreadNesting {
  int runs;
  int releases;
  void* queue;  // the deferred destructions (nesting.cpp)
};

extern __thread ThreadNesting t_nesting __attribute__((tls_model("initial-exec")));

}  // namespace detail

// One run of script on this thread for the object's lifetime. The outermost
// run is not nested: a page may nest 64 runs below its own (Server.Execute
// allows 64 child pages).
class RunLevel {
public:
  RunLevel() noexcept : m_runs(&detail::t_nesting.runs), m_refused(++*m_runs > kMaxRuns + 1) {}
  ~RunLevel() { --*m_runs; }
  RunLevel(const RunLevel&) = delete;
  RunLevel& operator=(const RunLevel&) = delete;
  // True when this run would pass the limit: it must not start.
  bool refused() const noexcept { return m_refused; }

private:
  int* m_runs;  // the thread's count, found once
  bool m_refused;
};

namespace detail {

// Destructions nested this deep are done at once; deeper ones are queued.
constexpr int kDirectReleases = 8;

// Queues a destruction; false when the queue cannot grow (out of memory).
bool queue_destruction(void* object, void (*destroy)(void*)) noexcept;
// Destroys what was queued, and what those destructions queue in turn.
void drain_destructions() noexcept;

}  // namespace detail

// Destroys an object whose last reference just went: at once, or queued when
// the thread is already deep inside other such destructions. A queued object
// is destroyed at the run level it was released at, so script that its
// destruction runs still counts against the limit. Inline: the end of a page
// that made a thousand objects passes here a thousand times, and the
// destruction is then a direct call.
inline void destroy_last(void* object, void (*destroy)(void*)) noexcept {
  detail::ThreadNesting& t = detail::t_nesting;
  // Out of memory for the queue: destroyed now, as without the queue.
  if (t.releases >= detail::kDirectReleases && detail::queue_destruction(object, destroy)) return;
  ++t.releases;
  destroy(object);
  --t.releases;
  if (t.releases == 0 && t.queue) detail::drain_destructions();
}

template <class T>
void destroy_last(T* object) noexcept {
  destroy_last(static_cast<void*>(object), [](void* p) { delete static_cast<T*>(p); });
}

}  // namespace nesting
