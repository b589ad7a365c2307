#include "compiler/name_case_match.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "compiler/file_stamp.h"
#include "compiler/source_text.h"

namespace ombrisa {
namespace {

// Orders names by their ASCII-folded bytes, so that the entries one name
// matches stand side by side.
bool folded_less(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(fold_ascii(a[i])), y = static_cast<unsigned char>(fold_ascii(b[i]));
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

struct Listing {
  FileStamp stamp;                 // the folder's, when it was read
  int64_t checked_at = 0;          // steady clock, nanoseconds: when the stamp was last compared
  bool too_large = false;          // more entries than kNameListingFolderEntries: none kept
  std::vector<std::string> names;  // sorted by folded_less; "." and ".." left out
};

// The listings kept, by folder path. Reads happen under the mutex, so two
// callers missing in one folder at once still read it once.
struct ListingCache {
  std::mutex mutex;
  std::unordered_map<std::string, Listing> folders;
  size_t names = 0;  // in all listings
  std::atomic<uint64_t> reads{0};
};

ListingCache& cache() {
  static ListingCache* kept = new ListingCache;  // never destroyed: threads may look during exit
  return *kept;
}

int64_t steady_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Whether a listing checked at `checked_at` may answer without a new look at
// the folder, by the template cache's reload rules.
bool still_trusted(const Listing& listing, uint32_t interval_ms, int64_t now) {
  if (interval_ms == 0) return true;
  if (interval_ms == 1) return false;
  return now - listing.checked_at <= static_cast<int64_t>(interval_ms) * 1000000;
}

bool read_listing(const std::string& folder, Listing& listing) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  cache().reads.fetch_add(1, std::memory_order_relaxed);
  listing.names.clear();
  listing.too_large = false;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (listing.names.size() == kNameListingFolderEntries) {
      listing.too_large = true;
      listing.names.clear();
      break;
    }
    listing.names.emplace_back(name);
  }
  ::closedir(dir);
  listing.names.shrink_to_fit();
  std::sort(listing.names.begin(), listing.names.end(), folded_less);
  return true;
}

// Room for a listing of `names` names: other folders are dropped until both
// bounds hold with it.
void make_room(ListingCache& c, const std::string& folder, size_t names) {
  for (auto it = c.folders.begin();
       it != c.folders.end() && (c.folders.size() >= kNameListingFolders || c.names + names > kNameListingNames);) {
    if (it->first == folder) {
      ++it;
      continue;
    }
    c.names -= it->second.names.size();
    it = c.folders.erase(it);
  }
}

bool answer(const Listing& listing, std::string_view name, std::string& found) {
  if (listing.too_large) return false;
  auto first = std::lower_bound(listing.names.begin(), listing.names.end(), name, folded_less);
  if (first == listing.names.end() || folded_less(name, *first)) return false;
  auto next = first + 1;
  if (next != listing.names.end() && !folded_less(name, *next)) return false;  // two spellings: not found
  found = *first;
  return true;
}

}  // namespace

bool match_entry_case(const std::string& folder, std::string_view name, uint32_t interval_ms, std::string& found) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return false;
  ListingCache& c = cache();
  const int64_t now = steady_now_ns();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.folders.find(folder);
    if (it != c.folders.end() && still_trusted(it->second, interval_ms, now)) return answer(it->second, name, found);
  }
  // The folder's stamp is read without the lock; only a changed folder is read again.
  FileStamp stamp;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  stamp = file_stamp_of(st);
  std::lock_guard<std::mutex> lock(c.mutex);
  auto it = c.folders.find(folder);
  if (it != c.folders.end() && it->second.stamp == stamp) {
    it->second.checked_at = now;
    return answer(it->second, name, found);
  }
  Listing fresh;
  if (!read_listing(folder, fresh)) return false;
  fresh.stamp = stamp;
  fresh.checked_at = now;
  if (it != c.folders.end()) {
    c.names -= it->second.names.size();
    c.folders.erase(it);
  }
  make_room(c, folder, fresh.names.size());
  c.names += fresh.names.size();
  const Listing& kept = c.folders.emplace(folder, std::move(fresh)).first->second;
  return answer(kept, name, found);
}

bool match_path_case(const std::string& path, uint32_t interval_ms, std::string& out) {
  if (path.empty()) return false;
  const bool absolute = path[0] == '/';
  std::string built = absolute ? "/" : "";
  size_t start = absolute ? 1 : 0;
  std::string found;
  struct stat st {};
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string_view component(path.data() + start, slash - start);
    const size_t folder_end = built.size();
    built.append(component);
    if (!component.empty() && component != "." && component != ".." && ::lstat(built.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      // The folder as the other callers name it: without its closing "/".
      const std::string folder = folder_end == 0               ? "."
                                 : folder_end == 1 && absolute ? "/"
                                                               : built.substr(0, folder_end - 1);
      if (!match_entry_case(folder, component, interval_ms, found)) return false;
      built.replace(folder_end, component.size(), found);
    }
    if (slash == path.size()) break;
    built.push_back('/');
    start = slash + 1;
  }
  out = std::move(built);
  return true;
}

bool take_spelling_on_disk(std::string& path, uint32_t interval_ms) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) return true;
  std::string on_disk;
  if (match_path_case(path, interval_ms, on_disk)) {
    path = std::move(on_disk);
    return true;
  }
  // A listing that could not be read failed last, and left its reason.
  return !is_passing_shortage(errno);
}

size_t name_listing_folders() {
  ListingCache& c = cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  return c.folders.size();
}

uint64_t name_listing_reads() { return cache().reads.load(std::memory_order_relaxed); }

}  // namespace ombrisa
