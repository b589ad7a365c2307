/*
 * Keeps the script engines of one thread, keyed by a normalised page path plus engine class. take
 * hands out the engine given back most recently, but only while the page's stamp and text hash
 * still match. On any mismatch, renew closes every engine kept under that key and records the new
 * version. give_back keeps an engine up to a per-key limit and closes the others, so an engine the
 * pool is handed is either kept or closed.
 */
#include "pages/engine_pool.h"

#include <cctype>

namespace ombrisa {

void close_engine(PooledEngine& engine) {
  if (engine.script) engine.script->Close();
  if (engine.parse) engine.parse->Release();
  if (engine.script) engine.script->Release();
  // Resetting to an empty PooledEngine also destroys its PageTextParts, so a closed engine's text
  // never outlives it.
  engine = PooledEngine{};
}

std::string engine_pool_key(const std::string& source_path, const std::string& class_text) {
  std::string key;
  key.reserve(source_path.size() + 1 + class_text.size());
  // Example: "Site/A.asp" becomes "site\a.asp", so differences in case or separator do not split
  // one page into two keys.
  for (unsigned char c : source_path) key.push_back(c == '/' ? '\\' : char(std::tolower(c)));
  key.push_back('\n');
  key += class_text;
  return key;
}

EnginePool::~EnginePool() {
  for (auto& [key, entry] : entries_)
    for (PooledEngine& engine : entry.engines) close_engine(engine);
}

void EnginePool::renew(Entry& entry, const std::string& stamp, uint64_t text_hash) {
  for (PooledEngine& engine : entry.engines) close_engine(engine);
  entry.engines.clear();
  entry.stamp = stamp;
  entry.text_hash = text_hash;
}

bool EnginePool::take(const std::string& key, const std::string& stamp, uint64_t text_hash, PooledEngine& out) {
  out = PooledEngine{};
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  Entry& entry = it->second;
  // Another version of the page, or the same stamp over other text (two
  // edits within one clock second): the old programs must not run.
  if (entry.stamp != stamp || entry.text_hash != text_hash) {
    renew(entry, stamp, text_hash);
    return false;
  }
  if (entry.engines.empty()) return false;
  out = std::move(entry.engines.back());
  entry.engines.pop_back();
  // A popped entry that lacks either interface is closed here instead of being handed out.
  if (out.script && out.parse) return true;
  close_engine(out);
  return false;
}

void EnginePool::give_back(const std::string& key, const std::string& stamp, uint64_t text_hash, PooledEngine engine,
                           uint32_t limit) {
  if (limit == 0 || key.empty() || stamp.empty()) {
    close_engine(engine);
    return;
  }
  Entry& entry = entries_[key];
  if (entry.stamp != stamp || entry.text_hash != text_hash) renew(entry, stamp, text_hash);
  if (entry.engines.size() >= limit) {
    close_engine(engine);
    return;
  }
  entry.engines.push_back(std::move(engine));
}

size_t EnginePool::size(const std::string& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? 0 : it->second.engines.size();
}

EnginePool& thread_engine_pool() {
  thread_local EnginePool pool;
  return pool;
}

}  // namespace ombrisa
