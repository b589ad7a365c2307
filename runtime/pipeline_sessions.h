// What a page request does with its session: the cookie check, finding or
// creating the entry (bounded by session_max), the per-session lock held for
// the rest of the request, and the removal of an abandoned session.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/ombrisa_api.h"
#include "runtime/setting_defaults.h"

namespace ombrisa {

class Runtime;

// The session settings a request copies at its start.
struct SessionSettingsCopy {
  uint32_t timeout_minutes = setting_defaults::kSessionTimeoutMinutes;  // 1..1440
  uint32_t code_page = 0;                                               // 0: the execution code page
  uint32_t session_max = 0;
  uint32_t session_wait_max =
      setting_defaults::kSessionWaitMax;  // requests waiting for one session, beyond the one it serves
  bool allow_session_state = true;
  bool keep_session_id_secure = true;
};
SessionSettingsCopy copy_session_settings(Runtime& runtime);

enum class SessionFind {
  kReused,
  kCreated,
  kMaxReached,  // a new session would pass session_max and none could be ended at once
  kRoomComing,  // as kMaxReached, but the one session ended for it is the only one ending:
                // its place is free once its Session_OnEnd returns (wait_for_session_room)
  kBusy,        // too many requests wait for this session already
  kGone,        // the session of this id is ending: the request needs a new id
};

// Finds the live entry of `id` or puts a new one under it (replacing an entry
// of an older generation), counting session_reused, session_created and
// session_rejected; `handle` gets the entry's mutex and `seq` its creation
// number. A full store ends its least recently used idle session to make
// room. When the result is kReused or kCreated the request holds the session
// until release_session_use. `chosen` (may be null) gets what a reused
// session was given with Session.CodePage and Session.LCID (0 each: nothing).
struct SessionChoices {
  uint32_t code_page = 0;
  uint32_t lcid = 0;
};
SessionFind find_or_create_session(Runtime& runtime, const std::string& id, const SessionSettingsCopy& settings,
                                   uint32_t default_code_page, std::shared_ptr<std::mutex>& handle, uint64_t& seq,
                                   SessionChoices* chosen = nullptr);

// Waits, at most `bound`, until the store holds fewer than `session_max`
// sessions (an ending session's Session_OnEnd returned); true then.
bool wait_for_session_room(Runtime& runtime, uint32_t session_max, std::chrono::milliseconds bound);

// The request no longer holds or waits for the session (found by its id now,
// which Renew may have changed, and its creation number); a session no
// request holds goes back on its idle list.
void release_session_use(Runtime& runtime, const std::string& id, uint64_t seq);

// Erases the session of the id (whatever its state), counting it off the
// live sessions when it belonged to the current generation.
void remove_abandoned_session(Runtime& runtime, const std::string& id);

struct SessionPipelineState;

// A request's hold on its session, given back when the request ends.
class SessionUse {
public:
  SessionUse() = default;
  SessionUse(const SessionUse&) = delete;
  SessionUse& operator=(const SessionUse&) = delete;
  ~SessionUse();
  void hold(Runtime& runtime, std::shared_ptr<const SessionPipelineState> state, uint64_t seq) {
    runtime_ = &runtime;
    state_ = std::move(state);
    seq_ = seq;
  }

private:
  Runtime* runtime_ = nullptr;
  std::shared_ptr<const SessionPipelineState> state_;  // its id is the session's now, after a Renew too
  uint64_t seq_ = 0;
};

// The locked mutex of the request's session; unlocked when the request ends.
class SessionLock {
public:
  SessionLock() = default;
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  void take(std::shared_ptr<std::mutex> handle) {
    handle_ = std::move(handle);
    if (handle_) lock_ = std::unique_lock<std::mutex>(*handle_);
  }

private:
  std::shared_ptr<std::mutex> handle_;  // keeps the mutex alive after the entry is gone
  std::unique_lock<std::mutex> lock_;   // declared last: unlocks before the handle goes
};

}  // namespace ombrisa
