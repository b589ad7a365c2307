// What the parts of the fused runner's computed expressions share: the values
// of a computed expression and their operators, a run's record (ComputeRun),
// the stack held aside below a member call and the values a call takes.
// Private to engine/run/fast/: included by fused_compute.cpp,
// fused_calls.cpp and fused_statements.cpp, never by a header.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/base/array_limits.h"
#include "engine/builtins/builtin_args.h"
#include "engine/builtins/builtins.h"
#include "engine/run/described_call.h"
#include "engine/run/err_object.h"
#include "engine/run/fast/fused_run_shared.h"
#include "engine/base/integer_values.h"
#include "engine/base/logic_values.h"
#include "engine/run/fast/run_access_forward.h"
#include "engine/base/values.h"
#include "engine/builtins/vbscript_library.h"

// Each part uses some of these helpers: one left unused in a part is no fault.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"

// A computed expression's values, the stack they make and what its
// operators leave: members of ComputeRun, so of a named namespace.
namespace fused_values {

// One value of a computed expression: a result the expression owns, or a
// value read where it lies (a variable, a literal of the program).
struct Computed {
  VARIANT own;          // the value, while owned
  VARIANT* at;          // where it is read: &own, a variable or a literal
  const VARIANT* slot;  // a variable's slot, as its reference is pushed; else null
  bool literal;         // written in the program: a comparison converts by it
  uint8_t step;         // a variable's: the step that read it, to find it again
  bool owned() const { return at == &own; }
};

// The values of a computed expression; what is still owned is released
// when the step ends, whichever way.
struct ComputeStack {
  Computed values[kFusedMaxSteps];
  std::size_t depth = 0;
  ComputeStack() = default;
  ComputeStack(const ComputeStack&) = delete;
  ComputeStack& operator=(const ComputeStack&) = delete;
  ~ComputeStack() {
    while (depth) drop();
  }
  Computed& top(std::size_t down = 0) { return values[depth - 1 - down]; }
  void drop() {
    Computed& v = values[--depth];
    // Numbers, dates, Empty and Null hold nothing to free.
    if (v.owned() && v.own.vt >= VT_BSTR) release(&v.own);
  }
  // A text, the commonest value dropped (the pieces of a chain), is freed
  // without VariantClear's dispatch on the type. Out of line, as the
  // general release is, so that the step loop stays as it was.
  [[gnu::noinline]] static void release(VARIANT* v) {
    if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
      v->vt = VT_EMPTY;
    } else {
      variant_clear_fast(v);
    }
  }
  // Replaces the top `count` values with a result (moved out of `result`).
  void replace(std::size_t count, VARIANT& result) {
    while (count--) drop();
    Computed& v = values[depth++];
    std::memcpy(&v.own, &result, sizeof(VARIANT));
    v.at = &v.own;
    v.slot = nullptr;
    v.literal = false;
  }
};

// The status an operator leaves in the Err object, kept until the step is
// sure to finish.
struct Status {
  HRESULT hr = S_OK;
  bool set = false;
  void operator=(HRESULT h) {
    hr = h;
    set = true;
  }
};

// The layer's reports of cases it does not handle, held back while a
// computed expression tries its operations: a try that met one is left to
// the entries, which print it once, as they always do.
class HeldGaps {
public:
  HeldGaps() = default;
  HeldGaps(const HeldGaps&) = delete;
  HeldGaps& operator=(const HeldGaps&) = delete;
  ~HeldGaps() { release(); }
  void hold() {
    if (m_holding) return;
    gap_reports_hold();
    m_holding = true;
  }
  // True when an operation tried since the hold met such a case.
  bool release() {
    if (!m_holding) return false;
    m_holding = false;
    return gap_reports_release() != 0;
  }

private:
  bool m_holding = false;
};

}  // namespace fused_values

using fused_values::Computed;
using fused_values::ComputeStack;
using fused_values::HeldGaps;
using fused_values::Status;

