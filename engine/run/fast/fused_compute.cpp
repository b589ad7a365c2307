// The fused runner's computed expressions, step by step (compute_steps), and
// the statements computed so: Compute, Test, Item.Member <expression>, loop
// conditions, getters, member puts and New.
#include "engine/run/fast/fused_internal.h"

ComputeOutcome PlanRunner::hand_over(const FusedStatement& f, std::size_t k, ComputeRun& run, Handler mode) {
  const FusedStatement::Step& step = f.steps[k];
  commit_compute(run);
  push_layout(f, step.at, 0, step.count, 0, run);
  run.s.depth = 0;
  m_run.m_pc = step.word;
  m_run.m_mode = mode;
  return ComputeOutcome::Handed;
}

ComputeOutcome PlanRunner::finish_by_entries(const FusedStatement& f, ComputeRun& run) {
  // The statement's own part of the stack, then the value; its end applies them.
  commit_compute(run);
  push_layout(f, f.prefixAt, 0, f.prefix, 0, run);
  if (run.held && run.s.depth == 1) {
    lay_held_chain(run);
  } else {
    if (run.held) join_held_value(run);
    push_computed(*this, run.s.top());
  }
  run.s.depth = 0;
  m_run.m_pc = f.end + 1;
  word_statement_end(m_run.m_pp->code[f.end]);
  return ComputeOutcome::Handed;
}

// The id of the member a Lookup names, for the object on top, found as the
// dot, a bound name or "(" finds it. Before any call, anything else makes
// the step decline; after one, the entries take over at that name.
ComputeOutcome PlanRunner::look_up_member(const FusedStatement& f, std::size_t k, ComputeRun& run) {
  const FusedStatement::Step& step = f.steps[k];
  CodeEntry& name = m_run.m_pp->code[step.entry];
  Computed& holder = run.s.top();
  const VARIANT* object = holder.at;
  auto doubt = [&](Handler mode) { return run.called ? hand_over(f, k, run, mode) : ComputeOutcome::Declined; };
  VARIANT id;
  std::memset(&id, 0, sizeof id);
  id.vt = VT_I4;
  if (name.word == Word::AtExtDisp) {
    // Bound when linked: the entries push a copy of its id and call whatever the item holds.
    std::memcpy(&id, &name.value, sizeof id);
    id.wReserved1 = VTX_NONE;
  } else if (step.slot == FusedStatement::DefaultMember) {
    if (object->vt != VT_DISPATCH) return doubt(kClock);
    id.llVal = DISPID_VALUE;
  } else {
    // As the dot finds it: a script object from this call site's hint into its class.
    if (object->vt != VT_DISPATCH || !object->pdispVal) return doubt(kClockDispatch);
    CProcessor* instance = script_object(object->pdispVal);
    DISPID found = 0;
    HRESULT hr = instance ? runner_of(instance).member_id(name.token, &name.memberHint, &found)
                          : foreign_member_id(object->pdispVal, name, &found);
    if (FAILED(hr) || found == DISPID_UNKNOWN) return doubt(kClockDispatch);
    run.status = hr;
    id.llVal = found;
  }
  run.s.replace(0, id);
  return ComputeOutcome::Done;
}

[[gnu::always_inline]] inline bool PlanRunner::known_lookup(const FusedStatement::Step& step, const CodeEntry& name,
                                                            ComputeRun& run) {
  // What look_up_member finds for an object without anything to ask: the
  // default member's id, or the id another library's object keeps for the
  // name (a row's cells read rs("x").Value on every row).
  const VARIANT* object = run.s.top().at;
  if (object->vt != VT_DISPATCH || !object->pdispVal || name.word == Word::AtExtDisp) return false;
  DISPID found = DISPID_VALUE;
  if (step.slot != FusedStatement::DefaultMember) {
    // A script object's entry keeps no id: it fails the first test at once.
    if (!kept_member_id(object->pdispVal, name, &found) || script_object(object->pdispVal)) return false;
    run.status = S_OK;
  }
  VARIANT id;
  std::memset(&id, 0, sizeof id);
  id.vt = VT_I4;
  id.llVal = found;
  run.s.replace(0, id);
  return true;
}

bool PlanRunner::element_for_method(const FusedStatement& f, const FusedStatement::Step& lookup, ComputeRun& run) {
  if (!lookup.wholeArgument) return false;
  // An object that is not an operand of its own may be anything.
  if (lookup.room == 0 || lookup.room > f.steps.size()) return true;
  const VARIANT* object = operand_slot(f, lookup.room - 1, run);
  if (!object) return true;
  // A reference, or a named item's reference to its object.
  for (int level = 0; level < 2 && object->vt == (VT_BYREF | VT_VARIANT) && object->pvarVal; ++level)
    object = object->pvarVal;
  return object->vt != VT_DISPATCH || script_object(object->pdispVal) != nullptr;
}

bool PlanRunner::read_element(const FusedStatement& f, std::size_t k, ComputeRun& run) {
  // "A(i)": the default member's lookup (the caller's step), the subscript,
  // the call with it.
  if (k + 2 >= f.steps.size()) return false;
  const FusedStatement::Step& index = f.steps[k + 1];
  const FusedStatement::Step& call = f.steps[k + 2];
  if (index.op != FusedStatement::Operand || call.op != FusedStatement::CallMember || call.args != 1) return false;
  const VARIANT* array = run.s.top().at;
  if (array->vt != (VT_ARRAY | VT_VARIANT) || !array->parray || array->parray->cDims != 1 || !array->parray->pvData)
    return false;
  // The subscript as its operand step reads it.
  VARIANT* slot = operand_slot(f, k + 1, run);
  if (!slot) return false;
  const VARIANT* subscript = !index.object && entry_value(index, slot, m_run.m_pp->code.data()) ? slot
                                                                                                : read_through(slot);
  if (!subscript || (subscript->vt != VT_I4 && subscript->vt != VT_I8)) return false;  // a VT_I4 carries all 64 bits
  VARIANT copy;
  if (!take_element(array->parray, subscript->llVal, &copy)) return false;
  run.s.replace(1, copy);
  return true;
}

bool PlanRunner::take_element(const SAFEARRAY* array, long long subscript, VARIANT* copy) noexcept {
  const uint64_t at = element_offset(array, 0, subscript);
  if (at >= array->rgsabound[0].cElements) return false;
  // The element as the array instruction copies it: a text as a second owner
  // of its characters, which never change while shared (an append to either
  // moves it to a copy of its own); any other copy that allocates is left
  // to the instruction.
  const VARIANT& element = static_cast<const VARIANT*>(array->pvData)[at];
  if (!variant_owns_nothing(element) && element.vt != VT_DISPATCH &&
      (element.vt != VT_BSTR || !element.bstrVal || !SysHoldString(element.bstrVal)))
    return false;
  // Scripts walk arrays of objects in order, calling each: the next
  // element's object (lines 0-4, what a script object's call reads) is
  // asked for now, a whole turn of the loop ahead. A prefetch never faults.
  if (element.vt == VT_DISPATCH && at + 1 < array->rgsabound[0].cElements) {
    const VARIANT& next = (&element)[1];
    if (next.vt == VT_DISPATCH && next.pdispVal) {
      const char* shell = reinterpret_cast<const char*>(next.pdispVal);
      for (int line = 0; line < 5; ++line) __builtin_prefetch(shell + 64 * line, 1);
    }
  }
  std::memcpy(copy, &element, sizeof *copy);
  if (element.vt == VT_DISPATCH && element.pdispVal) element.pdispVal->AddRef();
  copy->wReserved1 = VTX_NONE;
  return true;
}

