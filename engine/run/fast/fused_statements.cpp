// The fused runner's statements beside the computed steps: written joins
// handed over in pieces, member runs, a method appended from an array's
// element, a getter's chain appended in one step, copies and pairs.
//
// Fused statements: a few statement shapes that loops and pages repeat, found
// once after names are resolved and run as one clock step each. A fused step
// first checks everything its entries would depend on (the mode, the value
// stack's shape and room, the types of the values) and declines, having
// changed nothing, whenever its result could differ from running the entries
// one by one; the entries then run as usual. So a fused step never fails: it
// runs only where no error can occur. The one exception is a built-in call,
// whose failure cannot be foreseen: it leaves the stack, the program counter
// and the mode as the entries leave them at the failing call.
#include "engine/run/fast/fused_internal.h"

// "Item.Member a & b & ...", every operand a text: the texts handed to a
// member that takes them unjoined (Response.Write), which then does what it
// does with their join. False, with nothing done, for anything else.
IDispatch* PlanRunner::bound_item(const FusedStatement& f) const noexcept {
  const CodeEntry* code = m_run.m_pp->code.data();
  const CodeEntry& item = code[f.steps[0].entry];
  const CodeEntry& member = code[f.steps[1].entry];
  // The item and its member bound when linked, as the steps would read them.
  if (f.names || !f.bound || item.word != Word::AtExt || member.word != Word::AtExtDisp) return nullptr;
  const VARIANT* object = read_through(&item.value);
  return object && object->vt == VT_DISPATCH ? object->pdispVal : nullptr;
}

bool PlanRunner::fused_call_pieces(const FusedStatement& f) {
  CodeEntry* code = m_run.m_pp->code.data();
  const CodeEntry& member = code[f.steps[1].entry];
  IDispatch* const target = bound_item(f);
  if (!target) return false;
  BSTR texts[kFusedMaxPieces];
  UINT count = 0;
  for (std::size_t k = 2; k < f.steps.size(); k += k == 2 ? 1 : 2) {
    const FusedStatement::Step& step = f.steps[k];
    VARIANT* slot = operand_at(step, code);
    if (!slot) return false;
    const VARIANT* value = entry_value(step, slot, code) ? slot : read_through(slot);
    // Texts join as they are; every other value joins in its own way.
    if (!value || value->vt != VT_BSTR) return false;
    texts[count++] = value->bstrVal;
  }
  HRESULT hr = call_joined(target, static_cast<DISPID>(member.value.llVal), texts, count);
  if (hr != S_OK) {
    f.joins = f.joins || hr == S_FALSE || hr == E_NOINTERFACE;
    return false;
  }
  // What the statement leaves after the join and the call: the call's status.
  ++engine_state().m_fusedMemberCalls;
  m_run.m_err->m_hr = S_OK;
  m_run.m_pc = f.end + 1;
  return true;
}

[[gnu::always_inline]] inline bool PlanRunner::call_on_values(const FusedStatement& f, IDispatch* target, DISPID id,
                                                              const VARIANT* const* read, VARIANT* const* slots,
                                                              const bool* by_value, std::size_t n) {
  // The call is made where the statement ends (a failure steps back onto
  // the end); it leaves its own status, as the dot's is overwritten. A
  // server's writer takes one value itself (every block of HTML, every
  // <%= x %>): no argument laid out, no Invoke.
  const uint64_t pc = m_run.m_pc;
  m_run.m_pc = f.end + 1;
  if (n == 1 && call_with_value(target, id, read[0])) return true;
  VARIANT args[kFusedMaxSteps];
  for (std::size_t k = 0; k < n; ++k) {
    VARIANT& arg = args[n - 1 - k];
    if (!by_value[k]) {
      std::memset(&arg, 0, sizeof arg);
      reference_to(slots[k], &arg);
    } else if (FAILED(hold_value(*read[k], &arg))) {
      for (std::size_t b = 0; b < k; ++b) variant_clear_fast(&args[n - 1 - b]);
      m_run.m_pc = pc;
      return false;
    }
    arg.wReserved1 = VTX_NONE;
  }
  target->AddRef();
  ++engine_state().m_fusedMemberCalls;
  _variant_t result;
  invoke_taken(target, nullptr, id, args, n, &result);
  return true;
}

