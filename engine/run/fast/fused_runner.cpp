// The fused runner's entry and loops: slots bound, kinds dispatched, whole-number statements, Next, For bodies.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <vector>

#include "engine/base/array_limits.h"
#include "engine/run/err_object.h"
#include "engine/run/fast/fused_run_shared.h"
#include "engine/base/integer_values.h"
#include "engine/run/fast/run_access_forward.h"
#include "engine/base/values.h"

namespace {

bool asks_objects(const std::vector<IDispatch*>& list) {
  for (IDispatch* object : list)
    if (object) return true;
  return false;
}

// The join texts of member put `f` (`room` characters of `pool` free for
// a tail of more than one text, taken as used); false for another shape, or
// texts short_join would not join whatever a and b hold. Out of line: read
// once a loop, it stays out of the way of the rounds' registers.
[[gnu::noinline]] bool read_join_texts(const FusedStatement& f, const CodeEntry* code, wchar_t* pool,
                                       std::size_t* room, PlanRunner::JoinTexts* texts) {
  const std::size_t from = f.indexed ? 1 : 0, n = f.steps.size();
  if (n < from + 3 || f.steps[from + 2].op != FusedStatement::Concat || (n - from) % 2 == 0) return false;
  std::size_t tailChars = 0, pieces = 0;
  const wchar_t* only = nullptr;
  for (std::size_t k = from + 3; k < n; k += 2) {
    const FusedStatement::Step& text = f.steps[k];
    if (text.op != FusedStatement::Operand || !text.appended || f.steps[k + 1].op != FusedStatement::Concat ||
        code[text.entry].value.vt != VT_BSTR)
      return false;
    const BSTR piece = code[text.entry].value.bstrVal;
    tailChars += SysStringLen(piece);
    only = piece;
    ++pieces;
  }
  if (tailChars > kShortJoinChars) return false;
  if (pieces > 1) {
    if (tailChars > *room) return false;
    wchar_t* joined = pool;
    for (std::size_t k = from + 3, at = 0; k < n; k += 2) {
      const BSTR text = code[f.steps[k].entry].value.bstrVal;
      const std::size_t length = SysStringLen(text);
      if (length) std::memcpy(joined + at, text, length * sizeof(wchar_t));
      at += length;
    }
    *room -= tailChars;
    only = joined;
  }
  // a as plain_operand reads a literal: its entry's own value, a text here.
  const FusedStatement::Step& a = f.steps[from];
  const VARIANT& literal = code[a.entry].value;
  texts->literalFirst = a.op == FusedStatement::Operand && a.literal && literal.vt == VT_BSTR &&
                        SysStringLen(literal.bstrVal) <= kShortJoinChars;
  texts->first = texts->literalFirst ? literal.bstrVal : nullptr;
  texts->firstChars = texts->literalFirst ? SysStringLen(literal.bstrVal) : 0;
  texts->tail = only;
  texts->tailChars = tailChars;
  return true;
}

}  // namespace

VARIANT* PlanRunner::fused_variable(NameKind kind, const CodeEntry& e) {
  if (kind != NameKind::At) return variable_slot(kind, e.value.ullVal);
  // A run-time name fuses only where its lookup finds an existing variable
  // and nothing else: the name is still unbound after link, no Execute child
  // is asked first, and the program does not require declarations.
  if (e.word != Word::At || !m_run.m_pp || m_run.m_pp->optionExplicit) return nullptr;
  if (!m_run.m_ctx.empty()) {
    const std::vector<IDispatch*>* here = lookups_here();
    if ((here && asks_objects(*here)) || (here != &m_run.m_ctx.front() && asks_objects(m_run.m_ctx.front())))
      return nullptr;
  }
  if (const std::vector<IDispatch*>* outer = text_scope_lookups(); outer && asks_objects(*outer)) return nullptr;
  return named_variable(e, false);
}

[[gnu::always_inline]] inline VARIANT* PlanRunner::target_at(const FusedStatement& f, CodeEntry* code) {
  // A variable of the running frame, the commonest target, without the call.
  if (f.targetName == NameKind::Dim) return dim_slot(code[f.target].value.ullVal);
  return fused_variable(f.targetName, code[f.target]);
}

// Inlined into run_fused, which binds every statement it runs: the call and
// its saved registers cost more there than the binding of a statement that
// calls other objects, whose operands are found as they are read.
[[gnu::always_inline]] inline bool PlanRunner::bind_slots(const FusedStatement& f, VARIANT** slots) {
  CodeEntry* code = m_run.m_pp->code.data();
  if (f.targetName != NameKind::Other) {
    slots[0] = target_at(f, code);
    // A named item whose member a call statement calls (`Response.Write s`)
    // is no variable: the item as linked stands there.
    if (!slots[0]) {
      if (f.kind != FusedStatement::Call || code[f.target].word != Word::AtExt) return false;
      slots[0] = &code[f.target].value;
    }
  } else {
    slots[0] = nullptr;
  }
  // An expression that calls other objects finds its values as it reads
  // them (operand_slot); names looked up at run time are checked here first.
  // Only the operand steps have slots: nothing reads the others'.
  if (f.calls && !f.names) return true;
  for (uint8_t k : f.operands)
    if (!(slots[1 + k] = operand_at(f.steps[k], code))) return false;
  return true;
}

bool PlanRunner::fused_bind(const FusedStatement& f, VARIANT** slots) { return bind_slots(f, slots); }

namespace {

// A statement that calls other objects or a script Function is tried up to
// this many times without one run, then no longer: declining changes
// nothing, but each try computes what the entries then compute again (a
// Function whose body is more than one computed statement declines every
// call).
constexpr uint16_t kTriesWithoutRun = 16;
bool counts_misses(const FusedStatement& f) noexcept { return f.calls || f.scriptCalls; }
// Only a statement that counts its misses ever has any.
bool given_up(const FusedStatement& f) noexcept { return !f.hit && f.misses >= kTriesWithoutRun; }
// Once a statement ran, nothing more is read or written: every statement
// that runs is marked so, and the test of a statement marked is one load.
void count_try(const FusedStatement& f, bool ran) noexcept {
  if (f.hit) return;
  if (ran)
    f.hit = true;
  else if (counts_misses(f))
    ++f.misses;
}

}  // namespace

bool PlanRunner::run_fused(const CodeEntry& e) {
  const FusedStatement& f = m_run.m_pp->plan->fused[e.fused - 1];
  // A statement starts on its block's ground, with room for what it pushes.
  // A loop's condition starts on its Do frame instead (fused_loop_test checks it).
  if (m_run.stack.empty() || (m_run.stack.back().wReserved1 != VTX_GROUND && f.kind != FusedStatement::LoopTest))
    return false;
  if (m_run.stack.size() + f.room > m_run.stack.capacity()) return false;
  // Next counts its own steps.
  if (f.kind == FusedStatement::Next) return fused_loop(e);
  if (given_up(f)) {
    // The entries run it from now on without asking here: its mark goes
    // (the program's entries are its own, and only marks ever change).
    const_cast<CodeEntry&>(e).fused = 0;
    return false;
  }
  if (f.kind == FusedStatement::Builtin && skips_native(f)) return false;
  VARIANT* slots[1 + kFusedMaxComputed];
  bool ran = bind_slots(f, slots) && run_bound(f, slots);
  m_run.m_fusedSteps += ran;
  count_try(f, ran);
  return ran;
}

