// Post-parse resolution: names that the program tree alone can bind become
// constants, slots of the unit's own frame, of its parent, captures of a
// closure or Eval unit, root variables or labels. What stays "@" is left to
// the link step and to the run-time lookup.
#include <initializer_list>

#include "engine/front/program.h"

void CProgram::post_parse() { resolve(); }

void CProgram::resolve() {
  resolve_entries();
  // Nested units follow the option of their parent, wherever it was written.
  for (auto& [n, p] : procedures) {
    p.program->optionExplicit = optionExplicit;
    p.program->resolve();
  }
  for (auto& [n, p] : propertyLets) {
    p.program->optionExplicit = optionExplicit;
    p.program->resolve();
  }
  for (CProgram* c : closures) {
    c->optionExplicit = optionExplicit;
    c->resolve();
  }
  for (auto& [n, c] : classes) {
    c->optionExplicit = optionExplicit;
    c->resolve();
  }
}

namespace {

void bind(CodeEntry& e, Word row, const VARIANT* value) {
  e.word = row;
  e.value.Clear();
  if (value) e.value = *value;
}

void bind_slot(CodeEntry& e, Word row, uint64_t slot) {
  e.word = row;
  e.value.Clear();
  e.value.vt = VT_EMPTY;
  e.value.ullVal = slot;
}

// The capture index of a name in `unit`, adding the capture when it is new.
uint64_t capture(CProgram* unit, const iwstring& name, uint64_t source) {
  auto it = unit->captures.find(name);
  if (it != unit->captures.end()) return it->second;
  const uint64_t index = unit->captureValues.size();
  unit->captures.emplace(name, index);
  unit->captureSources.push_back(source);
  unit->captureValues.emplace_back();
  return index;
}

// The capture index under which the unnamed unit `unit` can reach a variable
// of a procedure further out, adding captures along the way; -1 when there is
// none. Root variables are not captured this way: they stay globals.
int64_t capture_through(CProgram* unit, const iwstring& name) {
  if (auto c = unit->captures.find(name); c != unit->captures.end()) return static_cast<int64_t>(c->second);
  CProgram* up = unit->parent;
  if (!unit->name.empty() || !up || up == unit->root) return -1;
  if (auto d = up->variables.find(name); d != up->variables.end())
    return static_cast<int64_t>(capture(unit, name, d->second.slot));
  int64_t outer = capture_through(up, name);
  if (outer < 0) return -1;
  return static_cast<int64_t>(capture(unit, name, static_cast<uint64_t>(outer) | CProgram::kCaptureOfCapture));
}

}  // namespace

// Innermost scope first: own constants and variables, then the parent's, then
// the root's, then labels.
void CProgram::resolve_entries() {
  const Word unresolved = Word::At;
  for (std::size_t i = 0; i < code.size(); ++i) {
    CodeEntry& e = code[i];
    if (e.word != unresolved) continue;
    // The name after New names a class (bound when linked), even where a
    // variable of the same name is in scope (`Dim k : Set k = New K`).
    if (i > 0 && code[i - 1].word == Word::New) continue;
    const iwstring& n = e.token;

    if (auto c = constants.find(n); c != constants.end()) {
      bind(e, Word::AtLiteral, &c->second);
      continue;
    }
    if (auto d = variables.find(n); d != variables.end()) {
      // A procedure calling itself keeps the run-time lookup.
      const bool selfCall = !name.empty() && n == name &&
                            ((i + 1 < code.size() && code[i + 1].token == L"(") || call_statement_at(i));
      if (!selfCall) bind_slot(e, Word::AtDim, d->second.slot);
      continue;
    }
    if (parent) {
      if (auto c = parent->constants.find(n); c != parent->constants.end()) {
        bind(e, Word::AtLiteral, &c->second);
        continue;
      }
      if (auto d = parent->variables.find(n); d != parent->variables.end()) {
        if (!name.empty())
          bind_slot(e, Word::AtPDim, d->second.slot);
        else
          bind_slot(e, Word::AtCDim, capture(this, n, d->second.slot));
        continue;
      }
      if (auto c = parent->captures.find(n); c != parent->captures.end()) {
        bind_slot(e, Word::AtCDim, capture(this, n, c->second | kCaptureOfCapture));
        continue;
      }
      // A closure inside a closure reaches the variables of the procedure
      // around both, even when the middle one does not use them itself.
      if (name.empty()) {
        int64_t outer = capture_through(parent, n);
        if (outer >= 0) {
          bind_slot(e, Word::AtCDim, capture(this, n, static_cast<uint64_t>(outer) | kCaptureOfCapture));
          continue;
        }
      }
    }
    // A class's own procedures and properties answer to their bare names
    // before the page's variables do (the link step binds them).
    if (parent && parent->classUnit && (parent->procedures.count(n) || parent->propertyLets.count(n))) continue;
    if (root != this) {
      if (auto c = root->constants.find(n); c != root->constants.end()) {
        bind(e, Word::AtLiteral, &c->second);
        continue;
      }
      if (auto d = root->variables.find(n); d != root->variables.end()) {
        bind_slot(e, Word::AtGDim, d->second.slot);
        continue;
      }
    }
    if (auto l = labels.find(n); l != labels.end()) {
      e.word = Word::AtLiteral;
      e.value.Clear();
      e.value.vt = VT_UI8;
      e.value.ullVal = l->second;
    }
  }
}

bool CProgram::call_statement_at(std::size_t i) const noexcept {
  auto is = [](const CodeEntry& c, std::initializer_list<Word> words) {
    for (Word w : words)
      if (c.word == w) return true;
    return false;
  };
  if (i > 0 && !is(code[i - 1], {Word::NewLine, Word::Colon, Word::Then, Word::Else})) return false;
  if (i + 1 >= code.size()) return true;
  const CodeEntry& next = code[i + 1];
  // A sign opens an argument (`Foo -1`); other operators take the name as an operand.
  if (is(next, {Word::Plus, Word::Minus})) return true;
  return !is(next, {Word::Assign,   Word::ColonAssign, Word::Dot,       Word::NullDot,      Word::Coalesce,
                    Word::Open,     Word::Increment,   Word::Decrement, Word::Power,        Word::Multiply,
                    Word::Divide,   Word::IntDivide,   Word::Mod,       Word::Concat,       Word::Less,
                    Word::Greater,  Word::LessEqual,   Word::EqualLess, Word::GreaterEqual, Word::EqualGreater,
                    Word::NotEqual, Word::EqualEqual,  Word::Identical, Word::NotIdentical, Word::Is,
                    Word::And,      Word::Or,          Word::Xor,       Word::Eqv,          Word::Imp,
                    Word::Comma,    Word::Close,       Word::To,        Word::Step,         Word::In});
}
