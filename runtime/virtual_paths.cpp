#include "runtime/virtual_paths.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>
#include <sys/stat.h>

#include "httpserv/ascii.h"
#include "runtime/ombrisa_api.h"
#include "text/text_helpers.h"

namespace ombrisa {

namespace {

void strip_trailing_separators(std::string& text) {
  while (!text.empty() && is_path_separator(text.back())) text.pop_back();
}

void strip_leading_separators(std::string& text) {
  size_t n = 0;
  while (n < text.size() && is_path_separator(text[n])) ++n;
  text.erase(0, n);
}

// "/./" becomes "/" until none is left; a trailing "/." goes when the text has
// more than those two bytes.
void remove_dot_segments(std::string& text) {
  for (size_t at = text.find("/./"); at != std::string::npos; at = text.find("/./")) text.erase(at + 1, 2);
  if (text.size() >= 3 && text.compare(text.size() - 2, 2, "/.") == 0) text.erase(text.size() - 2);
}

bool segment_has_extension(const std::string& path, size_t begin, size_t end) {
  size_t dot = std::string::npos;
  for (size_t i = begin; i < end; ++i)
    if (path[i] == '.') dot = i;
  if (dot == std::string::npos || dot + 1 >= end) return false;
  if (!std::isalpha(static_cast<unsigned char>(path[dot + 1]))) return false;
  for (size_t i = dot + 1; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (!(c < 0x80 && (std::isalnum(c) || c == '-' || c == '_'))) return false;
  }
  return true;
}

int copy_probe_result(const std::string& result, char* out, uint32_t capacity, uint32_t* length) {
  if (!out || capacity == 0 || result.size() + 1 > capacity) return -1;
  std::memcpy(out, result.c_str(), result.size() + 1);
  if (length) *length = static_cast<uint32_t>(result.size());
  return 0;
}

template <typename F>
int run_probe(char* out, uint32_t capacity, uint32_t* length, F&& operation) {
  if (!out || capacity == 0) return -1;
  try {
    return copy_probe_result(operation(), out, capacity, length);
  } catch (...) {
    return -1;
  }
}

}  // namespace

std::string map_path_refusal_text(const char* method_name) {
  std::string method = method_name && *method_name ? method_name : "Server";
  return "006~ASP 0175~Disallowed Path Characters~The '..' characters are not allowed in the Path parameter for the " +
         method + " method.";
}

void split_url_query(const std::string& url, std::string& path, std::string& query) {
  size_t q = url.find('?');
  if (q == std::string::npos) {
    path = url;
    query.clear();
  } else {
    path = url.substr(0, q);
    query = url.substr(q + 1);
  }
}

std::string script_path_of_url(const std::string& url) {
  std::string path, query;
  split_url_query(url, path, query);
  if (path.empty()) return {};
  long end = long(path.size());
  while (end > 0) {
    long start = end;
    while (start > 0 && !is_path_separator(path[size_t(start - 1)])) --start;
    if (end > start && segment_has_extension(path, size_t(start), size_t(end))) return path.substr(0, size_t(end));
    if (start == 0) break;
    end = start - 1;
  }
  return path;
}

std::string script_path_of_context(const Ombrisa_Context* context) {
  if (!context) return {};
  if (context->executed_path && *context->executed_path) return context->executed_path;
  return script_path_of_url(context->request_path ? context->request_path : "");
}

std::string normalize_slashes(const std::string& path) {
  std::string out = path;
  backslashes_to_slashes(out);
  remove_dot_segments(out);
  return out;
}

std::string resolve_virtual_path(const std::string& page_path, const std::string& url,
                                 const std::string& root_override) {
  if (!root_override.empty()) {
    // Every request of a site passes the same root: the last answer is kept
    // per thread (emptied first, so that a throw leaves no stale pair).
    thread_local std::string last_override, last_root;
    if (root_override != last_override || last_root.empty()) {
      last_override.clear();
      std::string root = normalize_slashes(root_override);
      while (root.size() > 1 && is_path_separator(root.back())) root.pop_back();
      last_root = std::move(root);
      last_override = root_override;
    }
    return last_root;
  }
  std::string s = script_path_of_url(url);
  strip_leading_separators(s);
  if (s.empty()) return {};
  backslashes_to_slashes(s);
  std::string p = page_path;
  backslashes_to_slashes(p);
  if (p.size() < s.size()) return {};
  if (!ascii_iequals_n(p.data() + (p.size() - s.size()), s.data(), s.size())) return {};
  if (p.size() == s.size()) return {};
  std::string root = p.substr(0, p.size() - s.size());
  strip_trailing_separators(root);
  return root;
}

std::string normalize_dot_segments(const std::string& physical_path, const std::string& root) {
  if (physical_path.empty() || root.empty()) return {};
  std::string p = physical_path;
  backslashes_to_slashes(p);
  std::string r = root;
  backslashes_to_slashes(r);
  strip_trailing_separators(r);
  if (r.empty()) return {};
  if (p.size() < r.size() || p.compare(0, r.size(), r) != 0) return {};
  if (p.size() > r.size() && p[r.size()] != '/') return {};
  std::string tail = p.substr(r.size());
  strip_leading_separators(tail);
  if (tail.empty()) return "/";
  while (tail.compare(0, 2, "./") == 0) tail.erase(0, 2);
  remove_dot_segments(tail);
  return "/" + tail;
}

std::string root_folder_of(const std::string& page_path, const std::string& url, const std::string& document_root) {
  std::string root = resolve_virtual_path(page_path, url, "");
  return root.empty() ? document_root : root;
}

std::string map_root_relative(const std::string& root, const std::string& path) {
  const size_t start = path.find_first_not_of("/\\");
  return normalize_slashes(start == std::string::npos ? root : resolve_relative_path(root, path.substr(start)));
}

std::string map_path(const std::string& page_path, const std::string& base_folder, const std::string& url,
                     const std::string& path_argument, const std::string& fallback_root, bool enable_parent_paths,
                     std::string& error, const char* method_name) {
  std::string a, query;
  split_url_query(path_argument, a, query);
  a = trim(a);
  if (a.empty()) return {};
  if (!enable_parent_paths && has_parent_segment(a)) {
    error = map_path_refusal_text(method_name);
    return {};
  }
  if (a.size() >= 2 && a[1] == ':') return a;
  if (is_path_separator(a[0])) {
    const std::string root = root_folder_of(page_path, url, fallback_root);
    if (root.empty()) return {};
    strip_leading_separators(a);
    return resolve_relative_path(root, a);
  }
  return resolve_relative_path(base_folder, a);
}

namespace {

// The root this thread checked last, in its canonical form, with the identity
// of the directory both names reached then. Every page request checks its
// root, and resolving it walks each of its components. The cached form holds
// while both names still reach that directory: a page whose canonical path
// lies under the symlink-free cached form is then inside it.
struct CachedRoot {
  std::string root;
  std::string canonical;
  dev_t device = 0;
  ino_t inode = 0;
};
thread_local CachedRoot t_root;

bool same_directory(const struct stat& st, const CachedRoot& c) {
  return S_ISDIR(st.st_mode) && st.st_dev == c.device && st.st_ino == c.inode;
}

// The canonical form of `root`, kept for this thread until another root is
// asked for: null when the root is no directory or cannot be resolved.
const std::string* canonical_root_of(const std::string& root) {
  struct stat st;
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  CachedRoot& c = t_root;
  struct stat again;
  // A root named by its canonical form (the host's own document root) was
  // just looked at under that very name: a second look would tell nothing.
  if (!c.root.empty() && c.root == root && same_directory(st, c) &&
      (c.canonical == root || (::stat(c.canonical.c_str(), &again) == 0 && same_directory(again, c)))) {
    return &c.canonical;
  }
  std::string out = real_path(root);
  // Identity of what the canonical name reaches now: the root may have been
  // replaced between the two looks.
  if (out.empty() || ::stat(out.c_str(), &again) != 0 || !S_ISDIR(again.st_mode)) return nullptr;
  c.root = root;
  c.canonical = std::move(out);
  c.device = again.st_dev;
  c.inode = again.st_ino;
  return &c.canonical;
}

// The text with every backslash made a slash: the text itself when it has
// none, as nearly every path has, else `spare` holding the changed copy.
const std::string& with_slashes(const std::string& text, std::string& spare) {
  if (text.find('\\') == std::string::npos) return text;
  spare = text;
  backslashes_to_slashes(spare);
  return spare;
}

// The canonical form of a page named below the root's own name through plain
// entries: no empty, "." or ".." segment and no symbolic link among them, so
// that it lies at the same place below the canonical root. One lstat per
// entry below the root instead of realpath's look at every component from
// "/". Entries below `seen_plain` (when not empty) were just looked at that
// way by the caller and are not looked at again. False (nothing written) when
// the name is not of that form, which the full resolution then answers.
bool plain_page_below(const std::string& page, const std::string& root, const std::string& canonical_root,
                      const std::string& seen_plain, std::string& out) {
  size_t root_length = root.size();
  while (root_length > 0 && root[root_length - 1] == '/') --root_length;
  if (root_length == 0 || canonical_root == "/") return false;
  if (page.size() <= root_length + 1 || page.compare(0, root_length, root, 0, root_length) != 0 ||
      page[root_length] != '/')
    return false;
  size_t seen_length = seen_plain.size();
  while (seen_length > 0 && seen_plain[seen_length - 1] == '/') --seen_length;
  const bool seen_above = seen_length > 0 && page.size() > seen_length + 1 &&
                          page.compare(0, seen_length, seen_plain, 0, seen_length) == 0 && page[seen_length] == '/';
  struct stat st;
  for (size_t start = root_length + 1;;) {
    const size_t slash = page.find('/', start);
    const size_t end = slash == std::string::npos ? page.size() : slash;
    const std::string_view segment(page.data() + start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    const bool last = end == page.size();
    if (seen_above && end > seen_length) {
      if (last) break;
      start = end + 1;
      continue;
    }
    // lstat: a link, even one to a place inside the root, takes the full resolution.
    if (::lstat(page.substr(0, end).c_str(), &st) != 0) return false;
    if (last) {
      if (!S_ISREG(st.st_mode)) return false;
      break;
    }
    if (!S_ISDIR(st.st_mode)) return false;
    start = end + 1;
  }
  out = canonical_root;
  out.append(page, root_length, std::string::npos);
  return true;
}

}  // namespace

bool path_within_root(const std::string& page_path, const std::string& root, std::string& canonical_page,
                      const std::string& seen_plain) {
  if (page_path.empty() || root.empty()) return false;
  try {
    std::string root_spare;
    const std::string& r = with_slashes(root, root_spare);
    const std::string* found_root = canonical_root_of(r);
    if (!found_root) return false;
    const std::string& canonical_root = *found_root;
    std::string page_spare;
    const std::string& p = with_slashes(page_path, page_spare);
    if (plain_page_below(p, r, canonical_root, seen_plain, canonical_page)) return true;
    std::string file = real_path(p);
    struct stat st;
    if (file.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Both are canonical, and a file is never its root folder.
    if (!below_normal_root(file, canonical_root)) return false;
    canonical_page = std::move(file);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace ombrisa

using namespace ombrisa;

extern "C" int Ombrisa_ProbeNormalizeSlashes(const char* path, char* out, uint32_t capacity, uint32_t* length) {
  if (!path) return -1;
  return run_probe(out, capacity, length, [&] { return normalize_slashes(path); });
}

extern "C" int Ombrisa_ProbeResolveVirtualPath(const char* page_path, const char* url, char* out, uint32_t capacity,
                                               uint32_t* length) {
  if (!page_path || !url) return -1;
  return run_probe(out, capacity, length, [&] { return resolve_virtual_path(page_path, url, std::string()); });
}

extern "C" int Ombrisa_ProbeResolveVirtualPathWithRoot(const char* page_path, const char* url,
                                                       const char* root_override, char* out, uint32_t capacity,
                                                       uint32_t* length) {
  if (!page_path || !url || !root_override) return -1;
  return run_probe(out, capacity, length, [&] { return resolve_virtual_path(page_path, url, root_override); });
}

extern "C" int Ombrisa_ProbeNormalizeDotSegments(const char* physical_path, const char* root, char* out,
                                                 uint32_t capacity, uint32_t* length) {
  if (!physical_path || !root) return -1;
  return run_probe(out, capacity, length, [&] { return normalize_dot_segments(physical_path, root); });
}

extern "C" int Ombrisa_ProbeScriptPathOfUrl(const char* url, char* out, uint32_t capacity, uint32_t* length) {
  if (!url) return -1;
  return run_probe(out, capacity, length, [&] { return script_path_of_url(url); });
}

extern "C" int Ombrisa_ProbeMapPath(const char* page_path, const char* base_folder, const char* url,
                                    const char* path_argument, const char* fallback_root, int enable_parent_paths,
                                    const char* method_name, char* out, uint32_t capacity, uint32_t* length) {
  if (!page_path || !base_folder || !url || !path_argument) return -1;
  return run_probe(out, capacity, length, [&] {
    std::string error;
    std::string mapped = map_path(page_path, base_folder, url, path_argument, fallback_root ? fallback_root : "",
                                  enable_parent_paths != 0, error, method_name);
    if (!mapped.empty()) return "resolved=1|value=" + mapped;
    return "resolved=0|value=" + error;
  });
}
