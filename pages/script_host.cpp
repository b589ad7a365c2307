// One run of execute_with_active_script, phase by phase: settings, engine
// class, error record and deadline, the intrinsic objects and their
// publication, the engine (pooled or new), script text and parse, section
// engines, start or event dispatch, and the end of the run.
#include "pages/script_host.h"

#include <pthread.h>

#include <cctype>
#include <cstring>
#include <exception>
#include <iterator>
#include <optional>

#include "compiler/page_paths.h"
#include "objects/response_headers.h"
#include "objects/run_forwarder.h"
#include "pages/engine_pool.h"
#include "pages/run_timing.h"
#include "pages/script_site.h"
#include "pages/script_text.h"
#include "runtime/error_pages.h"
#include "runtime/probe_log.h"
#include "runtime/response_assembly.h"
#include "runtime/response_text.h"
#include "runtime/runtime.h"
#include "runtime/setting_defaults.h"
#include "runtime/virtual_paths.h"
#include "text/code_pages.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

// add_named_items tolerates this result for ASPGLOBALTLB only, so that item failing with it does
// not fail the engine.
constexpr HRESULT kElementNotFound = static_cast<HRESULT>(0x8002802Bu);
// Every intrinsic is added as visible and persistent; ASPGLOBALTLB also exposes its members as
// globals. The ScriptingNamespace item added after parse is global but not persistent.
constexpr DWORD kItemFlags = SCRIPTITEM_ISVISIBLE | SCRIPTITEM_ISPERSISTENT;        // 0x42
constexpr DWORD kGlobalItemFlags = kItemFlags | SCRIPTITEM_GLOBALMEMBERS;           // 0x4A
constexpr DWORD kNamespaceFlags = SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS;  // 0x0A
constexpr DWORD kParseFlags = SCRIPTTEXT_ISPERSISTENT | 0x80;                       // host manages source
// Passed as the end delimiter to every ParseScriptText call, for the page and for each section
// alike.
constexpr const wchar_t* kParseDelimiter = L"STRIP EMBEDDED HTML COMMENTS";

// One named item a page may use: its bit in the page's named_item_mask, the wide name the engine
// gets, the narrow name used in error text, and its AddNamedItem flags.
struct NamedItem {
  uint32_t bit;
  const wchar_t* wide;
  const char* name;
  DWORD flags;
};
// Added in this order to every engine the run initialises; an item whose bit the page's mask lacks
// is skipped. ScriptingNamespace is not listed here because it is added only after parse.
constexpr NamedItem kNamedItems[] = {
    {kNamedItemResponse, L"Response", "Response", kItemFlags},
    {kNamedItemRequest, L"Request", "Request", kItemFlags},
    {kNamedItemServer, L"Server", "Server", kItemFlags},
    {kNamedItemSession, L"Session", "Session", kItemFlags},
    {kNamedItemApplication, L"Application", "Application", kItemFlags},
    {kNamedItemObjectContext, L"ObjectContext", "ObjectContext", kItemFlags},
    {kNamedItemAspGlobalTlb, L"ASPGLOBALTLB", "ASPGLOBALTLB", kGlobalItemFlags},
};

// Clears the field before Release, so a second call on the same field does nothing; cleanup relies
// on this when it runs after execute has already released a reference.
template <typename T>
void release_ref(T*& p) {
  T* old = p;
  p = nullptr;
  if (old) old->Release();
}

std::string hex(HRESULT hr) { return hresult_hex(int32_t(hr)); }

// Whether a content type names its charset, in any case, without a lowered copy.
bool names_charset(std::string_view type) {
  // Tries every start position and compares the lower-cased bytes with the lower-case pattern:
  // "text/html; Charset=UTF-8" matches at the "C".
  constexpr std::string_view kCharset = "charset=";
  if (type.size() < kCharset.size()) return false;
  for (size_t at = 0; at + kCharset.size() <= type.size(); ++at) {
    size_t i = 0;
    while (i < kCharset.size() && char(std::tolower(static_cast<unsigned char>(type[at + i]))) == kCharset[i]) ++i;
    if (i == kCharset.size()) return true;
  }
  return false;
}

// Every error path appends the generic section through here, so a run that hits two of them still
// shows the section only once.
void append_generic_once(std::string& body) {
  if (body.find(kGenericErrorSection) == std::string::npos) body += kGenericErrorSection;
}

// Saved object-context values, put back last to first.
class ContextPublication {
public:
  // Because the destructor restores as well, an exception that unwinds PageRun still puts the
  // object context back; after cleanup has restored it, this call finds context_ null and returns.
  ~ContextPublication() { restore(); }

  // `kept` (null: nothing kept) holds the adapters the bundle's last
  // top-level run published: one nobody else holds, over a forwarder of
  // that run nobody else holds either, is taken with its forwarder for this
  // run; the adapters made instead are kept in their place.
  void publish(IntrinsicBinder& binder, const IntrinsicSlots& slots, RunScope* scope, IDispatch** kept) {
    void* raw = nullptr;
    // Without an object context, whether the call fails or yields null, nothing is published and
    // restore has nothing to undo.
    if (FAILED(CoGetObjectContext(&IID_IContextExchange, &raw)) || !raw) return;
    context_ = static_cast<IContextExchange*>(raw);
    struct Item {
      const wchar_t* name;
      AdapterKind kind;
      IDispatch* object;
    };
    // The order matches AdapterKind and the bundle's published[] array, so kept[i] is the adapter
    // of items[i].
    const Item items[] = {{L"Request", AdapterKind::Request, slots.request},
                          {L"Response", AdapterKind::Response, slots.response},
                          {L"Session", AdapterKind::Session, slots.session},
                          {L"Application", AdapterKind::Application, slots.application},
                          {L"Server", AdapterKind::Server, slots.server}};
    saved_.reserve(std::size(items));
    for (size_t i = 0; i < std::size(items); ++i) {
      const Item& item = items[i];
      // A kept adapter is reused only when inner_of_sole_adapter finds it held by the bundle alone
      // and scope->adopt succeeds for item.object. It then gets one more reference, because
      // publish_one consumes one while `kept` keeps its own.
      if (kept && kept[i] && scope && item.object &&
          scope->adopt(binder.inner_of_sole_adapter(item.kind, kept[i]), item.object)) {
        kept[i]->AddRef();
        publish_one(item.name, kept[i]);
        continue;
      }
      // Otherwise a new adapter wraps the run's view of the object (the scope's forwarder when
      // there is a scope); a null object publishes a null adapter.
      IDispatch* object = scope ? scope->view_of(item.object) : item.object;
      IDispatch* adapter = object ? binder.new_adapter(item.kind, object) : nullptr;
      // The bundle's slot takes its own reference to the new adapter and gives up the old one, so
      // the next top-level run can find this one.
      if (kept && adapter) {
        adapter->AddRef();
        release_ref(kept[i]);
        kept[i] = adapter;
      }
      publish_one(item.name, adapter);
    }
  }

  void restore() {
    // release_ref at the end nulls context_, which is why a second restore, from the destructor
    // after cleanup, returns here at once.
    if (!context_) return;
    for (size_t i = saved_.size(); i-- > 0;) {
      Saved& s = saved_[i];
      // What was there goes back, and the run's adapter comes out into its
      // place, released once the bag holds the old value again.
      if (s.had_value) {
        BOOL held = FALSE;
        // If the exchange fails, the saved value is cleared and TakeProperty pulls the run's
        // adapter out into old_value instead; the VariantClear below then releases it.
        if (FAILED(context_->ExchangeProperty(s.name, &s.old_value, &held))) {
          VariantClear(&s.old_value);
          context_->TakeProperty(s.name, &s.old_value);
        }
      } else {
        // The name held nothing before the run, so the run's adapter is taken back out and
        // released below, leaving the bag as it was.
        context_->TakeProperty(s.name, &s.old_value);
      }
      VariantClear(&s.old_value);
    }
    saved_.clear();
    release_ref(context_);
  }

private:
  // The context reads names without keeping them: the literals are passed as they are.
  struct Saved {
    const wchar_t* name = nullptr;
    bool had_value = false;
    // Before the exchange it holds the adapter to publish; after it, whatever the bag held under
    // the name, which restore puts back.
    VARIANT old_value;
  };

  // Consumes the adapter reference: it moves into the bag, and what the
  // bag held there moves out, kept until the run gives it back.
  void publish_one(const wchar_t* property, IDispatch* adapter) {
    Saved s;
    s.name = property;
    VariantInit(&s.old_value);
    s.old_value.vt = VT_DISPATCH;
    s.old_value.pdispVal = adapter;
    BOOL held = FALSE;
    // A failed exchange leaves the adapter unpublished and releases the reference publish_one was
    // given; nothing is saved, so restore never touches that name.
    if (FAILED(context_->ExchangeProperty(property, &s.old_value, &held))) {
      release_ref(adapter);
      return;
    }
    // Records whether the bag held a value, which decides whether restore exchanges the old value
    // back in or only takes the adapter out.
    s.had_value = held != FALSE;
    saved_.push_back(s);
  }

  IContextExchange* context_ = nullptr;
  std::vector<Saved> saved_;
};

// One section engine of the run.
struct SectionEngine {
  std::string language;
  IActiveScript* script = nullptr;
  IActiveScriptParse* parse = nullptr;
  ActiveScriptSite* site = nullptr;
  IDispatch* dispatch = nullptr;
  // Set just before InitNew; close_and_release calls Close only when it is set, so an engine that
  // failed earlier is only released.
  bool initialised = false;

