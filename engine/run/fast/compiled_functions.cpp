// The native runner: a pure integer function's native code (compiled by the
// plan, compiled_functions.h) run from the call instruction, from a member
// call or as a fused statement; it gives up, having changed nothing, wherever
// the entries could do something it does not reproduce exactly.
#include <algorithm>
#include <cstring>

#include "engine/base/integer_values.h"
#include "engine/base/nesting.h"
#include "engine/base/values.h"
#include "engine/builtins/builtins.h"
#include "engine/builtins/vbscript_library.h"
#include "engine/plan/compiled_functions.h"
#include "engine/run/err_object.h"
#include "engine/run/fast/run_access_forward.h"

// ---------------------------------------------------------------------------
// Running
// ---------------------------------------------------------------------------

struct PlanRunner::NativeRun {
  // The write log is filled as it is used: it is not cleared up front.
  NativeRun(std::size_t values_now, std::size_t frames_now, CProcessor* object)
      : values(values_now), frames(frames_now), self(object) {
    // The stacks' capacities never change: the limits are read once, not per call.
    const RunState& r = state_of(object);
    std::size_t frame_room = std::min(
        {r.scope.capacity(), r.atdim.capacity(), r.with.capacity(), r.onerr.capacity()});
    value_limit = r.stack.capacity() > 16 ? r.stack.capacity() - 16 : 0;
    frame_limit = frame_room > 2 ? frame_room - 2 : 0;
  }

  std::size_t values;                            // value-stack entries the entries would hold at this depth
  std::size_t frames;                            // activations they would hold
  std::size_t value_limit = 0, frame_limit = 0;  // the most of each the entries could take
  CProcessor* self;                              // whose members a method reads and assigns
  uint32_t depth = 0;                            // native calls under way
  bool operated = false;                         // an operator ran: the Err object's last status is S_OK
  bool atLimit = false;                          // given up at a limit (depth, room, the interrupt), not for a value
  bool limited() noexcept {
    atLimit = true;
    return false;
  }
  struct Write {
    VARIANT* slot;
    int64_t value;
  } writes[kCompiledMaxWrites];
  uint32_t written = 0;

  // The member's slot in the object, when it is there.
  VARIANT* member(uint32_t slot) {
    if (!self || !state_of(self).m_isclass || state_of(self).scope.size() == 0) return nullptr;
    Scope& members = state_of(self).scope.front();
    return slot < members.size() ? &members[slot] : nullptr;
  }
  // A page variable's slot, as the entries of the running processor reach it.
  VARIANT* global(uint32_t slot) {
    Scope* page = self ? state_of(self).pgdim : nullptr;
    return page && slot < page->size() ? &(*page)[slot] : nullptr;
  }
  // A member's value as the call sees it: its last native assignment, else
  // the object's own value, which must be a whole number.
  bool read(uint32_t slot, int64_t* value) { return read_at(member(slot), value); }
  bool write(uint32_t slot, int64_t value) { return write_at(member(slot), value); }
  // The same for any variable beyond the frames (a member, a page variable).
  bool read_at(VARIANT* at, int64_t* value) {
    if (!at) return false;
    for (uint32_t w = written; w-- > 0;)
      if (writes[w].slot == at) {
        *value = writes[w].value;
        return true;
      }
    if (!plain_integer(*at)) return false;
    *value = at->llVal;
    return true;
  }
  bool write_at(VARIANT* at, int64_t value) {
    if (!at || written == kCompiledMaxWrites || !releases_plainly(at->vt)) return false;
    writes[written++] = {at, value};
    return true;
  }
  // The call succeeded: the members take their values, as operator results.
  void commit() {
    for (uint32_t w = 0; w < written; ++w) {
      VARIANT* at = writes[w].slot;
      if (at->vt == VT_BSTR) SysFreeString(at->bstrVal);
      std::memset(at, 0, sizeof(VARIANT));
      at->vt = VT_I8;
      at->llVal = writes[w].value;
    }
  }
};

