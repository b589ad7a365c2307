// The fused runner's calls inside computed expressions: members of other
// objects and script objects called on the computed values, text members,
// kept member ids and a row's cells, and the stack laid down for the entries
// when a call needs it.
#include "engine/run/fast/fused_internal.h"

bool PlanRunner::hold_chain(ComputeRun& run, const VARIANT* into, unsigned room) {
  // The target's text held, the rest of the chain grows at the bottom, with
  // room for what the chain appends to it.
  VARIANT tail;
  run.held = hold_text(into, run.s.top().at, &tail, room);
  if (!run.held) return false;
  run.status = S_OK;
  run.s.replace(2, tail);
  return true;
}

void PlanRunner::join_held_value(ComputeRun& run) {
  BSTR held = run.held;
  run.held = nullptr;
  VARIANT* tail = &run.s.values[0].own;
  join_held(held, tail, tail);
}

void PlanRunner::lay_held_chain(ComputeRun& run) {
  Computed& tail = run.s.values[0];
  // Not a text of its own, or the stack more than half full (where the
  // words would not hold it): the one value the entries would hold.
  if (!tail.owned() || tail.own.vt != VT_BSTR || 2 * (m_run.stack.size() + 1) > m_run.stack.capacity()) {
    join_held_value(run);
    push_computed(*this, tail);
    return;
  }
  // The held text, then the chain's text, as the entries leave them after
  // the first "&": they go on appending to it, and the assignment appends it
  // to the target in place (the stack holds the hold until taken back).
  VARIANT& held = m_run.stack.emplace_back();
  VariantInit(&held);
  held.vt = VT_BSTR;
  held.bstrVal = run.held;
  held.wReserved2 = kHeldText;
  run.held = nullptr;
  run.held_at = m_run.stack.size() - 1;
  push_computed(*this, tail);
  m_run.stack.back().wReserved1 = VTX_NONE;
  m_run.stack.back().wReserved2 = kAppendTail;
}

std::size_t PlanRunner::take_back_held(ComputeRun& run) {
  std::size_t at = run.held_at;
  run.held_at = 0;
  // The entries join the two when anything but "&" takes the chain.
  if (at >= m_run.stack.size()) return 0;
  VARIANT& held = m_run.stack[at];
  if (held.vt != VT_BSTR || held.wReserved1 != VTX_NONE || held.wReserved2 != kHeldText) return 0;
  run.held = held.bstrVal;
  held.vt = VT_EMPTY;
  return 1;
}

void PlanRunner::push_layout(const FusedStatement& f, std::size_t at, std::size_t from, std::size_t to,
                             std::size_t first_value, ComputeRun& run) {
  // The entries hold a chain's text, not its pieces.
  if (run.joining && !run.join_pieces()) throw _com_error(E_OUTOFMEMORY);
  const FusedStatement::StackItem* item = &f.layout[at] + from;
  std::size_t value = first_value;
  for (std::size_t k = from; k < to; ++k, ++item) {
    switch (item->kind) {
      case FusedStatement::StackItem::Value:
        if (value == 0 && run.held)
          lay_held_chain(run);
        else
          push_computed(*this, run.s.values[value]);
        ++value;
        break;
      case FusedStatement::StackItem::Instruction:
        push_inst(item->inst);
        if (item->open) set_argument_list(m_run.stack.back(), kArgumentListOpen);
        // A put's list was closed by its ")" right before the "=".
        if (item->inst == Inst::op_invoke_put) set_argument_list(m_run.stack.back(), kArgumentListBeforeAssign);
        break;
      case FusedStatement::StackItem::DefaultId: {
        VARIANT id;
        VariantInit(&id);
        id.vt = VT_I4;
        id.llVal = DISPID_VALUE;
        push_copy(id);
        break;
      }
      case FusedStatement::StackItem::Library: {
        VARIANT lib;
        VariantInit(&lib);
        lib.vt = VT_DISPATCH;
        lib.pdispVal = m_run.m_lib;
        push_copy(lib);
        break;
      }
      case FusedStatement::StackItem::Constant:
        push_copy(m_run.m_pp->code[item->entry].value);
        break;
      case FusedStatement::StackItem::TargetRef:
        push_ref(run.target_ref);
        break;
    }
  }
}

