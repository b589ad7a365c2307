// The binding of a linked unit's fused statements: where each operand finds
// its slot, which statements calling other objects were linked as they
// expect, and which run a script procedure from inside themselves.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "engine/builtins/builtins.h"
#include "engine/builtins/vbscript_library.h"
#include "engine/plan/fused_steps.h"
#include "engine/plan/plan_stages.h"

namespace {

// Settles where each operand of a linked unit's statements finds its slot.
void plan_fused_slots(CProgram& program) {
  const CodeEntry* code = program.code.data();
  // Where the statements' procedure reaches its parent's variables (as variable_slot decides by the running
  // program).
  const bool page_level = program.parent && program.parent == program.root;
  for (FusedStatement& f : program.plan->fused) {
    for (uint8_t k : f.operands) {
      FusedStatement::Step& step = f.steps[k];
      const CodeEntry& e = code[step.entry];
      // As fused_step_slot and fused_variable decide when they run.
      if ((step.object && e.word == Word::AtExt) || step.name == NameKind::Literal || e.word == Word::AtLiteral)
        step.from = FusedStatement::EntrySlot;
      else if (step.name == NameKind::At)
        step.from = e.word == Word::At ? FusedStatement::NamedSlot : FusedStatement::NoSlot;
      else if (is_variable(step.name) && step.slot == e.value.ullVal)
        step.from = step.name == NameKind::PDim && !page_level ? FusedStatement::MemberSlot
                                                               : FusedStatement::VariableSlot;
      else
        step.from = FusedStatement::FindSlot;
      step.literal = step.from == FusedStatement::EntrySlot && !step.object;
      step.appended = step.literal && k + 1u < f.steps.size() && f.steps[k + 1u].op == FusedStatement::Concat;
    }
  }
}

// Whether the names the steps of an expression that calls other objects
// rely on were linked as they expect.
bool calls_bound(const FusedStatement& f, const std::vector<CodeEntry>& entries, bool library) {
  const CodeEntry* code = entries.data();
  for (const FusedStatement::Step& step : f.steps) {
    if (step.op == FusedStatement::CallBuiltin) {
      const CodeEntry& callee = code[step.entry];
      if (!library || !plain_builtin(static_cast<DISPID>(step.slot)) || callee.word != Word::AtEnv ||
          callee.value.llVal != static_cast<DISPID>(step.slot))
        return false;
    } else if (step.op == FusedStatement::Lookup && step.slot != FusedStatement::DefaultMember) {
      // The member as linking left it: asked when it runs, or bound to a
      // named item's id and called with its list.
      const CodeEntry& name = code[step.entry];
      bool open = step.args != 0;
      if (name.word != Word::At && (name.word != Word::AtExtDisp || !open)) return false;
    }
  }
  return true;
}

// Whether a statement that calls no other object may run the activation of
// the one script Function it calls from inside its expression: an
// assignment or an If, whose stack below the expression the layout holds,
// with every name bound when linked (a name looked up when it runs may find
// another variable once the Function has run).
bool nests_call(const FusedStatement& f, const std::vector<CodeEntry>& code, bool library) {
  if ((f.kind != FusedStatement::Compute && f.kind != FusedStatement::Test &&
       f.kind != FusedStatement::ProcedureCall) ||
      !f.scriptCalls || !calls_bound(f, code, library))
    return false;
  std::size_t calls = 0;
  for (const FusedStatement::Step& step : f.steps) {
    if (step.op == FusedStatement::CallScript) ++calls;
    if (step.op == FusedStatement::Lookup || step.op == FusedStatement::CallMember ||
        (step.op == FusedStatement::Operand && code[step.entry].word == Word::At))
      return false;
  }
  return calls == 1;
}

// The runner of a statement that calls other objects whose steps are of
// its shape (the values are the runner's to check when it runs).
FusedStatement::Form link_compute_form(const FusedStatement& f) {
  using S = FusedStatement;
  const std::vector<S::Step>& steps = f.steps;
  if (!f.calls || f.lead) return S::General;
  // The object variable, its default member with one text written in the
  // program, a member without arguments of what that gives, the built-in.
  if (steps.size() == 7 && f.bound && !f.names && steps[0].op == S::Operand && !steps[0].literal &&
      steps[0].object && steps[1].op == S::Lookup && steps[1].slot == S::DefaultMember && steps[1].cell &&
      steps[2].literal && steps[3].op == S::CallMember && steps[3].chained && steps[3].below == 0 &&
      steps[4].op == S::Lookup && steps[5].op == S::CallMember && steps[5].below == steps[3].below &&
      steps[6].op == S::CallBuiltin && steps[6].args == 1)
    return S::CellConversion;
  // The object variable, an asked member, its call without arguments.
  if (steps.size() == 3 && steps[0].op == S::Operand && !steps[0].literal && steps[1].op == S::Lookup &&
      steps[1].slot != S::DefaultMember && steps[2].op == S::CallMember && steps[2].direct && !steps[2].chained &&
      steps[2].count == steps[2].inst + 1u)
    return S::OwnGetter;
  // The text variable, the array, its element, the element's method, "&".
  if (steps.size() == 8 && steps[0].op == S::Operand && !steps[0].literal && !steps[0].object &&
      steps[1].op == S::Operand && !steps[1].literal && steps[2].op == S::Lookup &&
      steps[2].slot == S::DefaultMember && !steps[2].wholeArgument && steps[3].op == S::Operand &&
      steps[4].op == S::CallMember && steps[4].args == 1 && steps[5].op == S::Lookup &&
      steps[5].slot != S::DefaultMember && steps[6].op == S::CallMember && steps[6].direct &&
      steps[6].count == steps[6].inst + 1u && steps[7].op == S::Concat)
    return S::ElementMethod;
  return S::General;
}

}  // namespace

