/*
 * Cuts a path at its last slash of either kind to get its folder.
 */
#include "pages/page_paths.h"

namespace ombrisa {

std::string directory_of_path(const std::string& path) {
    size_t sep = path.find_last_of("/\\");
    if (sep == std::string::npos) return ".";
    if (sep == 0) return path.substr(0, 1);
    return path.substr(0, sep);
}

}  // namespace ombrisa