void PlanRunner::take_back_layout(const FusedStatement& f, const FusedStatement::Step& step, ComputeRun& run,
                                  VARIANT& result) {
  // What the instruction left of the stack below its result (a held
  // chain's text one entry above the held text).
  const std::size_t held_at = run.held_at;
  const std::size_t pair = held_at ? take_back_held(run) : 0;
  const FusedStatement::StackItem* item = &f.layout[step.at];
  std::size_t value = 0;
  for (std::size_t k = 0; k < step.base; ++k, ++item) {
    if (item->kind != FusedStatement::StackItem::Value) continue;
    Computed& v = run.s.values[value++];
    if (!v.owned()) continue;
    std::size_t at = run.ground + 1 + k;
    VARIANT& held = m_run.stack[pair && at >= held_at ? at + 1 : at];
    std::memcpy(&v.own, &held, sizeof(VARIANT));
    held.vt = VT_EMPTY;
  }
  pop_to(run.ground + 1);
  // What the instruction took was moved to the stack: nothing of it is owned here.
  result.wReserved1 = VTX_NONE;
  run.s.replace(run.s.depth - step.below, result);
}

void PlanRunner::find_again(const FusedStatement& f, ComputeRun& run) {
  // A call may have run script that made or moved variables: each is found
  // again as its name would find it now (the ones still to be read when
  // they are); one that cannot be keeps its place.
  CodeEntry* code = m_run.m_pp->code.data();
  run.stale = true;
  if (run.target_ref) {
    if (VARIANT* again = fused_variable(f.targetName, code[f.target])) run.target_ref = again;
    run.target = assigned_through(run.target_ref);
  }
  for (std::size_t k = 0; k < run.s.depth; ++k) {
    Computed& v = run.s.values[k];
    if (!v.slot) continue;
    const FusedStatement::Step& step = f.steps[v.step];
    if (VARIANT* again = operand_at(step, code)) v.slot = again;
    const VARIANT* read = read_through(v.slot);
    v.at = const_cast<VARIANT*>(read ? read : v.slot);
  }
}

void PlanRunner::lay_pending_layout() {
  PendingLayout* pending = m_run.m_pendingLayout;
  m_run.m_pendingLayout = nullptr;
  pending->laid = true;
  push_layout(*pending->f, pending->at, 0, pending->count, 0, *pending->run);
}

// A step's call that failed: its error goes on from the entries, on the
// stack they hold.
[[gnu::always_inline]] inline ComputeOutcome PlanRunner::call_step_failed(ComputeRun& run, PendingLayout& below,
                                                                          VARIANT& result) {
  VariantClear(&result);
  if (m_run.m_pendingLayout == &below) lay_pending_layout();
  run.s.depth = 0;
  return ComputeOutcome::Handed;
}

// A step's call that succeeded: its result in place of what it took.
[[gnu::always_inline]] inline ComputeOutcome PlanRunner::call_step_done(const FusedStatement& f,
                                                                        const FusedStatement::Step& step,
                                                                        ComputeRun& run, const PendingLayout& below,
                                                                        VARIANT& result, uint64_t names_before) {
  m_run.m_pendingLayout = nullptr;
  if (below.laid) {
    take_back_layout(f, step, run, result);
  } else {
    // What the call took was moved or referred to: none of it is owned
    // here any more, and the result takes its place.
    result.wReserved1 = VTX_NONE;
    run.s.depth = step.below;
    run.s.replace(0, result);
  }
  run.arg_err = m_run.m_err->m_argErr;
  // Names find other variables only when variables were made by name or
  // Execute added a lookup list: otherwise every slot read so far is still
  // the variable's.
  if (engine_state().m_namesMade != names_before) find_again(f, run);
  return ComputeOutcome::Done;
}