  // The dispatch, site and both interfaces are released after Close; since release_ref nulls each
  // field, a repeated call finds nothing left.
  void close_and_release() {
    if (script && initialised) script->Close();
    release_ref(dispatch);
    release_ref(site);
    release_ref(parse);
    release_ref(script);
  }
};

// The run's references to the objects it uses (one each).
struct RunRefs {
  IDispatch* request = nullptr;
  IDispatch* response = nullptr;
  IDispatch* server = nullptr;
  IDispatch* session = nullptr;
  IDispatch* application = nullptr;
  IDispatch* asp = nullptr;
  IDispatch* object_context = nullptr;
  IDispatch* spare = nullptr;
  IDispatch* scripting_namespace = nullptr;
  IDispatch* scripting_namespace_item = nullptr;

  void release_all() {
    release_ref(request);
    release_ref(response);
    release_ref(server);
    release_ref(session);
    release_ref(application);
    release_ref(asp);
    release_ref(object_context);
    release_ref(spare);
    release_ref(scripting_namespace);
    release_ref(scripting_namespace_item);
  }
  // Only the five intrinsics, in IntrinsicSlots order; the namespace objects are never slots.
  IntrinsicSlots slots() const { return {request, response, server, session, application}; }
};

// Drives one execution of a compiled page through execute, its only entry. Every resource it
// acquires lives in a member, so cleanup can release it whether it is reached at execute's end or
// from the destructor after an early return or an exception.
class PageRun {
public:
  // The binder comes from the host, and execute_with_active_script refuses to run before a PageRun
  // is made when the host has none.
  PageRun(ActiveScriptHost& host, const CompiledPage& page) : host_(host), binder_(*host.binder()) {
    run_.host = &host;
    run_.page = &page;
    // Written over the storage of the answer the thread sent last.
    run_.response.body = take_spare_body();
  }
  ~PageRun() { cleanup(); }

  ScriptRunResult execute(const ScriptRunInput& input, ScriptRunOutcome& outcome);

private:
  bool resolve_page_class(std::string& error);
  void build_objects(ActiveScriptDispatchBundle* borrowed);
  void choose_bundle(ActiveScriptDispatchBundle* borrowed);
  void bind_response();
  void bind_request();
  void bind_server();
  void bind_session_application();
  void bind_namespaces();
  void bind_site();
  bool acquire_engine(std::string& error);
  bool prepare_new_engine(std::string& error);
  bool add_named_items(IActiveScript* engine, int64_t& elapsed, int64_t& calls, std::string& error);
  bool generate_and_parse(std::string& error);
  void join_namespace_children();
  bool start_sections(std::string& error);
  bool start_section(const SectionGroup& group, uint32_t cookie, std::string& error);
  void start_page();
  // The timeout's line for the log: "script timeout after 3 s at /loop.asp,
  // line 4", the line where the engine stood when the watchdog stopped it.
  void note_stop_point();
  void handle_page_mode_errors();
  void dispatch_event(std::string& error);
  void end_of_run();
  void cleanup();
  bool committed_error() const;
  bool commit_caused_error() const;
  void set_script_error() { out_->script_error = true; }
  void set_response_error() { out_->response_error = true; }

  ActiveScriptHost& host_;
  IntrinsicBinder& binder_;
  ScriptRun run_;
  ActiveScriptDispatchBundle local_bundle_;
  RunRefs refs_;
  ContextPublication publication_;
  std::shared_ptr<ApplicationState> app_lock_;
  std::shared_ptr<int> run_token_;
  // The script's view of the objects: per-run forwarders, dead after the run.
  std::optional<RunScope> scope_;
  RunScope* outer_scope_ = nullptr;  // what the site handed out before this run
  bool watchdog_registered_ = false;
  // The waits of the run this thread was in before this one (a child run's caller).
  RunWaits* outer_waits_ = nullptr;
  bool timing_on_ = false;
  RunTiming timing_;
  // Phases only the timing headers report are read from the clock only when
  // the headers were asked for; the run's outcome times are always read.
  SteadyTime timed_now() const { return timing_on_ ? steady_now() : SteadyTime{}; }
  int64_t timed_micros_since(SteadyTime from) const { return timing_on_ ? micros_since(from) : 0; }
  void timed_phase(int64_t& ms, int64_t& us, SteadyTime from) const {
    if (timing_on_) RunTiming::phase(ms, us, from, steady_now());
  }

  std::string language_;
  CLSID page_class_{};
  std::string pool_key_;
  bool pool_active_ = false;
  uint64_t text_hash_ = 0;
  PooledEngine engine_;
  bool engine_initialised_ = false;  // InitNew reached: close before release
  bool pool_hit_ = false;
  // The page engine's global dispatch, fetched after parse; it is released before the engine both
  // at execute's end and in cleanup.
  IDispatch* page_dispatch_ = nullptr;
  std::vector<SectionEngine> sections_;
  SectionGroups groups_;
  std::string page_script_;
  ScriptLineMap page_map_;

  ScriptRunResult result_ = ScriptRunResult::Done;
  ScriptRunOutcome* out_ = nullptr;
  std::string stop_point_;  // where the script timeout stopped the page: " at /p.asp, line 4"
  std::string event_name_;
  // When set, a page that lacks the event procedure is not an error: procedure_ran comes back
  // false and the run stays Done.
  bool procedure_optional_ = false;
};

// The wide text of a language name, kept for the last name this thread asked
// about: every run of a page asks again for the same one.
const std::wstring& language_wide(const std::string& language) {
  // Two thread_local copies act as a one-entry cache, because consecutive runs on a thread usually
  // name the same language.
  thread_local std::string last_language;
  thread_local std::wstring last_wide;
  // It is recomputed when the language changes or the cached text is empty, so an empty result is
  // never served from the cache: an empty language is converted again each time.
  if (last_language != language || last_wide.empty()) {
    last_wide.clear();  // stays empty (asked again) if an assignment below throws
    last_language = language;
    last_wide = utf8_to_wide(language);
  }
  return last_wide;
}

// The pool key of a page and engine class, kept for the last pair.
void set_pool_key(std::string& key, const std::string& source_path, const CLSID& page_class) {
  thread_local std::string last_path;
  thread_local CLSID last_class{};
  thread_local std::string last_key;
  // last_key.empty() covers both the first call and an earlier call that threw partway through the
  // update.
  if (last_key.empty() || last_path != source_path || !(last_class == page_class)) {
    last_key.clear();  // as above
    last_path = source_path;
    last_class = page_class;
    last_key = engine_pool_key(source_path, engine_class_text(page_class));
  }
  // The key is copied out, so the caller's string stays valid when a later page changes the cache.
  key = last_key;
}

bool PageRun::resolve_page_class(std::string& error) {
  // The language is trimmed first, so " VBScript " and "VBScript" reach the same class lookup and
  // the same cached wide text.
  language_ = trim(run_.page->language);
  const std::wstring& wide = language_wide(language_);
  if (wide.empty()) {
    error = kNoScriptLanguageMessage;
    return false;
  }
  SteadyTime start = steady_now();
  HRESULT hr = CLSIDFromProgID(wide.c_str(), &page_class_);
  timing_.clsid_us = micros_since(start);
  if (FAILED(hr)) {
    error = "CLSIDFromProgID failed for language=" + language_ + " hr=" + hex(hr);
    return false;
  }
  return true;
}

void PageRun::choose_bundle(ActiveScriptDispatchBundle* borrowed) {
  // A child run (Server.Execute or Server.Transfer) uses its caller's bundle as it stands: no
  // code-page, depth or root reset, and no persistence decision.
  if (borrowed) {
    run_.bundle = borrowed;
    run_.borrowed_bundle = true;
    return;
  }
  IDispatch* session = binder_.dispatch_of(run_.session_in);
  IDispatch* application = binder_.dispatch_of(run_.application_in);
  // Only a real Session and Application pair puts the run on the thread's persistent bundle; any
  // other run builds its objects in local_bundle_, owned by this PageRun.
  bool persistent = session && application && binder_.is_session_object(session) &&
                    binder_.is_application_object(application);
  run_.bundle = persistent ? &thread_dispatch_bundle() : &local_bundle_;
  // The response starts in the code page the page's directive names, else
  // the one the session chose, else UTF-8: the code page the page is read in
  // says nothing of what it sends.
  const CompiledPage& page = *run_.page;
  // Example: a directive naming 1252 wins over any session setting; without a directive, a session
  // page that code_page_accepted allows is used; otherwise the response starts in UTF-8.
  run_.bundle->code_page = page.code_page_from_directive && page.code_page != 0 ? page.code_page
                           : code_page_accepted(run_.session_code_page)         ? run_.session_code_page
                                                                                : uint32_t(kCodePageUtf8);
  // Depth and root restart for each top-level run; otherwise a persistent bundle would carry the
  // previous run's values.
  run_.bundle->nesting_depth = 0;
  run_.bundle->application_root.clear();
  timing_.persistent_host = persistent;
}

// An existing object gets a reference for the run; a new one goes into the
// bundle, with a second reference when the bundle keeps its objects.
static IDispatch* keep_new(ActiveScriptDispatchBundle& bundle, IDispatch*& slot, IDispatch* created) {
  // Example: a new Response in a persistent bundle ends up with two references, one released by
  // release_all at the end of the run and one held by the slot until release_dispatch_bundle.
  slot = created;
  if (created && bundle.persistent) created->AddRef();
  return created;
}

