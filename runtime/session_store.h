// Session identifiers, the session cookie, the contents operations of the
// Session object and the session-timeout thread.
#pragma once

#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace ombrisa {

constexpr const char* kSessionCookieName = "OMBRISASESSIONID";

// 32 upper-case hexadecimal digits from a new GUID; false (and empty) when no
// GUID could be made.
bool new_session_id(std::string& id);
// "OMBRISASESSIONID=<id>; path=/; HttpOnly; SameSite=Lax" [+ "; secure"].
std::string format_session_cookie(const std::string& id, bool secure);
// The id when allowed, not empty and naming a live, unexpired entry; else "".
std::string valid_session_id(Runtime& runtime, const std::string& id, bool allowed);
inline std::string session_id_if_valid(Runtime& runtime, const std::string& id, bool allowed) {
  return valid_session_id(runtime, id, allowed);
}

// 0 → 1 and above 1440 → 1440.
uint32_t clamp_session_timeout(uint32_t minutes);

// Contents of a live session: names in first-store order; removal by name or
// 1-based index (resolved by the intrinsic objects' rule); removal of all.
// Objects taken out are released after the runtime mutex is let go.
int session_contents_keys(Runtime& runtime, const std::string& id, std::vector<std::string>& keys);
int session_contents_remove(Runtime& runtime, const std::string& id, const VARIANT& key);
int session_contents_remove_all(Runtime& runtime, const std::string& id);

// Session_OnEnd of one session when global.asa has handlers, outside any
// request; a failure is told on stderr and its message left in `error`.
int run_session_on_end(Runtime& runtime, const GlobalHandlers& handlers, const std::string& id, std::string& error);

// One sweep of the session-timeout thread: ends expired sessions whose mutex
// is free, running Session_OnEnd for each.
void sweep_expired_sessions(Runtime& runtime);
// The thread's body: a sweep every session_sweep_interval_ms until stopped.
void session_timeout_worker(Runtime& runtime);

// Session_OnEnd for every session, then Application_OnEnd, then empties the
// session table and the application variables. -1 when an event failed.
// The application recycle of the C API: end events, then a fresh application.
int application_recycle(Runtime& runtime);

int run_application_end_events(Runtime& runtime, const std::string& source, const GlobalHandlers& session_handlers,
                               const GlobalHandlers& application_handlers, Ombrisa_Context* context,
                               std::string& trace, std::string& error);

void append_event_trace(std::string& trace, const std::string& event, const char* session_id);

}  // namespace ombrisa