[[gnu::always_inline]] inline ComputeOutcome PlanRunner::call_at_step(const FusedStatement& f,
                                                                      const FusedStatement::Step& step,
                                                                      ComputeRun& run, TakenCall* taken) {
  // A member call holds what lies below its object aside, laid down only
  // when script runs on this processor during the call or the call fails;
  // any other instruction runs on the whole stack.
  bool aside = step.op == FusedStatement::CallMember;
  PendingLayout below{&f, step.at, step.base, &run, !aside};
  const uint64_t names_before = engine_state().m_namesMade;
  std::size_t from = aside ? step.base : 0;
  if (!taken) push_layout(f, step.at, from, step.count, aside ? step.below : 0, run);
  // The call is made as at its word: a failure steps back onto it.
  m_run.m_pc = step.word + 1;
  if (aside) m_run.m_pendingLayout = &below;
  VARIANT result;
  std::memset(&result, 0, sizeof result);
  bool ok;
  try {
    if (taken) {
      ok = invoke_taken(taken->target, taken->own, taken->id, taken->args, taken->count, &result);
    } else if ((ok = run_inst(run.ground + 1 + step.inst - from + (run.held_at ? 1 : 0)))) {
      // The instruction's result, on top.
      std::memcpy(&result, static_cast<VARIANT*>(&m_run.stack.back()), sizeof(VARIANT));
      m_run.stack.back().vt = VT_EMPTY;
      m_run.stack.pop_back();
    }
  } catch (...) {
    VariantClear(&result);
    if (m_run.m_pendingLayout == &below) lay_pending_layout();
    throw;
  }
  // It failed as the entries fail there: its error mode goes on from here.
  if (!ok) return call_step_failed(run, below, result);
  return call_step_done(f, step, run, below, result, names_before);
}

// call_at_step for a call on another library's object taken from the
// values: the same steps, with nothing asked that the taking already
// answered (not a script object, not the built-in library).
[[gnu::always_inline]] inline ComputeOutcome PlanRunner::call_foreign_at_step(const FusedStatement& f,
                                                                              const FusedStatement::Step& step,
                                                                              ComputeRun& run, TakenCall& call) {
  PendingLayout below{&f, step.at, step.base, &run, false};
  const uint64_t names_before = engine_state().m_namesMade;
  m_run.m_pc = step.word + 1;
  m_run.m_pendingLayout = &below;
  VARIANT result;
  std::memset(&result, 0, sizeof result);
  DISPPARAMS params{call.args, nullptr, static_cast<UINT>(call.count), 0};
  HRESULT hr;
  try {
    hr = invoke_described(*this, call.target, call.id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, &result);
  } catch (...) {
    call.target->Release();
    for (std::size_t a = 0; a < call.count; ++a) variant_clear_fast(&call.args[a]);
    VariantClear(&result);
    if (m_run.m_pendingLayout == &below) lay_pending_layout();
    throw;
  }
  call.target->Release();
  // Most arguments are references to variables: nothing to release.
  for (std::size_t a = 0; a < call.count; ++a) variant_clear_fast(&call.args[a]);
  if (FAILED(hr)) {
    m_run.m_mode = kClockThrowObject;
    --m_run.m_pc;
    return call_step_failed(run, below, result);
  }
  return call_step_done(f, step, run, below, result, names_before);
}

// An object's default value when its class reads it at once as a text
// (ITextValue): S_OK with the text, and `described` empty, as the read
// through Invoke leaves them; S_FALSE, with nothing done, otherwise.
HRESULT PlanRunner::read_text_value(IDispatch* target, VARIANT* result, EXCEPINFO* described) {
  if (!m_run.m_fastPaths || target == static_cast<IDispatch*>(m_run.m_lib)) return S_FALSE;
  RunState::EngineSide* side = engine_state().m_engineSide.get();
  if (!side) return S_FALSE;
  const void* type = class_of(target);
  if (side->textValueClass != type) {
    side->textValue = answers_on_itself(target, IID_ITextValue);
    side->textValueClass = type;
  }
  if (!side->textValue) return S_FALSE;
  std::memset(result, 0, sizeof *result);
  if (static_cast<ITextValue*>(target)->ReadTextValue(result) != S_OK) return S_FALSE;
  std::memset(described, 0, sizeof *described);
  return S_OK;
}

