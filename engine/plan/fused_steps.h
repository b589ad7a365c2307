// What the shape finder and the binding after link both read of code
// entries and computed steps.
#pragma once

#include <cstddef>

#include "engine/front/code_entry.h"
#include "engine/plan/fused_statements.h"

// The kind of variable a name entry reads (Other for anything else).
inline NameKind name_kind(const CodeEntry& e) {
  if (e.word == Word::AtLiteral) return NameKind::Literal;
  if (e.word == Word::AtDim) return NameKind::Dim;
  if (e.word == Word::AtPDim) return NameKind::PDim;
  if (e.word == Word::AtGDim) return NameKind::GDim;
  if (e.word == Word::AtCDim) return NameKind::CDim;
  if (e.word == Word::At) return NameKind::At;
  return NameKind::Other;
}

inline bool is_variable(NameKind k) { return k != NameKind::Literal && k != NameKind::Other; }

// How many of the values before it a computed step takes; every step
// leaves one value (an operand its own, a Lookup a member's id).
inline std::size_t values_taken(const FusedStatement::Step& step) {
  switch (step.op) {
    case FusedStatement::Operand:
    case FusedStatement::Lookup:
      return 0;
    case FusedStatement::Negate:
    case FusedStatement::Identity:
    case FusedStatement::Not:
      return 1;
    case FusedStatement::CallBuiltin:
    case FusedStatement::CallScript:
      return step.args;
    case FusedStatement::CallMember:
      return step.args + 2u;  // the object and the member's id too
    default:
      return 2;
  }
}
