// Computed statements of numbers (`t = t + AddTax(i * 0.5, 0.2)`) run on
// flat steps over plain numbers: no computed values to own or release, and
// each call of a one-statement Function of numbers made by its body's steps
// standing where the call stands, on the arguments already on top. The
// steps give what the computed steps give (quick_arithmetic's and
// frameless_numbers' rules) or decline before anything is changed.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/base/integer_values.h"
#include "engine/base/values.h"
#include "engine/run/err_object.h"
#include "engine/run/fast/fused_run_shared.h"  // read_through
#include "engine/run/processor.h"

namespace {

// The most values the steps hold at once: deeper statements take the computed steps.
constexpr std::size_t kNumberDepth = 32;
// Declines in a row after which a statement is no longer tried this way
// (a variable that keeps a text, say): a decline costs a few reads only.
constexpr uint8_t kNumberMisses = 64;

// A number as its VARIANT holds it: the type and the eight value bytes.
struct Number {
  VARTYPE vt;
  int64_t bits;
};

bool is_number(VARTYPE vt) { return vt == VT_R8 || is_integer_of_any_width(vt); }

double as_double(const Number& n) {
  switch (n.vt) {
    case VT_R8:
      return std::bit_cast<double>(n.bits);
    case VT_UI1:
      return static_cast<double>(static_cast<uint8_t>(n.bits));
    case VT_I2:
      return static_cast<double>(static_cast<int16_t>(n.bits));
    default:
      // VT_I8, and a VT_I4, which carries all 64 bits (integer_value).
      return static_cast<double>(n.bits);
  }
}

// `op` on l and r into l, as quick_arithmetic makes it: two VT_I8 as whole
// numbers unless the result leaves 64 bits (or \ and Mod fail), a Double
// beside a Double or a whole number of any width as a finite Double, -0 as
// 0 (+, -, * only). False for anything else, which the operator's
// instruction takes (a narrow pair, an overflow to promote or report).
[[gnu::always_inline]] inline bool apply(FusedStatement::Op op, Number& l, const Number& r) {
  if (l.vt == VT_I8 && r.vt == VT_I8) return fused_apply(op, l.bits, r.bits, &l.bits);
  if (op > FusedStatement::Multiply || (l.vt != VT_R8 && r.vt != VT_R8)) return false;
  const double a = as_double(l), b = as_double(r);
  const double made = op == FusedStatement::Add ? a + b : op == FusedStatement::Subtract ? a - b : a * b;
  if (!std::isfinite(made)) return false;
  l.vt = VT_R8;
  l.bits = std::bit_cast<int64_t>(made + 0.0);
  return true;
}

bool is_arithmetic(FusedStatement::Op op) { return op >= FusedStatement::Add && op <= FusedStatement::Modulo; }

// Whether a body's operand reads one of the procedure's parameters (whose
// slots follow the result's: frameless_statement checked that order).
bool reads_parameter(const FusedStatement::Step& step, std::size_t parameters) {
  return step.from == FusedStatement::VariableSlot && step.name == NameKind::Dim && step.slot >= 1 &&
         step.slot <= parameters;
}

// The steps of a call of `name` (the caller's entry `entry`) with `args`
// arguments: the call's guard, its body's steps, the return. False when the
// callee is not a Function whose one statement is "+", "-" and "*" on its
// parameters and numbers written in it.
bool lay_out_call(const CodeEntry& name, uint32_t entry, uint8_t args, std::vector<NumberStep>& steps,
                  bool* operated) {
  if (name.word != Word::AtFunc || !name.value.byref) return false;
  auto* procedure = static_cast<CProgram*>(name.value.byref);
  const ProgramPlan& plan = *procedure->plan;
  const FusedStatement* body = plan.framelessStatement == ~uint32_t{0} ? CProcessor::frameless_statement(procedure)
                               : plan.framelessStatement ? &plan.fused[plan.framelessStatement - 1]
                                                         : nullptr;
  const std::size_t parameters = procedure->parameters.size();
  if (!body || !plan.framelessNumbers || parameters != args) return false;
  NumberStep call{NumberStep::Call};
  call.index = args;
  call.entry = entry;
  call.room = body->room;
  call.procedure = procedure;
  call.serial = procedure->serial;
  steps.push_back(call);
  for (const FusedStatement::Step& step : body->steps) {
    NumberStep made{NumberStep::Operator};
    if (step.op != FusedStatement::Operand) {
      made.op = step.op;
    } else if (reads_parameter(step, parameters)) {
      made.kind = NumberStep::Argument;
      made.index = static_cast<uint8_t>(step.slot - 1);
    } else {
      // A literal (frameless_numbers reads no other operand).
      const VARIANT& value = procedure->code[step.entry].value;
      if (step.from != FusedStatement::EntrySlot || !is_number(value.vt)) return false;
      made.kind = NumberStep::Constant;
      made.vt = value.vt;
      made.bits = value.llVal;
    }
    steps.push_back(made);
  }
  // Its operators set the status, as frameless_result records it.
  *operated = *operated || body->steps.size() > 1;
  steps.push_back(NumberStep{NumberStep::Return});
  return true;
}

// The most values `steps` hold at once; 0 when they do not leave one value.
std::size_t depth_of(const std::vector<NumberStep>& steps) {
  std::size_t depth = 0, most = 0, base = 0, args = 0;
  for (const NumberStep& step : steps) {
    switch (step.kind) {
      case NumberStep::Read:
      case NumberStep::Constant:
      case NumberStep::Argument:
        ++depth;
        break;
      case NumberStep::Operator:
        if (depth < 2) return 0;
        --depth;
        break;
      case NumberStep::Call:
        if (depth < step.index) return 0;
        base = depth - step.index;
        args = step.index;
        break;
      case NumberStep::Return:
        // The arguments and the body's one value.
        if (depth != base + args + 1) return 0;
        depth = base + 1;
        break;
    }
    if (depth > most) most = depth;
  }
  return depth == 1 ? most : 0;
}

}  // namespace