// The built-in reads an object's default value itself, as the library's
// Invoke has it read: so the call is made once, on the values as the
// instruction would take them, with the stack below held aside as it holds
// it then. Running the step again after a failure would ask the object a
// second time, so a failure (the object's or the built-in's) is recorded
// and handed to the entries here, as the instruction fails.
ComputeOutcome PlanRunner::call_builtin_on_object(const FusedStatement& f, std::size_t k, PlainBuiltin fn,
                                                  ComputeRun& run) {
  const FusedStatement::Step& step = f.steps[k];
  const std::size_t count = step.args;
  // Nothing was asked yet: arguments that are neither plain nor objects,
  // or a stack other than the one expected, are the instruction's.
  if (run.s.depth != step.below + count) return run_step_instruction(f, k, run);
  Computed* given = &run.s.values[step.below];
  for (std::size_t a = 0; a < count; ++a) {
    VARTYPE vt = given[a].at->vt;
    if (vt != VT_DISPATCH && vt != VT_UNKNOWN && !computes_plainly(vt)) return run_step_instruction(f, k, run);
  }
  commit_compute(run);
  VARIANT args[kFusedMaxSteps];
  pass_computed(given, count, args);
  PendingLayout below{&f, step.at, step.base, &run, false};
  const uint64_t names_before = engine_state().m_namesMade;
  m_run.m_pc = step.word + 1;
  m_run.m_pendingLayout = &below;
  VARIANT result;
  EXCEPINFO described;
  // CStr of a native object's value (Request.QueryString("q")): its default
  // value read and taken as the text straight away, as the built-in reads it;
  // a text the object reads at once is taken past its Invoke.
  HRESULT hr;
  if (count == 1 && step.slot == kCStr && args[0].vt == VT_DISPATCH && args[0].pdispVal) {
    hr = read_text_value(args[0].pdispVal, &result, &described);
    if (hr != S_OK) hr = text_of_object(args[0], &result, &described);
  } else {
    hr = call_plain_builtin(fn, static_cast<DISPID>(step.slot), args, count, &result, &described,
                            &m_run.m_err->m_argErr);
  }
  record_status(hr, described);
  // What the call took goes once it returned, the last argument first, as
  // the instruction lets its arguments go (a Class_Terminate runs here).
  for (std::size_t a = count; a-- > 0;)
    if (given[a].owned()) variant_clear_fast(&given[a].own);
  if (FAILED(hr)) {
    m_run.m_mode = kClockThrowObject;
    m_run.m_pc = step.word;
    return call_step_failed(run, below, result);
  }
  ++run.calls;
  return call_step_done(f, step, run, below, result, names_before);
}

ComputeOutcome PlanRunner::run_step_instruction(const FusedStatement& f, std::size_t k, ComputeRun& run) {
  const FusedStatement::Step& step = f.steps[k];
  if (step.op == FusedStatement::CallMember && step.direct) return call_member_step(f, step, run);
  commit_compute(run);
  return call_at_step(f, step, run, nullptr);
}

[[gnu::always_inline]] inline void PlanRunner::settle_call_at_once(uint64_t word, std::size_t below, VARIANT& result,
                                                                   ComputeRun& run) {
  m_run.m_err->m_hr = S_OK;
  m_run.m_pc = word + 1;
  result.wReserved1 = VTX_NONE;
  run.s.depth = below;
  run.s.replace(0, result);
  run.arg_err = m_run.m_err->m_argErr;
}

bool PlanRunner::answers_text_member(IDispatch* target) {
  RunState::EngineSide* kept = engine_state().m_engineSide.get();
  if (!kept) return false;
  RunState::EngineSide& side = *kept;
  const void* type = class_of(target);
  if (side.textMemberClass[0] != type) {
    if (side.textMemberClass[1] == type) {
      std::swap(side.textMemberClass[0], side.textMemberClass[1]);
      std::swap(side.textMember[0], side.textMember[1]);
    } else {
      side.textMemberClass[1] = side.textMemberClass[0];
      side.textMember[1] = side.textMember[0];
      side.textMember[0] = answers_on_itself(target, IID_ITextMember);
      side.textMemberClass[0] = type;
    }
  }
  return side.textMember[0];
}

