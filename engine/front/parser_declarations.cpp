// Parser states of the error statements, Dim bounds, Const values, procedure
// and closure headers with their parameters, and class names.
#include <cwchar>
#include <string>

#include "engine/base/array_limits.h"
#include "engine/front/parser.h"

namespace {

bool word_is(const wchar_t* t, std::size_t n, iwstring_view keyword) noexcept {
  return n == keyword.size() && iview(t, n) == keyword;
}

bool is_line_feed(const wchar_t* t, std::size_t n) noexcept { return n == 1 && *t == L'\n'; }

// The bound every oversized Dim is refused with (one past the largest).
constexpr SAFEARRAYBOUND kRefusedBound{static_cast<uint32_t>(kMaxArrayElements + 1), 0};

}  // namespace

// ---------------------------------------------------------------------------
// on error ...
// ---------------------------------------------------------------------------

const wchar_t* CParser::parse_on_error(const wchar_t* t, std::size_t n) {
  if (word_is(t, n, L"goto")) {
    compose(t, n);
    state = &CParser::parse_on_error_goto;
  } else if (word_is(t, n, L"resume")) {
    compose(t, n);
    state = &CParser::parse_on_error_resume;
  } else if (word_is(t, n, L"catch")) {
    compose(t, n);
    state = &CParser::parse_statement;
  } else {
    return redispatch(t, n);
  }
  return t + n;
}

const wchar_t* CParser::parse_on_error_resume(const wchar_t* t, std::size_t n) {
  if (!word_is(t, n, L"next")) return redispatch(t, n);
  compose(t, n);
  state = &CParser::parse_statement;
  return t + n;
}

const wchar_t* CParser::parse_on_error_goto(const wchar_t* t, std::size_t n) {
  if (!word_is(t, n, L"catch") && !word_is(t, n, L"0")) return redispatch(t, n);
  compose(t, n);
  state = &CParser::parse_statement;
  return t + n;
}

// ---------------------------------------------------------------------------
// Dim bounds
// ---------------------------------------------------------------------------

// The declared name's initial value becomes an array of VARIANT elements, one
// dimension per bound (none written: one dimension of 0 elements). An array
// beyond the element limit starts empty, and the statement becomes a ReDim
// that the limit refuses where the Dim stands, with the error ReDim raises
// there ("Out of memory", which On Error traps). A class member has no code
// that could refuse it: the class does not parse. An array the run's memory
// budget refused starts empty too, and the statement becomes a ReDim of its
// bounds, which meets the budget where the Dim stands: error 7 there, which
// the script may trap.
void CParser::fill_bounds() {
  std::vector<SAFEARRAYBOUND> bounds = pendingBounds;
  // Bounds written make an array of fixed size, which ReDim refuses.
  bool fixed = !bounds.empty();
  if (bounds.empty()) bounds.push_back(SAFEARRAYBOUND{0, 0});
  uint64_t total = 1;
  for (const SAFEARRAYBOUND& b : bounds) {
    total *= b.cElements;
    if (total > kMaxArrayElements) {
      if (unit.classUnit) {
        unit.syntaxError = true;
        state = nullptr;
        return;
      }
      bounds.assign(1, SAFEARRAYBOUND{0, 0});
      emit_redim(&kRefusedBound, 1);
      fixed = false;
      break;
    }
  }
  auto it = unit.variables.find(iview(pendingName.data(), pendingName.size()));
  if (it == unit.variables.end() || it->second.slot >= unit.initialValues.size()) return;
  SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, static_cast<unsigned>(bounds.size()), bounds.data());
  if (!sa && !unit.classUnit && RunMemoryTakeRefusal()) {
    emit_redim(bounds.data(), bounds.size());
    SAFEARRAYBOUND none{0, 0};
    sa = SafeArrayCreate(VT_VARIANT, 1, &none);
    fixed = false;
  }
  if (!sa) throw std::bad_alloc();
  if (fixed) sa->fFeatures = static_cast<uint16_t>(sa->fFeatures | FADF_FIXEDSIZE);
  _variant_t& slot = unit.initialValues[it->second.slot];
  slot.Clear();
  slot.vt = VT_ARRAY | VT_VARIANT;
  slot.parray = sa;
}

// Code of `ReDim <pending name>(<upper bounds>) :`, as the statement parser
// emits it.
void CParser::emit_redim(const SAFEARRAYBOUND* bounds, std::size_t count) {
  emit_word(L"redim", Word::ReDim);
  emit(pendingName.data(), pendingName.size());
  emit_word(L"(", Word::Open);
  for (std::size_t d = 0; d < count; ++d) {
    if (d) emit_word(L",", Word::Comma);
    const std::wstring upper = std::to_wstring(static_cast<uint64_t>(bounds[d].cElements) - 1);
    bool handled = false;
    parse_literal(upper.data(), upper.size(), &handled);
  }
  emit_word(L")", Word::Close);
  emit_word(L":", Word::Colon);
}

const wchar_t* CParser::parse_dim_bounds(const wchar_t* t, std::size_t n) {
  const wchar_t* end = t + n;
  if (n == 1 && *t == L')') {
    fill_bounds();
    if (state) state = afterBounds ? afterBounds : &CParser::parse_dim;
    return end;
  }
  if (n == 1 && *t == L',') return end;
  // The line ends before the bounds are closed.
  if (is_line_feed(t, n) || (n == 1 && *t == L':')) return fail(t, n);
  // A bound is a literal number; anything else counts as 0 (one element).
  long long upper = 0;
  if (*t >= L'0' && *t <= L'9') {
    std::wstring digits(t, n);
    upper = std::wcstoll(digits.c_str(), nullptr, 10);
  }
  if (upper < 0) return fail(t, n);
  // A bound past the limit is kept at the limit: the whole array is refused
  // when the bounds close, and the count still fits its 32 bits.
  if (static_cast<uint64_t>(upper) >= kMaxArrayElements) upper = static_cast<long long>(kMaxArrayElements);
  pendingBounds.push_back(SAFEARRAYBOUND{static_cast<uint32_t>(upper + 1), 0});
  return end;
}

