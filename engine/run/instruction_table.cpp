// The instruction table: the handler of every instruction, by Inst. A
// pending instruction on the value stack points at its slot here.
#include "engine/run/processor.h"

namespace {

// Each row pairs an Inst with its handler, so the table's order can be checked at compile time
// rather than trusted.
struct InstRow {
  Inst inst;
  Instruction handler;
};

// Row i must hold Inst i. That is why op_backslash, op_eqv and op_imp sit at the end, after the
// statements. With fewer rows than kInstSlots, the missing rows would be zero-initialised with
// Inst 0 and a null handler. rows_in_order then rejects them, because index 1 or above would not
// match.
constexpr InstRow kInstRows[kInstSlots] = {
    {Inst::op_copy, &CProcessor::INST_op_copy},
    {Inst::op_plus1, &CProcessor::INST_op_plus1},
    {Inst::op_plus, &CProcessor::INST_op_plus},
    {Inst::op_minus1, &CProcessor::INST_op_minus1},
    {Inst::op_minus, &CProcessor::INST_op_minus},
    {Inst::op_hat, &CProcessor::INST_op_hat},
    {Inst::op_aster, &CProcessor::INST_op_aster},
    {Inst::op_slash, &CProcessor::INST_op_slash},
    {Inst::op_mod, &CProcessor::INST_op_mod},
    {Inst::op_amp, &CProcessor::INST_op_amp},
    {Inst::op_incR, &CProcessor::INST_op_incR},
    {Inst::op_incL, &CProcessor::INST_op_incL},
    {Inst::op_decR, &CProcessor::INST_op_decR},
    {Inst::op_decL, &CProcessor::INST_op_decL},
    {Inst::op_lthan, &CProcessor::INST_op_lthan},
    {Inst::op_gthan, &CProcessor::INST_op_gthan},
    {Inst::op_lethan, &CProcessor::INST_op_lethan},
    {Inst::op_gethan, &CProcessor::INST_op_gethan},
    {Inst::op_neq, &CProcessor::INST_op_neq},
    {Inst::op_equal, &CProcessor::INST_op_equal},
    {Inst::op_triequal, &CProcessor::INST_op_triequal},
    {Inst::op_trineq, &CProcessor::INST_op_trineq},
    {Inst::op_is, &CProcessor::INST_op_is},
    {Inst::op_not, &CProcessor::INST_op_not},
    {Inst::op_and, &CProcessor::INST_op_and},
    {Inst::op_or, &CProcessor::INST_op_or},
    {Inst::op_xor, &CProcessor::INST_op_xor},
    {Inst::op_step, &CProcessor::INST_op_step},
    {Inst::op_parenL, &CProcessor::INST_op_parenL},
    {Inst::op_invoke, &CProcessor::INST_op_invoke},
    {Inst::op_invoke_put, &CProcessor::INST_op_invoke_put},
    {Inst::op_call, &CProcessor::INST_op_call},
    {Inst::op_array, &CProcessor::INST_op_array},
    {Inst::op_array_put, &CProcessor::INST_op_array_put},
    {Inst::op_getref, &CProcessor::INST_op_getref},
    {Inst::stmt_if, &CProcessor::INST_stmt_if},
    {Inst::stmt_selectcase, &CProcessor::INST_stmt_selectcase},
    {Inst::stmt_case, &CProcessor::INST_stmt_case},
    {Inst::stmt_caseelse, &CProcessor::INST_stmt_caseelse},
    {Inst::stmt_do, &CProcessor::INST_stmt_do},
    {Inst::stmt_loopwhile, &CProcessor::INST_stmt_loopwhile},
    {Inst::stmt_loopuntil, &CProcessor::INST_stmt_loopuntil},
    {Inst::stmt_foreach, &CProcessor::INST_stmt_foreach},
    {Inst::stmt_in, &CProcessor::INST_stmt_in},
    {Inst::stmt_for, &CProcessor::INST_stmt_for},
    {Inst::stmt_next, &CProcessor::INST_stmt_next},
    {Inst::stmt_goto, &CProcessor::INST_stmt_goto},
    {Inst::stmt_return, &CProcessor::INST_stmt_return},
    {Inst::stmt_with, &CProcessor::INST_stmt_with},
    {Inst::stmt_new, &CProcessor::INST_stmt_new},
    {Inst::stmt_redim, &CProcessor::INST_stmt_redim},
    {Inst::stmt_redimpreserve, &CProcessor::INST_stmt_redimpreserve},
    {Inst::op_backslash, &CProcessor::INST_op_backslash},
    {Inst::op_eqv, &CProcessor::INST_op_eqv},
    {Inst::op_imp, &CProcessor::INST_op_imp},
};

// Each row's Inst must equal its index. For example, swapping the op_plus1 and op_plus rows would
// put Inst 2 at index 1 and fail the static_assert below.
constexpr bool rows_in_order() {
  for (int i = 0; i < kInstSlots; ++i)
    if (static_cast<int>(kInstRows[i].inst) != i) return false;
  return true;
}
static_assert(rows_in_order(), "one row per instruction, in Inst order");

}  // namespace

// Slots live in one array so that a slot's position is its index.
constinit const std::array<Instruction, kInstSlots> kInstTable = [] {
  // Every slot starts as a null member pointer and is then filled from the checked rows.
  std::array<Instruction, kInstSlots> handlers{};
  for (int i = 0; i < kInstSlots; ++i) handlers[i] = kInstRows[i].handler;
  // The lambda is run during constant evaluation, as constinit requires. The table is therefore
  // complete before any dynamic initialisation, and inst_slot and inst_index can index it without
  // a guard.
  return handlers;
}();
