#include "runtime/response_assembly.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/error_pages.h"
#include "runtime/response_text.h"
#include "runtime/runtime.h"
#include "runtime/virtual_paths.h"
#include "text/code_pages.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

using Clock = std::chrono::steady_clock;

const char kBufferLimitMessage[] =
    "Ombrisa 0251 : 80004005\nResponse Buffer Limit Exceeded\nThe Ombrisa response buffer limit was exceeded.";

// The storage of the answer a page thread sent last stays with the thread,
// up to this size; a larger one is freed.
constexpr size_t kKeptBodyMax = size_t{16} << 20;
// Storage above this size, left by a thread that already keeps one or finished
// on a connection thread, is kept for any thread.
constexpr size_t kKeptBodyCapacity = 64 * 1024;

// The last sent answer's text object and storage, per thread. The storage
// goes to the next page's run (take_spare_body), the object to the next
// answer lent to the host (lent_body_holder).
thread_local std::unique_ptr<std::string> t_spare_body;

// The storage of large answers, shared by every thread: a body of megabytes
// given back to the allocator is returned to the system, and the next large
// page then pays a page fault for every 4 KiB it writes, which costs many
// times what writing the bytes does. A body sent to a slow reader comes back
// here from the connection thread that finished it. At most kPooledBodies are
// kept, and one unused for kPooledIdle is freed.
class BodyPool {
public:
  // A kept body's storage, emptied; an empty text when none is kept.
  std::string take() {
    std::unique_ptr<std::string> body;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      trim(Clock::now());
      if (bodies_.empty()) return std::string();
      body = std::move(bodies_.back().body);
      bodies_.pop_back();
    }
    std::string storage = std::move(*body);
    storage.clear();
    return storage;
  }
  // Keeps the body (the object included) or frees it when the pool is full.
  void give(std::string* body) {
    std::unique_ptr<std::string> owned(body);
    std::lock_guard<std::mutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    trim(now);
    if (bodies_.size() < kPooledBodies) bodies_.push_back({std::move(owned), now});
  }

private:
  static constexpr size_t kPooledBodies = 16;
  static constexpr std::chrono::seconds kPooledIdle{10};
  struct Kept {
    std::unique_ptr<std::string> body;
    Clock::time_point since;
  };
  // The oldest come first: the pool hands out and takes back at its end.
  void trim(Clock::time_point now) {
    size_t stale = 0;
    while (stale < bodies_.size() && now - bodies_[stale].since > kPooledIdle) ++stale;
    bodies_.erase(bodies_.begin(), bodies_.begin() + static_cast<std::ptrdiff_t>(stale));
  }
  std::mutex mutex_;
  std::vector<Kept> bodies_;
};

BodyPool& body_pool() {
  static BodyPool* pool = new BodyPool;  // used by threads that outlive static destruction
  return *pool;
}

std::string* lent_body_holder() {
  if (t_spare_body) return t_spare_body.release();
  return new std::string();
}

void empty_buffer(char* buffer, uint32_t capacity, uint32_t* length) {
  *length = 0;
  if (buffer && capacity > 0) buffer[0] = '\0';
}

}  // namespace

std::string take_spare_body() {
  if (t_spare_body && t_spare_body->capacity() > kKeptBodyCapacity) {
    std::string storage = std::move(*t_spare_body);
    t_spare_body->clear();
    return storage;
  }
  std::string pooled = body_pool().take();
  if (pooled.capacity() > kKeptBodyCapacity || !t_spare_body) return pooled;
  std::string storage = std::move(*t_spare_body);
  t_spare_body->clear();
  return storage;
}

void reserve_page_body(std::string& body, size_t capacity) {
  const size_t wanted = capacity < kKeptBodyMax ? capacity : kKeptBodyMax;
  if (body.capacity() < wanted) body.reserve(wanted);
}

void keep_spare_body(std::string* sent) {
  if (!sent) return;
  if (sent->capacity() <= kKeptBodyMax) {
    if (!t_spare_body) {
      sent->clear();
      t_spare_body.reset(sent);
      return;
    }
    // The larger storage stays with the thread.
    if (t_spare_body->capacity() < sent->capacity()) std::swap(*t_spare_body, *sent);
    t_spare_body->clear();
  }
  release_sent_body(sent);
}

void release_sent_body(std::string* sent) {
  if (!sent) return;
  if (sent->capacity() > kKeptBodyCapacity && sent->capacity() <= kKeptBodyMax)
    body_pool().give(sent);
  else
    delete sent;  // small: a connection thread has no page to give it to
}

