// The admission gate of page requests: at most max_active_requests run at
// once, others wait in a bounded queue, and a full queue or a passed deadline
// is answered 503.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "runtime/ombrisa_api.h"

namespace ombrisa {

class Runtime;

struct AdmissionResult {
  bool admitted = false;
  uint64_t waited_ms = 0;
  uint64_t queue_us = 0;  // 0 when admitted at once
  std::string message;    // why it was rejected
};

// "rid=<rid>[ stage=<stage>][ <detail>]"
std::string format_stage_line(uint64_t rid, const std::string& stage, const std::string& detail);

// Waits on the request-queue condition for at most `ms` (none below 1); true
// when the whole time passed.
bool wait_admission_slot(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, int64_t ms);

// Admits the request or rejects it after the queue rules; counts
// total_requests, backpressure_rejects and queue_wait_ms_total.
AdmissionResult admit_request(Runtime& runtime);

// Gives one slot back and wakes one waiter.
void release_admission_slot(Runtime& runtime);

// Admission as a request sees it: on rejection the 503 answer is written into
// the context. The slot is given back exactly once, by release() or at the
// end of the object's life.
class AdmissionSlot {
public:
  AdmissionSlot(Runtime& runtime, uint64_t rid, Ombrisa_Context* context);
  ~AdmissionSlot() { release(); }
  AdmissionSlot(const AdmissionSlot&) = delete;
  AdmissionSlot& operator=(const AdmissionSlot&) = delete;

  bool admitted() const { return result_.admitted; }
  const AdmissionResult& result() const { return result_; }
  void release();

private:
  Runtime& runtime_;
  AdmissionResult result_;
  bool held_ = false;
};

}  // namespace ombrisa