static IDispatch* take_existing(IDispatch* object) {
  if (object) object->AddRef();
  return object;
}

void PageRun::bind_response() {
  ActiveScriptDispatchBundle& b = *run_.bundle;
  ScriptTimeoutState* timeout = &run_.timeout;
  // End calls this; it captures this run's timeout state by address, and a kept Response gets a
  // new callable at each rebind.
  StopScript stop = [timeout] { timeout->interrupt_once(); };
  // Built once for either branch: a kept Response is rebound to this run's data, and a new one is
  // constructed over it.
  ResponseRunData data = response_data_of(run_);
  if (b.response) {
    refs_.response = take_existing(b.response);
    binder_.rebind_response(b.response, data, std::move(stop), &run_.response.flags);
  } else {
    refs_.response = keep_new(b, b.response, binder_.new_response(data, std::move(stop), &run_.response.flags));
  }
}

void PageRun::bind_request() {
  ActiveScriptDispatchBundle& b = *run_.bundle;
  RequestBinding binding;
  binding.context = run_.context;
  binding.script_path = run_.script_path;
  // An empty input script path falls back to the one derived from the context's request URL.
  if (binding.script_path.empty() && run_.context && run_.context->request_path)
    binding.script_path = script_path_of_url(run_.context->request_path);
  binding.query = run_.query;
  // As the Server object's MapPath takes it (bind_server).
  const char* document_root = run_.context && run_.context->document_root ? run_.context->document_root : "";
  binding.page_path = &run_.page->source_path;
  // Example: a context whose document_root is "" makes the application root the folder that "/"
  // maps to.
  binding.document_root = *document_root ? document_root : run_.application_root.c_str();
  // The bundle's code page is lent by address, so the Request and the Session code-page callable
  // share one field instead of holding copies.
  binding.code_page = &b.code_page;
  if (b.request) {
    refs_.request = take_existing(b.request);
    binder_.rebind_request(b.request, binding);
  } else {
    refs_.request = keep_new(b, b.request, binder_.new_request(binding));
  }
}

void PageRun::bind_server() {
  ActiveScriptDispatchBundle& b = *run_.bundle;
  ServerBinding& s = run_.server_binding;
  s.page_path = run_.page->source_path;
  s.page_directory = run_.page_directory;
  s.script_path = run_.script_path;
  s.application_root = run_.application_root;
  s.document_root = run_.context && run_.context->document_root ? run_.context->document_root : "";
  s.parent_paths = run_.parent_paths;
  s.default_error_text = run_.default_error_text;
  ScriptRun* run = &run_;
  // The lambda captures the run by pointer and looks up the host's handler on each call, so a
  // handler installed after the Server object is built is still used; without one the call returns
  // -1 with a message.
  s.execute_transfer = [run](const std::string& path, bool transfer, std::string& error_text) -> int {
    const ServerExecuteHandler& handler = run->host->server_execute_handler();
    if (!handler) {
      error_text = "Server.Execute is not available";
      return -1;
    }
    return handler(*run, path, transfer, error_text);
  };
  s.named_run = run_.event_mode || !run_.default_error_text.empty();
  s.status = &run_.response.status;
  s.error_data = &run_.error_data;
  s.error_flags = &run_.response.flags;
  ScriptTimeoutState* timeout = &run_.timeout;
  // Both accessors route to this run's ScriptTimeoutState; rebind_run_server rebuilds them the
  // same way when a caller takes its Server object back.
  s.script_timeout_get = [timeout] { return timeout->timeout_get(); };
  s.script_timeout_set = [timeout](uint32_t seconds) { timeout->timeout_set(seconds); };
  s.code_page = &b.code_page;
  if (b.server) {
    refs_.server = take_existing(b.server);
    binder_.rebind_server(b.server, s);
  } else {
    refs_.server = keep_new(b, b.server, binder_.new_server(s));
  }
}

void PageRun::bind_session_application() {
  ActiveScriptDispatchBundle& b = *run_.bundle;
  // Session and Application share one loop over a table of binder member pointers; slot and ref
  // are references into the bundle and into refs_, so the loop writes both directly.
  struct Kind {
    IDispatch*& slot;
    IDispatch*& ref;
    IDispatch* given;
    bool (IntrinsicBinder::*is_kind)(IDispatch*);
    IDispatch* (IntrinsicBinder::*copy)(IDispatch*);
    void (IntrinsicBinder::*rebind)(IDispatch*, IDispatch*);
  };
  Kind kinds[] = {
      {b.session, refs_.session, binder_.dispatch_of(run_.session_in), &IntrinsicBinder::is_session_object,
       &IntrinsicBinder::copy_session, &IntrinsicBinder::rebind_session},
      {b.application, refs_.application, binder_.dispatch_of(run_.application_in),
       &IntrinsicBinder::is_application_object, &IntrinsicBinder::copy_application,
       &IntrinsicBinder::rebind_application},
  };
  for (Kind& k : kinds) {
    bool given_is_kind = k.given && (binder_.*k.is_kind)(k.given);
    // A kept object is rebound from the caller's object only when both are the real kind and
    // differ; either way the run takes one reference of its own.
    if (k.slot) {
      if (given_is_kind && (binder_.*k.is_kind)(k.slot) && k.slot != k.given) (binder_.*k.rebind)(k.slot, k.given);
      k.ref = take_existing(k.slot);
    } else if (b.persistent && given_is_kind) {
      // On a persistent bundle the first run stores a copy of the caller's object, so later runs
      // rebind the bundle's copy instead of keeping the caller's own object.
      k.ref = keep_new(b, k.slot, (binder_.*k.copy)(k.given));
    } else if (k.given) {
      // The given object itself fills the slot, with one reference for the run and, on a
      // persistent bundle, a second one from keep_new.
      k.ref = keep_new(b, k.slot, take_existing(k.given));
    } else {
      // With no object given, a new empty composite fills the slot, so every later step finds an
      // object here.
      k.ref = keep_new(b, k.slot, binder_.new_composite());
    }
  }
  // A child run never frees its caller's application lock.
  if (!run_.borrowed_bundle && refs_.application && binder_.is_application_object(refs_.application))
    app_lock_ = binder_.application_state(refs_.application);
  // Only a real Session gets the code-page wiring; its callable writes the bundle's code_page, the
  // field that Request, Server and Response read by address.
  if (refs_.session && binder_.is_session_object(refs_.session)) {
    ActiveScriptDispatchBundle* bundle = run_.bundle;
    uint32_t initial = run_.session_code_page;
    // A session code page of 0 falls back to the configured one; with no settings, the initial
    // page stays 0.
    if (initial == 0 && run_.settings) initial = run_.settings->code_page;
    binder_.bind_session_code_page(
        refs_.session, [bundle](uint32_t code_page) { bundle->code_page = code_page; }, refs_.response,
        &bundle->code_page, run_.page->code_page_from_directive, initial);
  }
  // Server gets its objects last, once Session and Application exist.
  binder_.set_server_objects(refs_.server, refs_.slots());
}

void PageRun::bind_namespaces() {
  ActiveScriptDispatchBundle& b = *run_.bundle;
  IntrinsicSlots slots = refs_.slots();
  // A kept ASP object gets this run's slots and loses its children; a new one is built with the
  // slots.
  if (b.asp) {
    refs_.asp = take_existing(b.asp);
    binder_.set_asp_objects(b.asp, slots);
  } else {
    refs_.asp = keep_new(b, b.asp, binder_.new_asp(slots));
  }
  refs_.object_context = b.object_context ? take_existing(b.object_context)
                                          : keep_new(b, b.object_context, binder_.new_object_context());
  refs_.spare = b.spare_composite ? take_existing(b.spare_composite)
                                  : keep_new(b, b.spare_composite, binder_.new_composite());
  refs_.scripting_namespace = b.scripting_namespace
                                  ? take_existing(b.scripting_namespace)
                                  : keep_new(b, b.scripting_namespace, binder_.new_scripting_namespace());
  binder_.set_namespace_objects(refs_.scripting_namespace, slots);
  // The namespace objects lose the previous run's script dispatches here; join_namespace_children
  // adds the new page engine's dispatch once it is parsed.
  binder_.reset_children(refs_.scripting_namespace, nullptr);
  refs_.scripting_namespace_item = b.scripting_namespace_item ? take_existing(b.scripting_namespace_item)
                                                              : keep_new(b, b.scripting_namespace_item,
                                                                         binder_.new_scripting_namespace_item());
  binder_.reset_children(refs_.scripting_namespace_item, nullptr);
}

void PageRun::bind_site() {
  ActiveScriptDispatchBundle& b = *run_.bundle;
  SiteObjects objects{refs_.response,       refs_.request,     refs_.server,
                      refs_.session,        refs_.application, refs_.asp,
                      refs_.object_context, refs_.spare,       refs_.scripting_namespace};
  uint32_t mask = run_.page->named_item_mask;
  // A kept site is pointed at this run's objects, error record, locale and mask, and the run takes
  // its own reference. A new site's creation reference is the run's, with a second one when the
  // bundle is persistent.
  if (b.site) {
    b.site->rebind(objects, &run_.error_data, run_.lcid, run_.line_mapping, mask);
    b.site->AddRef();
    run_.site = b.site;
  } else {
    run_.site = new ActiveScriptSite(objects, &run_.error_data, run_.lcid, run_.line_mapping, mask);
    b.site = run_.site;
    if (b.persistent) b.site->AddRef();
  }
  // Set now and again in join_namespace_children, after the item has been given the page's
  // dispatch.
  run_.site->set_namespace_item(refs_.scripting_namespace_item);
}

