/*
 * Exercises the admission gate between incoming requests and the runtime's worker slots. An
 * AdmissionSlot decides in its constructor. It either takes a free slot, or waits in the queue
 * until a release or a periodic re-check frees one, or gives up when the queue is full or the
 * queue timeout passes. A refusal writes a backpressure stage line into the given context's error
 * text, and on timeout also status 503. Slots give their place back on release() or destruction.
 * The last test covers per-session turns.
 */
#include "runtime/admission.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "runtime/runtime.h"
#include "runtime_fixture.h"

namespace ombrisa {
namespace {

using namespace std::chrono_literals;

// Points the context's response body and error text at the fixture's own arrays, so a rejection's
// text can be read back through error_text_length.
class Admission : public RuntimeFixture {
protected:
  // Returns when the base setup failed fatally; gtest then skips the test body.
  void SetUp() override {
    RuntimeFixture::SetUp();
    if (HasFatalFailure()) return;
    Ombrisa_ContextInit(&ctx);
    ctx.response_body = body;
    ctx.response_body_capacity = sizeof body;
    ctx.error_text = text;
    ctx.error_text_capacity = sizeof text;
  }

  // These two counters are read under rt->mutex, unlike the atomic counters the tests read with
  // load().
  uint32_t queued() {
    std::lock_guard<std::mutex> lock(rt->mutex);
    return rt->queued_requests;
  }
  uint32_t active() {
    std::lock_guard<std::mutex> lock(rt->mutex);
    return rt->active_requests;
  }
  // Waits (bounded) until `n` requests sit in the queue.
  bool wait_queued(uint32_t n) {
    // 500 tries 2 ms apart bound the wait near one second; false lets the caller's ASSERT stop the
    // test instead of hanging.
    for (int i = 0; i < 500; ++i) {
      if (queued() == n) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  Ombrisa_Context ctx;
  char body[1024];
  char text[256];
};

// An empty stage drops the whole "stage=" part and an empty text drops the trailing text, leaving
// just "rid=3" when both are empty.
TEST(StageLine, Table) {
  EXPECT_EQ(format_stage_line(7, "backpressure", "server busy (request queue full)"),
            "rid=7 stage=backpressure server busy (request queue full)");
  EXPECT_EQ(format_stage_line(1, "", "x"), "rid=1 x");
  EXPECT_EQ(format_stage_line(2, "s", ""), "rid=2 stage=s");
  EXPECT_EQ(format_stage_line(3, "", ""), "rid=3");
}

TEST_F(Admission, QueueTimeoutAnswers503AndCountsTheWait) {
  // One active slot, and a waiter re-checks every 50 ms until 200 ms have passed, so the late
  // request gives up near 200 ms.
  Ombrisa_RuntimeSetLimits(rt, 1, 1);
  rt->queue_timeout_ms = 200;
  rt->queue_connection_test_time_ms = 50;
  AdmissionSlot holder(*rt, 1, nullptr);
  ASSERT_TRUE(holder.admitted());

  auto start = std::chrono::steady_clock::now();
  AdmissionSlot late(*rt, 2, &ctx);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(late.admitted());
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 2s);
  EXPECT_EQ(ctx.status, 503);
  EXPECT_EQ(std::string(text, ctx.error_text_length),
            "rid=2 stage=backpressure server busy (request queue timeout)");
  EXPECT_GE(rt->queue_wait_ms_total.load(), 190u);
  EXPECT_EQ(rt->backpressure_rejects.load(), 1u);
  // Only the admitted holder counts in total_requests; the timed-out waiter has left the queue, so
  // queued reads 0.
  EXPECT_EQ(rt->total_requests.load(), 1u);
  EXPECT_EQ(queued(), 0u);
  late.release();  // a rejected request holds nothing to give back
  EXPECT_EQ(active(), 1u);
}

TEST_F(Admission, FullQueueRejectsAtOnceAndReleaseWakesTheWaiter) {
  Ombrisa_RuntimeSetLimits(rt, 1, 1);
  // The holder takes the one slot and the async waiter the one queue place, so the third request
  // finds the queue full and is refused without waiting.
  rt->request_queue_max = 1;
  rt->queue_connection_test_time_ms = 0;  // only a release wakes the waiter
  auto holder = std::make_unique<AdmissionSlot>(*rt, 1, nullptr);

  std::future<AdmissionResult> waiter = std::async(std::launch::async, [&] {
    AdmissionSlot slot(*rt, 2, nullptr);
    AdmissionResult r = slot.result();
    return r;
  });
  ASSERT_TRUE(wait_queued(1));

  auto start = std::chrono::steady_clock::now();
  AdmissionSlot third(*rt, 3, &ctx);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
  EXPECT_FALSE(third.admitted());
  EXPECT_EQ(std::string(text, ctx.error_text_length), "rid=3 stage=backpressure server busy (request queue full)");

  // With no periodic re-check the waiter stays blocked until the holder's slot is given back.
  EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
  holder.reset();  // release: wakes one waiter
  ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
  AdmissionResult r = waiter.get();
  EXPECT_TRUE(r.admitted);
  EXPECT_GT(r.queue_us, 0u);
  EXPECT_EQ(rt->total_requests.load(), 2u);
  EXPECT_EQ(rt->backpressure_rejects.load(), 1u);
  EXPECT_EQ(active(), 0u);
}

TEST_F(Admission, WaiterReChecksAtTheTestInterval) {
  Ombrisa_RuntimeSetLimits(rt, 1, 1);
  rt->queue_connection_test_time_ms = 30;
  AdmissionSlot holder(*rt, 1, nullptr);
  std::future<bool> waiter = std::async(std::launch::async, [&] {
    AdmissionSlot slot(*rt, 2, nullptr);
    return slot.admitted();
  });
  ASSERT_TRUE(wait_queued(1));
  {
    // Free the slot behind the gate's back: no wake-up is sent.
    std::lock_guard<std::mutex> lock(rt->mutex);
    rt->active_requests = 0;
  }
  // Only the 30 ms re-check can notice the freed slot, so the waiter finishing shows the periodic
  // test works without a wake-up.
  ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(waiter.get());
  holder.release();  // never below zero
  EXPECT_EQ(active(), 0u);
}

TEST_F(Admission, ConcurrentRequestsNeverExceedTheLimitAndGiveEverySlotBack) {
  Ombrisa_RuntimeSetLimits(rt, 2, 1);
  rt->queue_connection_test_time_ms = 0;
  std::atomic<int> running{0}, peak{0};
  std::vector<std::thread> threads;
  // 16 threads race for two slots; each admitted one holds its slot 5 ms so the others overlap and
  // must queue.
  for (int i = 0; i < 16; ++i) {
    threads.emplace_back([&, i] {
      AdmissionSlot slot(*rt, uint64_t(i), nullptr);
      if (!slot.admitted()) return;
      int now = ++running;
      int seen = peak.load();
      // compare_exchange_weak reloads `seen` on failure, so the loop ends once peak is at least
      // `now`.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(5ms);
      --running;
      // The repeated release must leave the counts balanced: active and queued both end at 0.
      slot.release();
      slot.release();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(peak.load(), 2);
  EXPECT_EQ(rt->total_requests.load(), 16u);
  EXPECT_EQ(active(), 0u);
  EXPECT_EQ(queued(), 0u);
}

// Pages of one session take turns before they get a worker: the first runs,
// the next wait in arrival order up to the bound, and each turn given back
// hands the session to the next page waiting.
TEST_F(Admission, SessionTurnsQueuePagesOfOneSession) {
  Ombrisa_SessionConfig config;
  Ombrisa_SessionConfigInit(&config);
  config.session_wait_max = 2;
  ASSERT_EQ(Ombrisa_RuntimeSetSessionConfig(rt, &config), 0);
  // Static because the capture-less lambda must convert to a plain callback pointer; cleared so
  // repeated runs start empty.
  static std::vector<int> resumed;
  resumed.clear();
  auto resume = [](void* ticket) { resumed.push_back(*static_cast<int*>(ticket)); };
  int tickets[] = {0, 1, 2, 3, 4};
  void* turns[5] = {};
  // 0 means the page goes on now, 1 that it waits its turn, 2 that it is past session_wait_max and
  // gets no turn handle.
  EXPECT_EQ(Ombrisa_RuntimeSessionTurn(rt, "S", resume, &tickets[0], &turns[0]), 0);
  EXPECT_EQ(Ombrisa_RuntimeSessionTurn(rt, "S", resume, &tickets[1], &turns[1]), 1);
  EXPECT_EQ(Ombrisa_RuntimeSessionTurn(rt, "S", resume, &tickets[2], &turns[2]), 1);
  EXPECT_EQ(Ombrisa_RuntimeSessionTurn(rt, "S", resume, &tickets[3], &turns[3]), 2);  // past the bound
  EXPECT_EQ(turns[3], nullptr);
  EXPECT_EQ(Ombrisa_RuntimeSessionTurn(rt, "T", resume, &tickets[4], &turns[4]), 0);  // another session
  EXPECT_TRUE(resumed.empty());

  // Each finished turn resumes the next waiter in arrival order; finishing the last turns resumes
  // no one and removes the sessions from session_turns.
  Ombrisa_RuntimeSessionTurnDone(rt, turns[0]);
  EXPECT_EQ(resumed, std::vector<int>{1});
  Ombrisa_RuntimeSessionTurnDone(rt, turns[1]);
  EXPECT_EQ(resumed, (std::vector<int>{1, 2}));
  Ombrisa_RuntimeSessionTurnDone(rt, turns[2]);
  Ombrisa_RuntimeSessionTurnDone(rt, turns[4]);
  EXPECT_EQ(resumed.size(), 2u);
  {
    std::lock_guard<std::mutex> lock(rt->session_turns_mutex);
    EXPECT_TRUE(rt->session_turns.empty());
  }

  // Without a cookie id, or with session state off, every page goes on.
  void* turn = &tickets[0];
  EXPECT_EQ(Ombrisa_RuntimeSessionTurn(rt, "", resume, &tickets[0], &turn), 0);
  EXPECT_EQ(turn, nullptr);
  config.allow_session_state = 0;
  ASSERT_EQ(Ombrisa_RuntimeSetSessionConfig(rt, &config), 0);
  EXPECT_EQ(Ombrisa_RuntimeSessionTurn(rt, "S", resume, &tickets[0], &turns[0]), 0);
  EXPECT_EQ(Ombrisa_RuntimeSessionTurn(rt, "S", resume, &tickets[1], &turns[1]), 0);
  EXPECT_EQ(turns[1], nullptr);
}

}  // namespace
}  // namespace ombrisa
