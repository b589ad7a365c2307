/*
 * Gates page requests by a count of active requests kept under runtime.mutex. admit_request takes
 * a slot or waits on the request_queue condition, within a queue length and deadline.
 * release_admission_slot gives a slot back and wakes one waiter, and AdmissionSlot pairs the two
 * for one request. The C entry points read the queue bound, reject a request as busy, and order
 * pages of one session: the first caller for a session id runs, later callers queue with a resume
 * callback and a ticket, and each finished turn resumes the next one in first-in-first-out order.
 */
#include "runtime/admission.h"

#include <chrono>
#include <memory>

#include "runtime/error_pages.h"
#include "runtime/runtime.h"

namespace ombrisa {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kQueueFullMessage = "server busy (request queue full)";

// Only meaningful with runtime.mutex held, as every caller here holds it.
bool slot_free(const Runtime& runtime) { return runtime.active_requests < runtime.max_active_requests; }

}  // namespace

std::string format_stage_line(uint64_t rid, const std::string& stage, const std::string& detail) {
  std::string line = "rid=" + std::to_string(rid);
  if (!stage.empty()) line += " stage=" + stage;
  if (!detail.empty()) line += " " + detail;
  return line;
}

bool wait_admission_slot(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, int64_t ms) {
  // A wait below 1 ms returns true at once, as if the time had passed. Callers here ignore the
  // result and recheck slot_free in a loop, so spurious wakeups only loop again.
  if (ms < 1) return true;
  return condition.wait_until(lock, Clock::now() + std::chrono::milliseconds(ms)) == std::cv_status::timeout;
}

AdmissionResult admit_request(Runtime& runtime) {
  AdmissionResult result;
  std::unique_lock<std::mutex> lock(runtime.mutex);
  if (slot_free(runtime)) {
    result.admitted = true;
  } else if (runtime.request_queue_max != 0 && runtime.queued_requests >= runtime.request_queue_max) {
    result.message = kQueueFullMessage;
  } else {
    Clock::time_point start = Clock::now();
    ++runtime.queued_requests;
    // With no queue timeout the request waits until a slot frees. A nonzero connection test time
    // only makes the loop wake and recheck that often.
    if (runtime.queue_timeout_ms == 0) {
      while (!slot_free(runtime)) {
        if (runtime.queue_connection_test_time_ms == 0)
          runtime.request_queue.wait(lock);
        else
          wait_admission_slot(runtime.request_queue, lock, runtime.queue_connection_test_time_ms);
      }
    } else {
      // Each wait is the time left, clipped to the test time. For example, timeout 5000 and test
      // 1000: with 3200 ms left it waits 1000, and with 400 left it waits 400.
      Clock::time_point deadline = start + std::chrono::milliseconds(runtime.queue_timeout_ms);
      while (!slot_free(runtime)) {
        Clock::time_point now = Clock::now();
        if (now >= deadline) break;
        int64_t remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // Under 1 ms left is rounded up to 1, because a 0 wait returns at once and the loop would
        // spin until the deadline.
        if (remaining < 1) remaining = 1;
        int64_t step = remaining;
        if (runtime.queue_connection_test_time_ms != 0 && runtime.queue_connection_test_time_ms < step)
          step = runtime.queue_connection_test_time_ms;
        wait_admission_slot(runtime.request_queue, lock, step);
      }
    }
    auto waited = Clock::now() - start;
    int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
    int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(waited).count();
    result.waited_ms = ms > 0 ? uint64_t(ms) : 0;
    result.queue_us = us > 0 ? uint64_t(us) : 0;
    --runtime.queued_requests;
    // The final check decides, so a slot freed just as the deadline passes still admits.
    if (slot_free(runtime))
      result.admitted = true;
    else
      result.message = "server busy (request queue timeout)";
  }
  // The counters change under the mutex, together with the admission decision.
  if (result.admitted) {
    ++runtime.active_requests;
    ++runtime.total_requests;
  } else {
    ++runtime.backpressure_rejects;
  }
  lock.unlock();
  if (result.waited_ms != 0) runtime.queue_wait_ms_total += result.waited_ms;
  return result;
}

void release_admission_slot(Runtime& runtime) {
  std::lock_guard<std::mutex> lock(runtime.mutex);
  if (runtime.active_requests > 0) --runtime.active_requests;
  // Only one waiter is woken. It rechecks slot_free, so a wake without a free slot sends it back
  // to waiting.
  runtime.request_queue.notify_one();
}

