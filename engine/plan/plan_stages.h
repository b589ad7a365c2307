// The stages that make a unit's plan (make_plans runs them in this order)
// and that link runs again once names are bound.
#pragma once

#include "engine/plan/program_plan.h"

// Finds the statements of the unit's code that fuse, over the resolved words,
// and marks their entries (CodeEntry::fused).
void compile_fused(CProgram& program, ProgramPlan& plan);
// Fills the plan's skip targets.
void compile_skips(const CProgram& program, ProgramPlan& plan);
// Sets every entry's EntryFact bits from the words around it; run when the
// plan is made and again after link, which rewrites words.
void mark_entry_facts(CProgram& program) noexcept;
// Marks, once names are bound, how each fused statement's operands find their
// slots and which of the unit's expressions find their calls bound
// (`library`: the linking processor has the built-in library).
void bind_fused_calls(CProgram& program, bool library);
// Once every unit is linked: compiles `X = <expression>` and `If
// <expression> Then` statements calling script Functions (names bound to
// procedures) into computed statements; true when any changed.
bool compile_script_calls(CProgram& program);
// Once every unit is linked and has its native code: marks the statements
// whose script Function runs as an activation from inside them as ones
// that call (FusedStatement::calls).
void mark_nested_calls(CProgram& program, bool library);
