#include "runtime/pipeline_sessions.h"

#include <chrono>
#include <vector>

#include "runtime/probe_log.h"
#include "runtime/runtime.h"
#include "runtime/session_callbacks.h"
#include "runtime/session_store.h"

namespace ombrisa {

SessionSettingsCopy copy_session_settings(Runtime& runtime) {
  SessionSettingsCopy copy;
  std::lock_guard<std::mutex> lock(runtime.mutex);
  copy.timeout_minutes = clamp_session_timeout(runtime.session_timeout_minutes);
  copy.code_page = runtime.session_code_page;
  copy.session_max = runtime.session_max;
  copy.session_wait_max = runtime.session_wait_max;
  copy.allow_session_state = runtime.allow_session_state;
  copy.keep_session_id_secure = runtime.keep_session_id_secure;
  return copy;
}

namespace {

// Sessions queued to end for room in a full store, beyond which new visitors
// are refused without ending more.
constexpr size_t kMostSessionsEndingAhead = 16;

}  // namespace

SessionFind find_or_create_session(Runtime& runtime, const std::string& id, const SessionSettingsCopy& settings,
                                   uint32_t default_code_page, std::shared_ptr<std::mutex>& handle, uint64_t& seq,
                                   SessionChoices* chosen) {
  if (chosen) *chosen = SessionChoices{};
  // Released after the runtime mutex is let go: an older generation's entry
  // replaced by this one, and sessions ended at once to make room.
  std::vector<SessionEntry> graveyard;
  bool wake = false;
  SessionFind result = SessionFind::kCreated;
  {
    std::lock_guard<std::mutex> lock(runtime.mutex);
    auto it = runtime.sessions.find(id);
    if (it != runtime.sessions.end() && it->second.generation == runtime.application_generation) {
      SessionEntry& entry = it->second;
      if (entry.ending) return SessionFind::kGone;
      if (entry.in_use > settings.session_wait_max) return SessionFind::kBusy;
      ++runtime.session_reused;
      entry.last_access = std::chrono::steady_clock::now();
      entry.returned = true;
      unlink_idle_session(runtime, entry);
      ++entry.in_use;
      if (!entry.lock) entry.lock = std::make_shared<std::mutex>();
      handle = entry.lock;
      seq = entry.created_seq;
      if (chosen) *chosen = SessionChoices{entry.code_page_set ? entry.code_page : 0, entry.lcid};
      return SessionFind::kReused;
    }
    // The room is made and taken under one hold of the runtime mutex, so no
    // other request can take it first. A session whose Session_OnEnd has yet
    // to run keeps its place until it has run; while a few already wait for
    // theirs, the room they make is enough for the visitors to come, and a
    // burst of new visitors does not end every session in the store.
    while (settings.session_max == 0 || runtime.active_sessions_current_generation >= settings.session_max) {
      if (settings.session_max == 0 || runtime.ending_sessions.size() >= kMostSessionsEndingAhead ||
          !end_idle_session(runtime, nullptr, graveyard, wake) || wake) {
        // With no other Session_OnEnd queued, the one this visitor started is
        // all that stands between it and its place: it may wait for that.
        result = wake && runtime.ending_sessions.size() == 1 ? SessionFind::kRoomComing : SessionFind::kMaxReached;
        break;
      }
    }
    if (result == SessionFind::kCreated) {
      SessionEntry& fresh = add_session(runtime, id, settings.timeout_minutes, default_code_page, 1, graveyard);
      handle = fresh.lock;
      seq = fresh.created_seq;
    } else {
      ++runtime.session_rejected;
    }
  }
  if (wake) wake_session_worker(runtime);
  return result;
}

bool wait_for_session_room(Runtime& runtime, uint32_t session_max, std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(runtime.mutex);
  return runtime.session_room.wait_for(lock, bound,
                                       [&] { return runtime.active_sessions_current_generation < session_max; });
}

void release_session_use(Runtime& runtime, const std::string& id, uint64_t seq) {
  std::lock_guard<std::mutex> lock(runtime.mutex);
  auto it = runtime.sessions.find(id);
  if (it == runtime.sessions.end() || it->second.created_seq != seq) return;
  SessionEntry& entry = it->second;
  if (entry.in_use > 0 && --entry.in_use == 0) link_idle_session(runtime, it->first, entry);
}

SessionUse::~SessionUse() {
  if (!runtime_ || !state_) return;
  try {
    release_session_use(*runtime_, state_->session_id, seq_);
  } catch (...) {
    // Only the idle list's node can fail to be made: the session then waits
    // for its timeout instead of being ended early.
  }
}

void remove_abandoned_session(Runtime& runtime, const std::string& id) {
  std::vector<SessionEntry> removed;  // its objects are released after the mutex
  std::lock_guard<std::mutex> lock(runtime.mutex);
  auto it = runtime.sessions.find(id);
  if (it == runtime.sessions.end()) return;
  erase_session(runtime, it, removed);
}

}  // namespace ombrisa