bool PlanRunner::defer_element(const FusedStatement& f, std::size_t k, ComputeRun& run) {
  if (run.called || run.elementCall) return false;
  const VARIANT* array = run.s.top().at;
  if (!array->parray || array->parray->cDims != 1 || !array->parray->pvData) return false;
  for (std::size_t j = k + 1; j < f.steps.size() && j < 256; ++j) {
    const FusedStatement::Step& step = f.steps[j];
    if (step.op == FusedStatement::CallMember) {
      if (step.args != 1 || j == k + 1) return false;
      // An Empty stands where the member's id would.
      VARIANT id;
      std::memset(&id, 0, sizeof id);
      run.s.replace(0, id);
      run.elementCall = static_cast<uint8_t>(j);
      return true;
    }
    if (step.op == FusedStatement::Lookup || step.op == FusedStatement::CallScript ||
        (step.op == FusedStatement::Operand && step.object))
      return false;
  }
  return false;
}

bool PlanRunner::read_deferred_element(ComputeRun& run) {
  run.elementCall = 0;
  ComputeStack& s = run.s;
  const VARIANT* subscript = read_through(s.top().at);
  const VARIANT* array = s.top(2).at;
  if (!subscript || !is_integer_of_any_width(subscript->vt) || array->vt != (VT_ARRAY | VT_VARIANT) ||
      !array->parray)
    return false;
  VARIANT copy;
  if (!take_element(array->parray, integer_value(*subscript), &copy)) return false;
  s.replace(3, copy);
  return true;
}

[[gnu::always_inline]] inline ComputeOutcome PlanRunner::call_other_member(const FusedStatement& f, std::size_t k,
                                                                           ComputeRun& run) {
  if (run.frameless) [[unlikely]]
    return frameless_text_call(f.steps[k], run);
  if (!run.called) {
    // What the operators met that the entries would report is left to them,
    // while nothing has been called yet.
    if (run.gaps.release()) return ComputeOutcome::Declined;
    run.called = true;
  }
  // Counted on the engine's own processor, whichever object's code runs.
  ++engine_state().m_fusedMemberCalls;
  const FusedStatement::Step& step = f.steps[k];
  return step.direct ? call_member_step(f, step, run) : run_step_instruction(f, k, run);
}