void PageRun::build_objects(ActiveScriptDispatchBundle* borrowed) {
  // Order matters: Session and Application use refs_.response and refs_.server, so they come after
  // both; the namespaces need all five slots; and the site needs every reference.
  choose_bundle(borrowed);
  bind_response();
  bind_request();
  bind_server();
  bind_session_application();
  bind_namespaces();
  bind_site();
  // A top-level run binds the objects to itself; they answer E_UNEXPECTED
  // after it and from other threads.
  if (!run_.borrowed_bundle) {
    // This run is the token's only strong owner; cleanup unbinds each object and then resets it,
    // and from then on the objects answer E_UNEXPECTED.
    run_token_ = std::make_shared<int>(0);
    for (IDispatch* object : {refs_.request, refs_.response, refs_.server, refs_.asp, refs_.object_context,
                              refs_.spare, refs_.scripting_namespace, refs_.scripting_namespace_item})
      if (object) binder_.bind_run(object, run_token_);
    // Session and Application are bound only when they live in the thread's bundle; on a local
    // bundle they can be the caller's own objects.
    if (run_.bundle->persistent) {
      if (refs_.session) binder_.bind_run(refs_.session, run_token_);
      if (refs_.application) binder_.bind_run(refs_.application, run_token_);
    }
    scope_.emplace(run_token_);
    // The site's previous scope is kept, so cleanup can put it back.
    outer_scope_ = run_.site->run_scope();
    run_.site->set_run_scope(&*scope_);
  }
  // Components see what the script sees: a child page shares its caller's views.
  const bool keep_adapters = run_.bundle->persistent && !run_.borrowed_bundle;
  // Only a persistent bundle that is not borrowed keeps its adapters in published[] for later
  // runs; other runs publish fresh adapters and keep none.
  publication_.publish(binder_, refs_.slots(), run_.site->run_scope(),
                       keep_adapters ? run_.bundle->published : nullptr);
}

// Example: fail_hr(e, "InitNew failed", hr) sets e to "InitNew failed hr=" followed by hex(hr),
// and returns hr.
HRESULT fail_hr(std::string& error, const std::string& text, HRESULT hr) {
  error = text + " hr=" + hex(hr);
  return hr;
}

bool PageRun::add_named_items(IActiveScript* engine, int64_t& elapsed, int64_t& calls, std::string& error) {
  uint32_t mask = run_.page->named_item_mask;
  for (const NamedItem& item : kNamedItems) {
    if (!(mask & item.bit)) continue;
    // Time and count go into the sums the caller passes, which are the page's counters or the
    // section counters.
    HRESULT hr = timed_add_named_item(engine, item.wide, item.flags, elapsed, calls);
    if (SUCCEEDED(hr)) continue;
    // Only ASPGLOBALTLB may be missing; any other failure, or another HRESULT for that item, fails
    // the engine with the item's name in the error.
    if (item.bit == kNamedItemAspGlobalTlb && hr == kElementNotFound) continue;
    fail_hr(error, std::string("AddNamedItem(") + item.name + ") failed", hr);
    return false;
  }
  return true;
}

bool PageRun::acquire_engine(std::string& error) {
  SteadyTime engine_start = steady_now();
  // With pooling off the pool is never touched and pool_hit_ stays false.
  if (pool_active_) {
    SteadyTime get_start = timed_now();
    // The stamp is the page's content hash and text_hash_ is the generated text's; take closes the
    // key's engines when either has changed.
    pool_hit_ = thread_engine_pool().take(pool_key_, run_.page->content_hash, text_hash_, engine_);
    timing_.pool_get_us = timed_micros_since(get_start);
  } else {
    timing_.pool_get_us = timed_micros_since(timed_now());
  }
  timing_.pool_hit = pool_hit_;
  if (!pool_hit_) {
    SteadyTime create_start = steady_now();
    void* raw = nullptr;
    HRESULT hr = CoCreateInstance(&page_class_, nullptr, 5, &IID_IActiveScript, &raw);
    timing_.create_us = micros_since(create_start);
    engine_.script = static_cast<IActiveScript*>(raw);
    if (FAILED(hr) || !engine_.script) {
      // A call that succeeds but yields a null pointer is reported as E_FAIL, so the message
      // always carries a failure code.
      if (SUCCEEDED(hr)) hr = E_FAIL;
      release_ref(engine_.script);
      fail_hr(error, "CoCreateInstance failed for language=" + language_, hr);
      return false;
    }
    raw = nullptr;
    hr = engine_.script->QueryInterface(IID_IActiveScriptParse32, &raw);
    engine_.parse = static_cast<IActiveScriptParse*>(raw);
    // On this failure engine_.script stays set; cleanup only releases it, without Close, because
    // InitNew was never reached.
    if (FAILED(hr) || !engine_.parse) {
      if (SUCCEEDED(hr)) hr = E_NOINTERFACE;
      fail_hr(error, "IActiveScriptParse is not available", hr);
      return false;
    }
  }
  RunTiming::phase(timing_.engine_ms, timing_.engine_us, engine_start, steady_now());
  // From here the run's timeout state targets the page engine; start_section moves the target
  // while a section starts, then gives it back.
  run_.page_engine = engine_.script;
  run_.timeout.set_target(engine_.script);

  SteadyTime t = timed_now();
  HRESULT hr = engine_.script->SetScriptSite(run_.site);
  timing_.setsite_us = timed_micros_since(t);
  if (FAILED(hr)) {
    fail_hr(error, "SetScriptSite failed", hr);
    // A pooled engine that refuses the site is released, not closed.
    if (pool_hit_) {
      // The timeout target and the run's engine pointer are cleared before the references go, so
      // neither is left pointing at an engine already released.
      run_.timeout.set_target(nullptr);
      run_.page_engine = nullptr;
      release_ref(engine_.parse);
      release_ref(engine_.script);
    }
    return false;
  }
  // A pooled engine skips InitNew and AddNamedItem, because its persistent named items survived
  // the reset to uninitialised.
  return pool_hit_ || prepare_new_engine(error);
}

bool PageRun::prepare_new_engine(std::string& error) {
  // Set before InitNew, so any failure from here on gets the engine closed in cleanup instead of
  // only released.
  engine_initialised_ = true;
  SteadyTime t = steady_now();
  HRESULT hr = engine_.parse->InitNew();
  timing_.init_us = micros_since(t);
  if (FAILED(hr)) {
    fail_hr(error, "InitNew failed", hr);
    return false;
  }
  IDispatch* probe = nullptr;
  engine_.script->GetScriptDispatch(nullptr, &probe);
  release_ref(probe);
  return add_named_items(engine_.script, timing_.addnamed_us, timing_.addnamed_n, error);
}

// The line map a run's map replaced in its site, kept per thread: the next
// run writes its map over that storage instead of a string per line anew.
ScriptLineMap& spare_line_map() {
  thread_local ScriptLineMap spare;
  return spare;
}

// Most pages have no section for another engine: nothing to move then.
void swap_groups(SectionGroups& a, SectionGroups& b) {
  // When either side has sections, both the map and the order trade places, leaving each side with
  // what the other held.
  if (a.order.empty() && b.order.empty()) return;
  a.by_class.swap(b.by_class);
  a.order.swap(b.order);
}

bool PageRun::generate_and_parse(std::string& error) {
  // Reuse path: nothing is generated or parsed. The kept blocks and groups swap into the run, the
  // kept map becomes the site's map for cookie 0, and a non-empty old map becomes the thread's
  // spare.
  if (pool_hit_ && engine_.text) {
    // The pooled engine runs the text it parsed first: its blocks, sections
    // and line map came back with it.
    PageTextParts& kept = *engine_.text;
    run_.response.blocks.swap(kept.blocks);
    swap_groups(groups_, kept.groups);
    ScriptLineMap old = run_.site->replace_line_map(0, std::move(kept.map));
    if (!old.lines.empty()) spare_line_map() = std::move(old);
    join_namespace_children();
    return true;
  }
  SteadyTime emit_start = timed_now();
  // Wrappers are chosen per engine; generate_page_text writes the script, its line map and the
  // literal blocks, reusing the spare map's storage.
  OutputWrappers wrappers = choose_output_wrappers(engine_.script, *run_.page);
  ScriptLineMap& spare = spare_line_map();
  generate_page_text(*run_.page, wrappers, page_script_, page_map_, run_.response.blocks, &spare);
  std::string default_language = run_.settings ? run_.settings->script_language : std::string();
  // Sections for other engine classes are split out of page_script_ and page_map_ into groups_; a
  // false result stops the run before any parse.
  bool grouped = group_script_sections(*run_.page, page_class_, default_language, page_script_, page_map_, groups_,
                                       error);
  timed_phase(timing_.emit_ms, timing_.emit_us, emit_start);
  if (!grouped) return false;

  SteadyTime parse_start = timed_now();
  if (!pool_hit_) {
    std::wstring wide = utf8_to_wide(page_script_);
    // An empty conversion of non-empty text means the text is not valid UTF-8; an empty page
    // script goes through.
    if (wide.empty() && !page_script_.empty()) {
      error = "script text is not valid UTF-8";
      return false;
    }
    // The map is installed before parse, so errors raised while parsing already map to page lines;
    // the site's old map becomes the spare.
    spare = run_.site->replace_line_map(0, std::move(page_map_));
    EXCEPINFO info{};
    // Cookie 0 is the page engine's source context; section engines use 1 and up (start_sections).
    HRESULT hr = engine_.parse->ParseScriptText(wide.c_str(), nullptr, nullptr, kParseDelimiter, 0, 1, kParseFlags,
                                                nullptr, &info);
    // A parse failure after the response has ended is not treated as an error.
    if (FAILED(hr) && !run_.response.ended) {
      // The site's own error text wins; otherwise the HRESULT message is used, with the engine's
      // description added when it gives one.
      if (!run_.site->last_error_text.empty()) {
        error = run_.site->last_error_text;
      } else {
        error = "ActiveScript ParseScriptText failed during page parse hr=" + hex(hr);
        if (info.bstrDescription) error += " desc=" + wide_cstr_to_utf8(info.bstrDescription);
      }
      ExcepinfoClear(&info);
      timed_phase(timing_.parse_ms, timing_.parse_us, parse_start);
      return false;
    }
    ExcepinfoClear(&info);
    timed_phase(timing_.parse_ms, timing_.parse_us, parse_start);
  } else {
    // The pooled engine runs the text it parsed first: map errors with it.
    spare = run_.site->replace_line_map(0, std::move(page_map_));
  }
  join_namespace_children();
  return true;
}

