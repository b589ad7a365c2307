// Waits a run makes outside the process (a database statement) and how the
// run's interrupt cuts them short. The script host gives each run a
// RunWaits and points the run's thread at it while the run lasts; a
// component registers a cancel call for the length of each such wait; the
// script timeout and the server's stop, on their own thread, call it.
#pragma once

#include <atomic>
#include <mutex>

// Free of the COM types, for the database library's files that include the
// ODBC headers (the same definition as kel/types.h's).
#define KEL_API __attribute__((visibility("default")))

extern "C" {

typedef void (*KelWaitCancelFn)(void* argument);

// Registers `cancel(argument)` for a wait about to begin on this thread.
// Returns the registration; null when no run is on this thread (nothing will
// cut the wait short), or when the run was interrupted already: *interrupted
// is then set, and the wait must not begin.
KEL_API void* CoRegisterWaitCancel(KelWaitCancelFn cancel, void* argument, int* interrupted);
// Ends a registration (null: none) once its wait is over, and returns once a
// cancel call under way has returned. Non-zero when the cancel was called:
// the wait may have been cut short anywhere.
KEL_API int CoRevokeWaitCancel(void* registration);
}

struct KelWaitRegistration;

class KEL_API RunWaits {
public:
  RunWaits() = default;
  RunWaits(const RunWaits&) = delete;
  RunWaits& operator=(const RunWaits&) = delete;

  // A run starts: nothing registered, not interrupted.
  void reset();
  // The run is interrupted: waits registered from now on are refused. Never
  // blocks, so a cancel under way elsewhere does not hold it.
  void mark_interrupted();
  // The run is interrupted: every registered wait's cancel is called (and
  // again on a later call, for a wait whose cancel came before the wait
  // itself began); waits registered from now on are refused.
  void cancel_all();
  bool any_registered() const;

  // Points this thread at `waits` (null: none); returns what it pointed at.
  static RunWaits* enter(RunWaits* waits);

private:
  friend void* CoRegisterWaitCancel(KelWaitCancelFn, void*, int*);
  friend int CoRevokeWaitCancel(void*);
  mutable std::mutex mutex_;
  KelWaitRegistration* first_ = nullptr;
  std::atomic<bool> interrupted_{false};
};
