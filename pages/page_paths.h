// The folder part of a page path, as the compiler and the script host use it.
#pragma once

#include <string>

namespace ombrisa {

// The part before the last "/" or backslash; the separator itself when it is
// the first character ("/x.asp" gives "/"); "." when there is none.
std::string directory_of_path(const std::string& path);

}  // namespace ombrisa
