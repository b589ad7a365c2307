#include "host/module_symbols/module_symbol_cache.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace halv {

namespace {

// Raised whenever answers are dropped, by any cache, and when a cache is made
// (it may take the place of one that is gone): a thread's run of answers is
// good only while this is what it was when the run was written.
std::atomic<uint64_t> answers_dropped{0};

// A thread's last run of kept answers for one module of one cache, in the
// order they were asked. Plain storage, so that it needs no destructor at the
// thread's end (a library's own teardown may still look a name up).
struct Run {
  static constexpr size_t kEntries = 256;
  static constexpr size_t kNameBytes = 48;  // longer names are not remembered
  struct Entry {
    char name[kNameBytes];
    void* address;
  };
  const ModuleSymbolCache* cache = nullptr;
  void* handle = nullptr;
  uint64_t written_at = 0;
  size_t count = 0;
  size_t next = 0;  // the entry the next look-up is expected to ask
  Entry entries[kEntries] = {};

  bool is_for(const ModuleSymbolCache* c, void* h, uint64_t now) const {
    return cache == c && handle == h && written_at == now;
  }
  // The entry that answers `name`: the expected next one, else the first
  // (a new round of the same look-ups); null when neither is it.
  const Entry* find(const char* name) {
    if (next < count && std::strcmp(entries[next].name, name) == 0) return &entries[next++];
    if (count != 0 && std::strcmp(entries[0].name, name) == 0) return next = 1, &entries[0];
    return nullptr;
  }
  // Records a kept answer where the run stands: a run that went another way
  // from here is cut, one for another module, cache or drop starts afresh.
  void write(const ModuleSymbolCache* c, void* h, uint64_t now, const char* name, void* address) {
    if (!is_for(c, h, now)) cache = c, handle = h, written_at = now, count = 0, next = 0;
    count = next;
    const size_t length = std::strlen(name);
    if (count == kEntries || length >= kNameBytes) return;
    std::memcpy(entries[count].name, name, length + 1);
    entries[count].address = address;
    next = ++count;
  }
};

constinit thread_local Run this_threads_run;

}  // namespace

ModuleSymbolCache::ModuleSymbolCache(const ModuleSymbolFunctions& functions) : functions_(functions) {
  answers_dropped.fetch_add(1, std::memory_order_acq_rel);
}

void* ModuleSymbolCache::remembered(void* address) const {
  if (!address && functions_.report_missing) functions_.report_missing();
  return address;
}

void* ModuleSymbolCache::symbol(void* handle, const char* name) {
  if (!functions_.symbol) return nullptr;
  // The library reports a missing handle or name itself.
  if (!handle || !name) {
    forwarded_.fetch_add(1, std::memory_order_relaxed);
    return functions_.symbol(handle, name);
  }
  // Read before the answer is looked for: an answer found while a drop
  // happens is written under the older count, and so never used.
  const uint64_t now = answers_dropped.load(std::memory_order_acquire);
  Run& run = this_threads_run;
  if (run.is_for(this, handle, now)) {
    if (const Run::Entry* entry = run.find(name)) return remembered(entry->address);
  }
  bool kept = false;
  void* address = shared_symbol(handle, name, &kept);
  if (kept) run.write(this, handle, now, name, address);
  return address;
}

void* ModuleSymbolCache::shared_symbol(void* handle, const char* name, bool* kept) {
  const std::string_view key(name);
  {
    std::shared_lock<std::shared_mutex> hold(lock_);
    auto module = modules_.find(handle);
    if (module != modules_.end()) {
      if (!module->second.cacheable) {
        hold.unlock();
        forwarded_.fetch_add(1, std::memory_order_relaxed);
        return functions_.symbol(handle, name);
      }
      auto known = module->second.symbols.find(key);
      if (known != module->second.symbols.end()) {
        void* address = known->second;
        hold.unlock();
        *kept = true;
        return remembered(address);
      }
    }
  }
  // Asked outside the lock: the library may load or run code of its own.
  forwarded_.fetch_add(1, std::memory_order_relaxed);
  void* address = functions_.symbol(handle, name);
  const bool cacheable = functions_.is_file_module && functions_.is_file_module(handle);
  std::unique_lock<std::shared_mutex> hold(lock_);
  Module& module = modules_[handle];
  module.cacheable = cacheable;
  if (cacheable) module.symbols.emplace(key, address);
  *kept = cacheable;
  return address;
}

void ModuleSymbolCache::forget(void* handle) {
  std::unique_lock<std::shared_mutex> hold(lock_);
  modules_.erase(handle);
  answers_dropped.fetch_add(1, std::memory_order_acq_rel);
}

int ModuleSymbolCache::close(void* handle) {
  // Forgotten before the library may free the handle (and hand the same
  // address to the next module opened), and again after, in case a look-up on
  // another reference to the module ran meanwhile and the close was the last.
  forget(handle);
  const int result = functions_.close ? functions_.close(handle) : 1;
  forget(handle);
  return result;
}

