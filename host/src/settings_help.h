// The one-line description of each setting that `halv --help` prints.
#pragma once

#include <cstddef>

// Null for a name without a line.
const char* setting_help(const char* name);
// The lines' names, in their order (for the check that each names a setting).
size_t setting_help_count();
const char* setting_help_name(size_t index);