bool CProcessor::lay_out_numbers(const FusedStatement& f, const CodeEntry* code) {
  f.numbersState = 2;
  if (f.kind != FusedStatement::Compute || f.calls || !f.scriptCalls) return false;
  std::vector<NumberStep> steps;
  bool operated = false;
  for (std::size_t k = 0; k < f.steps.size(); ++k) {
    const FusedStatement::Step& step = f.steps[k];
    if (step.op == FusedStatement::Operand) {
      if (step.object) return false;
      NumberStep read{NumberStep::Read};
      read.index = static_cast<uint8_t>(k);
      steps.push_back(read);
    } else if (is_arithmetic(step.op)) {
      NumberStep made{NumberStep::Operator};
      made.op = step.op;
      steps.push_back(made);
      operated = true;
    } else if (step.op != FusedStatement::CallScript ||
               !lay_out_call(code[step.entry], step.entry, step.args, steps, &operated)) {
      return false;
    }
  }
  const std::size_t depth = depth_of(steps);
  if (depth == 0 || depth > kNumberDepth) return false;
  f.numberSteps = std::move(steps);
  f.numberStatus = operated;
  f.numbersState = 1;
  return true;
}

// What call_frameless asks before a call: the Function still bound to the
// name, and nothing that makes the entries' call end otherwise (an
// interrupt, stacks at their limits).
bool CProcessor::may_call_numbers(const NumberStep& step, const CodeEntry* code) const noexcept {
  const CodeEntry& name = code[step.entry];
  return name.word == Word::AtFunc && name.value.byref == step.procedure &&
         static_cast<const CProgram*>(step.procedure)->serial == step.serial && !m_run.m_pendingLayout &&
         m_run.m_interrupt->load(std::memory_order_relaxed) == 0 &&
         m_run.scope.size() + 1 < m_run.scope.capacity() && m_run.onerr.size() + 1 < m_run.onerr.capacity() &&
         m_run.stack.size() + 8 + step.room < m_run.stack.capacity();
}

bool CProcessor::number_statement(const FusedStatement& f, VARIANT* const* slots, VARIANT* target) {
  if (f.numbersState != 1 && (f.numbersState == 2 || !lay_out_numbers(f, m_run.m_pp->code.data()))) return false;
  const CodeEntry* code = m_run.m_pp->code.data();
  Number values[kNumberDepth];
  std::size_t depth = 0, base = 0;
  uint64_t calls = 0;
  for (const NumberStep& step : f.numberSteps) {
    switch (step.kind) {
      case NumberStep::Read: {
        const VARIANT* v = read_through(slots[1 + step.index]);
        if (!v || !is_number(v->vt)) goto declined;
        values[depth++] = Number{v->vt, v->llVal};
        break;
      }
      case NumberStep::Constant:
        values[depth++] = Number{step.vt, step.bits};
        break;
      case NumberStep::Argument:
        values[depth] = values[base + step.index];
        ++depth;
        break;
      case NumberStep::Operator:
        if (!apply(static_cast<FusedStatement::Op>(step.op), values[depth - 2], values[depth - 1])) goto declined;
        --depth;
        break;
      case NumberStep::Call:
        if (!may_call_numbers(step, code)) goto declined;
        base = depth - step.index;
        ++calls;
        break;
      case NumberStep::Return:
        values[base] = values[depth - 1];
        depth = base + 1;
        break;
    }
  }
  // Stored as the computed steps store a result they made.
  if (!variant_owns_nothing(*target)) VariantClear(target);
  target->vt = values[0].vt;
  target->wReserved1 = target->wReserved2 = target->wReserved3 = 0;
  target->llVal = values[0].bits;
  if (f.numberStatus) m_run.m_err->m_hr = S_OK;
  m_run.m_framelessCalls += calls;
  ++m_run.m_numberStatements;
  if (f.numberMisses) f.numberMisses = 0;
  m_run.m_pc = f.end + 1;
  return true;
declined:
  if (++f.numberMisses >= kNumberMisses) f.numbersState = 2;
  return false;
}
