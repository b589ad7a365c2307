// Operators: the operator words (a shunting-yard carried out at run time on
// the value stack) and the expression instructions they push.
#include <cmath>
#include <cstring>
#include <cwchar>

#include "engine/run/err_object.h"
#include "engine/base/integer_values.h"
#include "engine/base/logic_values.h"
#include "engine/run/processor.h"
#include "engine/base/round_half_even.h"
#include "engine/run/support_objects.h"
#include "engine/base/values.h"

namespace {

using BinaryFn = HRESULT (*)(VARIANT*, VARIANT*, VARIANT*);

bool is_numeric_vt(VARTYPE vt) {
  switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
      return true;
    default:
      return false;
  }
}

// True when the entry is an operand: a plain value or a literal.
bool is_operand(const VARIANT& v) { return v.wReserved1 == VTX_NONE || v.wReserved1 == VTX_LITERAL; }

// Strict equality of two followed values.
bool strictly_equal(const VARIANT* a, const VARIANT* b) {
  if (a->vt != b->vt) return false;
  switch (a->vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_ERROR:
      return true;
    case VT_I4:
    case VT_I8:
    case VT_UI8:
    case VT_DISPATCH:
    case VT_ARRAY | VT_VARIANT:
      return a->llVal == b->llVal;
    case VT_R8:
    case VT_DATE:
      return a->dblVal == b->dblVal;
    case VT_BSTR: {
      const size_t n = kel::text_length(a->bstrVal);
      return n == kel::text_length(b->bstrVal) && (n == 0 || std::wmemcmp(a->bstrVal, b->bstrVal, n) == 0);
    }
    case VT_BOOL:
    case VT_UI2:
      return a->uiVal == b->uiVal;
    default:
      return false;
  }
}

}  // namespace

namespace {

// A number of any width, Empty, a Boolean or a date (its day number) as the
// double the literal rule makes of it; false for any other value.
bool double_of(const VARIANT& v, double* out) {
  if (v.vt == VT_EMPTY || v.vt == VT_BOOL) {
    *out = v.vt == VT_BOOL && v.boolVal != 0 ? -1.0 : 0.0;
    return true;
  }
  if (is_integer_of_any_width(v.vt)) {
    *out = static_cast<double>(integer_value(v));
    return true;
  }
  if (v.vt == VT_R8 || v.vt == VT_DATE) {
    *out = v.dblVal;
    return true;
  }
  if (v.vt == VT_R4) {
    *out = v.fltVal;
    return true;
  }
  return false;
}

// A side of a comparison converted as the literal beside it asks. A value
// that does not read as a number (or as a text) is the wrong type for the
// comparison; a number text beyond the double range stays an overflow.
HRESULT written_side(VARIANT* out, VARIANT* side, VARTYPE target) {
  HRESULT hr = VariantChangeType(out, side, 0, target);
  return SUCCEEDED(hr) || hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
}

}  // namespace

WrittenComparison compare_as_written(VARIANT* left, VARIANT* right) {
  WrittenComparison c;
  VARTYPE target = VT_EMPTY;
  bool literal_left = left->wReserved1 == VTX_LITERAL, literal_right = right->wReserved1 == VTX_LITERAL;
  if ((literal_left && is_numeric_vt(left->vt)) || (literal_right && is_numeric_vt(right->vt)))
    target = VT_R8;
  else if ((literal_left && left->vt == VT_BSTR) || (literal_right && right->vt == VT_BSTR))
    target = VT_BSTR;
  const VARIANT* l = CProcessor::follow(left);
  const VARIANT* r = CProcessor::follow(right);
  if (target == VT_EMPTY) {
    c.answer = VarCmp(const_cast<VARIANT*>(l), const_cast<VARIANT*>(r), 0, 0);
    return c;
  }
  c.converted = true;
  // Two numbers beside a number written in the program: their doubles, as
  // the conversions would make them, compared at once.
  double a, b;
  if (target == VT_R8 && double_of(*l, &a) && double_of(*r, &b)) {
    // Neither less nor greater (equal, or a NaN involved) is equal.
    c.answer = a < b ? VARCMP_LT : a > b ? VARCMP_GT : VARCMP_EQ;
    return c;
  }
  // Null beside a literal is no number and no text: the comparison is Null.
  if (l->vt == VT_NULL || r->vt == VT_NULL) {
    c.answer = VARCMP_NULL;
    return c;
  }
  _variant_t lt, rt;
  c.conversion = written_side(&lt, left, target);
  if (SUCCEEDED(c.conversion)) c.conversion = written_side(&rt, right, target);
  if (FAILED(c.conversion)) return c;
  c.answer = VarCmp(&lt, &rt, 0, 0);
  return c;
}

// ---------------------------------------------------------------------------
// Reduction
// ---------------------------------------------------------------------------

bool CProcessor::reduce(int priority) {
  for (;;) {
    std::size_t at = nearest_pending();
    if (at == npos) return true;
    const Instruction* slot = inst_of(m_run.stack[at]);
    int own = inst_priority(slot);
    if (own > priority) return true;
    // An operator is never applied while its right operand is missing.
    bool needs_right = own < 99 && slot != inst_slot(Inst::op_incL) && slot != inst_slot(Inst::op_decL);
    if (needs_right && at + 1 >= m_run.stack.size()) return true;
    if (!run_inst(at)) return false;
  }
}

bool CProcessor::complete_member_access(const CodeEntry& e) {
  if (starts_argument(e)) return true;
  if (!m_run.stack.empty() && is_inst(m_run.stack.back(), Inst::op_invoke)) return run_inst(m_run.stack.size() - 1);
  return true;
}

bool CProcessor::call_pending_procedure(const CodeEntry& e) {
  if (m_run.stack.empty() || !is_inst(m_run.stack.back(), Inst::op_call) || !several_pending()) return false;
  if (starts_argument(e)) return false;
  --m_run.m_pc;
  // A failed call has stepped back onto this word itself.
  if (!run_inst(m_run.stack.size() - 1)) ++m_run.m_pc;
  return true;
}