bool PlanRunner::native_call(const CProgram& program, const int64_t* args, int64_t* result, NativeRun& run,
                             bool* has_result) {
  const CompiledFunction* f = program.plan->compiled.get();
  // Give up well before any limit the entries could reach: they then meet
  // it themselves, with their own error at their own depth.
  if (!f || interrupted() || ++run.depth > kCompiledMaxCalls) return run.limited();
  run.values += f->room;
  run.frames += 1;
  if (run.values > run.value_limit || run.frames > run.frame_limit) return run.limited();

  int64_t slots[kCompiledMaxSlots];
  uint32_t assigned = 0;
  // Every compiled function has a parameter; most have one, copied without
  // the library call the loop alone would become.
  slots[1] = args[0];
  for (uint32_t i = 1; i < f->params; ++i) slots[i + 1] = args[i];
  assigned = ((1u << f->params) - 1) << 1;

  int64_t values[kCompiledMaxDepth];
  std::size_t depth = 0;  // values in use: the top is values[depth - 1]
  // Threaded dispatch: each node's code jumps straight to the next node's,
  // so the branch predictor sees one indirect jump per kind of node, not
  // one shared by all.
#define NATIVE_LABELS(form)                                                                                    \
  &&give_up, &&form##Add, &&form##Subtract, &&form##Multiply, &&form##IntDivide, &&form##Modulo, &&form##Less, \
      &&form##Greater, &&form##LessEqual, &&form##GreaterEqual, &&form##NotEqual, &&form##Equal, &&give_up,    \
      &&give_up, &&give_up, &&give_up
  static const void* const kLabels[] = {&&literal,
                                        &&slot,
                                        &&call,
                                        &&member,
                                        NATIVE_LABELS(op_),
                                        NATIVE_LABELS(lit_),
                                        NATIVE_LABELS(slot_),
                                        &&set_slot,
                                        &&set_member,
                                        &&branch,
                                        &&go_to,
                                        &&finish,
                                        &&global,
                                        &&set_global};
#undef NATIVE_LABELS
  static_assert(sizeof(kLabels) / sizeof(kLabels[0]) == CompiledFunction::SetGlobal + 1);
  const CompiledFunction::Node* const code = f->nodes.data();
  const CompiledFunction::Node* node = code;
#define NATIVE_NEXT goto* kLabels[(++node)->op]
  goto* kLabels[node->op];
literal:
  values[depth++] = node->value;
  NATIVE_NEXT;
slot:
  if (!(assigned & (1u << node->slot))) return false;
  values[depth++] = slots[node->slot];
  NATIVE_NEXT;
member:
  if (!run.read(node->slot, &values[depth++])) return false;
  NATIVE_NEXT;
global:
  if (!run.read_at(run.global(node->slot), &values[depth++])) return false;
  NATIVE_NEXT;
call:
  // The arguments are the top values; the result takes the first one's place.
  depth -= node->slot;
  if (!native_call(*node->callee, &values[depth], &values[depth], run)) return false;
  ++depth;
  NATIVE_NEXT;
  // Each operator has code of its own, in its three forms, so that
  // fused_apply folds to the one operation.
#define NATIVE_OPERATOR(name)                                                                                       \
  op_##name : {                                                                                                     \
    int64_t right = values[--depth];                                                                                \
    if (!fused_apply(FusedStatement::name, values[depth - 1], right, &values[depth - 1])) return false;             \
    run.operated = true;                                                                                            \
    NATIVE_NEXT;                                                                                                    \
  }                                                                                                                 \
  lit_##name : {                                                                                                    \
    if (!fused_apply(FusedStatement::name, values[depth - 1], node->value, &values[depth - 1])) return false;       \
    run.operated = true;                                                                                            \
    NATIVE_NEXT;                                                                                                    \
  }                                                                                                                 \
  slot_##name : {                                                                                                   \
    if (!(assigned & (1u << node->slot))) return false;                                                             \
    if (!fused_apply(FusedStatement::name, values[depth - 1], slots[node->slot], &values[depth - 1])) return false; \
    run.operated = true;                                                                                            \
    NATIVE_NEXT;                                                                                                    \
  }
  NATIVE_OPERATOR(Add)
  NATIVE_OPERATOR(Subtract)
  NATIVE_OPERATOR(Multiply)
  NATIVE_OPERATOR(IntDivide)
  NATIVE_OPERATOR(Modulo)
  NATIVE_OPERATOR(Less)
  NATIVE_OPERATOR(Greater)
  NATIVE_OPERATOR(LessEqual)
  NATIVE_OPERATOR(GreaterEqual)
  NATIVE_OPERATOR(NotEqual)
  NATIVE_OPERATOR(Equal)
#undef NATIVE_OPERATOR
set_slot:
  slots[node->slot] = values[0];
  assigned |= 1u << node->slot;
  depth = 0;
  NATIVE_NEXT;
