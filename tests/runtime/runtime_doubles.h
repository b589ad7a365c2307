// Stand-ins for the script host and the intrinsic objects: they record what
// the runtime hands them and let a test play the script's part.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/collection_data.h"
#include "runtime/intrinsic_objects.h"
#include "runtime/runtime.h"
#include "runtime/script_host_interface.h"

namespace ombrisa {

// A counted object. When given a mutex it notes a last release that happens
// while someone holds that mutex.
class CountedUnknown : public IUnknown {
public:
  // Without a watched mutex, `Release` checks nothing.
  explicit CountedUnknown(std::mutex* watched = nullptr) : watched_(watched) {}
  // Answers every interface id with this object and counts one more reference.
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    if (watched_) {
      // When `try_lock` fails, some thread holds the watched mutex, so this release happened under
      // it and is counted.
      if (watched_->try_lock())
        watched_->unlock();
      else
        ++released_under_lock;
    }
    // Only counts down and never deletes, so tests can read `refs` after the last release.
    return --refs;
  }
  // Starts at 1 for the creator's own reference.
  ULONG refs = 1;
  int released_under_lock = 0;

private:
  std::mutex* watched_;
};

// What the Session object of a run was given.
struct FakeSession {
  SessionObjectCallbacks callbacks;
  SessionContentsCallbacks contents;
  std::function<bool(unsigned*)> code_page_lookup;
  bool released = false;
};

struct FakeApplication {
  std::shared_ptr<ApplicationState> state;
  std::function<int(IDispatch*, std::string&)> use;
  bool released = false;
};

class FakeIntrinsics : public IntrinsicObjectFactory {
public:
  CompositeDispatch* create_session(SessionObjectCallbacks callbacks) override {
    std::lock_guard<std::mutex> lock(objects_mutex);
    // Each fake sits behind a `unique_ptr`, so its address stays put as the vector grows. That
    // address is the handle returned, and every method here casts it back to the fake.
    sessions.push_back(std::make_unique<FakeSession>());
    sessions.back()->callbacks = std::move(callbacks);
    return reinterpret_cast<CompositeDispatch*>(sessions.back().get());
  }
  void set_contents_callbacks(CompositeDispatch* session, SessionContentsCallbacks callbacks) override {
    // Takes no lock: it only writes into a fake the caller already holds.
    reinterpret_cast<FakeSession*>(session)->contents = std::move(callbacks);
  }
  void set_code_page_lookup(CompositeDispatch* session, std::function<bool(unsigned*)> lookup) override {
    reinterpret_cast<FakeSession*>(session)->code_page_lookup = std::move(lookup);
  }
  CompositeDispatch* create_application(std::shared_ptr<ApplicationState> state,
                                        std::function<int(IDispatch*, std::string&)> use) override {
    std::lock_guard<std::mutex> lock(objects_mutex);
    applications.push_back(std::make_unique<FakeApplication>());
    applications.back()->state = std::move(state);
    applications.back()->use = std::move(use);
    return reinterpret_cast<CompositeDispatch*>(applications.back().get());
  }
  // Only marks the fake as given back. The fakes live until the factory goes, so tests can still
  // inspect them.
  void release(CompositeDispatch* object) override {
    std::lock_guard<std::mutex> lock(objects_mutex);
    for (auto& s : sessions)
      if (reinterpret_cast<CompositeDispatch*>(s.get()) == object) s->released = true;
    for (auto& a : applications)
      if (reinterpret_cast<CompositeDispatch*>(a.get()) == object) a->released = true;
  }
  // Names by text; numbers as 1-based indexes.
  HRESULT resolve_contents_key(const VARIANT* key, const std::vector<std::string>& keys,
                               std::string& name) override {
    // Integer keys are 1-based: with keys {"a","b"}, 1 gives "a" and 0 or 3 give
    // `DISP_E_BADINDEX`.
    if (key->vt == VT_I4 || key->vt == VT_I8) {
      long long i = key->vt == VT_I4 ? key->lVal : key->llVal;
      if (i < 1 || size_t(i) > keys.size()) return DISP_E_BADINDEX;
      name = keys[size_t(i) - 1];
      return S_OK;
    }
    // Any type other than a string or an integer gives a type mismatch.
    if (key->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    std::wstring w(key->bstrVal);
    // Copies each wide character into one char, so only ASCII names come through unchanged.
    name.assign(w.begin(), w.end());
    return S_OK;
  }
  int install_application_feature(Runtime&, IDispatch*, std::string& error) override {
    // The fixed answer 7 and text "installed" let a test see that the runtime passed the
    // installer's answer through untouched.
    ++installs;
    error = "installed";
    return 7;
  }
  RouterPass run_registered_routers(Runtime&, const std::string& page_path, Ombrisa_Context*,
                                    const std::string& session_id, std::string& target, std::string&,
                                    std::string& redirect, QueryCollectionData* parameters) override {
    {
      std::lock_guard<std::mutex> lock(objects_mutex);
      // Recorded under the lock because pages on several threads may route at once.
      router_session_ids.push_back(session_id);
    }
    // Without a `router` set, every page passes on with `Continue`.
    return router ? router(page_path, target, redirect, parameters) : RouterPass::Continue;
  }

  // Plays the installed routers: (page path, target in/out, redirect out, parameters out).
  std::function<RouterPass(const std::string&, std::string&, std::string&, QueryCollectionData*)> router;
  std::vector<std::string> router_session_ids;

  std::mutex objects_mutex;  // pages of several threads build their objects at once
  std::vector<std::unique_ptr<FakeSession>> sessions;
  std::vector<std::unique_ptr<FakeApplication>> applications;
  int installs = 0;
};

// One call of the script host as the runtime made it.
struct ScriptCall {
  std::string page_path, language, version_stamp, event_name, script_text;
  uint32_t mask = 0;
  size_t chunk_count = 0;
  std::string method, request_path, executed_path, session_id_in_context;
  int32_t status = 0;
  uint32_t body_capacity = 0, content_type_capacity = 0, headers_capacity = 0;
  // 99 marks a bound the runtime never set, so a test can tell 0 from unset.
  uint32_t pool_bound = 99, session_code_page = 0;
  bool procedure_optional = false;
  FakeSession* session = nullptr;
  FakeApplication* application = nullptr;
  std::string script_path;
  // Copied from the run input as the status the caller passed in.
  uint16_t caller_status = 0;
  uint8_t output_enabled = 0;
  bool has_bundle = false;
  // The run's query and outcome, valid only while the script plays.
  const QueryCollectionData* route_parameters = nullptr;
  // Points into the runtime's own outcome, so a script can set fields the runtime reads after the
  // call.
  ScriptRunOutcome* outcome = nullptr;
  bool procedure_ran = false;
};

class RecordingScriptHost : public ScriptHost {
public:
  // Plays the script; returns the run's result. Default: the procedure ran.
  std::function<ScriptRunResult(ScriptCall&, std::string& error, bool& procedure_ran, Ombrisa_Context*)> script;

