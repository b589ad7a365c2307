// The instruction table: the operator set of the interpreter. A pending
// instruction on the value stack points at its slot here; the priority table
// decides which pending instructions an operator word applies first.
#include "engine/run/processor.h"

namespace {

struct InstRow {
  Instruction handler;
  const wchar_t* name;
  int priority;
};

// Row order matters: Inst enumerates these positions.
constexpr InstRow kInstRows[kInstSlots] = {
    {&CProcessor::INST_op_copy, L"INST_op_copy", 99},
    {&CProcessor::INST_op_plus1, L"INST_op_plus1", kPriorityUnary},
    {&CProcessor::INST_op_plus, L"INST_op_plus", kPriorityAdditive},
    {&CProcessor::INST_op_minus1, L"INST_op_minus1", kPriorityUnary},
    {&CProcessor::INST_op_minus, L"INST_op_minus", kPriorityAdditive},
    {&CProcessor::INST_op_hat, L"INST_op_hat", 2},
    {&CProcessor::INST_op_aster, L"INST_op_aster", 3},
    {&CProcessor::INST_op_slash, L"INST_op_slash", 3},
    {&CProcessor::INST_op_mod, L"INST_op_mod", 5},
    {&CProcessor::INST_op_amp, L"INST_op_amp", 7},
    {&CProcessor::INST_op_incR, L"INST_op_incR", kPriorityStep},
    {&CProcessor::INST_op_incL, L"INST_op_incL", kPriorityStep},
    {&CProcessor::INST_op_decR, L"INST_op_decR", kPriorityStep},
    {&CProcessor::INST_op_decL, L"INST_op_decL", kPriorityStep},
    {&CProcessor::INST_op_lthan, L"INST_op_lthan", kPriorityCompare},
    {&CProcessor::INST_op_gthan, L"INST_op_gthan", kPriorityCompare},
    {&CProcessor::INST_op_lethan, L"INST_op_lethan", kPriorityCompare},
    {&CProcessor::INST_op_gethan, L"INST_op_gethan", kPriorityCompare},
    {&CProcessor::INST_op_neq, L"INST_op_neq", kPriorityCompare},
    {&CProcessor::INST_op_equal, L"INST_op_equal", kPriorityCompare},
    {&CProcessor::INST_op_triequal, L"INST_op_triequal", kPriorityCompare},
    {&CProcessor::INST_op_trineq, L"INST_op_trineq", kPriorityCompare},
    {&CProcessor::INST_op_is, L"INST_op_is", 11},
    {&CProcessor::INST_op_not, L"INST_op_not", kPriorityNot},
    {&CProcessor::INST_op_and, L"INST_op_and", 21},
    {&CProcessor::INST_op_or, L"INST_op_or", 22},
    {&CProcessor::INST_op_xor, L"INST_op_xor", 23},
    {&CProcessor::INST_op_step, L"INST_op_step", 99},
    {&CProcessor::INST_op_parenL, L"INST_op_parenL", 99},
    {&CProcessor::INST_op_invoke, L"INST_op_invoke", 99},
    {&CProcessor::INST_op_invoke_put, L"INST_op_invoke_put", 99},
    {&CProcessor::INST_op_call, L"INST_op_call", 99},
    {&CProcessor::INST_op_array, L"INST_op_array", 99},
    {&CProcessor::INST_op_array_put, L"INST_op_array_put", 99},
    {&CProcessor::INST_op_getref, L"INST_op_getref", 99},
    {&CProcessor::INST_stmt_if, L"INST_stmt_if", 99},
    {&CProcessor::INST_stmt_selectcase, L"INST_stmt_selectcase", 99},
    {&CProcessor::INST_stmt_case, L"INST_stmt_case", 99},
    {&CProcessor::INST_stmt_caseelse, L"INST_stmt_caseelse", 99},
    {&CProcessor::INST_stmt_do, L"INST_stmt_do", 99},
    {&CProcessor::INST_stmt_loopwhile, L"INST_stmt_loopwhile", 99},
    {&CProcessor::INST_stmt_loopuntil, L"INST_stmt_loopuntil", 99},
    {&CProcessor::INST_stmt_foreach, L"INST_stmt_foreach", 99},
    {&CProcessor::INST_stmt_in, L"INST_stmt_in", 99},
    {&CProcessor::INST_stmt_for, L"INST_stmt_for", 99},
    {&CProcessor::INST_stmt_next, L"INST_stmt_next", 99},
    {&CProcessor::INST_stmt_goto, L"INST_stmt_goto", 99},
    {&CProcessor::INST_stmt_return, L"INST_stmt_return", 99},
    {&CProcessor::INST_stmt_with, L"INST_stmt_with", 99},
    {&CProcessor::INST_stmt_new, L"INST_stmt_new", 99},
    {&CProcessor::INST_stmt_redim, L"INST_stmt_redim", 99},
    {&CProcessor::INST_stmt_redimpreserve, L"INST_stmt_redimpreserve", 99},
    // Integer division binds between "*" and "/" and Mod.
    {&CProcessor::INST_op_backslash, L"INST_op_backslash", 4},
};

}  // namespace