namespace {

// A fused statement's runner: true when the statement ran whole, false when
// it declined having changed nothing.
using FusedRunner = bool (*)(PlanRunner& p, const FusedStatement& f, VARIANT* const* slots);

bool run_append(PlanRunner& p, const FusedStatement& f, VARIANT* const* slots) { return p.fused_append(f, slots); }
// Values other than whole numbers take the general way.
bool run_assign(PlanRunner& p, const FusedStatement& f, VARIANT* const* slots) {
  return p.fused_assign(f, slots) || (f.pair      ? p.fused_pair_compute(f, slots)
                                      : f.numbers ? p.fused_numbers_compute(f, slots)
                                                  : p.fused_compute(f, slots));
}
// Next runs through fused_loop, which counts its own steps.
bool run_next(PlanRunner&, const FusedStatement&, VARIANT* const*) { return false; }
bool run_if(PlanRunner& p, const FusedStatement& f, VARIANT* const* slots) {
  return p.fused_if(f, slots) || p.fused_number_if(f, slots) || p.fused_test(f, slots);
}
bool run_call(PlanRunner& p, const FusedStatement& f, VARIANT* const* slots) {
  return p.fused_method_call(f, slots);
}
bool run_builtin(PlanRunner& p, const FusedStatement& f, VARIANT* const* slots) {
  return p.fused_builtin_call(f, slots);
}
bool run_compute(PlanRunner& p, const FusedStatement& f, VARIANT* const* slots) {
  // A call of a script Function: tried on numbers first. (Tail calls only:
  // the runner keeps no frame of its own.)
  if (f.numbersState != 2) return p.numbers_or_compute(f, slots);
  if (f.copies) return p.fused_copy(f, slots);
  if (f.numbers) return p.fused_numbers_compute(f, slots);
  if (f.texts) return p.fused_texts_compute(f, slots);
  return (f.form == FusedStatement::CellConversion && p.convert_cell(f, slots)) || p.fused_compute(f, slots);
}
bool run_member_put(PlanRunner& p, const FusedStatement& f, VARIANT* const* slots) {
  return p.fused_member_put(f, slots);
}
bool run_test(PlanRunner& p, const FusedStatement& f, VARIANT* const* slots) { return p.fused_test(f, slots); }
bool run_member_call(PlanRunner& p, const FusedStatement& f, VARIANT* const* slots) {
  return p.fused_call_statement(f, slots);
}
bool run_new_object(PlanRunner& p, const FusedStatement& f, VARIANT* const* slots) {
  return p.fused_new_object(f, slots);
}
bool run_loop_test(PlanRunner& p, const FusedStatement& f, VARIANT* const* slots) {
  return p.fused_loop_test(f, slots);
}
bool run_member_run(PlanRunner& p, const FusedStatement& f, VARIANT* const* slots) {
  return p.fused_member_run(f, slots);
}
bool run_element_put(PlanRunner& p, const FusedStatement& f, VARIANT* const* slots) {
  return p.fused_element_put(f, slots);
}
bool run_procedure_call(PlanRunner& p, const FusedStatement& f, VARIANT* const* slots) {
  return p.fused_procedure_statement(f, slots);
}
bool run_for_head(PlanRunner& p, const FusedStatement& f, VARIANT* const* slots) {
  return p.fused_for_head(f, slots);
}

// The runner of each kind of fused statement. A new fused form is a row
// here and its function; the build fails while a kind has no row.
constexpr std::array<FusedRunner, FusedStatement::Kinds> fused_runners() {
  std::array<FusedRunner, FusedStatement::Kinds> rows{};
  rows[FusedStatement::Append] = run_append;
  rows[FusedStatement::Assign] = run_assign;
  rows[FusedStatement::Next] = run_next;
  rows[FusedStatement::If] = run_if;
  rows[FusedStatement::Call] = run_call;
  rows[FusedStatement::Builtin] = run_builtin;
  rows[FusedStatement::Compute] = run_compute;
  rows[FusedStatement::MemberPut] = run_member_put;
  rows[FusedStatement::Test] = run_test;
  rows[FusedStatement::MemberCall] = run_member_call;
  rows[FusedStatement::NewObject] = run_new_object;
  rows[FusedStatement::LoopTest] = run_loop_test;
  rows[FusedStatement::MemberRun] = run_member_run;
  rows[FusedStatement::ElementPut] = run_element_put;
  rows[FusedStatement::ProcedureCall] = run_procedure_call;
  rows[FusedStatement::ForHead] = run_for_head;
  return rows;
}

constexpr std::array<FusedRunner, FusedStatement::Kinds> kFusedRunners = fused_runners();
static_assert(std::all_of(kFusedRunners.begin(), kFusedRunners.end(),
                          [](FusedRunner row) { return row != nullptr; }),
              "every kind of fused statement has its runner");

}  // namespace

[[gnu::always_inline]] inline bool PlanRunner::run_bound(const FusedStatement& f, VARIANT* const* slots) {
  return kFusedRunners[f.kind](*this, f, slots);
}

namespace {

// "X = X & a & b ...": every operand read before any is appended, then each
// appended to the target's text. S_FALSE, with nothing appended, when one is
// no plain value or is the target under another name (it would read the
// text already grown). Out of line, so that the one-operand append keeps a
// short frame.
[[gnu::noinline]] HRESULT append_operands(VARIANT* target, VARIANT* const* slots, std::size_t count) {
  VARIANT* values[kFusedMaxSteps];
  if (count > kFusedMaxSteps) return S_FALSE;
  for (std::size_t k = 0; k < count; ++k) {
    const VARIANT* v = read_through(slots[k]);
    if (!v || v == target || !joins_plainly(v->vt)) return S_FALSE;
    values[k] = const_cast<VARIANT*>(v);
  }
  // One grow of the target's block for them all.
  return VarCatAppendList(target, values, static_cast<unsigned int>(count));
}

// The append statement's step; inlined into fused_append and into the loop
// of a For body of one append.
[[gnu::always_inline]] inline bool append_statement(PlanRunner& p, const FusedStatement& f, VARIANT* const* slots) {
  VARIANT* target = const_cast<VARIANT*>(read_through(slots[0]));
  if (!target || target->vt != VT_BSTR) return false;
  HRESULT hr;
  if (f.steps.size() == 1) {
    // "X = X & a", the commonest.
    const VARIANT* v = read_through(slots[1]);
    if (!v || v == target || !joins_plainly(v->vt)) return false;
    hr = VarCatAppend(target, const_cast<VARIANT*>(v));
  } else {
    hr = append_operands(target, slots + 1, f.steps.size());
    if (hr == S_FALSE) return false;
  }
  // The target is as it was: the entries meet the same refusal and fail the
  // statement with it, without an exception per round of a failing loop.
  if (hr == E_OUTOFMEMORY) return false;
  if (FAILED(hr)) throw _com_error(hr);
  // The assignment stores a fresh value: its reserved words are clear.
  target->wReserved1 = target->wReserved2 = target->wReserved3 = 0;
  p.m_run.m_err->m_hr = S_OK;
  p.m_run.m_pc = f.end + 1;
  return true;
}

}  // namespace

bool PlanRunner::fused_append(const FusedStatement& f, VARIANT* const* slots) {
  return append_statement(*this, f, slots);
}

