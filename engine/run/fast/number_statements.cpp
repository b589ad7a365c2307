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
#include <vector>

#include "engine/base/integer_values.h"
#include "engine/run/fast/fused_internal.h"  // plain_target, read_through

namespace {

// The most values the steps hold at once: deeper statements take the computed steps.
constexpr std::size_t kNumberDepth = 32;
// Declines in a row after which a statement is no longer tried this way
// (a variable that keeps a text, say): a decline costs a few reads only.
constexpr uint8_t kNumberMisses = 64;

bool is_number(VARTYPE vt) { return vt == VT_R8 || is_integer_of_any_width(vt); }

// The values on the steps' stack, kept as two arrays (types, value bytes)
// so that every move is of one field: a wide copy of a value just written
// field by field would wait for the stores to reach the cache.
struct Numbers {
  VARTYPE types[kNumberDepth];
  int64_t bits[kNumberDepth];
  double as_double(std::size_t k) const {
    switch (types[k]) {
      case VT_R8:
        return std::bit_cast<double>(bits[k]);
      case VT_UI1:
        return static_cast<double>(static_cast<uint8_t>(bits[k]));
      case VT_I2:
        return static_cast<double>(static_cast<int16_t>(bits[k]));
      default:
        // VT_I8, and a VT_I4, which carries all 64 bits (integer_value).
        return static_cast<double>(bits[k]);
    }
  }
  void move(std::size_t to, std::size_t from) {
    types[to] = types[from];
    bits[to] = bits[from];
  }
};

// `kOp` on values l and l + 1 into l, as quick_arithmetic makes it: two
// VT_I8 as whole numbers unless the result leaves 64 bits (or \ and Mod
// fail), a Double beside a Double or a whole number of any width as a
// finite Double, -0 as 0 (+, -, * only). False for anything else, which the
// operator's instruction takes (a narrow pair, an overflow to promote or
// report).
template <FusedStatement::Op kOp>
[[gnu::always_inline]] inline bool apply(Numbers& v, std::size_t l) {
  const VARTYPE lt = v.types[l], rt = v.types[l + 1];
  double a, b;
  if (lt == VT_R8 && rt == VT_R8) {
    // The commonest pair first.
    a = std::bit_cast<double>(v.bits[l]);
    b = std::bit_cast<double>(v.bits[l + 1]);
  } else if (lt == VT_I8 && rt == VT_I8) {
    return fused_apply(kOp, v.bits[l], v.bits[l + 1], &v.bits[l]);
  } else {
    if (kOp > FusedStatement::Multiply || (lt != VT_R8 && rt != VT_R8)) return false;
    a = v.as_double(l);
    b = v.as_double(l + 1);
  }
  const double made = kOp == FusedStatement::Add ? a + b : kOp == FusedStatement::Subtract ? a - b : a * b;
  if (!std::isfinite(made)) return false;
  v.types[l] = VT_R8;
  v.bits[l] = std::bit_cast<int64_t>(made + 0.0);
  return true;
}

bool is_arithmetic(FusedStatement::Op op) { return op >= FusedStatement::Add && op <= FusedStatement::Modulo; }
NumberStep::Kind operator_kind(FusedStatement::Op op) {
  return static_cast<NumberStep::Kind>(NumberStep::Add + (op - FusedStatement::Add));
}

// A number written in the program made a Constant step (read once, when
// laid out: it never changes); false, with `step` unchanged, for any other value.
bool as_constant(const VARIANT& value, NumberStep& step) {
  if (!is_number(value.vt)) return false;
  step.kind = NumberStep::Constant;
  step.vt = value.vt;
  step.bits = value.llVal;
  return true;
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
  const FusedStatement* body = PlanRunner::frameless_body(procedure);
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
    NumberStep made{NumberStep::Argument};
    if (step.op != FusedStatement::Operand) {
      if (!is_arithmetic(step.op)) return false;
      made.kind = operator_kind(step.op);
    } else if (reads_parameter(step, parameters)) {
      made.index = static_cast<uint8_t>(step.slot - 1);
    } else {
      // A literal (frameless_numbers reads no other operand).
      if (step.from != FusedStatement::EntrySlot || !as_constant(procedure->code[step.entry].value, made))
        return false;
    }
    steps.push_back(made);
  }
  // Its operators set the status, as frameless_result records it.
  *operated = *operated || body->steps.size() > 1;
  NumberStep back{NumberStep::Return};
  back.index = args;
  steps.push_back(back);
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
      case NumberStep::Add:
      case NumberStep::Subtract:
      case NumberStep::Multiply:
      case NumberStep::IntDivide:
      case NumberStep::Modulo:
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
        if (depth != base + args + 1 || step.index != args) return 0;
        depth = base + 1;
        break;
      case NumberStep::Done:
        return 0;
    }
    if (depth > most) most = depth;
  }
  return depth == 1 ? most : 0;
}

}  // namespace