set_member:
  if (!run.write(node->slot, values[0])) return false;
  depth = 0;
  NATIVE_NEXT;
set_global:
  if (!run.write_at(run.global(node->slot), values[0])) return false;
  depth = 0;
  NATIVE_NEXT;
branch:
  // Past the statements that follow unless the condition held.
  depth = 0;
  if (values[0]) NATIVE_NEXT;
  node = code + node->value;
  goto* kLabels[node->op];
go_to:
  node = code + node->value;
  goto* kLabels[node->op];
#undef NATIVE_NEXT
give_up:
  // An operator native code does not apply: the entries run the call.
  return false;
finish:
  if (has_result) {
    *has_result = assigned & 1u;
  } else if (!(assigned & 1u)) {
    // A function that assigned no result returns Empty: the entries handle it.
    return false;
  }
  *result = slots[0];
  run.values -= f->room;
  run.frames -= 1;
  --run.depth;
  return true;
}

namespace {

bool within(const std::vector<_variant_t>& slots, const VARIANT* at) {
  const VARIANT* first = slots.data();
  return at >= first && at < first + slots.size();
}

// Whether a value handed to a compiled function points at a variable the
// function (or one it calls) may assign, one of the object's members or a
// page variable: passed so (by reference), the function's own assignment
// shows through the parameter, which native code reads as a copy.
bool refers_to_written(RunState& self, const CompiledFunction& f, const VARIANT* at) {
  if (at->vt == (VT_BYREF | VT_VARIANT)) at = at->pvarVal;
  if (!at) return false;
  if (f.writesMembers && self.m_isclass && self.scope.size() != 0 && within(self.scope.front(), at)) return true;
  return f.writesGlobals && self.pgdim && within(*self.pgdim, at);
}

}  // namespace

bool PlanRunner::run_native(CProgram* procedure, std::size_t at, std::size_t argc) {
  if (procedure->plan->nativeSkips != 0) {
    --procedure->plan->nativeSkips;
    return false;
  }
  if (argc != procedure->parameters.size() || argc > kCompiledMaxSlots) return false;
  int64_t args[kCompiledMaxSlots];
  for (std::size_t i = 0; i < argc; ++i) {
    const VARIANT* arg = follow(&m_run.stack[at + 1 + i]);
    if (!plain_integer(*arg) || refers_to_written(m_run, *procedure->plan->compiled, &m_run.stack[at + 1 + i]))
      return false;
    args[i] = arg->llVal;
  }
  NativeRun run(m_run.stack.size(), m_run.scope.size(), processor());
  int64_t value = 0;
  if (!native_call(*procedure, args, &value, run)) return native_refused(*procedure, run);
  run.commit();
  // What the return leaves: the result in place of the procedure's entry.
  pop_to(at - 1);
  VARIANT result;
  std::memset(&result, 0, sizeof(result));
  result.vt = VT_I8;
  result.llVal = value;
  push_value(result);
  if (run.operated) m_run.m_err->m_hr = S_OK;
  ++m_run.m_fusedSteps;
  ++m_run.m_nativeCalls;
  return true;
}

bool PlanRunner::native_refused(CProgram& procedure, const NativeRun& run) noexcept {
  // A value the native code does not take (a global holding a fraction, a
  // sum past 64 bits) is likely there on the next calls too: the next calls
  // go to the entries without trying. A limit met is the depth's own.
  if (!run.atLimit) procedure.plan->nativeSkips = ProgramPlan::kNativeSkips;
  return false;
}

bool PlanRunner::native_method(CProcessor* instance, const CProgram& procedure, const int64_t* args,
                               std::size_t count, VARIANT* result) {
  // Only a script object of this engine, on its thread and not being
  // destroyed. The method is checked first: the thread check costs more.
  if (state_of(instance).m_engine.engine != engine_of(processor())) return false;
  if (count != procedure.parameters.size() || count > kCompiledMaxSlots) return false;
  if (!runner_of(instance).usable_here() || state_of(instance).m_ref.load() == 0) return false;
  // The method would run as a nested run: where that is refused, the call
  // fails as the entries make it fail.
  nesting::RunLevel level(true);
  if (level.refused()) return false;
  NativeRun run(state_of(instance).stack.size(), state_of(instance).scope.size(), instance);
  int64_t value = 0;
  bool has_result = false;
  if (!runner_of(instance).native_call(procedure, args, &value, run, &has_result)) return false;
  run.commit();
  std::memset(result, 0, sizeof(VARIANT));
  if (has_result) {
    result->vt = VT_I8;
    result->llVal = value;
  }
  if (run.operated) state_of(instance).m_err->m_hr = S_OK;
  ++m_run.m_nativeCalls;
  return true;
}