// Inlined into its three callers: the loop of a fused body spends most of
// its time here.
[[gnu::always_inline]] inline bool PlanRunner::fused_evaluate(const FusedStatement& f, VARIANT* const* slots,
                                                              int64_t* value, const VARIANT** single) {
  int64_t values[kFusedMaxSteps];
  values[0] = 0;
  std::size_t depth = 0;  // values in use: the top is values[depth - 1]
  const bool condition = f.kind == FusedStatement::If;
  for (std::size_t k = 0; k < f.steps.size(); ++k) {
    const FusedStatement::Op op = f.steps[k].op;
    if (op == FusedStatement::Operand) {
      const VARIANT* at = slots[1 + k];
      const VARIANT* v = at->vt == (VT_BYREF | VT_VARIANT) ? at->pvarVal : at;
      if (!v) return false;
      if (v->vt == VT_I8) {
        values[depth++] = v->llVal;
      } else {
        // A lone variable beside a number converts as its type says: only
        // VT_I8 reads the same there as in arithmetic.
        if (condition || !is_narrow_integer(v->vt)) return false;
        values[depth++] = integer_value(*v);
      }
      *single = v;
      continue;
    }
    int64_t sb = values[--depth];
    int64_t* top = &values[depth - 1];
    if (!fused_apply(op, *top, sb, top)) return false;
  }
  *value = values[0];
  return true;
}

bool PlanRunner::fused_if(const FusedStatement& f, VARIANT* const* slots) {
  int64_t truth = 0;
  const VARIANT* single = nullptr;
  if (!fused_evaluate(f, slots, &truth, &single)) return false;
  m_run.m_err->m_hr = S_OK;
  enter_branch(f, truth != 0);
  return true;
}

namespace {

// A number of any width, or a single or double, as a double (`whole` tells
// whether it was a whole number and `integer` holds it then); false for
// anything else, which the general comparison takes.
bool number_operand(const VARIANT* v, double* value, int64_t* integer, bool* whole) noexcept {
  if (!v) return false;
  if (is_integer_of_any_width(v->vt)) {
    *integer = integer_value(*v);
    *value = static_cast<double>(*integer);
    *whole = true;
    return true;
  }
  *whole = false;
  if (v->vt == VT_R8) {
    *value = v->dblVal;
    return true;
  }
  if (v->vt == VT_R4) {
    *value = v->fltVal;
    return true;
  }
  return false;
}

}  // namespace

bool PlanRunner::fused_number_if(const FusedStatement& f, VARIANT* const* slots) {
  if (f.steps.size() != 3 || f.steps[0].op != FusedStatement::Operand || f.steps[1].op != FusedStatement::Operand ||
      f.steps[2].op < FusedStatement::Less || f.steps[2].op > FusedStatement::Equal)
    return false;
  double a, b;
  int64_t i = 0, j = 0;
  bool a_whole, b_whole;
  if (!number_operand(read_through(slots[1]), &a, &i, &a_whole) ||
      !number_operand(read_through(slots[2]), &b, &j, &b_whole))
    return false;
  // A number written in the program converts the other side to a double;
  // otherwise two whole numbers compare as such, anything else as doubles.
  const bool written = f.steps[0].literal || f.steps[1].literal;
  HRESULT answer;
  if (!written && a_whole && b_whole)
    answer = i < j ? VARCMP_LT : i > j ? VARCMP_GT : VARCMP_EQ;
  else
    answer = a < b ? VARCMP_LT : a > b ? VARCMP_GT : VARCMP_EQ;
  if (written) m_run.m_err->m_hr = S_OK;
  enter_branch(f, relation_holds(static_cast<Relation>(f.steps[2].op - FusedStatement::Less), answer));
  return true;
}

namespace {

// A statement a one-line If may run as its chosen part: one that calls
// nothing, so that it either runs whole or declines having changed nothing.
bool plain_branch(const FusedStatement& s) {
  return !s.calls && !s.scriptCalls &&
         (s.kind == FusedStatement::Assign || s.kind == FusedStatement::Compute || s.kind == FusedStatement::Append);
}

}  // namespace

void PlanRunner::enter_branch(const FusedStatement& f, bool truth) {
  if (!f.chooses || !run_chosen_part(f, truth)) {
    m_run.m_pc = f.end + 1;
    if (!truth)
      skip_to_else();
    else if (f.thenEndsLine)
      ++m_run.m_pc;
  }
}

// If c Then A : Else : B : End If, as plan marked it. Linking may have left
// either part to its entries since: then false, with nothing done. The run
// goes on where the words would bring it: A right after Then; else the ":"
// after the Else the skip mode stops at (its marker pushed and popped
// again). A chosen part that runs here is then past the words that would
// follow it, which change nothing on the statement's ground: the Else (a
// skip to End If), the ":" and the End If. One that declines runs by its
// entries.
bool PlanRunner::run_chosen_part(const FusedStatement& f, bool truth) {
  const std::vector<FusedStatement>& fused = m_run.m_pp->plan->fused;
  CodeEntry* code = m_run.m_pp->code.data();
  const uint32_t then_start = f.end + 1;
  if (!code[then_start].fused) return false;
  const FusedStatement& then_part = fused[code[then_start].fused - 1];
  const uint32_t else_start = then_part.end + 3;
  if (!code[else_start].fused) return false;
  const FusedStatement& else_part = fused[code[else_start].fused - 1];
  const FusedStatement& chosen = truth ? then_part : else_part;
  const uint32_t start = truth ? then_start : else_start;
  m_run.m_pc = start;
  if (plain_branch(chosen) && run_fused(code[start])) {
    if (m_run.m_mode == kClock && m_run.m_pc == chosen.end + 1) m_run.m_pc = else_part.end + 2;
    return true;
  }
  if (!truth) m_run.m_pc = else_start - 1;
  return true;
}

[[gnu::always_inline]] inline bool PlanRunner::fused_assign(const FusedStatement& f, VARIANT* const* slots) {
  VARIANT* target = const_cast<VARIANT*>(read_through(slots[0]));
  if (!target || !releases_plainly(target->vt)) return false;
  int64_t value = 0;
  const VARIANT* single = nullptr;
  if (!fused_evaluate(f, slots, &value, &single)) return false;
  m_run.m_pc = f.end + 1;
  if (f.sets_status) {
    m_run.m_err->m_hr = S_OK;
    // Of the values that release plainly only a text owns memory.
    if (target->vt == VT_BSTR) SysFreeString(target->bstrVal);
    store_integer(target, value);
    return true;
  }
  // A value assigned as it is: copied whole, reserved words and all.
  if (single == target) return true;
  if (target->vt == VT_BSTR) SysFreeString(target->bstrVal);
  std::memcpy(target, single, sizeof(VARIANT));
  target->wReserved1 = VTX_NONE;
  return true;
}

PlanRunner::ForFrame PlanRunner::for_frame(std::size_t n, uint64_t body, uint64_t next_at) {
  const std::vector<CodeEntry>& code = m_run.m_pp->code;
  const FusedStatement& next = m_run.m_pp->plan->fused[code[next_at].fused - 1];
  return ForFrame{follow(&m_run.stack[n - 6]), follow(&m_run.stack[n - 5]), follow(&m_run.stack[n - 4]), body, n - 7,
                  uint64_t(next.end) + 1};
}

