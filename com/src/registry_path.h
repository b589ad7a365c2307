// Where the class registry lives: the folder named by REGISTRY, read afresh at
// every lookup so that a host can set it after start-up.
#pragma once

#include <string>

namespace kel {

// The registry folder, or empty when REGISTRY is unset or empty.
std::string registry_folder();

// The folder, then "/" unless it already ends with a separator, then the name.
std::string join_registry_path(const std::string& folder, const std::string& name);

}  // namespace kel
