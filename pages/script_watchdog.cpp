#include "pages/script_watchdog.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "runtime/probe_log.h"
#include "text/text_helpers.h"

namespace ombrisa {

uint64_t steady_clock_ms() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void ScriptTimeoutState::start(uint32_t seconds) {
  script_timeout_seconds.store(seconds, std::memory_order_relaxed);
  deadline_ms.store(steady_clock_ms() + uint64_t(seconds) * 1000, std::memory_order_relaxed);
  watchdog_fired.store(false);
  run_finished.store(false);
  interrupt_target.store(nullptr);
  interrupt_sent.store(false);
  waits.reset();
}

void ScriptTimeoutState::set_target(IActiveScript* engine) {
  if (!watchdog) {
    interrupt_target.store(engine);
    return;
  }
  std::lock_guard<std::mutex> lock(watchdog->mutex());
  interrupt_target.store(engine);
}

void ScriptTimeoutState::interrupt_once() {
  IActiveScript* engine = interrupt_target.load();
  if (!engine) return;
  if (interrupt_sent.exchange(true)) return;
  engine->InterruptScriptThread(SCRIPTTHREADID_BASE, nullptr, 0);
}

void ScriptTimeoutState::interrupt_again() {
  IActiveScript* engine = interrupt_target.load();
  if (!engine) return;
  interrupt_sent.store(true);
  // The hard form: the run's terminators end at their next statement too.
  engine->InterruptScriptThread(SCRIPTTHREADID_BASE, nullptr, SCRIPTINTERRUPT_RAISEEXCEPTION);
}

void ScriptTimeoutState::timeout_set(uint32_t seconds) {
  if (seconds == 0) seconds = 1;
  script_timeout_seconds.store(seconds, std::memory_order_relaxed);
  uint64_t deadline = steady_clock_ms() + uint64_t(seconds) * 1000;
  deadline_ms.store(deadline, std::memory_order_relaxed);
  if (watchdog && watched) watchdog->deadline_changed(deadline);
}

ScriptWatchdog::~ScriptWatchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  cancel_wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (canceller_.joinable()) canceller_.join();
}

bool ScriptWatchdog::register_run(ScriptTimeoutState* run, std::string& error, bool watched) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    run->watched = watched;
    if (watched && !started_) {
      try {
        thread_ = std::thread([this] { loop(); });
      } catch (...) {
        error = "thread constructor failed";
        return false;
      }
      started_ = true;
    }
    run->watchdog = this;
    runs_.push_back(run);
    wake = watched && run->deadline_ms.load(std::memory_order_relaxed) < sleeping_until_;
  }
  if (wake) wake_.notify_all();
  return true;
}

void ScriptWatchdog::unregister_run(ScriptTimeoutState* run) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The canceller may be calling into the run's waits.
  cancel_done_.wait(lock, [run] { return !run->cancel_queued; });
  auto it = std::find(runs_.begin(), runs_.end(), run);
  if (it != runs_.end()) {
    *it = runs_.back();
    runs_.pop_back();
  }
  run->watchdog = nullptr;
}

void ScriptWatchdog::interrupt_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (ScriptTimeoutState* run : runs_) {
    run->interrupt_again();
    queue_cancel(run);
  }
}

void ScriptWatchdog::queue_cancel(ScriptTimeoutState* run) {
  // Refused from now on, before the run's waits are looked at, so that a
  // statement starting meanwhile is either refused or cancelled.
  run->waits.mark_interrupted();
  if (run->cancel_queued) return;
  if (!run->waits.any_registered()) return;
  if (!canceller_started_) {
    try {
      canceller_ = std::thread([this] { cancel_loop(); });
      canceller_started_ = true;
    } catch (...) {
      // No thread for it: cancelled here, as late as it may be.
      run->waits.cancel_all();
      return;
    }
  }
  run->cancel_queued = true;
  cancel_queue_.push_back(run);
  cancel_wake_.notify_one();
}

void ScriptWatchdog::cancel_loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    cancel_wake_.wait(lock, [this] { return stop_ || !cancel_queue_.empty(); });
    if (cancel_queue_.empty()) return;
    ScriptTimeoutState* run = cancel_queue_.front();
    cancel_queue_.erase(cancel_queue_.begin());
    lock.unlock();
    // A statement the run waits for ends with an error; the engine's
    // interrupt then stops the script at its next step.
    run->waits.cancel_all();
    lock.lock();
    run->cancel_queued = false;
    cancel_done_.notify_all();
  }
}

size_t ScriptWatchdog::registered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return runs_.size();
}

void ScriptWatchdog::deadline_changed(uint64_t deadline_ms) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wake = deadline_ms < sleeping_until_;
  }
  if (wake) wake_.notify_all();
}

namespace {

constexpr uint64_t kWaitCancelRepeatMs = 200;

}  // namespace

// Engines are called under the mutex: a run unregisters (under the same mutex)
// before its engines are released, so the target is alive for the call, and
// the engine's interrupt only sets a flag.
void ScriptWatchdog::loop() {
  try {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      uint64_t now = steady_clock_ms();
      uint64_t next = UINT64_MAX;
      for (ScriptTimeoutState* run : runs_) {
        // A run whose cancel is under way is not asked again: its waits are
        // locked by that cancel, which may hang.
        if (run->watched && run->watchdog_fired.load() && !run->run_finished.load() &&
            (run->cancel_queued || run->waits.any_registered())) {
          // A cancel that reached a statement before the driver began it
          // cancelled nothing: it is repeated until the wait is over.
          queue_cancel(run);
          next = std::min(next, now + kWaitCancelRepeatMs);
          continue;
        }
        if (!run->watched || run->watchdog_fired.load() || run->run_finished.load()) continue;
        uint64_t deadline = run->deadline_ms.load(std::memory_order_relaxed);
        if (deadline == 0) continue;
        if (now < deadline) {
          next = std::min(next, deadline);
          continue;
        }
        if (run->watchdog_fired.exchange(true)) continue;
        fired_.fetch_add(1);
        write_async_probe_log("script-timeout watchdog fired");
        run->interrupt_again();
        queue_cancel(run);
        if (run->cancel_queued || run->waits.any_registered()) next = std::min(next, now + kWaitCancelRepeatMs);
      }
      sleeping_until_ = next;
      if (next == UINT64_MAX)
        wake_.wait(lock);
      else
        wake_.wait_for(lock, std::chrono::milliseconds(next - now));
      sleeping_until_ = 0;
    }
  } catch (...) {
    // Nothing leaves the thread.
  }
}

bool script_watchdog_enabled() {
  static const bool enabled = [] {
    const char* value = std::getenv("OMBRISA_ENABLE_SCRIPT_TIMEOUT_WATCHDOG");
    if (!value) return true;
    std::string text = ascii_lower(trim(value));
    return !(text == "0" || text == "false" || text == "no" || text == "off");
  }();
  return enabled;
}

}  // namespace ombrisa