namespace {

// How one step of compute_steps_as ends: the run ends with the outcome of
// the same name (Done is never a step's), or goes on to the next step,
// after checking the value the step left when Check.
enum class StepEnd : uint8_t { Declined, Done, Handed, Next, Check };
static_assert(static_cast<int>(StepEnd::Declined) == static_cast<int>(ComputeOutcome::Declined) &&
              static_cast<int>(StepEnd::Handed) == static_cast<int>(ComputeOutcome::Handed));

// A step's own outcome: Done goes on to the next step, any other ends the run.
[[gnu::always_inline]] inline StepEnd step_end(ComputeOutcome outcome) {
  return outcome == ComputeOutcome::Done ? StepEnd::Next : static_cast<StepEnd>(outcome);
}

// What every step reads of its statement, read once for the whole run.
struct StepWalk {
  const FusedStatement& f;
  const FusedStatement::Step* steps;
  std::size_t n;
  CodeEntry* code;
};

// After a call nothing can be declined any more.
template <bool kCalls>
[[gnu::always_inline]] inline bool called(const PlanRunner::ComputeRun& run) {
  return kCalls && run.called;
}

// After a call the operators' reports are held per step: a step that met
// one is left to its instruction, which reports it.
template <bool kCalls>
[[gnu::always_inline]] inline bool applied(PlanRunner::ComputeRun& run, bool ok) {
  if (!called<kCalls>(run)) return ok;
  bool met = run.gaps.release();
  return ok && !met;
}

// A step not applied here: before any call the statement declines; after
// one, the step's own instruction applies it (Handed when it failed).
template <bool kCalls>
[[gnu::always_inline]] inline StepEnd fall_back(PlanRunner& p, const StepWalk& w, std::size_t k,
                                                PlanRunner::ComputeRun& run) {
  return called<kCalls>(run) ? step_end(p.run_step_instruction(w.f, k, run)) : StepEnd::Declined;
}

// An operator's result in place of its `operands`; false, with nothing
// left over, when it is not to be applied here.
template <bool kCalls>
[[gnu::always_inline]] inline bool settle(PlanRunner::ComputeRun& run, bool ok, VARIANT& result,
                                          std::size_t operands) {
  if (!applied<kCalls>(run, ok)) {
    if (ok) VariantClear(&result);
    return false;
  }
  run.s.replace(operands, result);
  return true;
}

// An operand: a text written in the program appended to the text before
// it, a literal, or a variable's value.
template <bool kCalls>
[[gnu::always_inline]] inline StepEnd operand_step(PlanRunner& p, const StepWalk& w, std::size_t& k,
                                                   PlanRunner::ComputeRun& run) {
  using ComputeRun = PlanRunner::ComputeRun;
  const FusedStatement& f = w.f;
  const FusedStatement::Step& step = w.steps[k];
  CodeEntry* code = w.code;
  ComputeStack& s = run.s;
  if (step.appended && s.depth) {
    // A text written in the program that the next "&" appends to a
    // text the expression made: appended here, as that step would.
    Computed& l = s.top();
    VARIANT* text = &code[step.entry].value;
    if (kCalls && run.joining == s.depth) {
      // Kept with the chain's other texts (made into the chain's text
      // by its last "&").
      if (text->vt == VT_BSTR && run.count < ComputeRun::kPieces) {
        run.pieces[run.count++] = text->bstrVal;
        run.status = S_OK;
        run.appended = false;
        ++run.appends;
        ++k;
        if (w.steps[k].closes && &w.steps[k] != run.unjoined && !run.join_pieces() && run.out_of_memory() < 0)
          return StepEnd::Declined;
        return StepEnd::Next;
      }
      if (int kept = run.add_literal(text, w.steps[k + 1])) {
        if (kept < 0) return StepEnd::Declined;
        ++k;
        return StepEnd::Next;
      }
    }
    if (l.owned() && l.own.vt == VT_BSTR && text->vt == VT_BSTR) {
      HRESULT hr = VarCatAppend(&l.own, text);
      if (FAILED(hr)) {
        if (!called<kCalls>(run)) return StepEnd::Declined;
        throw _com_error(hr);
      }
      run.status = hr;
      l.own.wReserved1 = l.own.wReserved2 = l.own.wReserved3 = 0;
      run.appended = false;
      ++run.appends;
      ++k;
      return StepEnd::Next;
    }
  }
  if (step.literal) {
    // Its entry's value, whatever the statement bound: read as it stands.
    VARIANT* value = &code[step.entry].value;
    Computed& v = s.values[s.depth];
    v.literal = true;
    v.slot = nullptr;
    v.step = static_cast<uint8_t>(k);
    v.at = value;
    if (!called<kCalls>(run) && !computes_plainly(value->vt)) return StepEnd::Declined;
    ++s.depth;
    return StepEnd::Next;
  }
  VARIANT* slot = kCalls ? p.operand_slot(f, k, run) : run.slots[1 + k];
  // Not a variable (a Function's name, say): before a call nothing was
  // done; after one, the entries go on from this name.
  if (kCalls && !slot) return called<kCalls>(run) ? step_end(p.hand_over(f, k, run, kClock)) : StepEnd::Declined;
  Computed& v = s.values[s.depth];
  if constexpr (!kCalls) {
    v.literal = entry_value(step, slot, code);
    v.slot = v.literal ? nullptr : slot;
    v.at = v.literal ? slot : const_cast<VARIANT*>(read_through(slot));
    if (!v.at || !computes_plainly(v.at->vt)) return StepEnd::Declined;
    ++s.depth;
    return StepEnd::Next;
  }
  v.literal = !step.object && entry_value(step, slot, code);
  v.slot = v.literal ? nullptr : slot;
  v.step = static_cast<uint8_t>(k);
  const VARIANT* read = v.literal ? slot : read_through(slot);
  v.at = const_cast<VARIANT*>(read ? read : slot);
  // Before a call a value the operators would take otherwise is left
  // to the entries (an object is taken by the member call after it);
  // after one, to the instruction that takes it. Declined before the value
  // below is held: nothing would release it.
  if (!called<kCalls>(run) && (!read || (!step.object && !computes_plainly(read->vt)))) return StepEnd::Declined;
  if (step.byValue && v.slot && read) {
    // The value as the call's own: a text as a second owner of its characters.
    if (FAILED(hold_value(*read, &v.own))) {
      if (!called<kCalls>(run)) return StepEnd::Declined;
      throw _com_error(E_OUTOFMEMORY);
    }
    v.at = &v.own;
    v.slot = nullptr;
  }
  ++s.depth;
  return StepEnd::Next;
}

// An element assignment's expression takes no object from an element: a
// built-in or an operator would ask for its default value, which runs
// script while the statement holds the element it replaces.
[[gnu::always_inline]] inline bool holds_no_object(const FusedStatement& f, const PlanRunner::ComputeRun& run) {
  return f.kind != FusedStatement::ElementPut || run.objectPut ||
         run.s.values[run.s.depth - 1].own.vt != VT_DISPATCH;
}

// A member's id for the object on top: an array's element read in place,
// a row's cell, a kept or bound id, or the id the object gives.
[[gnu::always_inline]] inline StepEnd lookup_step(PlanRunner& p, const StepWalk& w, std::size_t& k,
                                                  PlanRunner::ComputeRun& run) {
  const FusedStatement& f = w.f;
  const FusedStatement::Step& step = w.steps[k];
  CodeEntry* code = w.code;
  // Only an array's element is read in place (an object's call is not asked there).
  if (step.slot == FusedStatement::DefaultMember && run.s.top().at->vt == (VT_ARRAY | VT_VARIANT) &&
      !p.element_for_method(f, step, run)) {
    if (p.read_element(f, k, run)) {
      k += 2;  // the subscript and the call it stood for
      return holds_no_object(f, run) ? StepEnd::Next : StepEnd::Declined;
    }
    if (p.defer_element(f, k, run)) return StepEnd::Next;
  }
  // An element assignment's expression reads arrays only: it holds the
  // element it replaces, which no call may move.
  if (f.kind == FusedStatement::ElementPut && !run.objectPut) [[unlikely]]
    return StepEnd::Declined;
  if (step.slot == FusedStatement::DefaultMember) {
    ComputeOutcome outcome;
    if (const std::size_t taken = step.cell ? p.read_cell(f, k, run, &outcome) : 0) {
      k += taken;  // the text and the call, and the chained read when made with it
      if (outcome != ComputeOutcome::Done) return step_end(outcome);
      if (taken == 2 && w.steps[k].chained && p.read_kept_member(f, k, run, &outcome)) {
        k += 2;
        if (outcome != ComputeOutcome::Done) return step_end(outcome);
      }
      return StepEnd::Next;
    }
    // "(" after an object: its default member, as look_up_member finds it.
    if (p.known_lookup(step, code[step.entry], run)) return StepEnd::Next;
  } else if (const CodeEntry& name = code[step.entry]; name.memberFixed) {
    // An id another library's class promised to keep for this entry.
    ComputeOutcome outcome;
    if (step.reads && p.read_kept_member(f, k - 1, run, &outcome)) {
      ++k;  // the read
      if (outcome != ComputeOutcome::Done) return step_end(outcome);
      return StepEnd::Next;
    }
    if (p.known_lookup(step, name, run)) return StepEnd::Next;
  } else if (name.word == Word::AtExtDisp) {
    // A named item's member bound when linked (Server.HTMLEncode):
    // its id copied as look_up_member copies it, without the call.
    VARIANT id;
    std::memcpy(&id, &name.value, sizeof id);
    id.wReserved1 = VTX_NONE;
    run.s.replace(0, id);
    return StepEnd::Next;
  }
  return step_end(p.look_up_member(f, k, run));
}

// A member call of another object, or a text member's text kept with a
// chain of "&".
[[gnu::always_inline]] inline StepEnd call_step(PlanRunner& p, const StepWalk& w, std::size_t& k,
                                                PlanRunner::ComputeRun& run) {
  const FusedStatement& f = w.f;
  const FusedStatement::Step& step = w.steps[k];
  // An element its Lookup left to this call: read here, or the statement
  // declines (nothing was called yet).
  if (run.elementCall == k) [[unlikely]]
    return p.read_deferred_element(run) && holds_no_object(f, run) ? StepEnd::Next : StepEnd::Declined;
  if (f.kind == FusedStatement::ElementPut && !run.objectPut) [[unlikely]]
    return StepEnd::Declined;  // it calls nothing (lookup_step)
  // A text member's text onto a chain of "&" goes straight into the
  // chain's pieces, as the call and the "&" after it would put it.
  ComputeOutcome outcome;
  PlanRunner::TextKept text = run.joining == step.below && run.joining ? p.keep_text_member(f, k, run, &outcome)
                                                                       : PlanRunner::TextKept::NotTaken;
  if (text == PlanRunner::TextKept::Kept) {
    if (run.kept(w.steps[++k]) < 0) return StepEnd::Declined;
    return StepEnd::Next;
  }
  if (text == PlanRunner::TextKept::NotTaken) outcome = p.call_other_member(f, k, run);
  if (outcome != ComputeOutcome::Done) return step_end(outcome);
  if (run.appended_call) {
    run.appended_call = false;
    ++k;  // the "&" that appended the call's result
    return StepEnd::Next;
  }
  if (step.chained && p.read_kept_member(f, k, run, &outcome)) {
    k += 2;  // the member's lookup and its read
    if (outcome != ComputeOutcome::Done) return step_end(outcome);
  }
  return StepEnd::Next;
}

// A call of a one-statement script Function, its body computed on the
// arguments without an activation (frameless_calls.cpp); only in statements
// that call no other object.
template <bool kCalls>
[[gnu::always_inline]] inline StepEnd script_call_step(PlanRunner& p, const StepWalk& w, std::size_t k,
                                                       PlanRunner::ComputeRun& run) {
  // A statement runs as one that calls once its Function needs an activation.
  if constexpr (kCalls) return step_end(p.call_script_nested(w.f, k, run));
  const FusedStatement::Step& step = w.steps[k];
  // A parameter reads the argument as the call would pass it: a variable
  // through its reference, any other value as it lies.
  const VARIANT* args[kFusedMaxSteps];
  for (std::size_t a = 0; a < step.args; ++a) {
    const Computed& arg = run.s.values[run.s.depth - step.args + a];
    args[a] = arg.slot ? arg.slot : arg.at;
  }
  if (!p.call_frameless(step, w.code[step.entry], args, run)) return StepEnd::Declined;
  return StepEnd::Check;
}

// A plain built-in called on the values on top.
template <bool kCalls>
[[gnu::always_inline]] inline StepEnd builtin_step(PlanRunner& p, const StepWalk& w, std::size_t& k,
                                                   PlanRunner::ComputeRun& run) {
  const FusedStatement::Step& step = w.steps[k];
  ComputeStack& s = run.s;
  VARIANT result;
  const CodeEntry& callee = w.code[step.entry];
  DISPID id = static_cast<DISPID>(step.slot);
  PlainBuiltin fn = plain_builtin(id);
  if (!p.m_run.m_lib || !fn || callee.word != Word::AtEnv || callee.value.llVal != id)
    return StepEnd::Declined;  // before any call: calls_bound checked it then
  std::size_t count = step.args;
  if constexpr (kCalls) {
    // FormatNumber's text onto a chain of "&" goes straight into the
    // chain's pieces, as the call and the "&" after it would put it
    // (nothing is reported on that road, so nothing is held).
    if (fn == builtin_format_number && run.joining && run.joining == s.depth - count && k + 1 < w.n &&
        w.steps[k + 1].op == FusedStatement::Concat && run.keep_formatted(count)) {
      if (run.kept(w.steps[++k]) < 0) return StepEnd::Declined;
      return StepEnd::Next;
    }
  }
  if (count == 1 && converts_at_once(id, *s.top().at, &result)) {
    run.status = S_OK;
    ++run.calls;
    s.replace(1, result);
    return StepEnd::Check;
  }
  // CStr of a text the expression made (a cell read from an object):
  // that text is the call's result as it lies.
  if (count == 1 && id == kCStr && s.top().owned() && s.top().own.vt == VT_BSTR) {
    run.status = S_OK;
    ++run.calls;
    s.top().own.wReserved1 = VTX_NONE;
    return StepEnd::Check;
  }
  if (called<kCalls>(run)) {
    // Before a call every argument read plainly; after one, an object
    // is handed to the built-in as it lies, and anything else that is
    // not plain is left to the call's instruction.
    bool plain = true;
    for (std::size_t a = 0; a < count; ++a) plain = plain && computes_plainly(s.values[s.depth - count + a].at->vt);
    if (!plain) return step_end(p.call_builtin_on_object(w.f, k, fn, run));
  }
  run.gaps.hold();
  UINT arg_err = run.arg_err;
  HRESULT hr = run.call_builtin(p, fn, id, count, &result, &arg_err);
  if (!applied<kCalls>(run, SUCCEEDED(hr))) {
    // The entries call it again and fail there, on their own line.
    VariantClear(&result);
    return fall_back<kCalls>(p, w, k, run);
  }
  // What the call was handed goes with the values it replaces.
  run.arg_err = arg_err;
  result.wReserved1 = VTX_NONE;
  run.status = hr;
  ++run.calls;
  s.replace(count, result);
  return StepEnd::Check;
}

// "&": a chain's texts kept in pieces, a text grown in place (the
// expression's own or the variable assigned), or the operator's join.
template <bool kCalls>
[[gnu::always_inline]] inline StepEnd concat_step(PlanRunner& p, const StepWalk& w, std::size_t k,
                                                  PlanRunner::ComputeRun& run) {
  const FusedStatement::Step& step = w.steps[k];
  ComputeStack& s = run.s;
  VARIANT result;
  if constexpr (kCalls) {
    // A chain's texts are kept from its first "&" to its last and
    // made into one text there.
    if (run.joining) {
      if (int kept = run.add_value(step)) {
        if (kept < 0) return StepEnd::Declined;
        return StepEnd::Next;
      }
    } else if (step.room && (run.begin_pieces() || run.begin_with_numbers())) {
      return StepEnd::Next;
    }
  }
  Computed& l = s.top(1);
  Computed& r = s.top();
  VARIANT* text = l.owned() && l.own.vt == VT_BSTR ? &l.own : nullptr;
  VARIANT* into = run.target;
  // A text it made and a text: plain values that join as they are.
  if (!text || r.at->vt != VT_BSTR) {
    if (called<kCalls>(run) && (!computes_plainly(l.at->vt) || !computes_plainly(r.at->vt)))
      return fall_back<kCalls>(p, w, k, run);
    if (!joins_plainly(l.at->vt) || !joins_plainly(r.at->vt)) {
      run.gaps.hold();
      if (!settle<kCalls>(run, binary(step.op, l, r, &result, &run.status), result, 2))
        return fall_back<kCalls>(p, w, k, run);
      return StepEnd::Check;
    }
    // A text the expression made grows in place; so does the variable
    // assigned, when this last "&" appends to it ("X = X & a"), and the
    // first "&" of a longer chain onto it holds its text.
    if (!text && into && l.at == into && into->vt == VT_BSTR && !l.literal) {
      if (k + 1 == w.n) {
        text = into;
      } else if (w.f.chain && s.depth == 2 && !run.held && PlanRunner::hold_chain(run, into, step.room)) {
        ++run.appends;
        return StepEnd::Next;
      }
    }
    if (!text) {
      if (!(step.room ? join_with_room(l, r, step.room, &result, &run.status)
                      : binary(step.op, l, r, &result, &run.status)))
        return fall_back<kCalls>(p, w, k, run);
      s.replace(2, result);
      return StepEnd::Check;
    }
  }
  HRESULT hr = VarCatAppend(text, r.at);
  if (FAILED(hr)) {
    if (!called<kCalls>(run)) return StepEnd::Declined;
    // Only running out of memory fails here, as it fails the instruction.
    throw _com_error(hr);
  }
  run.status = hr;
  text->wReserved1 = text->wReserved2 = text->wReserved3 = 0;
  s.drop();
  run.appended = text == into;
  ++run.appends;
  return StepEnd::Next;
}

// Unary "-", "+" and Not on the value on top.
template <bool kCalls>
[[gnu::always_inline]] inline StepEnd prefix_step(PlanRunner& p, const StepWalk& w, std::size_t k,
                                                  PlanRunner::ComputeRun& run) {
  if (called<kCalls>(run) && !computes_plainly(run.s.top().at->vt)) return fall_back<kCalls>(p, w, k, run);
  VARIANT result;
  run.gaps.hold();
  if (!settle<kCalls>(run, prefix(w.steps[k].op, run.s.top(), &result, &run.status), result, 1))
    return fall_back<kCalls>(p, w, k, run);
  return StepEnd::Check;
}

// Every other operator, on the two values on top.
template <bool kCalls>
[[gnu::always_inline]] inline StepEnd binary_step(PlanRunner& p, const StepWalk& w, std::size_t k,
                                                  PlanRunner::ComputeRun& run) {
  const FusedStatement::Op op = w.steps[k].op;
  ComputeStack& s = run.s;
  if (called<kCalls>(run) && (!computes_plainly(s.top(1).at->vt) || !computes_plainly(s.top().at->vt)))
    return fall_back<kCalls>(p, w, k, run);
  VARIANT result;
  // Numbers taken in place meet nothing the layer would report: no hold.
  if (op >= FusedStatement::Add && op <= FusedStatement::Modulo &&
      quick_arithmetic(op, s.top(1).at, s.top().at, &result, &run.status)) {
    s.replace(2, result);
    return StepEnd::Check;
  }
  run.gaps.hold();
  if (!settle<kCalls>(run, binary(op, s.top(1), s.top(), &result, &run.status), result, 2))
    return fall_back<kCalls>(p, w, k, run);
  return StepEnd::Check;
}

}  // namespace