HRESULT PlanRunner::call_joined(IDispatch* object, DISPID member, const BSTR* texts, UINT count) {
  // A class met as a text member answers for its pieces too, without a
  // QueryInterface and a Release on every call (Response.Write of a row).
  if (answers_text_member(object)) return static_cast<ITextMember*>(object)->CallJoined(member, texts, count);
  ITextPieces* taker = nullptr;
  if (FAILED(object->QueryInterface(IID_ITextPieces, reinterpret_cast<void**>(&taker))) || !taker)
    return E_NOINTERFACE;
  const HRESULT hr = taker->CallJoined(member, texts, count);
  taker->Release();
  return hr;
}

bool PlanRunner::call_with_value(IDispatch* object, DISPID member, const VARIANT* value) {
  if (value->vt == (VT_BYREF | VT_VARIANT)) value = value->pvarVal;
  if (!value || !computes_plainly(value->vt) || !answers_text_member(object)) return false;
  if (static_cast<ITextMember*>(object)->CallWithValue(member, value) != S_OK) return false;
  ++engine_state().m_fusedMemberCalls;
  m_run.m_err->m_hr = S_OK;
  return true;
}

[[gnu::always_inline]] inline ITextMember* PlanRunner::text_member_of(const FusedStatement::Step& step,
                                                                      ComputeRun& run, BSTR* text) {
  if (!m_run.m_fastPaths) return nullptr;
  // The object a variable or a named item holds, the member's id, one text
  // a variable holds, the program writes or the expression made (a cell's
  // text): only that last one is owned, released once the call is made.
  Computed* values = &run.s.values[step.below];
  const Computed& holder = values[0];
  const Computed& member = values[1];
  const Computed& given = values[2];
  if (!holder.slot || !member.owned() || member.own.vt == (VT_BYREF | VT_VARIANT)) return nullptr;
  const VARIANT* given_text = given.slot ? given.slot : given.literal || given.owned() ? given.at : nullptr;
  if (given_text && given_text->vt == (VT_BYREF | VT_VARIANT)) given_text = given_text->pvarVal;
  if (!given_text || given_text->vt != VT_BSTR || !given_text->bstrVal) return nullptr;
  const VARIANT* object = holder.slot;
  if (object->vt & VT_BYREF) object = object->vt == (VT_BYREF | VT_VARIANT) ? object->pvarVal : nullptr;
  if (!object || object->vt != VT_DISPATCH || !object->pdispVal) return nullptr;
  IDispatch* target = object->pdispVal;
  if (target == static_cast<IDispatch*>(m_run.m_lib) || !answers_text_member(target)) return nullptr;
  *text = given_text->bstrVal;
  return static_cast<ITextMember*>(target);
}

[[gnu::always_inline]] inline bool PlanRunner::call_text_member(const FusedStatement::Step& step, ComputeRun& run) {
  BSTR text = nullptr;
  ITextMember* target = text_member_of(step, run, &text);
  if (!target) return false;
  VARIANT result;
  std::memset(&result, 0, sizeof result);
  m_run.m_pc = step.word + 1;
  const Computed& member = run.s.values[step.below + 1];
  if (target->CallTextMember(static_cast<DISPID>(member.own.llVal), text, &result) != S_OK) return false;
  // What the call leaves as the taken call leaves it; a text it was handed
  // that the expression made goes, as the call's argument would.
  Computed& given = run.s.values[step.below + 2];
  if (given.owned()) ComputeStack::release(&given.own);
  m_run.m_pendingLayout = nullptr;
  settle_call_at_once(step.word, step.below, result, run);
  return true;
}

