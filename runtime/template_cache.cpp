/*
 * Finds the compiled form of a page for one set of compile settings, trying an in-memory table,
 * then a disk folder, then a fresh compile. load_entry drives the search: it builds the cache key,
 * returns a memory hit whose dependencies still carry their recorded stamps, else loads the disk
 * file, else runs compile_page_for_cache and stores the result on disk and in memory. File stamps
 * come through stat_file_cached, a process-wide memo under its own mutex that reads a file again
 * once its reload interval has passed. In load_entry the runtime mutex is held only around lookups
 * and stores in the memory table.
 */
#include "runtime/template_cache.h"

#include <sys/stat.h>

#include <chrono>
#include <vector>

#include "compiler/block_parser.h"
#include "compiler/include_expansion.h"
#include "compiler/page_directives.h"
#include "compiler/page_paths.h"
#include "compiler/source_text.h"
#include "runtime/disk_template_cache.h"
#include "text/text_helpers.h"

namespace ombrisa {
namespace {

constexpr uint32_t kUtf8CodePage = 65001;

// checked_at is when the stamp was last read; refreshing marks that one caller is reading the file
// again, while the others take the old stamp.
struct StatCacheEntry {
  FileStamp stamp;
  int64_t checked_at = 0;  // steady clock, nanoseconds
  bool refreshing = false;
};

// The process-wide memo of file times; lives as long as the process.
struct StatMemo {
  std::mutex mutex;
  std::unordered_map<std::string, StatCacheEntry> entries;
  StatMemo() { entries.max_load_factor(1.0f); }
};

StatMemo& stat_memo() {
  static StatMemo* memo = new StatMemo;  // never destroyed: threads may use it during exit
  return *memo;
}

int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The memo is bounded by emptying it whole once it holds kStatMemoCapacity entries, even when
// `path` is already there; later calls just read their files again.
void store_memo_entry(StatMemo& memo, const std::string& path, const FileStamp& stamp, int64_t checked_at) {
  if (memo.entries.size() >= kStatMemoCapacity) memo.entries.clear();
  memo.entries[path] = StatCacheEntry{stamp, checked_at, false};
}

// Every dependency still has the stamp it was compiled with.
bool dependencies_unchanged(const FileDeps& deps, uint32_t interval_ms) {
  // A dependency whose status cannot be read counts as changed; an empty list counts as unchanged.
  for (const FileDep& dep : deps) {
    FileStamp stamp;
    if (!stat_file_cached(dep.path, interval_ms, stamp) || !(stamp == dep.stamp)) return false;
  }
  return true;
}

using SharedEntry = std::shared_ptr<const TemplateCacheEntry>;

// Replaced and evicted entries go into `released`, declared before the lock and so destroyed after
// it is let go. Eviction takes whatever begin() yields, not the oldest entry: with capacity 500
// and 501 entries, one arbitrary entry goes.
void store_in_memory(TemplateCacheState& state, const std::string& key, const SharedEntry& entry,
                     uint32_t capacity) {
  std::vector<SharedEntry> released;  // freed after the mutex is let go
  std::lock_guard<std::mutex> lock(state.runtime_mutex);
  state.template_cache.max_load_factor(1.0f);
  auto [it, inserted] = state.template_cache.try_emplace(key, entry);
  if (!inserted) {
    released.push_back(std::move(it->second));
    it->second = entry;
  }
  while (state.template_cache.size() > capacity) {
    auto first = state.template_cache.begin();
    released.push_back(std::move(first->second));
    state.template_cache.erase(first);
  }
}

// The steps of load_compiled_page; the entry is shared with the memory table.
SharedEntry load_entry(TemplateCacheState& state, const std::string& page_path, const std::string& app_root,
                       const std::string& default_language, uint32_t default_code_page, uint32_t reload_interval_ms,
                       bool enable_parent_paths, const TemplateCacheSettings& settings, std::string& error,
                       bool* unavailable) {
  const std::string key = build_template_cache_key(page_path, default_language, default_code_page, app_root,
                                                   enable_parent_paths);
  // With 500 and 2000 the table holds 500; with 0 and 2000 it holds 2000. The disk layer needs
  // both a nonzero file count and a folder.
  const uint32_t capacity = template_memory_capacity(settings);
  const bool disk_on = settings.disk_template_cache_max_files != 0 &&
                       !settings.disk_template_cache_directory.empty();

  if (capacity != 0) {
    SharedEntry hit;
    {
      std::lock_guard<std::mutex> lock(state.runtime_mutex);
      auto it = state.template_cache.find(key);
      if (it != state.template_cache.end()) hit = it->second;
    }
    // Interval 0 trusts a hit without touching any file; any other interval stats every dependency
    // and falls through to a reload on a change.
    if (hit && (reload_interval_ms == 0 || dependencies_unchanged(hit->deps, reload_interval_ms))) return hit;
  }

  FileStamp page_stamp;
  // A page that cannot be stat'ed ends the load here, before the disk layer or the compiler is
  // tried.
  if (!stat_file_cached(page_path, reload_interval_ms, page_stamp)) {
    error = "failed to stat page";
    return nullptr;
  }

  // Rooted include names resolve under the application root, or under the
  // page's own folder when no root was found, never from the file system root.
  const std::string include_root = app_root.empty() ? directory_of_path(page_path) : app_root;

  std::string cache_file;
  if (disk_on) {
    cache_file = disk_template_cache_file_path(settings.disk_template_cache_directory, key);
    auto from_disk = std::make_shared<TemplateCacheEntry>();
    if (!cache_file.empty() &&
        load_from_disk_template_cache(key, cache_file, page_path, include_root, default_language, default_code_page,
                                      enable_parent_paths, reload_interval_ms, from_disk->page, from_disk->deps)) {
      if (capacity != 0) store_in_memory(state, key, from_disk, capacity);
      error.clear();
      return from_disk;
    }
    // Cleared so that a failed disk read leaves no message behind for a successful compile.
    error.clear();
  }

  auto compiled = std::make_shared<TemplateCacheEntry>();
  std::string expanded;
  if (!compile_page_for_cache(key, page_path, include_root, default_language, default_code_page, enable_parent_paths,
                              compiled->page, compiled->deps, expanded, error, unavailable)) {
    return nullptr;
  }
  if (disk_on && !cache_file.empty()) {
    store_in_disk_template_cache(state, page_path, compiled->deps, expanded, cache_file,
                                 settings.disk_template_cache_directory, settings.disk_template_cache_max_files);
  }
  if (capacity != 0) store_in_memory(state, key, compiled, capacity);
  return compiled;
}

}  // namespace

// The language is lower-cased so that case alone does not split entries, while path and root are
// kept byte for byte. The reserve's 80 covers the 66 label bytes, up to 10 digits of code page and
// the flag.
std::string build_template_cache_key(const std::string& page_path, const std::string& default_language,
                                     uint32_t default_code_page, const std::string& app_root,
                                     bool enable_parent_paths) {
  std::string key;
  key.reserve(page_path.size() + default_language.size() + app_root.size() + 80);
  key += page_path;
  key += "\n@defaultLanguage=";
  key += ascii_lower(default_language);
  key += "\n@defaultCodePage=";
  key += std::to_string(default_code_page);
  key += "\n@appRoot=";
  key += app_root;
  key += "\n@enableParentPaths=";
  key += enable_parent_paths ? "1" : "0";
  return key;
}

uint32_t template_memory_capacity(const TemplateCacheSettings& settings) {
  const uint32_t a = settings.template_cache_size, b = settings.disk_template_cache_max_files;
  if (a == 0) return b;
  if (b == 0) return a;
  return a < b ? a : b;
}

bool stat_file_cached(const std::string& path, uint32_t interval_ms, FileStamp& stamp) {
  if (interval_ms <= 1) return read_file_stamp(path, stamp);

  StatMemo& memo = stat_memo();
  const int64_t now = steady_now_ns();
  // Milliseconds to nanoseconds: 250 ms gives 250000000; even the largest uint32_t interval fits
  // in int64_t.
  const int64_t window = static_cast<int64_t>(interval_ms) * 1000000;
  std::unique_lock<std::mutex> lock(memo.mutex);
  auto it = memo.entries.find(path);
  if (it != memo.entries.end()) {
    StatCacheEntry& entry = it->second;
    // Still fresh, or another caller is already reading the file: the old stamp comes back without
    // any file access.
    if (now - entry.checked_at <= window || entry.refreshing) {
      stamp = entry.stamp;
      return true;
    }
    // This caller takes the refresh and reads the file with the memo unlocked; `remembered`
    // answers if the entry is gone on return.
    entry.refreshing = true;
    const FileStamp remembered = entry.stamp;
    lock.unlock();
    FileStamp fresh;
    const bool ok = read_file_stamp(path, fresh);
    lock.lock();
    // Looked up again because a clear in store_memo_entry may have removed the entry, leaving
    // `entry` dangling, while the lock was down.
    auto again = memo.entries.find(path);
    if (again != memo.entries.end()) {
      again->second.refreshing = false;
      // A failed read keeps the old stamp and leaves checked_at as it was, so the next caller past
      // the window tries the file again.
      if (!ok) {
        stamp = again->second.stamp;
        return true;
      }
      again->second.stamp = fresh;
      again->second.checked_at = now;
      stamp = fresh;
      return true;
    }
    if (ok) store_memo_entry(memo, path, fresh, now);
    stamp = ok ? fresh : remembered;
    return true;
  }
  // First sight of the path: the file is read unlocked, so two callers may both read and store it,
  // the later store winning; a failed read stores nothing and returns false.
  lock.unlock();
  FileStamp fresh;
  if (!read_file_stamp(path, fresh)) return false;
  lock.lock();
  store_memo_entry(memo, path, fresh, now);
  stamp = fresh;
  return true;
}

size_t stat_memo_size() {
  StatMemo& memo = stat_memo();
  std::lock_guard<std::mutex> lock(memo.mutex);
  return memo.entries.size();
}

uint32_t detect_page_code_page(const std::string& page_path, uint32_t code_page) {
  if (code_page != 0) return code_page;
  std::string bytes;
  return read_file_bytes(page_path, bytes) == 0 ? kUtf8CodePage : 0;
}

bool compile_page_for_cache(const std::string& key, const std::string& page_path, const std::string& app_root,
                            const std::string& default_language, uint32_t default_code_page,
                            bool enable_parent_paths, CompiledPage& page, FileDeps& deps, std::string& expanded_text,
                            std::string& error, bool* unavailable) {
  std::vector<std::string> include_stack;
  FileDeps found;
  std::string text;
  OriginMap map;
  uint32_t read_code_page = default_code_page;
  // A failed expansion: a file that could not be read for want of
  // descriptors or memory makes the page unavailable, not missing.
  auto expansion_failed = [unavailable](int expanded) {
    if (unavailable && expanded == kSourceUnavailable) *unavailable = true;
    return false;
  };
  int expanded = expand_includes_recursive(page_path, app_root, enable_parent_paths, default_code_page,
                                           include_stack, found, text, map, error);
  // When the page is not text in the default code page and its directive names another, the
  // expansion is redone in that one and read_code_page records it, so the check after the
  // directives does not expand a third time.
  if (expanded == kSourceNotText) {
    // A page saved in another code page than the default names it in its
    // directive: read it so at once.
    const uint32_t named = directive_code_page_of_file(page_path);
    if (named != 0 && named != default_code_page) {
      found.clear();
      read_code_page = named;
      expanded = expand_includes_recursive(page_path, app_root, enable_parent_paths, named, include_stack, found,
                                           text, map, error);
    }
  }
  if (expanded != 0) return expansion_failed(expanded);
  std::string language, without_directives;
  uint32_t directive_code_page = 0;
  if (parse_page_directives(text, language, &directive_code_page, nullptr, without_directives, nullptr, nullptr,
                            &page_path, &error) != 0) {
    return false;
  }
  // A directive code page unlike the one the text was read in means reading and expanding again:
  // default 1252 with a directive of 65001 gives a second pass in 65001.
  if (directive_code_page != 0 && directive_code_page != read_code_page) {
    found.clear();
    text.clear();
    map.clear();
    expanded = expand_includes_recursive(page_path, app_root, enable_parent_paths, directive_code_page,
                                         include_stack, found, text, map, error);
    if (expanded != 0) return expansion_failed(expanded);
  }
  CompiledPage fresh;
  if (parse_asp_blocks(page_path, text, map, default_language, fresh, error) != 0) return false;
  // Precedence: the directive, then the default, then 65001 when the page reads whole, else 0.
  fresh.code_page = directive_code_page != 0 ? directive_code_page
                    : default_code_page != 0 ? default_code_page
                                             : detect_page_code_page(page_path, 0);
  fresh.code_page_from_directive = directive_code_page != 0;
  fresh.content_hash = compute_content_hash(key, found);
  fresh.text_hash.value = compute_page_text_hash(fresh);
  fresh.dependencies = found;
  // Outputs are written only here, so a failed compile leaves page, deps and expanded_text as the
  // caller passed them.
  page = std::move(fresh);
  deps = std::move(found);
  expanded_text = std::move(text);
  return true;
}

bool load_compiled_page(TemplateCacheState& state, const std::string& page_path, const std::string& app_root,
                        const std::string& default_language, uint32_t default_code_page, uint32_t reload_interval_ms,
                        bool enable_parent_paths, const TemplateCacheSettings& settings, CompiledPage& page,
                        std::string& error) {
  SharedEntry entry = load_entry(state, page_path, app_root, default_language, default_code_page, reload_interval_ms,
                                 enable_parent_paths, settings, error, nullptr);
  if (!entry) return false;
  page = entry->page;
  return true;
}

bool load_compiled_page_shared(TemplateCacheState& state, const std::string& page_path, const std::string& app_root,
                               const std::string& default_language, uint32_t default_code_page,
                               uint32_t reload_interval_ms, bool enable_parent_paths,
                               const TemplateCacheSettings& settings, std::shared_ptr<const CompiledPage>& page,
                               std::string& error, bool* unavailable) {
  SharedEntry entry = load_entry(state, page_path, app_root, default_language, default_code_page, reload_interval_ms,
                                 enable_parent_paths, settings, error, unavailable);
  if (!entry) return false;
  // Aliasing constructor: the pointer shows the page but owns the whole entry, so the page
  // outlives its eviction or a cleared table while the caller holds it.
  page = std::shared_ptr<const CompiledPage>(entry, &entry->page);
  return true;
}

}  // namespace ombrisa