namespace {

// Whether an operand's slot is its entry's own value (a literal's, not a
// variable's, whose reference is pushed).
bool entry_value(const FusedStatement::Step& step, const VARIANT* slot, const CodeEntry* code) {
  return step.from == FusedStatement::EntrySlot ||
         (step.from == FusedStatement::FindSlot && slot == &code[step.entry].value);
}

// The value operand step `k` reads, as the computed steps read it: a
// literal's, or a variable's through its reference; null for anything else,
// or a value the operators would not take as it is.
[[gnu::always_inline]] inline const VARIANT* plain_operand(const FusedStatement& f, std::size_t k,
                                                           VARIANT* const* slots, const CodeEntry* code) {
  const FusedStatement::Step& step = f.steps[k];
  if (step.op != FusedStatement::Operand) return nullptr;
  const VARIANT* slot = step.literal ? &code[step.entry].value : slots[1 + k];
  const VARIANT* value = step.literal || entry_value(step, slot, code) ? slot : read_through(slot);
  return value && value->vt != VT_ERROR && releases_plainly(value->vt) ? value : nullptr;
}

// Copies a short text: blocks of four characters, the last one ending at
// the text's end (overlapping the one before it), and a text under four
// characters one by one. memcpy, inlined, starts a string move that costs
// more than such a copy.
inline void copy_text(wchar_t* to, const wchar_t* from, std::size_t n) {
  constexpr std::size_t kBlock = 4;
  if (n < kBlock) {
    if (n > 0) to[0] = from[0];
    if (n > 1) to[1] = from[1];
    if (n > 2) to[2] = from[2];
    return;
  }
  for (std::size_t c = 0; c + kBlock < n; c += kBlock) std::memcpy(to + c, from + c, kBlock * sizeof(wchar_t));
  std::memcpy(to + n - kBlock, from + n - kBlock, kBlock * sizeof(wchar_t));
}

// Appends the text a side gives to `text` (holding `n` characters): a text
// as it stands, a whole number (VT_I8) as its decimal digits, as the
// layer's join writes them. The new count, or kNoRoom for any other value
// or when the result would not fit.
constexpr std::size_t kNoRoom = ~std::size_t{0};
std::size_t join_side(const VARIANT& v, wchar_t* text, std::size_t n) {
  if (v.vt == VT_BSTR) {
    const std::size_t length = SysStringLen(v.bstrVal);
    if (length > kShortJoinChars - n) return kNoRoom;
    copy_text(text + n, v.bstrVal, length);
    return n + length;
  }
  if (v.vt != VT_I8 || kShortJoinChars - n < kWholeNumberChars) return kNoRoom;
  wchar_t digits[kWholeNumberChars];
  const wchar_t* end = digits + kWholeNumberChars;
  const wchar_t* p = write_whole_number(digits + kWholeNumberChars, v.llVal);
  const std::size_t count = static_cast<std::size_t>(end - p);
  copy_text(text + n, p, count);
  return n + count;
}

// The texts and whole numbers of "a & b & \"x\" ..." joined in one block
// made to measure: the text the layer's join and appends make of them,
// without their room and steps. Null, with nothing made, for another value
// or a long result (the layer joins those).
BSTR short_join(const FusedStatement& f, std::size_t from, const VARIANT* a, const VARIANT* b,
                const CodeEntry* code) {
  wchar_t text[kShortJoinChars];
  std::size_t n = join_side(*a, text, 0);
  if (n != kNoRoom) n = join_side(*b, text, n);
  for (std::size_t k = from + 3; n != kNoRoom && k < f.steps.size(); k += 2)
    n = join_side(code[f.steps[k].entry].value, text, n);
  return n == kNoRoom ? nullptr : SysAllocStringLen(text, static_cast<unsigned int>(n));
}

// Whether "a & b" and the steps after it are a join that join_operands (or
// short_join) makes: both operands join plainly, every later pair is a text
// written in the program and "&".
bool join_shape(const FusedStatement& f, std::size_t from, const VARIANT* a, const VARIANT* b,
                const CodeEntry* code) {
  const std::size_t n = f.steps.size();
  if (!joins_plainly(a->vt) || !joins_plainly(b->vt) || (n - from) % 2 == 0) return false;
  for (std::size_t k = from + 3; k < n; k += 2) {
    const FusedStatement::Step& text = f.steps[k];
    if (text.op != FusedStatement::Operand || !text.appended || f.steps[k + 1].op != FusedStatement::Concat ||
        code[text.entry].value.vt != VT_BSTR)
      return false;
  }
  return true;
}

// "a & b" of two operands that join plainly, then each text written in the
// program that the steps after it append ("a & b & \"x\"", join_shape), made
// as the computed steps make it: the first "&" with room for what follows,
// each text appended in place (counted in `appends`). False, with nothing
// made, where the steps would go another way (a result that is not a text
// before an append) or fail.
bool join_operands(const FusedStatement& f, std::size_t from, const VARIANT* a, const VARIANT* b,
                   const CodeEntry* code, VARIANT* made, uint64_t* appends) {
  const std::size_t n = f.steps.size();
  std::memset(made, 0, sizeof(VARIANT));
  HRESULT hr = VarCatReserve(const_cast<VARIANT*>(a), const_cast<VARIANT*>(b), made, f.steps[from + 2].room);
  if (SUCCEEDED(hr) && from + 3 < n && made->vt != VT_BSTR) hr = E_FAIL;
  for (std::size_t k = from + 3; SUCCEEDED(hr) && k < n; k += 2) {
    hr = VarCatAppend(made, const_cast<_variant_t*>(&code[f.steps[k].entry].value));
    made->wReserved1 = made->wReserved2 = made->wReserved3 = 0;
  }
  if (FAILED(hr)) {
    VariantClear(made);
    return false;
  }
  made->wReserved1 = VTX_NONE;
  *appends = (n - from - 3) / 2;
  return true;
}

// A side of a join as join_side takes it, the characters read where they
// lie: a text's own, a whole number's written into `digits`. False where
// join_side gives kNoRoom after `n` characters.
struct JoinPiece {
  const wchar_t* chars;
  std::size_t count;
};
bool join_piece(const VARIANT& v, std::size_t n, wchar_t (&digits)[kWholeNumberChars], JoinPiece* piece) {
  if (v.vt == VT_BSTR) {
    piece->count = SysStringLen(v.bstrVal);
    piece->chars = v.bstrVal;
    return piece->count <= kShortJoinChars - n;
  }
  if (v.vt != VT_I8 || kShortJoinChars - n < kWholeNumberChars) return false;
  piece->chars = write_whole_number(digits + kWholeNumberChars, v.llVal);
  piece->count = static_cast<std::size_t>(digits + kWholeNumberChars - piece->chars);
  return true;
}

// short_join's text for the join `texts` were read for: null where
// short_join gives null. Its length is known before a character is written,
// so the pieces go straight into the text made for it.
BSTR join_with_texts(const PlanRunner::JoinTexts& texts, const VARIANT* a, const VARIANT* b) {
  wchar_t digitsA[kWholeNumberChars], digitsB[kWholeNumberChars];
  JoinPiece first{texts.first, texts.firstChars}, second;
  if (!texts.literalFirst && !join_piece(*a, 0, digitsA, &first)) return nullptr;
  if (!join_piece(*b, first.count, digitsB, &second)) return nullptr;
  const std::size_t n = first.count + second.count;
  // The appended texts one by one fit exactly when they fit together.
  if (texts.tailChars > kShortJoinChars - n) return nullptr;
  BSTR joined = SysAllocStringUnfilled(static_cast<unsigned int>(n + texts.tailChars));
  if (!joined) return nullptr;
  copy_text(joined, first.chars, first.count);
  copy_text(joined + first.count, second.chars, second.count);
  copy_text(joined + n, texts.tail, texts.tailChars);
  return joined;
}

// The types a computed expression takes as they are: none is an object
// (whose default value would run code), an array or a reference; a missing
// argument (VT_ERROR) is left to the words too.
bool computes_plainly(VARTYPE vt) { return vt != VT_ERROR && releases_plainly(vt); }

// The arguments of a built-in called on computed values, as the entries
// would pass them: a variable by reference to its slot, anything else as it
// lies (a result is handed over to the call).
[[gnu::always_inline]] inline void pass_computed(const Computed* given, std::size_t count, VARIANT* args) {
  for (std::size_t a = 0; a < count; ++a) {
    const Computed& v = given[a];
    if (v.slot && !(v.slot->vt & VT_BYREF)) {
      std::memset(&args[a], 0, sizeof(VARIANT));
      args[a].vt = VT_BYREF | VT_VARIANT;
      args[a].pvarVal = const_cast<VARIANT*>(v.slot);
    } else {
      std::memcpy(&args[a], v.slot ? v.slot : v.at, sizeof(VARIANT));
    }
    args[a].wReserved1 = VTX_NONE;
  }
}

// The object a value on the stack holds as a call takes it: a variable's
// through its reference, a result as it lies; null for anything else.
const VARIANT* held_object(const Computed& holder) {
  if (holder.slot) return read_through(holder.slot);
  return holder.owned() ? &holder.own : nullptr;
}

// Hands the held object to the call: a result moves, a variable's object
// gets a reference of its own.
void hand_over_held(Computed& holder, const VARIANT* object) {
  if (object == &holder.own)
    holder.own.vt = VT_EMPTY;
  else
    object->pdispVal->AddRef();
}

// The place of a member's id as the call takes it (the id is taken).
Computed& push_taken_id(ComputeStack& s) {
  Computed& member = s.values[s.depth++];
  member.own.vt = VT_EMPTY;
  member.at = &member.own;
  member.slot = nullptr;
  member.literal = false;
  return member;
}

using BinaryFn = HRESULT (*)(VARIANT*, VARIANT*, VARIANT*);

// An Automation operator on two values, as the operator instructions apply
// it (a result's own kind is a plain value's); false when it fails.
bool automation_binary(BinaryFn fn, Computed& l, Computed& r, VARIANT* result, Status* status) {
  std::memset(result, 0, sizeof(VARIANT));
  HRESULT hr = fn(l.at, r.at, result);
  *status = hr;
  if (FAILED(hr)) {
    VariantClear(result);
    return false;
  }
  result->wReserved1 = VTX_NONE;
  return true;
}

// An arithmetic operator as its instruction applies it: Null on either side
// gives Null, anything else the Automation function's result.
[[gnu::always_inline]] inline bool automation_arithmetic(BinaryFn fn, Computed& l, Computed& r, VARIANT* result,
                                                         Status* status) {
  if (null_arithmetic(*l.at, *r.at, result)) {
    *status = S_OK;
    return true;
  }
  return automation_binary(fn, l, r, result, status);
}

// "&" of two values that join plainly, its text made with room for `room`
// more characters that the rest of its chain appends.
bool join_with_room(Computed& l, Computed& r, unsigned room, VARIANT* result, Status* status) {
  std::memset(result, 0, sizeof(VARIANT));
  HRESULT hr = VarCatReserve(l.at, r.at, result, room);
  *status = hr;
  if (FAILED(hr)) {
    VariantClear(result);
    return false;
  }
  result->wReserved1 = VTX_NONE;
  return true;
}

// The number FormatNumber's short road takes (VarFormatNumberChars): a
// Double or a Currency as it lies, a whole number of any width widened into
// `wide`; null for any other value, which the call itself takes.
inline const VARIANT* short_format_operand(const VARIANT* value, VARIANT& wide) {
  if (value->vt == VT_R8 || value->vt == VT_CY) return value;
  if (!is_integer_of_any_width(value->vt)) return nullptr;
  std::memset(&wide, 0, sizeof wide);
  wide.vt = VT_I8;
  wide.llVal = integer_value(*value);
  return &wide;
}

// +, -, * (and Mod, \\ of whole numbers) applied in place: two VT_I8
// operands as whole numbers, as the instructions do with the fast paths on;
// a double beside a double or a whole number of any width as the double the
// Automation function's own quick case gives ("i * 1.25", "price * CLng(q)"). False, with nothing made,
// for anything else. Nothing here reports a case the layer does not handle.
// Inlined into the statements of numbers alone (fused_pair_compute,
// fused_numbers_compute), which do little else; the computed walk calls
// quick_arithmetic, which keeps its frame small.
[[gnu::always_inline]] inline bool quick_arithmetic_here(FusedStatement::Op op, const VARIANT* l, const VARIANT* r,
                                                         VARIANT* result, Status* status) {
  if (!quick_number_op(op, *l, *r, result)) return false;
  *status = S_OK;
  return true;
}

bool quick_arithmetic(FusedStatement::Op op, const VARIANT* l, const VARIANT* r, VARIANT* result, Status* status) {
  return quick_arithmetic_here(op, l, r, result, status);
}

// CDbl of a Double or a whole number and CLng of a whole number within its
// range: the value the built-in gives, made in place (a row's cells are
// converted one by one). False, with nothing made, for anything else, which
// the call takes; nothing here can fail or report.
constexpr DISPID kCDbl = 64, kCLng = 66, kCStr = 69;

bool converts_at_once(DISPID id, const VARIANT& v, VARIANT* result) {
  if (id == kCDbl && (v.vt == VT_R8 || v.vt == VT_I8)) {
    std::memset(result, 0, sizeof(VARIANT));
    result->vt = VT_R8;
    result->dblVal = v.vt == VT_R8 ? v.dblVal : static_cast<double>(v.llVal);
    return true;
  }
  if (id == kCLng && (v.vt == VT_I8 || v.vt == VT_I4) && v.llVal >= INT32_MIN && v.llVal <= INT32_MAX) {
    std::memset(result, 0, sizeof(VARIANT));
    result->vt = VT_I4;
    result->llVal = v.llVal;
    return true;
  }
  return false;
}

// The arithmetic operators: the quick cases in place, anything else by the
// Automation function.
bool arithmetic(FusedStatement::Op op, Computed& l, Computed& r, VARIANT* result, Status* status) {
  if (quick_arithmetic(op, l.at, r.at, result, status)) return true;
  switch (op) {
    case FusedStatement::Add:
      return automation_arithmetic(VarAdd, l, r, result, status);
    case FusedStatement::Subtract:
      return automation_arithmetic(VarSub, l, r, result, status);
    case FusedStatement::Multiply:
      return automation_arithmetic(VarMul, l, r, result, status);
    case FusedStatement::Modulo:
      return automation_arithmetic(VarMod, l, r, result, status);
    default:
      // "\\" of other values rounds them first: left to its instruction.
      return false;
  }
}

// A comparison as its instruction makes it: a number or a text written in
// the program converts the other side.
bool comparison(FusedStatement::Op op, Computed& l, Computed& r, VARIANT* result, Status* status) {
  VARIANT left_literal, right_literal;
  VARIANT* left = l.at;
  VARIANT* right = r.at;
  // A literal is read as its pushed copy: the same value, marked as written.
  if (l.literal) {
    std::memcpy(&left_literal, l.at, sizeof(VARIANT));
    left_literal.wReserved1 = VTX_LITERAL;
    left = &left_literal;
  }
  if (r.literal) {
    std::memcpy(&right_literal, r.at, sizeof(VARIANT));
    right_literal.wReserved1 = VTX_LITERAL;
    right = &right_literal;
  }
  WrittenComparison c = compare_as_written(left, right);
  if (c.converted) {
    *status = c.conversion;
    if (FAILED(c.conversion)) return false;
  }
  // The comparisons stand in the same order as the relations.
  static_assert(FusedStatement::Equal - FusedStatement::Less == static_cast<int>(Relation::Equal));
  comparison_result(static_cast<Relation>(op - FusedStatement::Less), c.answer, result);
  return true;
}

// The logical operators as their instructions apply them.
constexpr LogicOp logic_op(FusedStatement::Op op) noexcept {
  switch (op) {
    case FusedStatement::Or:
      return LogicOp::Or;
    case FusedStatement::Xor:
      return LogicOp::Xor;
    case FusedStatement::Eqv:
      return LogicOp::Eqv;
    case FusedStatement::Imp:
      return LogicOp::Imp;
    default:
      return LogicOp::And;
  }
}

bool binary(FusedStatement::Op op, Computed& l, Computed& r, VARIANT* result, Status* status) {
  switch (op) {
    case FusedStatement::Add:
    case FusedStatement::Subtract:
    case FusedStatement::Multiply:
    case FusedStatement::Modulo:
    case FusedStatement::IntDivide:
      return arithmetic(op, l, r, result, status);
    case FusedStatement::Divide:
      return automation_arithmetic(VarDiv, l, r, result, status);
    case FusedStatement::Power:
      return automation_arithmetic(VarPow, l, r, result, status);
    case FusedStatement::Concat:
      return automation_binary(VarCat, l, r, result, status);
    case FusedStatement::And:
    case FusedStatement::Or:
    case FusedStatement::Xor:
    case FusedStatement::Eqv:
    case FusedStatement::Imp: {
      // Only a failure sets the status, as the instructions leave it.
      const HRESULT hr = logic_binary(logic_op(op), *l.at, *r.at, result);
      if (FAILED(hr)) *status = hr;
      return SUCCEEDED(hr);
    }
    default:
      return comparison(op, l, r, result, status);
  }
}

bool prefix(FusedStatement::Op op, Computed& v, VARIANT* result, Status* status) {
  if (op == FusedStatement::Not) {
    const HRESULT hr = logic_not(*v.at, result);
    if (FAILED(hr)) *status = hr;
    return SUCCEEDED(hr);
  }
  VariantInit(result);
  if (null_arithmetic(*v.at, *v.at, result)) {
    *status = S_OK;
    return true;
  }
  VARIANT sign;
  VariantInit(&sign);
  sign.vt = VT_I8;
  sign.llVal = op == FusedStatement::Negate ? -1 : 1;
  HRESULT hr = VarMul(&sign, v.at, result);
  *status = hr;
  if (FAILED(hr)) {
    VariantClear(result);
    return false;
  }
  result->wReserved1 = VTX_NONE;
  return true;
}

}  // namespace