// "Item.Member x" of a named item's member bound when linked, x one
// variable or literal (`Response.WriteBlock(3)`, which a page's text makes
// for each of its blocks): what the steps and the statement's call do,
// without the steps. False, with nothing done, for anything else.
bool PlanRunner::fused_call_operand(const FusedStatement& f) {
  CodeEntry* code = m_run.m_pp->code.data();
  const CodeEntry& member = code[f.steps[1].entry];
  const FusedStatement::Step& step = f.steps[2];
  IDispatch* const target = bound_item(f);
  if (!target || target == static_cast<IDispatch*>(m_run.m_lib) || script_object(target)) return false;
  // The argument as the steps take it: a literal's value (a text lent as a
  // second owner of its characters), a variable by its reference, or by
  // its value where brackets hold it alone; only values the operators
  // would compute plainly.
  VARIANT* slot = operand_at(step, code);
  if (!slot) return false;
  const bool literal = entry_value(step, slot, code);
  const VARIANT* read = literal ? slot : read_through(slot);
  if (!read || !computes_plainly(read->vt)) return false;
  const bool by_value = literal || step.byValue;
  return call_on_values(f, target, static_cast<DISPID>(member.value.llVal), &read, &slot, &by_value, 1);
}

bool PlanRunner::fused_other_call(const FusedStatement& f, VARIANT* const* slots) {
  CodeEntry* code = m_run.m_pp->code.data();
  const CodeEntry& holder = code[f.target];
  const CodeEntry& name = code[f.member];
  const std::size_t n = f.steps.size();
  if (!m_run.m_fastPaths || n > kFusedMaxSteps || t_boundBodies) return false;
  // The object and the member's id as the dot finds them: a named item's
  // member bound when linked, or an id another library's class keeps.
  const bool item = holder.word == Word::AtExt && name.word == Word::AtExtDisp;
  const VARIANT* object = read_through(item ? &holder.value : slots[0]);
  if (!object || object->vt != VT_DISPATCH || !object->pdispVal) return false;
  IDispatch* const target = object->pdispVal;
  if (target == static_cast<IDispatch*>(m_run.m_lib) || script_object(target)) return false;
  DISPID id = static_cast<DISPID>(name.value.llVal);
  if (!item && !kept_member_id(target, name, &id)) return false;
  // The arguments as the entries push them: a literal's value, a variable
  // by its reference; only values the operators would compute plainly.
  const VARIANT* read[kFusedMaxSteps];
  bool literal[kFusedMaxSteps];
  for (std::size_t k = 0; k < n; ++k) {
    literal[k] = entry_value(f.steps[k], slots[1 + k], code);
    read[k] = literal[k] ? slots[1 + k] : read_through(slots[1 + k]);
    if (!read[k] || !computes_plainly(read[k]->vt)) return false;
  }
  return call_on_values(f, target, id, read, slots + 1, literal, n);
}

bool PlanRunner::call_with_pieces(const FusedStatement& f, ComputeRun& run) {
  // The object and the member's id as the call would take them.
  const Computed& holder = run.s.values[0];
  const Computed& member = run.s.values[1];
  if (!holder.slot || !member.owned() || member.own.vt == (VT_BYREF | VT_VARIANT)) return false;
  const VARIANT* object = read_through(holder.slot);
  if (!object || object->vt != VT_DISPATCH || !object->pdispVal ||
      object->pdispVal == static_cast<IDispatch*>(m_run.m_lib))
    return false;
  // Where the entries stand during the call, as for the call below.
  const uint64_t pc = m_run.m_pc;
  m_run.m_pc = f.end + 1;
  HRESULT hr = call_joined(object->pdispVal, static_cast<DISPID>(member.own.llVal), run.pieces, run.count);
  if (hr != S_OK) {
    if (hr == E_NOINTERFACE) m_run.m_pc = pc;
    f.joins = f.joins || hr == S_FALSE || hr == E_NOINTERFACE;
    return false;
  }
  // What the call leaves when it succeeds: its status.
  m_run.m_err->m_hr = S_OK;
  return true;
}

