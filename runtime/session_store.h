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
ScriptRunResult run_session_on_end(Runtime& runtime, const GlobalHandlers& handlers, const std::string& id,
                                   std::string& error);

// The idle lists, the byte count and the bound, all under the runtime mutex.
void unlink_idle_session(Runtime& runtime, SessionEntry& entry);
// Puts an entry no request holds at the end of its idle list (nothing for an
// ending entry or an older generation's).
void link_idle_session(Runtime& runtime, const std::string& id, SessionEntry& entry);
// Takes the entry out of the table, the lists and the counts; the entry goes
// to `graveyard`, to be released once the caller holds no lock.
void erase_session(Runtime& runtime, std::unordered_map<std::string, SessionEntry>::iterator it,
                   std::vector<SessionEntry>& graveyard);
// A new entry of the id in the current generation, held by `in_use`
// requests (on its idle list when none), counted as created; an entry of an
// older generation under the id goes to `graveyard`.
SessionEntry& add_session(Runtime& runtime, const std::string& id, uint32_t timeout, uint32_t code_page,
                          uint32_t in_use, std::vector<SessionEntry>& graveyard);
// A session read back at start (the session file): idle, in the current
// generation, counted against the bounds but not as created; its
// timeout, code page, values and bytes come with it.
SessionEntry& restore_session(Runtime& runtime, const std::string& id, SessionEntry&& restored,
                              std::vector<SessionEntry>& graveyard);
// Ends the least recently used idle session other than `keep` (one-request
// sessions first). Without a Session_OnEnd to run it is erased at once;
// otherwise it is marked ending and queued for the timeout thread, `wake` is
// set, and it keeps counting against the bound until its Session_OnEnd has
// returned. False when no session is idle.
bool end_idle_session(Runtime& runtime, const SessionEntry* keep, std::vector<SessionEntry>& graveyard, bool& wake);
// Tells the timeout thread that ended sessions wait for their Session_OnEnd.
// Called without the runtime mutex.
void wake_session_worker(Runtime& runtime);
// The timeout thread's share of those: Session_OnEnd for each session queued
// to end, outside the runtime mutex, then its entry goes.
void end_pending_sessions(Runtime& runtime);

// One sweep of the session-timeout thread: ends expired sessions whose mutex
// is free, running Session_OnEnd for each.
void sweep_expired_sessions(Runtime& runtime);
// The thread's body: a sweep every session_sweep_interval_ms until stopped.
void session_timeout_worker(Runtime& runtime);

// The application recycle of the C API: end events, then a fresh application.
int application_recycle(Runtime& runtime);

// Session_OnEnd for every session, then Application_OnEnd, then empties the
// session table and the application variables. Failed when an event failed
// (a failed Application_OnEnd leaves the sessions and variables as they are).
ScriptRunResult run_application_end_events(Runtime& runtime, const std::string& source,
                                           const GlobalHandlers& session_handlers,
                                           const GlobalHandlers& application_handlers, Ombrisa_Context* context,
                                           std::string& trace, std::string& error);

void append_event_trace(std::string& trace, const std::string& event, const char* session_id);

}  // namespace ombrisa