// The counter moved by the step, and whether that stays in the loop; false,
// changing nothing, unless all three are whole numbers and the count stays
// in the 64-bit range (the entries count past it).
[[gnu::always_inline]] static inline bool count_on(VARIANT* variable, const VARIANT* limit, const VARIANT* step,
                                                   bool* enter) {
  int64_t next;
  if (variable->vt != VT_I8 || limit->vt != VT_I8 || step->vt != VT_I8 ||
      __builtin_add_overflow(variable->llVal, step->llVal, &next))
    return false;
  *enter = counts_within(next, limit->llVal, step->llVal);
  store_integer(variable, next);
  return true;
}

[[gnu::always_inline]] inline PlanRunner::Count PlanRunner::fused_next(const FusedStatement& f) {
  // The For frame: statement, variable, limit, step, the step instruction,
  // the saved counter and the body's ground.
  std::size_t n = m_run.stack.size();
  if (n < 7 || m_run.stack[n - 1].wReserved1 != VTX_GROUND || !is_inst(m_run.stack[n - 7], Inst::stmt_for) ||
      !is_inst(m_run.stack[n - 3], Inst::op_step) || m_run.stack[n - 2].wReserved1 != VTX_PCFORNEXT)
    return Count::Declined;
  if (f.targetName != NameKind::Other && !fused_variable(f.targetName, m_run.m_pp->code[f.target]))
    return Count::Declined;
  VARIANT* variable = follow(&m_run.stack[n - 6]);
  bool enter;
  if (!count_on(variable, follow(&m_run.stack[n - 5]), follow(&m_run.stack[n - 4]), &enter)) return Count::Declined;
  if (!enter) return leave_for(n - 7, uint64_t(f.end) + 1);
  m_run.m_pc = m_run.stack[n - 2].ullVal + 1;
  return Count::Round;
}

[[gnu::always_inline]] inline PlanRunner::Count PlanRunner::fused_count(const ForFrame& frame) {
  bool enter;
  if (!count_on(frame.variable, frame.limit, frame.step, &enter)) return Count::Declined;
  if (!enter) return leave_for(frame.base, frame.after);
  m_run.m_pc = frame.body;
  return Count::Round;
}

// Leaving: the counter keeps the count past the limit, the frame (from
// `base` up) goes and the run goes on at `after`, past Next, as the entries
// leave the loop. Out of line: once a loop, it would cost every round its
// registers.
PlanRunner::Count PlanRunner::leave_for(std::size_t base, uint64_t after) {
  pop_to(base);
  m_run.m_pc = after;
  return Count::Left;
}

// A For loop whose body is fused statements only runs here until it ends or
// something declines: each statement and each Next is the step it would be
// in the run loop, and the interrupt is read before each of them, so the
// run stops exactly where the run loop would have stopped it.
bool PlanRunner::fused_loop(const CodeEntry& next_entry) {
  const std::vector<CodeEntry>& code = m_run.m_pp->code;
  const uint64_t next_at = static_cast<uint64_t>(&next_entry - code.data());
  const FusedStatement& next = m_run.m_pp->plan->fused[next_entry.fused - 1];
  if (const Count count = fused_next(next); count != Count::Round) {
    if (count == Count::Declined) return false;
    ++m_run.m_fusedSteps;
    return true;
  }
  ++m_run.m_fusedSteps;
  if (fused_plain_body(next_at)) return true;
  if (const CodeEntry& first = code[m_run.m_pc];
      first.fused && m_run.m_pp->plan->fused[first.fused - 1].elementRounds != 2 && element_append_rounds(next_at))
    return true;
  for (;;) {
    uint64_t pc = m_run.m_pc;
    while (pc != next_at) {
      const CodeEntry& e = code[pc];
      if (interrupted() || !e.fused || m_run.m_pp->plan->fused[e.fused - 1].kind == FusedStatement::Next)
        return true;
      if (!run_fused(e) || m_run.m_mode != kClock) return true;
      pc = m_run.m_pc;
      if (pc > next_at) return true;
    }
    if (interrupted() || m_run.stack.size() + next.room > m_run.stack.capacity()) return true;
    if (const Count count = fused_next(next); count != Count::Round) {
      if (count == Count::Left) ++m_run.m_fusedSteps;
      return true;
    }
    ++m_run.m_fusedSteps;
  }
}

// a op b when both hold whole numbers (VT_I8) and the result stays one.
[[gnu::always_inline]] static inline bool whole_pair(FusedStatement::Op op, const VARIANT* a, const VARIANT* b,
                                                     int64_t* value) {
  return a->vt == VT_I8 && b->vt == VT_I8 && fused_apply(op, a->llVal, b->llVal, value);
}

// "X = a op b" where a and b read as whole numbers (VT_I8) and X releases
// plainly: what fused_assign gives for them, without walking the steps.
// False, having changed nothing, for anything else.
[[gnu::always_inline]] inline bool PlanRunner::fused_pair(const FusedStatement& f, FusedStatement::Op op,
                                                          VARIANT* const* slots) {
  VARIANT* target = const_cast<VARIANT*>(read_through(slots[0]));
  const VARIANT* a = slots[1];
  const VARIANT* b = slots[2];
  if (a->vt == (VT_BYREF | VT_VARIANT)) a = a->pvarVal;
  if (b->vt == (VT_BYREF | VT_VARIANT)) b = b->pvarVal;
  int64_t value = 0;
  if (!target || !a || !b || !releases_plainly(target->vt) || !whole_pair(op, a, b, &value)) return false;
  m_run.m_pc = f.end + 1;
  m_run.m_err->m_hr = S_OK;
  if (target->vt == VT_BSTR) SysFreeString(target->bstrVal);
  store_integer(target, value);
  return true;
}

// One append ("X = X & a"), each round as fused_plain_body's general loop
// runs it, without its dispatch: an append that fails throws, one that
// declines leaves the round to the steps, and neither changes the mode.
bool PlanRunner::append_rounds(const FusedStatement& f, VARIANT* const* slots, ForFrame frame, uint64_t next_at) {
  if (append_block_rounds(f, slots, frame, next_at)) return true;
  for (;;) {
    if (interrupted() || !append_statement(*this, f, slots)) return true;
    ++m_run.m_fusedSteps;
    if (interrupted() || fused_count(frame) != Count::Round) return true;
    ++m_run.m_fusedSteps;
  }
}

