// The first-word state and the keyword states: statement keywords, literals,
// labels and separators become code entries; multi-word keywords are formed by
// replacing the last entry; declarations fill the program's maps.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cwchar>
#include <string>

#include "engine/front/parser.h"

namespace {

bool word_is(const wchar_t* t, std::size_t n, iwstring_view keyword) noexcept {
  return n == keyword.size() && iview(t, n) == keyword;
}

bool ascii_alnum(wchar_t c) noexcept {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool is_digit(wchar_t c) noexcept { return c >= L'0' && c <= L'9'; }

// "rem" alone, or "rem" followed by a character that cannot continue a name.
bool is_rem_comment(const wchar_t* t, std::size_t n) noexcept {
  if (n < 3 || iview(t, 3) != iwstring_view(L"rem")) return false;
  return n == 3 || !(ascii_alnum(t[3]) || t[3] == L'_');
}

bool is_line_feed(const wchar_t* t, std::size_t n) noexcept { return n == 1 && *t == L'\n'; }
bool is_colon(const wchar_t* t, std::size_t n) noexcept { return n == 1 && *t == L':'; }

bool is_one_of(const wchar_t* t, std::size_t n, std::initializer_list<const wchar_t*> words) noexcept {
  for (const wchar_t* w : words)
    if (word_is(t, n, w)) return true;
  return false;
}

}  // namespace

const wchar_t* CParser::parse_statement(const wchar_t* t, std::size_t n) {
  const wchar_t* end = t + n;
  // "Case 1, 2  x = 1": the statement after the list needs no colon.
  if (caseListOpen && case_list_ends_before(t, n)) {
    caseListOpen = false;
    emit_word(L":", Word::Colon);
  }
  // The token after "then" tells a block If (line feed) from a single-line one.
  if (thenPending && !is_colon(t, n) && !is_rem_comment(t, n)) {
    thenPending = false;
    if (!is_line_feed(t, n)) ++openLineIfs;
  }

  // 1. A member name: any word may follow ".".
  if (!code.empty() && code.back().word == Word::Dot) {
    emit(t, n);
    return end;
  }

  // 2. Statement keywords.
  bool handled = false;
  const wchar_t* r = parse_keyword(t, n, &handled);
  if (handled) return r;

  // 3. Separators: a run of them leaves one boundary entry.
  if (is_line_feed(t, n)) {
    count_line_feed();
    return end;
  }
  if (is_colon(t, n)) {
    if (!last_is_separator()) emit(t, n);
    setPending = false;
    return end;
  }

  // 4. Comments.
  if (is_rem_comment(t, n)) {
    const wchar_t* p = end;
    while (*p != L'\0' && *p != L'\n') ++p;
    return p;
  }

  // 5. Labels.
  if (last_is_separator() && (*t == L'@' || is_digit(*t))) {
    unit.labels.emplace(iwstring(t, n), static_cast<uint64_t>(code.size() - 1));
    return end;
  }

  // 6. Literals.
  r = parse_literal(t, n, &handled);
  if (handled) return r;

  // 7. Everything else.
  Word h = lookup_word(iview(t, n));
  if (h == Word::Else && openLineIfs > 0) {
    // Else of a single-line If: complete the Then part as a statement.
    if (!last_is_separator()) emit_word(L":", Word::Colon);
    emit(t, n);
    emit_word(L":", Word::Colon);
    return end;
  }
  if (h == Word::Then && statement_starts_with(Word::If)) {
    // Only the Then of an If can open a single-line If (not that of ElseIf).
    thenPending = true;
  }
  if (h == Word::To && statement_starts_with(Word::Case)) {
    // The dialect has no range form: `Case 1 To 5` is refused, never a silent non-match.
    unit.syntaxError = true;
    state = nullptr;
    return end;
  }
  emit(t, n);
  if (setPending && (h == Word::Assign || h == Word::ColonAssign)) {
    // The assignment of a Set statement puts by reference.
    code.back().value.vt = VT_BOOL;
    code.back().value.boolVal = VARIANT_TRUE;
    setPending = false;
  }
  return end;
}

namespace {

// Entries after which a Case value is complete: a name, a literal, ")".
bool completes_operand(Word w) noexcept {
  switch (w) {
    case Word::At:
    case Word::AtLiteral:
    case Word::AtJsonObj:
    case Word::AtJsonAry:
    case Word::Close:
    case Word::Me:
    case Word::Err:
      return true;
    default:
      return false;
  }
}

// Words that go on with an expression after a complete operand.
bool continues_expression(const wchar_t* t, std::size_t n) noexcept {
  return is_one_of(t, n, {L"mod", L"is", L"and", L"or", L"xor", L"eqv", L"imp", L"to"});
}

}  // namespace

// The list ends at the first token that cannot go on with it: a word after a
// complete value, outside parentheses. Symbols always go on with it, so a
// statement that opens with "(" still needs its colon. "Case Else" has no
// list: whatever follows it on its line is a statement.
bool CParser::case_list_ends_before(const wchar_t* t, std::size_t n) noexcept {
  if (is_line_feed(t, n) || is_colon(t, n)) {
    caseListOpen = false;
    return false;
  }
  if (!code.empty() && code.back().word == Word::CaseElse) return true;
  if (n == 1 && *t == L'(') ++caseListParens;
  if (n == 1 && *t == L')' && caseListParens > 0) --caseListParens;
  const bool word = (*t >= L'a' && *t <= L'z') || (*t >= L'A' && *t <= L'Z') || *t == L'_' || *t >= 0x80;
  if (!word || caseListParens > 0 || code.empty() || !completes_operand(code.back().word)) return false;
  return !continues_expression(t, n);
}

bool CParser::statement_starts_with(Word w) const noexcept {
  std::size_t i = code.size();
  while (i > 0 && !ends_statement_word(code[i - 1].word)) --i;
  return i < code.size() && code[i].word == w;
}

const wchar_t* CParser::parse_keyword(const wchar_t* t, std::size_t n, bool* handled) {
  const wchar_t* end = t + n;
  *handled = true;
  struct Keyword {
    const wchar_t* word;
    bool emitted;
    State next;
  };
  static const Keyword keywords[] = {
      {L"on", true, &CParser::parse_on},
      {L"do", true, &CParser::parse_do},
      {L"end", true, &CParser::parse_end},
      {L"for", true, &CParser::parse_for},
      {L"sub", false, &CParser::parse_procedure},
      {L"loop", true, &CParser::parse_loop},
      {L"case", true, &CParser::parse_case},
      {L"exit", true, &CParser::parse_exit},
      {L"const", false, &CParser::parse_const_name},
      {L"redim", true, &CParser::parse_redim},
      {L"class", false, &CParser::parse_class},
      {L"option", true, &CParser::parse_option},
      {L"public", false, &CParser::parse_public},
      {L"select", true, &CParser::parse_select},
      {L"private", false, &CParser::parse_private},
      {L"function", false, &CParser::parse_procedure},
      {L"property", false, &CParser::parse_property},
  };
  if (n >= 2 && n <= 8) {
    if (word_is(t, n, L"dim")) {
      afterBounds = &CParser::parse_dim;
      pendingName.clear();
      state = &CParser::parse_dim;
      return end;
    }
    if (word_is(t, n, L"set")) {
      setPending = true;  // the word is dropped; its "=" puts by reference
      return end;
    }
    if (word_is(t, n, L"call")) {
      callStatements.push_back(code.size());
      return end;
    }
    for (const Keyword& k : keywords) {
      if (!word_is(t, n, k.word)) continue;
      if (k.emitted) emit(t, n);
      state = k.next;
      if (state == &CParser::parse_public || state == &CParser::parse_private) pendingName.clear();
      return end;
    }
  }
  *handled = false;
  return end;
}

namespace {

// Digits of one radix read over exactly the given range; a value too large
// for 64 bits saturates as wcstoll does.
long long read_radix(const wchar_t* p, const wchar_t* end, int radix) noexcept {
  unsigned long long v = 0;
  bool saturated = false;
  for (; p < end; ++p) {
    int d = (*p >= L'0' && *p <= L'9')   ? *p - L'0'
            : (*p >= L'a' && *p <= L'f') ? *p - L'a' + 10
            : (*p >= L'A' && *p <= L'F') ? *p - L'A' + 10
                                         : 99;
    if (d >= radix) break;
    if (v > (static_cast<unsigned long long>(LLONG_MAX) - d) / radix) saturated = true;
    if (!saturated) v = v * radix + d;
  }
  return saturated ? LLONG_MAX : static_cast<long long>(v);
}

// A literal &H (hexadecimal), &O (octal) or &B (binary): the bits its digits
// write, as a two's-complement number of the literal's width. Up to 4
// hexadecimal digits (octal below 2^16 in up to 6 digits) are 16 bits wide,
// up to 8 (octal below 2^32) 32 bits, so that `&HFFFF` is -1 and
// `&H80000000` -2147483648 as code written for 16- and 32-bit whole numbers
// expects; longer ones are 64 bits wide, and digits beyond 64 bits saturate
// as a decimal literal's do. Binary literals are read as whole numbers.
long long radix_literal(const wchar_t* p, const wchar_t* end, wchar_t letter) noexcept {
  if (letter == L'B') return read_radix(p, end, 2);
  const unsigned shift = letter == L'H' ? 4 : 3;
  uint64_t bits = 0;
  const std::size_t digits = static_cast<std::size_t>(end - p);
  for (; p < end; ++p) {
    const unsigned d = *p <= L'9' ? static_cast<unsigned>(*p - L'0')
                                  : static_cast<unsigned>((*p | 0x20) - L'a' + 10);
    if (bits >> (64 - shift)) return LLONG_MAX;
    bits = (bits << shift) | d;
  }
  const bool narrow = shift == 4 ? digits <= 4 : digits <= 6 && bits < 0x10000;
  const bool long_width = shift == 4 ? digits <= 8 : bits < 0x100000000;
  if (narrow) return static_cast<int16_t>(bits);
  if (long_width) return static_cast<int32_t>(bits);
  return static_cast<long long>(bits);
}

const wchar_t* digits_end(const wchar_t* p) noexcept {
  while (*p >= L'0' && *p <= L'9') ++p;
  return p;
}

double read_decimal(const wchar_t* t, const wchar_t* end) {
  std::wstring text(t, end);  // exactly these characters
  return std::wcstod(text.c_str(), nullptr);
}

// Whether the digits of [t, end) stand for a value beyond 64 bits.
bool beyond_int64(const wchar_t* t, const wchar_t* end) noexcept {
  uint64_t v = 0;
  for (; t < end; ++t) {
    const auto d = static_cast<unsigned>(*t - L'0');
    if (v > (static_cast<uint64_t>(INT64_MAX) - d) / 10) return true;
    v = v * 10 + d;
  }
  return false;
}

// A decimal number literal read whole: digits, an optional fraction and an
// optional exponent ("1E+20", "2.5e3", ".5"). A whole number beyond 64 bits
// is a double; an exponent without digits or a value beyond the double range
// is malformed. Returns the end of the literal.
const wchar_t* read_decimal_literal(const wchar_t* t, const wchar_t* digits_stop, VARIANT* out, bool* malformed) {
  const wchar_t* p = digits_stop;
  bool floating = false;
  if (*t == L'.') {
    p = digits_end(t + 1);
    floating = true;
  } else if (*p == L'.') {
    p = digits_end(p + 1);
    floating = true;
  }
  if (*p == L'e' || *p == L'E') {
    const wchar_t* q = p + 1;
    if (*q == L'+' || *q == L'-') ++q;
    const wchar_t* exponent = q;
    q = digits_end(q);
    if (q == exponent) {
      *malformed = true;
      return q;
    }
    p = q;
    floating = true;
  }
  if (!floating && !beyond_int64(t, p)) {
    out->vt = VT_I8;
    out->llVal = read_radix(t, p, 10);
    return p;
  }
  out->vt = VT_R8;
  out->dblVal = read_decimal(t, p);
  if (!std::isfinite(out->dblVal)) *malformed = true;
  return p;
}

// The text between two quotes with every doubled quote made single.
std::wstring unquote(const wchar_t* t, std::size_t n) {
  std::wstring s;
  s.reserve(n);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    s += t[i];
    if (t[i] == L'"' && t[i + 1] == L'"') ++i;
  }
  return s;
}

// Digits from *p, at most `most` of them: their count, their value in *value.
int read_digits(const wchar_t*& p, int most, int* value) noexcept {
  int count = 0;
  *value = 0;
  while (count < most && is_digit(*p)) {
    *value = *value * 10 + (*p++ - L'0');
    ++count;
  }
  return count;
}

void skip_blanks(const wchar_t*& p) noexcept {
  while (*p == L' ' || *p == L'\t') ++p;
}

// Classic's month-first literal, "m/d/yyyy" (or a one- or two-digit year:
// 0-29 are 2000-2029, 30-99 1930-1999) and a time "h:mm[:ss]" with an
// optional AM or PM, either alone or both, written as the text date text
// reads ("yyyy/m/d h:mm:ss"), which then checks every field's range. False
// for any other form.
bool classic_date_literal_text(const std::wstring& literal, std::wstring& out) {
  const wchar_t* p = literal.c_str();
  skip_blanks(p);
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  const wchar_t* start = p;
  bool has_date = false;
  if (read_digits(p, 2, &month) > 0 && *p == L'/') {
    ++p;
    if (read_digits(p, 2, &day) == 0 || *p++ != L'/') return false;
    const int year_digits = read_digits(p, 4, &year);
    if (year_digits == 0 || year_digits == 3) return false;
    if (year_digits <= 2) year += year < 30 ? 2000 : 1900;
    has_date = true;
    skip_blanks(p);
  } else {
    p = start;
  }
  bool has_time = false;
  if (read_digits(p, 2, &hour) > 0) {
    if (*p++ != L':' || read_digits(p, 2, &minute) != 2) return false;
    if (*p == L':') {
      ++p;
      if (read_digits(p, 2, &second) != 2) return false;
    }
    skip_blanks(p);
    const bool pm = (*p == L'P' || *p == L'p');
    if (pm || *p == L'A' || *p == L'a') {
      if (p[1] != L'M' && p[1] != L'm') return false;
      p += 2;
      if (hour > 12) return false;
      hour = hour % 12 + (pm ? 12 : 0);
    }
    has_time = true;
    skip_blanks(p);
  }
  if (*p != L'\0' || !(has_date || has_time)) return false;
  wchar_t text[64];
  if (has_date && has_time)
    std::swprintf(text, 64, L"%04d/%d/%d %d:%02d:%02d", year, month, day, hour, minute, second);
  else if (has_date)
    std::swprintf(text, 64, L"%04d/%d/%d", year, month, day);
  else
    std::swprintf(text, 64, L"%d:%02d:%02d", hour, minute, second);
  out = text;
  return true;
}

// The date between the hashes, read by the same rules as date text, or in
// classic's month-first form in every locale.
bool read_date(const wchar_t* t, std::size_t n, DATE* out) {
  std::wstring text(t + 1, n - 2);
  if (SUCCEEDED(VarDateFromStr(text.c_str(), 0, 0, out))) return true;
  std::wstring classic;
  return classic_date_literal_text(text, classic) && SUCCEEDED(VarDateFromStr(classic.c_str(), 0, 0, out));
}

}  // namespace

