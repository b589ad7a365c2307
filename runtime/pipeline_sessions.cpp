#include "runtime/pipeline_sessions.h"

#include <chrono>
#include <vector>

#include "runtime/probe_log.h"
#include "runtime/runtime.h"
#include "runtime/session_store.h"

namespace ombrisa {

SessionSettingsCopy copy_session_settings(Runtime& runtime) {
  SessionSettingsCopy copy;
  std::lock_guard<std::mutex> lock(runtime.mutex);
  copy.timeout_minutes = clamp_session_timeout(runtime.session_timeout_minutes);
  copy.code_page = runtime.session_code_page;
  copy.session_max = runtime.session_max;
  copy.allow_session_state = runtime.allow_session_state;
  copy.keep_session_id_secure = runtime.keep_session_id_secure;
  return copy;
}

namespace {

// The live entry a queue entry names, while its client has not come back.
SessionEntry* still_fresh(Runtime& runtime, const FreshSession& fresh) {
  auto it = runtime.sessions.find(fresh.id);
  if (it == runtime.sessions.end()) return nullptr;
  SessionEntry& entry = it->second;
  if (entry.created_seq != fresh.seq || entry.returned || entry.generation != runtime.application_generation)
    return nullptr;
  return &entry;
}

// Under the runtime mutex. Drops the queue entries of sessions that came
// back or ended once they outnumber the live sessions, so that the queue
// never grows past twice the store.
void compact_fresh_queue(Runtime& runtime) {
  std::deque<FreshSession>& queue = runtime.fresh_sessions;
  if (queue.size() < 1024 || queue.size() <= 2 * runtime.sessions.size()) return;
  std::erase_if(queue, [&](const FreshSession& fresh) { return !still_fresh(runtime, fresh); });
}

// A session chosen to end early. Its mutex is held from the choice on, so
// that no request of its own starts while Session_OnEnd runs.
struct EarlyEnd {
  std::string id;
  uint64_t seq = 0;
  std::shared_ptr<std::mutex> lock;
};

// Under the runtime mutex: takes out of the queue the oldest session whose
// client never came back and that no request holds; false when none.
bool choose_early_end(Runtime& runtime, EarlyEnd& chosen) {
  std::deque<FreshSession>& queue = runtime.fresh_sessions;
  for (size_t i = 0; i < queue.size();) {
    SessionEntry* entry = still_fresh(runtime, queue[i]);
    if (!entry) {
      if (i == 0) {
        queue.pop_front();
        continue;
      }
      ++i;  // compaction takes it
      continue;
    }
    // The entry's own reference is the only one unless a request (or the
    // timeout sweep) holds the mutex or is about to.
    if (!entry->lock || entry->lock.use_count() > 1 || !entry->lock->try_lock()) {
      ++i;
      continue;
    }
    chosen.id = std::move(queue[i].id);
    chosen.seq = queue[i].seq;
    chosen.lock = entry->lock;
    queue.erase(queue.begin() + std::ptrdiff_t(i));
    return true;
  }
  return false;
}

using EndedSessions = std::vector<std::unordered_map<std::string, SessionEntry>::node_type>;

// Ends the chosen session with its Session_OnEnd, as for a timeout, and takes
// its entry out of the store. Called with `lock` (the runtime mutex) held;
// lets it go while the event runs and returns with it held again, so that the
// caller can take the room before any other request sees it. The entry goes
// to `ended`, to be released once the caller holds no lock.
void end_session_early(Runtime& runtime, EarlyEnd& chosen, std::unique_lock<std::mutex>& lock,
                       EndedSessions& ended) {
  GlobalHandlers handlers = runtime.global_handlers;
  std::unique_lock<std::mutex> held(*chosen.lock, std::adopt_lock);
  lock.unlock();
  std::string error;
  if (run_session_on_end(runtime, handlers, chosen.id, error) != 0 && !error.empty())
    write_async_probe_log("session-max.early-end.error " + error);
  lock.lock();
  auto it = runtime.sessions.find(chosen.id);
  if (it == runtime.sessions.end() || it->second.created_seq != chosen.seq) return;
  if (it->second.generation == runtime.application_generation && runtime.active_sessions_current_generation > 0)
    --runtime.active_sessions_current_generation;
  ended.push_back(runtime.sessions.extract(it));
}

}  // namespace

SessionFind find_or_create_session(Runtime& runtime, const std::string& id, const SessionSettingsCopy& settings,
                                   uint32_t default_code_page, std::shared_ptr<std::mutex>& handle) {
  // Released after every lock below is let go: an older generation's entry
  // replaced by this one, and the sessions ended to make room.
  std::vector<SessionEntry> replaced;
  EndedSessions ended;
  // One request at a time makes room (the timeout sweep takes it too); taken
  // before the runtime mutex, as the sweep does.
  std::unique_lock<std::mutex> making_room(runtime.session_sweep_mutex, std::defer_lock);
  std::unique_lock<std::mutex> lock(runtime.mutex);
  auto it = runtime.sessions.find(id);
  for (;;) {
    if (it != runtime.sessions.end() && it->second.generation == runtime.application_generation) {
      ++runtime.session_reused;
      it->second.last_access = std::chrono::steady_clock::now();
      it->second.returned = true;
      if (!it->second.lock) it->second.lock = std::make_shared<std::mutex>();
      handle = it->second.lock;
      return SessionFind::kReused;
    }
    if (settings.session_max != 0 && settings.session_max > runtime.active_sessions_current_generation) break;
    if (settings.session_max == 0) {
      ++runtime.session_rejected;
      return SessionFind::kMaxReached;
    }
    if (!making_room.owns_lock()) {
      lock.unlock();
      making_room.lock();
      lock.lock();
    } else {
      // The room made is taken below without the runtime mutex being let go,
      // so that no other request can take it first. Only a session that left
      // the store some other way makes this request look again.
      EarlyEnd chosen;
      if (!choose_early_end(runtime, chosen)) {
        ++runtime.session_rejected;
        return SessionFind::kMaxReached;
      }
      end_session_early(runtime, chosen, lock, ended);
    }
    it = runtime.sessions.find(id);
  }
  SessionEntry fresh;
  fresh.generation = runtime.application_generation;
  fresh.last_access = std::chrono::steady_clock::now();
  fresh.timeout_minutes = settings.timeout_minutes;
  fresh.code_page = default_code_page;
  fresh.lock = std::make_shared<std::mutex>();
  fresh.created_seq = ++runtime.session_seq;
  handle = fresh.lock;
  runtime.fresh_sessions.push_back({id, fresh.created_seq});
  compact_fresh_queue(runtime);
  if (it != runtime.sessions.end()) {
    replaced.push_back(std::move(it->second));
    it->second = std::move(fresh);
  } else {
    runtime.sessions.emplace(id, std::move(fresh));
  }
  ++runtime.active_sessions_current_generation;
  ++runtime.session_created;
  return SessionFind::kCreated;
}

void remove_abandoned_session(Runtime& runtime, const std::string& id) {
  std::vector<SessionEntry> removed;  // its objects are released after the mutex
  std::lock_guard<std::mutex> lock(runtime.mutex);
  auto it = runtime.sessions.find(id);
  if (it == runtime.sessions.end()) return;
  if (it->second.generation == runtime.application_generation && runtime.active_sessions_current_generation > 0)
    --runtime.active_sessions_current_generation;
  removed.push_back(std::move(it->second));
  runtime.sessions.erase(it);
}

}  // namespace ombrisa
