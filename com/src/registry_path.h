// Where the class registry lives: the folder named by REGISTRY, read afresh at
// every lookup so that a host can set it after start-up.
#pragma once

#include <string>

namespace kel {

// The registry folder: REGISTRY's text, empty when it is unset or empty.
// Read where it is used, so that a change of the setting is seen at once.
const char* registry_folder();

// The folder, then "/" unless it already ends with a separator, then the name.
std::string join_registry_path(const std::string& folder, const std::string& name);

}  // namespace kel