bool PlanRunner::run_native_method(CProcessor* instance, DISPID id, std::size_t at, std::size_t count) {
  if (count > kCompiledMaxSlots || !state_of(instance).m_p0 || !state_of(instance).m_p0->plan->compiledMethods)
    return false;
  // Most methods are not compiled: that is known before any argument is read,
  // and before the frame of the native run is laid out.
  CProgram* procedure = runner_of(instance).method_of(id);
  if (!procedure || !procedure->plan->compiled) return false;
  return run_compiled_method(instance, *procedure, at, count);
}

bool PlanRunner::run_compiled_method(CProcessor* instance, const CProgram& procedure, std::size_t at,
                                     std::size_t count) {
  int64_t args[kCompiledMaxSlots];
  for (std::size_t i = 0; i < count; ++i) {
    const VARIANT* arg = follow(&m_run.stack[at + 1 + i]);
    if (!plain_integer(*arg) ||
        refers_to_written(state_of(instance), *procedure.plan->compiled, &m_run.stack[at + 1 + i]))
      return false;
    args[i] = arg->llVal;
  }
  VARIANT result;
  if (!native_method(instance, procedure, args, count, &result)) return false;
  // What the member call leaves: its result in place of the object, the
  // member and the arguments.
  pop_to(at - 2);
  push_value(result);
  ++m_run.m_fusedSteps;
  return true;
}

bool PlanRunner::skips_native(const FusedStatement& f) const noexcept {
  const CodeEntry& callee = m_run.m_pp->code[f.member];
  return callee.word == Word::AtFunc && static_cast<const CProgram*>(callee.value.byref)->plan->nativeSkips != 0;
}

bool PlanRunner::fused_builtin_call(const FusedStatement& f, VARIANT* const* slots) {
  const CodeEntry& callee = m_run.m_pp->code[f.member];
  if (callee.word == Word::AtFunc) return fused_procedure_call(f, slots);
  if (!m_run.m_lib || callee.word != Word::AtEnv) return false;
  // CreateObject and GetObject make objects whose making may run anything.
  DISPID id = static_cast<DISPID>(callee.value.llVal);
  PlainBuiltin fn = plain_builtin(id);
  if (!fn || id == kBuiltinCreateObject || id == kBuiltinGetObject) return false;
  // The variable the assignment stores into, found as its reference would be.
  VARIANT* target = slots[0];
  if (target->vt & VT_BYREF) {
    if (target->vt != (VT_BYREF | VT_VARIANT) || !target->pvarVal) return false;
    target = target->pvarVal;
  }
  // A value whose release may run a Class_Terminate is left to the entries.
  if (target->vt == VT_DISPATCH || target->vt == VT_UNKNOWN || (target->vt & VT_ARRAY)) return false;
  // The arguments as the entries push them: a literal's value, a reference
  // to a variable (a by-reference slot as it is).
  VARIANT args[kFusedMaxSteps];
  std::size_t count = f.steps.size();
  for (std::size_t k = 0; k < count; ++k) {
    VARIANT* slot = slots[1 + k];
    VARIANT& arg = args[k];
    if (f.steps[k].name == NameKind::Literal || (slot->vt & VT_BYREF)) {
      std::memcpy(&arg, slot, sizeof(VARIANT));
    } else {
      VariantInit(&arg);
      arg.vt = VT_BYREF | VT_VARIANT;
      arg.pvarVal = slot;
    }
    arg.wReserved1 = VTX_NONE;
  }
  if (holds_object(args, count)) return false;
  VARIANT result;
  HRESULT hr = run_plain_builtin(fn, id, args, count, &result);
  if (FAILED(hr)) {
    // Where the entries stand when the call fails at its ")": the target's
    // reference and the assignment still pending.
    push_ref(slots[0]);
    push_inst(Inst::op_copy);
    m_run.m_pc = f.end - 1;
    m_run.m_mode = kClockThrowObject;
    return true;
  }
  variant_clear_fast(target);
  std::memcpy(target, &result, sizeof(VARIANT));
  m_run.m_pc = f.end + 1;
  return true;
}

