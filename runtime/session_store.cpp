/*
 * Keeps the runtime's session table: entries keyed by id holding named values and objects, listed
 * as idle while no request holds them and counted against a byte budget. The store and read calls
 * take runtime.mutex; entries removed under it go into a graveyard vector the caller destroys
 * after unlocking, so stored objects are released outside the mutex. Sessions end through the
 * timeout sweep, through make_byte_room ending idle ones, and at application end; an entry is
 * marked ending before its Session_OnEnd runs and erased afterwards only if its created_seq still
 * matches, and session_sweep_mutex keeps those Session_OnEnd runs from overlapping.
 */
#include "runtime/session_store.h"

#include <chrono>
#include <cstring>
#include <string_view>

#include "kel/log_lines.h"
#include "runtime/probe_log.h"
#include "runtime/setting_defaults.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

using Clock = std::chrono::steady_clock;

// The timeout is clamped to 1..1440 minutes, so a stored 0 expires after one minute; with a
// 20-minute timeout a session last used at t is expired from exactly t + 20 min.
bool expired(const SessionEntry& entry, Clock::time_point now) {
  return entry.last_access + std::chrono::minutes(clamp_session_timeout(entry.timeout_minutes)) <= now;
}

// All called with the runtime mutex held.

// The entry of the id in the current generation, also while it is ending (its
// Session_OnEnd still reads and writes it); requests look past ending ones.
SessionEntry* find_live(Runtime& runtime, const std::string& id) {
  auto it = runtime.sessions.find(id);
  // Entries of an older application generation are invisible to every caller; ending entries are
  // still returned.
  if (it == runtime.sessions.end() || it->second.generation != runtime.application_generation) return nullptr;
  return &it->second;
}

// The live entry of the id, made when there is none and `create` is set (the
// C API may make one; a page's Session object never does). An entry of an
// older generation is moved to `graveyard`, so that its objects are released
// after the caller lets the runtime mutex go.
SessionEntry* ensure_live(Runtime& runtime, const std::string& id, uint32_t timeout, uint32_t code_page, bool create,
                          std::vector<SessionEntry>& graveyard) {
  if (SessionEntry* live = find_live(runtime, id)) return live;
  if (!create) return nullptr;
  // Made with in_use 0, so the new entry goes straight onto the one-request idle list.
  return &add_session(runtime, id, timeout, code_page, 0, graveyard);
}

void note_key(SessionEntry& entry, const std::string& name) {
  // Only a name new to both maps is appended, so replacing a value by an object, or storing
  // "userid" after "UserID", keeps the first position and spelling.
  if (!entry.values.count(name) && !entry.objects.count(name)) entry.key_order.push_back(name);
}

// Every stored object counts 16 bytes against the budget, whatever it holds.
constexpr uint64_t kObjectBytes = 16;

// What a name and its content add to the byte budget.
uint64_t content_bytes(const SessionEntry& entry, const std::string& name) {
  auto value = entry.values.find(name);
  if (value != entry.values.end()) return name.size() + value->second.bytes();
  if (entry.objects.count(name)) return name.size() + kObjectBytes;
  return 0;
}

void count_bytes(Runtime& runtime, SessionEntry& entry, uint64_t before, uint64_t after) {
  // The entry's count always follows; the store's total only while the entry is not ending,
  // because mark_ending already took the entry's bytes out. With a total of 100, before 30 and
  // after 50, the total becomes 120; the min keeps the subtraction from going below zero.
  entry.bytes = entry.bytes - before + after;
  if (!entry.ending) runtime.session_bytes = runtime.session_bytes - std::min(runtime.session_bytes, before) + after;
}

// Room in the byte budget for `added` more bytes, ending idle sessions other
// than `writer` when that makes it. False when it cannot be had.
bool make_byte_room(Runtime& runtime, const SessionEntry& writer, uint64_t added,
                    std::vector<SessionEntry>& graveyard, bool& wake) {
  const uint64_t budget = runtime.session_max_bytes;
  // A budget of 0 means none; an ending writer is outside the total, so it is never limited.
  if (budget == 0 || writer.ending || runtime.session_bytes + added <= budget) return true;
  // More than the whole budget cannot be had even by ending every other session, so nothing is
  // ended in vain.
  if (added > budget) return false;  // ending every other session would not do
  // Each call ends one idle session and takes its bytes out of the total. Budget 1000, total 950,
  // adding 100: ending an 80-byte idle session leaves 870, and 970 fits. The writer is passed as
  // the one to keep.
  while (runtime.session_bytes + added > budget)
    if (!end_idle_session(runtime, &writer, graveyard, wake)) return false;
  return true;
}

}  // namespace