namespace {

// Where a pair statement's operand is while register_rounds runs: the
// statement's own target, the loop counter, or a value no round assigns.
enum PairCell : int { TargetCell, CounterCell, FixedCell };

struct RegisterRounds {
  int64_t target;   // the target's value, then what the last statement left
  int64_t counter;  // the counter's value, then where the last count left it
  uint64_t rounds;  // statements run, each followed by its count but perhaps the last
  bool ended;       // the last statement ran and its count left the loop
};

// How many counts from `counter` stay in the loop: no round assigns the
// counter, the limit or the step, so that is known before the rounds run.
// A step of 0 that enters stays for good (only the interrupt ends it).
uint64_t counts_left(int64_t counter, int64_t step, int64_t last) {
  using Wide = __int128;
  if (step > 0) return counter > last ? 0 : static_cast<uint64_t>((Wide(last) - Wide(counter)) / Wide(step));
  if (step < 0) return counter < last ? 0 : static_cast<uint64_t>((Wide(counter) - Wide(last)) / -Wide(step));
  return counter >= last ? UINT64_MAX : 0;
}

// Rounds of "X = a op b" ahead of the checked loop, with X, the counter and
// the fixed operand held in machine registers. Each round is the statement
// and the count exactly as the checked loop makes them; the rounds stop
// before a statement whose result leaves 64 bits (the checked loop then
// takes that statement), after a statement whose count leaves the loop, or
// at a block boundary once the interrupt is set: a script timeout still
// stops a long loop within a few microseconds.
template <FusedStatement::Op kOp, int kA, int kB>
[[gnu::noinline]] RegisterRounds register_rounds(int64_t target, int64_t counter, int64_t fa, int64_t fb,
                                                 int64_t step, int64_t last, const std::atomic<int32_t>* stop) {
  constexpr uint64_t kBlock = 4096;
  RegisterRounds r{target, counter, 0, false};
  uint64_t left = counts_left(counter, step, last);
  int64_t s = target, i = counter;
  for (;;) {
    if (stop && stop->load(std::memory_order_relaxed) != 0) break;
    const uint64_t block = left < kBlock ? left : kBlock;
    uint64_t k = 0;
    for (; k < block; ++k) {
      const int64_t a = kA == TargetCell ? s : kA == CounterCell ? i : fa;
      const int64_t b = kB == TargetCell ? s : kB == CounterCell ? i : fb;
      int64_t value;
      if (!fused_apply(kOp, a, b, &value)) [[unlikely]]
        break;
      s = value;
      // Within the counts left, so neither past the limit nor past 64 bits.
      i += step;
    }
    r.rounds += k;
    if (k != block) break;
    left -= block;
    if (left == 0) {
      // The last statement; its count leaves the loop.
      const int64_t a = kA == TargetCell ? s : kA == CounterCell ? i : fa;
      const int64_t b = kB == TargetCell ? s : kB == CounterCell ? i : fb;
      int64_t value;
      if (fused_apply(kOp, a, b, &value)) {
        s = value;
        ++r.rounds;
        r.ended = true;
      }
      break;
    }
  }
  r.target = s;
  r.counter = i;
  return r;
}

template <FusedStatement::Op kOp, int kA>
RegisterRounds register_rounds_b(int kB, int64_t target, int64_t counter, int64_t fa, int64_t fb, int64_t step,
                                 int64_t last, const std::atomic<int32_t>* stop) {
  switch (kB) {
    case TargetCell:
      return register_rounds<kOp, kA, TargetCell>(target, counter, fa, fb, step, last, stop);
    case CounterCell:
      return register_rounds<kOp, kA, CounterCell>(target, counter, fa, fb, step, last, stop);
    default:
      return register_rounds<kOp, kA, FixedCell>(target, counter, fa, fb, step, last, stop);
  }
}

template <FusedStatement::Op kOp>
RegisterRounds register_rounds_of(int kA, int kB, int64_t target, int64_t counter, int64_t fa, int64_t fb,
                                  int64_t step, int64_t last, const std::atomic<int32_t>* stop) {
  switch (kA) {
    case TargetCell:
      return register_rounds_b<kOp, TargetCell>(kB, target, counter, fa, fb, step, last, stop);
    case CounterCell:
      return register_rounds_b<kOp, CounterCell>(kB, target, counter, fa, fb, step, last, stop);
    default:
      return register_rounds_b<kOp, FixedCell>(kB, target, counter, fa, fb, step, last, stop);
  }
}

}  // namespace

namespace {

// The texts a round of "X = X & a & b ..." appends around the counter's
// places: piece 0 before the first place, piece k after place k. Each is
// made by the append the statement makes, so every value joins as there.
struct RoundPieces {
  explicit RoundPieces(std::size_t places) : count(places + 1) {
    for (std::size_t k = 0; k < count; ++k) {
      VariantInit(&pieces[k]);
      pieces[k].vt = VT_BSTR;
    }
  }
  ~RoundPieces() {
    for (std::size_t k = 0; k < count; ++k) VariantClear(&pieces[k]);
  }
  RoundPieces(const RoundPieces&) = delete;
  RoundPieces& operator=(const RoundPieces&) = delete;
  const wchar_t* chars(std::size_t k) const { return pieces[k].bstrVal ? pieces[k].bstrVal : L""; }
  std::size_t length(std::size_t k) const { return SysStringLen(pieces[k].bstrVal); }
  VARIANT pieces[kFusedMaxSteps + 1];
  std::size_t count;
};

// Characters a block of rounds appends at most: a script timeout is read
// between blocks.
constexpr std::size_t kBlockChars = std::size_t(1) << 16;
// The buffer the rounds of a piece with the counter in it are written to.
constexpr std::size_t kRoundBuffer = 4096;

}  // namespace

bool PlanRunner::append_block_rounds(const FusedStatement& f, VARIANT* const* slots, const ForFrame& frame,
                                     uint64_t next_at) {
  VARIANT* const target = const_cast<VARIANT*>(read_through(slots[0]));
  VARIANT* const counter = frame.variable;
  if (!target || target->vt != VT_BSTR || counter->vt != VT_I8 || frame.limit->vt != VT_I8 ||
      frame.step->vt != VT_I8)
    return false;
  // The body is this one statement: it assigns only the target, and the For
  // frame only the counter, so every other operand reads the same each round.
  const std::size_t n = f.steps.size();
  if (n == 0 || n > kFusedMaxSteps) return false;
  const VARIANT* values[kFusedMaxSteps];
  std::size_t places = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const VARIANT* v = read_through(slots[1 + k]);
    if (!v || v == target || !joins_plainly(v->vt)) return false;
    values[k] = v;
    places += v == counter;
  }
  RoundPieces round(places);
  std::size_t fixedChars = 0;
  for (std::size_t k = 0, piece = 0; k < n; ++k) {
    if (values[k] == counter) {
      ++piece;
      continue;
    }
    if (FAILED(VarCatAppend(&round.pieces[piece], const_cast<VARIANT*>(values[k])))) return false;
  }
  for (std::size_t k = 0; k < round.count; ++k) fixedChars += round.length(k);
  const std::size_t roundChars = fixedChars + places * kWholeNumberChars;
  if (places && roundChars > kRoundBuffer / 4) return false;
  const std::size_t perBlock = places ? kRoundBuffer / roundChars : kBlockChars / (fixedChars ? fixedChars : 1);
  const std::atomic<int32_t>* stop = m_run.m_interrupt;
  const int64_t step = frame.step->llVal;
  int64_t i = counter->llVal;
  // The statements left to run, this round's included; a step of 0 never
  // ends the loop.
  const uint64_t counts = counts_left(i, step, frame.limit->llVal);
  uint64_t statements = counts == UINT64_MAX ? UINT64_MAX : counts + 1;
  wchar_t buffer[kRoundBuffer];
  for (;;) {
    if (stop && stop->load(std::memory_order_relaxed) != 0) return false;
    const uint64_t block = statements < perBlock ? statements : perBlock;
    const bool last = block == statements;
    // The counter after the block: each statement but the loop's last is
    // followed by its count.
    const uint64_t counted = last ? block - 1 : block;
    HRESULT hr;
    if (!places) {
      hr = SysAppendRepeated(&target->bstrVal, round.chars(0), static_cast<unsigned int>(round.length(0)), block);
    } else {
      std::size_t at = 0;
      int64_t value = i;
      for (uint64_t k = 0; k < block; ++k) {
        if (k) value += step;
        for (std::size_t piece = 0;; ++piece) {
          const std::size_t length = round.length(piece);
          if (length) std::memcpy(buffer + at, round.chars(piece), length * sizeof(wchar_t));
          at += length;
          if (piece == places) break;
          const std::size_t digits = whole_number_length(value);
          write_whole_number(buffer + at + digits, value);
          at += digits;
        }
      }
      hr = SysAppendRepeated(&target->bstrVal, buffer, static_cast<unsigned int>(at), 1);
    }
    // A byte string, or a text that no longer fits: the rounds go one by one.
    if (hr != S_OK) return false;
    m_run.m_err->m_hr = S_OK;
    target->wReserved1 = target->wReserved2 = target->wReserved3 = 0;
    // Within the counts left, so neither past the limit nor past 64 bits.
    i += static_cast<int64_t>(counted) * step;
    store_integer(counter, i);
    if (last) {
      // The last statement ran; its count leaves the loop, which the
      // entries' Next does, as after the one-by-one rounds' last.
      m_run.m_fusedSteps += 2 * block - 1;
      m_run.m_pc = next_at;
      return true;
    }
    m_run.m_fusedSteps += 2 * block;
    if (statements != UINT64_MAX) statements -= block;
  }
}