namespace {

// Binary operator words other than "+", "-" and "=".
struct BinaryWord {
  Word word;
  Inst inst;
};

}  // namespace

#define BINARY_WORD(fn, inst_)                                 \
  bool CProcessor::fn(CodeEntry& e) {                          \
    if (call_pending_procedure(e)) return true;                \
    if (!complete_member_access(e)) return true;               \
    if (!reduce(inst_priority(inst_slot(inst_)))) return true; \
    push_inst(inst_);                                          \
    return true;                                               \
  }

BINARY_WORD(word_power, Inst::op_hat)
BINARY_WORD(word_multiply, Inst::op_aster)
BINARY_WORD(word_divide, Inst::op_slash)
BINARY_WORD(word_int_divide, Inst::op_backslash)
BINARY_WORD(word_mod, Inst::op_mod)
BINARY_WORD(word_concat, Inst::op_amp)
BINARY_WORD(word_less, Inst::op_lthan)
BINARY_WORD(word_greater, Inst::op_gthan)
BINARY_WORD(word_less_equal, Inst::op_lethan)
BINARY_WORD(word_greater_equal, Inst::op_gethan)
BINARY_WORD(word_not_equal, Inst::op_neq)
BINARY_WORD(word_equal_equal, Inst::op_equal)
BINARY_WORD(word_identical, Inst::op_triequal)
BINARY_WORD(word_not_identical, Inst::op_trineq)
BINARY_WORD(word_is, Inst::op_is)
BINARY_WORD(word_and, Inst::op_and)
BINARY_WORD(word_or, Inst::op_or)
BINARY_WORD(word_xor, Inst::op_xor)
BINARY_WORD(word_eqv, Inst::op_eqv)
BINARY_WORD(word_imp, Inst::op_imp)

#undef BINARY_WORD

bool CProcessor::word_not(CodeEntry& e) {
  // Right after a statement's own member call "Not" begins its argument
  // (`out.Write Not done`), as a sign does; elsewhere a member read still
  // waiting on top is made first.
  bool argument = !m_run.stack.empty() && is_inst(m_run.stack.back(), Inst::op_invoke) && !several_pending();
  if (!argument && !complete_member_access(e)) return true;
  // A prefix operator reduces nothing while the operator before it lacks its operand.
  bool operand_missing = !m_run.stack.empty() && kind_of(m_run.stack.back()) == VTX_INST;
  if (!operand_missing && !reduce(kPriorityNot)) return true;
  push_inst(Inst::op_not);
  return true;
}

// "+" and "-": binary after an operand, unary otherwise. A sign right after
// "(" or "," begins an argument (or a subscript, a Case value, ...): it is
// unary and runs nothing pending, so `Abs(-5)` and `f(a, -b)` pass their
// negated argument. So is a sign right after "=": nothing stands before it to
// take from, even where the subscripts of `a(1) = -5` lie on top. Elsewhere a
// call or a member read still waiting on top is made first, so
// `coll.Count - 1` subtracts.
bool CProcessor::sign_word(const CodeEntry& e, bool minus) {
  bool argument = starts_argument(e) || (e.facts & kAfterAssign);
  if (!argument) {
    if (call_pending_procedure(e)) return true;
    if (!m_run.stack.empty() && is_inst(m_run.stack.back(), Inst::op_invoke) && several_pending() &&
        !run_inst(m_run.stack.size() - 1))
      return true;
  }
  bool binary = !argument && !m_run.stack.empty() && is_operand(m_run.stack.back()) &&
                !(minus && (e.facts & kAfterToOrStep));
  if (binary) {
    if (!reduce(kPriorityAdditive)) return true;
    push_inst(minus ? Inst::op_minus : Inst::op_plus);
    return true;
  }
  bool operand_missing = !m_run.stack.empty() && kind_of(m_run.stack.back()) == VTX_INST;
  if (!operand_missing && !reduce(kPriorityUnary)) return true;
  push_inst(minus ? Inst::op_minus1 : Inst::op_plus1);
  return true;
}

bool CProcessor::word_plus(CodeEntry& e) { return sign_word(e, false); }
bool CProcessor::word_minus(CodeEntry& e) { return sign_word(e, true); }

bool CProcessor::word_increment(CodeEntry&) {
  bool postfix = !m_run.stack.empty() && kind_of(m_run.stack.back()) == VTX_NONE;
  bool operand_missing = !m_run.stack.empty() && kind_of(m_run.stack.back()) == VTX_INST;
  if (!operand_missing && !reduce(kPriorityStep)) return true;
  push_inst(postfix ? Inst::op_incL : Inst::op_incR);
  return true;
}

bool CProcessor::word_decrement(CodeEntry&) {
  bool postfix = !m_run.stack.empty() && kind_of(m_run.stack.back()) == VTX_NONE;
  bool operand_missing = !m_run.stack.empty() && kind_of(m_run.stack.back()) == VTX_INST;
  if (!operand_missing && !reduce(kPriorityStep)) return true;
  push_inst(postfix ? Inst::op_decL : Inst::op_decR);
  return true;
}

bool CProcessor::word_assign(CodeEntry& e) {
  std::size_t m = npos;
  for (std::size_t i = m_run.stack.size(); i-- > 0;) {
    WORD k = m_run.stack[i].wReserved1;
    if (k == VTX_GROUND || k == VTX_INST) {
      m = i;
      break;
    }
  }
  if (m == npos || kind_of(m_run.stack[m]) == VTX_GROUND) {
    push_inst(Inst::op_copy);
    if (is_set_assignment(e)) m_run.stack.back().wReserved2 = 1;
    return true;
  }
  // The access at `m` is the only thing pending: nothing pending lies below it.
  bool one = only_chained_below(m);
  // The ")" before this "=" closed the access's own argument list (not that
  // of a call inside it, as in `out.Write CLng(id) = want`).
  bool after_paren = (e.facts & kAfterClose) && argument_list_is(m_run.stack[m], kArgumentListBeforeAssign);
  if (is_inst(m_run.stack[m], Inst::op_invoke) && one && (m == m_run.stack.size() - 1 || after_paren)) {
    m_run.stack[m].byref = const_cast<Instruction*>(inst_slot(Inst::op_invoke_put));
    if (is_set_assignment(e)) m_run.stack[m].wReserved2 = 1;
    return true;
  }
  if (is_inst(m_run.stack[m], Inst::op_array) && one && after_paren) {
    m_run.stack[m].byref = const_cast<Instruction*>(inst_slot(Inst::op_array_put));
    if (is_set_assignment(e)) m_run.stack[m].wReserved2 = 1;
    return true;
  }
  if (m_run.stack.size() >= 2 && is_inst(m_run.stack[m_run.stack.size() - 2], Inst::stmt_for)) {
    push_inst(Inst::op_copy);
    return true;
  }
  if (call_pending_procedure(e)) return true;
  if (!complete_member_access(e)) return true;
  if (!reduce(kPriorityCompare)) return true;
  push_inst(Inst::op_equal);
  return true;
}

