// Moving between URL paths and files below a document root. All of it is text
// work on bytes except path_within_root, which asks the file system. The
// path text it builds on (joining, "..") is the page compiler's.
#pragma once

#include <cstdint>
#include <string>

#include "compiler/page_paths.h"

struct Ombrisa_Context;

namespace ombrisa {

// "006~ASP 0175~Disallowed Path Characters~..." for a refused ".." argument.
std::string map_path_refusal_text(const char* method_name);

// Text before the first "?" and the text after it.
void split_url_query(const std::string& url, std::string& path, std::string& query);

// The URL's path cut after its right-most segment with an extension.
std::string script_path_of_url(const std::string& url);
// The page a request runs as a URL path: the executed path when not empty,
// else the script part of the request path; empty for no context.
std::string script_path_of_context(const Ombrisa_Context* context);
// Backslashes become slashes and "." segments go; ".." stays.
std::string normalize_slashes(const std::string& path);
// The application root that a page file and its URL imply, or the normalised
// override when one is given; empty when nothing matches.
std::string resolve_virtual_path(const std::string& page_path, const std::string& url,
                                 const std::string& root_override);
// The virtual path ("/..." ) of a physical file under a root, or empty.
std::string normalize_dot_segments(const std::string& physical_path, const std::string& root);
inline std::string virtual_path_below_root(const std::string& physical_path, const std::string& root) {
  return normalize_dot_segments(physical_path, root);
}
// The folder "/" maps to, as MapPath takes it: the root that the page's file
// and URL imply, else the document root (empty when neither is known).
std::string root_folder_of(const std::string& page_path, const std::string& url, const std::string& document_root);
// The file a path from "/" names below that folder, as MapPath gives it
// (the folder itself for "/").
std::string map_root_relative(const std::string& root, const std::string& path);
// The physical path for a MapPath argument; empty when it cannot be mapped,
// with the refusal in `error` when the argument climbs with ".." while parent
// paths are off.
std::string map_path(const std::string& page_path, const std::string& base_folder, const std::string& url,
                     const std::string& path_argument, const std::string& fallback_root, bool enable_parent_paths,
                     std::string& error, const char* method_name);
// True when the existing regular file lies inside the existing root folder
// once both are canonical (symbolic links resolved); `canonical_page` then gets
// the page's canonical path. `seen_plain`, when not empty, names a folder
// below which the caller has just seen (lstat) every entry of `page_path`
// plain: folders, then a regular file, none a link; those are not looked at
// again. Never throws.
bool path_within_root(const std::string& page_path, const std::string& root, std::string& canonical_page,
                      const std::string& seen_plain = std::string());

}  // namespace ombrisa

// Diagnostic probes over C strings. 0 with the result and its NUL in the
// buffer, or -1 (null argument, zero capacity, result does not fit) with the
// buffer untouched.
extern "C" {
int Ombrisa_ProbeNormalizeSlashes(const char* path, char* out, uint32_t capacity, uint32_t* length);
int Ombrisa_ProbeResolveVirtualPath(const char* page_path, const char* url, char* out, uint32_t capacity,
                                    uint32_t* length);
int Ombrisa_ProbeResolveVirtualPathWithRoot(const char* page_path, const char* url, const char* root_override,
                                            char* out, uint32_t capacity, uint32_t* length);
int Ombrisa_ProbeNormalizeDotSegments(const char* physical_path, const char* root, char* out, uint32_t capacity,
                                      uint32_t* length);
int Ombrisa_ProbeScriptPathOfUrl(const char* url, char* out, uint32_t capacity, uint32_t* length);
int Ombrisa_ProbeMapPath(const char* page_path, const char* base_folder, const char* url, const char* path_argument,
                         const char* fallback_root, int enable_parent_paths, const char* method_name, char* out,
                         uint32_t capacity, uint32_t* length);
}
