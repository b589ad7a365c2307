/*
 * Runs the page named by a Server.Execute or Server.Transfer call as a child of the current run,
 * on the caller's script bundle. The path is mapped, kept inside the application root, and
 * compiled as the template cache does. Before the child runs, the children of three namespace
 * objects and the caller's site state are saved. Afterwards the response and server objects are
 * rebound and the saved state is put back, so the caller resumes on its own state. The child's
 * body and status are then folded into the caller's response: an error or End ends it, Transfer
 * ends it, and Execute appends and lets the caller continue.
 */
#include "pages/server_execute_transfer.h"

#include <vector>

#include "compiler/name_case_match.h"
#include "objects/composite_dispatch.h"
#include "objects/response_headers.h"
#include "runtime/error_pages.h"
#include "runtime/runtime.h"
#include "runtime/template_cache.h"
#include "runtime/virtual_paths.h"
#include "text/code_pages.h"

namespace ombrisa {

namespace {

// Counts one nested run for as long as it lasts.
class NestingLevel {
public:
  explicit NestingLevel(ActiveScriptDispatchBundle& bundle) : bundle_(bundle) { ++bundle_.nesting_depth; }
  ~NestingLevel() {
    // The depth never goes below zero, even if it was lowered while the child ran.
    if (bundle_.nesting_depth > 0) --bundle_.nesting_depth;
  }
  // Not copyable, so each level is added once and taken off once.
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;

private:
  ActiveScriptDispatchBundle& bundle_;
};

// The children a namespace object held before a child run, put back after it
// (the child's post-parse step replaces them).
class SavedChildren {
public:
  // Only a CompositeDispatch has children to save. Any other object, or null (dynamic_cast of null
  // yields null), leaves the list empty. Each saved child gets a reference of its own so it
  // outlives the child run; the destructor gives those references back.
  explicit SavedChildren(IDispatch* object) : object_(object) {
    if (auto* composite = dynamic_cast<CompositeDispatch*>(object)) {
      children_ = composite->children();
      for (IDispatch* child : children_) child->AddRef();
    }
  }
  ~SavedChildren() {
    for (IDispatch* child : children_) child->Release();
  }
  SavedChildren(const SavedChildren&) = delete;
  SavedChildren& operator=(const SavedChildren&) = delete;