bool PlanRunner::fused_member_run(const FusedStatement& f, VARIANT* const* slots) {
  // The object as the call instruction reads it through the variable's reference.
  const VARIANT* object = read_through(slots[0]);
  if (!object || object->vt != VT_DISPATCH || !object->pdispVal) return false;
  IDispatch* target = object->pdispVal;
  // Only where the dot finds the id without asking (another library's class
  // keeps it for this entry): nothing before the call can fail then.
  DISPID id = 0;
  if (target == static_cast<IDispatch*>(m_run.m_lib) || !kept_member_id(target, m_run.m_pp->code[f.member], &id))
    return false;
  // The dot's status; the call at the statement end then takes the object
  // with a reference of its own, the variable being free to change meanwhile.
  m_run.m_err->m_hr = S_OK;
  m_run.m_pc = f.end + 1;
  // A class that makes the call at once (`rs.MoveNext` on every row): what
  // the call below does and leaves when it succeeds, without the call.
  if (m_run.m_fastPaths && m_run.m_pp->code[f.member].memberReads) {
    VARIANT result;
    std::memset(&result, 0, sizeof result);
    if (static_cast<IMemberRead*>(target)->ReadMember(id, &result) == S_OK) {
      if (!variant_owns_nothing(result)) VariantClear(&result);
      return true;
    }
  }
  target->AddRef();
  _variant_t result;
  // The result goes at once, as the statement end drops it; a failure steps
  // back onto the end, its error mode set, as the instruction leaves it.
  invoke_taken(target, nullptr, id, nullptr, 0, &result);
  return true;
}

// "X = X & A(i).M()", X holding a text, A(i) a script object whose M is one
// computed result ending in a chain of "&" (compute_getter): the chain goes
// onto X's text as the steps would put it there through the element's
// read, the member's lookup, the call and the "&", and the statement ends
// leaving what they leave. No script runs on the way, so the element is
// read where it lies and no reference to it taken. False, with nothing
// changed, for anything else: the steps then go their way.
bool PlanRunner::append_element_method(const FusedStatement& f, VARIANT* const* slots, VARIANT* target) {
  // Its steps are of the shape (FusedStatement::ElementMethod, told when linked).
  const FusedStatement::Step* steps = f.steps.data();
  if (target->vt != VT_BSTR) return false;
  CodeEntry* code = m_run.m_pp->code.data();
  // The operands as the steps find them (operand_slot before any call).
  auto slot_of = [&](std::size_t k) -> VARIANT* {
    if (f.names) return slots[1 + k];
    return operand_at(steps[k], code);
  };
  VARIANT* text_slot = slot_of(0);
  if (!text_slot || entry_value(steps[0], text_slot, code) || read_through(text_slot) != target) return false;
  VARIANT* array_slot = slot_of(1);
  const VARIANT* array = array_slot ? read_through(array_slot) : nullptr;
  if (!array || array->vt != (VT_ARRAY | VT_VARIANT) || !array->parray || array->parray->cDims != 1 ||
      !array->parray->pvData)
    return false;
  VARIANT* index_slot = slot_of(3);
  if (!index_slot) return false;
  const VARIANT* subscript = !steps[3].object && entry_value(steps[3], index_slot, code) ? index_slot
                                                                                         : read_through(index_slot);
  if (!subscript || (subscript->vt != VT_I4 && subscript->vt != VT_I8)) return false;
  const long long at = subscript->llVal;
  const uint64_t length = array->parray->rgsabound[0].cElements;
  if (at < 0 || static_cast<uint64_t>(at) >= length) return false;
  const VARIANT& element = static_cast<const VARIANT*>(array->parray->pvData)[at];
  if (element.vt != VT_DISPATCH || !element.pdispVal) return false;
  CProcessor* instance = script_object(element.pdispVal);
  CProgram* method = instance ? runner_of(instance).getter_method_at(code[steps[5].entry]) : nullptr;
  if (!method) return false;
  // The next element's object is asked for now, as read_element asks it.
  if (static_cast<uint64_t>(at) + 1 < length) {
    const VARIANT& next = (&element)[1];
    if (next.vt == VT_DISPATCH && next.pdispVal) {
      const char* shell = reinterpret_cast<const char*>(next.pdispVal);
      for (int line = 0; line < 5; ++line) __builtin_prefetch(shell + 64 * line, 1);
    }
  }
  VARIANT result;
  std::memset(&result, 0, sizeof result);
  bool appended = false;
  const uint64_t pc = m_run.m_pc;
  m_run.m_pc = steps[6].word + 1;
  if (!runner_of(instance).compute_getter(method, &result, target, &appended) || !appended) {
    m_run.m_pc = pc;
    VariantClear(&result);
    return false;
  }
  // What the lookup, the call and the "&" leave: their status, the counts.
  ++engine_state().m_fusedMemberCalls;
  m_run.m_err->m_hr = S_OK;
  ++m_run.m_directMembers;
  ++m_run.m_inPlaceAppends;
  m_run.m_pc = f.end + 1;
  return true;
}

