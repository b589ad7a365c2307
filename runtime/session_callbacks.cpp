/*
 * Connects the Session and Application objects of one script run to the runtime's session table.
 * build_run_intrinsics makes one shared SessionAccess holding the runtime, the run's pipeline
 * state and the default timeout and code page. It hands callables built on that access to the
 * factory's Session object and its Contents collection, and creates the Application object over
 * runtime.application_state. Every callable reads state->session_id when it is called, so after
 * renew_session changes that id, later reads and writes follow the new id. Lookups take
 * runtime.mutex and treat an entry whose generation differs from runtime.application_generation as
 * absent.
 */
#include "runtime/session_callbacks.h"

#include "runtime/runtime.h"
#include "runtime/session_store.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

// How many fresh ids renew_session tries before it gives up.
constexpr int kRenewAttempts = 16;

// A stored text as a new string for a script, counted rather than read up to
// a NUL: a NUL inside is part of the value. Text that is not UTF-8 (only the
// C API can store it) reads back empty.
BSTR stored_text_as_bstr(const std::string& text) {
  std::wstring wide;
  // Texts longer than INT32_MAX bytes read back empty, because the converter takes an int length.
  // The first call only measures the wide length, and the second fills the buffer. Any mismatch in
  // the count empties the result.
  if (!text.empty() && text.size() <= size_t(INT32_MAX)) {
    const int length = static_cast<int>(text.size());
    const int n = multibyte_to_wide(kCodePageUtf8, 0, text.data(), length, nullptr, 0);
    wide.resize(size_t(n));
    if (n > 0 && multibyte_to_wide(kCodePageUtf8, 0, text.data(), length, wide.data(), n) != n) wide.clear();
  }
  // An empty wide string still allocates a zero-length string, so null here means only that
  // allocation failed.
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

}  // namespace

std::string read_session_text(Runtime& runtime, const std::string& id, const std::string& key, bool& found) {
  std::string text;
  // found is true only for StoreResult::Done; otherwise the returned text stays empty.
  found = runtime.read_session_text(id, key, text) == StoreResult::Done;
  return text;
}

bool renew_session(Runtime& runtime, SessionPipelineState& state, std::string* new_id) {
  if (state.session_id.empty()) return false;
  std::vector<SessionEntry> replaced;
  std::string fresh;
  {
    std::lock_guard<std::mutex> lock(runtime.mutex);
    auto old = runtime.sessions.find(state.session_id);
    // Only a live entry of the current generation that is not ending can be renewed; anything else
    // returns false with the state untouched.
    if (old == runtime.sessions.end() || old->second.generation != runtime.application_generation ||
        old->second.ending)
      return false;
    bool found = false;
    // Skips a candidate equal to the current id or held by a live session of this generation. An
    // entry of an older generation under the candidate id is acceptable and gets erased below.
    for (int attempt = 0; attempt < kRenewAttempts && !found; ++attempt) {
      if (!new_session_id(fresh) || fresh.empty()) return false;
      if (fresh == state.session_id) continue;
      auto taken = runtime.sessions.find(fresh);
      if (taken != runtime.sessions.end() && taken->second.generation == runtime.application_generation) continue;
      found = true;
    }
    if (!found) return false;
    auto slot = runtime.sessions.find(fresh);
    // Erased entries collect in `replaced`, which is declared outside this block. They are
    // destroyed only after runtime.mutex is released.
    if (slot != runtime.sessions.end()) erase_session(runtime, slot, replaced);  // an older generation's leftover
    // The session moves to the new id, and on its idle list (if on one) too.
    unlink_idle_session(runtime, old->second);
    SessionEntry moved = std::move(old->second);
    runtime.sessions.erase(old);
    // A renew counts as an access and restarts the idle clock.
    moved.last_access = std::chrono::steady_clock::now();
    auto placed = runtime.sessions.emplace(fresh, std::move(moved)).first;
    if (placed->second.in_use == 0) link_idle_session(runtime, fresh, placed->second);
  }
  // The pipeline state and cookie change only after the table has the entry under the new id; the
  // cookie keeps the state's secure flag.
  state.session_id = fresh;
  state.set_cookie = format_session_cookie(fresh, state.secure_cookie);
  if (new_id) *new_id = fresh;
  return true;
}

