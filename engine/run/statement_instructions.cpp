// Statement instructions: the pending instruction of a block statement runs
// last at its statement end, tests its condition or value, and either opens
// the body (a fresh ground) or switches to the skip mode that passes it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "engine/base/default_value.h"
#include "engine/run/described_call.h"
#include "engine/run/err_object.h"
#include "engine/base/integer_values.h"
#include "engine/run/processor.h"
#include "engine/base/script_errors.h"
#include "engine/run/support_objects.h"
#include "engine/base/values.h"

namespace {

// A number of a For frame (bound_number made it one): integers stay exact.
struct Number {
  bool integer;
  long long i;
  double d;
};

Number number_of(const VARIANT* v) {
  if (is_integer_of_any_width(v->vt)) return {true, integer_value(*v), static_cast<double>(integer_value(*v))};
  return {false, 0, v->vt == VT_R4 ? v->fltVal : v->dblVal};
}

// The limit or step of a For frame as a number; a whole-number limit is the
// VT_I8 that whole-number loops count against (it is never seen by script).
HRESULT frame_number(VARIANT* v, bool limit) {
  HRESULT hr = bound_number(v);
  if (FAILED(hr)) return hr;
  int64_t whole;
  if (is_narrow_integer(v->vt)) {
    whole = integer_value(*v);
  } else if (limit && v->vt == VT_R8 && v->dblVal == std::trunc(v->dblVal) && v->dblVal >= -9.2e18 &&
             v->dblVal <= 9.2e18) {
    whole = static_cast<int64_t>(v->dblVal);
  } else {
    return S_OK;
  }
  v->vt = VT_I8;
  v->llVal = whole;
  return S_OK;
}

int compare(const Number& a, const Number& b) {
  if (a.integer && b.integer) return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
  return a.d < b.d ? -1 : (a.d > b.d ? 1 : 0);
}

bool positive(const Number& n) { return n.integer ? n.i > 0 : n.d > 0; }

// The truth of the condition at `at`, its object read for its default value
// first. False, with the error mode set, when the object's call failed or the
// value is no truth value (a type mismatch, which On Error traps).
bool condition_at(CProcessor& p, std::size_t at, bool* truth) {
  if (!p.operand_value(at)) return false;
  HRESULT hr = condition_truth(*CProcessor::follow(&p.m_run.stack[at]), truth);
  if (SUCCEEDED(hr)) return true;
  p.m_run.m_err->m_hr = hr;
  return p.fail(&CProcessor::clock_throw_);
}

// Whether a failed request for an object's enumerator means it has none.
bool no_enumerator(HRESULT hr) {
  return hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME || hr == E_NOTIMPL || hr == E_NOINTERFACE;
}

}  // namespace

bool CProcessor::INST_stmt_if(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at + 1 >= m_run.stack.size()) return fail(&CProcessor::clock_throw_runtime);
  bool truth;
  if (!condition_at(*this, at + 1, &truth)) return false;
  pop_to(at);
  if (!truth) skip_to_else();
  return false;
}

bool CProcessor::INST_stmt_selectcase(VARIANT*) { return false; }

bool CProcessor::INST_stmt_case(VARIANT* e) {
  std::size_t at = index_of(e);
  // A Case outside a Select ends the run.
  if (at < 2 || !is_inst(m_run.stack[at - 2], Inst::stmt_selectcase)) return fail(&CProcessor::clock_throw_runtime);
  // Each value compares as "=" does in a condition; a value that cannot be
  // compared (a text against a number written in the program) does not match.
  // An object stands for its default value: the selector is asked once, by
  // the first Case, and keeps that value for the others.
  if (!operand_value(at - 1)) return false;
  for (std::size_t i = at + 1; i < m_run.stack.size(); ++i)
    if (!operand_value(i)) return false;
  VARIANT* selector = follow(&m_run.stack[at - 1]);
  for (std::size_t i = at + 1; i < m_run.stack.size(); ++i) {
    VARIANT* value = follow(&m_run.stack[i]);
    // Two whole numbers compared as the fused "=" compares them: at once
    // within a double's exact range, where the comparison's conversion
    // would conclude the same.
    bool equal;
    if (int64_t same; m_run.m_fastPaths && selector->vt == VT_I8 && value->vt == VT_I8 &&
                      fused_apply(FusedStatement::Equal, selector->llVal, value->llVal, &same)) {
      equal = same != 0;
    } else {
      WrittenComparison c = compare_as_written(selector, value);
      equal = SUCCEEDED(c.conversion) && c.answer == VARCMP_EQ;
    }
    if (equal) {
      pop_to(at - 2);
      push_marker(VTX_GROUND, 0);
      return false;
    }
  }
  pop_to(at);
  // On to the next Case, Case Else or End Select, handled as the skip
  // hands it back.
  if (jump_to_branch_end(0)) return false;
  push_marker(VTX_SKIPTOCASE, 1);
  m_run.m_mode = &CProcessor::clock_skiptocase;
  return false;
}