// "X = F(a, b ...)" where F is a script function with native code: what the
// entries leave when their call instruction runs F natively and the
// assignment stores its result, without the call's words.
bool PlanRunner::fused_procedure_call(const FusedStatement& f, VARIANT* const* slots) {
  CProgram* procedure = static_cast<CProgram*>(m_run.m_pp->code[f.member].value.byref);
  const std::size_t argc = f.steps.size();
  if (!procedure || !procedure->plan->compiled || procedure->plan->nativeSkips != 0 ||
      argc != procedure->parameters.size() || argc > kCompiledMaxSlots)
    return false;
  VARIANT* target = slots[0];
  if (target->vt & VT_BYREF) {
    if (target->vt != (VT_BYREF | VT_VARIANT) || !target->pvarVal) return false;
    target = target->pvarVal;
  }
  // The old value goes after the call: one whose release may run a
  // Class_Terminate is left to the entries.
  if (!releases_plainly(target->vt)) return false;
  // Each argument as the call instruction reads it: a literal's value, a
  // variable passed by reference (one the function may assign is refused).
  int64_t args[kCompiledMaxSlots];
  for (std::size_t k = 0; k < argc; ++k) {
    const VARIANT* arg = follow(slots[1 + k]);
    if (!plain_integer(*arg) || refers_to_written(m_run, *procedure->plan->compiled, slots[1 + k])) return false;
    args[k] = arg->llVal;
  }
  // The values the entries hold at the call: the target's reference, the
  // assignment, the procedure, the call and the arguments.
  NativeRun run(m_run.stack.size() + 4 + argc, m_run.scope.size(), processor());
  int64_t value = 0;
  if (!native_call(*procedure, args, &value, run)) return native_refused(*procedure, run);
  run.commit();
  if (run.operated) m_run.m_err->m_hr = S_OK;
  if (target->vt == VT_BSTR) SysFreeString(target->bstrVal);
  std::memset(target, 0, sizeof(VARIANT));
  target->vt = VT_I8;
  target->llVal = value;
  ++m_run.m_nativeCalls;
  m_run.m_pc = f.end + 1;
  return true;
}

// "X.Member a, b ...": the member asked of the object as the dispatch step
// asks it, then the compiled method run natively; the statement leaves
// nothing behind.
bool PlanRunner::fused_method_call(const FusedStatement& f, VARIANT* const* slots) {
  const VARIANT* object = slots[0]->vt == (VT_BYREF | VT_VARIANT) ? slots[0]->pvarVal : slots[0];
  if (!object || object->vt != VT_DISPATCH || !object->pdispVal) return false;
  // Other objects' members are called on the values, without the words.
  CProcessor* instance = script_object(object->pdispVal);
  if (!instance) return fused_other_call(f, slots);
  if (f.steps.size() > kCompiledMaxSlots) return false;
  int64_t args[kCompiledMaxSlots];
  for (std::size_t k = 0; k < f.steps.size(); ++k) {
    const VARIANT* v = slots[1 + k]->vt == (VT_BYREF | VT_VARIANT) ? slots[1 + k]->pvarVal : slots[1 + k];
    if (!v || !plain_integer(*v)) return false;
    args[k] = v->llVal;
  }
  CodeEntry& member = m_run.m_pp->code[f.member];
  DISPID id = 0;
  if (FAILED(runner_of(instance).member_id(member.token, &member.memberHint, &id)) || id == DISPID_UNKNOWN)
    return false;
  const CProgram* procedure = runner_of(instance).method_of(id);
  if (!procedure || !procedure->plan->compiled) return false;
  for (std::size_t k = 0; k < f.steps.size(); ++k)
    if (refers_to_written(state_of(instance), *procedure->plan->compiled, slots[1 + k])) return false;
  VARIANT result;
  if (!native_method(instance, *procedure, args, f.steps.size(), &result)) return false;
  // The dispatch step's status; the result is a whole number or Empty.
  m_run.m_err->m_hr = S_OK;
  m_run.m_pc = f.end + 1;
  return true;
}

// ---------------------------------------------------------------------------
// Whole-number loop bodies
// ---------------------------------------------------------------------------

