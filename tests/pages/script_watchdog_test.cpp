// The script-timeout watchdog: one thread for every run, each run's deadline
// fired once, deadlines moved while the run goes on, and a stop that does not
// wait. Every wait here is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pages/script_watchdog.h"

namespace ombrisa {
namespace {

using namespace std::chrono_literals;

constexpr auto kBound = 10s;  // longest any test waits for an interrupt

// An engine that only counts the interrupts it is sent.
class InterruptCounter final : public IActiveScript {
public:
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT SetScriptSite(IActiveScriptSite*) override { return E_NOTIMPL; }
  HRESULT GetScriptSite(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT SetScriptState(SCRIPTSTATE) override { return E_NOTIMPL; }
  HRESULT GetScriptState(SCRIPTSTATE*) override { return E_NOTIMPL; }
  HRESULT Close() override { return E_NOTIMPL; }
  HRESULT AddNamedItem(LPCOLESTR, DWORD) override { return E_NOTIMPL; }
  HRESULT AddTypeLib(REFGUID, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT GetScriptDispatch(LPCOLESTR, IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetCurrentScriptThreadID(SCRIPTTHREADID*) override { return E_NOTIMPL; }
  HRESULT GetScriptThreadID(DWORD, SCRIPTTHREADID*) override { return E_NOTIMPL; }
  HRESULT GetScriptThreadState(SCRIPTTHREADID, SCRIPTTHREADSTATE*) override { return E_NOTIMPL; }
  HRESULT InterruptScriptThread(SCRIPTTHREADID thread, const EXCEPINFO* info, DWORD flags) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    if (flags == SCRIPTINTERRUPT_RAISEEXCEPTION) ++hard_;
    proper_ = proper_ && thread == SCRIPTTHREADID_BASE && info == nullptr &&
              (flags == 0 || flags == SCRIPTINTERRUPT_RAISEEXCEPTION);
    when_ = std::chrono::steady_clock::now();
    changed_.notify_all();
    return S_OK;
  }
  HRESULT Clone(IActiveScript**) override { return E_NOTIMPL; }

  int count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  // The interrupts of a timeout or a stop, which terminators obey too.
  int hard() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hard_;
  }
  // Waits (bounded) until at least `n` interrupts arrived.
  bool wait_for(int n, std::chrono::milliseconds bound = kBound) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return count_ >= n; });
  }
  bool proper() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return proper_;
  }
  std::chrono::steady_clock::time_point when() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return when_;
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
  int hard_ = 0;
  bool proper_ = true;
  std::chrono::steady_clock::time_point when_{};
};

int thread_count();

// A run registered with the watchdog and a deadline `ms` from now.
struct WatchedRun {
  ScriptTimeoutState state;
  InterruptCounter engine;

  WatchedRun(ScriptWatchdog& watchdog, uint64_t ms) {
    state.start(90);
    state.deadline_ms.store(steady_clock_ms() + ms);
    state.set_target(&engine);
    std::string error;
    EXPECT_TRUE(watchdog.register_run(&state, error)) << error;
  }
};