bool CProcessor::INST_stmt_caseelse(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at < 2 || !is_inst(m_run.stack[at - 2], Inst::stmt_selectcase)) return fail(&CProcessor::clock_throw_runtime);
  pop_to(at - 2);
  push_marker(VTX_GROUND, 0);
  return false;
}

bool CProcessor::INST_stmt_do(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at < 1) return fail(&CProcessor::clock_throw_runtime);
  WORD marker = m_run.stack[at - 1].wReserved1;
  if (marker == VTX_PCFORLOOP) {
    pop_to(at + 1);
    push_marker(VTX_GROUND, 0);
    return false;
  }
  if ((marker != VTX_PCFORLOOPWHILE && marker != VTX_PCFORLOOPUNTIL) || at + 1 >= m_run.stack.size())
    return fail(&CProcessor::clock_throw_runtime);
  bool truth;
  if (!condition_at(*this, at + 1, &truth)) return false;
  bool enter = marker == VTX_PCFORLOOPWHILE ? truth : !truth;
  if (enter) {
    pop_to(at + 1);
    push_marker(VTX_GROUND, 0);
  } else {
    pop_to(at - 1);
    push_marker(VTX_SKIPTOLOOP, 1);
    m_run.m_mode = &CProcessor::clock_skiptoloop;
  }
  return false;
}

namespace {

bool loop_condition(CProcessor& p, VARIANT* e, bool go_on_when) {
  std::size_t at = p.index_of(e);
  if (at + 1 >= p.m_run.stack.size()) return p.fail(&CProcessor::clock_throw_runtime);
  std::size_t ground = p.ground_at_or_below(at);
  // The condition needs its Do frame: marker, INST_stmt_do, ground.
  if (ground == CProcessor::npos || ground < 2 || !CProcessor::is_inst(p.m_run.stack[ground - 1], Inst::stmt_do))
    return p.fail(&CProcessor::clock_throw_runtime);
  WORD marker = p.m_run.stack[ground - 2].wReserved1;
  if (marker != VTX_PCFORLOOP && marker != VTX_PCFORLOOPWHILE && marker != VTX_PCFORLOOPUNTIL)
    return p.fail(&CProcessor::clock_throw_runtime);
  bool truth;
  if (!condition_at(p, at + 1, &truth)) return false;
  if (truth == go_on_when) {
    p.pop_to(ground + 1);
    p.m_run.m_pc = p.m_run.stack[ground - 2].ullVal;
  } else {
    p.pop_to(ground - 2);
  }
  return false;
}

}  // namespace

bool CProcessor::INST_stmt_loopwhile(VARIANT* e) { return loop_condition(*this, e, true); }
bool CProcessor::INST_stmt_loopuntil(VARIANT* e) { return loop_condition(*this, e, false); }