// Compiled twice: an expression that calls no other object runs without
// any of what calls need. Each step's kind has its function above.
template <bool kCalls>
ComputeOutcome PlanRunner::compute_steps_as(const FusedStatement& f, VARIANT* const* slots, std::size_t from,
                                            VARIANT* target, ComputeRun& run) {
  const StepWalk w{f, f.steps.data(), f.steps.size(), m_run.m_pp->code.data()};
  ComputeStack& s = run.s;
  run.arg_err = m_run.m_err->m_argErr;
  run.slots = slots;
  run.target_ref = slots[0];
  run.target = target;
  run.ground = m_run.stack.size() - 1;
  if (kCalls && !f.bound) return ComputeOutcome::Declined;
  // A statement that may call other objects before its script procedure:
  // whether that one runs from inside it is settled before anything is
  // called, since nothing may be declined once a call was made.
  if (kCalls && f.callsFirst && (run.frameless || !(run.nests = nest_assured(f)))) return ComputeOutcome::Declined;
  for (std::size_t k = from; k < w.n; ++k) {
    StepEnd end;
    switch (w.steps[k].op) {
      case FusedStatement::Operand:
        end = operand_step<kCalls>(*this, w, k, run);
        break;
      case FusedStatement::Lookup:
        if constexpr (!kCalls) return ComputeOutcome::Declined;
        end = lookup_step(*this, w, k, run);
        break;
      case FusedStatement::CallMember:
        if constexpr (!kCalls) return ComputeOutcome::Declined;
        end = call_step(*this, w, k, run);
        break;
      case FusedStatement::Negate:
      case FusedStatement::Identity:
      case FusedStatement::Not:
        end = prefix_step<kCalls>(*this, w, k, run);
        break;
      case FusedStatement::CallBuiltin:
        end = builtin_step<kCalls>(*this, w, k, run);
        break;
      case FusedStatement::CallScript:
        end = script_call_step<kCalls>(*this, w, k, run);
        break;
      case FusedStatement::Concat:
        end = concat_step<kCalls>(*this, w, k, run);
        break;
      // Every other operator takes two values. Each step holds one of the
      // named operators, so the dispatch needs no range check.
      case FusedStatement::Add:
      case FusedStatement::Subtract:
      case FusedStatement::Multiply:
      case FusedStatement::IntDivide:
      case FusedStatement::Modulo:
      case FusedStatement::Less:
      case FusedStatement::Greater:
      case FusedStatement::LessEqual:
      case FusedStatement::GreaterEqual:
      case FusedStatement::NotEqual:
      case FusedStatement::Equal:
      case FusedStatement::Divide:
      case FusedStatement::Power:
      case FusedStatement::And:
      case FusedStatement::Or:
      case FusedStatement::Xor:
      case FusedStatement::Eqv:
      case FusedStatement::Imp:
        end = binary_step<kCalls>(*this, w, k, run);
        break;
      default:
        __builtin_unreachable();
    }
    if (end == StepEnd::Next) continue;
    if (end != StepEnd::Check) return static_cast<ComputeOutcome>(end);
    if (!called<kCalls>(run) && !computes_plainly(s.top().at->vt)) return ComputeOutcome::Declined;
  }
  if (s.depth != 1u + f.lead) return ComputeOutcome::Declined;
  if (called<kCalls>(run)) return ComputeOutcome::Done;
  return run.gaps.release() ? ComputeOutcome::Declined : ComputeOutcome::Done;
}

