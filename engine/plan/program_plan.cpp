// The plans of a unit tree: made once, when a tree is first linked, over
// the words resolution left; and the member directory a class's objects
// fill as their names are asked.
#include "engine/plan/program_plan.h"

#include <algorithm>

#include "engine/plan/plan_stages.h"

namespace {

void drop_plan(ProgramPlan* plan) noexcept { delete plan; }

// Past the line feeds and colons that open the unit's body.
uint64_t body_start_of(const CProgram& program) noexcept {
  const CodeEntry* first = program.code.data();
  const CodeEntry* end = first + program.code.size();
  const CodeEntry* e = first;
  while (e != end && (e->word == Word::NewLine || e->word == Word::Colon)) ++e;
  return static_cast<uint64_t>(e - first);
}

// Class_Initialize and Class_Terminate run whether they are Public or Private.
bool is_lifecycle_procedure(iwstring_view name) noexcept {
  return name == iwstring_view(L"class_initialize") || name == iwstring_view(L"class_terminate");
}

}  // namespace

void make_plans(CProgram& program) {
  // A tree never grows once parsed, and its plans are made all at once: a
  // unit with a plan has a tree of planned units below it.
  if (program.plan) return;
  auto plan = std::make_unique<ProgramPlan>();
  compile_fused(program, *plan);
  compile_skips(program, *plan);
  plan->bodyStart = body_start_of(program);
  plan->dumps = std::any_of(program.code.begin(), program.code.end(),
                            [](const CodeEntry& e) { return e.word == Word::Dump; });
  program.plan.hold(plan.release(), drop_plan);
  mark_entry_facts(program);
  for (auto& [n, p] : program.procedures) make_plans(*p.program);
  for (auto& [n, p] : program.propertyLets) make_plans(*p.program);
  for (CProgram* c : program.closures) make_plans(*c);
  for (auto& [n, c] : program.classes) make_plans(*c);
}

CProgram* public_procedure(const NameMap<CProgram::Procedure>& table, iwstring_view name) {
  auto it = table.find(name);
  if (it == table.end()) return nullptr;
  if (it->second.flags != 0 && !is_lifecycle_procedure(name)) return nullptr;
  return it->second.program;
}

std::size_t member_entry(CProgram& program, iwstring_view member) {
  ProgramPlan& plan = *program.plan;
  auto known = plan.memberIndex.find(member);
  if (known != plan.memberIndex.end()) return known->second;
  ProgramPlan::MemberName entry{false, 0, nullptr, nullptr, nullptr};
  auto dim = program.variables.find(member);
  // Private member variables stay hidden from outside callers.
  if (dim != program.variables.end() && dim->second.flags == 0) {
    entry.variable = true;
    entry.slot = dim->second.slot;
  } else {
    entry.call = public_procedure(program.procedures, member);
    entry.put = public_procedure(program.propertyLets, member);
    if (!entry.call && !entry.put) return static_cast<std::size_t>(-1);
  }
  auto added = plan.memberIndex.emplace(iwstring(member), static_cast<uint32_t>(plan.memberNames.size())).first;
  entry.name = added->first.c_str();
  try {
    plan.memberNames.push_back(entry);
  } catch (...) {
    plan.memberIndex.erase(added);
    throw;
  }
  return added->second;
}

void find_lifecycle(CProgram& program) {
  auto find = [&](const wchar_t* procedure) -> CProgram* {
    auto it = program.procedures.find(iwstring_view(procedure));
    return it == program.procedures.end() ? nullptr : it->second.program;
  };
  ProgramPlan& plan = *program.plan;
  plan.lifecycle[0] = find(L"class_initialize");
  plan.lifecycle[1] = find(L"class_terminate");
  plan.lifecycleFor = program.procedures.size() + 1;
}