void unlink_idle_session(Runtime& runtime, SessionEntry& entry) {
  // idle_pos is meaningful only while idle_list is 0 or 1.
  if (entry.idle_list < 0) return;
  runtime.idle_sessions[entry.idle_list].erase(entry.idle_pos);
  entry.idle_list = -1;
}

void link_idle_session(Runtime& runtime, const std::string& id, SessionEntry& entry) {
  // Only idle entries are listed: not ending, no request holding them, current generation.
  // Unlinking first keeps an entry on at most one list and moves it to the tail, the most recently
  // let go.
  if (entry.ending || entry.in_use != 0 || entry.generation != runtime.application_generation) return;
  unlink_idle_session(runtime, entry);
  std::list<std::string>& list = runtime.idle_sessions[entry.returned ? kIdleReturned : kIdleOneRequest];
  entry.idle_pos = list.insert(list.end(), id);
  entry.idle_list = entry.returned ? kIdleReturned : kIdleOneRequest;
}

void erase_session(Runtime& runtime, std::unordered_map<std::string, SessionEntry>::iterator it,
                   std::vector<SessionEntry>& graveyard) {
  SessionEntry& entry = it->second;
  // Taken off its idle list first, so no list node is left naming an id whose entry is gone.
  unlink_idle_session(runtime, entry);
  // An ending entry's bytes already left the total in mark_ending.
  if (!entry.ending) runtime.session_bytes -= std::min(runtime.session_bytes, entry.bytes);
  if (entry.generation == runtime.application_generation && runtime.active_sessions_current_generation > 0)
    --runtime.active_sessions_current_generation;
  // Moved into the caller's graveyard so its objects are released when the caller drops it after
  // the mutex; `it` is invalid after this.
  graveyard.push_back(std::move(entry));
  runtime.sessions.erase(it);
}

SessionEntry& add_session(Runtime& runtime, const std::string& id, uint32_t timeout, uint32_t code_page,
                          uint32_t in_use, std::vector<SessionEntry>& graveyard) {
  SessionEntry fresh;
  fresh.generation = runtime.application_generation;
  fresh.last_access = Clock::now();
  fresh.timeout_minutes = timeout;
  fresh.code_page = code_page;
  fresh.lock = std::make_shared<std::mutex>();
  fresh.created_seq = ++runtime.session_seq;
  fresh.in_use = in_use;
  auto it = runtime.sessions.find(id);
  // Any entry under the same id, such as an older generation's, is replaced; created_seq tells the
  // new one from it for code that saved the old number.
  if (it != runtime.sessions.end()) erase_session(runtime, it, graveyard);
  it = runtime.sessions.emplace(id, std::move(fresh)).first;
  // With a non-zero in_use the entry is not listed as idle; it starts with no bytes, so the total
  // is unchanged.
  link_idle_session(runtime, it->first, it->second);
  ++runtime.active_sessions_current_generation;
  ++runtime.session_created;
  return it->second;
}

SessionEntry& restore_session(Runtime& runtime, const std::string& id, SessionEntry&& restored,
                              std::vector<SessionEntry>& graveyard) {
  // Only the fields the file does not carry are reset; values, key order, bytes, last access,
  // timeout, code page and returned come from the file. Unlike add_session, session_created is not
  // counted.
  restored.generation = runtime.application_generation;
  restored.lock = std::make_shared<std::mutex>();
  restored.created_seq = ++runtime.session_seq;
  restored.in_use = 0;
  restored.ending = false;
  restored.idle_list = -1;
  auto it = runtime.sessions.find(id);
  if (it != runtime.sessions.end()) erase_session(runtime, it, graveyard);
  it = runtime.sessions.emplace(id, std::move(restored)).first;
  link_idle_session(runtime, it->first, it->second);
  ++runtime.active_sessions_current_generation;
  runtime.session_bytes += it->second.bytes;
  return it->second;
}

