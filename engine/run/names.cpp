// Names at run time: what each resolved name kind pushes, the run-time name
// lookup, member access with "." and the dispatch mode, the parenthesis after
// a name, and the member and array instructions.
#include <cstring>
#include <iterator>
#include <string>

#include "engine/base/array_limits.h"
#include "engine/run/described_call.h"
#include "engine/run/err_object.h"
#include "engine/run/processor.h"
#include "engine/base/round_half_even.h"
#include "engine/base/script_errors.h"
#include "engine/builtins/vbscript_library.h"

namespace {

// The member id an invoke instruction takes from the stack.
VARIANT invoke_member_id(DISPID id) {
  VARIANT member;
  VariantInit(&member);
  member.vt = VT_I4;
  member.llVal = id;
  return member;
}

constexpr std::size_t kMaxArguments = 32;

HRESULT ask(IDispatch* object, const wchar_t* name, DISPID* id) {
  // Callees only read the names they are given.
  LPOLESTR names[] = {const_cast<wchar_t*>(name)};
  return object->GetIDsOfNames(IID_NULL, names, 1, 0, id);
}

// Whether every object of this one's class names its members with the same ids.
bool keeps_member_ids(IDispatch* object) {
  IUnknown* marker = nullptr;
  if (FAILED(object->QueryInterface(IID_IFixedMemberIds, reinterpret_cast<void**>(&marker))) || !marker)
    return false;
  marker->Release();
  return true;
}

bool is_variant_array(const VARIANT* v) { return v->vt == (VT_ARRAY | VT_VARIANT) && v->parray; }

// Whether the "(" just read (the entry before `pc`) follows a value it would
// apply to: a name, a literal or a closing parenthesis, not an operator, a
// comma or "=", after which it opens an operand of its own.
bool follows_operand(const std::vector<CodeEntry>& code, uint64_t pc) {
  if (pc < 2 || pc > code.size()) return false;
  switch (code[pc - 2].word) {
    case Word::At:
    case Word::AtDim:
    case Word::AtPDim:
    case Word::AtGDim:
    case Word::AtCDim:
    case Word::AtExt:
    case Word::AtLiteral:
    case Word::Close:
      return true;
    default:
      return false;
  }
}

// The flat element index of the subscripts (last subscript fastest), each
// counted from its dimension's lower bound (not always 0: a component may
// hand back an array that starts at 1); false when their count differs from
// the array's dimension count or one is out of range.
bool element_index(const SAFEARRAY* array, const long long* subscripts, std::size_t count, uint64_t* flat) {
  if (count != array->cDims || count == 0) return false;
  uint64_t index = 0;
  for (std::size_t k = 0; k < count; ++k) {
    uint64_t elements = array->rgsabound[k].cElements;
    uint64_t offset = element_offset(array, k, subscripts[k]);
    if (offset >= elements) return false;
    index = index * elements + offset;
  }
  *flat = index;
  return true;
}

bool rounded_subscript(double d, long long* out) {
  int64_t whole;
  if (!round_half_even(d, &whole)) return false;
  *out = whole;
  return true;
}

// A subscript as a 64-bit integer, references followed: integers of every
// width by value, a number with a fraction (a double, a date, a text that
// reads as one) rounded half to even as CLng rounds, anything else converted;
// false when it cannot be converted, which is an invalid index, never element 0.
bool subscript_of(VARIANT* v, long long* out) {
  VARIANT* p = CProcessor::follow(v);
  switch (p->vt) {
    case VT_I8:
    case VT_I4:  // a VT_I4 carries all 64 bits
      *out = p->llVal;
      return true;
    case VT_I2:
      *out = p->iVal;
      return true;
    case VT_UI1:
      *out = p->bVal;
      return true;
    case VT_R8:
    case VT_DATE:
      return rounded_subscript(p->dblVal, out);
    case VT_R4:
      return rounded_subscript(static_cast<double>(p->fltVal), out);
    default:
      break;
  }
  _variant_t n;
  if (SUCCEEDED(VariantChangeType(&n, p, 0, VT_I8))) {
    *out = n.llVal;
    return true;
  }
  // A text with a fraction ("1.5") reads as a double first.
  _variant_t number;
  if (p->vt != VT_BSTR || FAILED(VariantChangeType(&number, p, 0, VT_R8))) return false;
  return rounded_subscript(number.dblVal, out);
}

// Where the `count` subscripts `subs` (last first when `reversed`, as
// DISPPARAMS hold them) address `array`: DISP_E_TYPEMISMATCH when one cannot
// be converted, kSubscriptOutOfRange when one lies outside its dimension or
// their count is not the array's.
HRESULT flat_index(const SAFEARRAY* array, VARIANT* subs, std::size_t count, bool reversed, uint64_t* flat) {
  long long subscripts[64];
  if (count > 64) return kSubscriptOutOfRange;
  for (std::size_t k = 0; k < count; ++k)
    if (!subscript_of(&subs[reversed ? count - 1 - k : k], &subscripts[k])) return DISP_E_TYPEMISMATCH;
  return element_index(array, subscripts, count, flat) ? S_OK : kSubscriptOutOfRange;
}

}  // namespace

// ---------------------------------------------------------------------------
// Name kinds
// ---------------------------------------------------------------------------

bool CProcessor::name_literal(CodeEntry& e) {
  push_copy(e.value);
  m_run.stack.back().wReserved1 = VTX_LITERAL;
  return true;
}

// The four resolved variable kinds push a reference to their slot.
bool CProcessor::push_variable(NameKind kind, const CodeEntry& e) {
  VARIANT* slot = variable_slot(kind, e.value.ullVal);
  if (!slot) return stop(&CProcessor::clock_throw_runtime);
  push_ref(slot);
  if (e.facts & kCallStatement) return call_statement_on_variable();
  return true;
}

