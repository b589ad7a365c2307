/*
 * Keeps compiled templates on disk, one file per key, each holding a magic header, a source= line,
 * dep= lines with each dependency's stamp, a blank line and then the expanded source.
 * store_in_disk_template_cache checks the folder, formats and writes the file, records it in the
 * shared index under runtime_mutex, and then deletes files over the cap: first by this runtime's
 * write order, then by modification time. load_from_disk_template_cache reads a file back and
 * accepts it only when the page path matches, the stamps still hold (when reload checks are on)
 * and a fresh include expansion gives back the stored source byte for byte.
 */
#include "runtime/disk_template_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "compiler/block_parser.h"
#include "compiler/include_expansion.h"
#include "compiler/page_directives.h"
#include "compiler/source_text.h"
#include "kel.h"
#include "runtime/private_folder.h"
#include "runtime/probe_log.h"
#include "text/text_helpers.h"

namespace ombrisa {
namespace {

// The magic's length without its terminating NUL, so it is also the offset where the first header
// line starts.
constexpr size_t kMagicLength = sizeof(kDiskTemplateCacheMagic) - 1;

std::string strip_trailing_separators(std::string text) {
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

// Cache files are ours alone: a symbolic link in their place is not followed,
// and anything but a regular file is not read.
bool read_cache_file(const std::string& path, std::string& out) {
  // O_NONBLOCK keeps the open from blocking when the path is something like a FIFO; the file type
  // is checked only after the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The buffer is sized from fstat; if the file is cut short before the reads finish, read
    // returns 0 and the load fails rather than returning a short buffer.
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t done = 0;
    while (ok && done < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      // A read broken by a signal is retried; it does not count as a failure.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        ok = false;
      else
        done += static_cast<size_t>(n);
    }
    // `out` is left untouched on every failure. An empty file succeeds with an empty string, which
    // the loader then treats as a miss.
    if (ok) out = std::move(bytes);
  }
  ::close(fd);
  return ok;
}

// strtoll over the whole text (saturating, leading blanks and a sign allowed);
// an empty text reads as 0.
bool parse_dep_number(std::string_view view, int64_t& value) {
  const std::string text(view);
  if (text.empty()) {
    value = 0;
    return true;
  }
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(start, &end, 10);
  // Trailing text is rejected, so "12x" fails; "  -5" gives -5.
  if (end == start || end != start + text.size()) return false;
  value = static_cast<int64_t>(n);
  return true;
}

// The last tab-separated field of `rest`, which loses it and its tab; false
// when `rest` holds no tab.
bool take_last_field(std::string_view& rest, std::string_view& field) {
  const size_t tab = rest.rfind('\t');
  if (tab == std::string_view::npos) return false;
  field = rest.substr(tab + 1);
  rest = rest.substr(0, tab);
  return true;
}

// "path\tmtime_ns\tsize\tinode"; the path may hold tabs itself.
bool parse_dep_line(std::string_view rest, FileDep& dep) {
  std::string_view inode, size, mtime;
  // Fields are peeled from the right, so "a\tb.inc\t1700\t42\t9" gives inode 9, size 42, mtime
  // 1700 and path "a\tb.inc". An empty field reads as 0.
  if (rest.empty() || !take_last_field(rest, inode) || !take_last_field(rest, size) || !take_last_field(rest, mtime))
    return false;
  int64_t inode_number = 0;
  if (!parse_dep_number(mtime, dep.stamp.mtime_ns) || !parse_dep_number(size, dep.stamp.size) ||
      !parse_dep_number(inode, inode_number))
    return false;
  // The inode is parsed as a signed number and then reinterpreted as unsigned.
  dep.stamp.inode = static_cast<uint64_t>(inode_number);
  dep.path = std::string(rest);
  return true;
}

bool remove_file_once(const std::string& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace

// The same trimming is repeated by hand in trim_disk_template_cache_index; both must agree or
// index entries will not match the folder.
std::string disk_template_cache_folder(const std::string& setting) {
  return strip_trailing_separators(trim(setting));
}

std::string disk_template_cache_file_path(const std::string& setting, const std::string& key) {
  const std::string folder = disk_template_cache_folder(setting);
  // An empty folder setting means no disk layer, so callers get an empty path.
  if (folder.empty()) return {};
  return folder + "/" + kDiskTemplateCachePrefix + format_page_hash(compute_page_key(key)) + ".cache";
}

bool parse_disk_template_cache_file(const std::string& content, DiskCacheParse& out) {
  // Content shorter than the magic compares unequal, so it is rejected here.
  if (content.compare(0, kMagicLength, kDiskTemplateCacheMagic) != 0) return false;
  DiskCacheParse parsed;
  size_t pos = kMagicLength;
  for (;;) {
    const size_t nl = content.find('\n', pos);
    // A header without a terminating blank line is malformed.
    if (nl == std::string::npos) return false;
    const std::string_view line(content.data() + pos, nl - pos);
    pos = nl + 1;
    // The first empty line ends the header, and everything after it is the source, newlines
    // included. Header lines other than source= and dep=, such as the dep_count= line that the
    // writer emits, are skipped. A repeated source= line overwrites the earlier one.
    if (line.empty()) {
      parsed.source = content.substr(pos);
      out = std::move(parsed);
      return true;
    }
    if (line.substr(0, 7) == "source=") {
      parsed.source_path = std::string(line.substr(7));
    } else if (line.substr(0, 4) == "dep=") {
      FileDep dep;
      if (!parse_dep_line(line.substr(4), dep)) return false;
      parsed.deps.push_back(std::move(dep));
    }
  }
}

bool load_from_disk_template_cache(const std::string& key, const std::string& cache_file,
                                   const std::string& page_path, const std::string& app_root,
                                   const std::string& default_language, uint32_t default_code_page,
                                   bool enable_parent_paths, uint32_t reload_interval_ms, CompiledPage& page,
                                   FileDeps& deps) {
  if (cache_file.empty()) return false;
  std::string content;
  if (!read_cache_file(cache_file, content) || content.empty()) return false;
  DiskCacheParse stored;
  if (!parse_disk_template_cache_file(content, stored)) return false;
  // A hash collision or a stale key cannot serve another page's text, because the stored path must
  // equal the requested one.
  if (stored.source_path.empty() || stored.source_path != page_path) return false;
  // With a reload interval of 0 the stamps are not compared, but the fresh expansion below still
  // has to match.
  if (reload_interval_ms != 0) {
    for (const FileDep& dep : stored.deps) {
      FileStamp stamp;
      // Any dependency that is gone, or whose mtime, size or inode differs, makes the whole file a
      // miss.
      if (!stat_file_cached(dep.path, reload_interval_ms, stamp) || !(stamp == dep.stamp)) return false;
    }
  }
  std::string language, without_directives, error;
  uint32_t directive_code_page = 0;
  // Only the language, the code page and any error are used here; a directive error is a miss, not
  // a failure reported to the caller.
  if (parse_page_directives(stored.source, language, &directive_code_page, nullptr, without_directives, nullptr,
                            nullptr, &page_path, &error) != 0) {
    return false;
  }
  std::vector<std::string> include_stack;
  FileDeps fresh_deps;
  std::string fresh_text;
  OriginMap fresh_map;
  // A directive's code page takes precedence over the default for reading includes. The stored
  // text is used only when this expansion reproduces it exactly, which also gives fresh_map the
  // offsets that match stored.source.
  if (expand_includes_recursive(page_path, app_root, enable_parent_paths,
                                directive_code_page != 0 ? directive_code_page : default_code_page, include_stack,
                                fresh_deps, fresh_text, fresh_map, error) != 0 ||
      fresh_text != stored.source) {
    return false;
  }
  CompiledPage parsed;
  if (parse_asp_blocks(page_path, stored.source, fresh_map, default_language, parsed, error) != 0) return false;
  // The code page comes from the directive, then the default, then detection on the page file; for
  // example, directive 0 with default 65001 gives 65001.
  parsed.code_page = directive_code_page != 0 ? directive_code_page
                     : default_code_page != 0 ? default_code_page
                                              : detect_page_code_page(page_path, 0);
  parsed.code_page_from_directive = directive_code_page != 0;
  parsed.content_hash = compute_content_hash(key, stored.deps);
  parsed.text_hash.value = compute_page_text_hash(parsed);
  // This copies the deps before they are moved into `deps` below; swapping these two steps would
  // leave the page with an empty list.
  parsed.dependencies = stored.deps;
  write_async_probe_log("disk_template_cache.read.hit path=" + cache_file);
  page = std::move(parsed);
  deps = std::move(stored.deps);
  return true;
}

bool create_disk_template_cache_directory(const std::string& directory_setting) {
  // Whoever else could write here could plant pages for us to serve.
  return own_private_folder(disk_template_cache_folder(directory_setting));
}

std::string format_disk_template_cache_file(const std::string& page_path, const FileDeps& deps,
                                            const std::string& expanded_text) {
  std::string out;
  // The reserve allows about 64 bytes per dep line plus the header; this is only an estimate, and
  // the string grows past it if needed.
  out.reserve(kMagicLength + page_path.size() + expanded_text.size() + 64 * (deps.size() + 1));
  out += kDiskTemplateCacheMagic;
  out += "source=" + page_path + "\n";
  out += "dep_count=" + std::to_string(deps.size()) + "\n";
  for (const FileDep& dep : deps) {
    out += "dep=";
    out += dep.path;
    out += '\t';
    append_file_stamp(out, dep.stamp);
    out += '\n';
  }
  out += '\n';
  out += expanded_text;
  return out;
}

int write_disk_template_cache_file(const std::string& path, const std::string& text) {
  // A link planted where the file goes is replaced, never written through.
  const int flags = kel::kSaveReplace | kel::kSaveOwnLink;
  // Any nonzero SaveFileWhole result is folded into -1.
  return SaveFileWhole(path.c_str(), text.data(), text.size(), flags, 0600) == 0 ? 0 : -1;
}

bool has_cache_file_suffix(const std::string& name) {
  // The comparison ignores case, so "x.CACHE" also counts.
  return name.size() >= 6 && starts_with_nocase(name, name.size() - 6, ".cache");
}

std::vector<DiskCacheFileEntry> list_disk_template_cache_files(const std::string& folder) {
  std::vector<DiskCacheFileEntry> out;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  while (dirent* ent = ::readdir(dir)) {
    const std::string name = ent->d_name;
    // The prefix test ignores case and matches kDiskTemplateCachePrefix; files that are not
    // regular are skipped.
    if (!starts_with_nocase(name, 0, "ombrisa_tpl_") || !has_cache_file_suffix(name)) continue;
    std::string path = folder + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const int64_t ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.push_back({std::move(path), ns});
  }
  ::closedir(dir);
  // Newest first, with ties broken by path so the order is stable; entries from index cap onward
  // are the ones prune deletes.
  std::sort(out.begin(), out.end(), [](const DiskCacheFileEntry& a, const DiskCacheFileEntry& b) {
    if (a.mtime_ns != b.mtime_ns) return a.mtime_ns > b.mtime_ns;
    return a.path < b.path;
  });
  return out;
}

void prune_disk_template_cache(const std::string& folder_setting, uint32_t cap) {
  // A cap of 0 turns pruning off.
  if (cap == 0) return;
  const std::string folder = disk_template_cache_folder(folder_setting);
  if (folder.empty()) return;
  std::vector<DiskCacheFileEntry> list = list_disk_template_cache_files(folder);
  if (list.size() <= cap) return;
  uint64_t removed = 0;
  // Each file gets up to five unlink attempts, 10 ms apart. After each pass the folder is listed
  // again, since other writers may have added files, and this goes on for at most four passes.
  // Example: cap 2 with 5 files deletes 3, the second listing finds 2, and the loop stops.
  for (int pass = 1; pass <= 4; ++pass) {
    uint64_t removed_this_pass = 0;
    for (size_t i = cap; i < list.size(); ++i) {
      bool gone = false;
      for (int attempt = 0; attempt < 5 && !gone; ++attempt) {
        gone = remove_file_once(list[i].path);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (gone) {
        ++removed_this_pass;
      } else {
        write_async_probe_log("disk_template_cache.prune.delete_failed path=" + list[i].path);
      }
    }
    removed += removed_this_pass;
    // When nothing could be deleted the loop stops without listing again, so `list` still holds
    // the first listing.
    if (removed_this_pass == 0) break;
    list = list_disk_template_cache_files(folder);
    if (pass == 4 || list.size() <= cap) break;
  }
  // total is the count after pruning plus the count removed; in the example above that is 2 + 3 =
  // 5.
  write_async_probe_log("disk_template_cache.prune total=" + std::to_string(list.size() + removed) +
                        " cap=" + std::to_string(cap) + " removed=" + std::to_string(removed) +
                        " remain=" + std::to_string(list.size()));
}

void trim_disk_template_cache_index(TemplateCacheState& state, const std::string& cache_file,
                                    const std::string& directory_setting, uint32_t max_files) {
  // Paths are collected under the lock but unlinked after it is released, so file I/O never holds
  // runtime_mutex.
  std::vector<std::string> doomed;
  {
    std::lock_guard<std::mutex> lock(state.runtime_mutex);
    state.disk_template_cache_index.max_load_factor(1.0f);
    // Each write gets the next sequence number; rewriting the same file moves it to the newest
    // place.
    state.disk_template_cache_index[cache_file] = ++state.disk_template_cache_sequence;
    // This matches disk_template_cache_folder's trimming plus "/", lowercased, so paths from
    // differently cased settings land in the same candidate set.
    const std::string prefix = ascii_lower(strip_trailing_separators(trim(directory_setting)) + "/");
    std::vector<std::pair<uint64_t, std::string>> candidates;
    for (const auto& [path, seq] : state.disk_template_cache_index) {
      if (ascii_lower(path).compare(0, prefix.size(), prefix) == 0 && has_cache_file_suffix(path))
        candidates.emplace_back(seq, path);
    }
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first > b.first;
      return a.second < b.second;
    });
    // Candidates are sorted newest first, and those past max_files are dropped from the index and
    // the disk. With max_files 0 every candidate is dropped, the file just written included.
    for (size_t i = max_files; i < candidates.size(); ++i) {
      state.disk_template_cache_index.erase(candidates[i].second);
      doomed.push_back(std::move(candidates[i].second));
    }
  }
  for (const std::string& path : doomed) {
    if (::unlink(path.c_str()) != 0) {
      write_async_probe_log("disk_template_cache.prune.delete_failed path=" + path + " ec=" + std::to_string(errno));
    }
  }
}

void store_in_disk_template_cache(TemplateCacheState& state, const std::string& page_path, const FileDeps& deps,
                                  const std::string& expanded_text, const std::string& cache_file,
                                  const std::string& directory_setting, uint32_t max_files) {
  // An existing folder is accepted only under own_private_folder's conditions; if it fails,
  // nothing is written or pruned.
  if (!create_disk_template_cache_directory(directory_setting)) {
    write_async_probe_log("disk_template_cache.mkdir.failed dir=" + directory_setting);
    return;
  }
  const std::string text = format_disk_template_cache_file(page_path, deps, expanded_text);
  if (write_disk_template_cache_file(cache_file, text) != 0) {
    write_async_probe_log("disk_template_cache.write.failed path=" + cache_file);
  } else {
    // Only a file that was actually written enters the index.
    trim_disk_template_cache_index(state, cache_file, directory_setting, max_files);
  }
  // Pruning by age runs even after a failed write, so files written by other runtimes are capped
  // as well.
  prune_disk_template_cache(directory_setting, max_files);
}

}  // namespace ombrisa
