// The steps the parser states share: emitting, composing and removing code
// entries, closing single-line Ifs, declaring names, failing, and reading
// nested units.
#include "engine/front/parser.h"

void CParser::emit_word(iwstring_view word, Word row) {
  CodeEntry& e = code.emplace_back();
  e.token.assign(word.data(), word.size());
  e.word = row;
  e.line = line;
}

void CParser::emit(const wchar_t* t, std::size_t n) { emit_word(iview(t, n), lookup_word(iview(t, n))); }

void CParser::compose(const wchar_t* t, std::size_t n) {
  iwstring word = code.back().token;
  word += L' ';
  word.append(t, n);
  compose_as(word.data(), word.size(), lookup_word(iview(word.data(), word.size())));
}

void CParser::compose_as(const wchar_t* t, std::size_t n, Word row) {
  iwstring word(t, n);
  drop_last();
  emit_word(iview(word.data(), word.size()), row);
}

void CParser::drop_last() {
  if (!code.empty()) code.pop_back();
}

bool CParser::last_is_separator() const noexcept { return !code.empty() && ends_statement_word(code.back().word); }

bool CParser::last_is(iwstring_view word) const noexcept {
  return !code.empty() && iview(code.back().token.data(), code.back().token.size()) == word;
}

// A single-line If ends where its line ends: the parser writes the "end if"
// that the text leaves out, after a separator that completes the statement.
void CParser::close_single_line_ifs() {
  thenPending = false;
  while (openLineIfs > 0) {
    --openLineIfs;
    if (!last_is_separator()) emit_word(L":", Word::Colon);
    emit_word(L"end if", Word::EndIf);
  }
}

// A state that consumes a line feed without emitting it. When single-line Ifs
// were closed, their last "end if" still needs the statement boundary.
void CParser::line_feed_consumed() {
  bool closing = openLineIfs > 0;
  close_single_line_ifs();
  if (closing) emit_word(L"\n", Word::NewLine);
  setPending = false;
  ++line;
}

void CParser::count_line_feed() {
  close_single_line_ifs();
  if (!last_is_separator()) emit_word(L"\n", Word::NewLine);
  setPending = false;
  ++line;
}

const wchar_t* CParser::fail(const wchar_t* t, std::size_t n) {
  unit.syntaxError = true;
  state = nullptr;
  return t + n;
}

const wchar_t* CParser::fail_date_literal(const wchar_t* t, std::size_t n) {
  unit.syntaxErrorDetail = L"invalid date literal " + std::wstring(t, n);
  return fail(t, n);
}

const wchar_t* CParser::redispatch(const wchar_t* t, std::size_t n) {
  state = &CParser::parse_statement;
  return parse_statement(t, n);
}

// Declares a variable slot unless the name already has one; either way the
// name becomes the pending one (array bounds and initialisers refer to it).
void CParser::declare(const wchar_t* t, std::size_t n, uint32_t flags) {
  pendingName.assign(t, n);
  auto it = unit.variables.find(iview(t, n));
  if (it != unit.variables.end()) return;
  unit.variables.emplace(pendingName, CProgram::Dim{flags, static_cast<uint64_t>(unit.initialValues.size()), line});
  unit.initialValues.emplace_back();
}

const wchar_t* CParser::start_nested(const wchar_t* t, State initial, CProgram** out) {
  const wchar_t* cursor = t;
  CProgram* nested = new CProgram(&unit);
  nested->line = nested->startLine = line;
  try {
    read(*nested, &cursor, initial, line);
  } catch (...) {
    nested->Release();
    throw;
  }
  *out = nested;
  return cursor;
}

// After a nested unit: the outer parse goes on from its line, and a syntax
// error inside it is a syntax error of the whole text.
void CParser::take_nested(const CProgram* nested) {
  line = nested->line;
  if (nested->syntaxError) {
    unit.syntaxError = true;
    unit.syntaxErrorDetail = nested->syntaxErrorDetail;
    state = nullptr;
  }
}
