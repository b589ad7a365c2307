// "X = CDbl(rs("col").Value)" and "X = CLng(...)": a row's cell read and
// converted straight into the variable, without the computed expression's
// step walk, where each step would take its short road.
#include "engine/run/fast/fused_internal.h"

// Its steps are of the shape (FusedStatement::CellConversion, told when linked).
bool PlanRunner::convert_cell(const FusedStatement& f, VARIANT* const* slots) {
  const FusedStatement::Step* steps = f.steps.data();
  if (!m_run.m_fastPaths) return false;
  // The variable the assignment stores into, found as its reference would be.
  VARIANT* target = plain_target(slots[0]);
  if (!target) return false;
  const DISPID builtin = static_cast<DISPID>(steps[6].slot);
  if (builtin != kCDbl && builtin != kCLng) return false;
  CodeEntry* code = m_run.m_pp->code.data();
  const CodeEntry& callee = code[steps[6].entry];
  if (!m_run.m_lib || callee.word != Word::AtEnv || callee.value.llVal != builtin) return false;
  // The cell's member: an id another library's class keeps for the entry.
  const CodeEntry& member = code[steps[4].entry];
  if (!member.memberFixed) return false;
  // The object as the variable holds it: another library's, not a script's.
  VARIANT* slot = operand_at(steps[0], code);
  const VARIANT* object = slot ? read_through(slot) : nullptr;
  if (!object || object->vt != VT_DISPATCH || !object->pdispVal) return false;
  IDispatch* holder = object->pdispVal;
  CodeEntry& text = code[steps[2].entry];
  if (holder == static_cast<IDispatch*>(m_run.m_lib) || text.value.vt != VT_BSTR || script_object(holder))
    return false;
  if (!reads_items_at_once(holder, text)) return false;
  VARIANT cell;
  std::memset(&cell, 0, sizeof cell);
  if (static_cast<IItemMemberRead*>(holder)->ReadItemMember(&text.value, member.memberClass, member.memberId, &cell,
                                                            &text.memberHint.classSerial) != S_OK)
    return false;
  // A cell the built-in converts otherwise (a text, Null): the read is
  // dropped, and the step walk reads again. (The variable was checked
  // before the read, so a variable no longer plain costs no read.)
  VARIANT converted;
  const bool made = converts_at_once(builtin, cell, &converted);
  if (!variant_owns_nothing(cell)) VariantClear(&cell);
  if (!made) return false;
  // What the reads, the conversion and the assignment leave: the two member
  // calls and the built-in counted, the last status the built-in's, the
  // value in the variable.
  engine_state().m_fusedMemberCalls += 2;
  ++m_run.m_directBuiltins;
  m_run.m_err->m_hr = S_OK;
  if (!variant_owns_nothing(*target)) VariantClear(target);
  std::memcpy(target, &converted, sizeof(VARIANT));
  m_run.m_pc = f.end + 1;
  return true;
}
