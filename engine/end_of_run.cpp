// What the end of a run releases. A reset or close of the engine lets go of
// the page's values in the order the reset destroys them, one value at a
// time and while every variable is still in place, so a Class_Terminate that
// reads, writes or creates page variables, calls page procedures or makes
// objects works against a whole scope. Then the script objects the run made
// that are still alive (objects that refer to each other, objects kept
// outside the page) are retired: they are dead to callers from then on, and
// their members are released without running script, which frees cycles.
#include <atomic>
#include <cstring>
#include <thread>

#include "engine/processor.h"
#include "engine/values.h"

namespace {

// Rounds of releases that Class_Terminate may run in: a terminator may store
// new objects in page variables, which the next round releases. Past this,
// whatever is left goes without running script.
constexpr int kScriptedRounds = 16;

// Rounds once no script runs: only a component calling back into the engine
// could put a value back, and that is not waited for without bound.
constexpr int kPlainRounds = 4;

// Releases the value in `slot` when its release may run script. The value
// leaves its slot first, so whatever runs meanwhile finds the slot Empty,
// never half released.
bool release_one(VARIANT& slot) noexcept {
  if (releases_plainly(slot.vt)) return false;
  VARIANT doomed;
  std::memcpy(&doomed, &slot, sizeof(VARIANT));
  slot.vt = VT_EMPTY;
  VariantClear(&doomed);
  return true;
}

// Takes one more reference unless the last one is already gone (the object
// is being destroyed, possibly on another thread).
bool hold_if_alive(std::atomic<int32_t>& refs) noexcept {
  int32_t n = refs.load(std::memory_order_acquire);
  while (n > 0 && !refs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) {
  }
  return n > 0;
}

}  // namespace

// Value stack (top first), then the frames (the innermost first): slots in
// order, names created at run time, With objects, looked-up objects; then the
// captured values. The same order the reset destroys them in.
bool CProcessor::release_held_values() noexcept {
  bool released = false;
  for (std::size_t i = m_run.stack.size(); i-- > 0;)
    if (i < m_run.stack.size()) released |= release_one(m_run.stack[i]);
  for (std::size_t f = m_run.scope.size(); f-- > 0;)
    for (std::size_t i = 0; f < m_run.scope.size() && i < m_run.scope[f].size(); ++i)
      released |= release_one(m_run.scope[f][i]);
  for (std::size_t f = m_run.atdim.size(); f-- > 0;) {
    if (f >= m_run.atdim.size()) continue;
    AtDim& names = m_run.atdim[f];
    // Names are never removed while a run lives, so the walk survives a
    // terminator that creates one (it is seen by the next round).
    for (auto it = names.end(); it != names.begin();) {
      --it;
      released |= release_one(it->second);
    }
  }
  for (std::size_t f = m_run.with.size(); f-- > 0;)
    for (std::size_t i = f < m_run.with.size() ? m_run.with[f].size() : 0; i-- > 0;)
      if (f < m_run.with.size() && i < m_run.with[f].size()) released |= release_one(m_run.with[f][i]);
  for (std::size_t f = m_run.m_ctx.size(); f-- > 0;) {
    while (f < m_run.m_ctx.size() && !m_run.m_ctx[f].empty()) {
      IDispatch* object = m_run.m_ctx[f].back();
      m_run.m_ctx[f].pop_back();
      if (object) {
        object->Release();
        released = true;
      }
    }
  }
  for (std::size_t i = 0; i < m_run.cdim.size(); ++i) released |= release_one(m_run.cdim[i]);
  return released;
}

void CProcessor::release_run_values() noexcept {
  if (m_run.m_engine.engine) return;  // only the engine's own processor ends runs
  for (int round = 0; round < kScriptedRounds && release_held_values(); ++round) {
  }
  // The run's script objects are dead to callers from here on: their
  // terminators no longer run.
  m_run.m_engineGeneration.fetch_add(1, std::memory_order_acq_rel);
  for (int round = 0; round < kPlainRounds && release_held_values(); ++round) {
  }
  release_script_objects();
}

// Every listed object still alive is held and taken off the list, then its
// members are released; releasing them may free other objects of the list,
// which is why each is held until its own turn is over. An object whose last
// reference is already gone is left to its destructor.
void CProcessor::release_script_objects() noexcept {
  CProcessor* retired = nullptr;
  {
    EngineSide& side = *m_run.m_engineSide;
    ObjectsLock lock(side.objectsLock);
    CProcessor* next = nullptr;
    for (CProcessor* object = side.objects; object; object = next) {
      next = object->m_run.m_nextObject;
      if (!hold_if_alive(object->m_run.m_ref)) continue;
      if (object->m_run.m_prevObject)
        object->m_run.m_prevObject->m_run.m_nextObject = next;
      else
        side.objects = next;
      if (next) next->m_run.m_prevObject = object->m_run.m_prevObject;
      object->m_run.m_listed = false;
      object->m_run.m_prevObject = nullptr;
      object->m_run.m_nextObject = retired;
      retired = object;
    }
  }
  while (retired) {
    CProcessor* object = retired;
    retired = object->m_run.m_nextObject;
    object->m_run.m_nextObject = nullptr;
    for (int round = 0; round < kPlainRounds && object->release_held_values(); ++round) {
    }
    object->clear_dispids();
    object->Release();
  }
}