void bind_fused_calls(CProgram& program, bool library) {
  plan_fused_slots(program);
  for (FusedStatement& f : program.plan->fused) {
    f.pair = (f.kind == FusedStatement::Compute || f.kind == FusedStatement::Assign) && !f.calls &&
             f.steps.size() == 3 && f.steps[0].op == FusedStatement::Operand &&
             f.steps[1].op == FusedStatement::Operand && f.steps[2].op >= FusedStatement::Add &&
             f.steps[2].op <= FusedStatement::Multiply;
    f.copies = f.copies || (f.pair && f.kind == FusedStatement::Compute);
    f.numbers = (f.kind == FusedStatement::Compute || f.kind == FusedStatement::Assign) && !f.calls && !f.pair &&
                f.steps.size() > 3 && f.steps.size() <= kFusedMaxSteps &&
                std::all_of(f.steps.begin(), f.steps.end(), [](const FusedStatement::Step& step) {
                  return step.op == FusedStatement::Operand ||
                         (step.op >= FusedStatement::Add && step.op <= FusedStatement::Modulo);
                });
    f.texts = f.kind == FusedStatement::Compute && !f.calls && !f.chain && f.steps.size() >= 3 &&
              f.steps.size() <= kFusedMaxSteps && f.steps[0].op == FusedStatement::Operand &&
              f.steps[1].op == FusedStatement::Operand &&
              std::all_of(f.steps.begin() + 2, f.steps.end(), [](const FusedStatement::Step& step) {
                return step.op == FusedStatement::Operand || step.op == FusedStatement::Concat;
              });
    if (!f.calls) continue;
    f.bound = calls_bound(f, program.code, library);
    // Names still looked up when they run are bound before the first call.
    f.names = false;
    for (const FusedStatement::Step& step : f.steps)
      f.names = f.names || (step.op == FusedStatement::Operand && program.code[step.entry].word == Word::At);
    f.form = link_compute_form(f);
  }
}

namespace {

// Whether `callee` runs from inside a statement as an activation of its own:
// not a body of one statement assigning the result (which may be computed
// where it is called, without one), no native code (the entries' call runs
// that), no _DUMP_ (which shows the stack below the call as the entries
// hold it).
bool runs_nested(const CProgram& callee) {
  if (!callee.plan || callee.plan->compiled || callee.plan->dumps) return false;
  const std::vector<CodeEntry>& code = callee.code;
  const uint64_t start = callee.plan->bodyStart;
  if (start >= code.size() || !code[start].fused) return true;
  const FusedStatement& first = callee.plan->fused[code[start].fused - 1];
  return first.end + 1 >= code.size() || code[first.end + 1].word != Word::EndOfCode ||
         first.targetName != NameKind::Dim || code[first.target].value.ullVal != 0;
}

// Marks the variables that are whole arguments of statement f's CallScript
// step: each is passed by its reference whatever it holds (an object, an
// array), as the words pass it, so its value is not checked before the call.
void pass_whole_arguments(FusedStatement& f) {
  std::vector<std::size_t> made;  // the step that made each value of the walk
  for (std::size_t k = 0; k < f.steps.size(); ++k) {
    const FusedStatement::Step& step = f.steps[k];
    const std::size_t taken = values_taken(step);
    if (taken > made.size()) return;
    if (step.op == FusedStatement::CallScript)
      for (std::size_t a = made.size() - taken; a < made.size(); ++a) {
        FusedStatement::Step& arg = f.steps[made[a]];
        if (arg.op == FusedStatement::Operand && !arg.literal && !arg.byValue && is_variable(arg.name))
          arg.object = true;
      }
    made.resize(made.size() - taken);
    made.push_back(k);
  }
}

}  // namespace

void mark_nested_calls(CProgram& program, bool library) {
  const std::vector<CodeEntry>& code = program.code;
  for (FusedStatement& f : program.plan->fused) {
    if (f.calls || !nests_call(f, code, library)) continue;
    for (const FusedStatement::Step& step : f.steps)
      if (step.op == FusedStatement::CallScript && code[step.entry].word == Word::AtFunc &&
          runs_nested(*static_cast<const CProgram*>(code[step.entry].value.byref))) {
        // Its steps run as those of a statement that calls: its operands
        // found as they are read, what follows the call left to the
        // entries where it cannot be applied.
        f.calls = true;
        f.bound = true;
      }
    if (f.calls) pass_whole_arguments(f);
  }
}