bool CProcessor::INST_stmt_in(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at < 2 || !is_inst(m_run.stack[at - 2], Inst::stmt_foreach) || at + 1 >= m_run.stack.size())
    return fail(&CProcessor::clock_throw_runtime);
  unknown_as_object(m_run.stack[at + 1]);
  VARIANT* collection = follow(&m_run.stack[at + 1]);
  VARIANT enumerator;
  VariantInit(&enumerator);
  if (collection->vt == VT_DISPATCH) {
    if (!collection->pdispVal) return fail(&CProcessor::clock_throw_noobject);
    IDispatch* object = collection->pdispVal;
    object->AddRef();
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    HRESULT hr;
    try {
      hr = invoke_described(*this, object, DISPID_NEWENUM, DISPATCH_PROPERTYGET, &none, &enumerator);
    } catch (...) {
      object->Release();
      throw;
    }
    object->Release();
    if (FAILED(hr)) {
      VariantClear(&enumerator);
      // An object without an enumerator is no collection; any other failure
      // is the object's own error.
      if (no_enumerator(hr)) return raise(kNotACollection);
      return fail(&CProcessor::clock_throw_object);
    }
    if ((enumerator.vt != VT_UNKNOWN && enumerator.vt != VT_DISPATCH) || !enumerator.punkVal) {
      VariantClear(&enumerator);
      return raise(kNotACollection);
    }
  } else if (collection->vt == (VT_ARRAY | VT_VARIANT) && collection->parray) {
    auto* walker = new SafeArrayEnum(collection->parray);
    if (!walker->m_data) {
      walker->Release();
      return raise(kArrayLocked);
    }
    // A temporary array is the walker's from now on: popped from the stack
    // while the walker keeps it locked, it could not be destroyed.
    if (collection == &m_run.stack[at + 1]) {
      walker->m_owned = true;
      collection->vt = VT_EMPTY;
    }
    enumerator.vt = VT_UNKNOWN;
    enumerator.punkVal = walker;
  } else {
    // A number, a text, Empty, Null, an array of another element type.
    return raise(kNotACollection);
  }
  enumerator.wReserved1 = VTX_NONE;
  pop_to(at);
  push_value(enumerator);
  push_marker(VTX_PCFORNEXT, m_run.m_pc - 1);
  return true;
}

bool CProcessor::INST_stmt_foreach(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at + 2 >= m_run.stack.size()) return fail(&CProcessor::clock_throw_runtime);
  VARIANT* variable = follow(&m_run.stack[at + 1]);
  VARIANT* source = follow(&m_run.stack[at + 2]);
  IEnumVARIANT* walker = nullptr;
  // What the collection handed out walks nothing.
  if ((source->vt != VT_DISPATCH && source->vt != VT_UNKNOWN) || !source->punkVal ||
      FAILED(source->punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&walker))) || !walker)
    return raise(kNotACollection);
  VariantClear(variable);
  ULONG fetched = 0;
  HRESULT hr = walker->Next(1, variable, &fetched);
  walker->Release();
  if (FAILED(hr)) {
    m_run.m_err->m_hr = hr;
    return fail(&CProcessor::clock_throw_object);
  }
  variable->wReserved1 = VTX_NONE;
  if (fetched == 1) {
    push_marker(VTX_GROUND, 0);
  } else {
    pop_to(at);
    push_marker(VTX_SKIPTONEXT, 1);
    m_run.m_mode = &CProcessor::clock_skiptonext;
  }
  return false;
}

bool CProcessor::INST_stmt_for(VARIANT* e) {
  std::size_t at = index_of(e);
  std::size_t operands = m_run.stack.size() - at - 1;
  // A For without its limit ends the run before anything is read.
  if (operands < 2 || operands > 3) return fail(&CProcessor::clock_throw_runtime);
  if (operands == 2) {
    push_marker(VTX_NONE, 0);
    m_run.stack.back().vt = VT_I8;
    m_run.stack.back().llVal = 1;
  }
  // The limit and the step are read once, when the loop starts: assigning
  // the variables they came from inside the body does not change the loop.
  for (std::size_t k = at + 2; k <= at + 3; ++k) {
    if (m_run.stack[k].vt != (VT_BYREF | VT_VARIANT)) continue;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = VariantCopy(&value, follow(&m_run.stack[k]));
    if (FAILED(hr)) throw _com_error(hr);
    value.wReserved1 = VTX_NONE;
    m_run.stack[k].vt = VT_EMPTY;
    std::memcpy(static_cast<VARIANT*>(&m_run.stack[k]), &value, sizeof(VARIANT));
  }
  // Whole numbers, as loops mostly count, need no reading: compared as they are.
  if (const VARIANT* variable = follow(&m_run.stack[at + 1]);
      variable->vt == VT_I8 && m_run.stack[at + 2].vt == VT_I8 && m_run.stack[at + 3].vt == VT_I8) {
    return enter_for(at, counts_within(variable->llVal, m_run.stack[at + 2].llVal, m_run.stack[at + 3].llVal));
  }
  // The start (in the variable), the limit and the step are numbers as CDbl
  // reads them, an object's default value first; a value that is none is
  // an error the loop's head raises (On Error then leaves the loop).
  if (!loop_variable_value(at + 1) || !operand_value(at + 2) || !operand_value(at + 3)) return false;
  HRESULT hr = bound_number(follow(&m_run.stack[at + 1]));
  if (SUCCEEDED(hr)) hr = frame_number(&m_run.stack[at + 2], true);
  if (SUCCEEDED(hr)) hr = frame_number(&m_run.stack[at + 3], false);
  if (FAILED(hr)) {
    m_run.m_err->m_hr = hr;
    return fail(&CProcessor::clock_throw_);
  }
  Number variable = number_of(follow(&m_run.stack[at + 1]));
  Number limit = number_of(&m_run.stack[at + 2]);
  Number step = number_of(&m_run.stack[at + 3]);
  int order = compare(variable, limit);
  return enter_for(at, positive(step) ? order <= 0 : order >= 0);
}

