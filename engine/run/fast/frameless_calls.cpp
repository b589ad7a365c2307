// Calls of one-statement script Functions inside computed expressions, made
// without an activation: the body's statement is computed on the argument
// values where the caller's steps left them (a CallScript step).
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/integer_values.h"
#include "engine/run/fast/fused_run_shared.h"  // operand_at, reads_parameter
#include "engine/run/fast/run_access_forward.h"

namespace {

// Whether a body's steps are only its parameters, literals and "+", "-",
// "*" (those its numbers may be computed on at once: frameless_numbers).
bool arithmetic_only(const FusedStatement& f, std::size_t parameters) {
  for (const FusedStatement::Step& step : f.steps) {
    if (step.op == FusedStatement::Operand
            ? step.object || (!reads_parameter(step, parameters) && step.from != FusedStatement::EntrySlot)
            : step.op != FusedStatement::Add && step.op != FusedStatement::Subtract &&
                  step.op != FusedStatement::Multiply)
      return false;
  }
  return true;
}

// A body of "+", "-" and "*" on Doubles and whole numbers computed on its
// values at once, each operator as the computed steps' quick case makes it:
// two VT_I8 as whole numbers unless the result leaves them, a Double beside
// a Double or a whole number of any width as a Double, finite, -0 as 0.
// False, with nothing made, for any other value or result, which the steps
// take as they always do. quick_arithmetic's rules, written on the values in
// place: calling it with its temporaries cost 37 instructions a call more.
bool frameless_numbers(const FusedStatement& f, const VARIANT* const* args, const CodeEntry* code, VARIANT* result) {
  VARIANT values[kFusedMaxComputed];
  std::size_t depth = 0;
  for (const FusedStatement::Step& step : f.steps) {
    if (step.op == FusedStatement::Operand) {
      // A parameter, or a literal (arithmetic_only took no other operand).
      const VARIANT* v = step.from == FusedStatement::EntrySlot ? &code[step.entry].value
                                                                : read_through(args[step.slot - 1]);
      if (!v || (v->vt != VT_R8 && !is_integer_of_any_width(v->vt))) return false;
      std::memcpy(&values[depth++], v, sizeof(VARIANT));
      continue;
    }
    VARIANT& l = values[depth - 2];
    const VARIANT& r = values[depth - 1];
    --depth;
    if (l.vt == VT_I8 && r.vt == VT_I8) {
      int64_t whole = 0;
      if (!fused_apply(step.op, l.llVal, r.llVal, &whole)) return false;
      l.llVal = whole;
      continue;
    }
    if (l.vt != VT_R8 && r.vt != VT_R8) return false;
    const double a = l.vt == VT_R8 ? l.dblVal : static_cast<double>(integer_value(l));
    const double b = r.vt == VT_R8 ? r.dblVal : static_cast<double>(integer_value(r));
    const double made = step.op == FusedStatement::Add ? a + b : step.op == FusedStatement::Subtract ? a - b : a * b;
    if (!std::isfinite(made)) return false;
    l.vt = VT_R8;
    l.dblVal = made + 0.0;
  }
  std::memset(result, 0, sizeof(VARIANT));
  result->vt = values[0].vt;
  result->llVal = values[0].llVal;
  return true;
}

}  // namespace

// Asked once per procedure (call_frameless reads the answer kept in its plan).
const FusedStatement* PlanRunner::frameless_statement(CProgram* procedure) noexcept {
  procedure->plan->framelessStatement = 0;
  const std::vector<CodeEntry>& code = procedure->code;
  const uint64_t start = body_start(procedure);
  const std::size_t parameters = procedure->parameters.size();
  if (parameters == 0 || start >= code.size() || !code[start].fused) return nullptr;
  // Each parameter's slot follows the result's, in order: a step reading
  // slot s reads the call's argument s - 1.
  for (std::size_t p = 0; p < parameters; ++p) {
    auto dim = procedure->variables.find(procedure->parameters[p]);
    if (dim == procedure->variables.end() || dim->second.slot != p + 1) return nullptr;
  }
  const FusedStatement& f = procedure->plan->fused[code[start].fused - 1];
  // The statement is the whole body, and calls nothing that could run
  // script or call back into this one.
  if ((f.kind != FusedStatement::Compute && f.kind != FusedStatement::Assign) || f.calls || f.names ||
      f.scriptCalls || f.end + 1 >= code.size() || code[f.end + 1].word != Word::EndOfCode || code[f.end + 1].fused)
    return nullptr;
  // It assigns the result and reads no local and not the result itself,
  // which only an activation has.
  if (f.targetName != NameKind::Dim || code[f.target].value.ullVal != 0) return nullptr;
  for (uint8_t k : f.operands) {
    const FusedStatement::Step& step = f.steps[k];
    const bool frameless = reads_parameter(step, parameters) || step.from == FusedStatement::EntrySlot ||
                           step.from == FusedStatement::MemberSlot ||
                           (step.from == FusedStatement::VariableSlot && step.name != NameKind::Dim);
    if (!frameless) return nullptr;
  }
  procedure->plan->framelessStatement = code[start].fused;
  procedure->plan->framelessNumbers = arithmetic_only(f, parameters);
  procedure->plan->framelessText = joins_texts_only(f, parameters, code.data());
  return &f;
}

bool PlanRunner::call_frameless(const FusedStatement::Step& step, const CodeEntry& name, const VARIANT* const* args,
                                ComputeRun& run) {
  if (name.word != Word::AtFunc) return false;
  auto* procedure = static_cast<CProgram*>(name.value.byref);
  if (!procedure) return false;
  // Found at the first call; read here without a call after that.
  const ProgramPlan& plan = *procedure->plan;
  const FusedStatement* f = frameless_body(procedure);
  if (!f || procedure->parameters.size() != step.args || !frameless_call_fits(f->room)) return false;
  if (plan.framelessNumbers) {
    VARIANT value;
    if (frameless_numbers(*f, args, procedure->code.data(), &value)) {
      frameless_result(step.args, value, f->steps.size() > 1, run);
      ++m_run.m_framelessCalls;
      return true;
    }
  }
  if (plan.framelessText) {
    if (BSTR joined = join_text_operands(*f, args, procedure->code.data())) {
      VARIANT value;
      std::memset(&value, 0, sizeof value);
      value.vt = VT_BSTR;
      value.bstrVal = joined;
      frameless_result(step.args, value, true, run);
      ++m_run.m_framelessCalls;
      return true;
    }
  }
  struct PutBack {
    RunState& run;
    CProgram* pp;
    ~PutBack() { run.m_pp = pp; }
  } put_back{m_run, m_run.m_pp};
  // Operands read as the procedure's own entries read them.
  m_run.m_pp = procedure;
  CodeEntry* code = procedure->code.data();
  VARIANT* slots[1 + kFusedMaxComputed];
  slots[0] = nullptr;
  for (uint8_t k : f->operands) {
    const FusedStatement::Step& operand = f->steps[k];
    if (operand.from == FusedStatement::VariableSlot && operand.name == NameKind::Dim) {
      // A parameter is the argument as the call would pass it: a variable
      // through its reference, any other value as it lies; the body only
      // reads it, so ByVal and ByRef read alike.
      slots[1 + k] = const_cast<VARIANT*>(args[operand.slot - 1]);
    } else if (!(slots[1 + k] = operand_at(operand, code))) {
      return false;
    }
  }
  if (!compute_frameless_body(*f, slots, step.args, run)) return false;
  ++m_run.m_framelessCalls;
  return true;
}
