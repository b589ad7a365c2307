// The program record: teardown and the small operations the parser states
// share (emitting, composing and removing code entries).
#include <cstring>

#include "engine/processor.h"

HRESULT CProgram::QueryInterface(REFIID, void**) { return E_NOTIMPL; }
HRESULT CProgram::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT CProgram::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT CProgram::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT CProgram::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) { return E_NOTIMPL; }

CProgram::~CProgram() {
  code.clear();
  labels.clear();
  cnst.clear();
  captureSources.clear();
  captureValues.clear();
  captures.clear();
  release_units();
}

void CProgram::release_units() noexcept {
  for (CProgram* c : closures) c->Release();
  closures.clear();
  for (auto& [n, c] : classes) c->Release();
  classes.clear();
  if (defaultMember) defaultMember->Release();
  defaultMember = nullptr;
  for (auto& [n, p] : plets) p.program->Release();
  plets.clear();
  for (auto& [n, p] : funcs) p.program->Release();
  funcs.clear();
}

void CProgram::emit_word(iwstring_view word, const Handler* handler) {
  CodeEntry& e = code.emplace_back();
  e.token.assign(word.data(), word.size());
  e.handler = handler;
  e.line = line;
}

void CProgram::emit(const wchar_t* t, std::size_t n) { emit_word(iview(t, n), lookup_handler(iview(t, n))); }

void CProgram::compose(const wchar_t* t, std::size_t n) {
  iwstring word = code.back().token;
  word += L' ';
  word.append(t, n);
  compose_as(word.data(), word.size(), lookup_handler(iview(word.data(), word.size())));
}

void CProgram::compose_as(const wchar_t* t, std::size_t n, const Handler* handler) {
  iwstring word(t, n);
  drop_last();
  emit_word(iview(word.data(), word.size()), handler);
}

void CProgram::drop_last() {
  if (!code.empty()) code.pop_back();
}

bool CProgram::last_is_separator() const noexcept {
  return !code.empty() && code.back().handler && *code.back().handler == &CProcessor::word_statement_end;
}

bool CProgram::last_is(iwstring_view word) const noexcept {
  return !code.empty() && iview(code.back().token.data(), code.back().token.size()) == word;
}

// A single-line If ends where its line ends: the parser writes the "end if"
// that the text leaves out, after a separator that completes the statement.
void CProgram::close_single_line_ifs() {
  thenPending = false;
  while (openLineIfs > 0) {
    --openLineIfs;
    if (!last_is_separator()) emit_word(L":", word_slot(Word::Colon));
    emit_word(L"end if", word_slot(Word::EndIf));
  }
}

// A state that consumes a line feed without emitting it. When single-line Ifs
// were closed, their last "end if" still needs the statement boundary.
void CProgram::line_feed_consumed() {
  bool closing = openLineIfs > 0;
  close_single_line_ifs();
  if (closing) emit_word(L"\n", word_slot(Word::NewLine));
  setPending = false;
  ++line;
}

void CProgram::count_line_feed() {
  close_single_line_ifs();
  if (!last_is_separator()) emit_word(L"\n", word_slot(Word::NewLine));
  setPending = false;
  ++line;
}

const wchar_t* CProgram::fail(const wchar_t* t, std::size_t n) {
  syntaxError = true;
  state = nullptr;
  return t + n;
}

const wchar_t* CProgram::fail_date_literal(const wchar_t* t, std::size_t n) {
  syntaxErrorDetail = L"invalid date literal " + std::wstring(t, n);
  return fail(t, n);
}

const wchar_t* CProgram::redispatch(const wchar_t* t, std::size_t n) {
  state = &CProgram::parse_statement;
  return parse_statement(t, n);
}

// Declares a variable slot unless the name already has one; either way the
// name becomes the pending one (array bounds and initialisers refer to it).
void CProgram::declare(const wchar_t* t, std::size_t n, uint32_t flags) {
  pendingName.assign(t, n);
  auto it = dnms.find(iview(t, n));
  if (it != dnms.end()) return;
  dnms.emplace(pendingName, Dim{flags, static_cast<uint64_t>(ddfs.size()), line});
  ddfs.emplace_back();
}

const wchar_t* CProgram::start_nested(const wchar_t* t, ParseState initial, CProgram** out) {
  const wchar_t* cursor = t;
  *out = new CProgram(&cursor, initial, this);
  return cursor;
}

// After a nested unit: the outer parse goes on from its line, and a syntax
// error inside it is a syntax error of the whole text.
void CProgram::take_nested(CProgram* nested) {
  line = nested->line;
  if (nested->syntaxError) {
    syntaxError = true;
    syntaxErrorDetail = nested->syntaxErrorDetail;
    state = nullptr;
  }
}
