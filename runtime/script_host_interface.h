// The script host as the runtime calls it: one entry that runs a compiled page
// or a global.asa event on a script engine, given one ScriptRunInput and
// filling one ScriptRunOutcome. The script host in pages/ implements it; the
// runtime holds it by pointer so tests can stand in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/asp_error_data.h"
#include "compiler/compiled_page.h"
#include "runtime/ombrisa_api.h"

namespace ombrisa {

class CompositeDispatch;            // the intrinsic objects' dispatch base
struct ActiveScriptDispatchBundle;  // intrinsic objects reused by child pages
struct QueryCollectionData;         // parsed query and route parameters
struct ResponseCachePolicy;         // CacheControl and ExpiresAbsolute of a response
struct RuntimeExecutionSettingsSnapshot;

// The failure of a page that names no language while the runtime has none
// configured, wherever it is found (runtime, script host, Server.Execute).
inline constexpr char kNoScriptLanguageMessage[] = "scriptLanguage is not configured and no @language was specified";

// What one run is given. A caller names only what it sets; everything but
// `page` may stay at its default.
struct ScriptRunInput {
  const CompiledPage* page = nullptr;  // the page or global.asa to run
  // The request; the run also writes its status, content type and header
  // block into it. Null runs without one.
  Ombrisa_Context* context = nullptr;
  const RuntimeExecutionSettingsSnapshot* settings = nullptr;  // null: the built-in defaults
  CompositeDispatch* session = nullptr;
  CompositeDispatch* application = nullptr;

  std::string_view event_name;            // a global.asa handler to invoke; empty runs a page
  bool event_procedure_optional = false;  // a missing handler is success, procedure_ran false
  std::string_view default_error_text;    // the error record's description until the script sets one

  const uint8_t* output_enabled = nullptr;  // Response writes only while this points at 1; null: always
  int32_t* committed = nullptr;             // Response's headers-sent flag, the caller's (non-zero: sent)

  // A child page (Server.Execute, Server.Transfer): its caller's objects,
  // and the caller's status, which the child starts from.
  ActiveScriptDispatchBundle* bundle = nullptr;
  uint16_t caller_status = 0;
  // The caller's caching properties, which the child reads and sets as its
  // own; null: the run has its own.
  ResponseCachePolicy* caller_cache = nullptr;

  uint32_t max_pool_per_page = 0;  // engines pooled per page; 0: no pool
  // The code page the visitor's session chose with Session.CodePage (0:
  // none): a page without a directive's code page starts its answer in it.
  uint32_t session_code_page = 0;
  uint32_t session_lcid = 0;                   // Session.LCID as the session kept it; 0: none
  std::string_view script_path;                // the page's virtual path; empty: taken from the context
  const QueryCollectionData* query = nullptr;  // the parsed query string for Request
  // The caller found no timing switch in the context's query string: the
  // run need not look for one again.
  bool query_without_timing = false;
};

// Where a run's time went, in µs. The timing headers, when the request asks
// for them, give every phase.
struct ScriptRunTimes {
  bool pool_hit = false;  // the page engine came from the pool
  int64_t engine_us = 0;  // holding an engine: the pool lookup, or creating one
  int64_t script_us = 0;  // running the page script and the error handling after it
  int64_t total_us = 0;   // from the start of the run to the copy of its results
};

// What one run gives back.
struct ScriptRunOutcome {
  std::string error;  // why the run failed (result -1)

  // Written when the run succeeds (a page with a script error succeeds):
  std::string body;
  uint16_t status = 0;              // the final HTTP status
  bool end_called = false;          // Response.End was called
  std::string location;             // the Location header's value, when one was added
  bool charset_set = false;         // the page set a character set itself
  uint32_t response_code_page = 0;  // the code page in force at the end
  ScriptRunTimes times;

  // Written as far as the run got:
  bool script_error = false;    // the script failed; the caller shows the error page
  bool response_error = false;  // an intrinsic object raised the error
  bool procedure_ran = false;   // an event run found its handler and invoked it
  AspErrorData error_data;      // the details of the last error
};

// How a run ended. A page whose script raised an error has run: its error
// page is its answer.
enum class ScriptRunResult : uint8_t {
  Done,
  Failed,  // the run could not be made or ended abnormally: the reason is in outcome.error
};

class ScriptHost {
public:
  virtual ~ScriptHost() = default;

  virtual ScriptRunResult execute_with_active_script(const ScriptRunInput& input, ScriptRunOutcome& outcome) = 0;
};

// The host the runtimes made from now on use; the server program installs the
// real one at start-up.
void set_default_script_host(ScriptHost* host);
ScriptHost* default_script_host();

}  // namespace ombrisa