uint64_t elapsed_us(Clock::time_point from, Clock::time_point to) {
  int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
  return us > 0 ? uint64_t(us) : 0;
}

bool runtime_timing_requested(const char* query) {
  return holds_prefixed(query, "ombrisa_", {"phase_timing=1", "engine_timing=1", "runtime_timing=1"});
}

uint64_t response_limit(uint32_t body_capacity, uint32_t buffering_limit) {
  uint64_t room = body_capacity > 0 ? uint64_t(body_capacity) - 1 : 0;
  return std::min<uint64_t>(room, buffering_limit);
}

bool assemble_response(Runtime& runtime, Ombrisa_Context* context, PageOutput& output, uint64_t limit, bool timing,
                       const RuntimePhaseTimes& times) {
  Clock::time_point copy_start = Clock::now();

  if ((output.script_error || output.response_error) && context->status >= 500) {
    std::string url = script_path_of_url(context->request_path ? context->request_path : output.page_path);
    std::string message = !output.kept_message.empty() ? output.kept_message
                          : !output.error_text.empty() ? output.error_text
                                                       : std::string("Ombrisa runtime error.");
    const AspErrorData* details = output.error_data && asp_error_has_detail(*output.error_data) ? output.error_data
                                                                                                : nullptr;
    output.body = build_error_page(context, url, details, message);
    bounded_copy(context->response_content_type, context->response_content_type_capacity,
                 &context->response_content_type_length, kErrorContentType, true);
    write_error_token(context, message);
    write_error_text(context, message);
    write_error_location(context, url, details);
  }

  if (context->response_content_type && context->response_content_type_capacity > 0 &&
      context->response_content_type_length == 0)
    bounded_copy(context->response_content_type, context->response_content_type_capacity,
                 &context->response_content_type_length, "text/html", true);

  // A text body names the code page its bytes were written in, unless the
  // page named a charset itself: browsers otherwise guess a legacy one and
  // garble every accented letter.
  const char* charset = output.response_code_page != 0 ? code_page_charset(output.response_code_page) : nullptr;
  if (charset && context->response_content_type && context->response_content_type_capacity > 0) {
    std::string type(context->response_content_type, context->response_content_type_length);
    std::string lower = ascii_lower(type);
    if (lower.compare(0, 5, "text/") == 0 && lower.find("charset=") == std::string::npos) {
      type += "; charset=";
      type += charset;
      bounded_copy(context->response_content_type, context->response_content_type_capacity,
                   &context->response_content_type_length, type, true);
    }
  }

  if (output.body.size() > limit) {
    write_status_error_response(context, kBufferLimitMessage, 500);
    return false;
  }

  // Within the limit the whole body fits the host's buffer.
  const bool lend = context->accepts_lent_body != 0;
  if (lend)
    empty_buffer(context->response_body, context->response_body_capacity, &context->response_body_length);
  else
    bounded_copy(context->response_body, context->response_body_capacity, &context->response_body_length,
                 output.body, false);

  if (context->status == 0) context->status = 200;
  if (context->status < 400) {
    empty_buffer(context->error_token, context->error_token_capacity, &context->error_token_length);
    empty_buffer(context->error_text, context->error_text_capacity, &context->error_text_length);
  }

  if (timing) {
    Clock::time_point now = Clock::now();
    std::string value = "queue_us=" + std::to_string(times.queue_us) +
                        "; sync_globals_us=" + std::to_string(times.sync_globals_us) +
                        "; load_us=" + std::to_string(times.load_us) +
                        "; session_us=" + std::to_string(times.session_us) +
                        "; exec_us=" + std::to_string(times.exec_us) +
                        "; copy_us=" + std::to_string(elapsed_us(copy_start, now)) +
                        "; total_us=" + std::to_string(elapsed_us(times.entry, now));
    append_header_lines(context, "X-Ombrisa-RuntimeTiming", value);
  }

  if (lend) {
    // Handed over last, once nothing can fail any more: the host sends these
    // bytes instead of a copy of them.
    Ombrisa_ContextReturnBody(context);
    std::string* owned = lent_body_holder();
    *owned = std::move(output.body);
    context->response_body_owner = owned;
    context->response_body_lent = owned->data();
    context->response_body_length = uint32_t(owned->size());
  }
  ++runtime.success_requests;
  return true;
}

}  // namespace ombrisa