bool CProcessor::word_null_dot(CodeEntry& e) {
  if (!(e.facts & kAfterOpen) && !complete_member_access(e)) return true;
  if (m_run.stack.empty()) return false;
  VARIANT* left = follow(&m_run.stack.back());
  bool missing = left->vt == VT_EMPTY || (left->vt == VT_DISPATCH && !left->pdispVal);
  if (missing) {
    // The variable itself (or the value on the stack) receives the null object.
    VariantClear(left);
    left->vt = VT_DISPATCH;
    left->pdispVal = null_object();
  }
  m_run.m_mode = &CProcessor::clock_dispatch;
  return true;
}

bool CProcessor::word_coalesce(CodeEntry& e) {
  if (!(e.facts & kAfterOpen) && !complete_member_access(e)) return true;
  if (m_run.stack.empty()) return false;
  VARIANT* left = follow(&m_run.stack.back());
  bool missing = left->vt == VT_EMPTY || (left->vt == VT_DISPATCH && !left->pdispVal);
  if (missing) {
    m_run.stack.pop_back();
    return true;
  }
  m_run.m_mode = &CProcessor::clock_shortcircuit;
  return true;
}

bool CProcessor::word_comma(CodeEntry& e) {
  // A procedure named without parentheses inside a list runs first and the
  // comma runs again when it returns: `Left(G, 2)` gives Left G's value.
  if (call_pending_procedure(e)) return true;
  bool prev_open = e.facts & kAfterOpen;
  if (!m_run.stack.empty() && is_inst(m_run.stack.back(), Inst::op_invoke) && !prev_open && several_pending() &&
      !run_inst(m_run.stack.size() - 1))
    return true;
  const VARIANT* top = m_run.stack.empty() ? nullptr : &m_run.stack.back();
  if ((e.facts & kAfterComma) || prev_open ||
      (top && (is_inst(*top, Inst::op_invoke) || is_inst(*top, Inst::op_call) || is_inst(*top, Inst::op_copy) ||
               is_inst(*top, Inst::stmt_return)))) {
    // A missing argument.
    m_run.stack.emplace_back();
    m_run.stack.back().vt = VT_ERROR;
    m_run.stack.back().scode = 0;
  }
  for (;;) {
    std::size_t at = nearest_pending();
    if (at == npos) return true;
    const Instruction* slot = inst_of(m_run.stack[at]);
    if (slot == inst_slot(Inst::op_invoke) || slot == inst_slot(Inst::op_call) ||
        slot == inst_slot(Inst::op_array) || slot == inst_slot(Inst::op_copy) ||
        slot == inst_slot(Inst::stmt_case) || slot == inst_slot(Inst::stmt_redim) ||
        slot == inst_slot(Inst::stmt_redimpreserve) || slot == inst_slot(Inst::stmt_return))
      return true;
    if (!run_inst(at)) return true;
  }
}

// True when the call at `at` is the callee of a call statement: it stands
// first in its statement (its object and member, or its procedure, lie
// directly on the statement's ground) and nothing else is pending.
bool CProcessor::is_call_statement_callee(std::size_t at) const noexcept {
  std::size_t operands = is_inst(m_run.stack[at], Inst::op_call)     ? 1
                         : is_inst(m_run.stack[at], Inst::op_invoke) ? 2
                                                                     : 0;
  if (operands == 0 || at < operands + 1 || m_run.stack[at - operands - 1].wReserved1 != VTX_GROUND) return false;
  return !several_pending();
}

// ")": closes the argument list (or the group) that its own "(" began. A
// procedure, built-in or member named without parentheses inside it is run
// first, so that `Year(Date) & " Acme"` gives Year its whole argument.
bool CProcessor::word_close(CodeEntry& e) {
  for (;;) {
    std::size_t at = nearest_pending();
    if (at == npos) return false;
    const Instruction* slot = inst_of(m_run.stack[at]);
    bool access = slot == inst_slot(Inst::op_invoke) || slot == inst_slot(Inst::op_array);
    bool call = access || slot == inst_slot(Inst::op_call);
    if (call && !argument_list_is(m_run.stack[at], kArgumentListOpen)) {
      if (slot == inst_slot(Inst::op_call)) {
        // The procedure runs now; this ")" runs again when it returns.
        --m_run.m_pc;
        if (!run_inst(at)) ++m_run.m_pc;
        return true;
      }
      if (!run_inst(at)) return true;
      continue;
    }
    if (access && (e.facts & kBeforeAssign) && only_chained_below(at)) {
      // obj.Prop(i) = v, a(i) = v: "=" turns the access into its assignment.
      set_argument_list(m_run.stack[at], kArgumentListBeforeAssign);
      return true;
    }
    if (access && (e.facts & kBeforeColonAssign)) {
      bool by_reference = is_set_assignment(*next_entry());
      m_run.stack[at].byref = const_cast<Instruction*>(
          inst_slot(slot == inst_slot(Inst::op_invoke) ? Inst::op_invoke_put : Inst::op_array_put));
      if (by_reference) m_run.stack[at].wReserved2 = 1;
      ++m_run.m_pc;
      return true;
    }
    if (slot == inst_slot(Inst::op_array) && (e.facts & kBeforeOpen) && open_chained_put(at)) return true;
    // A binary operator after the list takes it as its left operand.
    if (call && (e.facts & kBeforeLeftOperand) && is_call_statement_callee(at)) {
      // `Response.Write ("Hello ") & nm`: the parenthesised list is the first
      // operand of the first argument; the call waits for the statement end.
      set_argument_list(m_run.stack[at], kNoArgumentList);
      return true;
    }
    if (slot == inst_slot(Inst::op_array) && read_element_argument(at)) return true;
    if (!run_inst(at)) return true;
    if (call) return true;
  }
}

