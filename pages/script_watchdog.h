// Script timeouts: the per-run timeout state and one watchdog thread that
// watches the deadlines of every registered run and interrupts a run's engine
// once when its deadline passes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kel.h"
#include "kel/wait_cancel.h"
#include "runtime/setting_defaults.h"

namespace ombrisa {

uint64_t steady_clock_ms();

class ScriptWatchdog;

// The timeout state of one run. Written by the run's thread, read by the
// watchdog; the engine pointer is changed only through set_target so the
// watchdog never calls an engine that is being released.
struct ScriptTimeoutState {
  std::atomic<uint32_t> script_timeout_seconds{setting_defaults::kScriptTimeoutSeconds};
  std::atomic<uint64_t> deadline_ms{0};
  std::atomic<bool> watchdog_fired{false};
  std::atomic<bool> run_finished{false};
  std::atomic<IActiveScript*> interrupt_target{nullptr};
  std::atomic<bool> interrupt_sent{false};
  ScriptWatchdog* watchdog = nullptr;  // set while registered
  bool watched = true;                 // its deadline fires (not when timeouts are off)
  // The run's waits outside the process (database statements): its thread
  // points at them while it runs, and the interrupt cancels them.
  RunWaits waits;
  // Under the watchdog's mutex: a cancel of `waits` is queued or under way on
  // the canceller thread, so the run must not go away yet.
  bool cancel_queued = false;

  void start(uint32_t seconds);
  // Points the interrupt at another engine (or none).
  void set_target(IActiveScript* engine);
  // Interrupts the target once per run, as the page ending itself does
  // (Response.End): its terminators still run.
  void interrupt_once();
  // Interrupts the target now, even when it was interrupted before, for the
  // script timeout or a stop: its terminators end at their next statement.
  // The watchdog cancels the waits it has registered beside this.
  void interrupt_again();
  uint32_t timeout_get() const { return script_timeout_seconds.load(std::memory_order_relaxed); }
  // 0 counts as 1; the deadline counts from now.
  void timeout_set(uint32_t seconds);
};

class ScriptWatchdog {
public:
  ScriptWatchdog() = default;
  ~ScriptWatchdog();  // stops and joins the thread
  ScriptWatchdog(const ScriptWatchdog&) = delete;
  ScriptWatchdog& operator=(const ScriptWatchdog&) = delete;

  // Starts the thread on first use; false with "thread constructor failed"
  // when it cannot be started. A run that is not `watched` (timeouts off)
  // never fires and needs no thread; the host's stop still reaches it.
  bool register_run(ScriptTimeoutState* run, std::string& error, bool watched = true);
  void unregister_run(ScriptTimeoutState* run);
  // Interrupts every run still registered (the host's stop). Unlike a
  // timeout this may be repeated, and must be: an engine that is only
  // starting clears an interrupt that came before its start.
  void interrupt_all();
  size_t registered() const;
  // How many times a deadline fired since start (diagnostics and tests).
  uint64_t fired_count() const { return fired_.load(); }

  // Wakes the thread when a run's deadline moved before the time it sleeps to.
  void deadline_changed(uint64_t deadline_ms);
  // For ScriptTimeoutState::set_target.
  std::mutex& mutex() { return mutex_; }

private:
  void loop();
  // Cancels the queued runs' waits, one after the other, outside the mutex:
  // a cancel may take long (a database's cancel may open a connection to a
  // server that does not answer), and neither the deadlines of other runs
  // nor runs starting and ending may wait for it.
  void cancel_loop();
  // Queues a cancel of the run's waits (under mutex_); one at a time per run.
  void queue_cancel(ScriptTimeoutState* run);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<ScriptTimeoutState*> runs_;
  std::thread thread_;
  bool started_ = false;
  bool stop_ = false;
  std::condition_variable cancel_wake_;  // the canceller: a run queued, or the stop
  std::condition_variable cancel_done_;  // unregister_run: the run's cancel is over
  std::vector<ScriptTimeoutState*> cancel_queue_;
  std::thread canceller_;
  bool canceller_started_ = false;
  // When the waiting thread looks again by itself (UINT64_MAX: only when
  // woken). A run whose deadline is later needs no wake-up, so runs that
  // come and go within the timeout cost the thread nothing.
  uint64_t sleeping_until_ = 0;
  std::atomic<uint64_t> fired_{0};
};

// On unless OMBRISA_ENABLE_SCRIPT_TIMEOUT_WATCHDOG says 0, false, no or off;
// read once.
bool script_watchdog_enabled();

}  // namespace ombrisa
