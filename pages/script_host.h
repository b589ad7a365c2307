// The script host: runs a compiled page or a global.asa event on the engine
// its language names, with the intrinsic objects as named items.
#pragma once

#include <functional>
#include <string>

#include "pages/run_objects.h"
#include "pages/script_run.h"
#include "pages/script_watchdog.h"
#include "runtime/script_host_interface.h"

namespace ombrisa {

// Server.Execute / Server.Transfer for the page running in `caller`.
using ServerExecuteHandler =
    std::function<int(ScriptRun& caller, const std::string& path, bool transfer, std::string& error_text)>;

class ActiveScriptHost final : public ScriptHost {
public:
  // Without a binder the default one is used, looked up at every run.
  explicit ActiveScriptHost(IntrinsicBinder* binder = nullptr);
  ~ActiveScriptHost() override;

  ScriptRunResult execute_with_active_script(const ScriptRunInput& input, ScriptRunOutcome& outcome) override;

  IntrinsicBinder* binder() const { return binder_ ? binder_ : default_intrinsic_binder(); }
  ScriptWatchdog& watchdog() { return watchdog_; }
  void set_server_execute_handler(ServerExecuteHandler handler) { server_execute_ = std::move(handler); }
  const ServerExecuteHandler& server_execute_handler() const { return server_execute_; }

private:
  IntrinsicBinder* binder_;
  ScriptWatchdog watchdog_;
  ServerExecuteHandler server_execute_;
};

void copy_asp_error_data(AspErrorData& target, const AspErrorData& source);
// Names the file a script error stands in when it is not the page itself: its
// virtual path under the root (its physical path when it lies elsewhere).
void name_error_file(AspErrorData& error, const std::string& page_path, const std::string& root);
// AddNamedItem, its time added to `elapsed_us` and `calls` counted.
HRESULT timed_add_named_item(IActiveScript* engine, const wchar_t* name, DWORD flags, int64_t& elapsed_us,
                             int64_t& calls);

}  // namespace ombrisa