void PageRun::join_namespace_children() {
  // When no dispatch is returned, page_dispatch_ is cleared, so event dispatch later reports that
  // the page has none.
  HRESULT hr = engine_.script->GetScriptDispatch(nullptr, &page_dispatch_);
  if (SUCCEEDED(hr) && page_dispatch_) {
    // Each namespace object drops its old children and takes the page dispatch first; section
    // dispatches are appended after it.
    binder_.reset_children(refs_.scripting_namespace, page_dispatch_);
    binder_.reset_children(refs_.scripting_namespace_item, page_dispatch_);
    binder_.reset_children(refs_.asp, page_dispatch_);
    run_.site->set_namespace_item(refs_.scripting_namespace_item);
  } else {
    page_dispatch_ = nullptr;
  }
  if (run_.page->named_item_mask & kNamedItemScriptingNamespace) {
    // Added only after the page is parsed, as a global item that is not persistent; its result is
    // only logged for probes.
    HRESULT added = timed_add_named_item(engine_.script, L"ScriptingNamespace", kNamespaceFlags, timing_.addnamed_us,
                                         timing_.addnamed_n);
    if (probe_logs_enabled()) write_context_probe_log("addnameditem.ScriptingNamespace.postparse hr=" + hex(added));
  }
}

bool PageRun::start_section(const SectionGroup& group, uint32_t cookie, std::string& error) {
  SectionEngine s;
  s.language = group.language;
  const SiteObjects& o = run_.site->objects();
  // Each section engine gets its own site over the same objects, run scope and namespace item as
  // the page's site.
  s.site = new ActiveScriptSite(o, &run_.error_data, run_.lcid, run_.line_mapping, run_.page->named_item_mask);
  s.site->set_run_scope(run_.site->run_scope());
  s.site->set_namespace_item(run_.site->namespace_item());
  // point_back returns the timeout target to the page engine once it has been moved to this
  // section's engine; before that move there is nothing to undo.
  auto fail = [&](bool point_back) {
    if (point_back) run_.timeout.set_target(engine_.script);
    s.close_and_release();
    return false;
  };

  SteadyTime t = steady_now();
  void* raw = nullptr;
  HRESULT hr = CoCreateInstance(&group.clsid, nullptr, 5, &IID_IActiveScript, &raw);
  // add_micros adds the elapsed time and returns the new reading, so each step is timed from where
  // the previous one ended.
  t = add_micros(timing_.extra_create_us, t);
  s.script = static_cast<IActiveScript*>(raw);
  if (FAILED(hr) || !s.script) {
    fail_hr(error, "CoCreateInstance failed for language=" + group.language, SUCCEEDED(hr) ? E_FAIL : hr);
    return fail(false);
  }
  raw = nullptr;
  hr = s.script->QueryInterface(IID_IActiveScriptParse32, &raw);
  s.parse = static_cast<IActiveScriptParse*>(raw);
  if (FAILED(hr) || !s.parse) {
    fail_hr(error, "IActiveScriptParse is not available", SUCCEEDED(hr) ? E_NOINTERFACE : hr);
    return fail(false);
  }
  t = steady_now();
  hr = s.script->SetScriptSite(s.site);
  t = add_micros(timing_.extra_setsite_us, t);
  if (FAILED(hr)) {
    fail_hr(error, "SetScriptSite failed", hr);
    return fail(false);
  }
  // Marked before InitNew, so a failure in InitNew still gets Close.
  s.initialised = true;
  hr = s.parse->InitNew();
  add_micros(timing_.extra_init_us, t);
  if (FAILED(hr)) {
    fail_hr(error, "InitNew failed", hr);
    return fail(false);
  }
  IDispatch* probe = nullptr;
  s.script->GetScriptDispatch(nullptr, &probe);
  release_ref(probe);
  if (!add_named_items(s.script, timing_.extra_addnamed_us, timing_.extra_addnamed_n, error)) return fail(false);

  // The timeout targets this section's engine while its text is parsed and started.
  run_.timeout.set_target(s.script);
  // Cookie n stores section n's map, so errors from that section map through its own group.
  s.site->store_line_map(cookie, group.map);
  std::wstring wide = utf8_to_wide(group.text);
  if (wide.empty() && !group.text.empty()) {
    error = "script text is not valid UTF-8";
    return fail(true);
  }
  EXCEPINFO info{};
  t = steady_now();
  hr = s.parse->ParseScriptText(wide.c_str(), nullptr, nullptr, kParseDelimiter, cookie, 1, kParseFlags, nullptr,
                                &info);
  add_micros(timing_.extra_parse_us, t);
  if (FAILED(hr)) {
    if (!s.site->last_error_text.empty()) {
      error = s.site->last_error_text;
    } else {
      error = "ActiveScript ParseScriptText failed during script-section parse language=" + group.language +
              " hr=" + hex(hr);
      if (info.bstrDescription) error += " desc=" + wide_cstr_to_utf8(info.bstrDescription);
    }
    ExcepinfoClear(&info);
    return fail(true);
  }
  ExcepinfoClear(&info);
  // The dispatch is taken after parse and before start; a failure only means there is nothing to
  // join to the namespaces.
  if (FAILED(s.script->GetScriptDispatch(nullptr, &s.dispatch))) s.dispatch = nullptr;
  if (run_.page->named_item_mask & kNamedItemScriptingNamespace) {
    int64_t ignored_calls = 0;
    timed_add_named_item(s.script, L"ScriptingNamespace", kNamespaceFlags, timing_.extra_addnamed_us, ignored_calls);
    timing_.extra_addnamed_n += ignored_calls;
  }
  t = steady_now();
  // Sections start here, before start_page, so their global code runs before the page engine
  // starts.
  hr = s.script->SetScriptState(SCRIPTSTATE_STARTED);
  add_micros(timing_.extra_setstate_us, t);
  if (FAILED(hr)) {
    error = !s.site->last_error_text.empty()
                ? s.site->last_error_text
                : "SetScriptState(STARTED) failed during script-section startup language=" + group.language +
                      " hr=" + hex(hr);
    return fail(true);
  }
  // execute appends these again after the page starts; append_child ignores a child an object
  // already holds.
  if (s.dispatch) {
    binder_.append_child(refs_.scripting_namespace, s.dispatch);
    binder_.append_child(refs_.scripting_namespace_item, s.dispatch);
    binder_.append_child(refs_.asp, s.dispatch);
  }
  ++timing_.extra_n;
  // The copy in sections_ now owns the references; the local s is not released on this path.
  sections_.push_back(s);
  return true;
}

bool PageRun::start_sections(std::string& error) {
  // Cookies count from 1 in groups_.order, which matches each group to the cookie its site map was
  // stored under.
  uint32_t cookie = 1;
  for (const std::string& key : groups_.order) {
    const SectionGroup& group = groups_.by_class.at(key);
    if (!start_section(group, cookie, error)) {
      // A failure that left no message still names the language.
      if (error.empty()) error = "failed to initialize script engine for language=" + group.language;
      return false;
    }
    ++cookie;
  }
  // All sections have started, so the timeout target goes back to the page engine.
  run_.timeout.set_target(engine_.script);
  return true;
}

bool PageRun::committed_error() const {
  const ResponseErrorFlags& f = run_.response.flags;
  // Example: commit_state set gives true; an error raised without commit whose record kind is
  // kAspErrorServerExecute gives false.
  return commit_caused_error() || (f.raised && run_.error_data.kind != kAspErrorServerExecute);
}

bool PageRun::commit_caused_error() const {
  // A commit error is recognised from the flag or from the site's error text naming a committed
  // response.
  return run_.response.flags.commit_state ||
         run_.site->last_error_text.find("after response has been committed") != std::string::npos;
}