// `conn "UPDATE ...", 99, 1`: a variable that opens a call statement calls
// its object's default member with the arguments that follow, as
// `Call conn(...)` does; any other value is a type mismatch.
bool CProcessor::call_statement_on_variable() {
  unknown_as_object(m_run.stack.back());
  VARIANT* value = follow(&m_run.stack.back());
  if (value->vt != VT_DISPATCH || !value->pdispVal) {
    m_run.m_err->m_hr = DISP_E_TYPEMISMATCH;
    return stop(&CProcessor::clock_throw_);
  }
  CProcessor* instance = script_object(value->pdispVal);
  // A script-class instance without a default member has nothing to call
  // (a closure or a GetRef object calls its procedure).
  if (instance && instance->m_run.m_p0 && instance->m_run.m_p0->classUnit && !instance->m_run.m_p0->defaultMember)
    return stop(&CProcessor::clock_throw_nomember);
  push_copy(invoke_member_id(DISPID_VALUE));
  push_inst(Inst::op_invoke);
  return true;
}

bool CProcessor::name_dim(CodeEntry& e) { return push_variable(NameKind::Dim, e); }
bool CProcessor::name_pdim(CodeEntry& e) { return push_variable(NameKind::PDim, e); }
bool CProcessor::name_gdim(CodeEntry& e) { return push_variable(NameKind::GDim, e); }
bool CProcessor::name_cdim(CodeEntry& e) { return push_variable(NameKind::CDim, e); }

bool CProcessor::name_ext(CodeEntry& e) {
  m_run.stack.emplace_back();
  std::memcpy(static_cast<VARIANT*>(&m_run.stack.back()), static_cast<VARIANT*>(&e.value), sizeof(VARIANT));
  m_run.stack.back().wReserved1 = VTX_NONE;
  return true;
}

bool CProcessor::name_extdisp(CodeEntry& e) {
  push_copy(e.value);
  push_inst(Inst::op_invoke);
  return true;
}

bool CProcessor::name_env(CodeEntry& e) {
  if (!m_run.m_lib) return stop(&CProcessor::clock_throw_runtime);
  VARIANT lib;
  VariantInit(&lib);
  lib.vt = VT_DISPATCH;
  lib.pdispVal = m_run.m_lib;
  push_copy(lib);
  push_copy(e.value);
  push_inst(Inst::op_invoke);
  return true;
}

bool CProcessor::name_ctxdisp(CodeEntry& e) {
  if (!m_run.m_parent) return stop(&CProcessor::clock_throw_runtime);
  VARIANT parent;
  VariantInit(&parent);
  parent.vt = VT_DISPATCH;
  parent.pdispVal = m_run.m_parent;
  push_copy(parent);
  push_copy(e.value);
  push_inst(Inst::op_invoke);
  // A failed read has set its error mode on this entry: nothing more to do.
  if (!(e.facts & kBeforeOpen) && several_pending()) run_inst(m_run.stack.size() - 1);
  return true;
}

bool CProcessor::name_own_member(CodeEntry& e) {
  if (!m_run.m_isclass) return stop(&CProcessor::clock_throw_runtime);
  DISPID id = 0;
  HRESULT hr = member_id(e.token, &e.memberHint, &id);
  // A private Property Let is reachable by its bare name from inside.
  if (FAILED(hr)) hr = private_put_id(e.token, &id);
  m_run.m_err->m_hr = hr;
  if (FAILED(hr)) return stop(&CProcessor::clock_throw_nomember);
  VARIANT me;
  VariantInit(&me);
  me.vt = VT_DISPATCH;
  me.pdispVal = this;
  push_copy(me);
  push_copy(invoke_member_id(id));
  // The assignment that follows turns the read into the put.
  push_inst(Inst::op_invoke);
  return true;
}

void CProcessor::unknown_as_object(VARIANT& slot) noexcept {
  if (slot.wReserved1 != VTX_NONE && slot.wReserved1 != VTX_LITERAL) return;
  VARIANT* value = follow(&slot);
  if (value->vt != VT_UNKNOWN) return;
  IDispatch* dispatch = nullptr;
  if (value->punkVal && FAILED(value->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
    dispatch = nullptr;
  WORD kind = slot.wReserved1;
  WORD flags = slot.wReserved2;
  VariantClear(&slot);
  if (dispatch) {
    slot.vt = VT_DISPATCH;
    slot.pdispVal = dispatch;
  }
  slot.wReserved1 = kind;
  slot.wReserved2 = flags;
}

bool CProcessor::name_noop(CodeEntry&) { return true; }

bool CProcessor::name_globalmember(CodeEntry& e) {
  if (!m_run.m_items) return false;
  std::size_t tab = e.token.find(L'\t');
  auto item = m_run.m_items->find(iwstring_view(e.token).substr(0, tab));
  if (item == m_run.m_items->end()) return false;
  VARIANT* value = follow(&item->second);
  if (value->vt != VT_DISPATCH || !value->pdispVal) return false;
  IDispatch* object = value->pdispVal;
  std::size_t mark = m_run.stack.size();
  push_copy(*value);
  if (tab == iwstring::npos) {
    push_copy(e.value);
    push_inst(Inst::op_invoke);
    return true;
  }
  DISPID id = 0;
  // The member's name ends the token: no copy of it is needed.
  if (FAILED(ask(object, e.token.c_str() + tab + 1, &id))) {
    pop_to(mark);
    return false;
  }
  push_copy(invoke_member_id(id));
  push_inst(Inst::op_invoke);
  return true;
}

bool CProcessor::name_lookup(CodeEntry& e) {
  auto search = [&](std::vector<IDispatch*>& list) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      IDispatch* object = *it;
      if (!object) continue;
      DISPID id = 0;
      if (SUCCEEDED(ask(object, e.token.c_str(), &id))) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_DISPATCH;
        v.pdispVal = object;
        push_copy(v);
        v.vt = VT_I4;
        v.llVal = id;
        push_copy(v);
        push_inst(Inst::op_invoke);
        return true;
      }
      auto* processor = dynamic_cast<CProcessor*>(object);
      if (processor && processor->m_run.m_p0) {
        auto cls = processor->m_run.m_p0->classes.find(e.token);
        if (cls != processor->m_run.m_p0->classes.end()) {
          push_marker(VTX_CLASS, reinterpret_cast<uint64_t>(cls->second));
          return true;
        }
      }
    }
    return false;
  };
  if (!m_run.m_ctx.empty()) {
    std::vector<IDispatch*>* here = lookups_here();
    if (here && search(*here)) return true;
    if (here != &m_run.m_ctx.front() && search(m_run.m_ctx.front())) return true;
  }
  if (std::vector<IDispatch*>* outer = text_scope_lookups(); outer && search(*outer)) return true;
  // A call statement never makes a variable: a name nothing declares is unknown.
  bool call = e.facts & kCallStatement;
  // Under Option Explicit a name is still found where Execute text made it,
  // but never made here.
  const bool declared_only = m_run.m_pp && m_run.m_pp->optionExplicit;
  VARIANT* variable = named_variable(e, !call && !declared_only);
  if (!variable) {
    m_run.m_mode = &CProcessor::clock_throw_unknownname;
    --m_run.m_pc;
    return true;
  }
  push_ref(variable);
  if (call) return call_statement_on_variable();
  return true;
}