// One run of a computed expression: its values, and what it leaves behind
// (the status, an argument's position, the counters) kept until it is sure
// to finish.
struct PlanRunner::ComputeRun {
  ComputeStack s;
  HeldGaps gaps;
  Status status;
  UINT arg_err = 0;
  uint64_t calls = 0;     // built-ins called
  uint64_t appends = 0;   // "&" steps that appended in place
  bool appended = false;  // the last "&" appended to the variable assigned
  // A member of another object was called: from then on the run cannot be
  // declined, and what it cannot apply itself is left to the instruction
  // or to the entries, on the stack they would hold.
  bool called = false;
  // After a call, the variables are found again as they are read.
  bool stale = false;
  // A body computed without an activation (compute_getter): it declines
  // rather than call anything but a text member, which leaves `called`
  // unset, so that a step failing after it declines too and the call is
  // made again the usual way (a text member changes nothing).
  bool frameless = false;
  // The statement's script procedure was found, before anything ran, to
  // run from inside it whatever is called before it (nest_assured).
  bool nests = false;
  // The first "&" of a chain held the target's text (hold_append): the
  // value at the bottom is the rest of the chain.
  BSTR held = nullptr;
  // While the chain is laid down for the entries as they hold it, where the
  // stack holds the held text (0: it is not laid down).
  std::size_t held_at = 0;
  // A chain's text not made yet: from its first "&" (one with room for
  // the rest) the texts it joins are kept in order, texts written in the
  // program and texts the expression made, and made into one text of
  // their exact length at its last "&", or before the entries see it.
  // `joining`: the depth of the value they stand for (0: none), a text
  // with no characters yet, which nothing but the chain's own "&" steps
  // reads before it is made (the steps between them work above it).
  static constexpr std::size_t kPieces = 16;
  BSTR pieces[kPieces];
  uint32_t owned = 0;  // a bit per piece that is this run's to free
  uint8_t count = 0;
  uint8_t joining = 0;
  uint8_t numbers = 0;  // whole numbers' texts kept (number_texts)
  // The last "&" of a chain left unjoined when it closes, for its taker to
  // take the pieces as they are: compute_getter appends them to the caller's
  // text (append_pieces), a member call such as Response.Write takes them
  // whole (fused_call_statement joins them when it does not).
  const FusedStatement::Step* unjoined = nullptr;
  // The caller's "X = X & o.M()" took the method's pieces into X: the "&"
  // after the call is done.
  bool appended_call = false;
  // The call step that reads an element its Lookup left to it
  // (defer_element); 0: none.
  uint8_t elementCall = 0;
  // An element put on an object's default member (object_element_put): its
  // expression calls as any other does.
  bool objectPut = false;
  ComputeRun() = default;
  ComputeRun(const ComputeRun&) = delete;
  ComputeRun& operator=(const ComputeRun&) = delete;
  ~ComputeRun() {
    if (held) SysFreeString(held);
    if (owned) free_pieces();
  }
  [[gnu::noinline]] void free_pieces() {
    for (; owned; owned &= owned - 1) SysFreeString(pieces[std::countr_zero(owned)]);
  }
  // The first "&" of a chain with room, on two texts: both kept, the left
  // value standing for the chain's text. False, with nothing changed but a
  // variable's text copied, otherwise.
  [[gnu::noinline]] bool begin_pieces() {
    Computed& l = s.top(1);
    Computed& r = s.top();
    if (!may_keep(l) || !may_keep(r) || !own_text(l) || !own_text(r)) return false;
    pieces[0] = l.at->bstrVal;
    pieces[1] = r.at->bstrVal;
    owned = static_cast<uint32_t>(l.owned()) | static_cast<uint32_t>(r.owned()) << 1;
    begin_chain(l);
    return true;
  }
  // The chain's text stands for the kept pieces from here on.
  void begin_chain(Computed& l) {
    count = 2;
    --s.depth;
    l.own.vt = VT_BSTR;
    l.own.bstrVal = nullptr;
    l.at = &l.own;
    l.slot = nullptr;
    l.literal = false;
    joining = static_cast<uint8_t>(s.depth);
    status = S_OK;
  }
  // The kept texts made into the chain's text; false when out of memory
  // (they stay kept, to be freed with the run).
  [[gnu::noinline]] bool join_pieces() {
    BSTR made = SysJoinStrings(pieces, count, owned);
    if (!made) return false;
    owned = 0;
    count = 0;
    numbers = 0;
    Computed& v = s.values[joining - 1];
    joining = 0;
    std::memset(&v.own, 0, sizeof(VARIANT));
    v.own.vt = VT_BSTR;
    v.own.bstrVal = made;
    return true;
  }
  // An "&" onto the chain's kept texts, of a text written in the program
  // (add_literal) or of the value on top (add_value): 1 when kept (and the
  // chain's text made at its last "&"); 0 when the step is not the chain's
  // or the value cannot wait (the chain's text then made, for the step to
  // go on as it would). Out of memory, as an append fails: -1 (the
  // statement declines) before any call, thrown after one.
  [[gnu::noinline]] int add_literal(const VARIANT* text, const FusedStatement::Step& concat) {
    if (text->vt != VT_BSTR) return 0;
    if (count == kPieces) return join_pieces() ? 0 : out_of_memory();
    pieces[count++] = text->bstrVal;
    return kept(concat);
  }
  [[gnu::noinline]] int add_value(const FusedStatement::Step& concat) {
    if (joining != s.depth - 1) return 0;
    Computed& r = s.top();
    if (count == kPieces || !may_keep(r) || !own_text(r)) return add_other(concat);
    pieces[count] = r.at->bstrVal;
    owned |= static_cast<uint32_t>(r.owned()) << count;
    ++count;
    --s.depth;
    return kept(concat);
  }
  // add_value of a whole number, kept as its text; any other value (or a
  // full set of pieces) has the chain's text made now.
  [[gnu::noinline]] int add_other(const FusedStatement::Step& concat) {
    const VARIANT& r = *s.top().at;
    if (count == kPieces || !is_integer_of_any_width(r.vt) || numbers == kNumbers)
      return join_pieces() ? 0 : out_of_memory();
    pieces[count] = number_text(r);  // a number owns nothing to release
    ++count;
    --s.depth;
    return kept(concat);
  }
  // A text that may wait for the join: one written in the program or made
  // by the expression, kept as it lies.
  static bool keeps_text(const Computed& v) { return v.at->vt == VT_BSTR && (v.literal || v.owned()); }
  // A text the chain may keep: any but the assigned variable's, whose chain
  // grows that variable's text in place instead.
  bool may_keep(const Computed& v) const {
    return v.at->vt == VT_BSTR && (v.literal || v.owned() || v.at != target);
  }
  // A variable's text is copied for the chain: script a later call runs may
  // change or free it before the join, and "&" has read it by then. False
  // when out of memory, the value left as it was.
  static bool own_text(Computed& v) {
    if (keeps_text(v)) return true;
    BSTR copy = SysAllocStringLen(v.at->bstrVal, SysStringLen(v.at->bstrVal));
    if (!copy) return false;
    std::memset(&v.own, 0, sizeof(VARIANT));
    v.own.vt = VT_BSTR;
    v.own.bstrVal = copy;
    v.at = &v.own;
    v.slot = nullptr;
    return true;
  }
  // The first "&" of a chain on a whole number and a text that may wait,
  // or two numbers: both kept as begin_pieces keeps two texts. False, with
  // nothing changed, for any other pair. Kept apart from begin_pieces, a
  // leaf the step loop calls without saving its registers around it.
  [[gnu::noinline]] bool begin_with_numbers() {
    Computed& l = s.top(1);
    Computed& r = s.top();
    const bool left_text = may_keep(l), right_text = may_keep(r);
    if (!(left_text || is_integer_of_any_width(l.at->vt)) || !(right_text || is_integer_of_any_width(r.at->vt)))
      return false;
    if (numbers + std::size_t{!left_text} + std::size_t{!right_text} > kNumbers) return false;
    if ((left_text && !own_text(l)) || (right_text && !own_text(r))) return false;
    pieces[0] = left_text ? l.at->bstrVal : number_text(*l.at);
    pieces[1] = right_text ? r.at->bstrVal : number_text(*r.at);
    owned = static_cast<uint32_t>(left_text && l.owned()) | static_cast<uint32_t>(right_text && r.owned()) << 1;
    begin_chain(l);
    return true;
  }
  // The text "&" writes for a whole number of any width, kept in the run
  // (there is room: the callers checked `numbers`).
  // Its length is counted first, so that the digits are written in place.
  BSTR number_text(const VARIANT& v) {
    NumberText& kept = number_texts[numbers++];
    const int64_t n = integer_value(v);
    const std::size_t length = whole_number_length(n);
    kept.length = length;
    kept.chars[length] = L'\0';
    write_whole_number(kept.chars + length, n);
    return kept.chars;
  }
  // FormatNumber of the `n` values on top (a plain number, and its digits)
  // followed by the chain's "&": the text the call gives is written in a
  // slot as a whole number's is and kept as the chain's next piece, the
  // values dropped, where the call would take its short road (argument
  // reading as plain_format_call's, the text as VarFormatNumber's). False,
  // with nothing changed, for anything else, which the call takes.
  [[gnu::noinline]] bool keep_formatted(std::size_t n) {
    if (count == kPieces || numbers == kNumbers || n < 1 || n > 2) return false;
    VARIANT wide;
    const VARIANT* value = short_format_operand(s.values[s.depth - n].at, wide);
    if (!value) return false;
    int digits = -1;
    if (n == 2) {
      const VARIANT& d = *s.top().at;
      if (!is_integer_of_any_width(d.vt)) return false;
      const int64_t given = integer_value(d);
      if (given < -1 || given > 9) return false;
      digits = static_cast<int>(given);
    }
    NumberText& kept = number_texts[numbers];
    const unsigned int length = VarFormatNumberChars(value, digits, kept.chars, kNumberChars);
    if (!length) return false;
    kept.length = length;
    ++numbers;
    while (n--) s.drop();
    pieces[count++] = kept.chars;
    ++calls;
    return true;
  }
  int kept(const FusedStatement::Step& concat) {
    status = S_OK;
    appended = false;
    ++appends;
    return !concat.closes || &concat == unjoined || join_pieces() ? 1 : out_of_memory();
  }
  // The pieces of a chain left unmade appended to `text`, a variable's
  // text: what making them into one text and appending that leaves, the
  // pieces joined on the stack when they are short. False, with `text` as
  // it was, when a piece is that text's own block or memory runs out.
  [[gnu::noinline]] bool append_pieces(VARIANT* text) {
    static constexpr std::size_t kJoinedChars = 256;
    struct {
      uint64_t length;  // as a text's length field, right before its characters
      wchar_t chars[kJoinedChars];
    } joined;
    unsigned int lengths[kPieces];
    std::size_t total = 0;
    for (uint8_t i = 0; i < count; ++i) {
      if (pieces[i] == text->bstrVal) return false;
      total += lengths[i] = kel::text_length(pieces[i]);
    }
    BSTR made = nullptr;
    if (total <= kJoinedChars) {
      wchar_t* at = joined.chars;
      for (uint8_t i = 0; i < count; ++i) {
        copy_text(at, pieces[i], lengths[i]);
        at += lengths[i];
      }
      joined.length = total;
    } else if (!(made = SysJoinStrings(pieces, count, 0))) {
      return false;
    }
    VARIANT piece;
    std::memset(&piece, 0, sizeof piece);
    piece.vt = VT_BSTR;
    piece.bstrVal = made ? made : joined.chars;
    const HRESULT hr = VarCatAppend(text, &piece);
    if (made) SysFreeString(made);
    text->wReserved1 = text->wReserved2 = text->wReserved3 = 0;
    return SUCCEEDED(hr);
  }
  // A plain built-in called on the `count` values on top, as the entries
  // leave them on the stack: a variable's reference, a literal's value, a
  // result (handed over to the call). Inlined into the step loop when
  // optimising; without optimisation every temporary of the loop keeps a
  // slot of its own, and this one's frame (the argument array) is kept out
  // of the loop's, which recursion through method calls repeats.
#if defined(__OPTIMIZE__)
  [[gnu::always_inline]]
#else
  [[gnu::noinline]]
#endif
  HRESULT
  call_builtin(PlanRunner& p, PlainBuiltin fn, DISPID id, std::size_t n, VARIANT* result, UINT* err) {
    VARIANT args[kFusedMaxSteps];
    pass_computed(&s.values[s.depth - n], n, args);
    EXCEPINFO described;
    HRESULT hr = p.call_plain_builtin(fn, id, args, n, result, &described, err);
    if (described.bstrSource || described.bstrDescription || described.bstrHelpFile) ExcepinfoClear(&described);
    return hr;
  }
  int out_of_memory() const {
    if (called) throw _com_error(E_OUTOFMEMORY);
    return -1;
  }
  std::size_t ground = 0;           // the statement's ground on the value stack
  VARIANT* const* slots = nullptr;  // where the steps read their values, as bound before any call
  VARIANT* target_ref = nullptr;    // the target's slot, as its reference is pushed (null: none)
  VARIANT* target = nullptr;        // the variable assigned, as its reference finds it (null: none)
  // A whole number's text kept with the chain's texts, written as "&"
  // writes it when the number is met, and laid out as a text is (its
  // length field just before its characters) so that the join reads it as
  // it reads the others. The run's own: never freed. A row's cells join
  // their ids and counts this way instead of appending to a made text; a
  // plain FormatNumber's text is kept the same way (keep_formatted), at
  // most 22 characters.
  static constexpr std::size_t kNumberChars = 24;
  static_assert(kNumberChars > kWholeNumberChars);
  struct NumberText {
    uint64_t length;
    wchar_t chars[kNumberChars];
  };
  static_assert(offsetof(NumberText, chars) == sizeof(uint64_t), "a text's characters follow its length field");
  static constexpr std::size_t kNumbers = 6;
  NumberText number_texts[kNumbers];
  // A text member's text kept with the chain's texts (keep_text_member,
  // Server.HTMLEncode of a row's cell), laid out as a whole number's text
  // is; one a run.
  static constexpr UINT kWrittenChars = 176;
  struct {
    uint64_t length;
    wchar_t chars[kWrittenChars + 1];
    bool used = false;
  } written;
};

