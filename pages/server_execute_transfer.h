// Server.Execute and Server.Transfer: a child page compiled from its file and
// run on the caller's bundle, its output, status and errors folded into the
// caller's run.
#pragma once

#include <string>

#include "pages/script_host.h"

namespace ombrisa {

constexpr uint32_t kMaxServerExecuteNesting = 64;

// 0, or -1 with the reason in `error_text` (the Server object raises it).
int server_execute_transfer(ScriptRun& caller, const std::string& path, bool transfer, std::string& error_text);

// Makes the host's runs answer Server.Execute / Server.Transfer.
inline void install_server_execute_transfer(ActiveScriptHost& host) {
  host.set_server_execute_handler(server_execute_transfer);
}

}  // namespace ombrisa