bool CProcessor::word_err(CodeEntry&) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = m_run.m_err->dispatch();
  push_copy(v);
  return true;
}

// ---------------------------------------------------------------------------
// Member access
// ---------------------------------------------------------------------------

bool CProcessor::word_dot(CodeEntry& e) {
  // The object before the dot is read now; when that read fails, its error
  // mode runs on this entry and no member is looked up.
  if (!(e.facts & kAfterOpen) && !m_run.stack.empty() && is_inst(m_run.stack.back(), Inst::op_invoke) &&
      !run_inst(m_run.stack.size() - 1))
    return true;
  // A dot that begins an expression addresses the current With object.
  if (m_run.stack.empty() || kind_of(*follow(&m_run.stack.back())) != VTX_NONE) push_copy(with_object());
  m_run.m_mode = &CProcessor::clock_dispatch;
  return true;
}

bool CProcessor::clock_dispatch(CodeEntry& e) {
  if (!m_run.stack.empty()) unknown_as_object(m_run.stack.back());
  VARIANT* object = m_run.stack.empty() ? nullptr : follow(&m_run.stack.back());
  if (!object || object->vt != VT_DISPATCH || !object->pdispVal) {
    m_run.m_mode = &CProcessor::clock_throw_noobject;
    --m_run.m_pc;
    return true;
  }
  DISPID id = 0;
  // A script object answers from this call site's hint into its class.
  CProcessor* instance = script_object(object->pdispVal);
  HRESULT hr = instance ? instance->member_id(e.token, &e.memberHint, &id)
                        : foreign_member_id(object->pdispVal, e, &id);
  m_run.m_err->m_hr = hr;
  if (FAILED(hr)) {
    // A name the object had no memory to take (a JSON object's new member
    // past the run's budget) is error 7, not a missing member.
    m_run.m_mode = hr == E_OUTOFMEMORY ? &CProcessor::clock_throw_ : &CProcessor::clock_throw_nomember;
    --m_run.m_pc;
    return true;
  }
  if (id == DISPID_UNKNOWN) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    _variant_t result;
    IDispatch* target = object->pdispVal;
    target->AddRef();
    HRESULT call = target->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    target->Release();
    if (FAILED(call)) throw _com_error(call);
    result.wReserved1 = VTX_NONE;
    m_run.stack.back() = std::move(result);
    m_run.m_mode = &CProcessor::clock_;
    return true;
  }
  Inst instruction = Inst::op_invoke;
  bool by_reference = false;
  if (e.facts & kBeforeColonAssign) {
    by_reference = is_set_assignment(*next_entry());
    ++m_run.m_pc;
    instruction = Inst::op_invoke_put;
  }
  push_copy(invoke_member_id(id));
  push_inst(instruction);
  if (by_reference) m_run.stack.back().wReserved2 = 1;
  m_run.m_mode = &CProcessor::clock_;
  // A property read inside a pending expression is made now. A failed read
  // leaves its error mode in place, on this member's entry: the statement is
  // abandoned as On Error says, and the member's name is never read again as
  // a variable.
  if (instruction == Inst::op_invoke && !(e.facts & kBeforeOpen) && several_pending())
    run_inst(m_run.stack.size() - 1);
  return true;
}

bool CProcessor::word_open(CodeEntry& e) {
  if (m_run.stack.empty()) return false;
  if (kind_of(m_run.stack.back()) != VTX_INST && follow(&m_run.stack.back())->vt == VT_UNKNOWN) {
    unknown_as_object(m_run.stack.back());
    // An object without IDispatch has nothing to call.
    if (m_run.stack.back().vt == VT_EMPTY) return stop_with(DISP_E_TYPEMISMATCH);
  }
  VARIANT* top = follow(&m_run.stack.back());
  bool redim = m_run.stack.size() >= 2 && (is_inst(m_run.stack[m_run.stack.size() - 2], Inst::stmt_redim) ||
                                           is_inst(m_run.stack[m_run.stack.size() - 2], Inst::stmt_redimpreserve));
  if (top->vt == (VT_ARRAY | VT_VARIANT)) {
    if (!redim) push_inst(Inst::op_array);
  } else if (top->vt == VT_DISPATCH && kind_of(m_run.stack.back()) != VTX_INST) {
    push_copy(invoke_member_id(DISPID_VALUE));
    push_inst(Inst::op_invoke);
  }
  VARIANT& now = m_run.stack.back();
  if (kind_of(now) == VTX_INST) {
    if (!(e.facts & kAfterOpen) &&
        (is_inst(now, Inst::op_invoke) || is_inst(now, Inst::op_call) || is_inst(now, Inst::op_array))) {
      // Its argument list: the matching ")" closes it, and only it.
      set_argument_list(now, kArgumentListOpen);
      return true;
    }
    push_inst(Inst::op_parenL);
    return true;
  }
  // ReDim makes an array of whatever the name holds (ReDim Preserve of a
  // name that holds nothing has nothing to keep).
  if (!redim) {
    // A name known nowhere called as a procedure (`LenB(d)`) is an error
    // reported on the name itself.
    if ((e.facts & kAfterAt) && now.vt == (VT_BYREF | VT_VARIANT) && now.pvarVal && now.pvarVal->vt == VT_EMPTY) {
      m_run.m_pc -= 2;
      m_run.m_mode = &CProcessor::clock_throw_unknownname;
      return true;
    }
    // Any other value right before the parenthesis is neither an array nor
    // an object: it has nothing to index or call (`Session("missing")(1)`).
    if (follows_operand(m_run.m_pp->code, m_run.m_pc)) return stop_with(DISP_E_TYPEMISMATCH);
  }
  push_inst(Inst::op_parenL);
  return true;
}