// ---------------------------------------------------------------------------
// Expression instructions
// ---------------------------------------------------------------------------

bool CProcessor::INST_op_copy(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at + 3 == m_run.stack.size() && is_append_tail(m_run.stack.back())) {
    store_held_append(at);
    return true;
  }
  std::size_t target = at;
  if (m_run.stack.size() - 1 > at) {
    if (e->wReserved2 != 0) {
      // Set takes an object (Nothing too), and only an object.
      unknown_as_object(m_run.stack.back());
      if (follow(&m_run.stack.back())->vt != VT_DISPATCH) return raise(kObjectRequired);
    } else if (!let_value(m_run.stack.size() - 1)) {
      // Without Set an object stands for its default value.
      return false;
    }
  }
  while (m_run.stack.size() - 1 > at) {
    if (target == 0) return fail(&CProcessor::clock_throw_invalidcopy);
    --target;
    VARIANT& ref = m_run.stack[target];
    if (ref.vt != (VT_BYREF | VT_VARIANT) || !ref.pvarVal) return fail(&CProcessor::clock_throw_invalidcopy);
    VARIANT* variable = ref.pvarVal;
    VARIANT& source = m_run.stack.back();
    if (source.vt == (VT_BYREF | VT_VARIANT)) {
      if (source.pvarVal != variable) {
        VARIANT copy;
        VariantInit(&copy);
        HRESULT hr = VariantCopy(&copy, follow(&source));
        if (FAILED(hr)) throw _com_error(hr);
        copy.wReserved1 = VTX_NONE;
        variant_clear_fast(variable);
        std::memcpy(variable, &copy, sizeof(VARIANT));
      }
    } else {
      variant_clear_fast(variable);
      std::memcpy(variable, &source, sizeof(VARIANT));
      if (variable->wReserved1 == VTX_LITERAL) variable->wReserved1 = VTX_NONE;
      source.vt = VT_EMPTY;
    }
    m_run.stack.pop_back();
  }
  m_run.stack.pop_back();  // the instruction itself
  return true;
}

namespace {

// The two operands around the instruction at `at`, each object replaced by
// its default value; false (with the error mode set) when that failed.
bool resolve_operands(CProcessor& p, std::size_t at) { return p.operand_value(at - 1) && p.operand_value(at + 1); }

// An array stands for no single value: as an operand it is a type mismatch,
// refused before the Automation function, which would report a conversion
// it does not handle and fail with a code that reads as an internal error.
bool refuse_array(CProcessor& p, const VARIANT* a, const VARIANT* b = nullptr) {
  if (!(a->vt & VT_ARRAY) && !(b && (b->vt & VT_ARRAY))) return false;
  p.m_run.m_err->m_hr = DISP_E_TYPEMISMATCH;
  return true;
}

// Applies a two-operand Automation function to the operands around the
// instruction at `at`; false (with the stack unchanged) on failure.
// The arithmetic operators take objects as their values and give Null for
// Null; "&" converts objects itself.
bool apply_binary(CProcessor& p, std::size_t at, BinaryFn fn, bool arithmetic = true) {
  if (at == 0 || at + 1 >= p.m_run.stack.size() || !is_operand(p.m_run.stack[at - 1]))
    return p.fail(&CProcessor::clock_throw_runtime);
  if (arithmetic && !resolve_operands(p, at)) return false;
  VARIANT* left = CProcessor::follow(&p.m_run.stack[at - 1]);
  VARIANT* right = CProcessor::follow(&p.m_run.stack[at + 1]);
  if (refuse_array(p, left, right)) return p.fail(&CProcessor::clock_throw_);
  VARIANT result;
  std::memset(&result, 0, sizeof(result));
  HRESULT hr = arithmetic && null_arithmetic(*left, *right, &result) ? S_OK : fn(left, right, &result);
  p.m_run.m_err->m_hr = hr;
  if (FAILED(hr)) {
    VariantClear(&result);
    return p.fail(&CProcessor::clock_throw_);
  }
  result.wReserved1 = VTX_NONE;
  p.pop_to(at - 1);
  p.push_value(result);
  return true;
}

// An operand of "\\" as a whole number: integers of every width as they are,
// doubles and numeric texts rounded half to even, booleans and Empty as
// their integer. A text that is no number, a date, an object is the wrong
// type; Null fails as in the other operators.
HRESULT whole_operand(const VARIANT* v, int64_t* out) {
  _variant_t n;
  switch (v->vt) {
    case VT_UI1:
      *out = v->bVal;
      return S_OK;
    case VT_I2:
      *out = v->iVal;
      return S_OK;
    case VT_I4:
    case VT_I8:
      *out = v->llVal;
      return S_OK;
    case VT_EMPTY:
    case VT_BOOL:
    case VT_BSTR:
      // A text that reads as an integer is that integer, exactly.
      if (SUCCEEDED(VariantChangeType(&n, v, 0, VT_I8))) {
        *out = n.llVal;
        return S_OK;
      }
      if (v->vt != VT_BSTR) return E_INVALIDARG;
      break;
    case VT_R4:
    case VT_R8:
      break;
    case VT_NULL:
      return E_INVALIDARG;
    default:
      return DISP_E_TYPEMISMATCH;
  }
  HRESULT hr = VariantChangeType(&n, v, 0, VT_R8);
  if (FAILED(hr)) return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
  return round_half_even(n.dblVal, out) ? S_OK : DISP_E_OVERFLOW;
}

// "\\": both operands rounded to whole numbers, the quotient truncated toward
// zero, a VT_I8.
HRESULT integer_divide(VARIANT* left, VARIANT* right, VARIANT* result) {
  int64_t a = 0, b = 0;
  HRESULT hr = whole_operand(left, &a);
  if (SUCCEEDED(hr)) hr = whole_operand(right, &b);
  if (FAILED(hr)) return hr;
  if (b == 0) return DISP_E_DIVBYZERO;
  // -2^63 by -1 is 2^63, one beyond the 64-bit range.
  if (b == -1 && a == INT64_MIN) return DISP_E_OVERFLOW;
  result->vt = VT_I8;
  result->llVal = a / b;
  return S_OK;
}

}  // namespace

