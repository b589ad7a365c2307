// The disk level of the template cache: one file per cache key in a folder
// the server owns, holding the page's expanded source and its dependencies,
// so that another runtime (or a later process) can take the page from it
// after checking it against the current files. The folder is kept within a
// file cap by write order (this runtime's own files) and by file age.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/compiled_page.h"
#include "runtime/template_cache.h"

namespace ombrisa {

// V2: each "dep=" line carries the file's whole stamp (time in nanoseconds,
// size, inode); files of the first version are misses and get rewritten.
inline constexpr char kDiskTemplateCacheMagic[] = "OMBRISA_DISK_TEMPLATE_CACHE_V2\n";  // 31 bytes
inline constexpr char kDiskTemplateCachePrefix[] = "ombrisa_tpl_";

// The setting trimmed and without trailing separators; empty: no disk layer.
std::string disk_template_cache_folder(const std::string& setting);
// folder "/ombrisa_tpl_" + 16 hex digits of the key's hash + ".cache"; empty
// when the folder is.
std::string disk_template_cache_file_path(const std::string& setting, const std::string& key);

// A valid file for the key whose source still matches a fresh expansion: true
// with the page (code page and stamp set) and the file's dependency list.
// Anything else, a source whose directives do not parse included, is a miss.
bool load_from_disk_template_cache(const std::string& key, const std::string& cache_file,
                                   const std::string& page_path, const std::string& app_root,
                                   const std::string& default_language, uint32_t default_code_page,
                                   bool enable_parent_paths, uint32_t reload_interval_ms, CompiledPage& page,
                                   FileDeps& deps);

// Writes the file and trims the folder to the cap; failures are only logged.
void store_in_disk_template_cache(TemplateCacheState& state, const std::string& page_path, const FileDeps& deps,
                                  const std::string& expanded_text, const std::string& cache_file,
                                  const std::string& directory_setting, uint32_t max_files);

// Creates the folder (mode 0700, last level only) or accepts an existing one
// only when it is a real directory owned by this user that neither group nor
// others can write.
bool create_disk_template_cache_directory(const std::string& directory_setting);

std::string format_disk_template_cache_file(const std::string& page_path, const FileDeps& deps,
                                            const std::string& expanded_text);
// Mode 0600, saved whole (SaveFileWhole): a reader sees the old file or the
// whole new one, also after a crash.
int write_disk_template_cache_file(const std::string& path, const std::string& text);

struct DiskCacheParse {
  std::string source_path;
  FileDeps deps;
  std::string source;
};
// Reads the header and source of a cache file's content; false when malformed.
bool parse_disk_template_cache_file(const std::string& content, DiskCacheParse& out);

bool has_cache_file_suffix(const std::string& name);

struct DiskCacheFileEntry {
  std::string path;
  int64_t mtime_ns = 0;
};
// Cache files directly in the folder, newest first (ties by path).
std::vector<DiskCacheFileEntry> list_disk_template_cache_files(const std::string& folder);
// Removes all but the newest `cap` cache files of the folder.
void prune_disk_template_cache(const std::string& folder, uint32_t cap);
// Drops this runtime's oldest written files beyond the cap (by write order).
void trim_disk_template_cache_index(TemplateCacheState& state, const std::string& cache_file,
                                    const std::string& directory_setting, uint32_t max_files);

}  // namespace ombrisa