bool CProcessor::word_colon_assign(CodeEntry& e) {
  // A member bound at link time reaches ":=" still pending: it becomes its put form.
  if (!m_run.stack.empty() && is_inst(m_run.stack.back(), Inst::op_invoke)) {
    m_run.stack.back().byref = const_cast<Instruction*>(inst_slot(Inst::op_invoke_put));
    if (is_set_assignment(e)) m_run.stack.back().wReserved2 = 1;
    return true;
  }
  push_inst(Inst::op_copy);
  if (is_set_assignment(e)) m_run.stack.back().wReserved2 = 1;
  return true;
}

// ---------------------------------------------------------------------------
// Member and array instructions
// ---------------------------------------------------------------------------

HRESULT CProcessor::foreign_member_id(IDispatch* object, CodeEntry& e, DISPID* id) {
  if (kept_member_id(object, e, id)) return S_OK;
  const void* type = class_of(object);
  // A class already known not to promise fixed ids is not asked again.
  if (e.memberClass == type) return ask(object, e.token.c_str(), id);
  HRESULT hr = ask(object, e.token.c_str(), id);
  // The id is used again only for a class that promises the same id for
  // every object of it; an object of any other class is asked.
  if (SUCCEEDED(hr) && *id != DISPID_UNKNOWN) {
    e.memberClass = type;
    e.memberFixed = keeps_member_ids(object);
    e.memberReads = e.memberFixed && answers_on_itself(object, IID_IMemberRead);
    e.memberId = *id;
  }
  return hr;
}

IDispatch* CProcessor::hold_for_call(std::size_t slot, VARIANT* object) noexcept {
  IDispatch* target = object->pdispVal;
  // An object held by its own stack slot hands that slot's reference over
  // (the slot is dropped before the call anyway); an object read through a
  // variable gets a reference of its own, as the call may change the variable.
  VARIANT& own = m_run.stack[slot];
  if (object == &own) {
    own.vt = VT_EMPTY;
  } else {
    target->AddRef();
  }
  return target;
}

// Moves the top `count` stack values into `args` for IDispatch::Invoke,
// reversed: the last script argument is rgvarg[0]. The stack slots are left
// empty, so the caller owns (and clears) the moved values.
void CProcessor::take_arguments(VARIANT* args, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    VARIANT& source = m_run.stack[m_run.stack.size() - 1 - k];
    std::memcpy(&args[k], static_cast<VARIANT*>(&source), sizeof(VARIANT));
    args[k].wReserved1 = VTX_NONE;
    source.vt = VT_EMPTY;
  }
}

bool CProcessor::INST_op_invoke(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at < 2) return fail(&CProcessor::clock_throw_runtime);
  std::size_t count = m_run.stack.size() - at - 1;
  if (count > kMaxArguments) throw _com_error(DISP_E_BADPARAMCOUNT);
  if (follow(&m_run.stack[at - 2])->vt == VT_UNKNOWN) unknown_as_object(m_run.stack[at - 2]);
  VARIANT* object = follow(&m_run.stack[at - 2]);
  VARIANT* member = follow(&m_run.stack[at - 1]);
  if (object->vt != VT_DISPATCH || !object->pdispVal) {
    pop_to(at - 2);
    m_run.m_mode = &CProcessor::clock_throw_noobject;
    --m_run.m_pc;
    return false;
  }
  CProcessor* own = script_object(object->pdispVal);
  // Array elements given whole to a script object's method come back to
  // their subscripts when it returns (`obj.Clean f(0)`).
  const bool elements = own && !m_run.m_elementArguments.empty() && m_run.m_elementArguments.back().at > at;
  if (m_run.m_fastPaths && !elements) {
    // The built-in library is never a script object: no compiled method to look for.
    bool ok;
    if (object->pdispVal == static_cast<IDispatch*>(m_run.m_lib)) {
      if (builtin_in_place(static_cast<DISPID>(member->llVal), at, count, &ok)) return ok;
    } else if (own && runner().run_native_method(own, static_cast<DISPID>(member->llVal), at, count)) {
      return true;
    }
  }
  if (elements) return invoke_with_elements(at, count, own);
  VARIANT args[kMaxArguments];
  take_arguments(args, count);
  IDispatch* target = hold_for_call(at - 2, object);
  DISPID id = static_cast<DISPID>(member->llVal);
  pop_to(at - 2);
  _variant_t result;
  if (!invoke_taken(target, own, id, args, count, &result)) return false;
  result.wReserved1 = VTX_NONE;
  push_value(result);
  return true;
}

