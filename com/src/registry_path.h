// Where the class registry lives: the folder the host handed over
// (kel_set_registry_folder), else the one REGISTRY names, read afresh at every
// lookup so that a program without a host may set it at any time.
#pragma once

#include <string>

namespace kel {

// The registry folder: the host's, else REGISTRY's text; empty when there is
// none. Read where it is used, so that a change is seen at once.
const char* registry_folder();

// The folder, then "/" unless it already ends with a separator, then the name.
std::string join_registry_path(const std::string& folder, const std::string& name);

}  // namespace kel