const std::vector<GetterPiece>* PlanRunner::getter_pieces(CProgram* procedure, const FusedStatement& f) {
  if (procedure->plan->getterPiecesState)
    return procedure->plan->getterPiecesState == 1 ? &procedure->plan->getterPieces : nullptr;
  procedure->plan->getterPiecesState = 2;
  using S = FusedStatement;
  const S::Step* steps = f.steps.data();
  const std::size_t n = f.steps.size();
  const CodeEntry* code = procedure->code.data();
  if (f.lead || !f.calls || n < 3 || steps[n - 1].op != S::Concat) return nullptr;
  auto is_format = [&](const S::Step& call, uint8_t args) {
    const CodeEntry& callee = code[call.entry];
    return call.op == S::CallBuiltin && call.args == args && callee.word == Word::AtEnv &&
           callee.value.llVal == static_cast<int64_t>(call.slot) &&
           plain_builtin(static_cast<DISPID>(call.slot)) == builtin_format_number;
  };
  // The piece that begins at step k, and the step after it (0: none).
  auto piece_at = [&](std::size_t k, GetterPiece* piece) -> std::size_t {
    const S::Step& first = steps[k];
    if (first.op != S::Operand) return 0;
    piece->step = static_cast<uint8_t>(k);
    if (first.object) {
      // Item.Member(text), the member bound when linked (Server.HTMLEncode).
      if (k + 3 >= n || first.from != S::EntrySlot) return 0;
      const S::Step& lookup = steps[k + 1];
      const S::Step& text = steps[k + 2];
      const S::Step& call = steps[k + 3];
      const CodeEntry& name = code[lookup.entry];
      if (lookup.op != S::Lookup || lookup.slot == S::DefaultMember || name.memberFixed ||
          name.word != Word::AtExtDisp || text.op != S::Operand || text.object || call.op != S::CallMember ||
          !call.direct || call.chained || call.count != call.inst + 2u)
        return 0;
      piece->kind = GetterPiece::TextMember;
      return k + 4;
    }
    // FormatNumber(value) and FormatNumber(value, digits written in the program).
    if (k + 1 < n && is_format(steps[k + 1], 1)) {
      piece->kind = GetterPiece::Format;
      return k + 2;
    }
    if (k + 2 < n && steps[k + 1].op == S::Operand && steps[k + 1].literal && is_format(steps[k + 2], 2)) {
      const VARIANT& d = code[steps[k + 1].entry].value;
      if (!is_integer_of_any_width(d.vt) || integer_value(d) < -1 || integer_value(d) > 9) return 0;
      piece->kind = GetterPiece::Format;
      piece->digits = static_cast<int8_t>(integer_value(d));
      return k + 3;
    }
    if (first.literal && code[first.entry].value.vt != VT_BSTR) return 0;
    piece->kind = first.literal ? GetterPiece::Literal : GetterPiece::Variable;
    return k + 1;
  };
  std::vector<GetterPiece> pieces;
  GetterPiece piece{};
  std::size_t k = piece_at(0, &piece);
  if (!k) return nullptr;
  pieces.push_back(piece);
  // Then "piece &" to the end: the chain joins left to right.
  while (k < n) {
    piece = GetterPiece{};
    const std::size_t next = piece_at(k, &piece);
    if (!next || next >= n || steps[next].op != S::Concat || pieces.size() == kGetterPieces) return nullptr;
    pieces.push_back(piece);
    k = next + 1;
  }
  procedure->plan->getterPieces = std::move(pieces);
  procedure->plan->getterPiecesState = 1;
  return &procedure->plan->getterPieces;
}