int ModuleSymbolCache::exit() {
  forget_all();
  const int result = functions_.exit ? functions_.exit() : 1;
  forget_all();
  return result;
}

void ModuleSymbolCache::forget_all() {
  std::unique_lock<std::shared_mutex> hold(lock_);
  modules_.clear();
  answers_dropped.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace halv

extern "C" {
void* lt_dlsym(void* handle, const char* name);
int lt_dlclose(void* handle);
int lt_dlexit();
}

namespace {

// libltdl's own functions. The library is usually loaded only as a dependency
// of a library opened locally (the driver manager under KELDB), so the
// program's next-in-line search may not see it; then every loaded library is
// asked, and the one that defines lt_dlsym (other than this program) kept
// loaded for good, as the handles it gave out point into it.
struct Ltdl {
  void* (*symbol)(void*, const char*) = nullptr;
  int (*close)(void*) = nullptr;
  int (*exit)() = nullptr;
  const char* const* (*info)(void*) = nullptr;  // lt_dlgetinfo: the file name is its first member
  int (*set_error)(int) = nullptr;
};

// libltdl's error number for "symbol not found".
constexpr int kSymbolNotFound = 10;

int collect_library_path(dl_phdr_info* info, size_t, void* data) {
  // The program has an empty name and the vDSO one without a folder.
  if (info->dlpi_name && std::strchr(info->dlpi_name, '/'))
    static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
  return 0;
}

void* find_libltdl_symbol() {
  void* ours = reinterpret_cast<void*>(&lt_dlsym);
  void* found = dlsym(RTLD_NEXT, "lt_dlsym");
  if (found && found != ours) return found;
  std::vector<std::string> paths;
  dl_iterate_phdr(collect_library_path, &paths);  // the loader's lock is held inside: open nothing there
  for (const std::string& path : paths) {
    void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!library) continue;
    found = dlsym(library, "lt_dlsym");
    dlclose(library);
    if (found && found != ours) return found;
  }
  return nullptr;
}

const Ltdl* discover_ltdl() {
  void* symbol = find_libltdl_symbol();
  Dl_info where{};
  if (!symbol || !dladdr(symbol, &where) || !where.dli_fname) return nullptr;
  void* library = dlopen(where.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  if (!library) return nullptr;
  auto* ltdl = new Ltdl;
  ltdl->symbol = reinterpret_cast<void* (*)(void*, const char*)>(symbol);
  ltdl->close = reinterpret_cast<int (*)(void*)>(dlsym(library, "lt_dlclose"));
  ltdl->exit = reinterpret_cast<int (*)()>(dlsym(library, "lt_dlexit"));
  ltdl->info = reinterpret_cast<const char* const* (*)(void*)>(dlsym(library, "lt_dlgetinfo"));
  ltdl->set_error = reinterpret_cast<int (*)(int)>(dlsym(library, "lt_dlseterror"));
  return ltdl;
}

// Found on first use, without a lock of ours: two threads may both look, and
// agree. Nothing is found until libltdl is loaded, which comes before any of
// its handles exists.
const Ltdl* ltdl() {
  static std::atomic<const Ltdl*> known{nullptr};
  if (const Ltdl* found = known.load(std::memory_order_acquire)) return found;
  const Ltdl* found = discover_ltdl();
  if (!found) return nullptr;
  const Ltdl* expected = nullptr;
  if (known.compare_exchange_strong(expected, found, std::memory_order_acq_rel)) return found;
  delete found;
  return expected;
}

void* forward_symbol(void* handle, const char* name) {
  const Ltdl* library = ltdl();
  return library && library->symbol ? library->symbol(handle, name) : nullptr;
}

int forward_close(void* handle) {
  const Ltdl* library = ltdl();
  return library && library->close ? library->close(handle) : 1;
}

int forward_exit() {
  const Ltdl* library = ltdl();
  return library && library->exit ? library->exit() : 1;
}

bool is_file_module(void* handle) {
  const Ltdl* library = ltdl();
  if (!library || !library->info) return false;
  const char* const* info = library->info(handle);
  return info && *info;
}

void report_missing() {
  const Ltdl* library = ltdl();
  if (library && library->set_error) library->set_error(kSymbolNotFound);
}

}  // namespace

namespace halv {

ModuleSymbolCache& process_module_symbol_cache() {
  // Never destroyed: a library's own teardown at exit may still close a module.
  static ModuleSymbolCache* cache = new ModuleSymbolCache(
      {forward_symbol, forward_close, forward_exit, is_file_module, report_missing});
  return *cache;
}

}  // namespace halv

// The definitions the driver manager's references bind to: the program's
// exported symbols come before any library's.
extern "C" {

__attribute__((visibility("default"))) void* lt_dlsym(void* handle, const char* name) {
  return halv::process_module_symbol_cache().symbol(handle, name);
}

__attribute__((visibility("default"))) int lt_dlclose(void* handle) {
  return halv::process_module_symbol_cache().close(handle);
}

__attribute__((visibility("default"))) int lt_dlexit() { return halv::process_module_symbol_cache().exit(); }
}
