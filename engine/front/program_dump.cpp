// The "_PROG_" listing of a program and, recursively, its procedures.
#include <cinttypes>
#include <cstdio>

#include "engine/base/engine_output.h"
#include "engine/front/program.h"

namespace {

// Every listing line starts with this prefix, including the lines of nested procedures.
constexpr const char* kPrefix = "***void CProgram::dump()";

void add_wide(std::string& out, const wchar_t* s, std::size_t n) { append_utf8(out, s, n); }

// A word that starts with a line feed is shown as "\n".
std::size_t add_shown(std::string& out, const wchar_t* s, std::size_t n) {
  // For example, the token "\nab" (n=3) appends "\\n" plus "ab", which is four visible characters,
  // so n+1 is returned for the padding.
  if (n > 0 && s[0] == L'\n') {
    out += "\\n";
    add_wide(out, s + 1, n - 1);
    return n + 1;
  }
  add_wide(out, s, n);
  return n;
}

// Pads to column 16: for example, a shown width of 5 gets 11 spaces, while a width of 15 or more
// always gets a single space.
void add_padding(std::string& out, std::size_t shown) {
  std::size_t spaces = shown < 15 ? 16 - shown : 1;
  out.append(spaces, ' ');
}

template <class... A>
void addf(std::string& out, const char* format, A... args) {
  char buffer[160];
  // snprintf returns the length it would have written, so output over 159 characters is clamped to
  // what the 160-byte buffer holds. A negative or zero result appends nothing.
  int n = std::snprintf(buffer, sizeof buffer, format, args...);
  if (n > 0) out.append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

}  // namespace

void CProgram::dump_to(std::string& out) const {
  out += kPrefix;
  out += " name:";
  add_wide(out, name.data(), name.size());
  addf(out, " %p\n", static_cast<const void*>(this));
  for (const iwstring& p : parameters) {
    out += kPrefix;
    out += " params:";
    add_wide(out, p.data(), p.size());
    out += '\n';
  }
  for (const auto& [n, v] : constants) {
    out += kPrefix;
    out += " cnst:";
    add_wide(out, n.data(), n.size());
    addf(out, "[0x%04x]\n", v.vt);
  }
  for (const auto& [n, d] : variables) {
    out += kPrefix;
    out += " dnms:";
    add_wide(out, n.data(), n.size());
    addf(out, "[%d,%zd]\n", static_cast<int>(d.flags), static_cast<std::size_t>(d.slot));
  }
  for (const _variant_t& v : initialValues) {
    out += kPrefix;
    addf(out, " ddfs:0x%x\n", v.vt);
  }
  for (std::size_t i = 0; i < code.size(); ++i) {
    const CodeEntry& e = code[i];
    out += kPrefix;
    addf(out, " code[%06d]:'", static_cast<int>(i));
    std::size_t shown = add_shown(out, e.token.data(), e.token.size());
    out += '\'';
    add_padding(out, shown);
    out += "p:'";
    const wchar_t* word = word_key(e.word);
    if (!word) word = L"???";
    shown = add_shown(out, word, std::char_traits<wchar_t>::length(word));
    out += '\'';
    add_padding(out, shown);
    // The value is shown raw as its vt, wReserved1 and all 64 value bits, whatever its type.
    addf(out, "v:[0x%x, 0x%x, 0x%llx] l:%zu\n", e.value.vt, e.value.wReserved1,
         static_cast<unsigned long long>(e.value.ullVal), static_cast<std::size_t>(e.line));
  }
  for (const auto& [n, p] : procedures) {
    out += kPrefix;
    out += " funcs:";
    add_wide(out, n.data(), n.size());
    addf(out, "(0x%p)\n", static_cast<const void*>(&p.program));
    // The procedure's own full listing is nested here and ends with its own " //" line before the
    // next sibling.
    p.program->dump_to(out);
  }
  for (const auto& [n, p] : propertyLets) {
    out += kPrefix;
    out += " plets:";
    add_wide(out, n.data(), n.size());
    addf(out, "(0x%p)\n", static_cast<const void*>(&p.program));
    p.program->dump_to(out);
  }
  // The closing " //" line marks where this unit's listing ends, so that nested listings can be
  // told apart.
  out += kPrefix;
  out += " //\n";
}

void CProgram::dump() const {
  std::string out;
  // The whole tree's text is built first and then written in one call.
  dump_to(out);
  engine_write_stdout(out);
}
