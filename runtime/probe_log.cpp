/*
 * Appends prefixed lines to probe log files that already exist, only while the probe flag is on,
 * and keeps each environment flag's first answer. Each log has a cache naming which of its three
 * places last held a usable file. A write checks that place, and searches again when the file is
 * gone or a second has passed. It then appends outside the cache lock. The public entry points
 * swallow every exception.
 */
#include "runtime/probe_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "text/text_helpers.h"

namespace ombrisa {

namespace {

constexpr const char* kProbeFlag = "OMBRISA_ENABLE_PROBE_LOGS";

// Three candidate names in order of preference, which kind numbers 0, 1 and 2 select, and the
// prefix put before each line.
struct ProbeLogPlace {
  const char* file_name;
  const char* fallback1;
  const char* fallback2;
  const char* prefix;
};

// The fallback names carry backslashes as part of the name; here they are
// relative names in the working folder.
constexpr ProbeLogPlace kContextLog = {"ombrisa_context_probe.log", "C:\\Windows\\Temp\\ombrisa_context_probe.log",
                                       "C:\\Users\\Public\\ombrisa_context_probe.log", "[Ombrisa] "};
constexpr ProbeLogPlace kAsyncLog = {"ombrisa_async_probe.log", "C:\\Windows\\Temp\\ombrisa_async_probe.log",
                                     "C:\\Users\\Public\\ombrisa_async_probe.log", "[Ombrisa-async] "};

// kind is -2 before any search or after the place in use vanished, -1 when no place was found, and
// 0..2 for the place in use; next_probe_ms is when a found place is searched again.
struct LocationCache {
  std::mutex mutex;
  int32_t kind = -2;
  uint64_t next_probe_ms = 0;
};

// Created on first use and never destroyed, so that a thread still logging
// while the process exits finds them intact.
std::mutex& flag_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::unordered_map<std::string, bool>& flag_table() {
  static auto* t = [] {
    auto* table = new std::unordered_map<std::string, bool>;
    table->max_load_factor(1.0f);
    return table;
  }();
  return *t;
}
LocationCache& context_cache() {
  static auto* c = new LocationCache;
  return *c;
}
LocationCache& async_cache() {
  static auto* c = new LocationCache;
  return *c;
}
std::mutex& async_write_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

uint64_t steady_ms() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Anything but a folder counts as a probe file.
bool usable_file(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Only its address is used, as the non-null address that path_next_to_executable asks for.
char executable_anchor;

std::string place_path(const ProbeLogPlace& place, int32_t kind) {
  switch (kind) {
    case 0:
      return path_next_to_executable(&executable_anchor, place.file_name);
    case 1:
      return place.fallback1;
    case 2:
      return place.fallback2;
    default:
      return {};
  }
}

// Returns the first usable place in order of preference, so a file beside the executable wins over
// either fallback.
int32_t probe_location(const ProbeLogPlace& place) {
  for (int32_t kind = 0; kind <= 2; ++kind)
    if (usable_file(place_path(place, kind))) return kind;
  return -1;
}

void write_probe_line(const ProbeLogPlace& place, LocationCache& cache, std::mutex* write_mutex,
                      const std::string& message) {
  if (!env_flag_enabled(kProbeFlag)) return;
  uint64_t now = steady_ms();
  std::string path;
  {
    std::unique_lock<std::mutex> lock(cache.mutex);
    // Once a second a found place is searched again, so a file that appears at a preferred place
    // takes over: with only the second fallback present kind is 2, and once a file beside the
    // executable exists, the first search after next_probe_ms sets it to 0.
    if (cache.kind >= 0 && now >= cache.next_probe_ms) {
      cache.kind = probe_location(place);
      cache.next_probe_ms = now + 1000;
    }
    bool found = false;
    if (cache.kind >= 0 && cache.kind <= 2) {
      path = place_path(place, cache.kind);
      if (usable_file(path)) {
        found = true;
      } else {
        cache.kind = -2;
        cache.next_probe_ms = 0;
      }
    }
    // With no place found, kind stays negative and next_probe_ms stays 0, so each later line
    // searches all three places again.
    if (!found) {
      cache.kind = probe_location(place);
      if (cache.kind < 0) {
        cache.next_probe_ms = 0;
        return;
      }
      cache.next_probe_ms = now + 1000;
      path = place_path(place, cache.kind);
      if (path.empty()) return;
      bool ok = usable_file(path);
      lock.unlock();
      if (!ok) return;
    }
  }
  // Context lines are written with no write mutex; async lines are serialized by theirs.
  std::unique_lock<std::mutex> write_lock;
  if (write_mutex) write_lock = std::unique_lock<std::mutex>(*write_mutex);
  // The file is opened and closed for each line, so a file removed or replaced is noticed at the
  // next line.
  FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return;
  std::string line = std::string(place.prefix) + message + "\n";
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

}  // namespace

bool env_flag_enabled(const char* name) {
  if (!name || !*name) return false;
  try {
    std::lock_guard<std::mutex> lock(flag_mutex());
    auto& table = flag_table();
    auto it = table.find(name);
    if (it != table.end()) return it->second;
    bool on = false;
    const char* value = std::getenv(name);
    // Values of 32 characters or more count as off without being compared; either answer is
    // stored, so a later change to the environment is not seen.
    if (value && *value && std::strlen(value) < 32) {
      std::string v = ascii_lower(trim(value));
      on = v == "1" || v == "true" || v == "yes" || v == "on";
    }
    table.emplace(name, on);
    return on;
  } catch (...) {
    return false;
  }
}

bool probe_logs_enabled() {
  static const bool on = env_flag_enabled(kProbeFlag);
  return on;
}

std::string path_next_to_executable(const void* address, const char* name) {
  if (!address || !name || !*name) return {};
  // The kernel's link names the executable whatever argv[0] was.
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  // Link targets over 259 bytes give an empty result.
  if (n <= 0 || n > 259) return {};
  std::string file(buf, size_t(n));
  // Either separator ends the folder part.
  size_t sep = file.find_last_of("/\\");
  if (sep == std::string::npos) return {};
  return file.substr(0, sep + 1) + name;
}

std::string context_probe_path_next_to_executable() {
  return path_next_to_executable(&executable_anchor, kContextLog.file_name);
}

int32_t probe_context_log_location() {
  try {
    return probe_location(kContextLog);
  } catch (...) {
    return -1;
  }
}

int32_t probe_async_log_location() {
  try {
    return probe_location(kAsyncLog);
  } catch (...) {
    return -1;
  }
}

void write_context_probe_log(const std::string& message) {
  try {
    write_probe_line(kContextLog, context_cache(), nullptr, message);
  } catch (...) {
  }
}

void write_async_probe_log(const std::string& message) {
  try {
    write_probe_line(kAsyncLog, async_cache(), &async_write_mutex(), message);
  } catch (...) {
  }
}

}  // namespace ombrisa
