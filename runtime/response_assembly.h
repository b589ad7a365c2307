// Turning a page's output into the answer the host sends: error page,
// content type and its charset, buffer limit, copy, status and the runtime timing header.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "compiler/asp_error_data.h"
#include "runtime/ombrisa_api.h"

namespace ombrisa {

class Runtime;

// Stage times of one request in whole microseconds.
struct RuntimePhaseTimes {
  std::chrono::steady_clock::time_point entry = std::chrono::steady_clock::now();
  uint64_t queue_us = 0;
  uint64_t sync_globals_us = 0;
  uint64_t load_us = 0;
  uint64_t session_us = 0;
  uint64_t exec_us = 0;
};

struct PageOutput {
  std::string body;                 // the bytes the page's writes produced
  uint32_t response_code_page = 0;  // what they were written in, named in the charset; 0: no charset
  bool script_error = false;
  bool response_error = false;
  std::string kept_message;
  std::string error_text;
  const AspErrorData* error_data = nullptr;
  std::string page_path;  // physical; shown when the request has no path
};

// Whole microseconds between two points, 0 when negative.
uint64_t elapsed_us(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to);

// "ombrisa_phase_timing=1", "ombrisa_engine_timing=1" or
// "ombrisa_runtime_timing=1" anywhere in the raw query.
bool runtime_timing_requested(const char* query);
// The smaller of capacity - 1 and the buffering limit.
uint64_t response_limit(uint32_t body_capacity, uint32_t buffering_limit);

// The storage of an answer sent before, handed back through
// Ombrisa_ContextReturnBody or Ombrisa_ReleaseBody: the next page writes its
// answer there instead of growing a text of its own anew, in memory already
// written once. The large one of the answer this thread sent last comes
// first, then a large one kept for every thread, then a small one of this
// thread. Empty when none is kept.
std::string take_spare_body();
// Makes room for a page's answer of up to `capacity` bytes (at most 16 MiB)
// at once: the bytes not written are never touched, and a large answer is
// not copied from one doubled storage into the next as it grows.
void reserve_page_body(std::string& body, size_t capacity);
// Keeps a sent answer's storage (its text is dropped) for take_spare_body,
// with the thread when it keeps none yet; takes the object, made by `new` as
// assemble_response makes it.
void keep_spare_body(std::string* sent);
// The same for an answer finished on a thread that runs no pages: only a
// large storage is kept, for any thread.
void release_sent_body(std::string* sent);

// True with the answer in the context and success_requests counted; false
// when the body exceeds the limit (the 500 answer then stands in the context).
bool assemble_response(Runtime& runtime, Ombrisa_Context* context, PageOutput& output, uint64_t limit, bool timing,
                       const RuntimePhaseTimes& times);

}  // namespace ombrisa
