// Component libraries over the dynamic loader. Handles are never closed: a
// library stays loaded until the process ends.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "com/src/recent_entries.h"
#include "com/src/registry_path.h"
#include "kel.h"

namespace {

// Longest canonical path the registry step accepts (the text and its NUL must
// fit 1,024 bytes); a longer one is opened as joined instead.
constexpr size_t kMaxCanonicalPath = 1023;

std::string canonical_or_joined(const std::string& joined) {
  char* resolved = realpath(joined.c_str(), nullptr);
  if (!resolved) return joined;
  std::string path = resolved;
  std::free(resolved);
  return path.size() <= kMaxCanonicalPath ? path : joined;
}

// The libraries this thread loaded from the registry folder last, each with
// the identity of the file its entry led to. A page creating objects asks for
// the same few libraries on every run; resolving the entry again (a readlink
// per path component) and asking the loader is needed only when the entry
// leads to another file now. Handing out the remembered handle is what
// dlopen would answer: it finds an open library by its file identity too.
struct CachedLibrary {
  std::string joined;
  dev_t device = 0;
  ino_t inode = 0;
  HMODULE handle = nullptr;
};
constexpr int kCachedLibraries = 8;
thread_local CachedLibrary t_libraries[kCachedLibraries];
thread_local int t_next_library = 0;

HMODULE open_registered(const std::string& joined) {
  struct stat st;
  bool known = stat(joined.c_str(), &st) == 0;
  if (known)
    for (const CachedLibrary& c : t_libraries)
      if (c.handle && c.device == st.st_dev && c.inode == st.st_ino && c.joined == joined) return c.handle;
  HMODULE handle = dlopen(canonical_or_joined(joined).c_str(), RTLD_NOW);
  if (handle && known) {
    CachedLibrary& c = t_libraries[t_next_library];
    t_next_library = (t_next_library + 1) % kCachedLibraries;
    c.joined = joined, c.device = st.st_dev, c.inode = st.st_ino, c.handle = handle;
  }
  return handle;
}

// The files the last few names led to in a registry folder, remembered per
// thread: a page creating an object asks for the same library on every run.
// Only the names are remembered: open_registered looks at the file each time.
// A load made while one is under way (a library's start-up code loading
// another) leaves them alone, so the outer load's entry stays as it was.
struct LibraryName {
  std::wstring name;
  std::string folder;
  std::string file;
  std::string joined;
};
thread_local RecentEntries<LibraryName, 4> t_names;
thread_local bool t_loading = false;

struct LoadingScope {
  LoadingScope() { t_loading = true; }
  ~LoadingScope() { t_loading = false; }
  LoadingScope(const LoadingScope&) = delete;
  LoadingScope& operator=(const LoadingScope&) = delete;
};

const LibraryName* registered_name(const wchar_t* name, const char* folder) {
  for (const LibraryName& known : t_names) {
    if (!known.joined.empty() && known.name == name && known.folder == folder) return &known;
  }
  return nullptr;
}

HMODULE load_library(const wchar_t* name) {
  const char* folder = kel::registry_folder();
  const bool remembers = *folder && !t_loading;
  if (remembers) {
    if (const LibraryName* known = registered_name(name, folder)) {
      LoadingScope loading;
      if (HMODULE handle = open_registered(known->joined)) return handle;
      return dlopen(known->file.c_str(), RTLD_NOW);
    }
  }
  _str_t utf8(name);
  std::string file = utf8.c_str();
  if (file.empty()) return nullptr;
  if (file.find_first_of("/\\") != std::string::npos) return dlopen(file.c_str(), RTLD_NOW);
  file += ".dylib";
  if (remembers) {
    LoadingScope loading;
    LibraryName& entry = t_names.take();
    entry.joined.clear();  // stays empty if an assignment below throws
    entry.name = name;
    entry.folder = folder;
    entry.file = file;
    entry.joined = kel::join_registry_path(entry.folder, file);
    if (HMODULE handle = open_registered(entry.joined)) return handle;
  } else if (*folder) {
    if (HMODULE handle = open_registered(kel::join_registry_path(folder, file))) return handle;
  }
  return dlopen(file.c_str(), RTLD_NOW);
}

}  // namespace

extern "C" {

HMODULE LoadLibraryW(const wchar_t* name) {
  if (!name || !*name) return nullptr;
  try {
    return load_library(name);
  } catch (...) {
    return nullptr;
  }
}

HMODULE GetModuleHandleW(const wchar_t* name) {
  if (name) return nullptr;
  return dlopen(nullptr, RTLD_LAZY);
}

int kel_load_registry_libraries(KelLoadFailure failed, void* argument) {
  try {
    const std::string folder = kel::registry_folder();
    if (folder.empty()) return 0;
    std::vector<std::string> files;
    if (DIR* listing = opendir(folder.c_str())) {
      while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".dylib") == 0) files.push_back(name);
      }
      closedir(listing);
    }
    int loaded = 0;
    for (const std::string& file : files) {
      const std::string joined = kel::join_registry_path(folder, file);
      struct stat st;
      // The further names of a library are links to its file: it loads once.
      if (lstat(joined.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (open_registered(joined)) {
        ++loaded;
      } else if (failed) {
        const char* message = dlerror();
        failed(file.c_str(), message ? message : "not loaded", argument);
      }
    }
    return loaded;
  } catch (...) {
    return 0;
  }
}

FARPROC GetProcAddress(HMODULE module, const char* symbol) {
  // A null handle would make dlsym search every loaded object, so a failed
  // LoadLibraryW would find some other library's entry point.
  if (!module || !symbol) return nullptr;
  return dlsym(module, symbol);
}

}  // extern "C"
