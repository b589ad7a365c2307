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

#include "engine/run/processor.h"
#include "engine/base/values.h"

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
  const bool pageArrays = !m_run.m_engine.engine && m_run.m_engineSide;
  for (std::size_t f = m_run.scope.size(); f-- > 0;)
    for (std::size_t i = 0; f < m_run.scope.size() && i < m_run.scope[f].size(); ++i) {
      VARIANT& slot = m_run.scope[f][i];
      if (f == 0 && pageArrays && slot.vt == (VT_ARRAY | VT_VARIANT) && keep_page_array(i, slot))
        released = true;
      else
        released |= release_one(slot);
    }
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

bool CProcessor::keep_page_array(std::size_t slot, VARIANT& value) noexcept {
  SAFEARRAY* array = value.parray;
  if (!array || array->cLocks != 0 || !(array->fFeatures & FADF_OWNED) || array->cbElements != sizeof(VARIANT))
    return false;
  std::vector<std::pair<std::size_t, SAFEARRAY*>>& spares = m_run.m_engineSide->spareArrays;
  for (const auto& spare : spares)
    if (spare.first == slot) return false;  // a terminator stored another: it goes the usual way
  try {
    spares.reserve(spares.size() + 1);
  } catch (...) {
    return false;
  }
  // Out of its slot first, as release_one does: a terminator that runs
  // meanwhile finds the variable Empty and cannot reach the array.
  value.vt = VT_EMPTY;
  value.parray = nullptr;
  uint64_t count = 1;
  for (unsigned d = 0; d < array->cDims; ++d) count *= array->rgsabound[d].cElements;
  // In index order, as the array's destruction releases them.
  VARIANT* elements = static_cast<VARIANT*>(array->pvData);
  for (uint64_t i = 0; i < count; ++i) {
    VARIANT& e = elements[i];
    if (e.vt == VT_EMPTY) continue;
    if (e.vt == VT_DISPATCH || e.vt == VT_UNKNOWN) {
      IUnknown* object = e.punkVal;
      e.vt = VT_EMPTY;
      if (object) object->Release();
    } else if (!releases_plainly(e.vt) || e.vt == VT_BSTR) {
      VARIANT doomed;
      std::memcpy(&doomed, &e, sizeof(VARIANT));
      e.vt = VT_EMPTY;
      VariantClear(&doomed);
    } else {
      e.vt = VT_EMPTY;
    }
  }
  // A terminator may have kept another array meanwhile (it ran an end of
  // its own): without room left, this one goes.
  try {
    spares.emplace_back(slot, array);
  } catch (...) {
    SafeArrayDestroy(array);
  }
  return true;
}

SAFEARRAY* CProcessor::take_page_array(std::size_t slot, const SAFEARRAY* initial) noexcept {
  if (!m_run.m_engineSide) return nullptr;
  std::vector<std::pair<std::size_t, SAFEARRAY*>>& spares = m_run.m_engineSide->spareArrays;
  for (std::size_t s = 0; s < spares.size(); ++s) {
    if (spares[s].first != slot) continue;
    SAFEARRAY* kept = spares[s].second;
    if (!initial || kept->cDims != initial->cDims || kept->fFeatures != initial->fFeatures ||
        kept->cbElements != initial->cbElements || kept->cLocks != 0 ||
        std::memcmp(kept->rgsabound, initial->rgsabound, sizeof(SAFEARRAYBOUND) * initial->cDims) != 0)
      return nullptr;
    spares.erase(spares.begin() + static_cast<std::ptrdiff_t>(s));
    return kept;
  }
  return nullptr;
}

void CProcessor::free_page_arrays() noexcept {
  if (!m_run.m_engineSide) return;
  std::vector<std::pair<std::size_t, SAFEARRAY*>>& spares = m_run.m_engineSide->spareArrays;
  // Their elements are Empty: destroying them runs nothing.
  while (!spares.empty()) {
    SAFEARRAY* array = spares.back().second;
    spares.pop_back();
    SafeArrayDestroy(array);
  }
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