const wchar_t* read_declared_literal(const wchar_t* t, std::size_t n, bool positive, VARIANT* out, bool* malformed) {
  VariantClear(out);
  *malformed = false;
  const wchar_t* end = t + n;
  if (is_digit(*t) || (*t == L'.' && n == 1 && is_digit(t[1]))) {
    end = read_decimal_literal(t, end, out, malformed);
    if (!positive && out->vt == VT_R8) out->dblVal = -out->dblVal;
    // The digits fit 63 bits here: the negation cannot overflow.
    if (!positive && out->vt == VT_I8) out->llVal = -out->llVal;
    return end;
  }
  const auto letter = n >= 2 && *t == L'&' ? static_cast<wchar_t>(t[1] & ~0x20) : L'\0';  // upper case
  if (letter == L'B' || letter == L'H' || letter == L'O') {
    out->vt = VT_I8;
    out->llVal = radix_literal(t + 2, end, letter);
    // A sign before it negates it as it does a decimal number (`Const M = -&HFF`).
    if (!positive && out->llVal != LLONG_MIN) out->llVal = -out->llVal;
    return end;
  }
  if (n >= 2 && *t == L'#' && t[n - 1] == L'#') {
    out->vt = VT_DATE;
    if (!read_date(t, n, &out->date)) {
      out->vt = VT_ERROR;
      out->scode = DISP_E_TYPEMISMATCH;
    }
    return end;
  }
  if (n >= 2 && *t == L'"' && t[n - 1] == L'"') {
    std::wstring s = unquote(t, n);
    out->bstrVal = SysAllocStringLen(s.data(), static_cast<unsigned>(s.size()));
    out->vt = VT_BSTR;
    return end;
  }
  return nullptr;
}

