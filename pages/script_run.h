// The state of one run of execute_with_active_script, as the Server.Execute /
// Server.Transfer handler sees its caller: the handler runs the child on the
// caller's bundle, then gives the caller's objects back their own state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/asp_error_data.h"
#include "compiler/compiled_page.h"
#include "kel.h"
#include "pages/dispatch_bundle.h"
#include "pages/run_objects.h"
#include "pages/script_line_map.h"
#include "pages/script_watchdog.h"
#include "runtime/ombrisa_api.h"

namespace ombrisa {

class ActiveScriptHost;
class ActiveScriptSite;
struct RuntimeExecutionSettingsSnapshot;

struct ScriptRun {
  ActiveScriptHost* host = nullptr;
  const CompiledPage* page = nullptr;
  Ombrisa_Context* context = nullptr;
  const RuntimeExecutionSettingsSnapshot* settings = nullptr;
  CompositeDispatch* session_in = nullptr;
  CompositeDispatch* application_in = nullptr;
  std::string default_error_text;
  const uint8_t* output_enabled = nullptr;
  int32_t* committed = nullptr;
  uint32_t max_pool_per_page = 0;
  uint32_t session_code_page = 0;
  const QueryCollectionData* query = nullptr;
  bool event_mode = false;

  // Derived at entry.
  LCID lcid = setting_defaults::kLcid;
  bool line_mapping = true;
  bool second_flag = true;
  bool suppress = false;
  bool parent_paths = false;
  std::string script_path;
  std::string page_directory;
  std::string application_root;

  // The bundle in use: the thread's, the run's own, or the caller's.
  ActiveScriptDispatchBundle* bundle = nullptr;
  bool borrowed_bundle = false;

  ResponseRunState response;  // its `blocks` are the page's literal blocks
  // A child page's: the caching properties of the page that ran it first,
  // which it works on in place of its own (its headers and cookies stay its
  // own and are not sent).
  ResponseCachePolicy* caller_cache = nullptr;
  AspErrorData error_data;
  ScriptTimeoutState timeout;
  ServerBinding server_binding;
  ActiveScriptSite* site = nullptr;  // the page site (bundle's)
  IActiveScript* page_engine = nullptr;
};

// The pointers Response gets for this run's state.
ResponseRunData response_data_of(ScriptRun& run);
// The caching properties the run works on: the outermost caller's for a
// child page.
inline ResponseCachePolicy& cache_policy_of(ScriptRun& run) {
  return run.caller_cache ? *run.caller_cache : run.response.cache;
}
// Points the run's Response back at its own state (after a child ran on it),
// with a fresh interrupt-once on the run's engine.
void rebind_run_response(ScriptRun& run);
// Gives the run's Server its own binding back, with fresh ScriptTimeout
// callables over the run's timeout state.
void rebind_run_server(ScriptRun& run);

// What a site holds for one run; saved around a child run and put back.
struct SiteRunState {
  AspErrorData* error_data = nullptr;
  LCID lcid = setting_defaults::kLcid;
  bool line_mapping = true;
  uint32_t named_item_mask = 0;
  std::unique_ptr<ScriptLineMap> page_map;  // cookie 0
  std::string last_error_text;
  bool error_seen = false;
  bool error_recorded = false;
};
SiteRunState save_site_state(const ActiveScriptSite& site);
void restore_site_state(ActiveScriptSite& site, SiteRunState state);

}  // namespace ombrisa
