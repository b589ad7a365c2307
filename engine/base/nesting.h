// Guards against unbounded native recursion on one thread. Script reached
// through nested host calls (Class_Initialize and Class_Terminate making
// objects, default values, components calling back) counts against one
// per-thread limit of run levels; calls from script to a script object's
// members count against a deeper limit of their own, as deep as procedures
// nest; no run starts once the thread's native stack runs low. And the last
// release of an engine object past a small depth of releases is queued and
// done in a loop by the outermost one, so a chain of any length is freed
// without recursion.
#pragma once

#include <cstddef>

#include "kel.h"

namespace nesting {

// Nested runs of script allowed on one thread below the outermost one.
constexpr int kMaxRuns = 64;

// Nested calls from script to script objects' members (methods, properties,
// default members) on one thread: past the depth procedures reach, where the
// value stack of a run ends their recursion (226 levels of F = 1 + F(n - 1)).
constexpr int kMaxMemberRuns = 240;

// Native stack a run leaves for the work of its own level (built-ins,
// copies of nested arrays, the parser of Execute text); sanitizers' red
// zones make every frame larger.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kStackReserve = 640 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t kStackReserve = 640 * 1024;
#else
constexpr std::size_t kStackReserve = 128 * 1024;
#endif
#else
constexpr std::size_t kStackReserve = 128 * 1024;
#endif

// What a run refused by the limit returns; it reads as error 28 "Out of
// stack space".
constexpr HRESULT kStackOverflow = static_cast<HRESULT>(0x800703E9u);

namespace detail {

// Plain data only, so that the thread needs no destructor for it: the queue
// exists only while the outermost destruction drains it. Every script run
// counts here, so the record sits in the static TLS block, read inline
// without a call.
struct ThreadNesting {
  int runs;
  int releases;
  void* queue;        // the deferred destructions (nesting.cpp)
  int members;        // runs of members called from script
  bool memberCall;    // the next run is a member called from script (MemberCall)
  const char* floor;  // no run starts below this stack address; null until known
};

extern __thread ThreadNesting t_nesting __attribute__((tls_model("initial-exec")));

constexpr unsigned kRefusedRun = 1;
constexpr unsigned kMemberRun = 2;

// Whether the thread's native stack has less than the reserve left (its
// floor found once per thread).
bool stack_low() noexcept;
// The run of a member called from script starts: kMemberRun, and
// kRefusedRun past the members' limit or on a low stack. Out of line, as its
// end: a run that kept the thread's record at hand would take the run loop a
// register.
unsigned enter_member_run() noexcept;
void leave_member_run() noexcept;
// Any other run starts: kRefusedRun past the limit of nested runs; only runs
// inside member calls, which nest deep, look at the stack.
inline unsigned enter_host_run() noexcept {
  if (++t_nesting.runs > kMaxRuns + 1) return kRefusedRun;
  return t_nesting.members != 0 && stack_low() ? kRefusedRun : 0u;
}

}  // namespace detail

// One run of script on this thread for the object's lifetime. The outermost
// run is not nested: a page may nest 64 runs below its own (Server.Execute
// allows 64 child pages). A run that a MemberCall announced counts as a
// member's instead.
class RunLevel {
public:
  // `member`: a member called from script, whatever was announced.
  explicit RunLevel(bool member = false) noexcept
      : m_state(member || detail::t_nesting.memberCall ? detail::enter_member_run() : detail::enter_host_run()) {}
  ~RunLevel() {
    if (m_state & detail::kMemberRun)
      detail::leave_member_run();
    else
      --detail::t_nesting.runs;
  }
  RunLevel(const RunLevel&) = delete;
  RunLevel& operator=(const RunLevel&) = delete;
  // True when this run would pass the limit: it must not start.
  bool refused() const noexcept { return m_state & detail::kRefusedRun; }

private:
  unsigned m_state;
};

// Announces that the call made while it lives is script calling a script
// object's member: the run it starts counts against the members' limit.
class MemberCall {
public:
  MemberCall() noexcept { detail::t_nesting.memberCall = true; }
  ~MemberCall() { detail::t_nesting.memberCall = false; }
  MemberCall(const MemberCall&) = delete;
  MemberCall& operator=(const MemberCall&) = delete;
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