PlanRunner::TextKept PlanRunner::keep_text_member(const FusedStatement& f, std::size_t k, ComputeRun& run,
                                                  ComputeOutcome* outcome) {
  const FusedStatement::Step& step = f.steps[k];
  // Where the call's text is the next piece of the chain that the "&"
  // after it takes, and the run's slot for such a text is free.
  if (run.frameless || !step.direct || run.written.used || run.count == ComputeRun::kPieces ||
      step.count - step.inst - 1u != 1u || run.s.depth != step.below + 3u || run.joining != step.below ||
      step.chained || k + 1 >= f.steps.size() || f.steps[k + 1].op != FusedStatement::Concat)
    return TextKept::NotTaken;
  BSTR text = nullptr;
  ITextMember* target = text_member_of(step, run, &text);
  if (!target) return TextKept::NotTaken;
  // What call_other_member leaves before the call.
  if (!run.called) {
    if (run.gaps.release()) {
      *outcome = ComputeOutcome::Declined;
      return TextKept::Called;
    }
    run.called = true;
  }
  ++engine_state().m_fusedMemberCalls;
  commit_compute(run);
  m_run.m_pc = step.word + 1;
  const DISPID member = static_cast<DISPID>(run.s.values[step.below + 1].own.llVal);
  const unsigned int written = target->WriteTextMember(member, text, run.written.chars, ComputeRun::kWrittenChars);
  if (written == 0) {
    *outcome = call_member_step(f, step, run);
    return TextKept::Called;
  }
  // What the call leaves (as call_text_member leaves it), its text kept
  // with the chain's texts, as the "&" after it keeps a made one.
  Computed& given = run.s.values[step.below + 2];
  if (given.owned()) ComputeStack::release(&given.own);
  m_run.m_pendingLayout = nullptr;
  m_run.m_err->m_hr = S_OK;
  run.arg_err = m_run.m_err->m_argErr;
  run.s.depth = step.below;
  run.written.length = written;
  run.written.chars[written] = L'\0';
  run.written.used = true;
  run.pieces[run.count++] = run.written.chars;
  return TextKept::Kept;
}

ComputeOutcome PlanRunner::call_member_step(const FusedStatement& f, const FusedStatement::Step& step,
                                            ComputeRun& run) {
  commit_compute(run);
  // A member call is made on the values themselves where it can be: the
  // instruction would take them off the stack before the call anyway. The
  // stack the call takes is the object, the member's id, the instruction,
  // then one value per argument.
  std::size_t n = step.count - step.inst - 1u;
  // A text member takes a variable's, the program's or a computed text.
  if (n == 1 && run.s.depth == step.below + 3u && call_text_member(step, run)) return ComputeOutcome::Done;
  TakenCall call;
  if (run.s.depth == step.below + 2u + n && take_call_values(m_run.m_lib, &run.s.values[step.below], n, &call)) {
    if (call.own && n == 0 && own_getter_at_step(f, step, run, call)) return ComputeOutcome::Done;
    return call.own ? call_at_step(f, step, run, &call) : call_foreign_at_step(f, step, run, call);
  }
  return call_at_step(f, step, run, nullptr);
}

// `X.M()` without arguments on a script object whose method M is one
// computed result (compute_getter): what call_at_step, invoke_taken and
// call_own_member leave when that call succeeds, without their way there.
// No script runs, so nothing is laid down and no variable moves. False,
// with the call still taken, otherwise.
bool PlanRunner::own_getter_at_step(const FusedStatement& f, const FusedStatement::Step& step, ComputeRun& run,
                                    TakenCall& call) {
  CProcessor* instance = call.own;
  if (!runner_of(instance).usable_here()) return false;
  CProgram* method = runner_of(instance).method_of(call.id);
  if (!method || !getter_statement(method)) return false;
  // "X = X & o.M()": the last "&" would append the method's text to X's in
  // place; the method's chain goes onto X's text itself, with no text of
  // its own made, copied and freed.
  VARIANT* append_to = nullptr;
  const std::size_t n = f.steps.size();
  if (n >= 2 && &step == &f.steps[n - 2] && f.steps[n - 1].op == FusedStatement::Concat && run.target &&
      run.target->vt == VT_BSTR && !run.joining && !run.held && step.below == 1u + f.lead) {
    const Computed& l = run.s.values[step.below - 1];
    if (l.at == run.target && !l.literal && !l.owned()) append_to = run.target;
  }
  VARIANT result;
  std::memset(&result, 0, sizeof result);
  m_run.m_pc = step.word + 1;
  bool appended = false;
  if (!runner_of(instance).compute_getter(method, &result, append_to, &appended)) return false;
  call.target->Release();
  m_run.m_err->m_hr = S_OK;
  ++m_run.m_directMembers;
  run.s.depth = step.below;
  run.arg_err = m_run.m_err->m_argErr;
  if (appended) {
    // What the "&" leaves once it appended: the text, its status, the
    // variable assigned holding the result.
    run.status = S_OK;
    run.appended = true;
    ++run.appends;
    run.appended_call = true;
    return true;
  }
  result.wReserved1 = VTX_NONE;
  run.s.replace(0, result);
  return true;
}