void PageRun::start_page() {
  ResponseRunState& r = run_.response;
  if (probe_logs_enabled())
    write_context_probe_log("ctx.thread host-before-SetScriptState tid=" +
                            std::to_string(uint32_t(uint64_t(pthread_self()))));
  try {
    HRESULT hr = engine_.script->SetScriptState(SCRIPTSTATE_STARTED);
    // The stop point is read right after the engine returns, while the engine still holds where
    // the watchdog stopped it.
    if (run_.timeout.watchdog_fired.load()) note_stop_point();
    // Success, or any failure once the response has ended, finishes the page normally.
    if (SUCCEEDED(hr) || r.ended) {
      result_ = ScriptRunResult::Done;
    } else if (!run_.site->error_seen && run_.site->last_error_text.empty() && hr != DISP_E_EXCEPTION) {
      // A failure with no script error seen, no error text and no DISP_E_EXCEPTION is reported as
      // a host failure, not as a page error.
      out_->error = "SetScriptState(STARTED) state-transition failed during page startup hr=" + hex(hr);
      result_ = ScriptRunResult::Failed;
    } else {
      result_ = ScriptRunResult::Done;
      bool committed = committed_error();
      // Other errors an intrinsic member raised are handled alike but
      // keep their own text on the error page.
      if (committed && commit_caused_error()) run_.error_data.kind = kAspErrorAfterCommit;
      // With suppress set nothing is flagged or written; otherwise committed and Server.Execute
      // errors count as response errors and the rest as script errors.
      if (!run_.suppress) {
        if (committed || run_.error_data.kind == kAspErrorServerExecute)
          set_response_error();
        else
          set_script_error();
        if (!committed) {
          // Only an uncommitted response can still change: a status of 200 becomes 500, while a
          // page's own 404 stays.
          if (r.status < 400) r.status = 500;
          append_generic_once(r.body);
        }
      }
    }
  } catch (...) {
    write_context_probe_log("host.exception SetScriptState(STARTED)");
    // An exception from the engine counts as a raised, uncommitted response error; the status only
    // rises to 500, so a 503 stays.
    r.flags.raised = 1;
    r.flags.commit_state = 0;
    result_ = ScriptRunResult::Done;
    if (!run_.suppress) {
      set_response_error();
      if (r.status < 500) r.status = 500;
      append_generic_once(r.body);
    }
  }
}

void PageRun::note_stop_point() {
  IScriptStopPoint* stop = nullptr;
  // Engines without IScriptStopPoint leave stop_point_ empty, and execute then shows only the
  // script path.
  if (!engine_.script ||
      FAILED(engine_.script->QueryInterface(IID_IScriptStopPoint, reinterpret_cast<void**>(&stop))) || !stop)
    return;
  DWORD cookie = 0;
  ULONG line = 0;
  BSTR text = nullptr;
  const HRESULT hr = stop->GetStopPoint(&cookie, &line, &text);
  stop->Release();
  const std::string line_text = text ? wide_to_utf8(std::wstring(text, SysStringLen(text))) : std::string();
  // The text is copied and freed before hr is checked, so a failed call that still returned text
  // leaks nothing.
  SysFreeString(text);
  if (hr != S_OK) return;
  const std::string* file = nullptr;
  ULONG mapped = line;
  // The engine's cookie and line go through the site's line maps; map_position may change the line
  // and name an include file.
  run_.site->map_position(cookie, line, line_text, &file, &mapped);
  // The page itself goes by the path it was asked for; an include by its
  // path below the application.
  std::string shown = run_.script_path;
  if (file && *file != run_.page->source_path) {
    shown = virtual_path_below_root(*file, run_.application_root);
    if (shown.empty()) shown = *file;
  }
  stop_point_ = " at " + shown + ", line " + std::to_string(uint64_t(mapped) + 1);
}

void PageRun::handle_page_mode_errors() {
  ResponseRunState& r = run_.response;
  const ResponseErrorFlags& f = r.flags;
  ActiveScriptSite& site = *run_.site;
  bool site_saw_error = site.error_seen || !site.last_error_text.empty();
  if (r.ended) return;
  // A recorded site error before commit ends the response as a script error, with status at least
  // 500, even when no Response member raised one.
  if (site.error_recorded && !f.commit_state) {
    if (!run_.suppress) {
      set_script_error();
      if (r.status < 500) r.status = 500;
      append_generic_once(r.body);
    }
    r.ended = true;
    return;
  }
  // Example: Response raised an error, it was not used again, nothing is committed, and the site
  // saw the error; a status of 200 then becomes 500.
  if (f.raised && !f.used_after_error && !f.commit_state && site_saw_error && !run_.suppress) {
    set_response_error();
    if (r.status < 400) r.status = 500;
    append_generic_once(r.body);
  }
  // After commit the status cannot change: the error is flagged, the generic section is appended
  // unless suppressed, and the response ends.
  if (!r.ended && f.commit_state && site_saw_error) {
    set_response_error();
    if (!run_.suppress) append_generic_once(r.body);
    r.ended = true;
  }
}

void PageRun::dispatch_event(std::string& error) {
  // page_dispatch_ comes from join_namespace_children; without it no event can be looked up.
  if (!page_dispatch_) {
    error = "GetScriptDispatch(NULL) failed hr=" + hex(E_FAIL);
    result_ = ScriptRunResult::Failed;
    return;
  }
  std::wstring wide = utf8_to_wide(event_name_);
  // An empty event name is passed as a null name pointer.
  LPOLESTR names[] = {wide.empty() ? nullptr : wide.data()};
  DISPID id = -1;
  SteadyTime t = steady_now();
  HRESULT hr = page_dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  timing_.getids_us = micros_since(t);
  if (FAILED(hr)) {
    // An optional procedure the page lacks is not a failure: procedure_ran is false and result_
    // stays Done.
    if (procedure_optional_ && (hr == DISP_E_UNKNOWNNAME || hr == DISP_E_MEMBERNOTFOUND)) {
      out_->procedure_ran = false;
      return;
    }
    error = std::string("GetIDsOfNames(") + event_name_ + ") failed during event-dispatch lookup hr=" + hex(hr);
    result_ = ScriptRunResult::Failed;
    return;
  }
  // Set before Invoke, so a procedure that was found counts as run even when its call fails.
  out_->procedure_ran = true;
  DISPPARAMS params{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO info{};
  t = steady_now();
  hr = page_dispatch_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &info, nullptr);
  timing_.invoke_us = micros_since(t);
  VariantClear(&result);
  // A failure after the response has ended is ignored, and DISP_E_MEMBERNOTFOUND for an optional
  // procedure only clears procedure_ran.
  if (FAILED(hr) && !run_.response.ended) {
    if (procedure_optional_ && hr == DISP_E_MEMBERNOTFOUND) {
      out_->procedure_ran = false;
    } else {
      error = std::string("Invoke(") + event_name_ + ") failed during event-dispatch call hr=" + hex(hr);
      if (info.bstrDescription) error += " desc=" + wide_cstr_to_utf8(info.bstrDescription);
      if (!run_.site->last_error_text.empty()) error += " script=" + run_.site->last_error_text;
      result_ = ScriptRunResult::Failed;
    }
  }
  ExcepinfoClear(&info);
}

// Releases everything the run still holds; safe to call twice.
void PageRun::cleanup() {
  // The engine goes while the watchdog still watches: a Class_Terminate it
  // runs stops at the script timeout.
  IActiveScript* watched = engine_.script;
  // The extra reference keeps the engine object alive until the timeout target is cleared, even
  // after close_engine drops engine_'s references.
  if (watched) watched->AddRef();
  release_ref(page_dispatch_);
  for (SectionEngine& s : sections_) s.close_and_release();
  sections_.clear();
  if (engine_.script || engine_.parse) {
    // Close only an engine that reached InitNew or came from the pool; one that was only just
    // created is released.
    if (engine_initialised_ || pool_hit_) {
      close_engine(engine_);
    } else {
      release_ref(engine_.parse);
      release_ref(engine_.script);
    }
  }
  run_.timeout.set_target(nullptr);
  if (watched) watched->Release();
  // execute already did this on its normal path; the flag keeps a second unregister from happening
  // and puts back the caller's waits once.
  if (watchdog_registered_) {
    run_.timeout.run_finished.store(true);
    host_.watchdog().unregister_run(&run_.timeout);
    RunWaits::enter(outer_waits_);
    watchdog_registered_ = false;
  }
  run_.page_engine = nullptr;
  // Only a run that installed its own scope gives the site back the scope it had before.
  if (scope_ && run_.site) run_.site->set_run_scope(outer_scope_);
  release_ref(run_.site);
  // Mirrors build_objects' list, unbinding Session and Application only on a persistent bundle,
  // where they were bound.
  if (run_token_) {
    for (IDispatch* object : {refs_.request, refs_.response, refs_.server, refs_.asp, refs_.object_context,
                              refs_.spare, refs_.scripting_namespace, refs_.scripting_namespace_item})
      if (object) binder_.unbind_run(object);
    if (run_.bundle && run_.bundle->persistent) {
      if (refs_.session) binder_.unbind_run(refs_.session);
      if (refs_.application) binder_.unbind_run(refs_.application);
    }
    run_token_.reset();
  }
  // Order: the forwarders go first, then the run's references, then the object context's old
  // values, and last the application lock.
  scope_.reset();
  refs_.release_all();
  publication_.restore();
  if (app_lock_) {
    // Unlocked only after the page's objects and the object context are done.
    app_lock_->unlock();
    app_lock_.reset();
  }
}

}  // namespace

void name_error_file(AspErrorData& error, const std::string& page_path, const std::string& root) {
  // Nothing to do when no origin is known, a file is already named, or the error came from the
  // page itself; when virtual_path_below_root yields nothing, the full origin path is used.
  if (error.origin_file.empty() || !error.file.empty() || error.origin_file == page_path) return;
  error.file = virtual_path_below_root(error.origin_file, root);
  if (error.file.empty()) error.file = error.origin_file;
}

