// Remembers what libltdl's lt_dlsym answered for a module handle and a name.
//
// The ODBC driver manager resolves every entry point of the driver again on
// each connect through lt_dlsym, although the driver's library stays loaded;
// each of those look-ups tries a module-prefixed name first and fails through
// dlsym and dlerror, and about half fail entirely. halv defines lt_dlsym,
// lt_dlclose and lt_dlexit itself (module_symbol_cache.cpp): the driver
// manager's references bind to the program's definitions before libltdl's,
// and these forward to libltdl's own, answering a repeated look-up from here.
//
// An answer is dropped when its module is closed (before libltdl frees the
// handle, which may then be reused for another module) and everything when
// libltdl is shut down. Nothing is kept for the program's own handle, whose
// search scope grows as libraries are loaded globally.
//
// The driver manager asks for the same names of one module in the same order
// on every connect, so each thread also remembers the last run of kept
// answers it was given, in order: a name that is the next one of that run
// (or its first) is answered from there without the shared lock or a hash.
// Every drop of answers makes all such runs stale at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace halv {

// libltdl's functions that the cache forwards to (or stand-ins in tests).
struct ModuleSymbolFunctions {
  void* (*symbol)(void* handle, const char* name) = nullptr;
  int (*close)(void* handle) = nullptr;
  int (*exit)() = nullptr;
  // Whether a handle names a module loaded from a file (not the program itself).
  bool (*is_file_module)(void* handle) = nullptr;
  // Sets the library's pending error as a failed look-up does.
  void (*report_missing)() = nullptr;
};

class ModuleSymbolCache {
public:
  explicit ModuleSymbolCache(const ModuleSymbolFunctions& functions);

  void* symbol(void* handle, const char* name);
  int close(void* handle);
  int exit();
  // Look-ups passed on to the library so far.
  uint64_t forwarded() const { return forwarded_.load(std::memory_order_relaxed); }

private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };
  struct Module {
    bool cacheable = false;
    // A null address records a name the module does not define.
    std::unordered_map<std::string, void*, NameHash, std::equal_to<>> symbols;
  };

  void forget(void* handle);
  void forget_all();
  // The answer through the shared table; `kept` tells whether it is kept there.
  void* shared_symbol(void* handle, const char* name, bool* kept);
  // What a remembered answer does besides giving the address.
  void* remembered(void* address) const;

  const ModuleSymbolFunctions functions_;
  mutable std::shared_mutex lock_;
  std::unordered_map<void*, Module> modules_;
  std::atomic<uint64_t> forwarded_{0};
};

// The cache behind halv's lt_dlsym; its libltdl functions are found on first use.
ModuleSymbolCache& process_module_symbol_cache();

}  // namespace halv