// False when the session never set a code page, so the caller keeps its own default.
bool lookup_session_code_page(Runtime& runtime, const std::string& id, unsigned* code_page) {
  if (id.empty() || !code_page) return false;
  std::lock_guard<std::mutex> lock(runtime.mutex);
  auto it = runtime.sessions.find(id);
  if (it == runtime.sessions.end() || it->second.generation != runtime.application_generation ||
      !it->second.code_page_set)
    return false;
  *code_page = it->second.code_page;
  return true;
}

// 0 means no session, a stale one, or one that never set an LCID.
uint32_t session_lcid(Runtime& runtime, const std::string& id) {
  if (id.empty()) return 0;
  std::lock_guard<std::mutex> lock(runtime.mutex);
  auto it = runtime.sessions.find(id);
  if (it == runtime.sessions.end() || it->second.generation != runtime.application_generation) return 0;
  return it->second.lcid;
}

// A missing or stale session is ignored silently.
void set_session_lcid(Runtime& runtime, const std::string& id, uint32_t lcid) {
  if (id.empty()) return;
  std::lock_guard<std::mutex> lock(runtime.mutex);
  auto it = runtime.sessions.find(id);
  if (it != runtime.sessions.end() && it->second.generation == runtime.application_generation)
    it->second.lcid = lcid;
}

namespace {

// What one run's Session callables share. Each callable holds a plain pointer
// to it, small enough to live inside its std::function (a capture of the
// runtime, the state and the defaults would be a heap block per callable);
// the callback sets hold the allocation itself.
struct SessionAccess {
  Runtime* rt;
  std::shared_ptr<SessionPipelineState> state;
  uint32_t default_timeout;
  uint32_t default_code_page;
};

std::shared_ptr<const SessionAccess> make_access(Runtime& runtime, std::shared_ptr<SessionPipelineState> state,
                                                 uint32_t default_timeout, uint32_t default_code_page) {
  return std::make_shared<const SessionAccess>(
      SessionAccess{&runtime, std::move(state), default_timeout, default_code_page});
}

SessionObjectCallbacks session_callbacks(std::shared_ptr<const SessionAccess> access, bool enabled, bool with_renew,
                                         bool with_code_page_lookup) {
  // A raw pointer is enough because cb.owner, set last, keeps the shared access alive as long as
  // the callback set.
  const SessionAccess* a = access.get();
  SessionObjectCallbacks cb;
  cb.contents_get = [a](const std::string& key) {
    // Without a session the read is empty and nothing is looked up.
    if (a->state->session_id.empty()) return std::string();
    bool found;
    return read_session_text(*a->rt, a->state->session_id, key, found);
  };
  // A write goes to the session the run holds; it never makes an entry, so
  // a session that ended meanwhile stays ended.
  cb.contents_set = [a](const std::string& key, const StoredValue& value) {
    // With no session the write is dropped but reported as success. Only NoRoom makes it fail.
    if (a->state->session_id.empty()) return true;
    return a->rt->set_session_value(a->state->session_id.c_str(), std::string_view(key), value, a->default_timeout,
                                    a->default_code_page, false) != StoreResult::NoRoom;
  };
  // Only flags the pipeline state; nothing in the session table changes here.
  cb.abandon = [a] { a->state->abandoned = true; };
  if (with_renew) cb.renew = [a](std::string* new_id) { return renew_session(*a->rt, *a->state, new_id); };
  // Held by the set like the other callables: a kept object that takes the
  // set over copies no lookup of its own.
  if (with_code_page_lookup)
    cb.code_page_lookup = [a](unsigned* code_page) {
      return lookup_session_code_page(*a->rt, a->state->session_id, code_page);
    };
  cb.session_id = a->state->session_id;
  cb.timeout_get = [a] {
    return unsigned(a->rt->get_session_timeout(a->state->session_id.c_str(), a->default_timeout));
  };
  cb.timeout_set = [a](unsigned minutes) {
    a->rt->set_session_timeout(a->state->session_id.c_str(), minutes, a->default_code_page, false);
  };
  cb.code_page_get = [a] {
    return unsigned(a->rt->get_session_code_page(a->state->session_id.c_str(), a->default_code_page));
  };
  cb.code_page_set = [a](unsigned code_page) {
    a->rt->set_session_code_page(a->state->session_id.c_str(), code_page, a->default_code_page, false);
  };
  // Until the session sets one, its LCID is the site's.
  cb.lcid_get = [a] {
    // An own LCID of 0 falls back to runtime.lcid: with a site value of 2057, the getter returns
    // 2057.
    const uint32_t own = session_lcid(*a->rt, a->state->session_id);
    return unsigned(own != 0 ? own : a->rt->lcid);
  };
  cb.lcid_set = [a](unsigned lcid) { set_session_lcid(*a->rt, a->state->session_id, lcid); };
  cb.enabled = enabled;
  // VariantInit comes first, so every true return leaves a valid variant, VT_EMPTY when nothing is
  // stored. A stored object wins over a stored value under the same key. The result is false only
  // for a null out or a failed string allocation.
  cb.value_get = [a](const std::string& key, VARIANT* out) {
    if (!out) return false;
    VariantInit(out);
    const std::string& id = a->state->session_id;
    if (id.empty()) return true;
    IUnknown* object = nullptr;
    if (a->rt->get_session_object(id.c_str(), std::string_view(key), &object)) {
      out->vt = VT_UNKNOWN;
      out->punkVal = object;
      return true;
    }
    StoredValue value;
    if (a->rt->read_session_value(id, key, value) != StoreResult::Done) return true;
    if (!value.is_text()) {
      value.copy_scalar_to(out);
      return true;
    }
    out->bstrVal = stored_text_as_bstr(value.text);
    if (!out->bstrVal) return false;
    out->vt = VT_BSTR;
    return true;
  };
  cb.object_set = [a](const std::string& key, IUnknown* object) {
    // A null object or an empty session id stores nothing and reports success.
    if (!object || a->state->session_id.empty()) return true;
    return a->rt->set_session_object(a->state->session_id.c_str(), std::string_view(key), object, a->default_timeout,
                                     a->default_code_page, false) != StoreResult::NoRoom;
  };
  cb.owner = std::move(access);
  return cb;
}

SessionContentsCallbacks contents_callbacks(std::shared_ptr<const SessionAccess> access,
                                            const std::shared_ptr<int>& token) {
  const SessionAccess* a = access.get();
  SessionContentsCallbacks contents;
  contents.token = token;
  // All three callables act on the id current at call time, through the shared state.
  contents.keys = [a](std::vector<std::string>& keys) {
    return session_contents_keys(*a->rt, a->state->session_id, keys);
  };
  contents.remove = [a](const VARIANT& key) { return session_contents_remove(*a->rt, a->state->session_id, key); };
  contents.remove_all = [a] { return session_contents_remove_all(*a->rt, a->state->session_id); };
  contents.owner = std::move(access);
  return contents;
}

}  // namespace