namespace {

// The variable a pushed reference to `slot` assigns to: one by-reference
// link followed; null for another kind of reference.
VARIANT* assigned_through(VARIANT* slot) {
  if (!(slot->vt & VT_BYREF)) return slot;
  return slot->vt == (VT_BYREF | VT_VARIANT) ? slot->pvarVal : nullptr;
}

// The variable an assignment stores into, when its old value goes without
// running script (a Class_Terminate is left to the entries); null otherwise.
VARIANT* plain_target(VARIANT* slot) {
  VARIANT* target = assigned_through(slot);
  return target && releases_plainly(target->vt) ? target : nullptr;
}

// Whether the object's class reads an item's member at once (`rs("x")` with
// IItemMemberRead): asked once per class, the answer kept on the entry of
// the text given to the default member with the class it was asked of.
bool reads_items_at_once(IDispatch* object, CodeEntry& text) {
  const void* type = class_of(object);
  if (text.memberClass != type) {
    text.memberFixed = answers_on_itself(object, IID_IItemMemberRead);
    text.memberClass = type;
  }
  return text.memberFixed;
}

// Stores a copy of a variable's or a literal's value, as the assignment
// copies it; the target keeps its old value when copying fails.
[[gnu::always_inline]] inline HRESULT store_copy(VARIANT* target, const VARIANT* value) {
  VARIANT copy;
  // A value that owns nothing is its bytes (what VariantCopy would make).
  if (variant_owns_nothing(*value)) {
    std::memcpy(&copy, value, sizeof(VARIANT));
  } else {
    VariantInit(&copy);
    if (HRESULT hr = VariantCopy(&copy, value); FAILED(hr)) return hr;
  }
  copy.wReserved1 = VTX_NONE;
  variant_clear_fast(target);
  std::memcpy(target, &copy, sizeof(VARIANT));
  return S_OK;
}

}  // namespace