bool PlanRunner::append_getter_pieces(CProgram* procedure, const FusedStatement& f,
                                      const std::vector<GetterPiece>& pieces, VARIANT* append_to) {
  using S = FusedStatement;
  if (!m_run.m_fastPaths || !m_run.m_lib || append_to->vt != VT_BSTR) return false;
  CodeEntry* code = procedure->code.data();
  const S::Step* steps = f.steps.data();
  // Each piece's characters where they lie: a text's, or written here (a
  // number's, a text member's), or a text member's result, which is this
  // step's to free.
  static constexpr unsigned int kScratch = 1024;
  wchar_t scratch[kScratch];
  unsigned int used = 0;
  const wchar_t* runs[kGetterPieces];
  unsigned int lengths[kGetterPieces];
  BSTR made[kGetterPieces];
  std::size_t madeCount = 0, formats = 0;
  struct FreeMade {
    BSTR* made;
    std::size_t& count;
    ~FreeMade() {
      while (count) SysFreeString(made[--count]);
    }
  } free_made{made, madeCount};
  const std::size_t count = pieces.size();
  for (std::size_t i = 0; i < count; ++i) {
    const GetterPiece& piece = pieces[i];
    const S::Step& step = steps[piece.step];
    switch (piece.kind) {
      case GetterPiece::Literal: {
        const VARIANT& text = code[step.entry].value;
        if (text.vt != VT_BSTR) return false;
        runs[i] = text.bstrVal;
        lengths[i] = kel::text_length(text.bstrVal);
        break;
      }
      case GetterPiece::Variable: {
        const VARIANT* slot = operand_at(step, code);
        const VARIANT* read = !slot ? nullptr : entry_value(step, slot, code) ? slot : read_through(slot);
        if (!read || read->vt != VT_BSTR) return false;
        runs[i] = read->bstrVal;
        lengths[i] = kel::text_length(read->bstrVal);
        break;
      }
      case GetterPiece::TextMember: {
        // As call_text_member makes it: the object a named item holds, the
        // id bound when linked, one text.
        const VARIANT* holder = operand_at(step, code);
        if (!holder || !read_through(holder)) return false;
        if (holder->vt & VT_BYREF) holder = holder->vt == (VT_BYREF | VT_VARIANT) ? holder->pvarVal : nullptr;
        if (!holder || holder->vt != VT_DISPATCH || !holder->pdispVal) return false;
        IDispatch* target = holder->pdispVal;
        const S::Step& argument = steps[piece.step + 2];
        const VARIANT* text = argument.literal ? &code[argument.entry].value : operand_at(argument, code);
        if (text && text->vt == (VT_BYREF | VT_VARIANT)) text = text->pvarVal;
        if (!text || text->vt != VT_BSTR || !text->bstrVal) return false;
        if (target == static_cast<IDispatch*>(m_run.m_lib) || !answers_text_member(target)) return false;
        // The member as the steps take it: an id bound when linked, unless
        // the entry has kept another library's id since.
        const CodeEntry& name = code[steps[piece.step + 1].entry];
        if (name.word != Word::AtExtDisp || name.memberFixed) return false;
        auto* member = static_cast<ITextMember*>(target);
        const DISPID id = static_cast<DISPID>(name.value.llVal);
        // Written here where it fits, else made as its own text.
        if (const unsigned int written = member->WriteTextMember(id, text->bstrVal, scratch + used,
                                                                 kScratch - used)) {
          runs[i] = scratch + used;
          lengths[i] = written;
          used += written;
        } else {
          VARIANT result;
          std::memset(&result, 0, sizeof result);
          if (member->CallTextMember(id, text->bstrVal, &result) != S_OK) return false;
          if (result.vt != VT_BSTR) {
            VariantClear(&result);
            return false;
          }
          made[madeCount++] = result.bstrVal;
          runs[i] = result.bstrVal;
          lengths[i] = kel::text_length(result.bstrVal);
        }
        ++engine_state().m_fusedMemberCalls;
        break;
      }
      case GetterPiece::Format: {
        // As keep_formatted writes it: a plain number, its text where
        // FormatNumber takes its short road.
        const VARIANT* slot = step.literal ? &code[step.entry].value : operand_at(step, code);
        const VARIANT* read = !slot ? nullptr : entry_value(step, slot, code) ? slot : read_through(slot);
        VARIANT wide;
        if (read) read = short_format_operand(read, wide);
        if (!read) return false;
        static constexpr unsigned int kNumberChars = 24;
        if (kScratch - used < kNumberChars) return false;
        const unsigned int length = VarFormatNumberChars(read, piece.digits, scratch + used, kNumberChars);
        if (!length) return false;
        runs[i] = scratch + used;
        lengths[i] = length;
        used += length;
        ++formats;
        break;
      }
    }
  }
  if (SysAppendRuns(&append_to->bstrVal, runs, lengths, static_cast<unsigned int>(count)) != S_OK) return false;
  append_to->wReserved1 = append_to->wReserved2 = append_to->wReserved3 = 0;
  // What the steps leave on this object: the status, the built-ins and
  // appends counted.
  m_run.m_err->m_hr = S_OK;
  m_run.m_directBuiltins += formats;
  m_run.m_inPlaceAppends += count - 2;
  ++m_run.m_fusedSteps;
  return true;
}