namespace {

// The values a round of "X = X & a & A(i) ..." appends taken in one go,
// as VarCatAppendList takes them: texts, numbers, Empty, Null, booleans.
bool appends_at_once(VARTYPE vt) { return joins_plainly(vt) && vt != VT_DATE; }

// The steps after X's of "X = X & a & A(i) ...": k at a piece, a value and
// its "&" (2 steps) or an element, A's default member called with one
// subscript and its "&" (5 steps); 0 for anything else.
std::size_t element_piece_steps(const std::vector<FusedStatement::Step>& steps, std::size_t k) {
  if (steps[k].op != FusedStatement::Operand) return 0;
  if (k + 1 < steps.size() && steps[k + 1].op == FusedStatement::Concat) return 2;
  if (k + 4 >= steps.size() || steps[k + 1].op != FusedStatement::Lookup ||
      steps[k + 1].slot != FusedStatement::DefaultMember || steps[k + 1].args != 1 ||
      steps[k + 2].op != FusedStatement::Operand || steps[k + 3].op != FusedStatement::CallMember ||
      steps[k + 3].args != 1 || steps[k + 4].op != FusedStatement::Concat)
    return 0;
  return 5;
}

bool element_rounds_shape(const FusedStatement& f) {
  const std::vector<FusedStatement::Step>& steps = f.steps;
  if (f.kind != FusedStatement::Compute || !f.chain || f.copies || f.targetName == NameKind::Other ||
      steps.size() < 3 || steps.size() > kFusedMaxSteps || steps[0].op != FusedStatement::Operand)
    return false;
  bool element = false;
  for (std::size_t k = 1; k < steps.size();) {
    const std::size_t n = element_piece_steps(steps, k);
    if (!n) return false;
    element = element || n == 5;
    k += n;
  }
  return element;
}

}  // namespace

bool PlanRunner::element_append_rounds(uint64_t next_at) {
  const std::vector<CodeEntry>& code = m_run.m_pp->code;
  const uint64_t body = m_run.m_pc;
  if (body >= next_at || !code[body].fused) return false;
  const FusedStatement& f = m_run.m_pp->plan->fused[code[body].fused - 1];
  const std::vector<FusedStatement::Step>& steps = f.steps;
  if (f.elementRounds == 0) f.elementRounds = element_rounds_shape(f) ? 1 : 2;
  if (f.elementRounds != 1 || f.end + 1 != next_at) return false;
  const uint64_t before = m_run.m_fusedSteps;
  const bool ended = [&]() -> bool {
    // The frame fused_next has just checked; the rounds start at the body's
    // first statement (fused_plain_body may have left m_pc further on).
    std::size_t n = m_run.stack.size();
    if (n < 7 || m_run.stack.back().wReserved1 != VTX_GROUND || m_run.stack[n - 2].ullVal + 1 != body) return false;
    const ForFrame frame = for_frame(n, body, next_at);
    VARIANT* const counter = frame.variable;
    if (counter->vt != VT_I8 || frame.limit->vt != VT_I8 || frame.step->vt != VT_I8) return false;
    CodeEntry* entries = m_run.m_pp->code.data();
    VARIANT* const slot = target_at(f, entries);
    VARIANT* const target = slot ? const_cast<VARIANT*>(read_through(slot)) : nullptr;
    // X = X & ...: the first operand is the target itself.
    const VARIANT* first = operand_at(steps[0], entries);
    if (!target || target->vt != VT_BSTR || !first || read_through(first) != target) return false;
    // The pieces after X, in order: a value (a fixed one or the counter), or
    // the element of a one-dimensional array at a fixed subscript or the
    // counter; each followed by its "&".
    struct Piece {
      const VARIANT* value;  // the value, the array when `subscript` is set
      const VARIANT* subscript;
    };
    Piece pieces[kFusedMaxSteps];
    std::size_t count = 0;
    for (std::size_t k = 1; k < steps.size();) {
      const VARIANT* at = operand_at(steps[k], entries);
      const VARIANT* v = at ? read_through(at) : nullptr;
      if (!v || v == target) return false;
      if (element_piece_steps(steps, k) == 2) {
        if (v != counter && !appends_at_once(v->vt)) return false;
        pieces[count++] = {v, nullptr};
        k += 2;
        continue;
      }
      const VARIANT* index = operand_at(steps[k + 2], entries);
      index = index ? read_through(index) : nullptr;
      if (!index || (index->vt != VT_I8 && index->vt != VT_I4) || v->vt != (VT_ARRAY | VT_VARIANT) || !v->parray ||
          v->parray->cDims != 1 || !v->parray->pvData)
        return false;
      // The rounds write the counter once a block and X as they go: neither
      // may be an element the rounds read.
      const auto data = reinterpret_cast<uintptr_t>(v->parray->pvData);
      const uintptr_t data_end = data + sizeof(VARIANT) * v->parray->rgsabound[0].cElements;
      auto inside = [&](const VARIANT* held) {
        const auto where = reinterpret_cast<uintptr_t>(held);
        return where >= data && where < data_end;
      };
      if (inside(counter) || inside(target)) return false;
      pieces[count++] = {v, index};
      k += 5;
    }
    // Nothing runs script in the rounds (no element that is an object is
    // read), so the arrays, the fixed values and the frame stay as they are;
    // only X and the counter change.
    const std::atomic<int32_t>* stop = m_run.m_interrupt;
    const int64_t step = frame.step->llVal;
    int64_t i = counter->llVal;
    const uint64_t counts = counts_left(i, step, frame.limit->llVal);
    uint64_t statements = counts == UINT64_MAX ? UINT64_MAX : counts + 1;
    constexpr uint64_t kBlock = 4096;
    VARIANT number;
    std::memset(&number, 0, sizeof number);
    number.vt = VT_I8;
    VARIANT* values[kFusedMaxSteps];
    for (;;) {
      if (stop && stop->load(std::memory_order_relaxed) != 0) break;
      const uint64_t block = statements < kBlock ? statements : kBlock;
      uint64_t done = 0;
      bool last = false, stopped = false;
      while (done < block) {
        number.llVal = i;
        bool plain = true;
        for (std::size_t k = 0; k < count && plain; ++k) {
          const Piece& piece = pieces[k];
          if (!piece.subscript) {
            values[k] = const_cast<VARIANT*>(piece.value == counter ? &number : piece.value);
            continue;
          }
          // The element as read_element reads it, here only when it joins plainly.
          const SAFEARRAY* array = piece.value->parray;
          const uint64_t at = element_offset(array, 0, piece.subscript == counter ? i : piece.subscript->llVal);
          plain = at < array->rgsabound[0].cElements;
          if (plain) {
            VARIANT* element = static_cast<VARIANT*>(array->pvData) + at;
            plain = appends_at_once(element->vt);
            values[k] = element;
          }
        }
        // A round with another value goes to the statement itself, as does an
        // append that cannot be made (it fails there the same way).
        if (!plain || VarCatAppendList(target, values, static_cast<unsigned int>(count)) != S_OK) {
          stopped = true;
          break;
        }
        ++done;
        // The loop's last statement: its count leaves the loop.
        if (done == statements) {
          last = true;
          break;
        }
        // Within the counts left, so neither past the limit nor past 64 bits.
        i += step;
      }
      if (done) {
        m_run.m_err->m_hr = S_OK;
        target->wReserved1 = target->wReserved2 = target->wReserved3 = 0;
        f.hit = true;
      }
      store_integer(counter, i);
      if (last) {
        // The entries' Next leaves the loop, as after the one-by-one rounds' last.
        m_run.m_fusedSteps += 2 * done - 1;
        m_run.m_pc = next_at;
        return true;
      }
      m_run.m_fusedSteps += 2 * done;
      if (stopped) break;
      if (statements != UINT64_MAX) statements -= block;
    }
    // The rounds from here on go one by one, from the body's start.
    m_run.m_pc = frame.body;
    return false;
  }();
  // A statement that keeps declining before its first round (a script
  // Function's call reads as A(i) does) stops trying: it would only cost time.
  constexpr uint8_t kMisses = 8;
  if (!ended && m_run.m_fusedSteps == before && ++f.elementMisses >= kMisses) f.elementRounds = 2;
  return ended;
}