ComputeOutcome PlanRunner::compute_steps(const FusedStatement& f, VARIANT* const* slots, std::size_t from,
                                         VARIANT* target, ComputeRun& run) {
  return f.calls ? compute_steps_as<true>(f, slots, from, target, run)
                 : compute_steps_as<false>(f, slots, from, target, run);
}

void PlanRunner::finish_compute(const FusedStatement& f, ComputeRun& run) {
  commit_compute(run);
  m_run.m_pc = f.end + 1;
}

bool PlanRunner::fused_test(const FusedStatement& f, VARIANT* const* slots) {
  ComputeRun run;
  ComputeOutcome outcome = compute_steps(f, slots, 0, nullptr, run);
  if (outcome != ComputeOutcome::Done) return outcome == ComputeOutcome::Handed;
  // A Boolean, a whole number (`If flags And 4 Then`) or Null decides at
  // once; other values convert to a truth value, which may fail: left to the If.
  const VARIANT* value = run.s.top().at;
  bool truth;
  if (value->vt == VT_BOOL) {
    truth = value->boolVal != 0;
  } else if (is_integer_of_any_width(value->vt) || value->vt == VT_NULL) {
    truth = value->vt != VT_NULL && integer_value(*value) != 0;
  } else {
    if (!run.called) return false;
    finish_by_entries(f, run);
    return true;
  }
  commit_compute(run);
  enter_branch(f, truth);
  return true;
}

bool PlanRunner::fused_call_statement(const FusedStatement& f, VARIANT* const* slots) {
  if (f.pieces && !f.joins && fused_call_pieces(f)) return true;
  if (f.steps.size() == 3 && f.steps[2].op == FusedStatement::Operand && fused_call_operand(f)) return true;
  ComputeRun run;
  // An argument that is a chain of "&" is kept in pieces to its end, for a
  // member that takes them unjoined.
  if (!f.joins && m_run.m_fastPaths && f.steps.back().op == FusedStatement::Concat && f.steps.back().closes)
    run.unjoined = &f.steps.back();
  ComputeOutcome outcome = compute_steps(f, slots, 0, nullptr, run);
  if (outcome != ComputeOutcome::Done) return outcome == ComputeOutcome::Handed;
  // The call is the statement end's: it takes the argument as the entries pass it.
  ++engine_state().m_fusedMemberCalls;
  commit_compute(run);
  if (run.joining) {
    // Every operand is computed: the member takes the texts as they are,
    // or they are joined into the one argument the call takes.
    if (run.joining == run.s.depth && run.s.depth == 3u && call_with_pieces(f, run)) return true;
    if (!run.join_pieces()) throw _com_error(E_OUTOFMEMORY);
  }
  // Another library's member is called on the values themselves, as the
  // call instruction would once it took them off the stack at the statement
  // end; anything else is left to that instruction.
  TakenCall call;
  if (!take_call_values(m_run.m_lib, run.s.values, 1, &call)) {
    finish_by_entries(f, run);
    return true;
  }
  // Where the entries stand during the call: past the statement end, the
  // statement's values taken (a failure steps back onto its end).
  m_run.m_pc = f.end + 1;
  if (call.count == 1 && !call.own && call_with_value(call.target, call.id, &call.args[0])) {
    call.target->Release();
    variant_clear_fast(&call.args[0]);
    return true;
  }
  _variant_t result;
  // The result goes at once, as the statement end drops it.
  invoke_taken(call.target, call.own, call.id, call.args, call.count, &result);
  return true;
}

int PlanRunner::loop_read_at_once(const FusedStatement& f, VARIANT* const* slots, VARIANT* read) {
  // "X.M" or "Not X.M", X a variable and M a member without arguments
  // whose id X's class keeps and reads at once (`Not rs.EOF`).
  const std::size_t n = f.steps.size();
  const FusedStatement::Step* steps = f.steps.data();
  if (!m_run.m_fastPaths || !f.bound || (n != 3 && (n != 4 || steps[3].op != FusedStatement::Not)) ||
      steps[0].op != FusedStatement::Operand || steps[1].op != FusedStatement::Lookup || !steps[1].reads ||
      steps[2].op != FusedStatement::CallMember || steps[2].below != 0)
    return kLoopSteps;
  CodeEntry* code = m_run.m_pp->code.data();
  const CodeEntry& name = code[steps[1].entry];
  if (!name.memberReads) return kLoopSteps;
  // The variable as its operand step finds it before any call.
  const VARIANT* slot = f.names ? slots[1] : operand_at(steps[0], code);
  const VARIANT* object = slot ? read_through(slot) : nullptr;
  DISPID id = 0;
  if (!object || object->vt != VT_DISPATCH || !object->pdispVal ||
      object->pdispVal == static_cast<IDispatch*>(m_run.m_lib) || !kept_member_id(object->pdispVal, name, &id))
    return kLoopSteps;
  std::memset(read, 0, sizeof(VARIANT));
  if (static_cast<IMemberRead*>(object->pdispVal)->ReadMember(id, read) != S_OK) return kLoopSteps;
  // What the lookup and the read leave, as read_kept_member leaves it.
  ++engine_state().m_fusedMemberCalls;
  m_run.m_err->m_hr = S_OK;
  m_run.m_pc = steps[2].word + 1;
  if (read->vt == VT_BOOL) {
    // Not of a Boolean is its complement, which is not 0 unless it is True.
    const bool truth = n == 4 ? read->boolVal != VARIANT_TRUE : read->boolVal != 0;
    return truth ? kLoopTrue : kLoopFalse;
  }
  // Any other value goes on through the remaining steps, as after the read.
  read->wReserved1 = VTX_NONE;
  return kLoopRead;
}