bool PlanRunner::read_kept_member(const FusedStatement& f, std::size_t k, ComputeRun& run, ComputeOutcome* outcome) {
  const FusedStatement::Step& lookup = f.steps[k + 1];
  const FusedStatement::Step& read = f.steps[k + 2];
  // The object on top as the call takes it (a variable's through its
  // reference, a result moved): another library's object whose class keeps
  // the id for the member's entry (never a script object's: only a class
  // asked by foreign_member_id is kept there).
  Computed& holder = run.s.top();
  const VARIANT* object = held_object(holder);
  DISPID id = 0;
  if (!object || object->vt != VT_DISPATCH || !object->pdispVal ||
      object->pdispVal == static_cast<IDispatch*>(m_run.m_lib) || run.s.depth != read.below + 1u ||
      !kept_member_id(object->pdispVal, m_run.m_pp->code[lookup.entry], &id))
    return false;
  IDispatch* target = object->pdispVal;
  // Nothing declines from here on but what the read's step declines for.
  if (!run.called) {
    if (run.frameless || run.gaps.release()) {
      *outcome = ComputeOutcome::Declined;
      return true;
    }
    run.called = true;
  }
  // What the lookup leaves (the kept id's status) and what the read's step
  // writes before its call, as call_other_member and call_member_step do.
  run.status = S_OK;
  ++engine_state().m_fusedMemberCalls;
  commit_compute(run);
  // A variable's object whose class makes the call at once: what the call
  // below leaves when it succeeds, without the call (`rs.EOF` on every row).
  if (holder.slot && m_run.m_fastPaths && m_run.m_pp->code[lookup.entry].memberReads) {
    VARIANT result;
    std::memset(&result, 0, sizeof result);
    if (static_cast<IMemberRead*>(target)->ReadMember(id, &result) == S_OK) {
      settle_call_at_once(read.word, read.below, result, run);
      *outcome = ComputeOutcome::Done;
      return true;
    }
  }
  // The values as the call takes them: the object handed over, the id taken.
  hand_over_held(holder, object);
  push_taken_id(run.s);
  TakenCall call;
  call.target = target;
  call.own = nullptr;
  call.id = id;
  call.count = 0;
  *outcome = call_foreign_at_step(f, read, run, call);
  return true;
}

// Chained, the member read after the call (`rs("x").Value`); else the
// item's default value, which the step taking the call's result reads.
[[gnu::always_inline]] inline bool PlanRunner::read_item_member(const FusedStatement& f, std::size_t k,
                                                                IDispatch* target, ComputeRun& run,
                                                                ComputeOutcome* outcome, bool chained) {
  const FusedStatement::Step& call = f.steps[k + 2];
  const FusedStatement::Step& read = f.steps[chained ? k + 4 : k + 2];
  CodeEntry& text = m_run.m_pp->code[f.steps[k + 1].entry];
  if (!m_run.m_fastPaths) return false;
  // The member's id kept for the class of the objects the call gave here.
  const void* item_class = nullptr;
  DISPID id = DISPID_VALUE;
  if (chained) {
    const CodeEntry& member = m_run.m_pp->code[f.steps[k + 3].entry];
    if (!member.memberFixed || read.below != call.below) return false;
    item_class = member.memberClass;
    id = member.memberId;
  }
  if (!reads_items_at_once(target, text)) return false;
  if (!run.called) {
    if (run.frameless || run.gaps.release()) {
      *outcome = ComputeOutcome::Declined;
      return true;
    }
    run.called = true;
  }
  VARIANT result;
  std::memset(&result, 0, sizeof result);
  if (static_cast<IItemMemberRead*>(target)->ReadItemMember(&text.value, item_class, id, &result,
                                                            &text.memberHint.classSerial) != S_OK)
    return false;
  // What the calls leave (the default value's read by the step that takes
  // it is not one): their count, what each wrote before it was made, a
  // call's status, the last one's word, its result where the call left the
  // item (the object below was a variable's: nothing of it owned here).
  engine_state().m_fusedMemberCalls += chained ? 2 : 1;
  commit_compute(run);
  settle_call_at_once(read.word, call.below, result, run);
  *outcome = ComputeOutcome::Done;
  return true;
}