const wchar_t* CParser::parse_literal(const wchar_t* t, std::size_t n, bool* handled) {
  *handled = true;
  const wchar_t* end = t + n;
  // JSON literals exist only after "option json".
  if (unit.optionJson && n >= 2 && ((*t == L'[' && t[n - 1] == L']') || (*t == L'{' && t[n - 1] == L'}'))) {
    emit_word(iview(t + 1, n - 2), *t == L'[' ? Word::AtJsonAry : Word::AtJsonObj);
    return end;
  }
  VARIANT v;
  VariantInit(&v);
  bool malformed = false;
  const wchar_t* r = read_declared_literal(t, n, true, &v, &malformed);
  if (malformed) return fail(t, static_cast<std::size_t>(r - t));
  if (!r) {
    *handled = false;
    return end;
  }
  if (is_unread_date_literal(v)) return fail_date_literal(t, n);
  // Strings show their content, dates the text between the hashes, numbers
  // their text as written.
  if (*t == L'"')
    emit_word(iview(v.bstrVal, SysStringLen(v.bstrVal)), Word::AtLiteral);
  else
    emit_word(*t == L'#' ? iview(t + 1, n - 2) : iview(t, r - t), Word::AtLiteral);
  code.back().value.Attach(v);
  return r;
}

// ---------------------------------------------------------------------------
// Keyword states that combine the keyword with the next word.
// ---------------------------------------------------------------------------