TEST(ScriptWatchdog, FiresOncePerRunWithTheBaseThreadId) {
  ScriptWatchdog watchdog;
  WatchedRun late(watchdog, 60'000);
  WatchedRun first(watchdog, 20);
  WatchedRun second(watchdog, 40);
  ASSERT_TRUE(first.engine.wait_for(1));
  ASSERT_TRUE(second.engine.wait_for(1));
  // A deadline passed again and a wake of the thread send nothing more.
  first.state.deadline_ms.store(steady_clock_ms());
  watchdog.deadline_changed(0);
  EXPECT_FALSE(first.engine.wait_for(2, 300ms));
  EXPECT_EQ(second.engine.count(), 1);
  EXPECT_EQ(late.engine.count(), 0);
  EXPECT_TRUE(first.engine.proper());
  EXPECT_TRUE(first.state.watchdog_fired.load());
  EXPECT_FALSE(late.state.watchdog_fired.load());
  EXPECT_EQ(watchdog.fired_count(), 2u);
  for (WatchedRun* run : {&late, &first, &second}) watchdog.unregister_run(&run->state);
  EXPECT_EQ(watchdog.registered(), 0u);
}

TEST(ScriptWatchdog, ScriptTimeoutMovesTheDeadline) {
  ScriptWatchdog watchdog;
  // Lowered: fires one second after the change, never before.
  WatchedRun lowered(watchdog, 60'000);
  auto changed = std::chrono::steady_clock::now();
  lowered.state.timeout_set(1);
  EXPECT_EQ(lowered.state.timeout_get(), 1u);
  ASSERT_TRUE(lowered.engine.wait_for(1));
  EXPECT_GE(lowered.engine.when() - changed, 990ms);

  // Raised before the first deadline passed: no interrupt.
  WatchedRun raised(watchdog, 300);
  raised.state.timeout_set(3600);
  EXPECT_FALSE(raised.engine.wait_for(1, 600ms));
  EXPECT_FALSE(raised.state.watchdog_fired.load());

  // 0 counts as one second.
  WatchedRun zero(watchdog, 60'000);
  uint64_t before = steady_clock_ms();
  zero.state.timeout_set(0);
  EXPECT_EQ(zero.state.timeout_get(), 1u);
  EXPECT_GE(zero.state.deadline_ms.load(), before + 1000);
  EXPECT_LE(zero.state.deadline_ms.load(), steady_clock_ms() + 1000);
  for (WatchedRun* run : {&lowered, &raised, &zero}) watchdog.unregister_run(&run->state);
}

TEST(ScriptWatchdog, NoInterruptAfterTheRunEndsOrItsEngineIsGone) {
  struct Row {
    const char* name;
    void (*end)(ScriptWatchdog&, WatchedRun&);
    bool fired;
  };
  const Row rows[] = {
      {"Unregistered", [](ScriptWatchdog& w, WatchedRun& r) { w.unregister_run(&r.state); }, false},
      {"Finished", [](ScriptWatchdog&, WatchedRun& r) { r.state.run_finished.store(true); }, false},
      // The deadline still passes, but there is no engine to interrupt.
      {"TargetCleared", [](ScriptWatchdog&, WatchedRun& r) { r.state.set_target(nullptr); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptWatchdog watchdog;
    WatchedRun run(watchdog, 300);
    WatchedRun witness(watchdog, 400);  // fires after the run's deadline passed
    row.end(watchdog, run);
    ASSERT_TRUE(witness.engine.wait_for(1));
    EXPECT_EQ(run.engine.count(), 0);
    if (row.fired) {
      // The witness may be seen first on the same pass; give the run's
      // deadline a bounded moment.
      for (int i = 0; i < 200 && !run.state.watchdog_fired.load(); ++i) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(run.state.watchdog_fired.load(), row.fired);
    watchdog.unregister_run(&run.state);
    watchdog.unregister_run(&witness.state);
  }
}

// Response.End ends the page softly (its terminators still run); the timeout
// that comes later still sends its hard interrupt, which they obey.
TEST(ScriptWatchdog, EndIsSoftAndTheLaterTimeoutHard) {
  ScriptWatchdog watchdog;
  WatchedRun run(watchdog, 100);
  run.state.interrupt_once();  // Response.End
  EXPECT_EQ(run.engine.count(), 1);
  EXPECT_EQ(run.engine.hard(), 0);
  for (int i = 0; i < 500 && !run.state.watchdog_fired.load(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(run.state.watchdog_fired.load());
  EXPECT_TRUE(run.engine.wait_for(2));
  EXPECT_EQ(run.engine.hard(), 1);
  EXPECT_TRUE(run.engine.proper());
  watchdog.unregister_run(&run.state);
}

// The stop repeats: an engine drops an interrupt that reaches it before its
// script starts, so every call must reach every run again.
TEST(ScriptWatchdog, InterruptAllReachesEveryRegisteredRunAtEveryCall) {
  ScriptWatchdog watchdog;
  WatchedRun a(watchdog, 60'000), b(watchdog, 60'000);
  WatchedRun gone(watchdog, 60'000);
  watchdog.unregister_run(&gone.state);
  EXPECT_EQ(watchdog.registered(), 2u);
  a.state.interrupt_once();  // Response.End came first
  watchdog.interrupt_all();
  watchdog.interrupt_all();
  EXPECT_EQ(a.engine.count(), 3);
  EXPECT_EQ(b.engine.count(), 2);
  EXPECT_EQ(gone.engine.count(), 0);
  EXPECT_FALSE(a.state.watchdog_fired.load());
  // A later Response.End sends nothing more.
  b.state.interrupt_once();
  EXPECT_EQ(b.engine.count(), 2);
  watchdog.unregister_run(&a.state);
  watchdog.unregister_run(&b.state);
}

// A wait the run registered outside the process (a database statement) is
// cancelled by the timeout, and again while it lasts (a cancel that came
// before the driver began the statement cancelled nothing), and by the stop;
// once interrupted the run refuses new waits. Revoking waits for a cancel
// under way, so the component never frees what the cancel uses.
struct CountedWait {
  std::mutex mutex;
  std::condition_variable changed;
  int cancels = 0;
  static void cancel(void* self) {
    auto* wait = static_cast<CountedWait*>(self);
    std::lock_guard<std::mutex> lock(wait->mutex);
    ++wait->cancels;
    wait->changed.notify_all();
  }
  bool wait_for(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kBound, [&] { return cancels >= n; });
  }
};

TEST(ScriptWatchdog, TimeoutAndStopCancelTheRunsWaitsUntilTheyAreRevoked) {
  ScriptWatchdog watchdog;
  WatchedRun timed(watchdog, 60'000);
  RunWaits* outer = RunWaits::enter(&timed.state.waits);
  CountedWait statement;
  int interrupted = -1;
  void* registration = CoRegisterWaitCancel(CountedWait::cancel, &statement, &interrupted);
  ASSERT_NE(registration, nullptr);
  EXPECT_EQ(interrupted, 0);
  timed.state.timeout_set(1);
  ASSERT_TRUE(statement.wait_for(2));  // fired, then repeated
  EXPECT_TRUE(timed.engine.wait_for(1));
  EXPECT_EQ(CoRevokeWaitCancel(registration), 1);
  EXPECT_EQ(CoRegisterWaitCancel(CountedWait::cancel, &statement, &interrupted), nullptr);
  EXPECT_EQ(interrupted, 1);
  RunWaits::enter(outer);
  watchdog.unregister_run(&timed.state);

  // The stop reaches a run that is far from its deadline.
  WatchedRun stopped(watchdog, 60'000);
  outer = RunWaits::enter(&stopped.state.waits);
  CountedWait other;
  registration = CoRegisterWaitCancel(CountedWait::cancel, &other, &interrupted);
  ASSERT_NE(registration, nullptr);
  watchdog.interrupt_all();
  EXPECT_TRUE(other.wait_for(1));
  EXPECT_EQ(CoRevokeWaitCancel(registration), 1);
  // A wait that was never cancelled says so; off a run nothing registers.
  stopped.state.start(90);
  registration = CoRegisterWaitCancel(CountedWait::cancel, &other, &interrupted);
  EXPECT_EQ(CoRevokeWaitCancel(registration), 0);
  RunWaits::enter(outer);
  EXPECT_EQ(CoRegisterWaitCancel(CountedWait::cancel, &other, &interrupted), nullptr);
  EXPECT_EQ(interrupted, 0);
  watchdog.unregister_run(&stopped.state);
}

// A cancel that hangs (a database server that does not answer the cancel's
// connection) holds up neither the deadlines of other runs nor runs starting
// and ending; only its own run's end waits for it.
struct HungWait {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;
  static void cancel(void* self) {
    auto* wait = static_cast<HungWait*>(self);
    std::unique_lock<std::mutex> lock(wait->mutex);
    wait->entered = true;
    wait->changed.notify_all();
    wait->changed.wait_for(lock, kBound, [wait] { return wait->released; });
  }
  bool wait_entered() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kBound, [this] { return entered; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
};

TEST(ScriptWatchdog, AHungCancelHoldsUpNoOtherRun) {
  ScriptWatchdog watchdog;
  WatchedRun stuck(watchdog, 60'000);
  RunWaits* outer = RunWaits::enter(&stuck.state.waits);
  HungWait statement;
  int interrupted = -1;
  void* registration = CoRegisterWaitCancel(HungWait::cancel, &statement, &interrupted);
  ASSERT_NE(registration, nullptr);
  RunWaits::enter(outer);
  stuck.state.timeout_set(1);
  ASSERT_TRUE(statement.wait_entered());
  // While the cancel hangs, another run comes, times out and goes.
  auto other = std::make_unique<WatchedRun>(watchdog, 50);
  EXPECT_TRUE(other->engine.wait_for(1));
  watchdog.unregister_run(&other->state);
  statement.release();
  EXPECT_EQ(CoRevokeWaitCancel(registration), 1);
  watchdog.unregister_run(&stuck.state);
}

// With timeouts off a run registers unwatched: its deadline never fires and
// no thread starts for it, but the host's stop still interrupts it.
TEST(ScriptWatchdog, UnwatchedRunNeverFiresButStopReachesIt) {
  ScriptWatchdog watchdog;
  int threads = thread_count();
  ScriptTimeoutState state;
  InterruptCounter engine;
  state.start(1);
  state.deadline_ms.store(steady_clock_ms() + 10);
  state.set_target(&engine);
  std::string error;
  ASSERT_TRUE(watchdog.register_run(&state, error, false)) << error;
  state.timeout_set(1);
  EXPECT_FALSE(engine.wait_for(1, 300ms));
  // No thread started for it (one an earlier test left may end meanwhile).
  EXPECT_LE(thread_count(), threads);
  watchdog.interrupt_all();
  EXPECT_EQ(engine.count(), 1);
  EXPECT_FALSE(state.watchdog_fired.load());
  // A watched run beside it still fires, and the unwatched one stays quiet.
  WatchedRun watched(watchdog, 10);
  ASSERT_TRUE(watched.engine.wait_for(1));
  EXPECT_EQ(engine.count(), 1);
  EXPECT_EQ(watchdog.fired_count(), 1u);
  watchdog.unregister_run(&watched.state);
  watchdog.unregister_run(&state);
}

TEST(ScriptWatchdog, StopDoesNotWaitForADeadline) {
  auto watchdog = std::make_unique<ScriptWatchdog>();
  WatchedRun run(*watchdog, 3'600'000);
  auto start = std::chrono::steady_clock::now();
  watchdog.reset();  // joins the thread
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(run.engine.count(), 0);
}

int thread_count() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

TEST(ScriptWatchdog, OneThreadForEveryRun) {
  ScriptWatchdog watchdog;
  {
    WatchedRun first(watchdog, 60'000);  // starts the thread
    watchdog.unregister_run(&first.state);
  }
  int started = thread_count();
  for (int i = 0; i < 50; ++i) {
    WatchedRun run(watchdog, 60'000);
    watchdog.unregister_run(&run.state);
  }
  EXPECT_EQ(thread_count(), started);
}

// Runs register, move their deadlines, end and unregister on several threads
// while the watchdog fires and the host interrupts everything.
TEST(ScriptWatchdog, ManyThreadsRegisterAndFire) {
  ScriptWatchdog watchdog;
  std::vector<std::thread> threads;
  std::atomic<int> fired{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        auto run = std::make_unique<WatchedRun>(watchdog, uint64_t((i + t) % 3) * 5);
        if (i % 4 == 0) run->state.timeout_set(30);
        if (i % 5 == 0) run->state.interrupt_once();
        std::this_thread::sleep_for(1ms);
        run->state.run_finished.store(true);
        watchdog.unregister_run(&run->state);
        run->state.set_target(nullptr);
        if (run->state.watchdog_fired.load()) {
          fired.fetch_add(1);
          EXPECT_GE(run->engine.count(), 1);
        }
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    watchdog.interrupt_all();
    std::this_thread::sleep_for(1ms);
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(watchdog.registered(), 0u);
  EXPECT_EQ(uint64_t(fired.load()), watchdog.fired_count());
}

}  // namespace
}  // namespace ombrisa
