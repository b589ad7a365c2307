// Page paths as text, as the compiler resolves include names and the script
// host its page folder: the folder of a page, joining a name to a folder, and
// the ".." checks that keep an include below its root. Only real_path and
// path_stays_below_root (for the root's real path) ask the file system.
#pragma once

#include <string>

namespace ombrisa {

inline bool is_path_separator(char c) { return c == '/' || c == '\\'; }
void backslashes_to_slashes(std::string& text);

// The part before the last "/" or backslash; the separator itself when it is
// the first character ("/x.asp" gives "/"); "." when there is none.
std::string directory_of_path(const std::string& path);

// True when a segment between separators ("/" or "\") is exactly "..".
bool has_parent_segment(const std::string& text);
// Joins base and relative with one "/" unless the relative text is absolute
// (leading separator or drive letter) or the base is empty or ".".
std::string resolve_relative_path(const std::string& base, const std::string& relative);

// The path with separators as "/" and its "." and ".." segments removed as
// text: nothing on disk is asked, so links below the root stay as written.
// ".." at the top of an absolute path stays at "/".
std::string lexically_normal_path(const std::string& path);
// Whether the path, normalised as text, is the root or lies below it at a
// folder boundary. The root counts as written (normalised the same way) and
// as its real path, so that a root reached through a link works both ways.
bool path_stays_below_root(const std::string& path, const std::string& root);
// Whether a path normalised as text is the normalised root or lies below it
// at a folder boundary.
bool below_normal_root(const std::string& path, const std::string& root);
// The path with every link and "."/".." resolved on disk; empty when it
// names nothing.
std::string real_path(const std::string& path);

}  // namespace ombrisa