bool PlanRunner::fused_pair_compute(const FusedStatement& f, VARIANT* const* slots) {
  // "X = a op b" of two numbers that +, - or * takes in place (a running
  // total of Doubles): what the steps give and leave, without their run.
  VARIANT* target = plain_target(slots[0]);
  if (!target) return false;
  const CodeEntry* code = m_run.m_pp->code.data();
  const VARIANT* a = plain_operand(f, 0, slots, code);
  const VARIANT* b = a ? plain_operand(f, 1, slots, code) : nullptr;
  VARIANT result;
  Status status;
  if (!b || !quick_arithmetic_here(f.steps[2].op, a, b, &result, &status)) return fused_compute(f, slots);
  m_run.m_err->m_hr = status.hr;
  if (!variant_owns_nothing(*target)) VariantClear(target);
  std::memcpy(target, &result, sizeof(VARIANT));
  m_run.m_pc = f.end + 1;
  return true;
}

bool PlanRunner::fused_numbers_compute(const FusedStatement& f, VARIANT* const* slots) {
  VARIANT* target = plain_target(slots[0]);
  if (!target) return false;
  const CodeEntry* code = m_run.m_pp->code.data();
  // Numbers own nothing: they are copied bit for bit.
  VARIANT values[kFusedMaxSteps];
  std::size_t depth = 0;
  Status status;
  for (std::size_t k = 0; k < f.steps.size(); ++k) {
    if (f.steps[k].op == FusedStatement::Operand) {
      const VARIANT* v = plain_operand(f, k, slots, code);
      if (!v || !(v->vt == VT_R8 || is_integer_of_any_width(v->vt))) return fused_compute(f, slots);
      std::memcpy(&values[depth++], v, sizeof(VARIANT));
      continue;
    }
    VARIANT made;
    if (depth < 2 || !quick_arithmetic_here(f.steps[k].op, &values[depth - 2], &values[depth - 1], &made, &status))
      return fused_compute(f, slots);
    std::memcpy(&values[--depth - 1], &made, sizeof(VARIANT));
  }
  if (depth != 1) return fused_compute(f, slots);
  m_run.m_err->m_hr = status.hr;
  if (!variant_owns_nothing(*target)) VariantClear(target);
  std::memcpy(target, &values[0], sizeof(VARIANT));
  m_run.m_pc = f.end + 1;
  return true;
}

