// The instruction table: what each instruction of the set
// (engine/plan/instruction_set.h) runs, as a member of the interpreter. A
// pending instruction on the value stack points at its slot here.
#pragma once

#include <array>

#include "engine/plan/instruction_set.h"
#include "kel.h"

class CProcessor;

// A pending instruction on the value stack; it receives its own stack entry.
using Instruction = bool (CProcessor::*)(VARIANT* self);

// The instruction table itself, by Inst (constant-initialised: no guard on the hot path).
extern const std::array<Instruction, kInstSlots> kInstTable;
// The slot of an instruction; identity of a pending instruction is its slot.
inline const Instruction* inst_slot(Inst i) noexcept { return &kInstTable[static_cast<int>(i)]; }
// Position of a slot in the table; kInstSlots for an address that is no slot.
inline int inst_index(const Instruction* slot) noexcept {
  const Instruction* first = kInstTable.data();
  if (slot < first || slot >= first + kInstSlots) return kInstSlots;
  return static_cast<int>(slot - first);
}
// Name for dumps ("INST_op_copy" ...).
inline const wchar_t* inst_name(const Instruction* slot) noexcept {
  int i = inst_index(slot);
  return i < kInstSlots ? kInstructionSet[i].name : L"-";
}
// Binding priority of a pending instruction; 99 for an address that is no slot.
inline int inst_priority(const Instruction* slot) noexcept {
  int i = inst_index(slot);
  return i < kInstSlots ? kInstPriorities[i] : 99;
}
