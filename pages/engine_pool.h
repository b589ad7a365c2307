// The thread's pool of page engines that ran successfully, keyed by page and
// engine class, so a repeated page on a keep-alive thread parses nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kel.h"
#include "pages/script_text.h"

namespace ombrisa {

// What a run built from the page for the engine that parsed it, and the
// same on every run of that engine: a reuse takes it instead of building the
// text again. It goes wherever the engine goes, so it can never describe
// another version of the page.
struct PageTextParts {
  ScriptLineMap map;                // of the page engine's text
  std::vector<std::string> blocks;  // the literal blocks its text writes by index
  SectionGroups groups;             // sections for other engine classes
};

struct PooledEngine {
  IActiveScript* script = nullptr;
  IActiveScriptParse* parse = nullptr;
  std::unique_ptr<PageTextParts> text;  // none: build it from the page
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
