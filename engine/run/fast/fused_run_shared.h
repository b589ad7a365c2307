// What the parts of the fused runner share: how a pushed reference reads, the
// join texts of a bound loop body's member puts, the slot an operand reads
// and which operands of a frameless Function's body read its parameters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/run/fast/run_access_forward.h"

namespace {

// The value a pushed reference to `slot` reads: one by-reference link
// followed. Null when it is another kind of reference.
inline const VARIANT* read_through(const VARIANT* slot) {
  if (slot->vt == (VT_BYREF | VT_VARIANT)) {
    const VARIANT* v = slot->pvarVal;
    return v && !(v->vt & VT_BYREF) ? v : nullptr;
  }
  return (slot->vt & VT_BYREF) ? nullptr : slot;
}

// Whether an operand of a frameless Function's body reads one of its
// parameters, whose slots follow the result's (frameless_statement checks
// that order).
inline bool reads_parameter(const FusedStatement::Step& step, std::size_t parameters) {
  return step.from == FusedStatement::VariableSlot && step.name == NameKind::Dim && step.slot >= 1 &&
         step.slot <= parameters;
}

// Stores a whole number as a fresh VT_I8 (reserved words clear), as an
// assignment of an operator's result does.
inline void store_integer(VARIANT* target, int64_t value) {
  target->vt = VT_I8;
  target->wReserved1 = target->wReserved2 = target->wReserved3 = 0;
  target->llVal = value;
}

// The longest text short_join writes in place.
constexpr std::size_t kShortJoinChars = 120;

}  // namespace

// The texts written in the program of a member put of "a & b & \"x\" ...",
// read once for the rounds of a bound loop body, where no script runs that
// could change what the program holds: a's own text when a is one written
// there, and the texts appended after "a & b", one after the other. Read
// only for the shape join_shape asks of those steps.
struct PlanRunner::JoinTexts {
  bool literalFirst = false;
  const wchar_t* first = nullptr;
  std::size_t firstChars = 0;
  const wchar_t* tail = nullptr;
  std::size_t tailChars = 0;
};

[[gnu::always_inline]] inline VARIANT* PlanRunner::fused_step_slot(const FusedStatement::Step& step, CodeEntry& e) {
  // A named item: its entry holds the reference the entries push.
  if (step.object && e.word == Word::AtExt) return &e.value;
  // A name that linking found to be a built-in constant (vbLf) reads as the
  // value folded into its entry, like a literal.
  if (step.name == NameKind::Literal || e.word == Word::AtLiteral) return &e.value;
  return fused_variable(step.name, e);
}

[[gnu::always_inline]] inline VARIANT* PlanRunner::operand_at(const FusedStatement::Step& step, CodeEntry* code) {
  switch (step.from) {
    case FusedStatement::EntrySlot:
      return &code[step.entry].value;
    case FusedStatement::VariableSlot:
      return step.name == NameKind::Dim ? dim_slot(step.slot) : variable_slot(step.name, step.slot);
    case FusedStatement::MemberSlot:
      // variable_slot's PDim outside a page-level procedure.
      return member_slot(step.slot);
    case FusedStatement::NamedSlot:
      return fused_variable(NameKind::At, code[step.entry]);
    case FusedStatement::NoSlot:
      return nullptr;
    default:
      return fused_step_slot(step, code[step.entry]);
  }
}

// The one statement of a frameless Function (frameless_statement found it
// at the first call and the plan keeps the answer), or null.
inline const FusedStatement* PlanRunner::frameless_body(CProgram* procedure) noexcept {
  const ProgramPlan& plan = *procedure->plan;
  return plan.framelessStatement == ~uint32_t{0} ? frameless_statement(procedure)
         : plan.framelessStatement               ? &plan.fused[plan.framelessStatement - 1]
                                                 : nullptr;
}

// An interrupted run ends a call before its first statement, and a call at
// the stacks' limits fails for want of a frame: both are the words', so a
// frameless call is made only when neither holds (`room`: the values its
// body holds).
inline bool PlanRunner::frameless_call_fits(std::size_t room) const noexcept {
  return !m_run.m_pendingLayout && m_run.m_interrupt->load(std::memory_order_relaxed) == 0 &&
         m_run.scope.size() + 1 < m_run.scope.capacity() && m_run.onerr.size() + 1 < m_run.onerr.capacity() &&
         m_run.stack.size() + 8 + room < m_run.stack.capacity();
}