// The For frame at `at` entered (the step instruction, where Next returns and
// the body's ground pushed), or left for the entries after its Next.
bool CProcessor::enter_for(std::size_t at, bool enter) {
  if (enter) {
    push_inst(Inst::op_step);
    push_marker(VTX_PCFORNEXT, m_run.m_pc - 1);
    push_marker(VTX_GROUND, 0);
  } else {
    pop_to(at);
    push_marker(VTX_SKIPTONEXT, 1);
    m_run.m_mode = &CProcessor::clock_skiptonext;
  }
  return false;
}

bool CProcessor::loop_variable_value(std::size_t at) {
  // The entry refers to the variable, which op_step writes: the object's
  // default value is read on a copy above the frame and stored back.
  if (!may_have_default_value(*follow(&m_run.stack[at]))) return true;
  push_copy(*follow(&m_run.stack[at]));
  const std::size_t top = m_run.stack.size() - 1;
  if (!operand_value(top)) return false;
  VARIANT* variable = follow(&m_run.stack[at]);
  VariantClear(variable);
  std::memcpy(variable, static_cast<VARIANT*>(&m_run.stack[top]), sizeof(VARIANT));
  m_run.stack[top].vt = VT_EMPTY;
  pop_to(top);
  return true;
}

bool CProcessor::INST_stmt_next(VARIANT* e) {
  std::size_t at = index_of(e);
  pop_to(at);
  // A Next without its loop frame ends the run.
  std::size_t n = m_run.stack.size();
  if (n < 2 || m_run.stack[n - 1].wReserved1 != VTX_GROUND || m_run.stack[n - 2].wReserved1 != VTX_PCFORNEXT)
    return fail(&CProcessor::clock_throw_runtime);
  m_run.stack.pop_back();
  m_run.m_pc = m_run.stack.back().ullVal;
  return true;
}

namespace {

// Pops down to the topmost entry of instruction `which` and pops it; false when there is none.
bool leave_block(CProcessor& p, Inst which) {
  for (std::size_t i = p.m_run.stack.size(); i-- > 0;)
    if (CProcessor::is_inst(p.m_run.stack[i], which)) {
      p.pop_to(i);
      return true;
    }
  return false;
}

bool leave_do(CProcessor& p) {
  for (std::size_t i = p.m_run.stack.size(); i-- > 0;)
    if (CProcessor::is_inst(p.m_run.stack[i], Inst::stmt_do)) {
      p.pop_to(i > 0 ? i - 1 : 0);
      return true;
    }
  return false;
}

bool leave_select(CProcessor& p) {
  std::size_t ground = p.nearest_ground();
  if (ground == CProcessor::npos || ground == 0) return false;
  p.pop_to(ground);
  return true;
}

bool leave_with(CProcessor& p) {
  CProcessor::WithList* here = p.withs_here();
  if (!here || here->size() <= 1) return false;
  here->pop_back();
  return true;
}

}  // namespace