bool CProcessor::invoke_with_elements(std::size_t at, std::size_t count, CProcessor* own) {
  // Each element argument is handed over as a reference to a holder of its
  // value, which the method's parameter then names; the holder is copied out.
  VARIANT holders[kMaxArguments];
  ElementOrigin origins[kMaxArguments];
  std::size_t held = 0;
  VARIANT args[kMaxArguments];
  for (std::size_t i = 0; i < count; ++i) {
    const ElementArgument* element = element_argument(at + 1 + i);
    if (!element) continue;
    origins[held] = element->origin;
    std::memcpy(&holders[held], static_cast<VARIANT*>(&m_run.stack[at + 1 + i]), sizeof(VARIANT));
    holders[held].wReserved1 = VTX_NONE;
    m_run.stack[at + 1 + i].vt = VT_BYREF | VT_VARIANT;
    m_run.stack[at + 1 + i].pvarVal = &holders[held];
    ++held;
  }
  while (!m_run.m_elementArguments.empty() && m_run.m_elementArguments.back().at > at)
    m_run.m_elementArguments.pop_back();
  take_arguments(args, count);
  IDispatch* target = hold_for_call(at - 2, follow(&m_run.stack[at - 2]));
  DISPID id = static_cast<DISPID>(follow(&m_run.stack[at - 1])->llVal);
  pop_to(at - 2);
  _variant_t result;
  bool ok;
  m_run.m_methodElements.emplace_back(origins, held);
  element_holds(static_cast<long>(held));
  // Whether the method returned or threw, the holders go back to the array.
  auto release = [&]() noexcept {
    m_run.m_methodElements.pop_back();
    element_holds(-static_cast<long>(held));
    for (std::size_t k = 0; k < held; ++k) {
      write_to_origin(origins[k], &holders[k]);
      VariantClear(&holders[k]);
    }
  };
  try {
    ok = invoke_taken(target, own, id, args, count, &result);
  } catch (...) {
    release();
    throw;
  }
  release();
  if (!ok) return false;
  result.wReserved1 = VTX_NONE;
  push_value(result);
  return true;
}

bool CProcessor::invoke_taken(IDispatch* target, CProcessor* own, DISPID id, VARIANT* args, std::size_t count,
                              VARIANT* result) {
  DISPPARAMS params{args, nullptr, static_cast<UINT>(count), 0};
  constexpr WORD kFlags = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  HRESULT hr;
  try {
    // Another library's object is called as call_member would call it,
    // without asking again whether it is the built-in library.
    if (!own && target != static_cast<IDispatch*>(m_run.m_lib))
      hr = invoke_described(*this, target, id, kFlags, &params, result);
    else if (!own || !call_own_member(own, id, kFlags, args, static_cast<UINT>(count), result, &hr))
      hr = call_member(target, id, kFlags, &params, result);
  } catch (...) {
    target->Release();
    for (std::size_t k = 0; k < count; ++k) variant_clear_fast(&args[k]);
    throw;
  }
  target->Release();
  // Most arguments are references to variables: nothing to release.
  for (std::size_t k = 0; k < count; ++k) variant_clear_fast(&args[k]);
  if (FAILED(hr)) {
    m_run.m_mode = &CProcessor::clock_throw_object;
    --m_run.m_pc;
    return false;
  }
  return true;
}

bool CProcessor::INST_op_invoke_put(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at < 2) return fail(&CProcessor::clock_throw_runtime);
  std::size_t count = m_run.stack.size() - at - 1;
  if (count > kMaxArguments) throw _com_error(DISP_E_BADPARAMCOUNT);
  if (count == 0) return fail(&CProcessor::clock_throw_runtime);
  bool by_reference = e->wReserved2 != 0;
  if (follow(&m_run.stack[at - 2])->vt == VT_UNKNOWN) unknown_as_object(m_run.stack[at - 2]);
  VARIANT* object = follow(&m_run.stack[at - 2]);
  VARIANT* member = follow(&m_run.stack[at - 1]);
  if (object->vt != VT_DISPATCH || !object->pdispVal) {
    m_run.m_mode = &CProcessor::clock_throw_noobject;
    --m_run.m_pc;
    return false;
  }
  if (by_reference) {
    // Set takes an object (Nothing too), and only an object.
    unknown_as_object(m_run.stack.back());
    if (follow(&m_run.stack.back())->vt != VT_DISPATCH) return raise(kObjectRequired);
  }
  VARIANT args[kMaxArguments];
  take_arguments(args, count);
  IDispatch* target = hold_for_call(at - 2, object);
  DISPID id = static_cast<DISPID>(member->llVal);
  pop_to(at - 2);
  _variant_t result;
  if (!put_taken(target, id, args, count, by_reference, &result)) return false;
  result.wReserved1 = VTX_NONE;
  push_value(result);
  return true;
}

bool CProcessor::put_taken(IDispatch* target, DISPID id, VARIANT* args, std::size_t count, bool by_reference,
                           VARIANT* result) {
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{args, &put, static_cast<UINT>(count), 1};
  HRESULT hr;
  CProcessor* own = script_object(target);
  try {
    // A script object's own members take either put form; a member
    // variable stores an object's default value unless by Set.
    const WORD form = by_reference ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
    bool done = own && call_own_member(own, id, form, args, static_cast<UINT>(count), result, &hr);
    if (!done && by_reference) {
      // Set obj.member = v: by reference first, by value when the object has no such form.
      hr = call_member(target, id, DISPATCH_PROPERTYPUTREF, &params, result);
      if (hr == DISP_E_MEMBERNOTFOUND) hr = call_member(target, id, DISPATCH_PROPERTYPUT, &params, result);
    } else if (!done) {
      hr = call_member(target, id, DISPATCH_PROPERTYPUT, &params, result);
    }
  } catch (...) {
    target->Release();
    for (std::size_t k = 0; k < count; ++k) variant_clear_fast(&args[k]);
    throw;
  }
  target->Release();
  for (std::size_t k = 0; k < count; ++k) variant_clear_fast(&args[k]);
  if (FAILED(hr)) {
    m_run.m_mode = &CProcessor::clock_throw_object;
    --m_run.m_pc;
    return false;
  }
  return true;
}