bool PlanRunner::lay_out_numbers(const FusedStatement& f, CProgram& program) {
  f.numbersState = 2;
  const CodeEntry* code = program.code.data();
  ProgramPlan& plan = *program.plan;
  if (f.kind != FusedStatement::Compute || f.calls || !f.scriptCalls) return false;
  std::vector<NumberStep> steps;
  bool operated = false;
  for (std::size_t k = 0; k < f.steps.size(); ++k) {
    const FusedStatement::Step& step = f.steps[k];
    if (step.op == FusedStatement::Operand) {
      if (step.object) return false;
      NumberStep read{NumberStep::Read};
      read.index = static_cast<uint8_t>(k);
      // A number written in the program is read once, here: it never changes.
      if (step.literal && step.from == FusedStatement::EntrySlot) as_constant(code[step.entry].value, read);
      steps.push_back(read);
    } else if (is_arithmetic(step.op)) {
      steps.push_back(NumberStep{operator_kind(step.op)});
      operated = true;
    } else if (step.op != FusedStatement::CallScript ||
               !lay_out_call(code[step.entry], step.entry, step.args, steps, &operated)) {
      return false;
    }
  }
  const std::size_t depth = depth_of(steps);
  if (depth == 0 || depth > kNumberDepth) return false;
  steps.push_back(NumberStep{NumberStep::Done});
  if (plan.numberSteps.size() < plan.fused.size()) plan.numberSteps.resize(plan.fused.size());
  plan.numberSteps[&f - plan.fused.data()] = std::move(steps);
  f.numberStatus = operated;
  f.numbersState = 1;
  return true;
}

// What call_frameless asks before a call: the Function still bound to the
// name, and nothing that makes the entries' call end otherwise.
[[gnu::always_inline]] inline bool PlanRunner::may_call_numbers(const NumberStep& step,
                                                                const CodeEntry* code) const noexcept {
  const CodeEntry& name = code[step.entry];
  return name.word == Word::AtFunc && name.value.byref == step.procedure &&
         static_cast<const CProgram*>(step.procedure)->serial == step.serial && frameless_call_fits(step.room);
}

bool PlanRunner::numbers_or_compute(const FusedStatement& f, VARIANT* const* slots) {
  if (f.numbersState != 1 && (f.numbersState == 2 || !lay_out_numbers(f, *m_run.m_pp)))
    return fused_compute(f, slots);
  // The variable stored into, found as fused_compute finds it.
  VARIANT* target = plain_target(slots[0]);
  if (!target) return fused_compute(f, slots);
  const CodeEntry* code = m_run.m_pp->code.data();
  Numbers v;
  std::size_t top = 0;   // the next free value
  std::size_t base = 0;  // a call's first argument
  uint64_t calls = 0;
  const ProgramPlan& plan = *m_run.m_pp->plan;
  const NumberStep* step = plan.numberSteps[&f - plan.fused.data()].data();
  // Threaded dispatch: each step's code jumps straight to the next one's.
  static const void* const kLabels[] = {&&read,       &&constant, &&argument, &&add,          &&subtract, &&multiply,
                                        &&int_divide, &&modulo,   &&call,     &&return_value, &&done};
  static_assert(sizeof(kLabels) / sizeof(kLabels[0]) == NumberStep::Done + 1);
#define NEXT_STEP() goto* kLabels[(++step)->kind]
  goto* kLabels[step->kind];
read : {
  const VARIANT* value = read_through(slots[1 + step->index]);
  if (!value || !is_number(value->vt)) goto declined;
  v.types[top] = value->vt;
  v.bits[top++] = value->llVal;
  NEXT_STEP();
}
constant:
  v.types[top] = step->vt;
  v.bits[top++] = step->bits;
  NEXT_STEP();
argument:
  v.move(top++, base + step->index);
  NEXT_STEP();
add:
  if (!apply<FusedStatement::Add>(v, --top - 1)) goto declined;
  NEXT_STEP();
subtract:
  if (!apply<FusedStatement::Subtract>(v, --top - 1)) goto declined;
  NEXT_STEP();
multiply:
  if (!apply<FusedStatement::Multiply>(v, --top - 1)) goto declined;
  NEXT_STEP();
int_divide:
  if (!apply<FusedStatement::IntDivide>(v, --top - 1)) goto declined;
  NEXT_STEP();
modulo:
  if (!apply<FusedStatement::Modulo>(v, --top - 1)) goto declined;
  NEXT_STEP();
call:
  if (!may_call_numbers(*step, code)) goto declined;
  base = top - step->index;
  ++calls;
  NEXT_STEP();
return_value:
  v.move(base, top - 1);
  top = base + 1;
  NEXT_STEP();
#undef NEXT_STEP
done:
  // Stored as the computed steps store a result they made.
  if (!variant_owns_nothing(*target)) VariantClear(target);
  target->vt = v.types[0];
  target->wReserved1 = target->wReserved2 = target->wReserved3 = 0;
  target->llVal = v.bits[0];
  if (f.numberStatus) m_run.m_err->m_hr = S_OK;
  m_run.m_framelessCalls += calls;
  ++m_run.m_numberStatements;
  if (f.numberMisses) f.numberMisses = 0;
  m_run.m_pc = f.end + 1;
  return true;
declined:
  if (++f.numberMisses >= kNumberMisses) f.numbersState = 2;
  return fused_compute(f, slots);
}