namespace {

// A computed value pushed as the entries push it: a variable's reference, a
// literal's copy; a result moves to the stack (take_back_layout returns it).
void push_computed(PlanRunner& p, Computed& v) {
  if (v.slot) {
    p.push_ref(const_cast<VARIANT*>(v.slot));
  } else if (v.literal) {
    p.push_copy(*v.at);
    p.m_run.stack.back().wReserved1 = VTX_LITERAL;
  } else {
    VARIANT& top = p.m_run.stack.emplace_back();
    std::memcpy(&top, &v.own, sizeof(VARIANT));
    v.own.vt = VT_EMPTY;
  }
}

}  // namespace

// The stack below a member call, held aside while the call runs: laid down
// by the first run of script on this processor inside the call (which may
// read it, as _DUMP_ does), or by a failure (which leaves it, as the
// entries do), and otherwise never.
struct RunState::PendingLayout {
  const FusedStatement* f;
  std::size_t at, count;  // the layout items below the call
  PlanRunner::ComputeRun* run;
  bool laid = false;
};

// A member call made on the computed values themselves: the object (with a
// reference of its own), the script object it is (null for another
// library's object), the member's id and the arguments, the last one first.
struct PlanRunner::TakenCall {
  IDispatch* target;
  CProcessor* own;
  DISPID id;
  std::size_t count;
  VARIANT args[kFusedMaxSteps];
};