bool PlanRunner::one_pair_rounds(const BoundStatement& b, const ForFrame& at, uint64_t next_at,
                                 uint64_t* steps_out) {
  const ForFrame frame = at;  // its own copy, kept in registers
  const std::atomic<int32_t>* stop = m_run.m_interrupt;
  uint64_t steps = 0;
  // Its slots and its operator stay fixed for the rounds run here; a round
  // that leaves the quick form is left to pair_rounds' loop, from its start.
  VARIANT* const target = b.slots[0];
  const VARIANT* const a = b.slots[1];
  const VARIANT* const c = b.slots[2];
  // The register rounds need whole numbers everywhere and a target that is
  // neither the counter nor part of the frame: a body that assigns the
  // counter reads it back each round, so it stays with the checked loop.
  VARIANT* const counter = frame.variable;
  const bool registers = target->vt == VT_I8 && a->vt == VT_I8 && c->vt == VT_I8 && counter->vt == VT_I8 &&
                         frame.limit->vt == VT_I8 && frame.step->vt == VT_I8 && target != counter &&
                         target != frame.limit && target != frame.step && counter != frame.limit &&
                         counter != frame.step;
  auto cell = [&](const VARIANT* v) { return v == target ? TargetCell : v == counter ? CounterCell : FixedCell; };
  auto rounds = [&](auto op) {
    if (registers) {
      const RegisterRounds r = register_rounds_of<decltype(op)::value>(cell(a), cell(c), target->llVal,
                                                                       counter->llVal, a->llVal, c->llVal,
                                                                       frame.step->llVal, frame.limit->llVal, stop);
      if (r.rounds != 0) {
        m_run.m_err->m_hr = S_OK;
        store_integer(target, r.target);
        store_integer(counter, r.counter);
        if (r.ended) {
          // The last statement ran; its count leaves the loop, which the
          // entries' Next does, as after the checked loop's last round.
          m_run.m_fusedSteps += steps + 2 * r.rounds - 1;
          steps = 0;
          m_run.m_pc = next_at;
          return true;
        }
        steps += 2 * r.rounds;
        m_run.m_pc = frame.body;
      }
    }
    for (;;) {
      int64_t value = 0;
      if ((stop && stop->load(std::memory_order_relaxed) != 0) || target->vt != VT_I8 ||
          !whole_pair(op.value, a, c, &value))
        return false;
      m_run.m_err->m_hr = S_OK;
      target->wReserved1 = target->wReserved2 = target->wReserved3 = 0;
      target->llVal = value;
      m_run.m_fusedSteps += steps + 1;
      steps = 0;
      m_run.m_pc = next_at;
      if (interrupted() || fused_count(frame) != Count::Round) return true;
      ++steps;
    }
  };
  using Op = FusedStatement::Op;
  bool ended = false;
  switch (b.pair) {
    case FusedStatement::Add:
      ended = rounds(std::integral_constant<Op, FusedStatement::Add>{});
      break;
    case FusedStatement::Subtract:
      ended = rounds(std::integral_constant<Op, FusedStatement::Subtract>{});
      break;
    case FusedStatement::Multiply:
      ended = rounds(std::integral_constant<Op, FusedStatement::Multiply>{});
      break;
    default:
      break;
  }
  *steps_out = steps;
  return ended;
}

// Every statement is "X = a op b": while X, a and b hold whole numbers the
// rounds run here with the flag, the slots and the frame in registers.
// The program counter is set only where a round stops or leaves the
// quick form, to where fused_plain_body's steps would have left it.
bool PlanRunner::pair_rounds(const BoundStatement* body, std::size_t statements, const ForFrame& frame,
                             uint64_t next_at) {
  const std::atomic<int32_t>* stop = m_run.m_interrupt;
  uint64_t steps = 0;
  if (statements == 1 && one_pair_rounds(body[0], frame, next_at, &steps)) return true;
  for (;;) {
    for (std::size_t k = 0; k < statements; ++k) {
      const BoundStatement& b = body[k];
      if (stop && stop->load(std::memory_order_relaxed) != 0) {
        m_run.m_fusedSteps += steps;
        m_run.m_pc = k ? body[k - 1].f->end + 1 : frame.body;
        return true;
      }
      VARIANT* target = b.slots[0];
      const VARIANT* a = b.slots[1];
      const VARIANT* c = b.slots[2];
      int64_t value = 0;
      if (target->vt == VT_I8 && whole_pair(b.pair, a, c, &value)) {
        m_run.m_err->m_hr = S_OK;
        target->wReserved1 = target->wReserved2 = target->wReserved3 = 0;
        target->llVal = value;
        ++steps;
        continue;
      }
      m_run.m_fusedSteps += steps;
      steps = 0;
      m_run.m_pc = k ? body[k - 1].f->end + 1 : frame.body;
      if (!fused_pair(*b.f, b.pair, b.slots)) {
        if (!run_bound(*b.f, b.slots)) return true;
        // A failed built-in call has handed over to its error mode.
        if (m_run.m_mode != kClock) {
          ++m_run.m_fusedSteps;
          return true;
        }
        stop = m_run.m_interrupt;
      }
      ++m_run.m_fusedSteps;
    }
    m_run.m_fusedSteps += steps;
    steps = 0;
    m_run.m_pc = next_at;
    if (interrupted() || fused_count(frame) != Count::Round) return true;
    ++steps;
  }
}