namespace {

// The same for two VT_I8 operands, or a Double beside a number, with the
// fast paths on: the quick case of fused statements (quick_number_op), which
// gives the VARIANT the Automation function gives (and declines, to it,
// wherever that one could fail).
template <FusedStatement::Op kOp>
bool apply_integer_binary(CProcessor& p, std::size_t at, BinaryFn fn) {
  if (p.m_run.m_fastPaths && at > 0 && at + 1 < p.m_run.stack.size() && is_operand(p.m_run.stack[at - 1])) {
    const VARIANT* left = CProcessor::follow(&p.m_run.stack[at - 1]);
    const VARIANT* right = CProcessor::follow(&p.m_run.stack[at + 1]);
    VARIANT made;
    if (quick_number_op(kOp, *left, *right, &made)) {
      p.m_run.m_err->m_hr = S_OK;
      p.pop_to(at - 1);
      std::memcpy(static_cast<VARIANT*>(&p.m_run.stack.emplace_back()), &made, sizeof made);
      return true;
    }
  }
  return apply_binary(p, at, fn);
}

}  // namespace

bool CProcessor::INST_op_plus(VARIANT* e) {
  return apply_integer_binary<FusedStatement::Add>(*this, index_of(e), VarAdd);
}
bool CProcessor::INST_op_minus(VARIANT* e) {
  return apply_integer_binary<FusedStatement::Subtract>(*this, index_of(e), VarSub);
}
bool CProcessor::INST_op_hat(VARIANT* e) { return apply_binary(*this, index_of(e), VarPow); }
bool CProcessor::INST_op_aster(VARIANT* e) {
  return apply_integer_binary<FusedStatement::Multiply>(*this, index_of(e), VarMul);
}
bool CProcessor::INST_op_slash(VARIANT* e) { return apply_binary(*this, index_of(e), VarDiv); }
bool CProcessor::INST_op_mod(VARIANT* e) {
  return apply_integer_binary<FusedStatement::Modulo>(*this, index_of(e), VarMod);
}
bool CProcessor::INST_op_backslash(VARIANT* e) {
  return apply_integer_binary<FusedStatement::IntDivide>(*this, index_of(e), integer_divide);
}

namespace {

// The entry whose operator runs now, if the program still holds it.
const CodeEntry* running_entry(const CProcessor& p) noexcept {
  return p.m_run.m_pc > 0 && p.m_run.m_pc - 1 < p.m_run.m_pp->code.size() ? &p.m_run.m_pp->code[p.m_run.m_pc - 1]
                                                                          : nullptr;
}

}  // namespace

bool CProcessor::INST_op_amp(VARIANT* e) {
  std::size_t at = index_of(e);
  // A held chain taken by anything but the next "&" or the assignment is
  // first made the one text the entries hold there.
  if (at >= 2 && is_append_tail(m_run.stack[at - 1]) && !continues_append()) {
    join_held_append(at - 1);
    --at;
  }
  if (m_run.m_fastPaths && at > 0 && at + 2 == m_run.stack.size()) {
    VARIANT* right = follow(&m_run.stack[at + 1]);
    if (joins_plainly(right->vt)) {
      VARIANT& left = m_run.stack[at - 1];
      // A text made by the expression itself (the result of an earlier "&", a
      // literal's copy, a call's result) belongs to nobody else.
      VARIANT* text = is_operand(left) && left.vt == VT_BSTR ? &left : nullptr;
      VARIANT* variable = text ? nullptr : appended_variable(at);
      if (variable) {
        const CodeEntry* running = running_entry(*this);
        // At the statement end the assignment that runs next stores the
        // result into V, so V's own text grows in place. The left operand
        // stays, a reference to V that the assignment then stores into V
        // itself, which changes nothing.
        if (running && (running->facts & kEndsStatement)) text = variable;
        // Reduced by the next "&": the chain goes on to the assignment
        // unless another operator takes it (which joins it first).
        else if (running && running->word == Word::Concat && hold_append(at, variable, right))
          return true;
      }
      if (text) {
        // The result appends to text that is its own: no copy of what is there.
        WORD mark = text->wReserved2 == kAppendTail ? kAppendTail : WORD{0};
        HRESULT hr = VarCatAppend(text, right);
        m_run.m_err->m_hr = hr;
        if (FAILED(hr)) return fail(&CProcessor::clock_throw_);
        text->wReserved1 = text->wReserved3 = 0;
        text->wReserved2 = mark;
        pop_to(at);
        ++m_run.m_inPlaceAppends;
        return true;
      }
    }
  }
  // VarCat turns an object into the text of its default value itself.
  if (!apply_binary(*this, at, VarCat, false)) return false;
  // The chain's own text took the operand (Null, a Bool, an object's
  // default value) as the whole chain would: it stays the chain's text.
  if (at >= 2 && m_run.stack[at - 2].wReserved2 == kHeldText && m_run.stack[at - 2].vt == VT_BSTR &&
      m_run.stack[at - 2].wReserved1 == VTX_NONE) {
    if (m_run.stack.back().vt == VT_BSTR)
      m_run.stack.back().wReserved2 = kAppendTail;
    else
      join_held_append(at - 1);
  }
  return true;
}

bool CProcessor::continues_append() const noexcept {
  const CodeEntry* running = running_entry(*this);
  return running && (running->word == Word::Concat || (running->facts & kEndsStatement));
}