bool PlanRunner::fused_loop_test(const FusedStatement& f, VARIANT* const* slots) {
  // On its Do frame only: the Do instruction on top, which the condition's
  // end applies to the value.
  const VARIANT& top = m_run.stack.back();
  if (top.wReserved1 != VTX_INST || !is_inst(top, Inst::stmt_do) || m_run.stack.size() < 2) return false;
  // A Boolean under a While or Until frame is what the Do instruction
  // decides on plainly: it enters the body on its ground, or skips to Loop.
  auto decide = [this](std::size_t at, WORD marker, bool truth) {
    if (marker == VTX_PCFORLOOPWHILE ? truth : !truth) {
      push_marker(VTX_GROUND, 0);
    } else {
      pop_to(at - 1);
      push_marker(VTX_SKIPTOLOOP, 1);
      m_run.m_mode = kClockSkipToLoop;
    }
  };
  // Under a While or Until frame a member read at once may decide it: the
  // statement is then done, with nothing else to leave.
  const std::size_t frame = m_run.stack.size() - 1;
  const WORD frame_marker = m_run.stack[frame - 1].wReserved1;
  VARIANT read;
  const int quick = frame_marker == VTX_PCFORLOOPWHILE || frame_marker == VTX_PCFORLOOPUNTIL
                        ? loop_read_at_once(f, slots, &read)
                        : kLoopSteps;
  if (quick == kLoopTrue || quick == kLoopFalse) {
    m_run.m_pc = f.end + 1;
    decide(frame, frame_marker, quick == kLoopTrue);
    return true;
  }
  ComputeRun run;
  if (quick == kLoopRead) {
    run.called = true;
    run.arg_err = m_run.m_err->m_argErr;
    run.s.replace(0, read);
  }
  ComputeOutcome outcome = compute_steps(f, slots, quick == kLoopRead ? 3 : 0, nullptr, run);
  if (outcome != ComputeOutcome::Done) return outcome == ComputeOutcome::Handed;
  const std::size_t at = run.ground;
  const WORD marker = m_run.stack[at - 1].wReserved1;
  const VARIANT* value = run.s.top().at;
  if (value->vt != VT_BOOL || (marker != VTX_PCFORLOOPWHILE && marker != VTX_PCFORLOOPUNTIL)) {
    finish_by_entries(f, run);
    return true;
  }
  finish_compute(f, run);
  decide(at, marker, value->boolVal != 0);
  return true;
}

namespace {

// The computed value stored into `target` as the assignment stores it: a
// result the expression made moves in (and off the stack, leaving nothing
// to release), a variable's or a literal's value is copied. The copy's
// status: it may run out of memory.
[[gnu::always_inline]] inline HRESULT store_computed(PlanRunner::ComputeRun& run, VARIANT* target) {
  Computed& value = run.s.top();
  if (value.owned()) {
    if (!variant_owns_nothing(*target)) VariantClear(target);
    std::memcpy(target, &value.own, sizeof(VARIANT));
    --run.s.depth;
    return S_OK;
  }
  return value.at != target ? store_copy(target, value.at) : S_OK;
}

}  // namespace

bool PlanRunner::fused_compute(const FusedStatement& f, VARIANT* const* slots) {
  // The variable the assignment stores into, found as its reference would be.
  VARIANT* target = plain_target(slots[0]);
  if (!target) return false;
  if ((f.form == FusedStatement::ElementMethod && append_element_method(f, slots, target)) ||
      (f.form == FusedStatement::OwnGetter && own_getter_statement(f, slots, target)))
    return true;
  ComputeRun run;
  ComputeOutcome outcome = compute_steps(f, slots, 0, target, run);
  if (outcome != ComputeOutcome::Done) return outcome == ComputeOutcome::Handed;
  Computed& value = run.s.top();
  target = run.target;
  if (run.called &&
      (!target || !releases_plainly(target->vt) || !computes_plainly(value.at->vt) || (target->vt & VT_BYREF))) {
    // After a call the target or the value may be anything: the assignment's
    // own instruction stores it.
    finish_by_entries(f, run);
    return true;
  }
  if (run.held) {
    BSTR held = run.held;
    run.held = nullptr;
    join_held(held, value.at, target);
  } else if (run.appended) {
    // The variable holds the result already.
  } else if (HRESULT hr = store_computed(run, target); FAILED(hr)) {
    if (!run.called) return false;
    throw _com_error(hr);
  }
  finish_compute(f, run);
  return true;
}

const FusedStatement* PlanRunner::getter_statement(CProgram* procedure) noexcept {
  if (procedure->plan->getterStatement != ~uint32_t{0})
    return procedure->plan->getterStatement ? &procedure->plan->fused[procedure->plan->getterStatement - 1]
                                            : nullptr;
  return find_getter_statement(procedure);
}

// Asked once per procedure, out of line: the answer kept is read inline.
[[gnu::noinline]] const FusedStatement* PlanRunner::find_getter_statement(CProgram* procedure) noexcept {
  procedure->plan->getterStatement = 0;
  const std::vector<CodeEntry>& code = procedure->code;
  const uint64_t start = body_start(procedure);
  if (!procedure->parameters.empty() || start >= code.size() || !code[start].fused) return nullptr;
  const FusedStatement& f = procedure->plan->fused[code[start].fused - 1];
  // The statement is the whole body: the end of code follows it, so the
  // call's run would end right after it (as ends_after_statement ends it).
  if (f.kind != FusedStatement::Compute || (f.calls && (!f.bound || f.scriptCalls)) || f.names ||
      f.end + 1 >= code.size() || code[f.end + 1].word != Word::EndOfCode || code[f.end + 1].fused)
    return nullptr;
  // It assigns the result (the frame's first slot), and reads nothing of
  // the frame: no parameter, local or result, which only an activation has.
  if (f.targetName != NameKind::Dim || code[f.target].value.ullVal != 0) return nullptr;
  for (uint8_t k : f.operands) {
    const FusedStatement::Step& step = f.steps[k];
    const bool frameless = step.from == FusedStatement::EntrySlot || step.from == FusedStatement::MemberSlot ||
                           (step.from == FusedStatement::VariableSlot && step.name != NameKind::Dim);
    if (!frameless) return nullptr;
  }
  procedure->plan->getterStatement = code[start].fused;
  procedure->plan->getterText = !f.calls && joins_texts_only(f, 0, code.data());
  return &f;
}

