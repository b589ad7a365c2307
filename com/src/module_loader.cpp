// Component libraries over the dynamic loader. Handles are never closed: a
// library stays loaded until the process ends.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <new>
#include <string>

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

HMODULE load_library(const wchar_t* name) {
  _str_t utf8(name);
  std::string file = utf8.c_str();
  if (file.empty()) return nullptr;
  if (file.find_first_of("/\\") != std::string::npos) return dlopen(file.c_str(), RTLD_NOW);
  file += ".dylib";
  std::string folder = kel::registry_folder();
  if (!folder.empty()) {
    std::string path = canonical_or_joined(kel::join_registry_path(folder, file));
    if (HMODULE handle = dlopen(path.c_str(), RTLD_NOW)) return handle;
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

FARPROC GetProcAddress(HMODULE module, const char* symbol) {
  // A null handle would make dlsym search every loaded object, so a failed
  // LoadLibraryW would find some other library's entry point.
  if (!module || !symbol) return nullptr;
  return dlsym(module, symbol);
}

}  // extern "C"
