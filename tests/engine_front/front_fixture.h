// Helpers of the front-end tests: parse a text and show its code entries.
#pragma once

#include <cctype>
#include <memory>
#include <string>

#include "engine/front/parser.h"
#include "engine/run/processor.h"

namespace front_test {

struct ProgramDeleter {
  void operator()(CProgram* p) const noexcept { p->Release(); }
};
using ProgramPtr = std::unique_ptr<CProgram, ProgramDeleter>;

inline ProgramPtr parse(const std::wstring& text, ParseEntry entry = ParseEntry::Script,
                        CProgram* parent = nullptr) {
  const wchar_t* cursor = text.c_str();
  return ProgramPtr(parse_program(&cursor, entry, parent));
}

inline std::string narrow(const std::wstring& s) {
  std::string out;
  for (wchar_t c : s) {
    if (c == L'\n')
      out += "\\n";
    else if (c < 0x80)
      out += static_cast<char>(c);
    else
      out += '?';
  }
  return out;
}

inline std::string narrow(iwstring_view s) { return narrow(std::wstring(s.data(), s.size())); }
inline std::string narrow(const wchar_t* s) { return narrow(std::wstring(s)); }
inline std::string narrow(const iwstring& s) { return narrow(std::wstring(s.data(), s.size())); }

// The entries between the leading ":" and the closing "", separated by "|".
// An entry shows its token, and its table word after "=>" when that differs.
inline std::string entries(const CProgram& p) {
  std::string out;
  for (std::size_t i = 1; i + 1 < p.code.size(); ++i) {
    const CodeEntry& e = p.code[i];
    if (!out.empty()) out += "|";
    out += narrow(e.token);
    const wchar_t* word = word_key(e.word);
    std::wstring w = word ? word : L"???";
    if (iwstring_view(w.data(), w.size()) != iwstring_view(e.token.data(), e.token.size())) out += "=>" + narrow(w);
  }
  return out;
}

// The entries' lines in the same order, separated by ",".
inline std::string lines(const CProgram& p) {
  std::string out;
  for (std::size_t i = 1; i + 1 < p.code.size(); ++i) {
    if (!out.empty()) out += ",";
    out += std::to_string(p.code[i].line);
  }
  return out;
}

// Dumps print addresses; a run of more than 8 hexadecimal digits after "0x"
// becomes "<p>" so that listings can be compared.
inline std::string mask_addresses(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 2, "0x") == 0) {
      std::size_t j = i + 2;
      while (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j]))) ++j;
      if (j - i - 2 > 8) {
        out += "<p>";
        i = j - 1;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace front_test
