#include "runtime/pipeline_sessions.h"

#include <chrono>
#include <vector>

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

SessionFind find_or_create_session(Runtime& runtime, const std::string& id, const SessionSettingsCopy& settings,
                                   uint32_t default_code_page, std::shared_ptr<std::mutex>& handle) {
    std::vector<SessionEntry> replaced;  // an older generation's entry, released after the mutex
    std::unique_lock<std::mutex> lock(runtime.mutex);
    auto it = runtime.sessions.find(id);
    if (it != runtime.sessions.end() && it->second.generation == runtime.application_generation) {
        ++runtime.session_reused;
        it->second.last_access = std::chrono::steady_clock::now();
        if (!it->second.lock) it->second.lock = std::make_shared<std::mutex>();
        handle = it->second.lock;
        return SessionFind::kReused;
    }
    if (settings.session_max == 0 || settings.session_max <= runtime.active_sessions_current_generation) {
        lock.unlock();
        ++runtime.session_rejected;
        return SessionFind::kMaxReached;
    }
    SessionEntry fresh;
    fresh.generation = runtime.application_generation;
    fresh.last_access = std::chrono::steady_clock::now();
    fresh.timeout_minutes = settings.timeout_minutes;
    fresh.code_page = default_code_page;
    fresh.lock = std::make_shared<std::mutex>();
    handle = fresh.lock;
    if (it != runtime.sessions.end()) {
        replaced.push_back(std::move(it->second));
        it->second = std::move(fresh);
    } else {
        runtime.sessions.emplace(id, std::move(fresh));
    }
    ++runtime.active_sessions_current_generation;
    ++runtime.session_created;
    lock.unlock();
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