bool PlanRunner::compute_getter(CProgram* procedure, VARIANT* result, VARIANT* append_to, bool* appended) {
  const FusedStatement* f = getter_statement(procedure);
  // An interrupted run ends a call before its first statement; a pending
  // layout is laid by a call's run: both go the call's usual way.
  if (!f || m_run.m_pendingLayout || m_run.m_interrupt->load(std::memory_order_relaxed) != 0) return false;
  // A chain of texts taken as they are goes onto the caller's text at once.
  if (append_to && appended) {
    if (const std::vector<GetterPiece>* pieces = getter_pieces(procedure, *f);
        pieces && append_getter_pieces(procedure, *f, *pieces, append_to)) {
      *appended = true;
      return true;
    }
  }
  // The steps read the procedure's entries where the object stands now (at
  // rest, or inside another of its calls): put back whatever happens.
  struct PutBack {
    RunState& run;
    CProgram* pp;
    uint64_t pc;
    ~PutBack() {
      run.m_pp = pp;
      run.m_pc = pc;
    }
  } put_back{m_run, m_run.m_pp, m_run.m_pc};
  m_run.m_pp = procedure;
  CodeEntry* code = procedure->code.data();
  VARIANT* slots[1 + kFusedMaxComputed];
  slots[0] = nullptr;
  // An expression that calls finds its operands as it reads them.
  if (!f->calls)
    for (uint8_t k : f->operands)
      if (!(slots[1 + k] = operand_at(f->steps[k], code))) return false;
  VARIANT value;
  VariantInit(&value);
  ComputeRun run;
  run.frameless = true;
  // A body that ends joining a chain leaves it unmade for the caller's
  // text, which takes its pieces directly.
  if (append_to && appended && f->steps.back().op == FusedStatement::Concat && f->steps.back().closes)
    run.unjoined = &f->steps.back();
  // Calling nothing but text members, the steps finish or decline; nothing
  // is handed on.
  if (compute_steps(*f, slots, 0, &value, run) != ComputeOutcome::Done) return false;
  Computed& top = run.s.top();
  if (run.unjoined && run.joining) {
    // The chain is the result (the statement's only value left): its
    // pieces go onto the caller's text, or nothing changed.
    if (run.joining != run.s.depth || run.s.depth != 1u + f->lead || !run.append_pieces(append_to)) return false;
    finish_compute(*f, run);
    ++m_run.m_fusedSteps;
    *appended = true;
    return true;
  }
  if (run.held) {
    BSTR held = run.held;
    run.held = nullptr;
    join_held(held, top.at, &value);
  } else if (run.appended) {
    // The value holds the result already.
  } else if (top.owned()) {
    std::memcpy(&value, &top.own, sizeof(VARIANT));
    --run.s.depth;
  } else if (FAILED(store_copy(&value, top.at))) {
    VariantClear(&value);
    return false;
  }
  finish_compute(*f, run);
  ++m_run.m_fusedSteps;
  variant_clear_fast(result);
  std::memcpy(result, &value, sizeof(VARIANT));
  result->wReserved1 = VTX_NONE;
  return true;
}

// Both inline: a member put and a New in a loop body spend most of their
// mechanism here.
[[gnu::always_inline]] inline VARIANT* PlanRunner::indexed_element(const FusedStatement& f, VARIANT* const* slots,
                                                                   bool writing) {
  const VARIANT* holder = read_through(slots[0]);
  const VARIANT* subscript = entry_value(f.steps[0], slots[1], m_run.m_pp->code.data()) ? slots[1]
                                                                                        : read_through(slots[1]);
  if (!holder || !subscript || (subscript->vt != VT_I4 && subscript->vt != VT_I8)) return nullptr;
  if (holder->vt != (VT_ARRAY | VT_VARIANT) || !holder->parray || holder->parray->cDims != 1 ||
      !holder->parray->pvData || (writing && holder->parray->cLocks != 0))
    return nullptr;
  const uint64_t k = element_offset(holder->parray, 0, subscript->llVal);
  if (k >= holder->parray->rgsabound[0].cElements) return nullptr;
  return &static_cast<VARIANT*>(holder->parray->pvData)[k];
}

// The script object a member put stores into, read as the entries read it:
// X's value, or the element X(i) of a one-dimensional array with a
// whole-number subscript inside its bounds. Null for anything else.
[[gnu::always_inline]] inline CProcessor* PlanRunner::put_object(const FusedStatement& f, VARIANT* const* slots) {
  const VARIANT* holder = f.indexed ? indexed_element(f, slots, false) : read_through(slots[0]);
  if (!holder || holder->vt != VT_DISPATCH || !holder->pdispVal) return nullptr;
  CProcessor* instance = script_object(holder->pdispVal);
  return instance && state_of(instance).m_p0 && runner_of(instance).usable_here() ? instance : nullptr;
}

// Flattened, as the steps' walk is in a function of its own: the quick
// results keep their small frame and registers.
[[gnu::flatten]] bool PlanRunner::fused_member_put(const FusedStatement& f, VARIANT* const* slots,
                                                   CProcessor** reached, const JoinTexts* join) {
  CProcessor* instance = reached && *reached ? *reached : put_object(f, slots);
  if (!instance) return false;
  // The member as the dot finds it; only a public variable is stored
  // here (a Property Let runs code), and only over a value whose release
  // runs none. The site's member, handed out (or next to be) in directory
  // order, is numbered as the dot numbers it without leaving this step;
  // hinted_variable does the rest.
  CodeEntry& name = m_run.m_pp->code[f.member];
  VARIANT* variable = nullptr;
  if (std::size_t entry = runner_of(instance).hinted_entry(name.memberHint);
      !state_of(instance).m_dispids.listed && entry <= state_of(instance).m_dispids.inOrder) {
    const ProgramPlan::MemberName& known = state_of(instance).m_p0->plan->memberNames[entry];
    Scope& bottom = state_of(instance).scope.front();
    if (!known.variable || known.slot >= bottom.size()) return false;
    runner_of(instance).id_of_entry(entry, known, bottom);
    variable = &bottom[known.slot];
  } else {
    variable = runner_of(instance).hinted_variable(name.token, &name.memberHint);
    if (!variable) return false;
  }
  if (!releases_plainly(variable->vt)) return false;
  const std::size_t from = f.indexed ? 1 : 0;
  if (f.steps.size() >= from + 3) {
    // "a op b" of two numbers that +, - or * takes in place, and "a & b"
    // with texts written in the program appended: what the computed steps
    // give for them, without walking the steps. Anything else goes on to
    // the steps.
    const CodeEntry* code = m_run.m_pp->code.data();
    // A text written in the program is the operand plain_operand reads.
    const VARIANT* a = join && join->literalFirst ? &code[f.steps[from].entry].value
                                                  : plain_operand(f, from, slots, code);
    const VARIANT* b = a ? plain_operand(f, from + 1, slots, code) : nullptr;
    const FusedStatement::Op op = f.steps[from + 2].op;
    // The quick results go straight into the member, field by field: a
    // value built in a local and copied whole would be read back before
    // its parts' stores could hand it on (a stall of its own). The operands
    // are read before the member is written; a text it held (which these
    // take for no operand) goes after.
    const BSTR old = variable->vt == VT_BSTR ? variable->bstrVal : nullptr;
    bool done = false;
    uint64_t appends = 0;
    if (b && f.steps.size() == from + 3 && op >= FusedStatement::Add && op <= FusedStatement::Multiply) {
      Status status;
      done = quick_arithmetic(op, a, b, variable, &status);
    } else if (b && op == FusedStatement::Concat &&
               (join ? joins_plainly(a->vt) && joins_plainly(b->vt) : join_shape(f, from, a, b, code))) {
      appends = (f.steps.size() - from - 3) / 2;
      if (BSTR joined = join ? join_with_texts(*join, a, b) : short_join(f, from, a, b, code)) {
        variable->vt = VT_BSTR;
        variable->wReserved1 = VTX_NONE;
        variable->wReserved2 = variable->wReserved3 = 0;
        variable->bstrVal = joined;
        done = true;
      } else {
        VARIANT made;
        done = join_operands(f, from, a, b, code, &made, &appends);
        if (done) std::memcpy(variable, &made, sizeof(VARIANT));
      }
    }
    if (done) {
      // As the steps' end and the put leave it: the status of the put, the
      // appends counted.
      if (old) SysFreeString(old);
      m_run.m_pc = f.end + 1;
      m_run.m_inPlaceAppends += appends;
      m_run.m_err->m_hr = S_OK;
      ++m_run.m_directMembers;
      return true;
    }
  }
  // The steps decline an object operand, so they run no script that could
  // change what X(i) reads; the caller's knowledge of it ends here all the
  // same, so that steps made to call out one day cannot leave it stale.
  if (reached) *reached = nullptr;
  return member_put_steps(f, slots, from, variable);
}

