// The instruction table: the operations a word leaves pending on the value
// stack (operators and statement instructions), with their binding priorities.
#pragma once

#include <array>
#include <cstdint>

#include "kel.h"

class CProcessor;

// A pending instruction on the value stack; it receives its own stack entry.
using Instruction = bool (CProcessor::*)(VARIANT* self);

// Slots of the instruction table, in table order.
enum class Inst : int {
  op_copy,
  op_plus1,
  op_plus,
  op_minus1,
  op_minus,
  op_hat,
  op_aster,
  op_slash,
  op_mod,
  op_amp,
  op_incR,
  op_incL,
  op_decR,
  op_decL,
  op_lthan,
  op_gthan,
  op_lethan,
  op_gethan,
  op_neq,
  op_equal,
  op_triequal,
  op_trineq,
  op_is,
  op_not,
  op_and,
  op_or,
  op_xor,
  op_step,
  op_parenL,
  op_invoke,
  op_invoke_put,
  op_call,
  op_array,
  op_array_put,
  op_getref,
  stmt_if,
  stmt_selectcase,
  stmt_case,
  stmt_caseelse,
  stmt_do,
  stmt_loopwhile,
  stmt_loopuntil,
  stmt_foreach,
  stmt_in,
  stmt_for,
  stmt_next,
  stmt_goto,
  stmt_return,
  stmt_with,
  stmt_new,
  stmt_redim,
  stmt_redimpreserve,
  op_backslash,
  Count_
};
constexpr int kInstSlots = static_cast<int>(Inst::Count_);  // 53

// The instruction table itself (constant-initialised: no guard on the hot path).
extern const Instruction kInstTable[kInstSlots];
// The slot of an instruction; identity of a pending instruction is its slot.
inline const Instruction* inst_slot(Inst i) noexcept { return &kInstTable[static_cast<int>(i)]; }
// Position of a slot in the table; kInstSlots for an address that is no slot.
inline int inst_index(const Instruction* slot) noexcept {
  if (slot < kInstTable || slot >= kInstTable + kInstSlots) return kInstSlots;
  return static_cast<int>(slot - kInstTable);
}
// Name for dumps ("INST_op_copy" ...).
const wchar_t* inst_name(const Instruction* slot) noexcept;
// Binding priority of an operator instruction (lower binds tighter); 99 otherwise.
extern const std::array<uint8_t, kInstSlots> g_inst_priorities;
inline int inst_priority(const Instruction* slot) noexcept {
  int i = inst_index(slot);
  return i < kInstSlots ? g_inst_priorities[i] : 99;
}
// Priorities that operator words reduce to by name.
constexpr int kPriorityUnary = 0;     // unary "+" and "-"
constexpr int kPriorityStep = 1;      // "++" and "--"
constexpr int kPriorityAdditive = 6;  // binary "+" and "-"
constexpr int kPriorityCompare = 10;  // "=" when it compares
constexpr int kPriorityNot = 20;
constexpr int kPriorityAll = 99;  // everything pending
