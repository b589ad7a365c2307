// The thread's pool of page engines that ran successfully, keyed by page and
// engine class, so a repeated page on a keep-alive thread parses nothing.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "kel.h"

namespace ombrisa {

struct PooledEngine {
  IActiveScript* script = nullptr;
  IActiveScriptParse* parse = nullptr;
};

// IActiveScript::Close, then both references.
void close_engine(PooledEngine& engine);

// Lower-cased path with "/" as backslash, a line feed, the class text.
std::string engine_pool_key(const std::string& source_path, const std::string& class_text);

class EnginePool {
public:
  EnginePool() { entries_.max_load_factor(1.0f); }
  ~EnginePool();  // closes every engine, in array order per entry
  EnginePool(const EnginePool&) = delete;
  EnginePool& operator=(const EnginePool&) = delete;

  // The last engine given back under the key for this page version; none
  // when the version changed (its engines are closed then).
  bool take(const std::string& key, const std::string& stamp, uint64_t text_hash, PooledEngine& out);
  // Keeps an engine already reset to uninitialised, or closes it.
  void give_back(const std::string& key, const std::string& stamp, uint64_t text_hash, PooledEngine engine,
                 uint32_t limit);
  size_t size(const std::string& key) const;

private:
  struct Entry {
    std::string stamp;
    uint64_t text_hash = 0;  // of the page script the engines parsed
    std::vector<PooledEngine> engines;
  };
  static void renew(Entry& entry, const std::string& stamp, uint64_t text_hash);

  std::unordered_map<std::string, Entry> entries_;
};

// The calling thread's pool, made on first use and closed at thread exit.
EnginePool& thread_engine_pool();

}  // namespace ombrisa
