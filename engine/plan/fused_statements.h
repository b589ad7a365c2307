// Fused statements: a few statement shapes compiled after name resolution
// into one guarded step, and the integer arithmetic they share with native code.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/base/integer_values.h"
#include "engine/front/code_entry.h"
#include "engine/plan/instruction_set.h"

// The kind of entry a fused or native step reads a value from: a literal, a
// resolved variable (of the frame, the page, the globals, the captures), a
// name looked up at run time (At: "@", in pages without Dim), or anything else.
enum class NameKind : uint8_t { Literal, Dim, PDim, GDim, CDim, At, Other };

// One step of a computed statement of numbers laid out flat (see
// ProgramPlan::numberSteps): the calls of one-statement Functions of
// numbers it makes stand there with their bodies' steps.
struct NumberStep {
  enum Kind : uint8_t {
    Read,      // the value operand step `index` of the statement reads
    Constant,  // a number written in a called Function's body: `vt`, `bits`
    Argument,  // the called Function's parameter `index`, as the call gives it
    // +, -, *, \ and Mod on the two values on top, in FusedStatement::Op's order.
    Add,
    Subtract,
    Multiply,
    IntDivide,
    Modulo,
    Call,    // a call of `procedure` on the `index` values on top: its body's steps follow
    Return,  // the body's value in place of the call's `index` arguments
    Done,    // the last step: the value on top is the statement's
  };
  Kind kind;
  uint8_t index = 0;
  uint16_t vt = 0;
  uint32_t entry = 0;  // Call: the entry naming the Function in the statement's program
  int64_t bits = 0;    // Constant: the value's eight bytes
  const void* procedure = nullptr;
  uint64_t serial = 0;  // Call: the procedure's serial when laid out
  uint64_t room = 0;    // Call: the value-stack entries the body's statement may take
};