VARIANT* CProcessor::appended_variable(std::size_t at) const noexcept {
  if (at < 3) return nullptr;
  const VARIANT& left = m_run.stack[at - 1];
  if (left.wReserved1 != VTX_NONE || left.vt != (VT_BYREF | VT_VARIANT) || !left.pvarVal ||
      left.pvarVal->vt != VT_BSTR)
    return nullptr;
  const VARIANT& copy = m_run.stack[at - 2];
  const VARIANT& target = m_run.stack[at - 3];
  if (!is_inst(copy, Inst::op_copy) || copy.wReserved2 != 0) return nullptr;
  if (target.vt != (VT_BYREF | VT_VARIANT) || target.pvarVal != left.pvarVal) return nullptr;
  return left.pvarVal;
}

bool CProcessor::hold_append(std::size_t at, VARIANT* variable, VARIANT* right) {
  // The held chain takes one entry more than the entries' own: never near the bound.
  if (2 * m_run.stack.size() > m_run.stack.capacity()) return false;
  VARIANT tail;
  BSTR held = hold_text(variable, right, &tail);
  if (!held) return false;
  VARIANT& left = m_run.stack[at - 1];
  left.vt = VT_BSTR;
  left.bstrVal = held;
  left.wReserved2 = kHeldText;
  left.wReserved3 = 0;
  tail.wReserved2 = kAppendTail;
  tail.wReserved3 = 0;
  pop_to(at + 1);
  std::memcpy(static_cast<VARIANT*>(&m_run.stack[at]), &tail, sizeof(VARIANT));
  m_run.m_err->m_hr = S_OK;
  ++m_run.m_inPlaceAppends;
  return true;
}

namespace {

// VarCat with a borrowed text on the left: the text stays its owner's. The
// result has room for `room` more characters (appends to come).
HRESULT cat_onto_text(BSTR text, const VARIANT* operand, VARIANT* out, unsigned room = 0) {
  VARIANT left;
  VariantInit(&left);
  left.vt = VT_BSTR;
  left.bstrVal = text;
  VariantInit(out);
  return room ? VarCatReserve(&left, const_cast<VARIANT*>(operand), out, room)
              : VarCat(&left, const_cast<VARIANT*>(operand), out);
}

}  // namespace

BSTR CProcessor::hold_text(const VARIANT* variable, const VARIANT* operand, VARIANT* tail, unsigned room) {
  // The chain's own text first: a failure there is the operator's, with nothing held.
  if (FAILED(cat_onto_text(nullptr, operand, tail, room))) return nullptr;
  tail->wReserved1 = VTX_NONE;
  BSTR held = SysHoldString(variable->bstrVal);
  if (!held) VariantClear(tail);
  return held;
}

void CProcessor::join_held(BSTR held, const VARIANT* tail, VARIANT* into) {
  if (into->vt == VT_BSTR && into->bstrVal == held) {
    // Untouched meanwhile: V is again the text's only owner and grows in place.
    SysFreeString(held);
    HRESULT hr = VarCatAppend(into, const_cast<VARIANT*>(tail));
    if (FAILED(hr)) throw _com_error(hr);
    return;
  }
  VARIANT joined;
  HRESULT hr = cat_onto_text(held, tail, &joined);
  SysFreeString(held);
  if (FAILED(hr)) throw _com_error(hr);
  joined.wReserved1 = joined.wReserved2 = joined.wReserved3 = 0;
  variant_clear_fast(into);
  std::memcpy(into, &joined, sizeof(VARIANT));
}

void CProcessor::join_held_append(std::size_t tail) {
  // The held text and the chain's text become the one value the entries
  // hold at the held text's place; what is above moves down one entry.
  VARIANT& held = m_run.stack[tail - 1];
  BSTR text = held.bstrVal;
  held.vt = VT_EMPTY;
  join_held(text, &m_run.stack[tail], &m_run.stack[tail]);
  std::size_t size = m_run.stack.size();
  for (std::size_t k = tail - 1; k + 1 < size; ++k)
    std::memcpy(static_cast<VARIANT*>(&m_run.stack[k]), &m_run.stack[k + 1], sizeof(VARIANT));
  m_run.stack[size - 1].vt = VT_EMPTY;
  pop_to(size - 1);
}

void CProcessor::store_held_append(std::size_t assign) {
  VARIANT& held = m_run.stack[assign + 1];
  BSTR text = held.bstrVal;
  held.vt = VT_EMPTY;
  join_held(text, &m_run.stack[assign + 2], m_run.stack[assign - 1].pvarVal);
  pop_to(assign);
}