std::size_t PlanRunner::read_cell(const FusedStatement& f, std::size_t k, ComputeRun& run, ComputeOutcome* outcome) {
  const FusedStatement::Step& text = f.steps[k + 1];
  const FusedStatement::Step& step = f.steps[k + 2];
  // The object on top as the call takes it (a variable's through its
  // reference, a result moved): another library's; the text as its step
  // reads it.
  ComputeStack& s = run.s;
  Computed& holder = s.top();
  const VARIANT* object = held_object(holder);
  if (!object || object->vt != VT_DISPATCH || !object->pdispVal || !text.literal || s.depth != step.below + 1u)
    return 0;
  IDispatch* target = object->pdispVal;
  VARIANT* written = &m_run.m_pp->code[text.entry].value;
  if (target == static_cast<IDispatch*>(m_run.m_lib) || written->vt != VT_BSTR || script_object(target)) return 0;
  if (holder.slot) {
    const FusedStatement::Step& call = f.steps[k + 2];
    if (call.chained) {
      if (read_item_member(f, k, target, run, outcome, true)) return 4;
    } else if ((call.valued || (call.valuedPast && operand_slot(f, k + 3, run) == holder.slot)) &&
               read_item_member(f, k, target, run, outcome, false)) {
      return 2;
    }
  }
  return read_cell_by_call(f, k, run, outcome);
}

std::size_t PlanRunner::read_cell_by_call(const FusedStatement& f, std::size_t k, ComputeRun& run,
                                          ComputeOutcome* outcome) {
  const FusedStatement::Step& text = f.steps[k + 1];
  const FusedStatement::Step& step = f.steps[k + 2];
  ComputeStack& s = run.s;
  Computed& holder = s.top();
  const VARIANT* object = held_object(holder);
  IDispatch* target = object->pdispVal;
  VARIANT* written = &m_run.m_pp->code[text.entry].value;
  // Passed as a second owner of its characters, as take_call_values passes it.
  BSTR lent = SysHoldString(written->bstrVal);
  if (!lent) return 0;
  // Nothing declines from here on but what the call step declines for.
  if (!run.called) {
    if (run.frameless || run.gaps.release()) {
      SysFreeString(lent);
      *outcome = ComputeOutcome::Declined;
      return 2;
    }
    run.called = true;
  }
  ++engine_state().m_fusedMemberCalls;
  commit_compute(run);
  // The values as the lookup and the text leave them and the call takes
  // them: the object handed over, the id taken, the text.
  hand_over_held(holder, object);
  push_taken_id(s);
  Computed& given = s.values[s.depth++];
  given.literal = true;
  given.slot = nullptr;
  given.step = static_cast<uint8_t>(k + 1);
  given.at = written;
  TakenCall call;
  std::memset(&call.args[0], 0, sizeof(VARIANT));
  call.args[0].vt = VT_BSTR;
  call.args[0].bstrVal = lent;
  call.target = target;
  call.own = nullptr;
  call.id = DISPID_VALUE;
  call.count = 1;
  *outcome = call_foreign_at_step(f, step, run, call);
  return 2;
}

ComputeOutcome PlanRunner::frameless_text_call(const FusedStatement::Step& step, ComputeRun& run) {
  if (!step.direct || run.gaps.release()) return ComputeOutcome::Declined;
  const std::size_t n = step.count - step.inst - 1u;
  if (n != 1 || run.s.depth != step.below + 3u || run.s.values[step.below + 2u].owned())
    return ComputeOutcome::Declined;
  // What call_other_member and call_member_step leave before the call.
  ++engine_state().m_fusedMemberCalls;
  commit_compute(run);
  return call_text_member(step, run) ? ComputeOutcome::Done : ComputeOutcome::Declined;
}