namespace {

// Off the idle lists and out of the byte count: the session is gone for its
// clients, its Session_OnEnd still to run before the entry is erased.
void mark_ending(Runtime& runtime, SessionEntry& entry) {
  // Once ending is set, count_bytes and erase_session leave the total alone, so its bytes are
  // taken out only once; it stays in the active count until erased.
  unlink_idle_session(runtime, entry);
  runtime.session_bytes -= std::min(runtime.session_bytes, entry.bytes);
  entry.ending = true;
}

}  // namespace

bool end_idle_session(Runtime& runtime, const SessionEntry* keep, std::vector<SessionEntry>& graveyard, bool& wake) {
  const bool has_on_end = runtime.global_handlers.has_session_on_end;
  // The one-request list is tried whole before the returned list, each from its oldest node.
  for (int8_t which : {kIdleOneRequest, kIdleReturned}) {
    std::list<std::string>& list = runtime.idle_sessions[which];
    for (auto pos = list.begin(); pos != list.end();) {
      const auto node = pos++;
      auto it = runtime.sessions.find(*node);
      // A node whose entry went some other way is only dropped.
      if (it == runtime.sessions.end() || it->second.idle_list != which || it->second.idle_pos != node) {
        list.erase(node);
        continue;
      }
      SessionEntry& entry = it->second;
      if (&entry == keep) continue;
      if (entry.generation != runtime.application_generation) {
        // Unlinked without touching the byte total, and the search goes on to the next node.
        unlink_idle_session(runtime, entry);  // an older application's: gone already
        continue;
      }
      // With no Session_OnEnd the entry is erased at once; otherwise it is marked ending, queued
      // for end_pending_sessions, and `wake` asks the caller to wake the worker after releasing
      // the mutex.
      if (!has_on_end) {
        erase_session(runtime, it, graveyard);
        return true;
      }
      mark_ending(runtime, entry);
      runtime.ending_sessions.push_back(it->first);
      wake = true;
      return true;
    }
  }
  // No idle session other than `keep` was left to end.
  return false;
}

void wake_session_worker(Runtime& runtime) {
  std::lock_guard<std::mutex> lock(runtime.worker_mutex);
  // The flag is what the worker's wait loop checks, so a wake that comes before the worker starts
  // waiting is not lost.
  runtime.worker_ending_due = true;
  runtime.worker_wake.notify_all();
}

uint32_t clamp_session_timeout(uint32_t minutes) {
  // 0 becomes 1, 2000 becomes 1440, 20 stays 20.
  if (minutes == 0) return 1;
  return minutes > 1440 ? 1440 : minutes;
}

bool new_session_id(std::string& id) {
  id.clear();
  GUID guid{};
  // On failure `id` stays empty.
  if (FAILED(CoCreateGuid(&guid))) return false;
  // 32 upper-case hex digits, the GUID's fields in order (snprintf cost more
  // than drawing the GUID).
  static const char kDigits[] = "0123456789ABCDEF";
  char buf[32];
  size_t n = 0;
  auto put = [&](uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) buf[n++] = kDigits[(value >> shift) & 0xF];
  };
  // 8 + 4 + 4 + 8 × 2 = 32 digits; Data2 0x1A2B is written "1A2B", each Data4 byte as two digits.
  put(static_cast<uint32_t>(guid.Data1), 8);
  put(guid.Data2, 4);
  put(guid.Data3, 4);
  for (uint8_t byte : guid.Data4) put(byte, 2);
  id.assign(buf, n);
  return true;
}

std::string format_session_cookie(const std::string& id, bool secure) {
  // One allocation: each cookie of a cookieless visitor is made this way.
  static constexpr std::string_view kAttributes = "; path=/; HttpOnly; SameSite=Lax";
  static constexpr std::string_view kSecure = "; secure";
  const std::string_view name = kSessionCookieName;
  std::string cookie;
  // Reserved for the longest form, so the appends never reallocate.
  cookie.reserve(name.size() + 1 + id.size() + kAttributes.size() + kSecure.size());
  cookie.append(name).append(1, '=').append(id).append(kAttributes);
  if (secure) cookie.append(kSecure);
  return cookie;
}

