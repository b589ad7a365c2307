// Trace files for diagnostics and the remembered on/off environment flags.
// A probe log is appended to only while OMBRISA_ENABLE_PROBE_LOGS is on and the
// file already exists beside the executable or under one of two fallback
// names in the working folder; nothing here ever creates a file.
#pragma once

#include <cstdint>
#include <string>

namespace ombrisa {

// "1", "true", "yes" or "on" (trimmed, any case) is on. The first answer for a
// name is kept for the life of the process.
bool env_flag_enabled(const char* name);

// Whether probe logs are on: the flag's first answer, as env_flag_enabled
// keeps it, asked without its lock, so that a caller on every request builds
// no message while they are off.
bool probe_logs_enabled();

void write_context_probe_log(const std::string& message);
void write_async_probe_log(const std::string& message);

// 0 beside the executable, 1 and 2 the fallback names, -1 none found.
int32_t probe_context_log_location();
int32_t probe_async_log_location();

// The executable's folder (with its trailing separator) followed by name;
// empty on failure. The address only has to be non-null.
std::string path_next_to_executable(const void* address, const char* name);
std::string context_probe_path_next_to_executable();

}  // namespace ombrisa