  // Copies what the runtime passed in into a `ScriptCall`, lets `script` play the page, then
  // stores the call. With `procedures_by_text` set, an event procedure counts as run only if the
  // first chunk's text contains the event name. An empty event name always runs. `script` may
  // still change `ran` and the error. The run-bound pointers are cleared before storing, and the
  // call is pushed under `mutex` because pages on several threads run at once.
  ScriptRunResult execute_with_active_script(const ScriptRunInput& input, ScriptRunOutcome& outcome) override {
    const CompiledPage& page = *input.page;
    Ombrisa_Context* context = input.context;
    ScriptCall call;
    call.page_path = page.source_path;
    call.language = page.language;
    call.version_stamp = page.content_hash;
    call.mask = page.named_item_mask;
    call.chunk_count = page.chunks.size();
    // Only the first chunk's text is kept, so the name search above sees only that chunk.
    if (!page.chunks.empty()) call.script_text = page.chunks[0].text;
    call.event_name = input.event_name;
    if (context) {
      call.method = context->method ? context->method : "";
      call.request_path = context->request_path ? context->request_path : "";
      call.executed_path = context->executed_path ? context->executed_path : "";
      call.session_id_in_context = context->session_id ? context->session_id : "";
      call.status = context->status;
      call.body_capacity = context->response_body_capacity;
      call.content_type_capacity = context->response_content_type_capacity;
      call.headers_capacity = context->response_headers_capacity;
    }
    call.pool_bound = input.max_pool_per_page;
    call.session_code_page = input.session_code_page;
    call.procedure_optional = input.event_procedure_optional;
    call.session = reinterpret_cast<FakeSession*>(input.session);
    call.application = reinterpret_cast<FakeApplication*>(input.application);
    call.script_path = input.script_path;
    // Reads the flag's value at call time, and 0 when no flag was passed.
    call.output_enabled = input.output_enabled ? *input.output_enabled : 0;
    call.has_bundle = input.bundle != nullptr;
    call.caller_status = input.caller_status;
    call.route_parameters = input.query;
    call.outcome = &outcome;
    bool ran = !procedures_by_text || call.event_name.empty() ||
               call.script_text.find(call.event_name) != std::string::npos;
    const ScriptRunResult rc = script ? script(call, outcome.error, ran, context) : ScriptRunResult::Done;
    outcome.procedure_ran = ran;
    call.procedure_ran = ran;
    call.outcome = nullptr;
    call.route_parameters = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
    return rc;
  }

  // Returns a copy taken under the lock, so a test can read while other threads keep appending.
  std::vector<ScriptCall> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }

  // An event procedure counts as defined only when the event script names
  // it; otherwise every procedure runs.
  bool procedures_by_text = false;

  std::mutex mutex;
  std::vector<ScriptCall> calls;
};

}  // namespace ombrisa
