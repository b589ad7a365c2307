// ASCII-only letter folding: the system runs in the "C" locale and compares
// protocol names without regard to any locale.
#pragma once

#include <cstddef>

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Optional white space of HTTP: a blank or a tab.
inline bool ascii_is_blank(char c) { return c == ' ' || c == '\t'; }

inline bool ascii_iequals(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
  return *a == *b;
}

inline bool ascii_iequals_n(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}
