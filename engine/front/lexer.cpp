// The parse driver: cuts the text into tokens and hands each one, as pointer
// and length, to the parser's current state.
#include "engine/front/parser.h"

namespace {

bool is_terminator(wchar_t c) noexcept {
  switch (c) {
    case L'\0':
    case L'\t':
    case L'\n':
    case L'\r':
    case L' ':
    case L'"':
    case L'#':
    case L'&':
    case L'\'':
    case L'(':
    case L')':
    case L'*':
    case L'+':
    case L',':
    case L'-':
    case L'.':
    case L'/':
    case L':':
    case L'<':
    case L'=':
    case L'>':
    case L'?':
    case L'[':
    case L']':
    case L'^':
    case L'{':
    case L'}':
    case L'\\':
      return true;
    default:
      return false;
  }
}

bool is_hex_digit(wchar_t c) noexcept {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

// A line feed, or carriage return and line feed: where a line ends.
inline bool at_line_end(const wchar_t* p) noexcept { return *p == L'\n' || (*p == L'\r' && p[1] == L'\n'); }
inline const wchar_t* past_line_end(const wchar_t* p) noexcept { return *p == L'\r' ? p + 2 : p + 1; }

bool is_digit(wchar_t c) noexcept { return c >= L'0' && c <= L'9'; }

// Words after which an operand comes: the operators and keywords that open an
// expression. Any other word is a name.
bool opens_operand(const wchar_t* s, std::size_t n) noexcept {
  static constexpr iwstring_view kWords[] = {L"if", L"then", L"else", L"elseif", L"case",  L"while", L"until",
                                             L"to", L"step", L"in",   L"mod",    L"is",    L"not",   L"and",
                                             L"or", L"xor",  L"eqv",  L"imp",    L"return"};
  const iwstring_view word = iview(s, n);
  for (iwstring_view k : kWords)
    if (word == k) return true;
  return false;
}

// Whether the token [s, s + n) ends an operand (a name, a literal, ")" or
// "]"), so that the lexer expects an operator after it.
bool ends_operand(const wchar_t* s, std::size_t n) noexcept {
  const wchar_t c = s[0];
  if (is_digit(c) || c == L'"' || c == L'#' || c == L'[' || c == L'{') return true;
  if (c == L'&') return n > 1;                     // &H / &B literal
  if (c == L'.') return n == 1 && is_digit(s[1]);  // ".5": a number the state reads on
  if (c == L')' || c == L']') return true;
  if (is_terminator(c) || (c == L'!' && n > 1 && s[1] == L'=')) return false;
  return !opens_operand(s, n);
}

// The end of the token that starts at s (s[0] is not blank). Line feeds inside
// a bracket literal are added to *lines. A bracket literal without its closing
// bracket sets *unterminated and ends at the end of the text. After an operand
// "&" is always the operator: `"n="&hits` is never the literal &H followed by
// "its".
const wchar_t* lex_token_end(const wchar_t* s, bool after_operand, uint64_t* lines, bool* unterminated) {
  const wchar_t* p = s + 1;
  wchar_t c = s[0];
  switch (c) {
    case L'0':
    case L'1':
    case L'2':
    case L'3':
    case L'4':
    case L'5':
    case L'6':
    case L'7':
    case L'8':
    case L'9':
      while (*p >= L'0' && *p <= L'9') ++p;
      return p;
    case L'+':
      return *p == L'+' ? p + 1 : p;
    case L'-':
      return *p == L'-' ? p + 1 : p;
    case L':':
      return *p == L'=' ? p + 1 : p;
    case L'>':
      return *p == L'=' ? p + 1 : p;
    case L'<':
      return (*p == L'=' || *p == L'>') ? p + 1 : p;
    case L'=':
      if (*p == L'<' || *p == L'>') return p + 1;
      if (*p == L'=') return p[1] == L'=' ? p + 2 : p + 1;
      return p;
    case L'?':
      return (*p == L'.' || *p == L'?') ? p + 1 : p;
    case L'(':
    case L')':
    case L'*':
    case L',':
    case L'.':
    case L'/':
    case L'\\':
    case L'^':
    case L'\n':
      return p;
    case L'"':
      for (;;) {
        if (*p == L'\0') return p;
        if (*p == L'"') {
          if (p[1] == L'"') {
            p += 2;
            continue;
          }
          return p + 1;
        }
        ++p;
      }
    case L'#':
      while (*p != L'\0' && *p != L'#') ++p;
      return *p == L'#' ? p + 1 : p;
    case L'[':
    case L'{': {
      const wchar_t close = c == L'[' ? L']' : L'}';
      uint64_t depth = 1;
      for (; *p != L'\0'; ++p) {
        if (*p == c) {
          ++depth;
        } else if (*p == close) {
          if (--depth == 0) return p + 1;
        } else if (*p == L'\n') {
          ++*lines;
        }
      }
      *unterminated = true;
      return p;
    }
    case L'&':
      if (after_operand) return p;
      if (*p == L'H' || *p == L'h') {
        ++p;
        while (is_hex_digit(*p)) ++p;
        return p;
      }
      if (*p == L'B' || *p == L'b') {
        ++p;
        while (*p == L'0' || *p == L'1') ++p;
        return p;
      }
      if (*p == L'O' || *p == L'o') {
        ++p;
        while (*p >= L'0' && *p <= L'7') ++p;
        return p;
      }
      return p;
    case L'!':
      if (p[0] == L'=' && p[1] == L'=') return p + 2;
      break;
    default:
      break;
  }
  // A word: its first character is taken whatever it is.
  while (!is_terminator(*p)) ++p;
  return p;
}

}  // namespace

CProgram* parse_program(const wchar_t** cursor, ParseEntry entry, CProgram* parent) {
  CProgram* unit = new CProgram(parent);
  // Eval and Execute texts count their lines on their own.
  if (entry != ParseEntry::Script) unit->textSerial = unit->serial;
  CParser::State initial = nullptr;
  switch (entry) {
    case ParseEntry::Script:
      initial = &CParser::parse_statement;
      break;
    case ParseEntry::Eval:
    case ParseEntry::Execute:
    case ParseEntry::ExecuteGlobal:
      initial = &CParser::parse_eval;
      break;
  }
  try {
    CParser::read(*unit, cursor, initial, unit->startLine);
    if (!parent) unit->post_parse();
  } catch (...) {
    unit->Release();
    throw;
  }
  return unit;
}

CParser::CParser(CProgram& unit_, State initial, uint64_t line_)
    : unit(unit_), code(unit_.code), state(initial), line(line_) {
  bodyUnit = initial == &CParser::parse_procedure_name || initial == &CParser::parse_closure_header ||
             initial == &CParser::parse_class_name;
}

void CParser::read(CProgram& unit, const wchar_t** cursor, State initial, uint64_t line) {
  CParser parser(unit, initial, line);
  parser.emit_word(L":", Word::Colon);
  parser.run(cursor);
  parser.finish();
  if (initial == &CParser::parse_class_name) unit.code.clear();
  parser.emit_word(L"", Word::EndOfCode);
}

void CParser::finish() {
  close_single_line_ifs();
  group_lone_arguments();
  unit.line = line;
}

void CParser::run(const wchar_t** cursor) {
  const wchar_t* p = *cursor;
  // The last token a state took: an "&" after an operand is the operator.
  const wchar_t* last = nullptr;
  std::size_t last_length = 0;
  while (*p != L'\0' && state != nullptr) {
    while (*p == L' ' || *p == L'\t' || *p == L'\r') ++p;
    if (*p == L'\0') break;
    const wchar_t* s = p;
    if (*s == L'_' && at_line_end(s + 1)) {
      p = past_line_end(s + 1);
      ++line;
      continue;
    }
    if (*s == L'\'') {
      while (*p != L'\0' && *p != L'\n') ++p;
      continue;
    }
    bool unterminated = false;
    const bool after_operand = *s == L'&' && last && ends_operand(last, last_length);
    const wchar_t* end = lex_token_end(s, after_operand, &line, &unterminated);
    if (unterminated) {
      // A bracket literal that never closes: the text ends inside it.
      fail(s, static_cast<std::size_t>(end - s));
      p = end;
      break;
    }
    p = (this->*state)(s, static_cast<std::size_t>(end - s));
    // A state that hands the token back has it lexed again as it was.
    if (p != s) {
      last = s;
      last_length = static_cast<std::size_t>(end - s);
    }
    if (end - s == 1 && *s == L',' && at_line_end(p)) {
      p = past_line_end(p);
      ++line;
    }
  }
  *cursor = p;
}
