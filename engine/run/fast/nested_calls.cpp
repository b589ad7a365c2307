// Script Functions whose body needs an activation, called from inside a fused
// statement (`X = F(a, b)`, `t = t + F(x)`, `If F(x) Then`): the activation
// runs on this processor's own stacks, as a call from outside runs one, and
// its result goes back into the statement. The caller's words, which would
// only push the call's pieces and take its result, never run.
#include "engine/base/nesting.h"
#include "engine/run/fast/fused_internal.h"

namespace {

// A Function run from inside a statement nests the native frames of a run:
// at most this many member and nested runs on a thread, past which the
// entries make the call (recursion then goes on in one run).
constexpr int kMostNestedRuns = 8;

// The script procedure a call step's name was bound to when linked, or null.
CProgram* procedure_named(const CodeEntry& name) noexcept {
  return name.word == Word::AtFunc ? static_cast<CProgram*>(name.value.byref) : nullptr;
}

}  // namespace

bool PlanRunner::may_nest(const CProgram& procedure) const noexcept {
  // A Function of another text (ExecuteGlobal's) names its failing line in
  // that text, which only the entries' call reports.
  return nesting::detail::t_nesting.members < kMostNestedRuns && !m_run.m_pendingLayout &&
         procedure.textSerial == m_run.m_pp->textSerial && m_run.m_interrupt->load(std::memory_order_relaxed) == 0;
}

[[gnu::always_inline]] inline bool PlanRunner::nests_now(const FusedStatement::Step& step,
                                                         const CProgram* procedure) const noexcept {
  return !procedure->plan->compiled && !procedure->plan->dumps && step.args <= procedure->parameters.size() &&
         may_nest(*procedure);
}

bool PlanRunner::nest_assured(const FusedStatement& f) noexcept {
  const FusedStatement::Step& step = f.steps[f.scriptStep];
  const CProgram* procedure = procedure_named(m_run.m_pp->code[step.entry]);
  return step.op == FusedStatement::CallScript && procedure && nests_now(step, procedure);
}

HRESULT PlanRunner::run_nested(CProgram* procedure, VARIANT* args, std::size_t count, std::size_t below,
                               uint64_t resume_at, VARIANT* result) {
  auto clear_args = [&] {
    for (std::size_t a = 0; a < count; ++a) variant_clear_fast(&args[a]);
  };
  // The value stack stands as deep below the activation's record as the
  // entries' would: inert entries in place of what they hold below their
  // call, which nothing reads while the Function runs (a failure lays the
  // real ones down for its handler).
  const std::size_t ground = m_run.stack.size();
  // Where the entries stand while their call runs: past its ")".
  m_run.m_pc = resume_at;
  HRESULT hr;
  try {
    m_run.stack.push_values(below);
    nesting::MemberCall announced;
    hr = run_procedure(procedure, args, static_cast<UINT>(count), true);
  } catch (...) {
    clear_args();
    m_run.stack.drop_plain(ground);
    throw;
  }
  clear_args();
  if (RunState::EngineSide* side = engine_state().m_engineSide.get()) ++side->nestedCalls;
  if (FAILED(hr)) {
    // The Function's run described its failure in the run's one Err; it
    // goes on from the call, as an error that climbs out of the activation
    // does. Recursion past the stack ends every run below, as there.
    m_run.stack.drop_plain(ground);
    m_run.m_mode = hr == nesting::kStackOverflow ? kClockThrowNestedFull : kClockThrowNested;
    return hr;
  }
  // Its result, on top of the entries standing for the stack below the call.
  VARIANT& top = m_run.stack.back();
  std::memset(result, 0, sizeof(VARIANT));
  if (top.vt == (VT_BYREF | VT_VARIANT)) {
    if (HRESULT copied = VariantCopy(result, follow(&top)); FAILED(copied)) throw _com_error(copied);
  } else {
    std::memcpy(result, &top, sizeof(VARIANT));
    top.vt = VT_EMPTY;
  }
  m_run.stack.pop_back();
  m_run.stack.drop_plain(ground);
  // The run stops at its next turn, as it would have inside the activation:
  // the statement goes no further.
  if (m_run.m_interrupt->load(std::memory_order_relaxed) != 0) {
    VariantClear(result);
    return S_FALSE;
  }
  result->wReserved1 = VTX_NONE;
  return S_OK;
}

ComputeOutcome PlanRunner::call_script_nested(const FusedStatement& f, std::size_t k, ComputeRun& run) {
  const FusedStatement::Step& step = f.steps[k];
  CProgram* procedure = procedure_named(m_run.m_pp->code[step.entry]);
  // The statement's one call of a procedure: before it nothing was called,
  // so declining still leaves everything as it was; or, where other calls
  // may come first, it was found to nest before anything ran
  // (nest_assured). Native code, _DUMP_ (which shows the stack as the
  // entries hold it) and an argument count the call refuses are the
  // entries'. What the operators met that the entries would report is left
  // to them while nothing has been called yet.
  if (run.nests ? !run.called && run.gaps.release()
                : run.frameless || run.called || !procedure || !nests_now(step, procedure) || run.gaps.release())
    return ComputeOutcome::Declined;
  run.called = true;
  commit_compute(run);
  // The arguments as the entries pass them: a variable by its reference,
  // a value the expression made moved, a literal held as a value of its own.
  const std::size_t count = step.args;
  Computed* given = &run.s.values[run.s.depth - count];
  VARIANT args[kFusedMaxSteps];
  for (std::size_t passed = 0; passed < count; ++passed) {
    if (HRESULT hr = pass_computed(given[passed], &args[count - 1 - passed]); FAILED(hr)) {
      for (std::size_t a = 0; a < passed; ++a) variant_clear_fast(&args[count - 1 - a]);
      throw _com_error(hr);
    }
  }

  const uint64_t names_before = engine_state().m_namesMade;
  VARIANT result;
  const HRESULT hr = run_nested(procedure, args, count, step.base, step.word + 1, &result);
  if (FAILED(hr)) {
    m_run.m_pc = step.word;
    push_layout(f, step.at, 0, step.base, 0, run);
    run.s.depth = 0;  // what was below the call moved to the stack, the arguments passed
    return ComputeOutcome::Handed;
  }
  if (hr == S_FALSE) return ComputeOutcome::Handed;
  run.s.replace(count, result);
  run.arg_err = m_run.m_err->m_argErr;
  if (engine_state().m_namesMade != names_before) find_again(f, run);
  return ComputeOutcome::Done;
}

bool PlanRunner::fused_procedure_statement(const FusedStatement& f, VARIANT* const* slots) {
  ComputeRun run;
  ComputeOutcome outcome = compute_steps(f, slots, 0, nullptr, run);
  if (outcome != ComputeOutcome::Done) return outcome == ComputeOutcome::Handed;
  if (!run.called) {
    // A body computed where it was called: its value goes with the run.
    finish_compute(f, run);
    return true;
  }
  // The statement's end drops the result, as the entries' end drops it
  // (an object's release may run its Class_Terminate).
  finish_by_entries(f, run);
  return true;
}