// A statement compiled after resolve into one guarded step: it runs only
// when the interpreter's state lets it give exactly what the entries give
// one by one, and declines (changing nothing) otherwise.
struct FusedStatement {
  enum Kind : uint8_t {
    Append,      // X = X & a & b ...: the operands appended to X's text in place
    Assign,      // X = integer expression of literals and variables
    Next,        // Next [X] on a For frame of whole numbers
    If,          // If <integer expression> <comparison> <integer expression> Then
    Call,        // X.Member a, b ...: a compiled method of a script object, run natively
    Builtin,     // X = F(a, b ...): a built-in of the library, its result assigned
    Compute,     // X = expression of literals, variables, operators and plain built-ins
    MemberPut,   // X.Member = expression, X(i).Member = expression: a public variable of a script object
    Test,        // If <expression> Then, the expression computed as Compute's
    MemberCall,  // Item.Member <expression>: a named item's member called with a computed argument
    NewObject,   // Set X = New C, Set X(i) = New C: an instance of a script class without Class_Initialize
    LoopTest,    // Do While <expression>, Do Until <expression>: a condition that calls other objects
    MemberRun,   // X.Member <end>: a member without arguments called on the object a variable holds
    ElementPut,  // X(i) = expression: an element of a one-dimensional array, the subscript in step 0
    // P a, b ...: a script procedure called as a statement, its arguments
    // computed as Compute's and the call its last (CallScript) step, the
    // result dropped
    ProcedureCall,
    // For X = a To b [Step c]: the loop's frame pushed at once, its bounds
    // the operand steps (start, limit, then the step when written)
    ForHead,
    Kinds,  // how many kinds there are: keep it last (the runner's table has a row per kind)
  };
  // One step of an Assign's expression in postfix order: an operand (the
  // entry at `entry`) or an operator applied to the two values on top.
  enum Op : uint8_t {
    Operand,
    Add,
    Subtract,
    Multiply,
    IntDivide,
    Modulo,
    // Comparisons (If only, last step): 1 when true, else 0.
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    NotEqual,
    Equal,
    // Compute only: the other operators, as their instructions apply them.
    Concat,
    Divide,
    Power,
    Negate,    // unary "-"
    Identity,  // unary "+"
    Not,
    And,
    Or,
    Xor,
    Eqv,
    Imp,
    // A built-in called on the `args` values on top: `entry` is its name's
    // entry, `slot` its id.
    CallBuiltin,
    // Compute and Test only: a member of another object. Lookup pushes the
    // id of the member named at `entry` (how: `slot`, a MemberKind) for the
    // object on top; CallMember calls it on the object and id below its
    // `args` values, through the member-call instruction itself.
    Lookup,
    CallMember,
    // Compute and Test: a script Function (`entry` its name's entry, bound
    // to the procedure when linked), called on the `args` values on top: a
    // body of one computed result without an activation, another in an
    // activation of its own (mark_nested_calls), or declined.
    CallScript
  };
  // How a Lookup finds its id: asked of the object when it runs (the name
  // after a "."), bound when linked (a named item's member), or the default
  // member ("(" after the object).
  enum MemberKind : uint8_t { AskedMember, BoundMember, DefaultMember };
  // Where an operand's slot is, settled once its program is linked (link
  // rewrites only names still looked up when they run, so nothing after it
  // changes the answer): as the entry's word says when it runs (FindSlot,
  // before linking), the entry's own value (a literal, a folded constant, a
  // named item called as an object), a resolved variable (MemberSlot: a
  // variable of the class, read by its procedure from the object's own
  // frame), a name looked up when it runs, or nowhere (a name linking bound
  // to something else).
  enum SlotFrom : uint8_t { FindSlot, EntrySlot, VariableSlot, MemberSlot, NamedSlot, NoSlot };
  // A Lookup's `args`: 0 when no argument list follows the member, 1 when
  // one does, kStatementCall for the member a MemberCall statement calls.
  static constexpr uint8_t kStatementCall = 2;
  // One entry of the value stack as the entries leave it inside an
  // expression: the next value of the computed ones, a pending instruction
  // (its argument list opened by "(" when `open`), the built-in library, an
  // entry's own value (a built-in's id), or the reference to the target.
  struct StackItem {
    // DefaultId: the id of an object's default member, as "(" after an
    // object pushes it.
    enum Kind : uint8_t { Value, Instruction, Library, Constant, TargetRef, DefaultId } kind;
    bool open = false;
    Inst inst = Inst::op_copy;
    uint32_t entry = 0;
  };
  struct Step {
    Op op;
    NameKind name;  // an operand's kind: a literal or a resolved variable
    // An operand: a text written in the program that the next step, an "&",
    // appends (settled once linked, as `from` is).
    bool appended = false;
    // An operand read as its entry's own value (a literal, a folded
    // constant), settled as `appended` is.
    bool literal = false;
    uint32_t entry;
    uint64_t slot;        // a variable's slot (the entry's value)
    uint8_t args = 0;     // Call: the number of arguments
    bool object = false;  // an operand called as an object: taken whatever it holds
    // Concat: the characters a chain goes on to append to the text this step
    // makes afresh (estimated), for which its block is made with room.
    uint16_t room = 0;
    // In an expression that calls another object's members: the entry where
    // the entries apply this step, and the value stack they hold just before
    // it (`layout` items from `at`, `count` of them; the step's instruction
    // at `inst`, what it takes from the stack from `base` on).
    uint32_t word = 0;
    uint16_t at = 0;
    uint8_t count = 0, inst = 0, base = 0;
    uint8_t below = 0;  // the computed values among the items before `base`
    // CallMember: the stack the call takes is the object, the member's id,
    // the call instruction and one computed value per argument, so that the
    // call can be made on the computed values (take_call_values).
    bool direct : 1 = false;
    // CallMember: the next two steps read a member without arguments of
    // its result (`rs("x").Value`), which may be read at once. (Bits, so
    // that a step keeps its 32 bytes.)
    bool chained : 1 = false;
    // Lookup: an asked member without arguments whose read follows (steps
    // k, k + 1), which may be made at once.
    bool reads : 1 = false;
    // Lookup: an object's default member called with one text written in
    // the program (`rs("x")`: this step, the text, the call).
    bool cell : 1 = false;
    // Concat: the last "&" of a chain whose first one gave its text room
    // (plan_chain_room): the chain's text is complete here.
    bool closes : 1 = false;
    // CallMember of such a call: the step that takes its result reads only
    // its value (an operator, a built-in that converts it, the assignment of
    // a whole statement's value) with nothing but texts and numbers written
    // in the program between; `valuedPast`: with another such call on the
    // same name between (`rs("a") * rs("b")`).
    bool valued : 1 = false;
    bool valuedPast : 1 = false;
    // Lookup of an operand's default member (`A(i)`) that is a whole
    // argument of another call: an array's element is not read in place
    // when that call goes to a script object, whose method may take it
    // ByRef and write it back. `room` then holds the step of that call's
    // object plus one (0: the object is not an operand of its own).
    bool wholeArgument : 1 = false;
    // An operand alone in parentheses as a call's argument (`o.M((v))`):
    // the call takes its value, never the variable.
    bool byValue : 1 = false;
    // An operand's: where its slot is.
    SlotFrom from = FindSlot;
  };
  Kind kind;
  // Next: its For body holds a statement the plain body never takes (an If,
  // a call of another object, too many statements), so its rounds no
  // longer bind the statements before it only to drop them. Only ever set:
  // a statement's kind never changes, and a mark once taken never returns.
  // (In the bytes after the kind: a statement's size stays a power of two.)
  mutable bool bodyNotPlain = false;
  uint8_t scriptStep = 0;   // scriptCalls: the step that calls the script procedure (in those bytes too)
  bool callsFirst = false;  // scriptCalls: a step before that one may call another object
  uint32_t end;             // the statement end entry; the step resumes after it
  uint32_t target;          // Append, Assign: the entry of the variable assigned
  NameKind targetName = NameKind::Other;  // Other: no target
  uint32_t room;                          // value-stack entries the entries would need at most
  bool sets_status;                       // an operator runs, so the Err object's last status is set
  bool indexed = false;                   // MemberPut, ElementPut: X(i), the subscript in step 0
  // If, Test: a one-line "If c Then A : Else : B : End If" whose A and B are each one
  // fused statement (run_chosen_part checks their kinds as it runs them).
  bool chooses = false;
  // If, Test: the Then ends its line, whose end the branch passes over (it
  // finds the If's ground on top and changes nothing).
  bool thenEndsLine = false;
  uint32_t member = 0;      // Call, MemberPut: the entry naming the member; Builtin: the function's;
                            // NewObject: the class's
  std::vector<Step> steps;  // Append, Call, Builtin: the operands; Assign, Compute: the postfix expression
  // The operand steps in order, the ones a statement binds before it runs.
  std::vector<uint8_t> operands;
  // Compute: "X = a", a literal or a variable copied (fused_copy); also set
  // for `pair`, which fused_copy hands on, so the general road pays no test.
  bool copies = false;
  // Compute, Assign: "X = a op b", two operands and +, - or *, no call (set
  // when linked): numbers the operator takes in place are worked out directly.
  bool pair = false;
  // Compute, Assign: more operands than a pair, every operator +, -, *,
  // integer division or Mod, no call (set when linked): numbers those take in place are
  // worked out on a small stack of their own (fused_numbers_compute).
  bool numbers = false;
  // Compute: a chain of "&" over operands alone that is not "X = X & ..."
  // (set when linked): texts are joined at once into one text
  // (fused_texts_compute). Cleared the first time an operand holds anything
  // else (a number joined as its text, `"Item " & i`): such a statement
  // keeps its types, and the look would cost every run.
  mutable bool texts = false;
  // Compute, Test: the expression calls members of other objects, or the
  // script Function of its one CallScript step runs as an activation from
  // inside it (mark_nested_calls, call_script_nested); `layout` holds the
  // stacks of its steps, the first `prefix` items being what the statement
  // holds below the expression (the target's reference and the assignment,
  // or the If).
  bool calls = false;
  // Compute: "X = X & a & ...", every other operator outside brackets "&" or
  // one binding tighter, so the chain's text goes only to "&" and to X.
  bool chain = false;
  // MemberCall: the argument is a chain of "&" over operands alone
  // (`"<ul>" & s & "</ul>"`), whose texts a member may take unjoined.
  bool pieces = false;
  // MemberCall: the member's object took no pieces; the statement no longer asks.
  mutable bool joins = false;
  bool names = false;  // an operand is a name looked up when it runs ("@")
  // Compute: a step calls a script Function (CallScript); such a statement
  // calls no other object, so any step may still decline (unless the
  // Function runs as an activation: `calls`).
  bool scriptCalls = false;
  bool bound = false;  // linking bound every name the steps call as they expect (calls_bound)
  uint8_t prefix = 0;
  uint16_t prefixAt = 0;  // where those items are in `layout`
  uint8_t lead = 0;       // MemberCall: the values before the expression's (the item and the member id)
  // A statement that calls other objects: the one runner that may take it whole,
  // told by its steps alone when linked (link_compute_form); the runner
  // checks only the values. CellConversion: `X = CDbl(o("c").Value)` (or
  // another one-argument built-in); OwnGetter: `X = o.M()`; ElementMethod:
  // `X = X & A(i).M()`.
  enum Form : uint8_t { General, CellConversion, OwnGetter, ElementMethod };
  Form form = General;
  std::vector<StackItem> layout;
  // A statement whose expression keeps meeting objects it cannot call here
  // (an array's element, a script object), or script Functions it cannot
  // compute, stops trying: declining changes nothing, and it would only
  // cost time.
  mutable uint16_t misses = 0;
  mutable bool hit = false;
  // Compute: whether its steps are "X = X & a & A(i) ...", the shape a For
  // body's rounds may append without the steps (0: not yet looked at, 1:
  // they are, 2: they are not).
  mutable uint8_t elementRounds = 0;
  mutable uint8_t elementMisses = 0;  // declines of those rounds before any ran
  // Compute with script calls: the statement as steps on numbers alone
  // (numbers_or_compute, the steps in ProgramPlan::numberSteps), laid out when
  // it first runs. numbersState: 0 not yet (a statement that calls a
  // script Function starts so), 1 laid out, 2 not such a statement or
  // declined too often in a row. (Kept in the bytes the fields above leave
  // over: a statement's size stays a power of two.)
  mutable uint8_t numbersState = 2;
  mutable uint8_t numberMisses = 0;
  mutable bool numberStatus = false;  // an operator runs, so the Err object's last status is set
};
static_assert((sizeof(FusedStatement) & (sizeof(FusedStatement) - 1)) == 0,
              "a plan's statements stay a power of two in size");