namespace {

// The variables and literals a loop body reads and assigns, each held in a
// register of its own while the rounds run: nothing else runs meanwhile, so
// the variables take their values back only when the rounds stop.
constexpr uint32_t kMaxCells = 64;
// The most statements and nodes a body the rounds take may have.
constexpr std::size_t kMaxRoundStatements = 16, kMaxRoundNodes = 256;

struct RoundNode {
  enum Op : uint8_t {
    Read,  // push register `cell`
    // The operators with both sides on the stack, then with the right side register `cell`.
    FirstOperator,
    FirstCellOperator = FirstOperator + 8,
    Store = FirstCellOperator + 8,  // register `cell` = the value; the statement ends at `resume`
    Count,                          // Next: the counter steps on, the rounds go on or stop
  };
  uint8_t op;
  uint32_t cell;
  uint64_t resume;
};

// A statement the rounds can run: a whole-number assignment with an operator
// (so its result is a fresh whole number), of variables and literals only.
bool integer_statement(const FusedStatement& f) {
  if (f.kind != FusedStatement::Assign || !f.sets_status || f.calls || f.names) return false;
  for (const FusedStatement::Step& s : f.steps)
    if (s.op > FusedStatement::Modulo) return false;
  return true;
}

struct Cells {
  VARIANT* at[kMaxCells];
  int64_t value[kMaxCells];
  uint64_t integer = 0;    // reads as a whole number (VT_I8, or a narrower integer)
  uint64_t wide = 0;       // is a VT_I8, as Next requires of its counter, limit and step
  uint64_t stored = 0;     // assigned by the rounds: the variable takes the value back
  uint64_t target = 0;     // some statement assigns it
  uint64_t readFirst = 0;  // read before any statement of the body assigns it
  uint32_t count = 0;

