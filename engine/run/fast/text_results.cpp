// One-statement bodies whose result is a chain of "&" of texts, made in one
// text measured before it is written (a frameless Function's, a getter
// method's), and `X = o.M()` calling such a method without the member's
// lookup and call steps.
#include "engine/base/integer_values.h"
#include "engine/run/fast/fused_internal.h"

namespace {

// The longest text joined here; a longer one is left to the steps, which
// fail on it as they do.
constexpr uint64_t kMaxJoinedChars = 0x3FFFFFFF;

}  // namespace

bool PlanRunner::joins_texts_only(const FusedStatement& f, std::size_t parameters, const CodeEntry* code) noexcept {
  // Operands and "&" only, each operand a text written in the program, a
  // parameter or a variable of the object: whatever the grouping, the
  // result is their texts in order.
  std::size_t operands = 0;
  for (const FusedStatement::Step& step : f.steps) {
    if (step.op == FusedStatement::Concat) continue;
    if (step.op != FusedStatement::Operand || step.object) return false;
    const bool taken = step.from == FusedStatement::EntrySlot
                           ? code[step.entry].value.vt == VT_BSTR
                           : reads_parameter(step, parameters) ||
                                 (parameters == 0 && step.from == FusedStatement::MemberSlot);
    if (!taken) return false;
    ++operands;
  }
  return operands >= 2 && operands <= kGetterPieces && f.lead == 0;
}

BSTR PlanRunner::join_text_operands(const FusedStatement& f, const VARIANT* const* args, const CodeEntry* code) {
  const wchar_t* runs[kGetterPieces];
  uint32_t lengths[kGetterPieces];
  wchar_t digits[kGetterPieces][kWholeNumberChars];
  std::size_t count = 0;
  uint64_t total = 0;
  const FusedStatement::Step* step = f.steps.data();
  const FusedStatement::Step* const end = step + f.steps.size();
  for (; step != end; ++step) {
    if (step->op != FusedStatement::Operand) continue;
    const VARIANT* v;
    if (step->from == FusedStatement::EntrySlot) {
      v = &code[step->entry].value;
    } else {
      v = step->from == FusedStatement::MemberSlot ? member_slot(step->slot) : args[step->slot - 1];
      if (!v || !(v = read_through(v))) return nullptr;
    }
    // Empty joins as no characters; Null, fractions, objects and the rest
    // convert or fail as the steps have them.
    if (v->vt == VT_BSTR) {
      runs[count] = v->bstrVal;
      lengths[count] = kel::text_length(v->bstrVal);
    } else if (v->vt == VT_EMPTY) {
      runs[count] = nullptr;
      lengths[count] = 0;
    } else if (is_integer_of_any_width(v->vt)) {
      // A whole number's decimal digits, as the join writes them.
      wchar_t* last = digits[count] + kWholeNumberChars;
      const wchar_t* first = write_whole_number(last, integer_value(*v));
      runs[count] = first;
      lengths[count] = static_cast<uint32_t>(last - first);
    } else {
      return nullptr;
    }
    total += lengths[count++];
  }
  if (total > kMaxJoinedChars) return nullptr;
  BSTR joined = SysAllocStringUnfilled(static_cast<unsigned int>(total));
  if (!joined) return nullptr;
  wchar_t* at = joined;
  for (std::size_t i = 0; i < count; ++i) {
    copy_text(at, runs[i], lengths[i]);
    at += lengths[i];
  }
  return joined;
}

bool PlanRunner::getter_text(CProgram* procedure, VARIANT* result) {
  // compute_getter's own refusals: an interrupted run, a pending layout.
  const FusedStatement* f = getter_statement(procedure);
  if (!f || !procedure->plan->getterText || m_run.m_pendingLayout ||
      m_run.m_interrupt->load(std::memory_order_relaxed) != 0)
    return false;
  BSTR joined = join_text_operands(*f, nullptr, procedure->code.data());
  if (!joined) return false;
  // What the steps' "&"s and compute_getter leave.
  m_run.m_err->m_hr = S_OK;
  ++m_run.m_fusedSteps;
  variant_clear_fast(result);
  std::memset(result, 0, sizeof(VARIANT));
  result->vt = VT_BSTR;
  result->bstrVal = joined;
  return true;
}

// Its steps are of the shape (FusedStatement::OwnGetter, told when linked), and
// `target` one whose old value goes without running script (plain_target).
bool PlanRunner::own_getter_statement(const FusedStatement& f, VARIANT* const* slots, VARIANT* target) {
  const FusedStatement::Step* steps = f.steps.data();
  CodeEntry* code = m_run.m_pp->code.data();
  const VARIANT* holder = f.names ? slots[1] : operand_at(steps[0], code);
  if (!holder || entry_value(steps[0], holder, code)) return false;
  holder = read_through(holder);
  // Nothing, Empty or another library's object: the steps fail or call as they do.
  if (!holder || holder->vt != VT_DISPATCH || !holder->pdispVal) return false;
  CProcessor* instance = script_object(holder->pdispVal);
  if (!instance) return false;
  CProgram* method = runner_of(instance).getter_method_at(code[steps[1].entry]);
  if (!method) return false;
  VARIANT result;
  std::memset(&result, 0, sizeof result);
  const uint64_t pc = m_run.m_pc;
  m_run.m_pc = steps[2].word + 1;
  if (!runner_of(instance).getter_text(method, &result) && !runner_of(instance).compute_getter(method, &result)) {
    m_run.m_pc = pc;
    return false;
  }
  // What the lookup, the call and the assignment leave: the call's status,
  // the counts, the variable holding the result.
  ++engine_state().m_fusedMemberCalls;
  m_run.m_err->m_hr = S_OK;
  ++m_run.m_directMembers;
  ++m_run.m_getterStatements;
  if (!variant_owns_nothing(*target)) VariantClear(target);
  std::memcpy(target, &result, sizeof(VARIANT));
  target->wReserved1 = VTX_NONE;
  m_run.m_pc = f.end + 1;
  return true;
}