// One piece of a method's computed result that is nothing but a chain of
// "&" (getter_pieces): a text written in the program, a variable, a text
// member's result (Server.HTMLEncode(Name)) or FormatNumber of a value.
// `step` is its first step in the statement.
struct GetterPiece {
  enum Kind : uint8_t { Literal, Variable, TextMember, Format };
  Kind kind;
  uint8_t step;
  int8_t digits = -1;  // Format: the digits written in the program (-1: none given)
};
// The most pieces such a chain is taken in one step with.
constexpr std::size_t kGetterPieces = 16;

constexpr std::size_t kFusedMaxSteps = 31;
// A computed expression may have more steps (a page's table row calls a
// dozen members), never more than kFusedMaxSteps values at once.
constexpr std::size_t kFusedMaxComputed = 127;
// The most texts a MemberCall hands over unjoined.
constexpr std::size_t kFusedMaxPieces = 32;

// How a computed expression's run ended: declined (nothing changed), done
// (its value computed), or handed to the entries (or to the error mode of
// an instruction that failed), on the stack they would hold at that point.
enum class ComputeOutcome : uint8_t { Declined, Done, Handed };

// An operand of double_apply: a double or a whole number of any width (the
// commonest, Doubles and VT_I8, told apart first); false for any other
// value, which the operator's instruction converts.
[[gnu::always_inline]] inline bool quick_double(const VARIANT& v, double* out) noexcept {
  if (v.vt == VT_R8)
    *out = v.dblVal;
  else if (v.vt == VT_I8)
    *out = static_cast<double>(v.llVal);
  else if (is_narrow_integer(v.vt))
    *out = static_cast<double>(integer_value(v));
  else
    return false;
  return true;
}

