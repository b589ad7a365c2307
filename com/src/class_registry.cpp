// ProgID lookup in the file registry: one "<PROGID>.clsid" file per ProgID.
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <new>
#include <string>

#include "com/src/recent_entries.h"
#include "com/src/registry_path.h"
#include "kel.h"

namespace {

// The folder the host handed over; null: none, REGISTRY is read instead.
// Every text handed over stays alive to the end of the process, since a
// lookup on another thread may still be reading the one before.
std::atomic<const char*> g_handed_folder{nullptr};

}  // namespace

extern "C" HRESULT kel_set_registry_folder(const char* folder) {
  static std::mutex lock;
  static auto* kept = new std::deque<std::string>;  // never freed: see above
  if (!folder) {
    g_handed_folder.store(nullptr, std::memory_order_release);
    return S_OK;
  }
  try {
    std::lock_guard<std::mutex> hold(lock);
    kept->emplace_back(folder);
    g_handed_folder.store(kept->back().c_str(), std::memory_order_release);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

namespace kel {

const char* registry_folder() {
  if (const char* handed = g_handed_folder.load(std::memory_order_acquire)) return handed;
  const char* value = std::getenv("REGISTRY");
  return value ? value : "";
}

std::string join_registry_path(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
  path += name;
  return path;
}

}  // namespace kel

namespace {

bool is_control(wchar_t c) {
  uint32_t u = static_cast<uint32_t>(c);
  return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// A ProgID names a file inside the registry folder; anything that could make
// it name a file elsewhere (or a name no registration can have) is refused.
bool progid_is_safe(const wchar_t* progid) {
  for (const wchar_t* p = progid; *p; ++p) {
    if (*p == L'/' || *p == L'\\' || is_control(*p)) return false;
    if (p[0] == L'.' && p[1] == L'.') return false;
  }
  return true;
}

// The registrations this thread read last, each with the identity of its file.
// The script host asks for a page's language on every run; reading the file
// again is needed only when it changed. A file changed in the last seconds is
// always read: a rewrite within one tick of the file system's clock keeps its
// time and size.
struct CachedRegistration {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  CLSID clsid{};
};
constexpr time_t kSettledSeconds = 2;
thread_local RecentEntries<CachedRegistration, 4> t_cached;

bool same_file(const CachedRegistration& c, const std::string& path, const struct stat& st) {
  return c.path == path && c.device == st.st_dev && c.inode == st.st_ino && c.size == st.st_size &&
         c.modified.tv_sec == st.st_mtim.tv_sec && c.modified.tv_nsec == st.st_mtim.tv_nsec;
}

bool settled(const struct stat& st) { return st.st_mtim.tv_sec + kSettledSeconds <= std::time(nullptr); }

void remember(const std::string& path, const struct stat& st, const CLSID& clsid) {
  CachedRegistration& c = t_cached.take();
  c.path = path;
  c.device = st.st_dev;
  c.inode = st.st_ino;
  c.size = st.st_size;
  c.modified = st.st_mtim;
  c.clsid = clsid;
}

// The files ProgIDs name, remembered for the last few ProgIDs and folders
// this thread asked about: a page asks for its language on every run, and
// its objects' ProgIDs in between. Only the names are remembered: the file
// is looked at on every call.
struct RegistrationPath {
  std::wstring progid;
  std::string folder;
  std::string path;
};
thread_local RecentEntries<RegistrationPath, 4> t_paths;

const std::string* registration_path(const wchar_t* progid) {
  const char* folder = kel::registry_folder();
  if (!*folder) return nullptr;
  for (const RegistrationPath& known : t_paths) {
    if (!known.path.empty() && known.progid == progid && known.folder == folder) return &known.path;
  }
  if (!progid_is_safe(progid)) return nullptr;
  _str_t utf8(progid);
  std::string name = utf8.c_str();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  RegistrationPath& last = t_paths.take();
  last.path.clear();  // stays empty if an assignment below throws
  last.progid = progid;
  last.folder = folder;
  last.path = kel::join_registry_path(last.folder, name + ".clsid");
  return &last.path;
}

HRESULT read_registration(const wchar_t* progid, CLSID* out) {
  const std::string* found = registration_path(progid);
  if (!found) return CO_E_CLASSSTRING;
  const std::string& path = *found;
  struct stat st;
  bool known = stat(path.c_str(), &st) == 0 && settled(st);
  if (known) {
    for (const CachedRegistration& c : t_cached) {
      if (!same_file(c, path, st)) continue;
      *out = c.clsid;
      return S_OK;
    }
  }
  FILE* file = std::fopen(path.c_str(), "re");
  if (!file) return CO_E_CLASSSTRING;
  int read = std::fscanf(file, "{%8x-%4hx-%4hx-%2hhx%2hhx-%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx}", &out->Data1, &out->Data2,
                         &out->Data3, &out->Data4[0], &out->Data4[1], &out->Data4[2], &out->Data4[3], &out->Data4[4],
                         &out->Data4[5], &out->Data4[6], &out->Data4[7]);
  std::fclose(file);
  if (read != 11) return E_FAIL;
  if (known) remember(path, st, *out);
  return S_OK;
}

}  // namespace

extern "C" {

HRESULT CLSIDFromProgID(const wchar_t* progid, CLSID* out) {
  if (!progid || !out) return E_INVALIDARG;
  try {
    return read_registration(progid, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // extern "C"
