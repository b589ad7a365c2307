// `halv --check`, and what a start shares with it: the names in the
// environment that look like settings but are none, and the folder the
// session file is kept in.
#pragma once

#include <cstdio>
#include <string>

struct HostConfig;

// With the configuration read as a start reads it (environment, command
// line): the unknown setting names (with the closest known one), the
// document root, the component registry (its libraries loaded, as a start
// loads them), the ODBC data-source files (their sources and drivers named,
// never a value) and the session folder; then the configuration in force,
// one NAME=value line per setting on `out`. Problems go to `err`. The exit
// code: 0, or 1 when a setting name is unknown or something a start needs
// is refused. The listening address is parsed, never bound.
int host_check_configuration(HostConfig* config, char* const* environment, FILE* out, FILE* err);

// One warning line on `err` for each unknown setting name, naming the closest
// known one; the start goes on.
void warn_unknown_settings(char* const* environment, FILE* err);

// Where the session file is kept: systemd's STATE_DIRECTORY (its first
// folder), else HALVERN_STATE_DIR; empty when neither is set.
std::string host_state_folder(const HostConfig* config);
