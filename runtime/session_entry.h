// One session as the runtime keeps it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/com_ref.h"

namespace ombrisa {

struct SessionEntry {
  SessionEntry() {
    values.max_load_factor(1.0f);
    objects.max_load_factor(1.0f);
  }

  uint64_t generation = 0;  // the application generation it was made in
  std::chrono::steady_clock::time_point last_access = std::chrono::steady_clock::now();
  uint32_t timeout_minutes = 20;  // as stored; clamped to 1..1440 for expiry
  uint32_t code_page = 0;
  bool code_page_set = false;
  std::unordered_map<std::string, std::string> values;
  std::unordered_map<std::string, ComRef<IUnknown>> objects;
  std::vector<std::string> key_order;  // names in first-store order
  // Held by a request of this session for its whole run; the timeout thread
  // only tries it.
  std::shared_ptr<std::mutex> lock;
  // Made by a page request (non-zero: its place in creation order) and not
  // yet asked for again: the first to go when the store is full.
  uint64_t created_seq = 0;
  bool returned = false;  // a later request brought its cookie back
};

// A session in the queue of those whose client has not come back, oldest
// first. Entries whose session returned or ended stay until they are met.
struct FreshSession {
  std::string id;
  uint64_t seq = 0;
};

}  // namespace ombrisa
