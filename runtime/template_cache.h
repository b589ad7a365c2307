// The template cache: compiled pages kept in memory per page and compilation
// settings, re-checked against their source files at the reload interval, and
// optionally persisted in a disk folder (disk_template_cache.h).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "compiler/compiled_page.h"

namespace ombrisa {

struct TemplateCacheSettings {
  uint32_t template_cache_size = 500;
  uint32_t disk_template_cache_max_files = 2000;
  std::string disk_template_cache_directory;  // trimmed by the setter; empty: no disk layer
};

struct TemplateCacheEntry {
  CompiledPage page;
  FileDeps deps;
};

// What the runtime record holds for the cache. Every field is guarded by the
// runtime's own mutex, which is held only for table work, never for file work.
struct TemplateCacheState {
  explicit TemplateCacheState(std::mutex& mutex) : runtime_mutex(mutex) {}
  std::mutex& runtime_mutex;
  // Entries are immutable once stored and shared, so that a hit copies the
  // page after the mutex is let go rather than while it holds up requests.
  std::unordered_map<std::string, std::shared_ptr<const TemplateCacheEntry>> template_cache;
  // Files this runtime wrote to its disk folder, by their latest write.
  std::unordered_map<std::string, uint64_t> disk_template_cache_index;
  uint64_t disk_template_cache_sequence = 0;
};

// page path "\n@defaultLanguage=" lower-case language "\n@defaultCodePage=" n
// "\n@appRoot=" root "\n@enableParentPaths=" 0|1
std::string build_template_cache_key(const std::string& page_path, const std::string& default_language,
                                     uint32_t default_code_page, const std::string& app_root,
                                     bool enable_parent_paths);

// The smaller of the two limits, where 0 means "no limit"; 0 only when both
// are 0, which turns the memory cache off.
uint32_t template_memory_capacity(const TemplateCacheSettings& settings);

// The compiled page for a physical page path (includes named from "/" resolve
// under the application root, or the page's folder without one): from memory while its files are
// unchanged (checked at the reload interval: 0 never, 1 every time, n through
// the process-wide time memo), else from the disk folder, else compiled. True
// with the page, false with a message.
bool load_compiled_page(TemplateCacheState& state, const std::string& page_path, const std::string& app_root,
                        const std::string& default_language, uint32_t default_code_page, uint32_t reload_interval_ms,
                        bool enable_parent_paths, const TemplateCacheSettings& settings, CompiledPage& page,
                        std::string& error);

// The same, without copying: the page is shared with the memory table and
// stays valid for as long as the caller holds it, evicted or not. Pages are
// never changed once stored. `unavailable` (may be null) tells a failure to
// open the page or an include for want of descriptors or memory, which a
// moment later may well not fail; a page kept in memory needs no open.
bool load_compiled_page_shared(TemplateCacheState& state, const std::string& page_path, const std::string& app_root,
                               const std::string& default_language, uint32_t default_code_page,
                               uint32_t reload_interval_ms, bool enable_parent_paths,
                               const TemplateCacheSettings& settings, std::shared_ptr<const CompiledPage>& page,
                               std::string& error, bool* unavailable = nullptr);

// A file's stamp (time to the nanosecond, size, inode). Intervals 0 and 1
// always ask the file system; from 2 ms up the answer comes from a
// process-wide memo that is refreshed at most once per interval (by one caller
// while the others get the old stamp). False when the file's status cannot be
// read and nothing is known.
bool stat_file_cached(const std::string& path, uint32_t interval_ms, FileStamp& stamp);
// Entries in the memo; it is emptied whole when it reaches its bound.
size_t stat_memo_size();
constexpr size_t kStatMemoCapacity = 4096;

// The given code page, else 65001 when the page can be read whole, else 0.
uint32_t detect_page_code_page(const std::string& page_path, uint32_t code_page);

// The page compiler's steps as the cache runs them: expansion, directives,
// a second expansion for a directive code page, blocks, then code page and
// version stamp. Also fills the expanded text and dependency list; false
// with a message, and `unavailable` (may be null) set when a file could not
// be opened for want of descriptors or memory.
bool compile_page_for_cache(const std::string& key, const std::string& page_path, const std::string& app_root,
                            const std::string& default_language, uint32_t default_code_page,
                            bool enable_parent_paths, CompiledPage& page, FileDeps& deps, std::string& expanded_text,
                            std::string& error, bool* unavailable = nullptr);

}  // namespace ombrisa