namespace {

bool apply_sign(CProcessor& p, std::size_t at, long long sign) {
  if (at + 1 >= p.m_run.stack.size()) return p.fail(&CProcessor::clock_throw_runtime);
  if (!p.operand_value(at + 1)) return false;
  VARIANT constant;
  VariantInit(&constant);
  constant.vt = VT_I8;
  constant.llVal = sign;
  VARIANT* operand = CProcessor::follow(&p.m_run.stack[at + 1]);
  if (refuse_array(p, operand)) return p.fail(&CProcessor::clock_throw_);
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = null_arithmetic(*operand, *operand, &result) ? S_OK : VarMul(&constant, operand, &result);
  p.m_run.m_err->m_hr = hr;
  if (FAILED(hr)) {
    VariantClear(&result);
    return p.fail(&CProcessor::clock_throw_);
  }
  result.wReserved1 = VTX_NONE;
  p.pop_to(at);
  p.push_value(result);
  return true;
}

// Prefix step: the operand is above the instruction.
bool apply_prefix_step(CProcessor& p, std::size_t at, BinaryFn fn) {
  if (at + 1 >= p.m_run.stack.size()) return p.fail(&CProcessor::clock_throw_runtime);
  VARIANT one;
  VariantInit(&one);
  one.vt = VT_I8;
  one.llVal = 1;
  VARIANT* operand = CProcessor::follow(&p.m_run.stack[at + 1]);
  if (refuse_array(p, operand)) return p.fail(&CProcessor::clock_throw_);
  VARIANT sum;
  VariantInit(&sum);
  HRESULT hr = fn(operand, &one, &sum);
  p.m_run.m_err->m_hr = hr;
  if (FAILED(hr)) {
    VariantClear(&sum);
    return p.fail(&CProcessor::clock_throw_);
  }
  sum.wReserved1 = operand->wReserved1 == VTX_LITERAL ? WORD{VTX_NONE} : operand->wReserved1;
  VariantClear(operand);
  std::memcpy(operand, &sum, sizeof(VARIANT));
  // A value operand (no variable) is cleared by the pop: the result is Empty.
  bool is_reference = p.m_run.stack[at + 1].vt == (VT_BYREF | VT_VARIANT);
  VARIANT copy;
  VariantInit(&copy);
  if (is_reference) {
    hr = VariantCopy(&copy, operand);
    if (FAILED(hr)) throw _com_error(hr);
  }
  copy.wReserved1 = VTX_NONE;
  p.pop_to(at);
  p.push_value(copy);
  return true;
}

// Postfix step: the operand is below the instruction; the old value is the result.
bool apply_postfix_step(CProcessor& p, std::size_t at, BinaryFn fn) {
  if (at == 0) return p.fail(&CProcessor::clock_throw_runtime);
  VARIANT* operand = CProcessor::follow(&p.m_run.stack[at - 1]);
  if (refuse_array(p, operand)) return p.fail(&CProcessor::clock_throw_);
  VARIANT old;
  VariantInit(&old);
  HRESULT hr = VariantCopy(&old, operand);
  if (FAILED(hr)) throw _com_error(hr);
  old.wReserved1 = VTX_NONE;
  VARIANT one;
  VariantInit(&one);
  one.vt = VT_I8;
  one.llVal = 1;
  VARIANT sum;
  VariantInit(&sum);
  hr = fn(operand, &one, &sum);
  p.m_run.m_err->m_hr = hr;
  if (FAILED(hr)) {
    VariantClear(&sum);
    VariantClear(&old);
    return p.fail(&CProcessor::clock_throw_);
  }
  sum.wReserved1 = VTX_NONE;
  VariantClear(operand);
  std::memcpy(operand, &sum, sizeof(VARIANT));
  p.pop_to(at - 1);
  p.push_value(old);
  return true;
}

}  // namespace

bool CProcessor::INST_op_plus1(VARIANT* e) { return apply_sign(*this, index_of(e), 1); }
bool CProcessor::INST_op_minus1(VARIANT* e) { return apply_sign(*this, index_of(e), -1); }
bool CProcessor::INST_op_incR(VARIANT* e) { return apply_prefix_step(*this, index_of(e), VarAdd); }
bool CProcessor::INST_op_decR(VARIANT* e) { return apply_prefix_step(*this, index_of(e), VarSub); }
bool CProcessor::INST_op_incL(VARIANT* e) { return apply_postfix_step(*this, index_of(e), VarAdd); }
bool CProcessor::INST_op_decL(VARIANT* e) { return apply_postfix_step(*this, index_of(e), VarSub); }

namespace {

bool apply_compare(CProcessor& p, std::size_t at, Relation how) {
  if (at == 0 || at + 1 >= p.m_run.stack.size() || !is_operand(p.m_run.stack[at - 1]))
    return p.fail(&CProcessor::clock_throw_runtime);
  if (!resolve_operands(p, at)) return false;
  if (refuse_array(p, CProcessor::follow(&p.m_run.stack[at - 1]), CProcessor::follow(&p.m_run.stack[at + 1])))
    return p.fail(&CProcessor::clock_throw_);
  WrittenComparison c = compare_as_written(CProcessor::follow(&p.m_run.stack[at - 1]),
                                           CProcessor::follow(&p.m_run.stack[at + 1]));
  if (c.converted) {
    p.m_run.m_err->m_hr = c.conversion;
    if (FAILED(c.conversion)) return p.fail(&CProcessor::clock_throw_);
  }
  VARIANT result;
  comparison_result(how, c.answer, &result);
  p.pop_to(at - 1);
  p.push_value(result);
  return true;
}

// Pops the two operands of the instruction at `at` and pushes a boolean.
bool push_truth(CProcessor& p, std::size_t at, bool truth) {
  VARIANT result;
  VariantInit(&result);
  result.vt = VT_BOOL;
  result.llVal = truth ? -1 : 0;
  p.pop_to(at - 1);
  p.push_value(result);
  return true;
}

}  // namespace

bool CProcessor::INST_op_lthan(VARIANT* e) { return apply_compare(*this, index_of(e), Relation::Less); }
bool CProcessor::INST_op_gthan(VARIANT* e) { return apply_compare(*this, index_of(e), Relation::Greater); }
bool CProcessor::INST_op_lethan(VARIANT* e) { return apply_compare(*this, index_of(e), Relation::LessEqual); }
bool CProcessor::INST_op_gethan(VARIANT* e) { return apply_compare(*this, index_of(e), Relation::GreaterEqual); }
bool CProcessor::INST_op_neq(VARIANT* e) { return apply_compare(*this, index_of(e), Relation::NotEqual); }
bool CProcessor::INST_op_equal(VARIANT* e) { return apply_compare(*this, index_of(e), Relation::Equal); }

bool CProcessor::INST_op_triequal(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at == 0 || at + 1 >= m_run.stack.size()) return fail(&CProcessor::clock_throw_runtime);
  return push_truth(*this, at, strictly_equal(follow(&m_run.stack[at - 1]), follow(&m_run.stack[at + 1])));
}

bool CProcessor::INST_op_trineq(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at == 0 || at + 1 >= m_run.stack.size()) return fail(&CProcessor::clock_throw_runtime);
  return push_truth(*this, at, !strictly_equal(follow(&m_run.stack[at - 1]), follow(&m_run.stack[at + 1])));
}

bool CProcessor::INST_op_is(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at == 0 || at + 1 >= m_run.stack.size()) return fail(&CProcessor::clock_throw_runtime);
  const VARIANT* a = follow(&m_run.stack[at - 1]);
  const VARIANT* b = follow(&m_run.stack[at + 1]);
  return push_truth(*this, at, a->vt == VT_DISPATCH && b->vt == VT_DISPATCH && a->pdispVal == b->pdispVal);
}

