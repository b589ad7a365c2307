// The script host as the runtime calls it: one entry that runs a compiled page
// or a global.asa event on a script engine. The page compiler's script host
// implements it; the runtime holds it by pointer so tests can stand in.
#pragma once

#include <cstdint>
#include <string>

#include "compiler/asp_error_data.h"
#include "compiler/compiled_page.h"
#include "runtime/ombrisa_api.h"

namespace ombrisa {

class CompositeDispatch;             // the intrinsic objects' dispatch base
struct ActiveScriptDispatchBundle;   // intrinsic objects reused by child pages
struct QueryCollectionData;          // parsed query and route parameters
struct RuntimeExecutionSettingsSnapshot;

class ScriptHost {
public:
    virtual ~ScriptHost() = default;

    // 0 on success; non-zero with a message in `error`. An event run names its
    // procedure in `event_name`; with `event_procedure_optional` a missing
    // procedure is success with `procedure_ran` false.
    virtual int execute_with_active_script(const CompiledPage& page, Ombrisa_Context* context,
                                           const RuntimeExecutionSettingsSnapshot* settings,
                                           CompositeDispatch* session, CompositeDispatch* application,
                                           std::string& body, uint16_t* status, std::string& error,
                                           const char* event_name, const char* default_error_text,
                                           const uint8_t* output_enabled, int32_t* committed,
                                           bool* script_error, bool* response_error,
                                           bool event_procedure_optional, bool* end_called,
                                           std::string* location, uint32_t* response_code_page,
                                           bool* charset_set, ActiveScriptDispatchBundle* bundle,
                                           AspErrorData* error_data, bool* procedure_ran,
                                           uint32_t max_pool_per_page, uint32_t session_code_page,
                                           const char* script_path, const QueryCollectionData* query) = 0;
};

// The host the runtimes made from now on use; the server program installs the
// real one at start-up.
void set_default_script_host(ScriptHost* host);
ScriptHost* default_script_host();

}  // namespace ombrisa