// Flattened: the call-free compute runs inline here, where it finds its
// run's fields in registers and the ones a member put never reads unwritten
// (about 50 instructions a put that walks the steps).
[[gnu::flatten, gnu::noinline]] bool PlanRunner::member_put_steps(const FusedStatement& f, VARIANT* const* slots,
                                                                  std::size_t from, VARIANT* variable) {
  ComputeRun run;
  // Its expression calls no other object (compiled without member calls):
  // it finishes here or declines.
  if (compute_steps_as<false>(f, slots, from, nullptr, run) != ComputeOutcome::Done) return false;
  Computed& value = run.s.top();
  if (value.owned()) {
    // A result the expression made moves into the member, as the put's
    // argument would: the old value goes first (of the values that release
    // plainly only a text owns memory), then the status as a direct put
    // records it.
    finish_compute(f, run);
    if (variable->vt == VT_BSTR) SysFreeString(variable->bstrVal);
    std::memcpy(variable, &value.own, sizeof(VARIANT));
    variable->wReserved1 = VTX_NONE;
    value.own.vt = VT_EMPTY;
    m_run.m_err->m_hr = S_OK;
    ++m_run.m_directMembers;
    return true;
  }
  // A literal's copy moves in, a variable is passed by reference and copied.
  VARIANT arg;
  VariantInit(&arg);
  if (value.slot) {
    if (value.slot->vt & VT_BYREF) {
      std::memcpy(&arg, value.slot, sizeof(VARIANT));
    } else {
      arg.vt = VT_BYREF | VT_VARIANT;
      arg.pvarVal = const_cast<VARIANT*>(value.slot);
    }
  } else if (FAILED(VariantCopy(&arg, value.at))) {
    return false;
  }
  arg.wReserved1 = VTX_NONE;
  finish_compute(f, run);
  HRESULT hr = put_own_variable(variable, arg);
  variant_clear_fast(&arg);
  // Only running out of memory fails a variable's put.
  if (FAILED(hr)) throw _com_error(hr);
  return true;
}

bool PlanRunner::fused_element_put(const FusedStatement& f, VARIANT* const* slots) {
  // An expression that reads elements was compiled as one that calls, whose
  // operands are found as they are read: the subscript is found here.
  VARIANT* held[2] = {slots[0], f.calls ? operand_at(f.steps[0], m_run.m_pp->code.data()) : slots[1]};
  if (!held[1]) return false;
  VARIANT* element = indexed_element(f, held, true);
  if (!element) return f.calls && object_element_put(f, slots);
  if (!releases_plainly(element->vt)) return false;
  // The expression calls nothing and declines an object wherever one would
  // be asked for its value (lookup_step): nothing it runs can move or free
  // the element. The subscript is its first value, as for an object's put.
  ComputeRun run;
  if (compute_steps(f, slots, 0, nullptr, run) != ComputeOutcome::Done || FAILED(store_computed(run, element)))
    return false;
  finish_compute(f, run);
  return true;
}

bool PlanRunner::object_element_put(const FusedStatement& f, VARIANT* const* slots) {
  // X holds another library's object: "(" after it asks for its default
  // member, which the statement end puts.
  auto object_in = [&](const VARIANT* slot) -> IDispatch* {
    const VARIANT* holder = slot ? read_through(slot) : nullptr;
    return holder && holder->vt == VT_DISPATCH && holder->pdispVal != static_cast<IDispatch*>(m_run.m_lib)
               ? holder->pdispVal
               : nullptr;
  };
  if (!object_in(slots[0])) return false;
  // The subscript is computed with the rest (the value below the put), and
  // the expression calls as anywhere else: nothing is held that a call
  // could move.
  ComputeRun run;
  run.objectPut = true;
  const ComputeOutcome outcome = compute_steps(f, slots, 0, nullptr, run);
  if (outcome != ComputeOutcome::Done) return outcome == ComputeOutcome::Handed;
  // The put, made as the statement end's instruction would make it: on the
  // object X holds then (the expression's calls may have changed X, and
  // anything but another library's object is left to the instruction),
  // with the values it would take, the value first, then the subscript.
  commit_compute(run);
  IDispatch* const target = object_in(run.target_ref);
  if (!target) {
    finish_by_entries(f, run);
    return true;
  }
  // Each the instruction's own, as it takes them off the stack: the value
  // first, then the subscript.
  VARIANT args[2];
  if (HRESULT hr = pass_computed(run.s.values[1], &args[0]); FAILED(hr)) throw _com_error(hr);
  if (HRESULT hr = pass_computed(run.s.values[0], &args[1]); FAILED(hr)) {
    VariantClear(&args[0]);
    throw _com_error(hr);
  }
  target->AddRef();
  m_run.m_pc = f.end + 1;
  // A failed put goes on in the throw mode it set.
  _variant_t result;
  put_taken(target, DISPID_VALUE, args, 2, &result);
  return true;
}

// Set X = New C, Set X(i) = New C: the instance made and stored as the New
// and assignment instructions make and store it. Declined, with nothing
// made, when the target is not a plain variable or an element of a
// one-dimensional array inside its bounds, or when the class has a
// Class_Initialize (whose failure the entries report).
bool PlanRunner::fused_new_object(const FusedStatement& f, VARIANT* const* slots, bool quiet, CProcessor** into) {
  const CodeEntry& name = m_run.m_pp->code[f.member];
  if (name.word != Word::AtClass) return false;
  CProgram* program = static_cast<CProgram*>(name.value.byref);
  if (!program || lifecycle_procedure(*program, false)) return false;
  VARIANT* element = f.indexed ? indexed_element(f, slots, true) : nullptr;
  VARIANT* variable = f.indexed ? nullptr : assigned_through(slots[0]);
  if (!element && !variable) return false;
  if (quiet && !releases_plainly((element ? element : variable)->vt)) return false;
  CProcessor* instance = make_script_object(processor(), program);
  state_of(instance).m_pc = program->code.empty() ? 0 : program->code.size() - 1;
  // The new value is written field by field where it goes: a local copied
  // whole would be read back before its parts' stores could hand it on.
  auto store = [instance](VARIANT* to) {
    to->vt = VT_DISPATCH;
    to->wReserved1 = to->wReserved2 = to->wReserved3 = 0;
    to->pdispVal = instance;
  };
  m_run.m_pc = f.end + 1;
  if (element) {
    // The element holds the new object before the old value goes, whose
    // Class_Terminate may run.
    VARIANT old;
    std::memcpy(&old, element, sizeof(VARIANT));
    store(element);
    variant_clear_fast(&old);
    if (into) *into = instance;
  } else {
    variant_clear_fast(variable);
    store(variable);
  }
  return true;
}

// The body of a frameless call (call_frameless) computed on its own run;
// its result replaces the `args` arguments on top of the caller's values.
void PlanRunner::frameless_result(std::size_t args, VARIANT& value, bool operated, ComputeRun& run) {
  // Its operators set the status as the steps would have.
  if (operated) run.status = S_OK;
  run.s.replace(args, value);
}

bool PlanRunner::compute_frameless_body(const FusedStatement& f, VARIANT* const* slots, std::size_t args,
                                        ComputeRun& run) {
  VARIANT value;
  VariantInit(&value);
  ComputeRun inner;
  if (compute_steps_as<false>(f, slots, 0, &value, inner) != ComputeOutcome::Done) return false;
  Computed& top = inner.s.top();
  if (top.owned()) {
    std::memcpy(&value, &top.own, sizeof(VARIANT));
    --inner.s.depth;
  } else if (FAILED(store_copy(&value, top.at))) {
    VariantClear(&value);
    return false;
  }
  value.wReserved1 = VTX_NONE;
  // What the body's operators and built-ins leave comes before what the
  // rest of the caller's expression leaves.
  if (inner.status.set) run.status = inner.status.hr;
  if (inner.calls) run.arg_err = inner.arg_err;
  run.calls += inner.calls;
  run.appends += inner.appends;
  run.s.replace(args, value);
  return true;
}

// A frameless call (frameless_calls.cpp) computes its body's statement here.
template ComputeOutcome PlanRunner::compute_steps_as<false>(const FusedStatement& f, VARIANT* const* slots,
                                                            std::size_t from, VARIANT* target, ComputeRun& run);