// A body of assignments, appends, member puts and New only, one after the
// other up to the Next: nothing in it moves the value stack or a variable,
// and no script (Execute, a Class_Terminate) can run, so the For frame and
// every slot are found once for all the rounds; each round still checks
// every value it reads, as run_fused does.
// False when the body has another shape (nothing has run then), or when a
// New meets an old value it leaves to the one-by-one steps (m_pc is there).
thread_local int PlanRunner::t_boundBodies = 0;

bool PlanRunner::fused_plain_body(uint64_t next_at) {
  constexpr std::size_t kMaxStatements = 16, kMaxSlots = 128;
  BoundStatement body[kMaxStatements];
  VARIANT* slots[kMaxSlots];
  std::size_t statements = 0, used = 0;
  bool pairs_only = true;
  const std::vector<CodeEntry>& code = m_run.m_pp->code;
  const FusedStatement& next = m_run.m_pp->plan->fused[code[next_at].fused - 1];
  if (next.bodyNotPlain) return false;
  uint32_t room = next.room;
  for (uint64_t pc = m_run.m_pc; pc != next_at;) {
    const FusedStatement* fp = pc < next_at && code[pc].fused && statements < kMaxStatements
                                   ? &m_run.m_pp->plan->fused[code[pc].fused - 1]
                                   : nullptr;
    // A call of another object may run script that moves variables: such a
    // statement finds its slots each time it runs.
    if (!fp ||
        (fp->kind != FusedStatement::Assign && fp->kind != FusedStatement::Append &&
         fp->kind != FusedStatement::Call && fp->kind != FusedStatement::Builtin &&
         fp->kind != FusedStatement::Compute && fp->kind != FusedStatement::MemberPut &&
         fp->kind != FusedStatement::NewObject && fp->kind != FusedStatement::ElementPut) ||
        fp->calls || given_up(*fp) || used + 1 + fp->steps.size() > kMaxSlots) {
      // None of these changes back: the body is never plain.
      next.bodyNotPlain = true;
      return false;
    }
    // A named item's call (`Response.Write s`) is another library's call,
    // which the rounds never make.
    if (fp->kind == FusedStatement::Call && code[fp->target].word == Word::AtExt) {
      next.bodyNotPlain = true;
      return false;
    }
    if ((fp->kind == FusedStatement::Builtin && skips_native(*fp)) || !fused_bind(*fp, slots + used)) return false;
    const FusedStatement& f = *fp;
    FusedStatement::Op pair = FusedStatement::Operand;
    if (f.kind == FusedStatement::Assign && f.sets_status && f.steps.size() == 3 &&
        f.steps[0].op == FusedStatement::Operand && f.steps[1].op == FusedStatement::Operand &&
        f.steps[2].op >= FusedStatement::Add && f.steps[2].op <= FusedStatement::Modulo)
      pair = f.steps[2].op;
    body[statements++] = {&f, slots + used, pair, nullptr};
    pairs_only = pairs_only && pair != FusedStatement::Operand;
    used += 1 + f.steps.size();
    if (f.room > room) room = f.room;
    pc = f.end + 1;
  }
  // The frame fused_next has just checked (n is the stack size it saw).
  std::size_t n = m_run.stack.size();
  if (m_run.stack.back().wReserved1 != VTX_GROUND || n + room > m_run.stack.capacity()) return false;
  const ForFrame frame = for_frame(n, m_run.m_pc, next_at);
  if (pairs_only) return pair_rounds(body, statements, frame, next_at);
  if (statements == 1 && body[0].f->kind == FusedStatement::Append)
    return append_rounds(*body[0].f, body[0].slots, frame, next_at);
  if (statements == 1 && body[0].f->kind == FusedStatement::Builtin &&
      code[body[0].f->member].word == Word::AtFunc) {
    // One call of a function with native code ("x = F(i)"), each round as
    // the general loop below runs it: a call that declines leaves the round
    // to the entries.
    for (;;) {
      if (interrupted() || !fused_procedure_call(*body[0].f, body[0].slots)) return true;
      ++m_run.m_fusedSteps;
      if (interrupted() || fused_count(frame) != Count::Round) return true;
      ++m_run.m_fusedSteps;
    }
  }
  // The joins' texts, read once the body is known to run here.
  // From here on the body's slots are bound: no other library's call is made
  // inside (fused_other_call), on whatever path the rounds end.
  struct BoundBody {
    BoundBody() noexcept { ++t_boundBodies; }
    ~BoundBody() { --t_boundBodies; }
  } bound;
  JoinTexts joins[kMaxStatements];
  wchar_t tails[2 * kShortJoinChars];
  std::size_t tailRoom = std::size(tails);
  for (std::size_t k = 0; k < statements; ++k)
    if (body[k].f->kind == FusedStatement::MemberPut &&
        read_join_texts(*body[k].f, code.data(), tails + (std::size(tails) - tailRoom), &tailRoom, &joins[k]))
      body[k].join = &joins[k];
  for (;;) {
    // The instance a New of this round stored into X(i) (its statement's
    // slots), while only member puts that ran no script came after it:
    // they store into no variable, so X and i still hold what they held,
    // X(i) holds the instance, and a put on X(i) through the same slots
    // reaches it without reading the element again.
    CProcessor* made = nullptr;
    VARIANT* const* madeBy = nullptr;
    for (std::size_t k = 0; k < statements; ++k) {
      if (interrupted()) return true;
      const BoundStatement& b = body[k];
      if (b.pair != FusedStatement::Operand && fused_pair(*b.f, b.pair, b.slots)) {
        made = nullptr;
        ++m_run.m_fusedSteps;
        continue;
      }
      if (b.f->kind == FusedStatement::NewObject) {
        // The old value a New replaces goes here only when its release runs
        // no script; otherwise this round and the next ones run statement by
        // statement, where the New releases it. A New and a member put hand
        // over to no error mode.
        made = nullptr;
        if (!fused_new_object(*b.f, b.slots, true, &made)) return false;
        madeBy = b.slots;
        ++m_run.m_fusedSteps;
        continue;
      }
      if (b.f->kind == FusedStatement::MemberPut) {
        // A put on anything else ends what the New's instance is known by.
        if (made && !(b.f->indexed && b.slots[0] == madeBy[0] && b.slots[1] == madeBy[1])) made = nullptr;
        if (!fused_member_put(*b.f, b.slots, &made, b.join)) return true;
        ++m_run.m_fusedSteps;
        continue;
      }
      made = nullptr;
      // Only a decline is counted here: a statement that runs here ran in
      // the entries' first round too, where run_fused counted it.
      if (!run_bound(*b.f, b.slots)) {
        count_try(*b.f, false);
        return true;
      }
      ++m_run.m_fusedSteps;
      // A failed built-in call has handed over to its error mode.
      if (m_run.m_mode != kClock) return true;
    }
    if (interrupted() || fused_count(frame) != Count::Round) return true;
    ++m_run.m_fusedSteps;
  }
}
