// The instruction set: the operations a word leaves pending on the value
// stack (operators and statement instructions), their names and their
// binding priorities. The plan orders computed expressions by these
// priorities as the run's reduction does; what each instruction does is the
// run's instruction table (engine/run/instruction_table.h).
#pragma once

#include <array>
#include <cstdint>

// The instructions, in table order.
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
  op_eqv,
  op_imp,
  Count_
};
constexpr int kInstSlots = static_cast<int>(Inst::Count_);  // 55

// Priorities that operator words reduce to by name.
constexpr int kPriorityStep = 0;      // "++" and "--"
constexpr int kPriorityPower = 1;     // "^" binds before a sign: -2 ^ 2 is -(2 ^ 2)
constexpr int kPriorityUnary = 2;     // unary "+" and "-"
constexpr int kPriorityAdditive = 6;  // binary "+" and "-"
constexpr int kPriorityCompare = 10;  // "=" when it compares
constexpr int kPriorityNot = 20;
constexpr int kPriorityAll = 99;  // everything pending

// One row per instruction, in Inst order: its name in dumps and its binding
// priority (lower binds tighter; 99 for the instructions no operator word
// reduces before its own).
struct InstructionInfo {
  const wchar_t* name;
  uint8_t priority;
};
inline constexpr std::array<InstructionInfo, kInstSlots> kInstructionSet = {{
    {L"INST_op_copy", 99},
    {L"INST_op_plus1", kPriorityUnary},
    {L"INST_op_plus", kPriorityAdditive},
    {L"INST_op_minus1", kPriorityUnary},
    {L"INST_op_minus", kPriorityAdditive},
    {L"INST_op_hat", kPriorityPower},
    {L"INST_op_aster", 3},
    {L"INST_op_slash", 3},
    {L"INST_op_mod", 5},
    {L"INST_op_amp", 7},
    {L"INST_op_incR", kPriorityStep},
    {L"INST_op_incL", kPriorityStep},
    {L"INST_op_decR", kPriorityStep},
    {L"INST_op_decL", kPriorityStep},
    {L"INST_op_lthan", kPriorityCompare},
    {L"INST_op_gthan", kPriorityCompare},
    {L"INST_op_lethan", kPriorityCompare},
    {L"INST_op_gethan", kPriorityCompare},
    {L"INST_op_neq", kPriorityCompare},
    {L"INST_op_equal", kPriorityCompare},
    {L"INST_op_triequal", kPriorityCompare},
    {L"INST_op_trineq", kPriorityCompare},
    {L"INST_op_is", 11},
    {L"INST_op_not", kPriorityNot},
    {L"INST_op_and", 21},
    {L"INST_op_or", 22},
    {L"INST_op_xor", 23},
    {L"INST_op_step", 99},
    {L"INST_op_parenL", 99},
    {L"INST_op_invoke", 99},
    {L"INST_op_invoke_put", 99},
    {L"INST_op_call", 99},
    {L"INST_op_array", 99},
    {L"INST_op_array_put", 99},
    {L"INST_op_getref", 99},
    {L"INST_stmt_if", 99},
    {L"INST_stmt_selectcase", 99},
    {L"INST_stmt_case", 99},
    {L"INST_stmt_caseelse", 99},
    {L"INST_stmt_do", 99},
    {L"INST_stmt_loopwhile", 99},
    {L"INST_stmt_loopuntil", 99},
    {L"INST_stmt_foreach", 99},
    {L"INST_stmt_in", 99},
    {L"INST_stmt_for", 99},
    {L"INST_stmt_next", 99},
    {L"INST_stmt_goto", 99},
    {L"INST_stmt_return", 99},
    {L"INST_stmt_with", 99},
    {L"INST_stmt_new", 99},
    {L"INST_stmt_redim", 99},
    {L"INST_stmt_redimpreserve", 99},
    // Integer division binds between "*" and "/" and Mod.
    {L"INST_op_backslash", 4},
    // Eqv and Imp bind after Xor, in that order.
    {L"INST_op_eqv", 24},
    {L"INST_op_imp", 25},
}};

// The priorities alone, packed: the reduction reads one at nearly every operator word.
inline constexpr std::array<uint8_t, kInstSlots> kInstPriorities = [] {
  std::array<uint8_t, kInstSlots> priorities{};
  for (int i = 0; i < kInstSlots; ++i) priorities[i] = kInstructionSet[i].priority;
  return priorities;
}();

inline int inst_priority(Inst i) noexcept { return kInstPriorities[static_cast<int>(i)]; }