std::string valid_session_id(Runtime& runtime, const std::string& id, bool allowed) {
  // Empty whenever the id cannot be used: sessions disallowed, no id, no live entry, ending, or
  // expired.
  if (!allowed || id.empty()) return {};
  Clock::time_point last;
  uint32_t timeout;
  {
    std::lock_guard<std::mutex> lock(runtime.mutex);
    SessionEntry* entry = find_live(runtime, id);
    if (!entry || entry->ending) return {};
    last = entry->last_access;
    timeout = clamp_session_timeout(entry->timeout_minutes);
  }
  // Compared after the mutex is let go, on copied values; at exactly the deadline the id is
  // refused, as expired() agrees.
  return Clock::now() < last + std::chrono::minutes(timeout) ? id : std::string();
}

StoreResult Runtime::get_session_value(const char* id, const char* name, char* buffer, uint32_t capacity,
                                       uint32_t* length) {
  if (!id || !name) return StoreResult::NoArgument;
  std::lock_guard<std::mutex> lock(mutex);
  SessionEntry* entry = find_live(*this, id);
  // A missing session or value is reported before the buffer arguments are checked; a found value
  // with no buffer gives NoArgument.
  if (!entry) return StoreResult::NoSession;
  auto it = entry->values.find(name);
  if (it == entry->values.end()) return StoreResult::NoValue;
  if (!buffer || !length || capacity == 0) return StoreResult::NoArgument;
  const std::string& text = it->second.text;
  // Cut to capacity - 1 bytes and always terminated: "hello" into capacity 4 gives "hel" and
  // length 3.
  size_t n = std::min<size_t>(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  *length = uint32_t(n);
  return StoreResult::Done;
}

StoreResult Runtime::set_session_value(const char* id, const char* name, const char* value, uint32_t default_timeout,
                                       uint32_t default_code_page, bool create) {
  // Reads only values; an object stored under the name gives NoValue.
  if (!value) return StoreResult::NoArgument;
  return set_session_value(id, name, StoredValue(value), default_timeout, default_code_page, create);
}

namespace {

// Stores one named item of `size` bytes in a session under the store's lock,
// making room in the byte budget first (NoRoom when there is none);
// `put(entry, key, replaced)` writes it. What it replaced and the sessions
// ended to make room are released after the lock.
template <typename Put>
StoreResult store_session_item(Runtime& rt, const char* id, std::string_view name, uint64_t size,
                               uint32_t default_timeout, uint32_t default_code_page, bool create, Put&& put) {
  // When `create` is set, ensure_live may have made the entry even if NoRoom follows, and that
  // entry stays.
  if (!id) return StoreResult::NoArgument;
  std::vector<SessionEntry> graveyard;
  ComRef<IUnknown> replaced;
  bool wake = false;
  StoreResult result = StoreResult::Done;
  {
    std::lock_guard<std::mutex> lock(rt.mutex);
    SessionEntry* entry = ensure_live(rt, id, clamp_session_timeout(default_timeout), default_code_page, create,
                                      graveyard);
    // The early return drops graveyard and the lock in reverse order of declaration, so the lock
    // is released first here too.
    if (!entry) return StoreResult::NoSession;
    const std::string key(name);
    const uint64_t before = content_bytes(*entry, key);
    const uint64_t after = key.size() + size;
    // Only growth needs room: a store that shrinks or keeps the size always proceeds.
    if (after > before && !make_byte_room(rt, *entry, after - before, graveyard, wake)) {
      result = StoreResult::NoRoom;
    } else {
      entry->last_access = Clock::now();
      // Must come before put, since note_key decides by the name's absence from both maps.
      note_key(*entry, key);
      put(*entry, key, replaced);
      count_bytes(rt, *entry, before, after);
    }
  }
  // Woken only after runtime.mutex is released, since wake_session_worker takes worker_mutex.
  if (wake) wake_session_worker(rt);
  return result;
}

}  // namespace

StoreResult Runtime::set_session_value(const char* id, const char* name, StoredValue value, uint32_t default_timeout,
                                       uint32_t default_code_page, bool create) {
  if (!name) return StoreResult::NoArgument;
  return set_session_value(id, std::string_view(name), std::move(value), default_timeout, default_code_page, create);
}

StoreResult Runtime::set_session_value(const char* id, std::string_view name, StoredValue value,
                                       uint32_t default_timeout, uint32_t default_code_page, bool create) {
  const uint64_t size = value.bytes();
  return store_session_item(*this, id, name, size, default_timeout, default_code_page, create,
                            [&](SessionEntry& entry, const std::string& key, ComRef<IUnknown>& replaced) {
                              // A value replaces any object under the same name; the object goes
                              // to `replaced`, released after the lock.
                              entry.values[key] = std::move(value);
                              auto obj = entry.objects.find(key);
                              if (obj != entry.objects.end()) {
                                replaced = std::move(obj->second);
                                entry.objects.erase(obj);
                              }
                            });
}

// Gives only the text form and leaves last_access as it was.
StoreResult Runtime::read_session_text(const std::string& id, const std::string& name, std::string& out) {
  std::lock_guard<std::mutex> lock(mutex);
  SessionEntry* entry = find_live(*this, id);
  if (!entry) return StoreResult::NoSession;
  auto it = entry->values.find(name);
  if (it == entry->values.end()) return StoreResult::NoValue;
  out = it->second.text;
  return StoreResult::Done;
}

StoreResult Runtime::read_session_value(const std::string& id, const std::string& name, StoredValue& out) {
  std::lock_guard<std::mutex> lock(mutex);
  SessionEntry* entry = find_live(*this, id);
  if (!entry) return StoreResult::NoSession;
  auto it = entry->values.find(name);
  if (it == entry->values.end()) return StoreResult::NoValue;
  // A copy of the stored value, made under the mutex.
  out = it->second;
  return StoreResult::Done;
}

bool Runtime::get_session_object(const char* id, const char* name, IUnknown** out) {
  // Cleared first, so callers see null on every failure.
  if (out) *out = nullptr;
  if (!name) return false;
  return get_session_object(id, std::string_view(name), out);
}

bool Runtime::get_session_object(const char* id, std::string_view name, IUnknown** out) {
  if (out) *out = nullptr;
  if (!id || !out) return false;
  std::lock_guard<std::mutex> lock(mutex);
  SessionEntry* entry = find_live(*this, id);
  if (!entry) return false;
  auto it = entry->objects.find(std::string(name));
  // An empty slot counts as no object.
  if (it == entry->objects.end() || !it->second) return false;
  *out = it->second.get();
  (*out)->AddRef();
  return true;
}

StoreResult Runtime::set_session_object(const char* id, const char* name, IUnknown* object, uint32_t default_timeout,
                                        uint32_t default_code_page, bool create) {
  if (!name) return StoreResult::NoArgument;
  return set_session_object(id, std::string_view(name), object, default_timeout, default_code_page, create);
}

StoreResult Runtime::set_session_object(const char* id, std::string_view name, IUnknown* object,
                                        uint32_t default_timeout, uint32_t default_code_page, bool create) {
  ComRef<IUnknown> stored(object);
  return store_session_item(*this, id, name, kObjectBytes, default_timeout, default_code_page, create,
                            [&](SessionEntry& entry, const std::string& key, ComRef<IUnknown>& replaced) {
                              ComRef<IUnknown>& slot = entry.objects[key];
                              replaced = std::move(slot);
                              slot = std::move(stored);
                              // The object replaces any value under the same name; the old object
                              // goes to `replaced` for release after the lock.
                              entry.values.erase(key);
                            });
}

uint32_t Runtime::get_session_timeout(const char* id, uint32_t default_minutes) {
  if (id) {
    std::lock_guard<std::mutex> lock(mutex);
    if (SessionEntry* entry = find_live(*this, id)) return entry->timeout_minutes;
  }
  // Only the default is clamped; a stored timeout is returned as it was set.
  return clamp_session_timeout(default_minutes);
}

void Runtime::set_session_timeout(const char* id, uint32_t minutes, uint32_t default_code_page, bool create) {
  if (!id) return;
  // 0 is stored as 1; a value above 1440 is stored as given and clamped only when expiry is
  // computed, so get_session_timeout may return, say, 2000.
  uint32_t stored = minutes == 0 ? 1 : minutes;
  std::vector<SessionEntry> graveyard;
  std::lock_guard<std::mutex> lock(mutex);
  SessionEntry* entry = ensure_live(*this, id, stored, default_code_page, create, graveyard);
  if (!entry) return;
  entry->last_access = Clock::now();
  entry->timeout_minutes = stored;
}

uint32_t Runtime::get_session_code_page(const char* id, uint32_t default_code_page) {
  if (id) {
    std::lock_guard<std::mutex> lock(mutex);
    SessionEntry* entry = find_live(*this, id);
    // The default also covers a session whose code page was never set explicitly.
    if (entry && entry->code_page_set) return entry->code_page;
  }
  return default_code_page;
}

void Runtime::set_session_code_page(const char* id, uint32_t page, uint32_t default_code_page, bool create) {
  if (!id) return;
  std::vector<SessionEntry> graveyard;
  std::lock_guard<std::mutex> lock(mutex);
  // An entry made here gets the default timeout setting, not a caller's.
  SessionEntry* entry = ensure_live(*this, id, setting_defaults::kSessionTimeoutMinutes, default_code_page, create,
                                    graveyard);
  if (!entry) return;
  entry->last_access = Clock::now();
  entry->code_page = page;
  entry->code_page_set = true;
}

int session_contents_keys(Runtime& runtime, const std::string& id, std::vector<std::string>& keys) {
  std::lock_guard<std::mutex> lock(runtime.mutex);
  SessionEntry* entry = find_live(runtime, id);
  keys.clear();
  // The names of values and objects alike, in first-store order; empty when there is no live
  // session.
  if (entry) keys = entry->key_order;
  return 0;
}

int session_contents_remove(Runtime& runtime, const std::string& id, const VARIANT& key) {
  ComRef<IUnknown> removed;
  std::lock_guard<std::mutex> lock(runtime.mutex);
  SessionEntry* entry = find_live(runtime, id);
  static const std::vector<std::string> kNoKeys;
  std::string name;
  // The key is resolved even without a session, against an empty list, so a bad key still reports
  // its HRESULT while a good one for a missing session gives 0.
  HRESULT hr = runtime.intrinsics
                   ? runtime.intrinsics->resolve_contents_key(&key, entry ? entry->key_order : kNoKeys, name)
                   : E_UNEXPECTED;
  if (!entry || FAILED(hr)) return FAILED(hr) ? int(hr) : 0;
  // Counted before erasing, since content_bytes reads the maps.
  count_bytes(runtime, *entry, content_bytes(*entry, name), 0);
  entry->values.erase(name);
  auto obj = entry->objects.find(name);
  if (obj != entry->objects.end()) {
    removed = std::move(obj->second);
    entry->objects.erase(obj);
  }
  // Matched without regard to case, as the maps match names.
  std::erase_if(entry->key_order, [&](const std::string& kept) { return ascii_case_equal(kept, name); });
  return 0;
}

int session_contents_remove_all(Runtime& runtime, const std::string& id) {
  // Declared before the lock, so the swapped-out objects are released after the mutex.
  CaselessMap<ComRef<IUnknown>> removed;
  std::lock_guard<std::mutex> lock(runtime.mutex);
  SessionEntry* entry = find_live(runtime, id);
  if (!entry) return 0;
  count_bytes(runtime, *entry, entry->bytes, 0);
  entry->values.clear();
  removed.swap(entry->objects);
  // The map swapped in is removed's fresh one, which lacks the entry's load factor.
  entry->objects.max_load_factor(1.0f);
  entry->key_order.clear();
  return 0;
}

void append_event_trace(std::string& trace, const std::string& event, const char* session_id) {
  trace += event;
  if (session_id && *session_id) {
    trace += "(session=";
    trace += session_id;
    trace += ")";
  } else {
    // A newline ends an event only when no session id is given.
    trace += "\n";
  }
}

namespace {

// A failed Session_OnEnd ends its session all the same; the failure is told
// on stderr as one error line.
void report_session_end_failure(const std::string& id, const std::string& error) {
  // The id and the error pass through escape_log_text before they go into the line.
  std::string line = "[ombrisa] Session_OnEnd failed for session " + escape_log_text(id) + ": " +
                     escape_log_text(error) + "\n";
  kel_log_line(KEL_LOG_STDERR, KEL_LOG_ERROR, line.data(), line.size());
}

}  // namespace

ScriptRunResult run_session_on_end(Runtime& runtime, const GlobalHandlers& handlers, const std::string& id,
                                   std::string& error) {
  // No global script: nothing runs and the event counts as done.
  if (handlers.script_text.empty()) return ScriptRunResult::Done;
  bool abandoned = false, ran = false;
  const ScriptRunResult result = runtime.execute_global_event_handler(
      handlers, "Session_OnEnd", nullptr, id, abandoned, error, nullptr, nullptr, ran, false);
  // The failure is reported here and still returned; callers erase the session either way.
  if (result != ScriptRunResult::Done) report_session_end_failure(id, error);
  return result;
}

void sweep_expired_sessions(Runtime& runtime) {
  GlobalHandlers handlers;
  {
    std::lock_guard<std::mutex> lock(runtime.mutex);
    // Copied under the mutex, so the whole sweep runs one set of handlers.
    handlers = runtime.global_handlers;
  }
  // Held for the whole sweep, so it never overlaps end_pending_sessions or
  // run_application_end_events.
  std::lock_guard<std::mutex> sweep(runtime.session_sweep_mutex);

  struct Candidate {
    std::string id;
    uint64_t seq;
    // The shared_ptr keeps the session's mutex alive even if the entry is erased before it is
    // tried.
    std::shared_ptr<std::mutex> lock;
  };
  std::vector<Candidate> candidates;
  Clock::time_point now = Clock::now();
  {
    std::lock_guard<std::mutex> lock(runtime.mutex);
    for (const auto& [id, entry] : runtime.sessions)
      if (entry.lock && !entry.ending && expired(entry, now))
        candidates.push_back({id, entry.created_seq, entry.lock});
  }

  std::string failure;
  for (const Candidate& c : candidates) {
    std::unique_lock<std::mutex> session(*c.lock, std::try_to_lock);
    // Skipped, not waited for; the next sweep tries again.
    if (!session.owns_lock()) continue;  // a request of this session is running
    {
      // From here on the session is gone for its clients: a request that
      // brings its id back gets a new one.
      std::lock_guard<std::mutex> lock(runtime.mutex);
      auto it = runtime.sessions.find(c.id);
      // The entry may be gone or replaced under the same id since the candidates were taken;
      // created_seq tells which.
      if (it == runtime.sessions.end() || it->second.created_seq != c.seq) continue;
      SessionEntry& entry = it->second;
      // Checked again: a request may have picked the session up, or used it since, so it is no
      // longer expired.
      if (entry.ending || entry.in_use != 0 || !expired(entry, Clock::now())) continue;
      mark_ending(runtime, entry);
    }
    std::string error;
    // The session's own lock stays held through Session_OnEnd, so no request of it runs meanwhile;
    // only the last failure is kept for the log.
    if (run_session_on_end(runtime, handlers, c.id, error) != ScriptRunResult::Done && !error.empty())
      failure = error;
    std::vector<SessionEntry> erased;
    std::lock_guard<std::mutex> lock(runtime.mutex);
    auto it = runtime.sessions.find(c.id);
    // Erased only when created_seq still matches, so an entry made under the same id meanwhile is
    // left alone.
    if (it != runtime.sessions.end() && it->second.created_seq == c.seq) erase_session(runtime, it, erased);
  }
  if (!failure.empty()) write_async_probe_log("session-timeout.worker.error " + failure);
}

void end_pending_sessions(Runtime& runtime) {
  std::lock_guard<std::mutex> sweep(runtime.session_sweep_mutex);
  std::string failure;
  for (;;) {
    std::string id;
    uint64_t seq = 0;
    GlobalHandlers handlers;
    {
      std::lock_guard<std::mutex> lock(runtime.mutex);
      // One id is taken per pass under the mutex; the loop ends when the queue is empty.
      if (runtime.ending_sessions.empty()) break;
      id = std::move(runtime.ending_sessions.front());
      runtime.ending_sessions.pop_front();
      auto it = runtime.sessions.find(id);
      // An id whose entry is gone, or no longer ending (such as a new entry under that id), is
      // dropped.
      if (it == runtime.sessions.end() || !it->second.ending) continue;
      seq = it->second.created_seq;
      handlers = runtime.global_handlers;
    }
    std::string error;
    if (run_session_on_end(runtime, handlers, id, error) != ScriptRunResult::Done && !error.empty()) failure = error;
    std::vector<SessionEntry> erased;  // released after the mutex
    std::lock_guard<std::mutex> lock(runtime.mutex);
    auto it = runtime.sessions.find(id);
    if (it != runtime.sessions.end() && it->second.created_seq == seq) erase_session(runtime, it, erased);
    // Erasing lowered the active count, so waiting visitors are told after every erase.
    runtime.session_room.notify_all();  // a visitor may wait for this place
  }
  if (!failure.empty()) write_async_probe_log("session-max.early-end.error " + failure);
}

void session_timeout_worker(Runtime& runtime) {
  Clock::time_point last_sweep = Clock::now();
  for (;;) {
    bool ending_due = false;
    {
      std::unique_lock<std::mutex> lock(runtime.worker_mutex);
      // The interval is read again on each pass, so a changed setting applies from the next wait.
      auto deadline = last_sweep + std::chrono::milliseconds(runtime.session_sweep_interval_ms.load());
      while (!runtime.worker_stop && !runtime.worker_ending_due)
        if (runtime.worker_wake.wait_until(lock, deadline) == std::cv_status::timeout) break;
      if (runtime.worker_stop) return;
      ending_due = runtime.worker_ending_due;
      // Cleared under worker_mutex, so a wake during the work below sets it again and is seen on
      // the next pass.
      runtime.worker_ending_due = false;
    }
    try {
      // Sessions ended to make room go first: new visitors wait for them.
      if (ending_due) end_pending_sessions(runtime);
      Clock::time_point now = Clock::now();
      // A wake for queued endings does not sweep early; the sweep runs only once the interval has
      // passed.
      if (now >= last_sweep + std::chrono::milliseconds(runtime.session_sweep_interval_ms.load())) {
        last_sweep = now;
        sweep_expired_sessions(runtime);
      }
    } catch (...) {
      // The thread outlives any single sweep's trouble.
    }
  }
}

ScriptRunResult run_application_end_events(Runtime& runtime, const std::string& source,
                                           const GlobalHandlers& session_handlers,
                                           const GlobalHandlers& application_handlers, Ombrisa_Context* context,
                                           std::string& trace, std::string& error) {
  // Held throughout, so the timeout worker cannot end sessions while the application ends them.
  std::lock_guard<std::mutex> sweep(runtime.session_sweep_mutex);
  std::vector<std::string> ids;
  {
    std::lock_guard<std::mutex> lock(runtime.mutex);
    ids.reserve(runtime.sessions.size());
    // Every entry's id, of any generation and ending ones too.
    for (const auto& entry : runtime.sessions) ids.push_back(entry.first);
  }
  ScriptRunResult result = ScriptRunResult::Done;
  if (!session_handlers.script_text.empty()) {
    for (const std::string& id : ids) {
      bool abandoned = false, ran = false;
      std::string event_error;
      if (runtime.execute_global_event_handler(session_handlers, "Session_OnEnd", context, id, abandoned,
                                               event_error, nullptr, nullptr, ran, false) != ScriptRunResult::Done) {
        report_session_end_failure(id, event_error);
        error = event_error;
        result = ScriptRunResult::Failed;
        // A failed Session_OnEnd is reported and recorded, and the other sessions still get
        // theirs.
        continue;
      }
      if (ran) append_event_trace(trace, "Session_OnEnd[" + source + "]", id.c_str());
    }
  }
  if (!application_handlers.script_text.empty()) {
    bool abandoned = false, ran = false;
    if (runtime.execute_global_event_handler(application_handlers, "Application_OnEnd", context, "__app_event__",
                                             abandoned, error, nullptr, nullptr, ran,
                                             false) != ScriptRunResult::Done)
      return ScriptRunResult::Failed;
    if (ran) append_event_trace(trace, "Application_OnEnd[" + source + "]", nullptr);
  }
  std::unordered_map<std::string, SessionEntry> ended;
  {
    std::lock_guard<std::mutex> lock(runtime.mutex);
    // Swapped out under the mutex; counts, idle lists, the pending queue and the byte total are
    // reset with it.
    ended.swap(runtime.sessions);
    runtime.sessions.max_load_factor(1.0f);
    runtime.active_sessions_current_generation = 0;
    for (std::list<std::string>& list : runtime.idle_sessions) list.clear();
    runtime.ending_sessions.clear();  // their Session_OnEnd ran above
    runtime.session_bytes = 0;
  }
  // Destroyed after the mutex is released, so the sessions' objects are released outside it.
  ended.clear();
  if (runtime.application_state) runtime.application_state->clear();
  return result;
}

}  // namespace ombrisa