HRESULT timed_add_named_item(IActiveScript* engine, const wchar_t* name, DWORD flags, int64_t& elapsed_us,
                             int64_t& calls) {
  SteadyTime start = steady_now();
  HRESULT hr = engine->AddNamedItem(name, flags);
  // Time and count are added, not stored, so page and section callers can sum over many items.
  elapsed_us += micros_since(start);
  ++calls;
  return hr;
}

void copy_asp_error_data(AspErrorData& target, const AspErrorData& source) { target = source; }

ScriptRunResult PageRun::execute(const ScriptRunInput& input, ScriptRunOutcome& outcome) {
  Ombrisa_Context* context = input.context;
  const RuntimeExecutionSettingsSnapshot* settings = input.settings;
  std::string& error = outcome.error;
  // 1-2: switches, out flags, run settings.
  timing_on_ = context && !input.query_without_timing && timing_requested(context->query_string);
  timing_.thread = uint32_t(uint64_t(pthread_self()));
  out_ = &outcome;
  event_name_ = input.event_name;
  procedure_optional_ = input.event_procedure_optional;
  // Every outcome flag is reset first, so an early return never reports values from an earlier
  // run.
  outcome.script_error = outcome.response_error = outcome.end_called = false;
  outcome.charset_set = outcome.procedure_ran = false;
  outcome.location.clear();

  const CompiledPage& page = *run_.page;
  run_.context = context;
  run_.settings = settings;
  run_.session_in = input.session;
  run_.application_in = input.application;
  run_.default_error_text = input.default_error_text;
  run_.output_enabled = input.output_enabled;
  run_.committed = input.committed;
  run_.max_pool_per_page = input.max_pool_per_page;
  run_.session_code_page = input.session_code_page;
  run_.query = input.query;
  run_.caller_cache = input.caller_cache;
  run_.event_mode = !input.event_name.empty();
  run_.lcid = GetThreadLocale();  // as execute_with_active_script set it
  // A zero or missing setting uses the default timeout.
  uint32_t timeout_seconds = settings && settings->script_timeout_seconds != 0
                                 ? settings->script_timeout_seconds
                                 : setting_defaults::kScriptTimeoutSeconds;
  run_.response.status = 200;
  // Only a status from 100 to 999 in the context replaces 200.
  if (context && context->status >= 100 && context->status <= 999) run_.response.status = uint16_t(context->status);
  // A child page starts from its caller's current status (a page that set
  // 404 and then executes a fragment still answers 404).
  if (input.bundle && input.caller_status >= 100 && input.caller_status <= 999)
    run_.response.status = input.caller_status;
  // A page's answer has room for the host's whole body at once; a child
  // page's output joins its caller's.
  if (context && !input.bundle) reserve_page_body(run_.response.body, context->response_body_capacity);
  // Without settings, line mapping and the host option default to on and parent paths to off.
  run_.line_mapping = settings ? settings->calc_line_number : true;
  run_.second_flag = settings ? settings->script_host_option : true;
  run_.suppress = context && context->suppress_error_response != 0;
  run_.parent_paths = settings ? settings->enable_parent_paths : false;

  bool record_started = false;
  // Returns Failed and, once the error record has been started, hands the record to the caller; an
  // earlier failure leaves outcome.error_data as it was.
  auto setup_failed = [&] {
    if (record_started) outcome.error_data = run_.error_data;
    return ScriptRunResult::Failed;
  };
  try {
    // 3-4: engine class and pool key.
    if (!resolve_page_class(error)) return ScriptRunResult::Failed;
    // Pooling needs a non-zero limit, a source path and a content hash: the path goes into the
    // pool key and the hash is the stamp.
    pool_active_ = input.max_pool_per_page != 0 && !page.source_path.empty() && !page.content_hash.empty();
    timing_.pool_enabled = pool_active_;
    if (pool_active_) {
      set_pool_key(pool_key_, page.source_path, page_class_);
      // The pool keeps this hash beside an engine.
      text_hash_ = page.text_hash.value != 0 ? page.text_hash.value : compute_page_text_hash(page);
    }

    // 5: error record.
    run_.error_data = AspErrorData{};
    // The record starts with the default error text in both descriptions.
    run_.error_data.description = run_.default_error_text;
    run_.error_data.asp_description = run_.default_error_text;
    // A setup failure from here on hands this record out; a run that gets
    // further hands out the one it ends with.
    record_started = true;

    // 6: deadline and watchdog.
    // With timeouts off the run is still registered, unwatched, so that
    // the server's stop can interrupt it.
    run_.timeout.start(timeout_seconds);
    // A registration failure fails the run before any object is built.
    if (!host_.watchdog().register_run(&run_.timeout, error, script_watchdog_enabled())) return setup_failed();
    watchdog_registered_ = true;
    // Components register the run's waits outside the process from here on.
    outer_waits_ = RunWaits::enter(&run_.timeout.waits);

    // 7-9: response state, bundle, paths, objects, publication.
    SteadyTime bind_start = timed_now();
    // An empty input script path uses the one the context implies.
    run_.script_path = !input.script_path.empty() ? std::string(input.script_path) : script_path_of_context(context);
    run_.page_directory = directory_of_path(page.source_path);
    run_.application_root = resolve_virtual_path(page.source_path, run_.script_path,
                                                 context && context->document_root ? context->document_root : "");
    // When no application root resolves and the page is global.asa (in any case), the page's
    // folder becomes the root.
    if (run_.application_root.empty()) {
      size_t slash = page.source_path.find_last_of("/\\");
      std::string file = slash == std::string::npos ? page.source_path : page.source_path.substr(slash + 1);
      if (ascii_iequals(file, "global.asa")) run_.application_root = run_.page_directory;
    }
    build_objects(input.bundle);
    // The first run on a bundle records its root there; a run that resolved none takes the
    // bundle's, so a child page inherits its caller's root.
    if (run_.application_root.empty())
      run_.application_root = run_.bundle->application_root;
    else if (run_.bundle->application_root.empty())
      run_.bundle->application_root = run_.application_root;
    timed_phase(timing_.bind_ms, timing_.bind_us, bind_start);

    // 10-12: the page engine.
    if (!acquire_engine(error)) {
      result_ = ScriptRunResult::Failed;
      return setup_failed();  // nothing written
    }
  } catch (const std::exception& e) {
    error = std::string("script host exception: ") + e.what();
    return setup_failed();
  } catch (...) {
    error = "script host exception: unknown";
    return setup_failed();
  }

  // 13-15: text, sections, start, end.
  SteadyTime setstate_start{};
  try {
    // Sections start only after the page text parses, and the page starts only after every section
    // has started.
    if (!generate_and_parse(error) || !start_sections(error)) {
      result_ = ScriptRunResult::Failed;
    } else {
      setstate_start = steady_now();
      start_page();
      // Only a successful start with a page dispatch rejoins the section dispatches; append_child
      // skips those already held.
      if (result_ == ScriptRunResult::Done && page_dispatch_) {
        for (SectionEngine& s : sections_) {
          if (!s.dispatch) continue;
          binder_.append_child(refs_.scripting_namespace, s.dispatch);
          binder_.append_child(refs_.scripting_namespace_item, s.dispatch);
          binder_.append_child(refs_.asp, s.dispatch);
        }
      }
      // Page-mode error handling runs only for a page run; an event run reports through
      // dispatch_event.
      if (result_ == ScriptRunResult::Done && !run_.event_mode) handle_page_mode_errors();
      RunTiming::phase(timing_.setstate_ms, timing_.setstate_us, setstate_start, steady_now());
      if (result_ == ScriptRunResult::Done && run_.event_mode) dispatch_event(error);
    }
  } catch (const std::exception& e) {
    error = std::string("script host exception: ") + e.what();
    result_ = ScriptRunResult::Failed;
  } catch (...) {
    error = "script host exception: unknown";
    result_ = ScriptRunResult::Failed;
  }

  try {
    ResponseRunState& r = run_.response;
    // 1-3: engines and objects. The page's objects end here, and their
    // Class_Terminate runs under the script timeout as the page did: the
    // watchdog watches until they are gone, and can still reach the engine.
    release_ref(page_dispatch_);
    IActiveScript* watched = engine_.script;
    if (watched) watched->AddRef();
    // Only a successful run whose engine resets to uninitialised goes back to the pool; any other
    // engine is closed here.
    if (result_ == ScriptRunResult::Done && pool_active_ && engine_.script && engine_.parse &&
        SUCCEEDED(engine_.script->SetScriptState(SCRIPTSTATE_UNINITIALIZED))) {
      SteadyTime put = timed_now();
      // The page's map is the site's again here: a child run puts its
      // caller's back before the caller goes on.
      if (!engine_.text) engine_.text = std::make_unique<PageTextParts>();
      PageTextParts& kept = *engine_.text;
      // The site's current map moves into the kept parts and their old map goes to the site, so
      // the pooled engine carries the map it parsed with.
      kept.map = run_.site->replace_line_map(0, std::move(kept.map));
      // Blocks and groups are swapped, not copied; the run keeps the kept parts' old storage and
      // frees it with itself.
      kept.blocks.swap(r.blocks);
      swap_groups(kept.groups, groups_);
      thread_engine_pool().give_back(pool_key_, page.content_hash, text_hash_, std::move(engine_),
                                     input.max_pool_per_page);
      // The moved-from engine is reset, so cleanup finds nothing left to close.
      engine_ = PooledEngine{};
      timing_.pool_put_us = timed_micros_since(put);
    } else {
      close_engine(engine_);
    }
    for (SectionEngine& s : sections_) s.close_and_release();
    sections_.clear();
    run_.page_engine = nullptr;
    // 4-5: stop watching, then read the outcome.
    run_.timeout.set_target(nullptr);
    if (watched) watched->Release();
    // run_finished is set whether or not the run was registered.
    run_.timeout.run_finished.store(true);
    if (watchdog_registered_) {
      host_.watchdog().unregister_run(&run_.timeout);
      RunWaits::enter(outer_waits_);
      watchdog_registered_ = false;
    }
    bool fired = run_.timeout.watchdog_fired.load();
    // A timed-out page becomes a finished run with a script error, unless the host option is on
    // and a Response member already raised one.
    if (fired && !run_.event_mode && !(run_.second_flag && r.flags.raised)) {
      // A page its watchdog stopped counts as failed, and its log line says
      // where it stood and after how long.
      if (stop_point_.empty()) stop_point_ = " at " + run_.script_path;
      run_.error_data.description = "script timeout after " + std::to_string(run_.timeout.timeout_get()) + " s" +
                                    stop_point_;
      set_script_error();
      if (r.status < 500) r.status = 500;
      append_generic_once(r.body);
      r.ended = true;
      // A failure the watchdog caused drops its message: the run is reported as Done, with a 500
      // page.
      if (result_ == ScriptRunResult::Failed) error.clear();
      result_ = ScriptRunResult::Done;
    } else if (fired && run_.event_mode && result_ == ScriptRunResult::Done) {
      // In event mode a timeout is a host failure with its own message, even when the event itself
      // finished.
      error = "script-timeout watchdog fired";
      result_ = ScriptRunResult::Failed;
    }
    // 7: status (with the text the page gave it) and error record.
    if (context) {
      context->status = r.status;
      // An empty status text clears the context's buffer; otherwise the text is copied, bounded by
      // the buffer's size.
      const std::string& status_text = cache_policy_of(run_).status_text;
      if (status_text.empty()) {
        context->status_text[0] = 0;
        context->status_text_length = 0;
      } else {
        bounded_copy(context->status_text, sizeof context->status_text, &context->status_text_length, status_text,
                     true);
      }
    }
    // The include file is named before the record is moved out to the caller.
    name_error_file(run_.error_data, page.source_path, run_.application_root);
    outcome.error_data = std::move(run_.error_data);
    // 8-10: success outputs.
    if (result_ == ScriptRunResult::Done) {
      outcome.end_called = r.ended;
      // Set-Cookie headers get the bundle's final code page, which Session.CodePage may have
      // changed during the run.
      std::string header_block = append_set_cookie_headers(&r.headers, &r.cookies, &cache_policy_of(run_),
                                                           run_.bundle->code_page);
      header_list_value(&r.headers, "Location", outcome.location);
      outcome.response_code_page = run_.bundle->code_page;
      // Tells the caller whether the content type already names a charset, in any case.
      outcome.charset_set = names_charset(r.content_type);
      outcome.status = r.status;
      if (context) {
        bounded_copy(context->response_content_type, context->response_content_type_capacity,
                     &context->response_content_type_length, r.content_type, true);
        bounded_copy(context->response_headers, context->response_headers_capacity,
                     &context->response_headers_length, header_block, true);
      }
      outcome.body = std::move(r.body);
      SteadyTime now = steady_now();
      // The outcome times are always filled; only the two headers depend on timing_on_.
      outcome.times = {timing_.pool_hit, timing_.engine_us, timing_.setstate_us,
                       micros_between(timing_.run_start, now)};
      if (timing_on_ && context) {
        append_header_lines(context, "X-Ombrisa-PhaseTiming", phase_timing_value(timing_, now));
        append_header_lines(context, "X-Ombrisa-EngineTiming", engine_timing_value(timing_, now));
      }
    }
  } catch (const std::exception& e) {
    error = std::string("script host exception: ") + e.what();
    result_ = ScriptRunResult::Failed;
  } catch (...) {
    error = "script host exception: unknown";
    result_ = ScriptRunResult::Failed;
  }
  // 11: object context, application lock, the rest.
  cleanup();
  return result_;
}