// ---------------------------------------------------------------------------
// Const values
// ---------------------------------------------------------------------------

const wchar_t* CParser::parse_const_value(const wchar_t* t, std::size_t n) {
  const wchar_t* end = t + n;
  if ((n == 1 && *t == L'=') || word_is(t, n, L":=")) return end;
  if (n == 1 && (*t == L'+' || *t == L'-')) {
    constSign = *t == L'+';
    return end;
  }
  _variant_t value;
  bool malformed = false;
  const wchar_t* r = read_declared_literal(t, n, constSign, &value, &malformed);
  if (malformed) return fail(t, static_cast<std::size_t>(r - t));
  if (r && is_unread_date_literal(value)) return fail_date_literal(t, n);
  if (r) end = r;
  if (!unit.constants.emplace(pendingConstName, std::move(value)).second) return fail(t, end - t);
  state = &CParser::parse_statement_end;
  return end;
}

const wchar_t* CParser::parse_statement_end(const wchar_t* t, std::size_t n) {
  if (is_line_feed(t, n)) {
    state = &CParser::parse_statement;
    line_feed_consumed();
    return t + n;
  }
  if (n == 1 && *t == L':') {
    state = &CParser::parse_statement;
    return t + n;
  }
  return fail(t, n);
}

// ---------------------------------------------------------------------------
// Procedure and closure headers
// ---------------------------------------------------------------------------

const wchar_t* CParser::parse_closure_header(const wchar_t* t, std::size_t) {
  unit.name.clear();
  unit.variables.emplace(iwstring(), CProgram::Dim{0, static_cast<uint64_t>(unit.initialValues.size()), 0});
  unit.initialValues.emplace_back();
  state = &CParser::parse_parameters;
  return t;  // the "(" is read again by the parameter state
}

const wchar_t* CParser::parse_procedure_name(const wchar_t* t, std::size_t n) {
  unit.name.assign(t, n);
  unit.variables.emplace(unit.name, CProgram::Dim{0, static_cast<uint64_t>(unit.initialValues.size()), 0});
  unit.initialValues.emplace_back();
  state = &CParser::parse_parameters;
  return t + n;
}

const wchar_t* CParser::parse_parameters(const wchar_t* t, std::size_t n) {
  const wchar_t* end = t + n;
  if (n == 1 && (*t == L'(' || *t == L',')) return end;
  if (n == 1 && *t == L'=') {
    paramSign = true;
    state = &CParser::parse_parameter_default;
    return end;
  }
  if (n == 1 && *t == L')') {
    state = &CParser::parse_statement;
    return end;
  }
  // No parentheses: the list ends with its line, or with ":" where the body
  // follows on the same line (`Function G : G = 1 : End Function`).
  if (is_line_feed(t, n) || (n == 1 && *t == L':')) return redispatch(t, n);
  // ByRef (the default) and ByVal are words before a parameter name.
  if (word_is(t, n, L"byval") || word_is(t, n, L"byref")) {
    nextParamByValue = word_is(t, n, L"byval");
    return end;
  }
  unit.parameters.emplace_back(t, n);
  unit.byValue.push_back(nextParamByValue);
  nextParamByValue = false;
  const uint64_t slot = unit.variables.size();
  auto [it, added] = unit.variables.emplace(iwstring(t, n), CProgram::Dim{0, slot, 0});
  if (!added) it->second.slot = slot;
  _variant_t& mark = unit.initialValues.emplace_back();
  mark.vt = VT_ERROR;  // a parameter without default
  mark.scode = 0;
  return end;
}

const wchar_t* CParser::parse_parameter_default(const wchar_t* t, std::size_t n) {
  const wchar_t* end = t + n;
  if (n == 1 && (*t == L'+' || *t == L'-')) {
    paramSign = *t == L'+';
    return end;
  }
  if (unit.initialValues.empty()) return fail(t, n);
  _variant_t& target = unit.initialValues.back();
  _variant_t value;
  bool malformed = false;
  const wchar_t* r = read_declared_literal(t, n, paramSign, &value, &malformed);
  if (malformed) return fail(t, static_cast<std::size_t>(r - t));
  if (r && is_unread_date_literal(value)) return fail_date_literal(t, n);
  if (r) {
    end = r;
    target = std::move(value);
  } else {
    auto it = unit.constants.find(iview(t, n));
    if (it != unit.constants.end()) target = it->second;
  }
  state = &CParser::parse_parameters;
  return end;
}

const wchar_t* CParser::parse_class_name(const wchar_t* t, std::size_t n) {
  unit.name.assign(t, n);
  unit.classUnit = true;
  state = &CParser::parse_statement;
  return t + n;
}

// ---------------------------------------------------------------------------
// Entry states of Eval, Execute and ExecuteGlobal: the unit gets a result
// variable with the empty name and runs without Option Explicit.
// ---------------------------------------------------------------------------

const wchar_t* CParser::parse_eval(const wchar_t* t, std::size_t n) {
  unit.name.clear();
  unit.variables.emplace(iwstring(), CProgram::Dim{0, static_cast<uint64_t>(unit.initialValues.size()), 0});
  unit.initialValues.emplace_back();
  unit.optionExplicit = false;
  return redispatch(t, n);
}
