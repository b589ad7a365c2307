// One session as the runtime keeps it.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/com_ref.h"
#include "runtime/setting_defaults.h"
#include "runtime/stored_value.h"
#include "text/ascii_case.h"

namespace ombrisa {

struct SessionEntry {
  SessionEntry() {
    values.max_load_factor(1.0f);
    objects.max_load_factor(1.0f);
  }

  uint64_t generation = 0;  // the application generation it was made in
  std::chrono::steady_clock::time_point last_access = std::chrono::steady_clock::now();
  uint32_t timeout_minutes = setting_defaults::kSessionTimeoutMinutes;  // as stored; clamped to 1..1440 for expiry
  uint32_t code_page = 0;
  bool code_page_set = false;
  uint32_t lcid = 0;  // Session.LCID; 0: none set
  // Names compare without regard to ASCII case (`Session("UserID")` is
  // `Session("userid")`) and keep the spelling they were first stored with.
  CaselessMap<StoredValue> values;  // texts and scalars, with their type
  CaselessMap<ComRef<IUnknown>> objects;
  std::vector<std::string> key_order;  // names in first-store order, as first spelled
  // Held by a request of this session for its whole run; the timeout thread
  // only tries it.
  std::shared_ptr<std::mutex> lock;
  // Non-zero: its place in creation order, which tells it from a later
  // entry under the same id.
  uint64_t created_seq = 0;
  bool returned = false;  // a later request brought its cookie back
  // Requests that hold the session or wait for it. While none does, the
  // session is on one of the store's two idle lists (see SessionIdleList).
  uint32_t in_use = 0;
  // Chosen to end: gone for every request at once, its Session_OnEnd still
  // to run. It counts against the store's bound until it is erased.
  bool ending = false;
  // Bytes of its names and texts (any other value counts 16), as the store's
  // byte budget counts them.
  uint64_t bytes = 0;
  int8_t idle_list = -1;  // which idle list holds it, -1 none
  std::list<std::string>::iterator idle_pos;
};

// The idle sessions in the order they were last let go, oldest first: those
// that served only the request that made them, and those whose client came
// back. A full store ends the oldest of the first list, then of the second.
enum SessionIdleList : int8_t { kIdleOneRequest = 0, kIdleReturned = 1 };

}  // namespace ombrisa