namespace {

// The data of an array for one element access. The access takes the array's
// data lock itself; while a For Each walks the array and holds that lock, the
// data stays where the walk keeps it (a locked array is neither resized nor
// destroyed) and the access reads and writes it there. `locked` says whether
// the caller has a lock to give back.
HRESULT element_data(SAFEARRAY* array, void** data, bool* locked) {
  HRESULT hr = SafeArrayAccessData(array, data);
  *locked = SUCCEEDED(hr);
  if (*locked) return S_OK;
  if (array->cLocks == 0 || !array->pvData) return hr;
  *data = array->pvData;
  return S_OK;
}

// Puts `value` (owned) in place of `element` and only then releases what the
// element held, with the array's lock given back: a Class_Terminate that runs
// then finds the array whole, holding its new value.
void replace_element(SAFEARRAY* array, bool locked, VARIANT* element, const VARIANT& value) {
  VARIANT old;
  std::memcpy(&old, element, sizeof(VARIANT));
  std::memcpy(element, &value, sizeof(VARIANT));
  if (locked) SafeArrayUnaccessData(array);
  VariantClear(&old);
}

// `a(i)` with one whole-number subscript of a one-dimensional array, read as
// the general path below reads it, without converting the subscript or
// taking the array's lock around a copy that runs no script. False, with
// nothing done, for anything else.
bool read_single_element(CProcessor& p, std::size_t at) {
  if (p.m_run.stack.size() != at + 2) return false;
  const VARIANT* array = CProcessor::follow(&p.m_run.stack[at - 1]);
  const VARIANT* subscript = CProcessor::follow(&p.m_run.stack[at + 1]);
  if (!is_variant_array(array) || array->parray->cDims != 1 || !array->parray->pvData) return false;
  if (subscript->vt != VT_I4 && subscript->vt != VT_I8) return false;  // a VT_I4 carries all 64 bits
  const uint64_t k = element_offset(array->parray, 0, subscript->llVal);
  if (k >= array->parray->rgsabound[0].cElements) return false;
  const VARIANT& element = static_cast<const VARIANT*>(array->parray->pvData)[k];
  VARIANT copy;
  if (variant_owns_nothing(element) || element.vt == VT_DISPATCH) {
    std::memcpy(&copy, &element, sizeof(VARIANT));
    if (element.vt == VT_DISPATCH && element.pdispVal) element.pdispVal->AddRef();
  } else {
    VariantInit(&copy);
    HRESULT hr = VariantCopy(&copy, &element);
    if (FAILED(hr)) throw _com_error(hr);
  }
  copy.wReserved1 = VTX_NONE;
  p.pop_to(at - 1);
  p.push_value(copy);
  return true;
}

// `a(i) = v` with one whole-number subscript of a one-dimensional array and a
// value the statement made (not a variable's): the value moves into the
// element, which then lets its old value go as the general path does. False,
// with nothing done, for anything else.
bool write_single_element(CProcessor& p, std::size_t at) {
  if (p.m_run.stack.size() != at + 3 || (p.m_run.stack.back().vt & VT_BYREF)) return false;
  VARIANT* array = CProcessor::follow(&p.m_run.stack[at - 1]);
  const VARIANT* subscript = CProcessor::follow(&p.m_run.stack[at + 1]);
  if (!is_variant_array(array) || array->parray->cDims != 1) return false;
  if (subscript->vt != VT_I4 && subscript->vt != VT_I8) return false;
  const uint64_t k = element_offset(array->parray, 0, subscript->llVal);
  if (k >= array->parray->rgsabound[0].cElements) return false;
  SAFEARRAY* data = array->parray;
  void* elements = nullptr;
  bool locked = false;
  if (FAILED(element_data(data, &elements, &locked))) return false;
  VARIANT value;
  std::memcpy(&value, static_cast<VARIANT*>(&p.m_run.stack.back()), sizeof(VARIANT));
  p.m_run.stack.back().vt = VT_EMPTY;
  value.wReserved1 = VTX_NONE;
  p.pop_to(at - 1);
  replace_element(data, locked, &static_cast<VARIANT*>(elements)[k], value);
  p.push_marker(VTX_NONE, 0);
  return true;
}

}  // namespace

bool CProcessor::INST_op_array(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at < 1) return fail(&CProcessor::clock_throw_runtime);
  if (m_run.m_fastPaths && read_single_element(*this, at)) return true;
  if (!is_variant_array(follow(&m_run.stack[at - 1]))) return fail(&CProcessor::clock_throw_runtime);
  std::size_t count = m_run.stack.size() - at - 1;
  if (count > 64) return raise(kSubscriptOutOfRange);
  // A subscript that is an object stands for its default value.
  for (std::size_t k = 0; k < count; ++k)
    if (!operand_value(at + 1 + k)) return false;
  VARIANT* array = follow(&m_run.stack[at - 1]);
  if (!is_variant_array(array)) return fail(&CProcessor::clock_throw_runtime);
  uint64_t flat = 0;
  if (HRESULT hr = flat_index(array->parray, &m_run.stack[at + 1], count, false, &flat); FAILED(hr))
    return raise(hr);
  void* data = nullptr;
  bool locked = false;
  HRESULT hr = element_data(array->parray, &data, &locked);
  if (FAILED(hr)) throw _com_error(hr);
  _variant_t element;
  hr = VariantCopy(&element, &static_cast<VARIANT*>(data)[flat]);
  if (locked) SafeArrayUnaccessData(array->parray);
  if (FAILED(hr)) throw _com_error(hr);
  element.wReserved1 = VTX_NONE;
  pop_to(at - 1);
  push_value(element);
  return true;
}

bool CProcessor::only_chained_below(std::size_t at) const noexcept {
  std::size_t below = nearest_pending_below(at);
  return below == npos || (is_inst(m_run.stack[below], Inst::op_array_put) &&
                           argument_list_is(m_run.stack[below], kArgumentListChained));
}

