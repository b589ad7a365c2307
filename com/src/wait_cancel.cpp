// Cancel calls for a run's waits outside the process.
#include "kel/wait_cancel.h"

#include <new>

// One cancel call in a RunWaits's list, linked both ways so a revoke unlinks it directly; called
// marks that cancel_all ran it.
struct KelWaitRegistration {
  RunWaits* waits;
  KelWaitCancelFn cancel;
  void* argument;
  KelWaitRegistration* prev;
  KelWaitRegistration* next;
  bool called;
};

namespace {

// Each thread sees only the RunWaits it last entered; registration reads it, so a thread that
// entered none registers nothing.
thread_local RunWaits* current_waits = nullptr;

}  // namespace

// Returns the thread's previous RunWaits so the caller can enter it again afterwards.
RunWaits* RunWaits::enter(RunWaits* waits) {
  RunWaits* before = current_waits;
  current_waits = waits;
  return before;
}

void RunWaits::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = false;
}

void RunWaits::mark_interrupted() { interrupted_.store(true); }

// Under the mutex, so that a revoke waits for a cancel under way and the
// component never frees what its cancel is still using.
void RunWaits::cancel_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = true;
  // Each cancel runs with the mutex held, so a cancel function must not register or revoke on the
  // same RunWaits.
  for (KelWaitRegistration* r = first_; r; r = r->next) {
    r->called = true;
    r->cancel(r->argument);
  }
}

bool RunWaits::any_registered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return first_ != nullptr;
}

void* CoRegisterWaitCancel(KelWaitCancelFn cancel, void* argument, int* interrupted) {
  if (interrupted) *interrupted = 0;
  RunWaits* waits = current_waits;
  if (!waits || !cancel) return nullptr;
  std::lock_guard<std::mutex> lock(waits->mutex_);
  // Once interrupted, no wait is registered and *interrupted says why; a failed allocation returns
  // null with it left 0.
  if (waits->interrupted_) {
    if (interrupted) *interrupted = 1;
    return nullptr;
  }
  auto* r = new (std::nothrow) KelWaitRegistration{waits, cancel, argument, nullptr, waits->first_, false};
  if (!r) return nullptr;
  if (waits->first_) waits->first_->prev = r;
  waits->first_ = r;
  return r;
}

int CoRevokeWaitCancel(void* registration) {
  auto* r = static_cast<KelWaitRegistration*>(registration);
  if (!r) return 0;
  RunWaits* waits = r->waits;
  bool called;
  {
    std::lock_guard<std::mutex> lock(waits->mutex_);
    if (r->prev)
      r->prev->next = r->next;
    else
      waits->first_ = r->next;
    if (r->next) r->next->prev = r->prev;
    // 1 tells the caller its cancel already ran.
    called = r->called;
  }
  delete r;
  return called ? 1 : 0;
}
