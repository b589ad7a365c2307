// Keys that classic pages compare without regard to the case of ASCII letters
// (request fields, cookies, Session and Application names): the comparison,
// a hash that agrees with it, and a map whose key keeps the spelling it was
// first stored with. Other bytes (UTF-8 included) compare as they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ombrisa {

inline unsigned char ascii_fold(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

inline bool ascii_case_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_fold(static_cast<unsigned char>(a[i])) != ascii_fold(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// FNV-1a over the folded bytes: short keys hash in a few instructions a byte.
inline uint64_t ascii_case_hash(std::string_view key) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (char c : key) h = (h ^ ascii_fold(static_cast<unsigned char>(c))) * 0x100000001b3ull;
  return h;
}

struct AsciiCaseHash {
  using is_transparent = void;
  size_t operator()(std::string_view key) const { return static_cast<size_t>(ascii_case_hash(key)); }
};

struct AsciiCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return ascii_case_equal(a, b); }
};

// try_emplace and operator[] find an entry under any spelling and leave its
// key as first stored.
template <class Value>
using CaselessMap = std::unordered_map<std::string, Value, AsciiCaseHash, AsciiCaseEqual>;

}  // namespace ombrisa