bool PlanRunner::fused_texts_compute(const FusedStatement& f, VARIANT* const* slots) {
  VARIANT* target = plain_target(slots[0]);
  if (!target) return false;
  const CodeEntry* code = m_run.m_pp->code.data();
  // The texts as the script reads them, in their order (a chain's postfix
  // steps keep it).
  const wchar_t* runs[kFusedMaxSteps];
  unsigned int lengths[kFusedMaxSteps];
  unsigned int count = 0;
  for (std::size_t k = 0; k < f.steps.size(); ++k) {
    if (f.steps[k].op != FusedStatement::Operand) continue;
    const VARIANT* v = plain_operand(f, k, slots, code);
    if (!v || v->vt != VT_BSTR) {
      f.texts = false;
      return fused_compute(f, slots);
    }
    runs[count] = v->bstrVal;
    lengths[count++] = kel::text_length(v->bstrVal);
  }
  std::size_t length = 0;
  for (unsigned int k = 0; k < count; ++k) length += lengths[k];
  // One text of their length made for them all; a text that would not fit
  // is the operator's refusal, which the general way reports.
  BSTR joined = length <= 0x7FFFFFFF ? SysAllocStringUnfilled(static_cast<unsigned int>(length)) : nullptr;
  if (!joined) return fused_compute(f, slots);
  wchar_t* at = joined;
  for (unsigned int k = 0; k < count; ++k) {
    // Page texts are mostly short: a call to memcpy costs more than their copy.
    if (lengths[k] <= 16)
      copy_text(at, runs[k], lengths[k]);
    else
      std::memcpy(at, runs[k], lengths[k] * sizeof(wchar_t));
    at += lengths[k];
  }
  m_run.m_err->m_hr = S_OK;
  if (!variant_owns_nothing(*target)) VariantClear(target);
  std::memset(target, 0, sizeof(VARIANT));
  target->vt = VT_BSTR;
  target->bstrVal = joined;
  m_run.m_pc = f.end + 1;
  return true;
}

// "For X = a To b [Step c]" of whole numbers whose body is entered: X
// assigned and the frame pushed as the entries leave them (the statement,
// the variable, the limit, the step, the step's instruction, where Next
// returns and the body's ground), the run going on in the body. A loop not
// entered, a bound that is no whole number, or X read as a bound (which
// would read X as assigned), is left to the entries.
bool PlanRunner::fused_for_head(const FusedStatement& f, VARIANT* const* slots) {
  VARIANT* variable = plain_target(slots[0]);
  if (!variable) return false;
  const CodeEntry* code = m_run.m_pp->code.data();
  int64_t bounds[3] = {0, 0, 1};
  bool literal[3] = {false, false, false};
  for (std::size_t k = 0; k < f.steps.size(); ++k) {
    const VARIANT* slot = slots[1 + k];
    literal[k] = entry_value(f.steps[k], slot, code);
    const VARIANT* v = literal[k] ? slot : read_through(slot);
    if (!v || v == variable || v->vt != VT_I8) return false;
    bounds[k] = v->llVal;
  }
  if (!counts_within(bounds[0], bounds[1], bounds[2])) return false;
  if (variable->vt == VT_BSTR) SysFreeString(variable->bstrVal);
  store_integer(variable, bounds[0]);
  push_inst(Inst::stmt_for);
  push_ref(slots[0]);
  for (std::size_t k = 1; k < 3; ++k) {
    // A limit or step written in the program stays marked so; one read from
    // a variable is its copy, and a step not written is 1.
    push_marker(literal[k] ? VTX_LITERAL : VTX_NONE, 0);
    m_run.stack.back().vt = VT_I8;
    m_run.stack.back().llVal = bounds[k];
  }
  push_inst(Inst::op_step);
  push_marker(VTX_PCFORNEXT, f.end);
  push_marker(VTX_GROUND, 0);
  m_run.m_pc = uint64_t(f.end) + 1;
  return true;
}

bool PlanRunner::fused_copy(const FusedStatement& f, VARIANT* const* slots) {
  if (f.pair) return fused_pair_compute(f, slots);
  VARIANT* target = plain_target(slots[0]);
  if (!target) return false;
  const FusedStatement::Step& step = f.steps[0];
  const VARIANT* slot = slots[1];
  const bool literal = entry_value(step, slot, m_run.m_pp->code.data());
  const VARIANT* value = literal ? slot : read_through(slot);
  if (!value || !computes_plainly(value->vt)) return false;
  // A text written in the program (`rowClass = "even"`) becomes the
  // variable's as a second owner of its characters, which never change
  // while shared: nothing to allocate and copy.
  if (literal) {
    VARIANT held;
    if (FAILED(hold_value(*value, &held))) return false;
    variant_clear_fast(target);
    std::memcpy(target, &held, sizeof(VARIANT));
  } else if (value != target && FAILED(store_copy(target, value))) {
    return false;
  }
  m_run.m_pc = f.end + 1;
  return true;
}