  // The register of `v`; kMaxCells when there is no room left.
  uint32_t of(VARIANT* v) {
    for (uint32_t c = 0; c < count; ++c)
      if (at[c] == v) return c;
    if (count == kMaxCells) return kMaxCells;
    at[count] = v;
    uint64_t bit = uint64_t(1) << count;
    if (v->vt == VT_I8) {
      value[count] = v->llVal;
      integer |= bit;
      wide |= bit;
    } else if (is_narrow_integer(v->vt)) {
      value[count] = integer_value(*v);
      integer |= bit;
    }
    return count++;
  }
};

// The last Next whose body read a variable that held no whole number, and
// how many more arrivals there skip the rounds: a loop whose sum outgrew 64
// bits comes back to its Next every round, and binding its body each time
// only to decline would cost more than the fused runner saves. Declining is
// always sound, so a memo left by another processor on this thread costs at
// most a few skipped chances.
struct DeclinedNext {
  const CodeEntry* entry;
  uint32_t skip;
};
thread_local DeclinedNext t_declined{nullptr, 0};
constexpr uint32_t kSkipArrivals = 64;

// Whether the body from `body` to its Next at `next_at` is whole-number
// assignments only, and not "X = a op b" statements only (the fused
// runner's pair loop, which keeps its two operands in machine registers,
// takes those). Most bodies are not: that is seen first, before any is bound.
bool integer_body(const CProgram* program, const CodeEntry* code, uint64_t body, uint64_t next_at) {
  bool pairs = true;
  for (uint64_t pc = body; pc != next_at;) {
    if (pc > next_at || !code[pc].fused) return false;
    const FusedStatement& f = program->plan->fused[code[pc].fused - 1];
    if (!integer_statement(f)) return false;
    pairs = pairs && f.steps.size() == 3 && f.steps[0].op == FusedStatement::Operand &&
            f.steps[1].op == FusedStatement::Operand && f.steps[2].op >= FusedStatement::Add;
    pc = f.end + 1;
  }
  return !pairs;
}

// Binds the body for all its rounds: each operand and target is the
// variable (or literal) its slot reaches, one by-reference link followed as
// the statement reads it, laid out in `nodes` over `cells`' registers. The
// nodes used (0: the body cannot run so); `room` grows to the most stack
// room a statement of the body needs.
std::size_t bind_round_nodes(PlanRunner& p, uint64_t body, uint64_t next_at, Cells& cells, RoundNode* nodes,
                             uint32_t* room) {
  CProgram* program = p.m_run.m_pp;
  CodeEntry* code = program->code.data();
  std::size_t used = 0, statements = 0;
  VARIANT* slots[1 + kFusedMaxSteps];
  for (uint64_t pc = body; pc != next_at;) {
    if (pc > next_at || !code[pc].fused || statements == kMaxRoundStatements) return 0;
    const FusedStatement& f = program->plan->fused[code[pc].fused - 1];
    if (!integer_statement(f) || f.steps.size() > kFusedMaxSteps || used + f.steps.size() + 2 > kMaxRoundNodes ||
        !p.fused_bind(f, slots))
      return 0;
    VARIANT* target = slots[0];
    if (target->vt == (VT_BYREF | VT_VARIANT)) target = target->pvarVal;
    if (!target || (target->vt & VT_BYREF) || !releases_plainly(target->vt)) return 0;
    const std::size_t first = used;
    for (std::size_t k = 0; k < f.steps.size(); ++k) {
      const FusedStatement::Op op = f.steps[k].op;
      if (op != FusedStatement::Operand) {
        // A lone register just before an operator is its right side.
        if (used > first && nodes[used - 1].op == RoundNode::Read) {
          nodes[used - 1].op = static_cast<uint8_t>(int(RoundNode::FirstCellOperator) + int(op));
        } else {
          nodes[used++] = {static_cast<uint8_t>(int(RoundNode::FirstOperator) + int(op)), 0, 0};
        }
        continue;
      }
      VARIANT* v = slots[1 + k];
      if (v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
      if (!v) return 0;
      uint32_t c = cells.of(v);
      if (c == kMaxCells) return 0;
      if (!((cells.target >> c) & 1)) cells.readFirst |= uint64_t(1) << c;
      nodes[used++] = {RoundNode::Read, c, 0};
    }
    uint32_t t = cells.of(target);
    if (t == kMaxCells) return 0;
    cells.target |= uint64_t(1) << t;
    nodes[used++] = {RoundNode::Store, t, f.end + 1};
    ++statements;
    if (f.room > *room) *room = f.room;
    pc = f.end + 1;
  }
  return used;
}

}  // namespace

bool PlanRunner::integer_rounds(const CodeEntry& next_entry) {
  CProgram* program = m_run.m_pp;
  const FusedStatement& next = program->plan->fused[next_entry.fused - 1];
  // The For frame, as the fused Next reads it: statement, variable, limit,
  // step, the step instruction, the saved counter and the body's ground.
  const std::size_t n = m_run.stack.size();
  if (n < 7 || m_run.stack[n - 2].wReserved1 != VTX_PCFORNEXT) return false;
  CodeEntry* code = program->code.data();
  const uint64_t next_at = static_cast<uint64_t>(&next_entry - code);
  const uint64_t body = m_run.stack[n - 2].ullVal + 1;
  // A body declined lately is not walked again (it was an integer body then,
  // and its statements never change).
  if (t_declined.entry == &next_entry && t_declined.skip != 0) {
    --t_declined.skip;
    return false;
  }
  if (!integer_body(program, code, body, next_at)) return false;
  if (m_run.stack[n - 1].wReserved1 != VTX_GROUND || n + next.room > m_run.stack.capacity() ||
      !is_inst(m_run.stack[n - 7], Inst::stmt_for) || !is_inst(m_run.stack[n - 3], Inst::op_step))
    return false;
  if (next.targetName != NameKind::Other && !fused_variable(next.targetName, code[next.target])) return false;

  Cells cells;
  RoundNode nodes[kMaxRoundNodes];
  uint32_t room = next.room;
  std::size_t used = bind_round_nodes(*this, body, next_at, cells, nodes, &room);
  // A variable the body reads before assigning it must hold a whole number
  // already: otherwise every round would stop at its first read (once a sum
  // outgrew 64 bits, say), and the fused runner takes such loops.
  if (used == 0 || n + room > m_run.stack.capacity()) return false;
  if ((cells.readFirst & ~cells.integer) != 0) {
    t_declined = {&next_entry, kSkipArrivals};
    return false;
  }
  const uint32_t counter = cells.of(follow(&m_run.stack[n - 6]));
  const uint32_t limit = cells.of(follow(&m_run.stack[n - 5]));
  const uint32_t step = cells.of(follow(&m_run.stack[n - 4]));
  // The limit and the step are values of the frame no statement assigns.
  if (counter == kMaxCells || limit == kMaxCells || step == kMaxCells || ((cells.target >> limit) & 1) ||
      ((cells.target >> step) & 1))
    return false;
  nodes[used++] = {RoundNode::Count, counter, body};

  const int64_t step_by = cells.value[step], last = cells.value[limit];
  const uint64_t counting = (uint64_t(1) << limit) | (uint64_t(1) << step);
  if ((cells.wide & counting) != counting) return false;
  const std::atomic<int32_t>* const stop = m_run.m_interrupt;
  // The first count changes nothing unless the loop goes on.
  if (!stop || stop->load(std::memory_order_relaxed) != 0 || !((cells.wide >> counter) & 1)) return false;
  {
    int64_t following;
    if (__builtin_add_overflow(cells.value[counter], step_by, &following) ||
        !(step_by > 0 ? following <= last : following >= last))
      return false;
    cells.value[counter] = following;
    cells.stored |= uint64_t(1) << counter;
  }
  uint64_t steps = 1;      // statements and counts made, as the fused runner counts them
  uint64_t resume = body;  // where the entries go on when the rounds stop
  bool assigned = false;   // a statement ran: the Err object's last status is S_OK

  // The expression's values: the top one in `top`, the ones below it in `values`.
  int64_t values[kFusedMaxSteps];
  std::size_t depth = 0;
  int64_t top = 0;
  int64_t* const reg = cells.value;
  // Every read finds a whole number: a variable read before the body assigns
  // it held one when the rounds began (checked above), and nothing but the
  // rounds assigns anything while they run. For the same reason the counter,
  // a VT_I8 at the first count, stays one.
  uint64_t stored = cells.stored;
  const RoundNode* node = nodes;
  // Threaded as native functions are (see native_call).
#define ROUND_LABELS(form) \
  &&stopped, &&form##Add, &&form##Subtract, &&form##Multiply, &&form##IntDivide, &&form##Modulo, &&stopped, &&stopped
  static const void* const kLabels[] = {&&read, ROUND_LABELS(op_), ROUND_LABELS(cell_), &&store, &&count};
#undef ROUND_LABELS
  static_assert(sizeof(kLabels) / sizeof(kLabels[0]) == RoundNode::Count + 1);
  static_assert(int(FusedStatement::Modulo) < 8);
#define ROUND_NEXT goto* kLabels[(++node)->op]
  if (stop->load(std::memory_order_relaxed) != 0) goto stopped;
  goto* kLabels[node->op];
read:
  values[depth++] = top;
  top = reg[node->cell];
  ROUND_NEXT;
#define ROUND_OPERATOR(name)                                                          \
  op_##name : {                                                                       \
    if (!fused_apply(FusedStatement::name, values[--depth], top, &top)) goto stopped; \
    ROUND_NEXT;                                                                       \
  }                                                                                   \
  cell_##name : {                                                                     \
    if (!fused_apply(FusedStatement::name, top, reg[node->cell], &top)) goto stopped; \
    ROUND_NEXT;                                                                       \
  }
  ROUND_OPERATOR(Add)
  ROUND_OPERATOR(Subtract)
  ROUND_OPERATOR(Multiply)
  ROUND_OPERATOR(IntDivide)
  ROUND_OPERATOR(Modulo)