  void restore(IntrinsicBinder& binder) const {
    if (!object_) return;
    // Saved [a, b, c] becomes reset to a, then append b, then append c, which keeps the original
    // order. An empty list resets to null.
    binder.reset_children(object_, children_.empty() ? nullptr : children_.front());
    for (size_t i = 1; i < children_.size(); ++i) binder.append_child(object_, children_[i]);
  }

private:
  IDispatch* object_;
  std::vector<IDispatch*> children_;
};

// The child page, compiled from its file as the template cache would, with
// the same stamp so that both share pooled engines.
int compile_child(const ScriptRun& caller, const std::string& physical, CompiledPage& page, std::string& error) {
  // Without settings, an empty language and code page 0 go into both the key and the compile.
  const std::string language = caller.settings ? caller.settings->script_language : std::string();
  const uint32_t code_page = caller.settings ? caller.settings->code_page : 0;
  // The key comes from the same inputs the template cache uses, which gives the child the same
  // stamp as a cached compile of that file.
  const std::string key = build_template_cache_key(physical, language, code_page, caller.application_root,
                                                   caller.parent_paths);
  FileDeps deps;
  std::string expanded;
  if (!compile_page_for_cache(key, physical, caller.application_root, language, code_page, caller.parent_paths, page,
                              deps, expanded, error))
    return -1;
  page.code_page = 0;
  return 0;
}

}  // namespace

int server_execute_transfer(ScriptRun& caller, const std::string& path, bool transfer, std::string& error_text) {
  if (!caller.bundle || !caller.host) {
    error_text = "Server.Execute is not available";
    return -1;
  }
  ActiveScriptDispatchBundle& bundle = *caller.bundle;
  // The check comes before NestingLevel raises the depth, so a depth of kMaxServerExecuteNesting
  // (64) is refused and a depth of 63 may nest once more.
  if (bundle.nesting_depth >= kMaxServerExecuteNesting) {
    error_text = "maximum Server.Execute/Server.Transfer nesting exceeded";
    return -1;
  }
  NestingLevel level(bundle);

  std::string page_part, query;
  split_url_query(path, page_part, query);
  // "a.asp?x=1" or "a.asp#top" is refused, because the child always runs with the caller's query
  // string (input.query below).
  if (!query.empty() || page_part.find('#') != std::string::npos) {
    error_text = "invalid Server path";
    return -1;
  }

  const char* method = transfer ? "Server.Transfer" : "Server.Execute";
  std::string physical = map_path(caller.page ? caller.page->source_path : std::string(), caller.page_directory,
                                  caller.script_path, page_part, caller.application_root, caller.parent_paths,
                                  error_text, method);
  // "Login.asp" is login.asp when its folder holds one such name only, as on classic's disks.
  if (!physical.empty())
    take_spelling_on_disk(physical, caller.settings ? caller.settings->asp_reload_check_interval_ms : 1);
  // A child outside the application root is refused like one that cannot be mapped.
  std::string canonical;
  // path_within_root also fills canonical, which is used from here on. If the mapper already wrote
  // an error, that text is kept.
  if (physical.empty() || !path_within_root(physical, caller.application_root, canonical)) {
    if (error_text.empty()) error_text = "Server path resolve failed: " + path;
    return -1;
  }

  CompiledPage child;
  if (compile_child(caller, canonical, child, error_text) != 0) return -1;
  // The child's script path is its virtual path below the root. When none can be derived, the path
  // as requested is used instead.
  std::string executed = virtual_path_below_root(canonical, caller.application_root);
  if (executed.empty()) executed = page_part;

  // A child starts from its caller's status.
  const uint16_t caller_status = caller.response.status >= 100 && caller.response.status <= 999
                                     ? caller.response.status
                                     : uint16_t(200);
  // One of the three branches below fills the outcome: a script run, a literal-only page, or a
  // failure.
  ScriptRunOutcome outcome;
  ScriptRunResult result = ScriptRunResult::Done;
  {
    IntrinsicBinder* binder = caller.host->binder();
    // These objects are destroyed at the closing brace of this block, after restore, and release
    // the references they took.
    SavedChildren namespace_children(bundle.scripting_namespace);
    SavedChildren item_children(bundle.scripting_namespace_item);
    SavedChildren asp_children(bundle.asp);
    SiteRunState site = caller.site ? save_site_state(*caller.site) : SiteRunState();
    // A child with a script language runs through the host. A page with no script sections whose
    // literal fallback succeeds sends its text. Anything else fails with kNoScriptLanguageMessage.
    if (!child.language.empty()) {
      ScriptRunInput input;
      input.page = &child;
      input.context = caller.context;
      input.settings = caller.settings;
      input.session = caller.session_in;
      input.application = caller.application_in;
      input.default_error_text = caller.default_error_text;
      input.output_enabled = caller.output_enabled;
      input.committed = caller.committed;
      input.bundle = &bundle;
      // The child starts from the caller's status if it lies in 100..999. A caller status of 0,
      // for example, gives the child 200.
      input.caller_status = caller_status;
      input.caller_cache = &cache_policy_of(caller);
      input.max_pool_per_page = caller.max_pool_per_page;
      input.session_code_page = caller.session_code_page;
      input.script_path = executed;
      input.query = caller.query;
      result = caller.host->execute_with_active_script(input, outcome);
      if (result != ScriptRunResult::Done) error_text = std::move(outcome.error);
    } else if (child.script_sections.empty() && literal_only_fallback(child, outcome.body, error_text)) {
      // Its text goes out in the code page its caller writes in.
      utf8_text_in_code_page(bundle.code_page, outcome.body);
      // A literal page sets no status of its own, so the caller's status stands.
      outcome.status = caller_status;
    } else {
      error_text = kNoScriptLanguageMessage;
      result = ScriptRunResult::Failed;
    }
    // The caller's objects and site point at the caller's state again
    // before anything of the caller runs.
    rebind_run_response(caller);
    // These steps run after every branch, failures included, so the early return below still
    // leaves the caller rebound.
    rebind_run_server(caller);
    if (caller.site) restore_site_state(*caller.site, std::move(site));
    if (binder) {
      namespace_children.restore(*binder);
      item_children.restore(*binder);
      asp_children.restore(*binder);
    }
  }
  // A failed run returns -1 only after the caller's state has been restored.
  if (result != ScriptRunResult::Done) return -1;

  ResponseRunState& response = caller.response;
  // A child error is reported through the caller's response, not through -1. The error detail is
  // copied, and marked kAspErrorCopiedFromChild only for a script error. Unless suppressed, a
  // status of 499 or below becomes 500 (200 becomes 500, 503 stays), and the generic error section
  // is added once. The run ends and the timeout interrupts the caller once.
  if (outcome.script_error || outcome.response_error) {
    if (asp_error_has_detail(outcome.error_data)) {
      copy_asp_error_data(caller.error_data, outcome.error_data);
      if (outcome.script_error) caller.error_data.kind = kAspErrorCopiedFromChild;
    }
    response.body += outcome.body;
    if (!caller.suppress) {
      if (response.status <= 499) response.status = 500;
      if (response.body.find(kGenericErrorSection) == std::string::npos) response.body += kGenericErrorSection;
    }
    response.ended = true;
    caller.timeout.interrupt_once();
    return 0;
  }
  if (outcome.end_called) {
    // With a Location (a redirect), the child's body replaces what the caller had written;
    // otherwise it is appended. In both cases the child's status wins.
    if (!outcome.location.empty()) {
      set_header(&response.headers, "Location", outcome.location);
      response.body = outcome.body;
    } else {
      response.body += outcome.body;
    }
    response.status = outcome.status;
    response.ended = true;
    return 0;
  }
  response.body += outcome.body;
  response.status = outcome.status;
  // Transfer ends the caller once the child's output is in; Execute returns and the caller goes on
  // writing.
  if (transfer) {
    response.ended = true;
    caller.timeout.interrupt_once();
  }
  return 0;
}

}  // namespace ombrisa