bool CProcessor::open_chained_put(std::size_t at) {
  if (at < 2 || !only_chained_below(at)) return false;
  // The array stands first in its statement, or is itself a chained put's inner array.
  if (m_run.stack[at - 2].wReserved1 != VTX_GROUND && nearest_pending_below(at) == npos) return false;
  // The lists that follow, each right after the one before, end in "=".
  const std::vector<CodeEntry>& code = m_run.m_pp->code;
  std::size_t depth = 0;
  for (std::size_t i = m_run.m_pc;; ++i) {
    if (i >= code.size()) return false;
    const CodeEntry& c = code[i];
    if (c.word == Word::Open) {
      ++depth;
    } else if (c.word == Word::Close) {
      if (depth == 0) return false;
      if (--depth > 0) continue;
      if (c.facts & kBeforeAssign) break;
      if (!(c.facts & kBeforeOpen)) return false;
    } else if (depth == 0 || (c.facts & kEndsStatement)) {
      return false;
    }
  }
  std::size_t count = m_run.stack.size() - at - 1;
  VARIANT* array = follow(&m_run.stack[at - 1]);
  if (!is_variant_array(array) || count == 0) return false;
  VARIANT inner;
  VariantInit(&inner);
  if (FAILED(read_element(array, &m_run.stack[at + 1], count, false, &inner))) return false;
  if (!is_variant_array(&inner)) {
    VariantClear(&inner);
    return false;
  }
  m_run.stack[at].byref = const_cast<Instruction*>(inst_slot(Inst::op_array_put));
  set_argument_list(m_run.stack[at], kArgumentListChained);
  push_value(inner);
  return true;
}

bool CProcessor::INST_op_array_put(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at < 1 || m_run.stack.size() < at + 2) return fail(&CProcessor::clock_throw_runtime);
  // The inner array of `rows(0)(1) = v` stays on top, the value of the outer put.
  bool inner = nearest_pending_below(at) != npos && only_chained_below(at);
  if (e->wReserved2 != 0) {
    // Set takes an object (Nothing too), and only an object.
    unknown_as_object(m_run.stack.back());
    if (follow(&m_run.stack.back())->vt != VT_DISPATCH) return raise(kObjectRequired);
  } else if (!let_value(m_run.stack.size() - 1)) {
    // Without Set an object stands for its default value.
    return false;
  }
  if (m_run.m_fastPaths && !inner && write_single_element(*this, at)) return true;
  if (!is_variant_array(follow(&m_run.stack[at - 1]))) return fail(&CProcessor::clock_throw_runtime);
  std::size_t count = m_run.stack.size() - at - 2;
  if (count > 64) return raise(kSubscriptOutOfRange);
  for (std::size_t k = 0; k < count; ++k)
    if (!operand_value(at + 1 + k)) return false;
  VARIANT* array = follow(&m_run.stack[at - 1]);
  if (!is_variant_array(array)) return fail(&CProcessor::clock_throw_runtime);
  // Subscripts are converted exactly as element reading converts them.
  uint64_t flat = 0;
  if (HRESULT hr = flat_index(array->parray, &m_run.stack[at + 1], count, false, &flat); FAILED(hr))
    return raise(hr);
  SAFEARRAY* sa = array->parray;
  void* data = nullptr;
  bool locked = false;
  HRESULT hr = element_data(sa, &data, &locked);
  if (FAILED(hr)) throw _com_error(hr);
  VARIANT* value = follow(&m_run.stack.back());
  VARIANT* element = &static_cast<VARIANT*>(data)[flat];
  if (value == element) {
    if (locked) SafeArrayUnaccessData(sa);
  } else {
    VARIANT copy;
    VariantInit(&copy);
    hr = VariantCopy(&copy, value);
    if (FAILED(hr)) {
      if (locked) SafeArrayUnaccessData(sa);
      throw _com_error(hr);
    }
    copy.wReserved1 = VTX_NONE;
    replace_element(sa, locked, element, copy);
  }
  if (inner) {
    pop_to(at);
    return true;
  }
  pop_to(at - 1);
  push_marker(VTX_NONE, 0);
  return true;
}

// ---------------------------------------------------------------------------
// Elements addressed by a list of values
// ---------------------------------------------------------------------------

namespace {

// The element of `array` that the values `subs` address (in reverse order
// when `reversed`, as DISPPARAMS hold them), with the array's data in hand.
HRESULT address_element(VARIANT* array, VARIANT* subs, std::size_t count, bool reversed, void** data, bool* locked,
                        VARIANT** element) {
  array = CProcessor::follow(array);
  if (!is_variant_array(array)) return DISP_E_TYPEMISMATCH;
  uint64_t flat = 0;
  HRESULT hr = flat_index(array->parray, subs, count, reversed, &flat);
  if (FAILED(hr)) return hr;
  hr = element_data(array->parray, data, locked);
  if (FAILED(hr)) return hr;
  *element = &static_cast<VARIANT*>(*data)[flat];
  return S_OK;
}

}  // namespace

HRESULT CProcessor::read_element(VARIANT* array, VARIANT* subs, std::size_t count, bool reversed, VARIANT* out) {
  void* data = nullptr;
  bool locked = false;
  VARIANT* element = nullptr;
  HRESULT hr = address_element(array, subs, count, reversed, &data, &locked, &element);
  if (FAILED(hr)) return hr;
  VariantClear(out);
  hr = VariantCopy(out, element);
  if (locked) SafeArrayUnaccessData(follow(array)->parray);
  out->wReserved1 = VTX_NONE;
  return hr;
}