#undef ROUND_OPERATOR
store : {
  const uint64_t bit = uint64_t(1) << node->cell;
  reg[node->cell] = top;
  stored |= bit;
  depth = 0;
  resume = node->resume;
  assigned = true;
  ++steps;
  // The interrupt is read before each statement and each count.
  if (stop->load(std::memory_order_relaxed) != 0) goto stopped;
  ROUND_NEXT;
}
count : {
  const uint32_t c = node->cell;
  int64_t following;
  if (__builtin_add_overflow(reg[c], step_by, &following) || !(step_by > 0 ? following <= last : following >= last))
    goto stopped;
  reg[c] = following;
  resume = node->resume;
  ++steps;
  if (stop->load(std::memory_order_relaxed) != 0) goto stopped;
  node = nodes;
  goto* kLabels[node->op];
}
#undef ROUND_NEXT
stopped:
  // The variables take what the statements run so far assigned, each a
  // fresh whole number as an operator's result is stored.
  for (uint32_t c = 0; c < cells.count; ++c) {
    if (!((stored >> c) & 1)) continue;
    VARIANT* v = cells.at[c];
    if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
    v->vt = VT_I8;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->llVal = reg[c];
  }
  if (assigned) m_run.m_err->m_hr = S_OK;
  m_run.m_pc = resume;
  m_run.m_fusedSteps += steps;
  return true;
}