namespace {

// Whether every one of the `n` computed arguments reads as a whole number,
// as a native run would read it through its pushed value.
inline bool whole_numbers_only(const Computed* given, std::size_t n) noexcept {
  if (n > kCompiledMaxSlots) return false;
  for (std::size_t a = 0; a < n; ++a) {
    const Computed& v = given[a];
    const VARIANT* value = v.slot ? v.slot : v.owned() ? &v.own : v.at;
    for (int depth = 0; depth < 2 && value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal; ++depth)
      value = value->pvarVal;
    if (value->vt != VT_I8) return false;
  }
  return true;
}

// A computed value handed to a call or a put as the entries pass it: a
// variable by its reference, a value the expression made moved, a literal
// held as a value of its own (the only part that can fail).
inline HRESULT pass_computed(Computed& v, VARIANT* arg) {
  if (v.slot) {
    reference_to(const_cast<VARIANT*>(v.slot), arg);
    return S_OK;
  }
  if (v.owned()) {
    std::memcpy(arg, &v.own, sizeof(VARIANT));
    arg->wReserved1 = VTX_NONE;
    v.own.vt = VT_EMPTY;
    return S_OK;
  }
  return hold_value(*v.at, arg);
}

// A member call's object, id and `n` arguments, taken from the computed
// values `values` (the object, the id, the arguments) as the call
// instruction takes them from the stack: a variable's reference, a
// literal's copy, a result moved. False, with nothing changed, where the
// instruction does more: the built-in library's calls in place, a script
// class's compiled method.
[[gnu::always_inline]] inline bool take_call_values(IDispatch* library, Computed* values, std::size_t n,
                                                    PlanRunner::TakenCall* call) {
  Computed& holder = values[0];
  Computed& member = values[1];
  if (!member.owned() || member.own.vt == (VT_BYREF | VT_VARIANT)) return false;
  // The object as the instruction reads it through the pushed value.
  const VARIANT* object = nullptr;
  if (holder.slot) {
    object = holder.slot;
    if (object->vt & VT_BYREF) object = object->vt == (VT_BYREF | VT_VARIANT) ? object->pvarVal : nullptr;
  } else if (holder.owned()) {
    object = &holder.own;
  }
  if (!object || object->vt != VT_DISPATCH || !object->pdispVal) return false;
  IDispatch* target = object->pdispVal;
  if (target == library) return false;
  CProcessor* own = RunAccess::script_object(target);
  Computed* given = values + 2;
  if (own && RunAccess::state_of(own).m_p0 && RunAccess::state_of(own).m_p0->plan->compiledMethods) {
    // A compiled method may run natively from the instruction, which it
    // does only on whole numbers: given any other value, the instruction
    // makes the call as it is made here.
    CProgram* method = RunAccess::runner_of(own).method_of(static_cast<DISPID>(member.own.llVal));
    if (method && method->plan->compiled && whole_numbers_only(given, n)) return false;
  }
  // The arguments as pushed and taken off again, the last one first.
  VARIANT* args = call->args;
  for (std::size_t a = 0; a < n; ++a) {
    Computed& v = given[a];
    VARIANT& arg = args[n - 1 - a];
    if (v.slot) {
      std::memset(&arg, 0, sizeof arg);
      reference_to(const_cast<VARIANT*>(v.slot), &arg);
      continue;
    }
    if (!v.literal) continue;
    if (variant_owns_nothing(*v.at)) {
      std::memcpy(&arg, v.at, sizeof arg);
    } else if (BSTR lent = !own && v.at->vt == VT_BSTR ? SysHoldString(v.at->bstrVal) : nullptr) {
      // Another library's member gets a text written in the program as a
      // second owner of its characters, which never change while shared:
      // the callee frees, keeps or replaces it as it would a copy.
      std::memset(&arg, 0, sizeof arg);
      arg.vt = VT_BSTR;
      arg.bstrVal = lent;
    } else {
      VariantInit(&arg);
      if (HRESULT hr = VariantCopy(&arg, v.at); FAILED(hr)) {
        // Left to the instruction, which fails the same way.
        for (std::size_t b = 0; b < a; ++b)
          if (given[b].literal) VariantClear(&args[n - 1 - b]);
        return false;
      }
    }
    arg.wReserved1 = VTX_NONE;
  }
  // Nothing fails from here on: results move into the call.
  for (std::size_t a = 0; a < n; ++a) {
    Computed& v = given[a];
    if (v.slot || v.literal) continue;
    VARIANT& arg = args[n - 1 - a];
    std::memcpy(&arg, &v.own, sizeof arg);
    v.own.vt = VT_EMPTY;
    arg.wReserved1 = VTX_NONE;
  }
  // A result hands its reference over; a variable's object gets one of its own.
  if (object == &holder.own)
    holder.own.vt = VT_EMPTY;
  else
    target->AddRef();
  call->target = target;
  call->own = own;
  call->id = static_cast<DISPID>(member.own.llVal);
  member.own.vt = VT_EMPTY;
  call->count = n;
  return true;
}

}  // namespace

