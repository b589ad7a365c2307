/*
 * Path text helpers: finding a page's folder, joining names, lexical normalisation and a check
 * that a normalised path stays under a root. Only real_path calls the file system, and
 * path_stays_below_root falls back to it for the root alone.
 */
#include "compiler/page_paths.h"

#include <cstdlib>
#include <string_view>
#include <vector>

namespace ombrisa {

void backslashes_to_slashes(std::string& text) {
  for (char& c : text)
    if (c == '\\') c = '/';
}

std::string directory_of_path(const std::string& path) {
  // From the end, one test a byte: every page run asks for its folder.
  size_t sep = path.size();
  while (sep > 0 && !is_path_separator(path[sep - 1])) --sep;
  // "/x.asp" stops at 1 and returns "/"; "a/b.asp" stops at 2 and returns "a"; "x.asp" reaches 0
  // and returns ".".
  if (sep-- == 0) return ".";
  if (sep == 0) return path.substr(0, 1);
  return path.substr(0, sep);
}

bool has_parent_segment(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_path_separator(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !is_path_separator(text[i])) ++i;
    // Only a segment of exactly two dots counts: "a..b" and "..." do not.
    if (i - start == 2 && text[start] == '.' && text[start + 1] == '.') return true;
  }
  return false;
}

std::string resolve_relative_path(const std::string& base, const std::string& relative) {
  if (relative.empty()) return base;
  // A ":" as the second character is taken as a drive letter, so "C:x" is returned as it stands.
  if ((relative.size() >= 2 && relative[1] == ':') || is_path_separator(relative[0]) || base.empty() || base == ".")
    return relative;
  if (is_path_separator(base.back())) return base + relative;
  return base + "/" + relative;
}

std::string lexically_normal_path(const std::string& path) {
  std::string text = path;
  backslashes_to_slashes(text);
  const bool absolute = !text.empty() && text[0] == '/';
  std::vector<std::string_view> kept;
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // A ".." is kept when nothing it can cancel precedes it, so "a/../../b" becomes "../b". At
      // the top of an absolute path it is dropped, so "/../x" gives "/x".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
        continue;
      }
      if (absolute) continue;
    }
    kept.push_back(segment);
  }
  if (kept.empty()) return std::string(absolute ? 1 : 0, '/') + (absolute ? "" : ".");
  std::string out;
  for (std::string_view segment : kept) {
    if (absolute || !out.empty()) out.push_back('/');
    out.append(segment);
  }
  return out;
}

std::string real_path(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string out = real;
  std::free(real);
  return out;
}

bool below_normal_root(const std::string& path, const std::string& root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  if (root == ".") return path != ".." && path.compare(0, 3, "../") != 0 && path[0] != '/';
  // Root "/srv/www" accepts "/srv/www" and "/srv/www/a" but not "/srv/wwwx".
  return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

bool path_stays_below_root(const std::string& path, const std::string& root) {
  if (root.empty()) return false;
  const std::string normal = lexically_normal_path(path);
  if (below_normal_root(normal, lexically_normal_path(root))) return true;
  std::string written = root;
  backslashes_to_slashes(written);
  std::string real_root = real_path(written);
  // The path itself is never resolved; only the root is, for a root reached through a link.
  return !real_root.empty() && below_normal_root(normal, real_root);
}

}  // namespace ombrisa