// result_ is declared before held_, so admit_request has run by the time held_ copies its answer.
// Only a slot actually taken is ever given back.
AdmissionSlot::AdmissionSlot(Runtime& runtime, uint64_t rid, Ombrisa_Context* context)
    : runtime_(runtime), result_(admit_request(runtime)), held_(result_.admitted) {
  if (!result_.admitted)
    write_status_error_response(context, format_stage_line(rid, "backpressure", result_.message).c_str(), 503);
}

void AdmissionSlot::release() {
  if (!held_) return;
  // Cleared first, so a second release() or the destructor does nothing.
  held_ = false;
  release_admission_slot(runtime_);
}

}  // namespace ombrisa

extern "C" uint32_t Ombrisa_RuntimeRequestQueueMax(Ombrisa_Runtime* runtime) {
  // A null runtime reads as 0, the same value admit_request treats as no bound.
  if (!runtime) return 0;
  std::lock_guard<std::mutex> lock(runtime->mutex);
  return runtime->request_queue_max;
}

namespace {

// What the host holds for a page that has or waits for its session's turn.
struct SessionTurn {
  Ombrisa_Runtime* runtime;
  std::string id;
};

}  // namespace

namespace {

Ombrisa_SessionTurn take_session_turn(Ombrisa_Runtime* runtime, const char* session_id, void (*resume)(void* ticket),
                                      void* ticket, void** turn) {
  // With any argument missing, or session state off, the page runs at once and holds no turn (the
  // entry point has already set *turn to null).
  if (!runtime || !session_id || !*session_id || !resume || !turn) return Ombrisa_SessionTurn::Run;
  uint32_t wait_max;
  {
    std::lock_guard<std::mutex> lock(runtime->mutex);
    if (!runtime->allow_session_state) return Ombrisa_SessionTurn::Run;
    // wait_max is read under runtime->mutex, which is let go before session_turns_mutex is taken,
    // so the two are never held together.
    wait_max = runtime->session_wait_max;
  }
  try {
    auto held = std::make_unique<SessionTurn>(SessionTurn{runtime, session_id});
    std::lock_guard<std::mutex> lock(runtime->session_turns_mutex);
    // A new id gets an empty waiter list and runs. An existing id means another page holds the
    // turn. For example, wait_max 2 with two already queued refuses the third, and wait_max 0
    // refuses any second page.
    auto [it, first] = runtime->session_turns.try_emplace(held->id);
    if (!first) {
      if (it->second.size() >= wait_max) {
        ++runtime->backpressure_rejects;
        return Ombrisa_SessionTurn::Refused;
      }
      it->second.push_back({resume, ticket});
    }
    *turn = held.release();
    return first ? Ombrisa_SessionTurn::Run : Ombrisa_SessionTurn::Waits;
  } catch (...) {
    return Ombrisa_SessionTurn::Run;  // without a turn the page still waits for its session, on its worker
  }
}

}  // namespace

extern "C" int Ombrisa_RuntimeSessionTurn(Ombrisa_Runtime* runtime, const char* session_id,
                                          void (*resume)(void* ticket), void* ticket, void** turn) {
  if (turn) *turn = nullptr;
  return static_cast<int>(take_session_turn(runtime, session_id, resume, ticket, turn));
}

extern "C" void Ombrisa_RuntimeSessionTurnDone(Ombrisa_Runtime* runtime, void* turn) {
  // Taking ownership first frees the turn on every return path.
  std::unique_ptr<SessionTurn> held(static_cast<SessionTurn*>(turn));
  if (!runtime || !held) return;
  ombrisa::SessionTurnWaiter next;
  {
    std::lock_guard<std::mutex> lock(runtime->session_turns_mutex);
    auto it = runtime->session_turns.find(held->id);
    if (it == runtime->session_turns.end()) return;
    // With nobody waiting the entry goes, so the next page for this id runs at once.
    if (it->second.empty()) {
      runtime->session_turns.erase(it);
      return;
    }
    // The entry stays while the resumed page holds the turn, so later arrivals keep queueing
    // behind it.
    next = it->second.front();  // the turn passes to it
    it->second.pop_front();
  }
  // Resumed after the mutex is released, because resume may take or end a turn again and
  // std::mutex cannot be locked twice by one thread.
  next.resume(next.ticket);
}

extern "C" int Ombrisa_RuntimeRejectBusy(Ombrisa_Runtime* runtime, Ombrisa_Context* context) {
  if (!runtime || !context) return -1;
  // Consumes a request id so the 503 line has one, as an admitted request would.
  const uint64_t rid = runtime->request_id_counter.fetch_add(1);
  ++runtime->backpressure_rejects;
  ombrisa::write_status_error_response(
      context, ombrisa::format_stage_line(rid, "backpressure", ombrisa::kQueueFullMessage).c_str(), 503);
  return -1;
}
