// The fused runner's computed expressions: Compute, Test, calls, member puts and New, step by step.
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
#include "engine/run/processor.h"
#include "engine/base/values.h"
#include "engine/builtins/vbscript_library.h"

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
const VARIANT* plain_operand(const FusedStatement& f, std::size_t k, VARIANT* const* slots, const CodeEntry* code) {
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
BSTR join_with_texts(const CProcessor::JoinTexts& texts, const VARIANT* a, const VARIANT* b) {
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

using BinaryFn = HRESULT (*)(VARIANT*, VARIANT*, VARIANT*);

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

// +, -, * (and Mod, \\ of whole numbers) applied in place: two VT_I8
// operands as whole numbers, as the instructions do with the fast paths on;
// a double beside a double or a whole number of any width as the double the
// Automation function's own quick case gives ("i * 1.25", "price * CLng(q)"). False, with nothing made,
// for anything else. Nothing here reports a case the layer does not handle.
bool quick_arithmetic(FusedStatement::Op op, const VARIANT* l, const VARIANT* r, VARIANT* result, Status* status) {
  int64_t value = 0;
  const VARTYPE lt = l->vt, rt = r->vt;
  if (lt == VT_I8 && rt == VT_I8) {
    if (!fused_apply(op, l->llVal, r->llVal, &value)) return false;
    std::memset(result, 0, sizeof(VARIANT));
    result->vt = VT_I8;
    result->llVal = value;
    *status = S_OK;
    return true;
  }
  if ((op != FusedStatement::Add && op != FusedStatement::Subtract && op != FusedStatement::Multiply) ||
      (lt != VT_R8 && rt != VT_R8))
    return false;
  // The commonest pairs (Doubles, VT_I8) are told apart first.
  double a, b;
  if (lt == VT_R8)
    a = l->dblVal;
  else if (lt == VT_I8)
    a = static_cast<double>(l->llVal);
  else if (is_narrow_integer(lt))
    a = static_cast<double>(integer_value(*l));
  else
    return false;
  if (rt == VT_R8)
    b = r->dblVal;
  else if (rt == VT_I8)
    b = static_cast<double>(r->llVal);
  else if (is_narrow_integer(rt))
    b = static_cast<double>(integer_value(*r));
  else
    return false;
  const double made = op == FusedStatement::Add ? a + b : op == FusedStatement::Subtract ? a - b : a * b;
  // Past the double range: the Automation function reports the overflow.
  if (!std::isfinite(made)) return false;
  std::memset(result, 0, sizeof(VARIANT));
  result->vt = VT_R8;
  // + 0.0: a result of -0 is 0, as the Automation function stores it.
  result->dblVal = made + 0.0;
  *status = S_OK;
  return true;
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
      return automation_binary(VarAdd, l, r, result, status);
    case FusedStatement::Subtract:
      return automation_binary(VarSub, l, r, result, status);
    case FusedStatement::Multiply:
      return automation_binary(VarMul, l, r, result, status);
    case FusedStatement::Modulo:
      return automation_binary(VarMod, l, r, result, status);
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

// And, Or, Xor and Not combine booleans; a failure beside Null gives what
// the function left, and none of them sets the status.
bool logic(HRESULT hr, const VARIANT* a, const VARIANT* b, VARIANT* result) {
  if (FAILED(hr) && a->vt != VT_NULL && (!b || b->vt != VT_NULL)) {
    VariantClear(result);
    return false;
  }
  result->wReserved1 = VTX_NONE;
  return true;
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
      return automation_binary(VarDiv, l, r, result, status);
    case FusedStatement::Power:
      return automation_binary(VarPow, l, r, result, status);
    case FusedStatement::Concat:
      return automation_binary(VarCat, l, r, result, status);
    case FusedStatement::And:
    case FusedStatement::Or:
    case FusedStatement::Xor: {
      BinaryFn fn = op == FusedStatement::And ? VarAnd : op == FusedStatement::Or ? VarOr : VarXor;
      VariantInit(result);
      return logic(fn(l.at, r.at, result), l.at, r.at, result);
    }
    default:
      return comparison(op, l, r, result, status);
  }
}

bool prefix(FusedStatement::Op op, Computed& v, VARIANT* result, Status* status) {
  VariantInit(result);
  if (op == FusedStatement::Not) return logic(VarNot(v.at, result), v.at, nullptr, result);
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
struct CProcessor::ComputeRun {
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
    const VARIANT* value = s.values[s.depth - n].at;
    VARIANT wide;
    if (value->vt != VT_R8 && value->vt != VT_CY) {
      if (!is_integer_of_any_width(value->vt)) return false;
      std::memset(&wide, 0, sizeof wide);
      wide.vt = VT_I8;
      wide.llVal = integer_value(*value);
      value = &wide;
    }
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
  call_builtin(CProcessor& p, PlainBuiltin fn, DISPID id, std::size_t n, VARIANT* result, UINT* err) {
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

// Stores a copy of a variable's or a literal's value, as the assignment
// copies it; the target keeps its old value when copying fails.
HRESULT store_copy(VARIANT* target, const VARIANT* value) {
  VARIANT copy;
  VariantInit(&copy);
  if (HRESULT hr = VariantCopy(&copy, value); FAILED(hr)) return hr;
  copy.wReserved1 = VTX_NONE;
  variant_clear_fast(target);
  std::memcpy(target, &copy, sizeof(VARIANT));
  return S_OK;
}

}  // namespace

namespace {

// A computed value pushed as the entries push it: a variable's reference, a
// literal's copy; a result moves to the stack (take_back_layout returns it).
void push_computed(CProcessor& p, Computed& v) {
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

bool CProcessor::hold_chain(ComputeRun& run, const VARIANT* into, unsigned room) {
  // The target's text held, the rest of the chain grows at the bottom, with
  // room for what the chain appends to it.
  VARIANT tail;
  run.held = hold_text(into, run.s.top().at, &tail, room);
  if (!run.held) return false;
  run.status = S_OK;
  run.s.replace(2, tail);
  return true;
}

void CProcessor::join_held_value(ComputeRun& run) {
  BSTR held = run.held;
  run.held = nullptr;
  VARIANT* tail = &run.s.values[0].own;
  join_held(held, tail, tail);
}

void CProcessor::lay_held_chain(ComputeRun& run) {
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

std::size_t CProcessor::take_back_held(ComputeRun& run) {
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

void CProcessor::push_layout(const FusedStatement& f, std::size_t at, std::size_t from, std::size_t to,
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
        break;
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

void CProcessor::take_back_layout(const FusedStatement& f, const FusedStatement::Step& step, ComputeRun& run,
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

void CProcessor::commit_compute(ComputeRun& run) {
  if (run.status.set) m_run.m_err->m_hr = run.status.hr;
  run.status.set = false;
  m_run.m_err->m_argErr = run.arg_err;
  m_run.m_directBuiltins += run.calls;
  m_run.m_inPlaceAppends += run.appends;
  run.calls = run.appends = 0;
}

void CProcessor::find_again(const FusedStatement& f, ComputeRun& run) {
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

// The stack below a member call, held aside while the call runs: laid down
// by the first run of script on this processor inside the call (which may
// read it, as _DUMP_ does), or by a failure (which leaves it, as the
// entries do), and otherwise never.
struct RunState::PendingLayout {
  const FusedStatement* f;
  std::size_t at, count;  // the layout items below the call
  CProcessor::ComputeRun* run;
  bool laid = false;
};

void CProcessor::lay_pending_layout() {
  PendingLayout* pending = m_run.m_pendingLayout;
  m_run.m_pendingLayout = nullptr;
  pending->laid = true;
  push_layout(*pending->f, pending->at, 0, pending->count, 0, *pending->run);
}

// A member call made on the computed values themselves: the object (with a
// reference of its own), the script object it is (null for another
// library's object), the member's id and the arguments, the last one first.
struct CProcessor::TakenCall {
  IDispatch* target;
  CProcessor* own;
  DISPID id;
  std::size_t count;
  VARIANT args[kFusedMaxSteps];
};

namespace {

// A member call's object, id and `n` arguments, taken from the computed
// values `values` (the object, the id, the arguments) as the call
// instruction takes them from the stack: a variable's reference, a
// literal's copy, a result moved. False, with nothing changed, where the
// instruction does more: the built-in library's calls in place, a script
// class's compiled method.
[[gnu::always_inline]] inline bool take_call_values(IDispatch* library, Computed* values, std::size_t n,
                                                    CProcessor::TakenCall* call) {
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
  CProcessor* own = CProcessor::script_object(target);
  if (own && own->m_run.m_p0 && own->m_run.m_p0->plan->compiledMethods) {
    // A compiled method may run natively from the instruction.
    CProgram* method = own->method_of(static_cast<DISPID>(member.own.llVal));
    if (method && method->plan->compiled) return false;
  }
  // The arguments as pushed and taken off again, the last one first.
  VARIANT* args = call->args;
  Computed* given = values + 2;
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

// A step's call that failed: its error goes on from the entries, on the
// stack they hold.
[[gnu::always_inline]] inline ComputeOutcome CProcessor::call_step_failed(ComputeRun& run, PendingLayout& below,
                                                                          VARIANT& result) {
  VariantClear(&result);
  if (m_run.m_pendingLayout == &below) lay_pending_layout();
  run.s.depth = 0;
  return ComputeOutcome::Handed;
}

// A step's call that succeeded: its result in place of what it took.
[[gnu::always_inline]] inline ComputeOutcome CProcessor::call_step_done(const FusedStatement& f,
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
  if (engine_of(this)->m_run.m_namesMade != names_before) find_again(f, run);
  return ComputeOutcome::Done;
}

[[gnu::always_inline]] inline ComputeOutcome CProcessor::call_at_step(const FusedStatement& f,
                                                                      const FusedStatement::Step& step,
                                                                      ComputeRun& run, TakenCall* taken) {
  // A member call holds what lies below its object aside, laid down only
  // when script runs on this processor during the call or the call fails;
  // any other instruction runs on the whole stack.
  bool aside = step.op == FusedStatement::CallMember;
  PendingLayout below{&f, step.at, step.base, &run, !aside};
  const uint64_t names_before = engine_of(this)->m_run.m_namesMade;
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
[[gnu::always_inline]] inline ComputeOutcome CProcessor::call_foreign_at_step(const FusedStatement& f,
                                                                              const FusedStatement::Step& step,
                                                                              ComputeRun& run, TakenCall& call) {
  PendingLayout below{&f, step.at, step.base, &run, false};
  const uint64_t names_before = engine_of(this)->m_run.m_namesMade;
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
    m_run.m_mode = &CProcessor::clock_throw_object;
    --m_run.m_pc;
    return call_step_failed(run, below, result);
  }
  return call_step_done(f, step, run, below, result, names_before);
}

// An object's default value when its class reads it at once as a text
// (ITextValue): S_OK with the text, and `described` empty, as the read
// through Invoke leaves them; S_FALSE, with nothing done, otherwise.
HRESULT CProcessor::read_text_value(IDispatch* target, VARIANT* result, EXCEPINFO* described) {
  if (!m_run.m_fastPaths || target == static_cast<IDispatch*>(m_run.m_lib)) return S_FALSE;
  EngineSide* side = engine_of(this)->m_run.m_engineSide.get();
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
ComputeOutcome CProcessor::call_builtin_on_object(const FusedStatement& f, std::size_t k, PlainBuiltin fn,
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
  const uint64_t names_before = engine_of(this)->m_run.m_namesMade;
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
    m_run.m_mode = &CProcessor::clock_throw_object;
    m_run.m_pc = step.word;
    return call_step_failed(run, below, result);
  }
  ++run.calls;
  return call_step_done(f, step, run, below, result, names_before);
}

ComputeOutcome CProcessor::run_step_instruction(const FusedStatement& f, std::size_t k, ComputeRun& run) {
  const FusedStatement::Step& step = f.steps[k];
  if (step.op == FusedStatement::CallMember && step.direct) return call_member_step(f, step, run);
  commit_compute(run);
  return call_at_step(f, step, run, nullptr);
}

[[gnu::always_inline]] inline void CProcessor::settle_call_at_once(uint64_t word, std::size_t below, VARIANT& result,
                                                                   ComputeRun& run) {
  m_run.m_err->m_hr = S_OK;
  m_run.m_pc = word + 1;
  result.wReserved1 = VTX_NONE;
  run.s.depth = below;
  run.s.replace(0, result);
  run.arg_err = m_run.m_err->m_argErr;
}

bool CProcessor::answers_text_member(IDispatch* target) {
  EngineSide* kept = engine_of(this)->m_run.m_engineSide.get();
  if (!kept) return false;
  EngineSide& side = *kept;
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

[[gnu::always_inline]] inline ITextMember* CProcessor::text_member_of(const FusedStatement::Step& step,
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

[[gnu::always_inline]] inline bool CProcessor::call_text_member(const FusedStatement::Step& step, ComputeRun& run) {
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

CProcessor::TextKept CProcessor::keep_text_member(const FusedStatement& f, std::size_t k, ComputeRun& run,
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
  ++engine_of(this)->m_run.m_fusedMemberCalls;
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

ComputeOutcome CProcessor::call_member_step(const FusedStatement& f, const FusedStatement::Step& step,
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
bool CProcessor::own_getter_at_step(const FusedStatement& f, const FusedStatement::Step& step, ComputeRun& run,
                                    TakenCall& call) {
  CProcessor* instance = call.own;
  if (!instance->usable_here()) return false;
  CProgram* method = instance->method_of(call.id);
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
  if (!instance->compute_getter(method, &result, append_to, &appended)) return false;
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

bool CProcessor::read_kept_member(const FusedStatement& f, std::size_t k, ComputeRun& run, ComputeOutcome* outcome) {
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
  ++engine_of(this)->m_run.m_fusedMemberCalls;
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

// The text's entry keeps the class of the object last given it and whether
// that class reads an item's member at once: asked once per class there.
// Chained, the member read after the call (`rs("x").Value`); else the
// item's default value, which the step taking the call's result reads.
[[gnu::always_inline]] inline bool CProcessor::read_item_member(const FusedStatement& f, std::size_t k,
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
  const void* type = class_of(target);
  if (text.memberClass != type) {
    text.memberFixed = answers_on_itself(target, IID_IItemMemberRead);
    text.memberClass = type;
  }
  if (!text.memberFixed) return false;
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
  engine_of(this)->m_run.m_fusedMemberCalls += chained ? 2 : 1;
  commit_compute(run);
  settle_call_at_once(read.word, call.below, result, run);
  *outcome = ComputeOutcome::Done;
  return true;
}

std::size_t CProcessor::read_cell(const FusedStatement& f, std::size_t k, ComputeRun& run, ComputeOutcome* outcome) {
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

std::size_t CProcessor::read_cell_by_call(const FusedStatement& f, std::size_t k, ComputeRun& run,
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
  ++engine_of(this)->m_run.m_fusedMemberCalls;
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

ComputeOutcome CProcessor::hand_over(const FusedStatement& f, std::size_t k, ComputeRun& run, Handler mode) {
  const FusedStatement::Step& step = f.steps[k];
  commit_compute(run);
  push_layout(f, step.at, 0, step.count, 0, run);
  run.s.depth = 0;
  m_run.m_pc = step.word;
  m_run.m_mode = mode;
  return ComputeOutcome::Handed;
}

ComputeOutcome CProcessor::finish_by_entries(const FusedStatement& f, ComputeRun& run) {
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
ComputeOutcome CProcessor::look_up_member(const FusedStatement& f, std::size_t k, ComputeRun& run) {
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
    if (object->vt != VT_DISPATCH) return doubt(&CProcessor::clock_);
    id.llVal = DISPID_VALUE;
  } else {
    // As the dot finds it: a script object from this call site's hint into its class.
    if (object->vt != VT_DISPATCH || !object->pdispVal) return doubt(&CProcessor::clock_dispatch);
    CProcessor* instance = script_object(object->pdispVal);
    DISPID found = 0;
    HRESULT hr = instance ? instance->member_id(name.token, &name.memberHint, &found)
                          : foreign_member_id(object->pdispVal, name, &found);
    if (FAILED(hr) || found == DISPID_UNKNOWN) return doubt(&CProcessor::clock_dispatch);
    run.status = hr;
    id.llVal = found;
  }
  run.s.replace(0, id);
  return ComputeOutcome::Done;
}

[[gnu::always_inline]] inline bool CProcessor::known_lookup(const FusedStatement::Step& step, const CodeEntry& name,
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

[[gnu::always_inline]] inline VARIANT* CProcessor::operand_slot(const FusedStatement& f, std::size_t k,
                                                                ComputeRun& run) {
  // Found as it is read after a call, or in a statement without names looked
  // up when they run, which is bound no further ahead; else as bound.
  if (!run.stale && f.names) return run.slots[1 + k];
  VARIANT* found = operand_at(f.steps[k], m_run.m_pp->code.data());
  // Without such names the statement bound no operand.
  return found || !f.names ? found : run.slots[1 + k];
}

bool CProcessor::element_for_method(const FusedStatement& f, const FusedStatement::Step& lookup, ComputeRun& run) {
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

bool CProcessor::read_element(const FusedStatement& f, std::size_t k, ComputeRun& run) {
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
  const uint64_t at = element_offset(array->parray, 0, subscript->llVal);
  if (at >= array->parray->rgsabound[0].cElements) return false;
  // The element as the array instruction copies it: a text as a second owner
  // of its characters, which never change while shared (an append to either
  // moves it to a copy of its own); any other copy that allocates is left
  // to the instruction.
  const VARIANT& element = static_cast<const VARIANT*>(array->parray->pvData)[at];
  if (!variant_owns_nothing(element) && element.vt != VT_DISPATCH &&
      (element.vt != VT_BSTR || !element.bstrVal || !SysHoldString(element.bstrVal)))
    return false;
  // Scripts walk arrays of objects in order, calling each: the next
  // element's object (lines 0-4, what a script object's call reads) is
  // asked for now, a whole turn of the loop ahead. A prefetch never faults.
  if (element.vt == VT_DISPATCH && at + 1 < array->parray->rgsabound[0].cElements) {
    const VARIANT& next = (&element)[1];
    if (next.vt == VT_DISPATCH && next.pdispVal) {
      const char* shell = reinterpret_cast<const char*>(next.pdispVal);
      for (int line = 0; line < 5; ++line) __builtin_prefetch(shell + 64 * line, 1);
    }
  }
  VARIANT copy;
  std::memcpy(&copy, &element, sizeof copy);
  if (element.vt == VT_DISPATCH && element.pdispVal) element.pdispVal->AddRef();
  copy.wReserved1 = VTX_NONE;
  run.s.replace(1, copy);
  return true;
}

ComputeOutcome CProcessor::frameless_text_call(const FusedStatement::Step& step, ComputeRun& run) {
  if (!step.direct || run.gaps.release()) return ComputeOutcome::Declined;
  const std::size_t n = step.count - step.inst - 1u;
  if (n != 1 || run.s.depth != step.below + 3u || run.s.values[step.below + 2u].owned())
    return ComputeOutcome::Declined;
  // What call_other_member and call_member_step leave before the call.
  ++engine_of(this)->m_run.m_fusedMemberCalls;
  commit_compute(run);
  return call_text_member(step, run) ? ComputeOutcome::Done : ComputeOutcome::Declined;
}

[[gnu::always_inline]] inline ComputeOutcome CProcessor::call_other_member(const FusedStatement& f, std::size_t k,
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
  ++engine_of(this)->m_run.m_fusedMemberCalls;
  const FusedStatement::Step& step = f.steps[k];
  return step.direct ? call_member_step(f, step, run) : run_step_instruction(f, k, run);
}

// Compiled twice: an expression that calls no other object runs without
// any of what calls need.
template <bool kCalls>
ComputeOutcome CProcessor::compute_steps_as(const FusedStatement& f, VARIANT* const* slots, std::size_t from,
                                            VARIANT* target, ComputeRun& run) {
  CodeEntry* code = m_run.m_pp->code.data();
  ComputeStack& s = run.s;
  run.arg_err = m_run.m_err->m_argErr;
  run.slots = slots;
  run.target_ref = slots[0];
  run.target = target;
  run.ground = m_run.stack.size() - 1;
  if (kCalls && !f.bound) return ComputeOutcome::Declined;
  // After a call nothing can be declined any more.
  auto called = [&run] { return kCalls && run.called; };
  const std::size_t n = f.steps.size();
  const FusedStatement::Step* const steps = f.steps.data();
  for (std::size_t k = from; k < n; ++k) {
    const FusedStatement::Step& step = steps[k];
    VARIANT result;
    // After a call the operators' reports are held per step: a step that
    // met one is left to its instruction, which reports it.
    auto applied = [&](bool ok) {
      if (!called()) return ok;
      bool met = run.gaps.release();
      return ok && !met;
    };
    // A step not applied here: before any call the statement declines; after
    // one, the step's own instruction applies it (Handed when it failed).
    auto fall_back = [&] { return called() ? run_step_instruction(f, k, run) : ComputeOutcome::Declined; };
    // An operator's result in place of its `operands`; false, with nothing
    // left over, when it is not to be applied here.
    auto settle = [&](bool ok, std::size_t operands) {
      if (!applied(ok)) {
        if (ok) VariantClear(&result);
        return false;
      }
      s.replace(operands, result);
      return true;
    };
    switch (step.op) {
      case FusedStatement::Operand: {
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
              if (steps[k].closes && &steps[k] != run.unjoined && !run.join_pieces() && run.out_of_memory() < 0)
                return ComputeOutcome::Declined;
              continue;
            }
            if (int kept = run.add_literal(text, steps[k + 1])) {
              if (kept < 0) return ComputeOutcome::Declined;
              ++k;
              continue;
            }
          }
          if (l.owned() && l.own.vt == VT_BSTR && text->vt == VT_BSTR) {
            HRESULT hr = VarCatAppend(&l.own, text);
            if (FAILED(hr)) {
              if (!called()) return ComputeOutcome::Declined;
              throw _com_error(hr);
            }
            run.status = hr;
            l.own.wReserved1 = l.own.wReserved2 = l.own.wReserved3 = 0;
            run.appended = false;
            ++run.appends;
            ++k;
            continue;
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
          if (!called() && !computes_plainly(value->vt)) return ComputeOutcome::Declined;
          ++s.depth;
          continue;
        }
        VARIANT* slot = kCalls ? operand_slot(f, k, run) : run.slots[1 + k];
        // Not a variable (a Function's name, say): before a call nothing was
        // done; after one, the entries go on from this name.
        if (kCalls && !slot) return called() ? hand_over(f, k, run, &CProcessor::clock_) : ComputeOutcome::Declined;
        Computed& v = s.values[s.depth];
        if constexpr (!kCalls) {
          v.literal = entry_value(step, slot, code);
          v.slot = v.literal ? nullptr : slot;
          v.at = v.literal ? slot : const_cast<VARIANT*>(read_through(slot));
          if (!v.at || !computes_plainly(v.at->vt)) return ComputeOutcome::Declined;
          ++s.depth;
          continue;
        }
        v.literal = !step.object && entry_value(step, slot, code);
        v.slot = v.literal ? nullptr : slot;
        v.step = static_cast<uint8_t>(k);
        const VARIANT* read = v.literal ? slot : read_through(slot);
        v.at = const_cast<VARIANT*>(read ? read : slot);
        // Before a call a value the operators would take otherwise is left
        // to the entries (an object is taken by the member call after it);
        // after one, to the instruction that takes it.
        if (!called() && (!read || (!step.object && !computes_plainly(read->vt)))) return ComputeOutcome::Declined;
        ++s.depth;
        continue;
      }
      case FusedStatement::Lookup: {
        if constexpr (!kCalls) return ComputeOutcome::Declined;
        if (step.slot == FusedStatement::DefaultMember) {
          // Only an array's element is read in place (an object's call is not asked there).
          if (run.s.top().at->vt == (VT_ARRAY | VT_VARIANT) && !element_for_method(f, step, run) &&
              read_element(f, k, run)) {
            k += 2;  // the subscript and the call it stood for
            continue;
          }
          ComputeOutcome outcome;
          if (const std::size_t taken = step.cell ? read_cell(f, k, run, &outcome) : 0) {
            k += taken;  // the text and the call, and the chained read when made with it
            if (outcome != ComputeOutcome::Done) return outcome;
            if (taken == 2 && steps[k].chained && read_kept_member(f, k, run, &outcome)) {
              k += 2;
              if (outcome != ComputeOutcome::Done) return outcome;
            }
            continue;
          }
          // "(" after an object: its default member, as look_up_member finds it.
          if (known_lookup(step, code[step.entry], run)) continue;
        } else if (const CodeEntry& name = code[step.entry]; name.memberFixed) {
          // An id another library's class promised to keep for this entry.
          ComputeOutcome outcome;
          if (step.reads && read_kept_member(f, k - 1, run, &outcome)) {
            ++k;  // the read
            if (outcome != ComputeOutcome::Done) return outcome;
            continue;
          }
          if (known_lookup(step, name, run)) continue;
        } else if (name.word == Word::AtExtDisp) {
          // A named item's member bound when linked (Server.HTMLEncode):
          // its id copied as look_up_member copies it, without the call.
          VARIANT id;
          std::memcpy(&id, &name.value, sizeof id);
          id.wReserved1 = VTX_NONE;
          run.s.replace(0, id);
          continue;
        }
        ComputeOutcome outcome = look_up_member(f, k, run);
        if (outcome != ComputeOutcome::Done) return outcome;
        continue;
      }
      case FusedStatement::CallMember: {
        if constexpr (!kCalls) return ComputeOutcome::Declined;
        // A text member's text onto a chain of "&" goes straight into the
        // chain's pieces, as the call and the "&" after it would put it.
        ComputeOutcome outcome;
        TextKept text = run.joining == step.below && run.joining ? keep_text_member(f, k, run, &outcome)
                                                                 : TextKept::NotTaken;
        if (text == TextKept::Kept) {
          if (run.kept(steps[++k]) < 0) return ComputeOutcome::Declined;
          continue;
        }
        if (text == TextKept::NotTaken) outcome = call_other_member(f, k, run);
        if (outcome != ComputeOutcome::Done) return outcome;
        if (run.appended_call) {
          run.appended_call = false;
          ++k;  // the "&" that appended the call's result
          continue;
        }
        if (step.chained && read_kept_member(f, k, run, &outcome)) {
          k += 2;  // the member's lookup and its read
          if (outcome != ComputeOutcome::Done) return outcome;
        }
        continue;
      }
      case FusedStatement::CallScript: {
        // Only in statements that call no other object.
        if constexpr (kCalls) return ComputeOutcome::Declined;
        // A parameter reads the argument as the call would pass it: a
        // variable through its reference, any other value as it lies.
        const VARIANT* args[kFusedMaxSteps];
        for (std::size_t a = 0; a < step.args; ++a) {
          const Computed& arg = s.values[s.depth - step.args + a];
          args[a] = arg.slot ? arg.slot : arg.at;
        }
        if (!call_frameless(step, code[step.entry], args, run)) return ComputeOutcome::Declined;
        break;
      }
      case FusedStatement::Negate:
      case FusedStatement::Identity:
      case FusedStatement::Not: {
        if (called() && !computes_plainly(s.top().at->vt)) {
          if (ComputeOutcome o = fall_back(); o != ComputeOutcome::Done) return o;
          continue;
        }
        run.gaps.hold();
        if (!settle(prefix(step.op, s.top(), &result, &run.status), 1)) {
          if (ComputeOutcome o = fall_back(); o != ComputeOutcome::Done) return o;
          continue;
        }
        break;
      }
      case FusedStatement::CallBuiltin: {
        const CodeEntry& callee = code[step.entry];
        DISPID id = static_cast<DISPID>(step.slot);
        PlainBuiltin fn = plain_builtin(id);
        if (!m_run.m_lib || !fn || callee.word != Word::AtEnv || callee.value.llVal != id)
          return ComputeOutcome::Declined;  // before any call: calls_bound checked it then
        std::size_t count = step.args;
        if constexpr (kCalls) {
          // FormatNumber's text onto a chain of "&" goes straight into the
          // chain's pieces, as the call and the "&" after it would put it
          // (nothing is reported on that road, so nothing is held).
          if (fn == builtin_format_number && run.joining && run.joining == s.depth - count && k + 1 < n &&
              steps[k + 1].op == FusedStatement::Concat && run.keep_formatted(count)) {
            if (run.kept(steps[++k]) < 0) return ComputeOutcome::Declined;
            continue;
          }
        }
        if (count == 1 && converts_at_once(id, *s.top().at, &result)) {
          run.status = S_OK;
          ++run.calls;
          s.replace(1, result);
          break;
        }
        // CStr of a text the expression made (a cell read from an object):
        // that text is the call's result as it lies.
        if (count == 1 && id == kCStr && s.top().owned() && s.top().own.vt == VT_BSTR) {
          run.status = S_OK;
          ++run.calls;
          s.top().own.wReserved1 = VTX_NONE;
          break;
        }
        if (called()) {
          // Before a call every argument read plainly; after one, an object
          // is handed to the built-in as it lies, and anything else that is
          // not plain is left to the call's instruction.
          bool plain = true;
          for (std::size_t a = 0; a < count; ++a)
            plain = plain && computes_plainly(s.values[s.depth - count + a].at->vt);
          if (!plain) {
            if (ComputeOutcome o = call_builtin_on_object(f, k, fn, run); o != ComputeOutcome::Done) return o;
            continue;
          }
        }
        run.gaps.hold();
        UINT arg_err = run.arg_err;
        HRESULT hr = run.call_builtin(*this, fn, id, count, &result, &arg_err);
        if (!applied(SUCCEEDED(hr))) {
          // The entries call it again and fail there, on their own line.
          VariantClear(&result);
          if (ComputeOutcome o = fall_back(); o != ComputeOutcome::Done) return o;
          continue;
        }
        // What the call was handed goes with the values it replaces.
        run.arg_err = arg_err;
        result.wReserved1 = VTX_NONE;
        run.status = hr;
        ++run.calls;
        s.replace(count, result);
        break;
      }
      case FusedStatement::Concat: {
        if constexpr (kCalls) {
          // A chain's texts are kept from its first "&" to its last and
          // made into one text there.
          if (run.joining) {
            if (int kept = run.add_value(step)) {
              if (kept < 0) return ComputeOutcome::Declined;
              continue;
            }
          } else if (step.room && (run.begin_pieces() || run.begin_with_numbers())) {
            continue;
          }
        }
        Computed& l = s.top(1);
        Computed& r = s.top();
        VARIANT* text = l.owned() && l.own.vt == VT_BSTR ? &l.own : nullptr;
        VARIANT* into = run.target;
        // A text it made and a text: plain values that join as they are.
        if (!text || r.at->vt != VT_BSTR) {
          if (called() && (!computes_plainly(l.at->vt) || !computes_plainly(r.at->vt))) {
            if (ComputeOutcome o = fall_back(); o != ComputeOutcome::Done) return o;
            continue;
          }
          if (!joins_plainly(l.at->vt) || !joins_plainly(r.at->vt)) {
            run.gaps.hold();
            if (!settle(binary(step.op, l, r, &result, &run.status), 2)) {
              if (ComputeOutcome o = fall_back(); o != ComputeOutcome::Done) return o;
              continue;
            }
            break;
          }
          // A text the expression made grows in place; so does the variable
          // assigned, when this last "&" appends to it ("X = X & a"), and the
          // first "&" of a longer chain onto it holds its text.
          if (!text && into && l.at == into && into->vt == VT_BSTR && !l.literal) {
            if (k + 1 == n) {
              text = into;
            } else if (f.chain && s.depth == 2 && !run.held && hold_chain(run, into, step.room)) {
              ++run.appends;
              continue;
            }
          }
          if (!text) {
            if (!(step.room ? join_with_room(l, r, step.room, &result, &run.status)
                            : binary(step.op, l, r, &result, &run.status))) {
              if (ComputeOutcome o = fall_back(); o != ComputeOutcome::Done) return o;
              continue;
            }
            s.replace(2, result);
            break;
          }
        }
        HRESULT hr = VarCatAppend(text, r.at);
        if (FAILED(hr)) {
          if (!called()) return ComputeOutcome::Declined;
          // Only running out of memory fails here, as it fails the instruction.
          throw _com_error(hr);
        }
        run.status = hr;
        text->wReserved1 = text->wReserved2 = text->wReserved3 = 0;
        s.drop();
        run.appended = text == into;
        ++run.appends;
        continue;
      }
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
      case FusedStatement::Xor: {
        if (called() && (!computes_plainly(s.top(1).at->vt) || !computes_plainly(s.top().at->vt))) {
          if (ComputeOutcome o = fall_back(); o != ComputeOutcome::Done) return o;
          continue;
        }
        // Numbers taken in place meet nothing the layer would report: no hold.
        if (step.op >= FusedStatement::Add && step.op <= FusedStatement::Modulo &&
            quick_arithmetic(step.op, s.top(1).at, s.top().at, &result, &run.status)) {
          s.replace(2, result);
          break;
        }
        run.gaps.hold();
        if (!settle(binary(step.op, s.top(1), s.top(), &result, &run.status), 2)) {
          if (ComputeOutcome o = fall_back(); o != ComputeOutcome::Done) return o;
          continue;
        }
        break;
      }
      default:
        __builtin_unreachable();
    }
    if (!called() && !computes_plainly(s.top().at->vt)) return ComputeOutcome::Declined;
  }
  if (s.depth != 1u + f.lead) return ComputeOutcome::Declined;
  if (called()) return ComputeOutcome::Done;
  return run.gaps.release() ? ComputeOutcome::Declined : ComputeOutcome::Done;
}

ComputeOutcome CProcessor::compute_steps(const FusedStatement& f, VARIANT* const* slots, std::size_t from,
                                         VARIANT* target, ComputeRun& run) {
  return f.calls ? compute_steps_as<true>(f, slots, from, target, run)
                 : compute_steps_as<false>(f, slots, from, target, run);
}

void CProcessor::finish_compute(const FusedStatement& f, ComputeRun& run) {
  commit_compute(run);
  m_run.m_pc = f.end + 1;
}

bool CProcessor::fused_test(const FusedStatement& f, VARIANT* const* slots) {
  ComputeRun run;
  ComputeOutcome outcome = compute_steps(f, slots, 0, nullptr, run);
  if (outcome != ComputeOutcome::Done) return outcome == ComputeOutcome::Handed;
  // Other values convert to a truth value, which may fail: left to the If.
  const VARIANT* value = run.s.top().at;
  if (value->vt != VT_BOOL) {
    if (!run.called) return false;
    finish_by_entries(f, run);
    return true;
  }
  finish_compute(f, run);
  if (value->boolVal == 0) {
    push_marker(VTX_SKIPTOELSE, 1);
    m_run.m_mode = &CProcessor::clock_skiptoelse;
  }
  return true;
}

HRESULT CProcessor::call_joined(IDispatch* object, DISPID member, const BSTR* texts, UINT count) {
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

// "Item.Member a & b & ...", every operand a text: the texts handed to a
// member that takes them unjoined (Response.Write), which then does what it
// does with their join. False, with nothing done, for anything else.
bool CProcessor::fused_call_pieces(const FusedStatement& f) {
  CodeEntry* code = m_run.m_pp->code.data();
  const CodeEntry& item = code[f.steps[0].entry];
  const CodeEntry& member = code[f.steps[1].entry];
  // The item and its member bound when linked, as the steps would read them.
  if (f.names || !f.bound || item.word != Word::AtExt || member.word != Word::AtExtDisp) return false;
  const VARIANT* object = read_through(&item.value);
  if (!object || object->vt != VT_DISPATCH || !object->pdispVal) return false;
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
  HRESULT hr = call_joined(object->pdispVal, static_cast<DISPID>(member.value.llVal), texts, count);
  if (hr != S_OK) {
    f.joins = f.joins || hr == S_FALSE || hr == E_NOINTERFACE;
    return false;
  }
  // What the statement leaves after the join and the call: the call's status.
  ++engine_of(this)->m_run.m_fusedMemberCalls;
  m_run.m_err->m_hr = S_OK;
  m_run.m_pc = f.end + 1;
  return true;
}

bool CProcessor::fused_call_statement(const FusedStatement& f, VARIANT* const* slots) {
  if (f.pieces && !f.joins && fused_call_pieces(f)) return true;
  ComputeRun run;
  // An argument that is a chain of "&" is kept in pieces to its end, for a
  // member that takes them unjoined.
  if (!f.joins && m_run.m_fastPaths && f.steps.back().op == FusedStatement::Concat && f.steps.back().closes)
    run.unjoined = &f.steps.back();
  ComputeOutcome outcome = compute_steps(f, slots, 0, nullptr, run);
  if (outcome != ComputeOutcome::Done) return outcome == ComputeOutcome::Handed;
  // The call is the statement end's: it takes the argument as the entries pass it.
  ++engine_of(this)->m_run.m_fusedMemberCalls;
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
  _variant_t result;
  // The result goes at once, as the statement end drops it.
  invoke_taken(call.target, call.own, call.id, call.args, call.count, &result);
  return true;
}

bool CProcessor::call_with_pieces(const FusedStatement& f, ComputeRun& run) {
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

bool CProcessor::fused_member_run(const FusedStatement& f, VARIANT* const* slots) {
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

int CProcessor::loop_read_at_once(const FusedStatement& f, VARIANT* const* slots, VARIANT* read) {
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
  ++engine_of(this)->m_run.m_fusedMemberCalls;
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

bool CProcessor::fused_loop_test(const FusedStatement& f, VARIANT* const* slots) {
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
      m_run.m_mode = &CProcessor::clock_skiptoloop;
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

// "X = X & A(i).M()", X holding a text, A(i) a script object whose M is one
// computed result ending in a chain of "&" (compute_getter): the chain goes
// onto X's text as the steps would put it there through the element's
// read, the member's lookup, the call and the "&", and the statement ends
// leaving what they leave. No script runs on the way, so the element is
// read where it lies and no reference to it taken. False, with nothing
// changed, for anything else: the steps then go their way.
bool CProcessor::append_element_method(const FusedStatement& f, VARIANT* const* slots, VARIANT* target) {
  using S = FusedStatement;
  const S::Step* steps = f.steps.data();
  if (target->vt != VT_BSTR || f.lead || steps[0].op != S::Operand || steps[0].literal || steps[0].object ||
      steps[1].op != S::Operand || steps[1].literal || steps[2].op != S::Lookup ||
      steps[2].slot != S::DefaultMember || steps[3].op != S::Operand || steps[4].op != S::CallMember ||
      steps[4].args != 1 || steps[5].op != S::Lookup || steps[5].slot == S::DefaultMember ||
      steps[6].op != S::CallMember || !steps[6].direct || steps[6].count != steps[6].inst + 1u ||
      steps[7].op != S::Concat)
    return false;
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
  // The element as an argument of another call is left to the steps.
  if (steps[2].wholeArgument) return false;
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
  CodeEntry& name = code[steps[5].entry];
  if (!instance || !instance->m_run.m_p0 || !instance->usable_here() || name.word == Word::AtExtDisp ||
      name.memberFixed)
    return false;
  CProgram* method = nullptr;
  if (std::size_t entry = instance->hinted_entry(name.memberHint);
      !instance->m_run.m_dispids.listed && entry <= instance->m_run.m_dispids.inOrder) {
    // The site's member, handed out (or next to be) in directory order:
    // numbered as the dot numbers it, its procedure read from the directory.
    const ProgramPlan::MemberName& known = instance->m_run.m_p0->plan->memberNames[entry];
    if (known.variable) return false;
    instance->id_of_entry(entry, known, instance->m_run.scope.front());
    method = known.call;
  } else {
    DISPID id = 0;
    const HRESULT found = instance->member_id(name.token, &name.memberHint, &id);
    if (FAILED(found) || id == DISPID_UNKNOWN) return false;
    method = instance->method_of(id);
  }
  // A compiled method runs natively from the call's instruction.
  if (!method || method->plan->compiled || !getter_statement(method)) return false;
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
  if (!instance->compute_getter(method, &result, target, &appended) || !appended) {
    m_run.m_pc = pc;
    VariantClear(&result);
    return false;
  }
  // What the lookup, the call and the "&" leave: their status, the counts.
  ++engine_of(this)->m_run.m_fusedMemberCalls;
  m_run.m_err->m_hr = S_OK;
  ++m_run.m_directMembers;
  ++m_run.m_inPlaceAppends;
  m_run.m_pc = f.end + 1;
  return true;
}

bool CProcessor::fused_compute(const FusedStatement& f, VARIANT* const* slots) {
  // The variable the assignment stores into, found as its reference would be.
  VARIANT* target = plain_target(slots[0]);
  if (!target) return false;
  if (f.calls && f.steps.size() == 8 && append_element_method(f, slots, target)) return true;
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
  } else if (value.owned()) {
    // The result moves into the variable, and off the stack: nothing is
    // left of it to release.
    if (!variant_owns_nothing(*target)) VariantClear(target);
    std::memcpy(target, &value.own, sizeof(VARIANT));
    --run.s.depth;
  } else if (value.at != target) {
    // A variable's or a literal's value is copied, as the assignment copies it.
    if (HRESULT hr = store_copy(target, value.at); FAILED(hr)) {
      if (!run.called) return false;
      throw _com_error(hr);
    }
  }
  finish_compute(f, run);
  return true;
}

const FusedStatement* CProcessor::getter_statement(CProgram* procedure) noexcept {
  if (procedure->plan->getterStatement != ~uint32_t{0})
    return procedure->plan->getterStatement ? &procedure->plan->fused[procedure->plan->getterStatement - 1]
                                            : nullptr;
  procedure->plan->getterStatement = 0;
  const std::vector<CodeEntry>& code = procedure->code;
  const uint64_t start = body_start(procedure);
  if (!procedure->parameters.empty() || start >= code.size() || !code[start].fused) return nullptr;
  const FusedStatement& f = procedure->plan->fused[code[start].fused - 1];
  // The statement is the whole body: the end of code follows it, so the
  // call's run would end right after it (as ends_after_statement ends it).
  if (f.kind != FusedStatement::Compute || (f.calls && !f.bound) || f.names || f.end + 1 >= code.size() ||
      code[f.end + 1].word != Word::EndOfCode || code[f.end + 1].fused)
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
  return &f;
}

bool CProcessor::compute_getter(CProgram* procedure, VARIANT* result, VARIANT* append_to, bool* appended) {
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

const std::vector<GetterPiece>* CProcessor::getter_pieces(CProgram* procedure, const FusedStatement& f) {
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

bool CProcessor::append_getter_pieces(CProgram* procedure, const FusedStatement& f,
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
        ++engine_of(this)->m_run.m_fusedMemberCalls;
        break;
      }
      case GetterPiece::Format: {
        // As keep_formatted writes it: a plain number, its text where
        // FormatNumber takes its short road.
        const VARIANT* slot = step.literal ? &code[step.entry].value : operand_at(step, code);
        const VARIANT* read = !slot ? nullptr : entry_value(step, slot, code) ? slot : read_through(slot);
        if (!read) return false;
        VARIANT wide;
        if (read->vt != VT_R8 && read->vt != VT_CY) {
          if (!is_integer_of_any_width(read->vt)) return false;
          std::memset(&wide, 0, sizeof wide);
          wide.vt = VT_I8;
          wide.llVal = integer_value(*read);
          read = &wide;
        }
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

bool CProcessor::fused_pair_compute(const FusedStatement& f, VARIANT* const* slots) {
  // "X = a op b" of two numbers that +, - or * takes in place (a running
  // total of Doubles): what the steps give and leave, without their run.
  VARIANT* target = plain_target(slots[0]);
  if (!target) return false;
  const CodeEntry* code = m_run.m_pp->code.data();
  const VARIANT* a = plain_operand(f, 0, slots, code);
  const VARIANT* b = a ? plain_operand(f, 1, slots, code) : nullptr;
  VARIANT result;
  Status status;
  if (!b || !quick_arithmetic(f.steps[2].op, a, b, &result, &status)) return fused_compute(f, slots);
  m_run.m_err->m_hr = status.hr;
  if (!variant_owns_nothing(*target)) VariantClear(target);
  std::memcpy(target, &result, sizeof(VARIANT));
  m_run.m_pc = f.end + 1;
  return true;
}

bool CProcessor::fused_copy(const FusedStatement& f, VARIANT* const* slots) {
  if (f.pair) return fused_pair_compute(f, slots);
  VARIANT* target = plain_target(slots[0]);
  if (!target) return false;
  const FusedStatement::Step& step = f.steps[0];
  const VARIANT* slot = slots[1];
  const VARIANT* value = entry_value(step, slot, m_run.m_pp->code.data()) ? slot : read_through(slot);
  if (!value || !computes_plainly(value->vt)) return false;
  if (value != target && FAILED(store_copy(target, value))) return false;
  m_run.m_pc = f.end + 1;
  return true;
}

// Both inline: a member put and a New in a loop body spend most of their
// mechanism here.
[[gnu::always_inline]] inline VARIANT* CProcessor::indexed_element(const FusedStatement& f, VARIANT* const* slots,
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
[[gnu::always_inline]] inline CProcessor* CProcessor::put_object(const FusedStatement& f, VARIANT* const* slots) {
  const VARIANT* holder = f.indexed ? indexed_element(f, slots, false) : read_through(slots[0]);
  if (!holder || holder->vt != VT_DISPATCH || !holder->pdispVal) return nullptr;
  CProcessor* instance = script_object(holder->pdispVal);
  return instance && instance->m_run.m_p0 && instance->usable_here() ? instance : nullptr;
}

// Flattened, as the steps' walk is in a function of its own: the quick
// results keep their small frame and registers.
[[gnu::flatten]] bool CProcessor::fused_member_put(const FusedStatement& f, VARIANT* const* slots,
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
  if (std::size_t entry = instance->hinted_entry(name.memberHint);
      !instance->m_run.m_dispids.listed && entry <= instance->m_run.m_dispids.inOrder) {
    const ProgramPlan::MemberName& known = instance->m_run.m_p0->plan->memberNames[entry];
    Scope& bottom = instance->m_run.scope.front();
    if (!known.variable || known.slot >= bottom.size()) return false;
    instance->id_of_entry(entry, known, bottom);
    variable = &bottom[known.slot];
  } else {
    variable = instance->hinted_variable(name.token, &name.memberHint);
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
[[gnu::flatten, gnu::noinline]] bool CProcessor::member_put_steps(const FusedStatement& f, VARIANT* const* slots,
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

// Set X = New C, Set X(i) = New C: the instance made and stored as the New
// and assignment instructions make and store it. Declined, with nothing
// made, when the target is not a plain variable or an element of a
// one-dimensional array inside its bounds, or when the class has a
// Class_Initialize (whose failure the entries report).
bool CProcessor::fused_new_object(const FusedStatement& f, VARIANT* const* slots, bool quiet, CProcessor** into) {
  const CodeEntry& name = m_run.m_pp->code[f.member];
  if (name.word != Word::AtClass) return false;
  CProgram* program = static_cast<CProgram*>(name.value.byref);
  if (!program || lifecycle_procedure(*program, false)) return false;
  VARIANT* element = f.indexed ? indexed_element(f, slots, true) : nullptr;
  VARIANT* variable = f.indexed ? nullptr : assigned_through(slots[0]);
  if (!element && !variable) return false;
  if (quiet && !releases_plainly((element ? element : variable)->vt)) return false;
  CProcessor* instance = make_script_object(this, program);
  instance->m_run.m_pc = program->code.empty() ? 0 : program->code.size() - 1;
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
void CProcessor::frameless_result(std::size_t args, VARIANT& value, bool operated, ComputeRun& run) {
  // Its operators set the status as the steps would have.
  if (operated) run.status = S_OK;
  run.s.replace(args, value);
}

bool CProcessor::compute_frameless_body(const FusedStatement& f, VARIANT* const* slots, std::size_t args,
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
template ComputeOutcome CProcessor::compute_steps_as<false>(const FusedStatement& f, VARIANT* const* slots,
                                                            std::size_t from, VARIANT* target, ComputeRun& run);