#pragma GCC diagnostic pop

// The slot operand step k reads (fused_compute.cpp and fused_calls.cpp).
[[gnu::always_inline]] inline VARIANT* PlanRunner::operand_slot(const FusedStatement& f, std::size_t k,
                                                                ComputeRun& run) {
  // Found as it is read after a call, or in a statement without names looked
  // up when they run, which is bound no further ahead; else as bound.
  if (!run.stale && f.names) return run.slots[1 + k];
  VARIANT* found = operand_at(f.steps[k], m_run.m_pp->code.data());
  // Without such names the statement bound no operand.
  return found || !f.names ? found : run.slots[1 + k];
}

// Inlined wherever a computed run ends or hands over.
inline void PlanRunner::commit_compute(ComputeRun& run) {
  if (run.status.set) m_run.m_err->m_hr = run.status.hr;
  run.status.set = false;
  m_run.m_err->m_argErr = run.arg_err;
  m_run.m_directBuiltins += run.calls;
  m_run.m_inPlaceAppends += run.appends;
  run.calls = run.appends = 0;
}

// Inline: the object page appends such a method's text a thousand times a
// request (append_element_method).
[[gnu::always_inline]] inline CProgram* PlanRunner::getter_method_at(CodeEntry& name) {
  // A member another library's class keeps the id of, or bound when linked,
  // is not this object's.
  if (!m_run.m_p0 || !usable_here() || name.word == Word::AtExtDisp || name.memberFixed) return nullptr;
  CProgram* method = nullptr;
  if (std::size_t entry = hinted_entry(name.memberHint);
      !m_run.m_dispids.listed && entry <= m_run.m_dispids.inOrder) {
    // The site's member, handed out (or next to be) in directory order:
    // numbered as the dot numbers it, its procedure read from the directory.
    const ProgramPlan::MemberName& known = m_run.m_p0->plan->memberNames[entry];
    if (known.variable) return nullptr;
    id_of_entry(entry, known, m_run.scope.front());
    method = known.call;
  } else {
    DISPID id = 0;
    const HRESULT found = member_id(name.token, &name.memberHint, &id);
    if (FAILED(found) || id == DISPID_UNKNOWN) return nullptr;
    method = method_of(id);
  }
  // A compiled method runs natively from the call's instruction.
  if (!method || method->plan->compiled || !getter_statement(method)) return nullptr;
  return method;
}