bool CProcessor::INST_stmt_goto(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at + 1 >= m_run.stack.size()) return fail(&CProcessor::clock_throw_cantgotothere);
  const VARIANT* operand = &m_run.stack[at + 1];
  if (operand->vt == (VT_BYREF | VT_VARIANT)) {
    operand = operand->pvarVal;
    if (!operand || operand->vt != VT_I8) return fail(&CProcessor::clock_throw_cantgotothere);
  }
  uint64_t target = 0;
  if (operand->vt == VT_UI8) {
    target = operand->ullVal;
  } else if (operand->vt == VT_I8) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%lld", static_cast<long long>(operand->llVal));
    auto label = m_run.m_pp->labels.find(iwstring_view(text, std::wcslen(text)));
    if (label == m_run.m_pp->labels.end()) return fail(&CProcessor::clock_throw_cantgotothere);
    target = label->second;
  } else {
    return fail(&CProcessor::clock_throw_cantgotothere);
  }
  const auto& code = m_run.m_pp->code;
  if (target == ~uint64_t{0} || target >= code.size()) return fail(&CProcessor::clock_throw_cantgotothere);
  pop_to(at);
  if (target == m_run.m_pc) return true;
  if (target + 1 == m_run.m_pc) {
    m_run.m_pc = target;
    return true;
  }
  long counter = 0;
  bool ok = true;
  if (target > m_run.m_pc) {
    for (uint64_t i = m_run.m_pc; i < target && ok; ++i) {
      const CodeEntry& c = code[i];
      if (c.word == Word::With || c.word == Word::SelectCase || c.word == Word::ForEach || c.word == Word::For ||
          c.word == Word::Do || c.word == Word::DoWhile || c.word == Word::While || c.word == Word::DoUntil) {
        ++counter;
      } else if (c.word == Word::Loop || c.word == Word::Wend || c.word == Word::LoopWhile ||
                 c.word == Word::LoopUntil) {
        if (counter > 0)
          --counter;
        else
          ok = leave_do(*this);
      } else if (c.word == Word::Next) {
        if (counter > 0)
          --counter;
        else
          ok = leave_block(*this, Inst::stmt_for) || leave_block(*this, Inst::stmt_foreach);
      } else if (c.word == Word::EndSelect) {
        if (counter > 0)
          --counter;
        else
          ok = leave_select(*this);
      } else if (c.word == Word::EndWith) {
        if (counter > 0)
          --counter;
        else
          ok = leave_with(*this);
      }
    }
  } else {
    for (uint64_t i = m_run.m_pc - 1; i > target && ok; --i) {
      const CodeEntry& c = code[i];
      if (c.word == Word::EndWith || c.word == Word::EndSelect || c.word == Word::Next || c.word == Word::Loop ||
          c.word == Word::Wend || c.word == Word::LoopWhile || c.word == Word::LoopUntil) {
        ++counter;
      } else if (c.word == Word::Do || c.word == Word::DoWhile || c.word == Word::While || c.word == Word::DoUntil) {
        if (counter > 0)
          --counter;
        else
          ok = leave_do(*this);
      } else if (c.word == Word::For) {
        if (counter > 0)
          --counter;
        else
          ok = leave_block(*this, Inst::stmt_for);
      } else if (c.word == Word::ForEach) {
        if (counter > 0)
          --counter;
        else
          ok = leave_block(*this, Inst::stmt_foreach);
      } else if (c.word == Word::SelectCase) {
        if (counter > 0)
          --counter;
        else
          ok = leave_select(*this);
      } else if (c.word == Word::With) {
        if (counter > 0)
          --counter;
        else
          ok = leave_with(*this);
      }
    }
  }
  // A block that the jump leaves without its frame is a stray block word.
  if (!ok) return fail(&CProcessor::clock_throw_runtime);
  m_run.m_pc = target;
  if (counter == 0) return true;
  m_run.m_mode = &CProcessor::clock_throw_cantgotothere;
  m_run.m_pc = target > 0 ? target - 1 : 0;
  return false;
}

bool CProcessor::INST_stmt_return(VARIANT* e) {
  e->wReserved1 = VTX_RETURN;
  std::size_t at = index_of(e);
  // A Return inside loops and Select blocks leaves their frames: the values
  // move down onto the ground of the activation, as Exit Function does.
  std::size_t ground = npos;
  for (std::size_t i = at; i-- > 0;)
    if (m_run.stack[i].wReserved1 == VTX_GROUND && is_frame_ground(i)) {
      ground = i;
      break;
    }
  if (ground != npos && ground + 1 < at) {
    std::vector<_variant_t> moved;
    moved.reserve(m_run.stack.size() - at);
    for (std::size_t j = at; j < m_run.stack.size(); ++j) moved.emplace_back(std::move(m_run.stack[j]));
    pop_to(ground + 1);
    for (auto& v : moved) push_value(v);
  }
  m_run.m_pc = m_run.m_pp->code.size() - 1;
  return false;
}

bool CProcessor::INST_stmt_with(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at + 1 >= m_run.stack.size()) return fail(&CProcessor::clock_throw_runtime);
  _variant_t copy(*follow(&m_run.stack[at + 1]));
  copy.wReserved1 = VTX_NONE;
  withs_to_fill().push_back(std::move(copy));
  pop_to(at);
  return false;
}
