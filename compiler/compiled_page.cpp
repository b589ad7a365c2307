/*
 * Hashes page text with one FNV-1a loop that page keys, compiled-text hashes and content hashes
 * all share, and writes content hashes as 16 hex digits. It also renders a page made only of
 * literals without a script host.
 */
#include "compiler/compiled_page.h"

#include <cinttypes>
#include <cstdio>

namespace ombrisa {

// Each byte is XORed in before the multiply, in FNV-1a order. A running h can be passed back in,
// so pieces hash as if they were joined.
uint64_t page_hash_update(uint64_t h, const char* data, size_t len) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  for (size_t i = 0; i < len; ++i) {
    h ^= p[i];
    h *= kPageHashPrime;
  }
  return h;
}

std::string format_page_hash(uint64_t h) {
  static const char digits[] = "0123456789abcdef";
  std::string out(16, '0');
  // Digits are filled from the right, four bits at a time, so leading zeros stay: h = 0x2A gives
  // 000000000000002a.
  for (int i = 15; i >= 0; --i) {
    out[static_cast<size_t>(i)] = digits[h & 0xF];
    h >>= 4;
  }
  return out;
}

uint64_t compute_page_key(const std::string& text) {
  return page_hash_update(kPageHashBasis, text.data(), text.size());
}

uint64_t compute_page_text_hash(const CompiledPage& page) {
  uint64_t h = kPageHashBasis;
  for (const PageChunk& c : page.chunks) {
    // The kind digit and a NUL after each text keep the fields apart, so the chunks "ab"+"c" and
    // "a"+"bc" hash differently.
    char kind = char('0' + int(c.kind));
    h = page_hash_update(h, &kind, 1);
    h = page_hash_update(h, c.text.data(), c.text.size());
    h = page_hash_update(h, "\0", 1);
  }
  for (const ScriptSection& s : page.script_sections) {
    h = page_hash_update(h, s.language.data(), s.language.size());
    h = page_hash_update(h, "\0", 1);
    h = page_hash_update(h, s.code.data(), s.code.size());
    h = page_hash_update(h, "\0", 1);
  }
  // 0 means "not set" in CompiledPage::text_hash.
  return h != 0 ? h : 1;
}

std::string compute_content_hash(const std::string& base, const FileDeps& deps) {
  std::string text;
  text.reserve(base.size() + 48 * deps.size());
  text += base;
  // Each file's path and stamp go into the hashed text, so a change in its time, size or inode
  // changes the digits.
  for (const FileDep& dep : deps) {
    text += '\n';
    text += dep.path;
    text += '\t';
    append_file_stamp(text, dep.stamp);
  }
  return format_page_hash(compute_page_key(text));
}

bool literal_only_fallback(const CompiledPage& page, std::string& output, std::string& error) {
  output.clear();
  error.clear();
  for (const PageChunk& chunk : page.chunks) {
    // The first non-literal chunk ends the walk and drops any output built so far.
    if (chunk.kind != ChunkKind::Literal) {
      error = "literal-only fallback cannot evaluate script or expression chunks";
      output.clear();
      return false;
    }
    output += chunk.text;
  }
  return true;
}

}  // namespace ombrisa