// +, - or * of a Double beside a Double or a whole number of any width, as
// the double the Automation function's own quick case gives ("i * 1.25",
// "price * CLng(q)"); false for any other operator or value, and past the
// double range, where the function reports the overflow.
[[gnu::always_inline]] inline bool double_apply(FusedStatement::Op op, const VARIANT& l, const VARIANT& r,
                                                double* out) noexcept {
  if ((op != FusedStatement::Add && op != FusedStatement::Subtract && op != FusedStatement::Multiply) ||
      (l.vt != VT_R8 && r.vt != VT_R8))
    return false;
  double a, b;
  if (!quick_double(l, &a) || !quick_double(r, &b)) return false;
  const double made = op == FusedStatement::Add ? a + b : op == FusedStatement::Subtract ? a - b : a * b;
  if (!std::isfinite(made)) return false;
  // + 0.0: a result of -0 is 0, as the Automation function stores it.
  *out = made + 0.0;
  return true;
}

// The operators fused code understands: the entry's operator (comparisons
// only when `compare`), its priority as the run-time reduction ranks it, and
// its result on two whole numbers (false where the operator would fail, its
// exact result does not fit 64 bits, or a comparison could read otherwise).
bool fused_operator_of(const CodeEntry& e, FusedStatement::Op* op, bool compare);
int fused_priority_of(FusedStatement::Op op);
// Inlined wherever fused or native code runs.
[[gnu::always_inline]] inline bool fused_apply(FusedStatement::Op op, int64_t sa, int64_t sb,
                                               int64_t* out) noexcept {
  switch (op) {
    case FusedStatement::Add:
      return !__builtin_add_overflow(sa, sb, out);
    case FusedStatement::Subtract:
      return !__builtin_sub_overflow(sa, sb, out);
    case FusedStatement::Multiply:
      return !__builtin_mul_overflow(sa, sb, out);
    case FusedStatement::IntDivide:
      // -2^63 by -1 does not fit: the operator reports it.
      if (sb == 0 || (sb == -1 && sa == INT64_MIN)) return false;
      *out = sa / sb;
      return true;
    case FusedStatement::Modulo:
      if (sb == 0) return false;
      *out = sb == -1 ? 0 : sa % sb;
      return true;
    default:
      break;
  }
  // A comparison with a number written in the program compares both sides
  // as doubles: whole numbers agree with that only up to 2^53.
  constexpr int64_t kExact = int64_t(1) << 53;
  if (sa > kExact || sa < -kExact || sb > kExact || sb < -kExact) return false;
  switch (op) {
    case FusedStatement::Less:
      *out = sa < sb;
      return true;
    case FusedStatement::Greater:
      *out = sa > sb;
      return true;
    case FusedStatement::LessEqual:
      *out = sa <= sb;
      return true;
    case FusedStatement::GreaterEqual:
      *out = sa >= sb;
      return true;
    case FusedStatement::NotEqual:
      *out = sa != sb;
      return true;
    case FusedStatement::Equal:
      *out = sa == sb;
      return true;
    default:
      return false;
  }
}

// a op b for +, -, *, integer division and Mod as the operator's quick case
// gives it: two VT_I8 as a whole number (fused_apply), a Double beside a
// number as a double (double_apply); false, with nothing made, for anything
// else, which the operator's instruction takes.
[[gnu::always_inline]] inline bool quick_number_op(FusedStatement::Op op, const VARIANT& l, const VARIANT& r,
                                                   VARIANT* out) noexcept {
  if (l.vt == VT_I8 && r.vt == VT_I8) {
    int64_t whole;
    if (!fused_apply(op, l.llVal, r.llVal, &whole)) return false;
    std::memset(out, 0, sizeof(VARIANT));
    out->vt = VT_I8;
    out->llVal = whole;
    return true;
  }
  double made;
  if (!double_apply(op, l, r, &made)) return false;
  std::memset(out, 0, sizeof(VARIANT));
  out->vt = VT_R8;
  out->dblVal = made;
  return true;
}