#define COMBINING_STATE(state_name, ...)                                \
  const wchar_t* CParser::state_name(const wchar_t* t, std::size_t n) { \
    if (!is_one_of(t, n, {__VA_ARGS__})) return redispatch(t, n);       \
    compose(t, n);                                                      \
    state = &CParser::parse_statement;                                  \
    return t + n;                                                       \
  }

COMBINING_STATE(parse_redim, L"preserve")
COMBINING_STATE(parse_do, L"while", L"until")
COMBINING_STATE(parse_loop, L"while", L"until")
COMBINING_STATE(parse_for, L"each")
COMBINING_STATE(parse_select, L"case")

#undef COMBINING_STATE

const wchar_t* CParser::parse_case(const wchar_t* t, std::size_t n) {
  if (!word_is(t, n, L"else")) {
    caseListOpen = true;
    caseListParens = 0;
    return redispatch(t, n);
  }
  // What follows "Case Else" on its line is a statement of its own.
  compose(t, n);
  caseListOpen = true;
  state = &CParser::parse_statement;
  return t + n;
}

const wchar_t* CParser::parse_exit(const wchar_t* t, std::size_t n) {
  if (word_is(t, n, L"property")) {
    // Exit Property leaves the procedure exactly as Exit Function does.
    iwstring word = code.back().token + L' ';
    word.append(t, n);
    compose_as(word.data(), word.size(), Word::ExitFunction);
    state = &CParser::parse_statement;
    return t + n;
  }
  if (!is_one_of(t, n, {L"function", L"sub", L"do", L"for"})) return redispatch(t, n);
  compose(t, n);
  state = &CParser::parse_statement;
  return t + n;
}

