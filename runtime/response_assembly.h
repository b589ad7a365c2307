// Turning a page's output into the answer the host sends: code page, error
// page, content type, buffer limit, copy, status and the runtime timing header.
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
  std::string body;  // UTF-8 as the page produced it
  uint32_t response_code_page = 0;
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

// The storage of the answer this thread sent last, handed back through
// Ombrisa_ContextReturnBody: the next page on the thread writes its answer
// there instead of growing a text of its own anew. Empty when none is kept.
std::string take_spare_body();
// Keeps a sent answer's storage (its text is dropped) for take_spare_body;
// takes the object, made by `new` as assemble_response makes it.
void keep_spare_body(std::string* sent);

// 0 with the answer in the context and success_requests counted; -1 when the
// body exceeds the limit (the 500 answer then stands in the context).
int assemble_response(Runtime& runtime, Ombrisa_Context* context, PageOutput& output, uint64_t limit, bool timing,
                      const RuntimePhaseTimes& times);

}  // namespace ombrisa
