// The plan of a parsed unit (ProgramPlan): what link and the fast tiers make
// of a CProgram, apart from what the parser found. Link makes one per unit
// the first time the unit is linked (make_plans) and the unit carries it
// until it is freed; everything here is the run side's to read and, for
// the caches found as calls come, to fill.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/name_map.h"
#include "engine/front/program.h"
#include "engine/plan/compiled_functions.h"
#include "engine/plan/fused_statements.h"

struct ProgramPlan {
  // Where an activation starts: past the line feeds and colons that open
  // the unit's body, which reduce nothing on the activation's fresh ground.
  uint64_t bodyStart = 0;
  // The fused statements of the unit's code, found by CodeEntry::fused.
  std::vector<FusedStatement> fused;
  // Beside the code: for each entry and each skip family, the next entry
  // after it that a skip of that family reacts to (code.size() when none),
  // so a skip goes there in one step instead of walking the entries between.
  std::vector<std::array<uint32_t, kSkipFamilies>> skipTargets;
  // Beside the code, for the entries after which an If or Select block's
  // skip starts, where it stops: at a Then, the Else, ElseIf or End If of
  // its block; at an Else or ElseIf, its block's End If; at the end of a
  // Case line, the next Case, Case Else or End Select; at a Case or Case
  // Else, its End Select. kNoBranchEnd elsewhere and for blocks never closed.
  static constexpr uint32_t kNoBranchEnd = ~uint32_t{0};
  std::vector<uint32_t> branchEnds;

  // The steps of each fused statement laid out on numbers alone, by the
  // statement's place in `fused` (numbers_or_compute); grown as they are laid out.
  std::vector<std::vector<NumberStep>> numberSteps;

  // Its fused statement's number when the unit's body is one computed
  // assignment of its result that a call may make without a run
  // (getter_statement), 0 when it is not; ~0 until the first call asks.
  uint32_t getterStatement = ~uint32_t{0};
  // The same for a Function whose one computed assignment of its result
  // reads its parameters (frameless_statement): a call of it inside a
  // computed expression is made without an activation.
  uint32_t framelessStatement = ~uint32_t{0};
  // That statement is only "+", "-" and "*" on its operands.
  bool framelessNumbers = false;
  // That statement, or the getter's, is only "&" of texts written in the
  // program, parameters and the object's variables (joins_texts_only).
  bool framelessText = false;
  bool getterText = false;
  // The pieces of that statement's chain of "&" when each is a text, a
  // variable, a text member's result or FormatNumber (getter_pieces);
  // getterPiecesState: 0 until asked, 1 when they are, 2 when not.
  std::vector<GetterPiece> getterPieces;
  uint8_t getterPiecesState = 0;

  // The unit's code holds _DUMP_, which shows the stack as the entries hold
  // it: calls of it are the entries' (runs_nested).
  bool dumps = false;

  // Native code of a pure integer function, compiled after link (null when
  // the function is not one); compiledState tells whether it was tried.
  std::unique_ptr<CompiledFunction> compiled;
  uint8_t compiledState = 0;
  // Calls left that go to the entries without trying the native code, set
  // when a call's native code gave up on a value (kNativeSkips): a global
  // that holds a fraction would make every call try, give up, then run.
  uint8_t nativeSkips = 0;
  static constexpr uint8_t kNativeSkips = 64;
  // A unit one of whose procedures (a class's methods) got native code: a
  // member call of a class without any looks for none.
  bool compiledMethods = false;

  // What the names asked of objects made from this unit (script-class
  // instances) stand for in the unit itself, found once for every object:
  // a public member variable's slot, or its public procedures. memberIndex
  // maps a name to its entry of memberNames; names the unit does not know
  // are never entered (an object may find them in its global list).
  struct MemberName {
    bool variable;  // a public member variable (slot)
    uint64_t slot;
    CProgram* call;  // not counted: procedures of the unit
    CProgram* put;
    const wchar_t* name;  // the key in memberIndex, as first asked
  };
  NameMap<uint32_t> memberIndex;
  std::vector<MemberName> memberNames;
  // Class_Initialize (slot 0) and Class_Terminate (slot 1), public or
  // private; null when the unit has none. Found once per set of procedures,
  // not once per object made or destroyed.
  CProgram* lifecycle[2] = {nullptr, nullptr};
  std::size_t lifecycleFor = 0;  // procedures.size() + 1 when `lifecycle` was found
};

// Gives every unit of the tree under `program` its plan, when it has none:
// fused shapes, skip targets and entry facts over the resolved words.
void make_plans(CProgram& program);

// The procedure `name` of `table` that answers callers outside the unit: a
// public one, or Class_Initialize and Class_Terminate whatever they are.
CProgram* public_procedure(const NameMap<CProgram::Procedure>& table, iwstring_view name);
// The entry of `member` in the member directory of `program`'s plan
// (entered now if the unit knows it); npos when none.
std::size_t member_entry(CProgram& program, iwstring_view member);
void find_lifecycle(CProgram& program);
// Class_Initialize (false) or Class_Terminate (true) of a class unit, public
// or private; null when it has none. Answered inline once found.
inline CProgram* lifecycle_procedure(CProgram& program, bool terminate) {
  ProgramPlan& plan = *program.plan;
  if (plan.lifecycleFor != program.procedures.size() + 1) find_lifecycle(program);
  return plan.lifecycle[terminate ? 1 : 0];
}