const wchar_t* CParser::parse_on(const wchar_t* t, std::size_t n) {
  if (!word_is(t, n, L"error")) return redispatch(t, n);
  compose(t, n);
  state = &CParser::parse_on_error;
  return t + n;
}

const wchar_t* CParser::parse_end(const wchar_t* t, std::size_t n) {
  if (is_one_of(t, n, {L"if", L"with", L"select"})) {
    compose(t, n);
    state = &CParser::parse_statement;
    return t + n;
  }
  if (is_one_of(t, n, {L"sub", L"function", L"property", L"class"})) {
    // The end of a procedure or class body; anywhere else a syntax error.
    drop_last();
    if (!bodyUnit) unit.syntaxError = true;
    state = nullptr;
    return t + n;
  }
  return redispatch(t, n);
}

const wchar_t* CParser::parse_option(const wchar_t* t, std::size_t n) {
  if (word_is(t, n, L"json")) {
    unit.optionJson = true;
  } else if (word_is(t, n, L"explicit")) {
    unit.optionExplicit = true;
  } else {
    return redispatch(t, n);
  }
  drop_last();
  state = &CParser::parse_statement;
  return t + n;
}

// ---------------------------------------------------------------------------
// Declarations.
// ---------------------------------------------------------------------------

// Dim, Public and Private share this: names separated by ",", optional array
// bounds, and "=" that turns the statement into an assignment to the last name.
const wchar_t* CParser::parse_declaration(const wchar_t* t, std::size_t n, uint32_t flags, bool isPublic) {
  const wchar_t* end = t + n;
  if (is_colon(t, n) || is_line_feed(t, n)) {
    state = &CParser::parse_statement;
    if (is_line_feed(t, n)) line_feed_consumed();
    return end;
  }
  if (n == 1 && *t == L'(') {
    pendingBounds.clear();
    afterBounds = state;
    state = &CParser::parse_dim_bounds;
    return end;
  }
  if (n == 1 && *t == L',') return end;
  if ((n == 1 && *t == L'=') || word_is(t, n, L":=")) {
    if (!pendingName.empty()) emit(pendingName.data(), pendingName.size());
    return redispatch(t, n);
  }
  if (flags != ~0u) {
    // Public/Private also introduce procedures.
    if (word_is(t, n, L"function") || word_is(t, n, L"sub") || word_is(t, n, L"property")) {
      emit_word(isPublic ? iwstring_view(L"public") : iwstring_view(L"private"), Word::At);
      state = word_is(t, n, L"property") ? &CParser::parse_property : &CParser::parse_procedure;
      return end;
    }
    // Public Const and Private Const declare constants, not variables.
    if (word_is(t, n, L"const")) {
      state = &CParser::parse_const_name;
      return end;
    }
    if (isPublic && word_is(t, n, L"default")) {
      emit_word(L"default", Word::At);
      return end;
    }
  }
  declare(t, n, flags == ~0u ? 0 : flags);
  return end;
}