namespace {

// Not, And, Or, Xor, Eqv and Imp take each object's default value; what
// they make of the values is the dialect's logic (logic_values.h). Only a
// failure sets the Err object's last status.
bool apply_logic(CProcessor& p, std::size_t at, LogicOp op) {
  if (at == 0 || at + 1 >= p.m_run.stack.size() || !is_operand(p.m_run.stack[at - 1]))
    return p.fail(&CProcessor::clock_throw_runtime);
  if (!resolve_operands(p, at)) return false;
  VARIANT result;
  HRESULT hr = logic_binary(op, *CProcessor::follow(&p.m_run.stack[at - 1]),
                            *CProcessor::follow(&p.m_run.stack[at + 1]), &result);
  if (FAILED(hr)) {
    p.m_run.m_err->m_hr = hr;
    return p.fail(&CProcessor::clock_throw_);
  }
  p.pop_to(at - 1);
  p.push_value(result);
  return true;
}

}  // namespace

bool CProcessor::INST_op_not(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at + 1 >= m_run.stack.size()) return fail(&CProcessor::clock_throw_runtime);
  if (!operand_value(at + 1)) return false;
  VARIANT result;
  HRESULT hr = logic_not(*follow(&m_run.stack[at + 1]), &result);
  if (FAILED(hr)) {
    m_run.m_err->m_hr = hr;
    return fail(&CProcessor::clock_throw_);
  }
  pop_to(at);
  push_value(result);
  return true;
}

bool CProcessor::INST_op_and(VARIANT* e) { return apply_logic(*this, index_of(e), LogicOp::And); }
bool CProcessor::INST_op_or(VARIANT* e) { return apply_logic(*this, index_of(e), LogicOp::Or); }
bool CProcessor::INST_op_xor(VARIANT* e) { return apply_logic(*this, index_of(e), LogicOp::Xor); }
bool CProcessor::INST_op_eqv(VARIANT* e) { return apply_logic(*this, index_of(e), LogicOp::Eqv); }
bool CProcessor::INST_op_imp(VARIANT* e) { return apply_logic(*this, index_of(e), LogicOp::Imp); }

namespace {

// A whole-number counter stepped past the 64-bit range. The sum is a double,
// and the nearest one may equal the limit itself (-2^63 - 1 rounds to -2^63):
// the counter is put one double further out, so that it compares beyond
// every whole number and the loop ends instead of stepping in place.
bool step_past_the_range(VARIANT* variable, const VARIANT* step, VARIANT* sum) {
  if (!is_integer_of_any_width(variable->vt) || !is_integer_of_any_width(step->vt)) return false;
  const int64_t a = integer_value(*variable), b = integer_value(*step);
  int64_t exact;
  if (!__builtin_add_overflow(a, b, &exact)) return false;
  const double outward = b > 0 ? HUGE_VAL : -HUGE_VAL;
  sum->vt = VT_R8;
  sum->dblVal = std::nextafter(static_cast<double>(a) + static_cast<double>(b), outward);
  return true;
}

// A counter stepped past the double range (the sum, as an operator, is an
// overflow that stores nothing): the counter takes the infinite sum, which
// compares beyond every limit, so the loop ends instead of stepping in place.
bool step_past_the_doubles(const VARIANT* variable, const VARIANT* step, VARIANT* sum) {
  auto number = [](const VARIANT* v, double* out) {
    if (is_integer_of_any_width(v->vt))
      *out = static_cast<double>(integer_value(*v));
    else if (v->vt == VT_R8)
      *out = v->dblVal;
    else if (v->vt == VT_R4)
      *out = v->fltVal;
    else
      return false;
    return true;
  };
  double a, b;
  if (!number(variable, &a) || !number(step, &b) || std::isfinite(a + b)) return false;
  sum->vt = VT_R8;
  sum->dblVal = a + b;
  return true;
}

}  // namespace

bool CProcessor::INST_op_step(VARIANT* e) {
  std::size_t at = index_of(e);
  if (at < 3) return fail(&CProcessor::clock_throw_runtime);
  VARIANT* variable = follow(&m_run.stack[at - 3]);
  VARIANT* step = follow(&m_run.stack[at - 1]);
  VARIANT sum;
  VariantInit(&sum);
  if (step_past_the_range(variable, step, &sum) || SUCCEEDED(VarAdd(variable, step, &sum)) ||
      step_past_the_doubles(variable, step, &sum)) {
    sum.wReserved1 = VTX_NONE;
    VariantClear(variable);
    std::memcpy(variable, &sum, sizeof(VARIANT));
  }
  pop_to(at);
  ++m_run.m_pc;
  return true;
}

// ")" of a group: the value inside takes the group's place. A variable in
// parentheses is its value, not the variable (`Call AddOne((v))` passes v by
// value); its text becomes a second owner of the characters, not a copy.
bool CProcessor::INST_op_parenL(VARIANT* e) {
  std::size_t at = index_of(e);
  for (std::size_t i = at; i + 1 < m_run.stack.size(); ++i) {
    std::memcpy(static_cast<VARIANT*>(&m_run.stack[i]), static_cast<VARIANT*>(&m_run.stack[i + 1]), sizeof(VARIANT));
    m_run.stack[i + 1].vt = VT_EMPTY;
    m_run.stack[i + 1].wReserved1 = VTX_NONE;
  }
  m_run.stack.pop_back();
  if (at + 1 == m_run.stack.size()) {
    VARIANT& inside = m_run.stack[at];
    if (inside.vt == (VT_BYREF | VT_VARIANT) && inside.wReserved1 == VTX_NONE && inside.pvarVal) {
      VARIANT copy;
      HRESULT hr = hold_value(*follow(&inside), &copy);
      if (FAILED(hr)) throw _com_error(hr);
      std::memcpy(&inside, &copy, sizeof(VARIANT));
    }
  }
  return false;
}
