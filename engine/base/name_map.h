// Case-insensitive names: the key type of every name table of the engine
// (procedures, variables, constants, named items, the word table).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

// The system runs in the "C" locale and never calls setlocale: names fold
// ASCII letters only, so lookups behave the same on every machine.
constexpr wchar_t fold_ascii(wchar_t c) noexcept { return (c >= L'A' && c <= L'Z') ? wchar_t(c + 32) : c; }

// Character traits whose comparisons ignore ASCII letter case. A name orders
// before every longer name that begins with it (std::basic_string::compare).
struct ichar_traits : std::char_traits<wchar_t> {
  static bool eq(char_type a, char_type b) noexcept { return fold_ascii(a) == fold_ascii(b); }
  static bool lt(char_type a, char_type b) noexcept { return fold_ascii(a) < fold_ascii(b); }
  static int compare(const char_type* a, const char_type* b, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
      wchar_t x = fold_ascii(a[i]), y = fold_ascii(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }
  static const char_type* find(const char_type* s, std::size_t n, const char_type& c) noexcept {
    wchar_t f = fold_ascii(c);
    for (std::size_t i = 0; i < n; ++i)
      if (fold_ascii(s[i]) == f) return s + i;
    return nullptr;
  }
};

using iwstring = std::basic_string<wchar_t, ichar_traits>;
using iwstring_view = std::basic_string_view<wchar_t, ichar_traits>;

// Every name map of the engine. Node-based on purpose: code entries and
// by-reference links keep pointers to mapped values. The transparent
// comparator lets a token (iwstring_view) be looked up without a copy.
template <class T>
using NameMap = std::map<iwstring, T, std::less<>>;

inline iwstring_view iview(const wchar_t* s, std::size_t n) noexcept { return iwstring_view(s, n); }
inline iwstring_view iview(const std::wstring& s) noexcept { return iwstring_view(s.data(), s.size()); }
inline bool iequals(iwstring_view a, iwstring_view b) noexcept { return a == b; }