const wchar_t* CParser::parse_dim(const wchar_t* t, std::size_t n) { return parse_declaration(t, n, ~0u, false); }

const wchar_t* CParser::parse_public(const wchar_t* t, std::size_t n) { return parse_declaration(t, n, 0, true); }

const wchar_t* CParser::parse_private(const wchar_t* t, std::size_t n) { return parse_declaration(t, n, 1, false); }

const wchar_t* CParser::parse_const_name(const wchar_t* t, std::size_t n) {
  pendingConstName.assign(t, n);
  constSign = true;
  state = &CParser::parse_const_value;
  return t + n;
}

// ---------------------------------------------------------------------------
// Procedures, closures and classes: nested units parsed from the same cursor.
// ---------------------------------------------------------------------------

const wchar_t* CParser::parse_property(const wchar_t* t, std::size_t n) {
  // Property Set is a put procedure like Property Let.
  if (is_one_of(t, n, {L"let", L"get", L"set"})) {
    emit_word(iview(t, n), Word::At);
    state = &CParser::parse_procedure;
    return t + n;
  }
  state = &CParser::parse_procedure;
  return parse_procedure(t, n);
}

const wchar_t* CParser::parse_procedure(const wchar_t* t, std::size_t n) {
  if (*t == L'(') {
    CProgram* closure = nullptr;
    const wchar_t* r = start_nested(t, &CParser::parse_closure_header, &closure);
    unit.closures.push_back(closure);
    emit_word(L"closure", Word::AtClosure);
    VARIANT& v = code.back().value;
    v.vt = VT_EMPTY;
    v.wReserved1 = VTX_CLOSURE;
    v.byref = closure;
    take_nested(closure);
    if (state) state = &CParser::parse_statement;
    return r;
  }

  // Markers left by Property, Public, Default and Private.
  bool put = false, isDefault = false;
  uint32_t flags = 0;
  if (last_is(L"let") || last_is(L"set")) {
    put = true;
    drop_last();
  } else if (last_is(L"get")) {
    drop_last();
  }
  if (last_is(L"public")) {
    drop_last();
    if (last_is(L"default")) {
      drop_last();
      isDefault = true;
    }
  } else if (last_is(L"private")) {
    drop_last();
    flags = 1;
  }

  CProgram* procedure = nullptr;
  const wchar_t* r = start_nested(t, &CParser::parse_procedure_name, &procedure);
  take_nested(procedure);
  if (isDefault) {
    procedure->AddRef();
    if (unit.defaultMember) unit.defaultMember->Release();
    unit.defaultMember = procedure;
  }
  NameMap<CProgram::Procedure>& target = put ? unit.propertyLets : unit.procedures;
  if (!target.emplace(iwstring(t, n), CProgram::Procedure{flags, procedure}).second) procedure->Release();
  if (state) state = &CParser::parse_statement;
  return r;
}

const wchar_t* CParser::parse_class(const wchar_t* t, std::size_t n) {
  CProgram* body = nullptr;
  const wchar_t* r = start_nested(t, &CParser::parse_class_name, &body);
  take_nested(body);
  if (!unit.classes.emplace(iwstring(t, n), body).second) body->Release();
  if (state) state = &CParser::parse_statement;
  return r;
}