// Slots live in one array so that a slot's position is its index.
constexpr Instruction kInstTable[kInstSlots] = {
    &CProcessor::INST_op_copy,         &CProcessor::INST_op_plus1,
    &CProcessor::INST_op_plus,         &CProcessor::INST_op_minus1,
    &CProcessor::INST_op_minus,        &CProcessor::INST_op_hat,
    &CProcessor::INST_op_aster,        &CProcessor::INST_op_slash,
    &CProcessor::INST_op_mod,          &CProcessor::INST_op_amp,
    &CProcessor::INST_op_incR,         &CProcessor::INST_op_incL,
    &CProcessor::INST_op_decR,         &CProcessor::INST_op_decL,
    &CProcessor::INST_op_lthan,        &CProcessor::INST_op_gthan,
    &CProcessor::INST_op_lethan,       &CProcessor::INST_op_gethan,
    &CProcessor::INST_op_neq,          &CProcessor::INST_op_equal,
    &CProcessor::INST_op_triequal,     &CProcessor::INST_op_trineq,
    &CProcessor::INST_op_is,           &CProcessor::INST_op_not,
    &CProcessor::INST_op_and,          &CProcessor::INST_op_or,
    &CProcessor::INST_op_xor,          &CProcessor::INST_op_step,
    &CProcessor::INST_op_parenL,       &CProcessor::INST_op_invoke,
    &CProcessor::INST_op_invoke_put,   &CProcessor::INST_op_call,
    &CProcessor::INST_op_array,        &CProcessor::INST_op_array_put,
    &CProcessor::INST_op_getref,       &CProcessor::INST_stmt_if,
    &CProcessor::INST_stmt_selectcase, &CProcessor::INST_stmt_case,
    &CProcessor::INST_stmt_caseelse,   &CProcessor::INST_stmt_do,
    &CProcessor::INST_stmt_loopwhile,  &CProcessor::INST_stmt_loopuntil,
    &CProcessor::INST_stmt_foreach,    &CProcessor::INST_stmt_in,
    &CProcessor::INST_stmt_for,        &CProcessor::INST_stmt_next,
    &CProcessor::INST_stmt_goto,       &CProcessor::INST_stmt_return,
    &CProcessor::INST_stmt_with,       &CProcessor::INST_stmt_new,
    &CProcessor::INST_stmt_redim,      &CProcessor::INST_stmt_redimpreserve,
    &CProcessor::INST_op_backslash,
};

const wchar_t* inst_name(const Instruction* slot) noexcept {
  int i = inst_index(slot);
  return i < kInstSlots ? kInstRows[i].name : L"-";
}

// Constant-initialised, like the table itself.
constinit const std::array<uint8_t, kInstSlots> g_inst_priorities = [] {
  std::array<uint8_t, kInstSlots> priorities{};
  for (int i = 0; i < kInstSlots; ++i) priorities[i] = static_cast<uint8_t>(kInstRows[i].priority);
  return priorities;
}();