SessionObjectCallbacks make_session_callbacks(Runtime& runtime, std::shared_ptr<SessionPipelineState> state,
                                              uint32_t default_timeout, uint32_t default_code_page, bool enabled,
                                              bool with_renew) {
  return session_callbacks(make_access(runtime, std::move(state), default_timeout, default_code_page), enabled,
                           with_renew, false);
}

SessionContentsCallbacks make_contents_callbacks(Runtime& runtime, std::shared_ptr<SessionPipelineState> state,
                                                 const std::shared_ptr<int>& token) {
  // Only the contents callables read the access: the defaults do not matter.
  return contents_callbacks(make_access(runtime, std::move(state), 0, 0), token);
}

RunIntrinsics build_run_intrinsics(Runtime& runtime, std::shared_ptr<SessionPipelineState> state,
                                   uint32_t default_timeout, uint32_t default_code_page, bool allow_session_state,
                                   bool page_mode) {
  RunIntrinsics run;
  // Without a factory the run gets neither Session nor Application.
  IntrinsicObjectFactory* factory = runtime.intrinsics;
  if (!factory) return run;
  std::shared_ptr<const SessionAccess> access = make_access(runtime, std::move(state), default_timeout,
                                                            default_code_page);
  CompositeDispatch* session = factory->create_session(
      session_callbacks(access, allow_session_state, page_mode, page_mode));
  run.session = IntrinsicRef(factory, session);
  // The Session is bound to the run token and given its Contents callables only when the factory
  // made it. The access moves into the Contents set after session_callbacks has shared it.
  if (session) {
    factory->bind_run(session, run.token);
    factory->set_contents_callbacks(session, contents_callbacks(std::move(access), run.token));
  }
  Runtime* rt = &runtime;
  CompositeDispatch* application = factory->create_application(
      runtime.application_state, [rt](IDispatch* feature, std::string& error) {
        return rt->intrinsics ? rt->intrinsics->install_application_feature(*rt, feature, error) : -1;
      });
  run.application = IntrinsicRef(factory, application);
  if (application) factory->bind_run(application, run.token);
  return run;
}

}  // namespace ombrisa