HRESULT CProcessor::write_element(VARIANT* array, VARIANT* subs, std::size_t count, bool reversed,
                                  const VARIANT* value) {
  void* data = nullptr;
  bool locked = false;
  VARIANT* element = nullptr;
  HRESULT hr = address_element(array, subs, count, reversed, &data, &locked, &element);
  if (FAILED(hr)) return hr;
  SAFEARRAY* sa = follow(array)->parray;
  VARIANT copy;
  VariantInit(&copy);
  hr = VariantCopyInd(&copy, const_cast<VARIANT*>(value));
  if (FAILED(hr)) {
    if (locked) SafeArrayUnaccessData(sa);
    return hr;
  }
  copy.wReserved1 = VTX_NONE;
  replace_element(sa, locked, element, copy);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Array elements given to ByRef parameters
// ---------------------------------------------------------------------------

bool CProcessor::read_element_argument(std::size_t at) {
  // The element is the whole argument: a "," or ")" or the statement end
  // follows, and the call it goes to is a procedure's.
  if (!m_run.m_pp || m_run.m_pc >= m_run.m_pp->code.size() || at < 1) return false;
  const CodeEntry& next = m_run.m_pp->code[m_run.m_pc];
  if (next.word != Word::Comma && next.word != Word::Close && !(next.facts & kEndsStatement)) return false;
  std::size_t call = nearest_pending_below(at);
  if (call == npos) return false;
  if (!is_inst(m_run.stack[call], Inst::op_call)) {
    // A method of a script object takes its parameters as a procedure does.
    if (!is_inst(m_run.stack[call], Inst::op_invoke) || call < 2) return false;
    const VARIANT* object = follow(&m_run.stack[call - 2]);
    if (object->vt != VT_DISPATCH || !script_object(object->pdispVal)) return false;
  }
  if (m_run.stack[at - 1].vt != (VT_BYREF | VT_VARIANT) || !m_run.stack[at - 1].pvarVal) return false;
  VARIANT* holder = m_run.stack[at - 1].pvarVal;
  if (!is_variant_array(holder)) return false;
  ElementArgument argument;
  argument.origin.variable = holder;
  argument.origin.array = holder->parray;
  std::size_t count = m_run.stack.size() - at - 1;
  argument.origin.subscripts.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    // An object's default value is asked once, by the access itself.
    VARIANT* subscript = follow(&m_run.stack[at + 1 + k]);
    if (subscript->vt == VT_DISPATCH || subscript->vt == VT_UNKNOWN) return false;
    if (!subscript_of(subscript, &argument.origin.subscripts[k])) return false;
  }
  if (!run_inst(at)) return true;
  // The value now lies where the array's variable lay.
  std::size_t slot = at - 1;
  while (!m_run.m_elementArguments.empty() && m_run.m_elementArguments.back().at >= slot)
    m_run.m_elementArguments.pop_back();
  argument.at = slot;
  argument.serial = ++m_run.m_elementSerial;
  m_run.stack[slot].wReserved3 = argument.serial;
  m_run.m_elementArguments.push_back(std::move(argument));
  return true;
}

const CProcessor::ElementArgument* CProcessor::element_argument(std::size_t at) const noexcept {
  for (auto it = m_run.m_elementArguments.rbegin(); it != m_run.m_elementArguments.rend(); ++it) {
    if (it->at < at) return nullptr;
    if (it->at == at && at < m_run.stack.size() && m_run.stack[at].wReserved3 == it->serial &&
        !(m_run.stack[at].vt & VT_BYREF) && m_run.stack[at].wReserved1 == VTX_NONE)
      return &*it;
  }
  return nullptr;
}

void CProcessor::write_back_elements(std::size_t activation) {
  // In the order of the parameters: of two given the same element, the last wins.
  std::size_t first = m_run.m_writeBacks.size();
  while (first > 0 && m_run.m_writeBacks[first - 1].activation >= activation) --first;
  std::vector<ElementWriteBack> mine(
      std::make_move_iterator(m_run.m_writeBacks.begin() + static_cast<std::ptrdiff_t>(first)),
      std::make_move_iterator(m_run.m_writeBacks.end()));
  m_run.m_writeBacks.resize(first);
  element_holds(-static_cast<long>(mine.size()));
  for (ElementWriteBack& w : mine) {
    if (w.activation != activation || m_run.scope.empty() || w.slot >= m_run.scope.back().size()) continue;
    write_to_origin(w.origin, &m_run.scope.back()[w.slot]);
  }
}

void CProcessor::write_to_origin(const ElementOrigin& origin, const VARIANT* value) {
  // Skipped when the variable no longer holds that array (ReDim, `f = Empty`).
  VARIANT* holder = origin.variable;
  if (!is_variant_array(holder) || holder->parray != origin.array) return;
  std::size_t count = origin.subscripts.size();
  if (count == 0 || count > 64) return;
  VARIANT subs[64];
  for (std::size_t k = 0; k < count; ++k) {
    VariantInit(&subs[k]);
    subs[k].vt = VT_I8;
    subs[k].llVal = origin.subscripts[k];
  }
  // An element that is gone is not written.
  (void)write_element(holder, subs, count, false, value);
}

void CProcessor::element_holds(long change) noexcept {
  CProcessor* engine = engine_of(this);
  if (!engine->m_run.m_engineSide || change == 0) return;
  std::size_t& holds = engine->m_run.m_engineSide->elementHolds;
  holds = change < 0 && static_cast<std::size_t>(-change) > holds ? 0 : holds + static_cast<std::size_t>(change);
}

void CProcessor::array_moved(const SAFEARRAY* from, SAFEARRAY* to) noexcept {
  auto follow_move = [&](CProcessor& p) {
    auto move = [&](ElementOrigin& origin) {
      if (origin.array == from) origin.array = to;
    };
    for (ElementArgument& a : p.m_run.m_elementArguments) move(a.origin);
    for (ElementWriteBack& w : p.m_run.m_writeBacks) move(w.origin);
    for (auto& [list, n] : p.m_run.m_methodElements)
      for (std::size_t k = 0; k < n; ++k) move(list[k]);
  };
  follow_move(*this);
  // The call that gave the element may be another processor's (a method
  // runs on its object's): while any waits, each is told.
  CProcessor* engine = engine_of(this);
  if (!engine->m_run.m_engineSide || engine->m_run.m_engineSide->elementHolds == 0) return;
  if (engine != this) follow_move(*engine);
  EngineSide& side = *engine->m_run.m_engineSide;
  ObjectsLock lock(side.objectsLock);
  for (CProcessor* object = side.objects; object; object = object->m_run.m_nextObject)
    if (object != this) follow_move(*object);
}