namespace {
// Atomic, so a binder set at start-up is seen by run threads without a lock.
std::atomic<IntrinsicBinder*> g_default_binder{nullptr};
}

void set_default_intrinsic_binder(IntrinsicBinder* binder) { g_default_binder.store(binder); }
IntrinsicBinder* default_intrinsic_binder() { return g_default_binder.load(); }

ActiveScriptHost::ActiveScriptHost(IntrinsicBinder* binder) : binder_(binder) {}
ActiveScriptHost::~ActiveScriptHost() = default;

namespace {

// The locale a page starts in: its directive's, else the session's, else
// the site's; a child page (Server.Execute) goes on in its caller's unless
// its directive names another. An LCID the table lacks leaves the one before.
LCID page_lcid(const ScriptRunInput& input) {
  // A directive or configured LCID that IsValidLocale rejects is skipped; the session's LCID is
  // not checked.
  if (input.page->lcid != 0 && IsValidLocale(input.page->lcid, 0)) return input.page->lcid;
  // A child run keeps the thread's current locale, which its caller set.
  if (input.bundle) return GetThreadLocale();
  if (input.session_lcid != 0) return input.session_lcid;
  if (input.settings && input.settings->lcid != 0 && IsValidLocale(input.settings->lcid, 0))
    return input.settings->lcid;
  return setting_defaults::kLcid;
}

}  // namespace

ScriptRunResult ActiveScriptHost::execute_with_active_script(const ScriptRunInput& input,
                                                             ScriptRunOutcome& outcome) {
  try {
    // Both checks come before the memory and locale scopes, so nothing is opened for a run that
    // cannot start.
    if (!input.page) {
      outcome.error = "no page to run";
      return ScriptRunResult::Failed;
    }
    if (!binder()) {
      outcome.error = "intrinsic objects are not available";
      return ScriptRunResult::Failed;
    }
    // The run's memory account, open on this thread from the page's parse to
    // the end of its objects' Class_Terminate; a child page (Server.Execute)
    // counts in its caller's.
    kel::RunMemoryScope memory(input.settings ? input.settings->run_memory_budget_bytes
                                              : setting_defaults::kRunMemoryBudgetBytes);
    // Dates and numbers follow the page's locale for the whole run, its
    // objects' Class_Terminate included; the thread gets its own back.
    const kel::ThreadLocaleScope page_locale(page_lcid(input));
    // The PageRun is destroyed before the locale and memory scopes close, so its cleanup still
    // runs under the page's locale and budget.
    PageRun run(*this, *input.page);
    return run.execute(input, outcome);
  } catch (const std::exception& e) {
    outcome.error = std::string("script host exception: ") + e.what();
  } catch (...) {
    outcome.error = "script host exception: unknown";
  }
  return ScriptRunResult::Failed;
}

// ---------------------------------------------------------------------------
// Giving a caller its objects back after a child ran on them.
// ---------------------------------------------------------------------------

ResponseRunData response_data_of(ScriptRun& run) {
  // The response state is bound with the run's output switch and commit state; the cache policy is
  // lent by address, like the code page.
  ResponseRunData data = run.response.bind(run.output_enabled, run.committed);
  data.code_page = &run.bundle->code_page;  // the bundle's: Session.CodePage changes it too
  data.cache = &cache_policy_of(run);
  // -1 when there is no context.
  data.connection_socket = run.context ? run.context->connection_socket : -1;
  return data;
}

void rebind_run_response(ScriptRun& run) {
  // Points a kept Response back at this run after a child run used it, with a new stop callable
  // for this run's timeout.
  if (!run.bundle || !run.bundle->response) return;
  ScriptTimeoutState* timeout = &run.timeout;
  run.host->binder()->rebind_response(
      run.bundle->response, response_data_of(run), [timeout] { timeout->interrupt_once(); }, &run.response.flags);
}

void rebind_run_server(ScriptRun& run) {
  if (!run.bundle || !run.bundle->server) return;
  ScriptTimeoutState* timeout = &run.timeout;
  // The timeout accessors are rebuilt for this run's timeout state before Server is rebound with
  // the run's saved binding.
  run.server_binding.script_timeout_get = [timeout] { return timeout->timeout_get(); };
  run.server_binding.script_timeout_set = [timeout](uint32_t seconds) { timeout->timeout_set(seconds); };
  run.host->binder()->rebind_server(run.bundle->server, run.server_binding);
}

SiteRunState save_site_state(const ActiveScriptSite& site) {
  SiteRunState s;
  s.error_data = site.error_data;
  s.lcid = site.lcid;
  s.line_mapping = site.line_mapping;
  s.named_item_mask = site.named_item_mask;
  // The page map (cookie 0) is copied because a child run replaces the site's map; with no map,
  // page_map stays empty.
  if (const ScriptLineMap* map = site.line_map(0)) s.page_map = std::make_unique<ScriptLineMap>(*map);
  s.last_error_text = site.last_error_text;
  s.error_seen = site.error_seen;
  s.error_recorded = site.error_recorded;
  return s;
}

void restore_site_state(ActiveScriptSite& site, SiteRunState s) {
  site.error_data = s.error_data;
  site.lcid = s.lcid;
  site.line_mapping = s.line_mapping;
  site.named_item_mask = s.named_item_mask;
  // The map is put back only when one was saved; every other field is always restored.
  if (s.page_map) site.store_line_map(0, std::move(*s.page_map));
  site.last_error_text = std::move(s.last_error_text);
  site.error_seen = s.error_seen;
  site.error_recorded = s.error_recorded;
}

}  // namespace ombrisa
