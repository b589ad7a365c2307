// The shape finder: which statements fuse, and the FusedStatement records built for them.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "engine/base/integer_values.h"
#include "engine/builtins/builtins.h"
#include "engine/builtins/vbscript_library.h"
#include "engine/plan/fused_steps.h"
#include "engine/plan/plan_stages.h"

namespace {


// A line feed or ":" ends the statement ("then" is left to its If).
bool ends_statement(const CodeEntry& e) { return e.word == Word::NewLine || e.word == Word::Colon; }

bool same_variable(const CodeEntry& a, const CodeEntry& b) {
  NameKind kind = name_kind(a);
  if (kind != name_kind(b)) return false;
  return kind == NameKind::At ? a.token == b.token : a.value.ullVal == b.value.ullVal;
}

// "X = X & ..." from the target's entry at `i` (four entries there): the
// target read again as the left operand of the first "&".
bool appends_to_itself(const std::vector<CodeEntry>& code, std::size_t i) {
  return same_variable(code[i], code[i + 2]) && code[i + 3].word == Word::Concat;
}

}  // namespace

int fused_priority_of(FusedStatement::Op op) {
  switch (op) {
    case FusedStatement::Less:
    case FusedStatement::Greater:
    case FusedStatement::LessEqual:
    case FusedStatement::GreaterEqual:
    case FusedStatement::NotEqual:
    case FusedStatement::Equal:
      return 10;
    case FusedStatement::Multiply:
      return 3;
    case FusedStatement::IntDivide:
      return 4;
    case FusedStatement::Modulo:
      return 5;
    default:
      return 6;
  }
}

bool fused_operator_of(const CodeEntry& e, FusedStatement::Op* op, bool compare) {
  static const struct {
    Word word;
    FusedStatement::Op op;
  } kOperators[] = {{Word::Plus, FusedStatement::Add},
                    {Word::Minus, FusedStatement::Subtract},
                    {Word::Multiply, FusedStatement::Multiply},
                    {Word::IntDivide, FusedStatement::IntDivide},
                    {Word::Mod, FusedStatement::Modulo},
                    // Comparisons; "=" compares inside a condition.
                    {Word::Less, FusedStatement::Less},
                    {Word::Greater, FusedStatement::Greater},
                    {Word::LessEqual, FusedStatement::LessEqual},
                    {Word::EqualLess, FusedStatement::LessEqual},
                    {Word::GreaterEqual, FusedStatement::GreaterEqual},
                    {Word::EqualGreater, FusedStatement::GreaterEqual},
                    {Word::NotEqual, FusedStatement::NotEqual},
                    {Word::Assign, FusedStatement::Equal}};
  for (const auto& row : kOperators)
    if (e.word == row.word) {
      *op = row.op;
      return compare || fused_priority_of(row.op) < 10;
    }
  return false;
}

namespace {

// An operand entry: a literal or a resolved variable.
bool operand_step(const CodeEntry& e, FusedStatement::Step* step) {
  NameKind kind = name_kind(e);
  if (kind == NameKind::Other) return false;
  *step = {.op = FusedStatement::Operand, .name = kind, .entry = 0, .slot = e.value.ullVal};
  return true;
}

// "X = X & a & b ... <end>" where no operand is X itself.
bool compile_append(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  if (i + 5 >= code.size() || !appends_to_itself(code, i)) return false;
  for (std::size_t j = i + 4; j < code.size() && f->steps.size() < kFusedMaxSteps; j += 2) {
    FusedStatement::Step step;
    if (!operand_step(code[j], &step) || same_variable(code[j], code[i])) return false;
    step.entry = static_cast<uint32_t>(j);
    f->steps.push_back(step);
    if (j + 1 >= code.size()) return false;
    if (ends_statement(code[j + 1])) {
      f->kind = FusedStatement::Append;
      f->end = static_cast<uint32_t>(j + 1);
      // The target's reference, the assignment, the reference read, "&" and an operand.
      f->room = 5;
      f->sets_status = true;
      return true;
    }
    if (code[j + 1].word != Word::Concat) return false;
  }
  return false;
}

// "a op b op c ..." with + - * \\ Mod, operands literals of whole numbers
// or variables, from entry `from` up to an entry that `ends` accepts;
// compiled to postfix by the operators' priorities (lower binds tighter,
// equal ones from the left, as the run-time reduction). With `compare` the
// expression is one comparison of two such expressions, one of them a lone
// number written in the program (which makes the comparison numeric).
template <class Ends>
bool compile_expression(const std::vector<CodeEntry>& code, std::size_t from, Ends ends, bool compare,
                        FusedStatement* f, std::size_t* operands, std::size_t* end) {
  std::vector<FusedStatement::Op> pending;
  std::size_t comparisons = 0, left_operands = 0;
  *operands = 0;
  for (std::size_t j = from; j < code.size() && f->steps.size() < kFusedMaxSteps; j += 2) {
    FusedStatement::Step step;
    if (!operand_step(code[j], &step)) return false;
    if (step.name == NameKind::Literal && !is_integer_of_any_width(code[j].value.vt)) return false;
    step.entry = static_cast<uint32_t>(j);
    f->steps.push_back(step);
    ++*operands;
    if (j + 1 >= code.size()) return false;
    FusedStatement::Op op;
    if (ends(code[j + 1])) {
      while (!pending.empty()) {
        f->steps.push_back({pending.back(), NameKind::Other, 0, 0});
        pending.pop_back();
      }
      if (f->steps.size() > kFusedMaxSteps) return false;
      if (compare) {
        std::size_t right_operands = *operands - left_operands;
        bool left_literal = left_operands == 1 && f->steps.front().name == NameKind::Literal;
        bool right_literal = right_operands == 1 && code[j].word == Word::AtLiteral;
        if (comparisons != 1 || (!left_literal && !right_literal)) return false;
      }
      *end = j + 1;
      return true;
    }
    if (!fused_operator_of(code[j + 1], &op, compare)) return false;
    if (fused_priority_of(op) == 10) {
      ++comparisons;
      left_operands = *operands;
    }
    while (!pending.empty() && fused_priority_of(pending.back()) <= fused_priority_of(op)) {
      f->steps.push_back({pending.back(), NameKind::Other, 0, 0});
      pending.pop_back();
    }
    pending.push_back(op);
  }
  return false;
}

// "X = <expression> <end>".
bool compile_assign(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  std::size_t operands = 0, end = 0;
  if (!compile_expression(code, i + 2, ends_statement, false, f, &operands, &end)) return false;
  f->kind = FusedStatement::Assign;
  f->end = static_cast<uint32_t>(end);
  f->room = static_cast<uint32_t>(2 + 2 * operands);
  f->sets_status = operands > 1;
  return true;
}

// "If <comparison> Then".
bool compile_if(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  std::size_t operands = 0, end = 0;
  auto then = [](const CodeEntry& e) { return e.word == Word::Then; };
  if (!compile_expression(code, i + 1, then, true, f, &operands, &end)) return false;
  f->kind = FusedStatement::If;
  f->end = static_cast<uint32_t>(end);
  f->room = static_cast<uint32_t>(2 + 2 * operands);
  f->sets_status = true;
  return true;
}

// "X.Member a, b ... <end>" with literal or variable arguments: a member
// call whose result the statement drops.
bool compile_method_call(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  if (code[i + 1].word != Word::Dot || code[i + 2].word != Word::At) return false;
  for (std::size_t j = i + 3; j + 1 < code.size() && f->steps.size() < kFusedMaxSteps; j += 2) {
    FusedStatement::Step step;
    if (!operand_step(code[j], &step)) return false;
    step.entry = static_cast<uint32_t>(j);
    f->steps.push_back(step);
    if (ends_statement(code[j + 1])) {
      f->kind = FusedStatement::Call;
      f->target = static_cast<uint32_t>(i);
      f->targetName = name_kind(code[i]);
      f->member = static_cast<uint32_t>(i + 2);
      f->end = static_cast<uint32_t>(j + 1);
      // The object, the member, the arguments and their commas, the call.
      f->room = static_cast<uint32_t>(4 + 2 * f->steps.size());
      f->sets_status = true;
      return true;
    }
    if (code[j + 1].word != Word::Comma) return false;
  }
  return false;
}

// "X = F(a, b ...) <end>" where every argument is a literal or a variable.
// F is still an unbound name here; the step runs only once link has bound
// it to a plain built-in of the library.
bool compile_builtin_call(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  std::size_t call = i + 2;
  if (call + 2 >= code.size() || (code[call].word != Word::At && code[call].word != Word::AtEnv) ||
      code[call + 1].word != Word::Open)
    return false;
  std::size_t close = call + 2;
  if (code[close].word != Word::Close) {
    for (std::size_t j = close;; j += 2) {
      FusedStatement::Step step;
      if (j + 1 >= code.size() || f->steps.size() >= kFusedMaxSteps || !operand_step(code[j], &step)) return false;
      step.entry = static_cast<uint32_t>(j);
      f->steps.push_back(step);
      if (code[j + 1].word == Word::Close) {
        close = j + 1;
        break;
      }
      if (code[j + 1].word != Word::Comma) return false;
    }
  }
  if (close + 1 >= code.size() || !ends_statement(code[close + 1])) return false;
  f->kind = FusedStatement::Builtin;
  f->member = static_cast<uint32_t>(call);
  f->end = static_cast<uint32_t>(close + 1);
  // The target's reference, the assignment, the library, the id, the call,
  // the arguments and their commas.
  f->room = static_cast<uint32_t>(5 + 2 * f->steps.size());
  f->sets_status = true;
  return true;
}

// An operator word of a computed expression: its step and the instruction
// whose priority the run-time reduction gives it.
struct ComputeOperator {
  Word word;
  FusedStatement::Op op;
  Inst inst;
};

constexpr ComputeOperator kBinaryOperators[] = {
    {Word::Plus, FusedStatement::Add, Inst::op_plus},
    {Word::Minus, FusedStatement::Subtract, Inst::op_minus},
    {Word::Multiply, FusedStatement::Multiply, Inst::op_aster},
    {Word::Divide, FusedStatement::Divide, Inst::op_slash},
    {Word::IntDivide, FusedStatement::IntDivide, Inst::op_backslash},
    {Word::Mod, FusedStatement::Modulo, Inst::op_mod},
    {Word::Power, FusedStatement::Power, Inst::op_hat},
    {Word::Concat, FusedStatement::Concat, Inst::op_amp},
    {Word::Less, FusedStatement::Less, Inst::op_lthan},
    {Word::Greater, FusedStatement::Greater, Inst::op_gthan},
    {Word::LessEqual, FusedStatement::LessEqual, Inst::op_lethan},
    {Word::EqualLess, FusedStatement::LessEqual, Inst::op_lethan},
    {Word::GreaterEqual, FusedStatement::GreaterEqual, Inst::op_gethan},
    {Word::EqualGreater, FusedStatement::GreaterEqual, Inst::op_gethan},
    {Word::NotEqual, FusedStatement::NotEqual, Inst::op_neq},
    {Word::EqualEqual, FusedStatement::Equal, Inst::op_equal},
    // "=" inside an expression compares.
    {Word::Assign, FusedStatement::Equal, Inst::op_equal},
    {Word::And, FusedStatement::And, Inst::op_and},
    {Word::Or, FusedStatement::Or, Inst::op_or},
    {Word::Xor, FusedStatement::Xor, Inst::op_xor},
    {Word::Eqv, FusedStatement::Eqv, Inst::op_eqv},
    {Word::Imp, FusedStatement::Imp, Inst::op_imp},
};

// A prefix operator stands where an operand is expected.
constexpr ComputeOperator kPrefixOperators[] = {
    {Word::Minus, FusedStatement::Negate, Inst::op_minus1},
    {Word::Plus, FusedStatement::Identity, Inst::op_plus1},
    {Word::Not, FusedStatement::Not, Inst::op_not},
};

template <std::size_t N>
const ComputeOperator* operator_of(const CodeEntry& e, const ComputeOperator (&table)[N]) {
  for (const ComputeOperator& row : table)
    if (e.word == row.word) return &row;
  return nullptr;
}

// The value stack the entries build while they run an expression, item by
// item, kept beside the postfix steps so that each step that calls another
// object (or may be left to its instruction after such a call) knows the
// stack the entries hold just before it.
class StackModel {
public:
  using Item = FusedStatement::StackItem;
  explicit StackModel(FusedStatement* f) : m_f(f) {}
  std::vector<Item> items;
  void value() { items.push_back({Item::Value}); }
  void instruction(Inst inst, bool open = false) { items.push_back({Item::Instruction, open, inst, 0}); }
  // Records the stack before step `step` (the last one added): its
  // instruction `from_top` items below the top, what it takes from `base`.
  void before(std::size_t word, std::size_t from_top, std::size_t taken_below) {
    FusedStatement::Step& step = m_f->steps.back();
    if (items.size() > UINT8_MAX) overflow = true;
    step.word = static_cast<uint32_t>(word);
    step.at = static_cast<uint16_t>(m_f->layout.size());
    step.count = static_cast<uint8_t>(items.size());
    step.inst = static_cast<uint8_t>(items.size() - 1 - from_top);
    step.base = static_cast<uint8_t>(step.inst - taken_below);
    step.below = 0;
    for (std::size_t k = 0; k < step.base; ++k) step.below += items[k].kind == Item::Value;
    m_f->layout.insert(m_f->layout.end(), items.begin(), items.end());
  }
  // Records the stack before operand step `step` (the last one added), for
  // the entries to go on from its word when it is not a variable after all.
  void before_operand(std::size_t word) {
    FusedStatement::Step& step = m_f->steps.back();
    if (items.size() > UINT8_MAX) overflow = true;
    step.word = static_cast<uint32_t>(word);
    step.at = static_cast<uint16_t>(m_f->layout.size());
    step.count = static_cast<uint8_t>(items.size());
    m_f->layout.insert(m_f->layout.end(), items.begin(), items.end());
  }
  bool overflow = false;  // a stack too deep to record
  // The step replaced the items from `first` on with its value.
  void reduce_to_value(std::size_t first) {
    items.resize(first);
    value();
  }

private:
  FusedStatement* m_f;
};

// The layout below an expression where the statement holds nothing there
// (an element assignment, a loop's condition on its Do frame, a call
// statement).
const std::vector<FusedStatement::StackItem> kNothingBelow;

// Whether a member call step takes exactly the object, the member's id, the
// member-call instruction and computed values for its arguments from the
// stack recorded before it.
bool takes_values_only(const FusedStatement& f, const FusedStatement::Step& step) {
  using Item = FusedStatement::StackItem;
  const Item* items = &f.layout[step.at];
  if (step.count <= step.inst || step.inst != step.base + 2u || step.count - step.inst - 1u > kFusedMaxSteps ||
      items[step.base].kind != Item::Value || items[step.base + 1u].kind != Item::Value ||
      items[step.inst].kind != Item::Instruction || items[step.inst].inst != Inst::op_invoke)
    return false;
  for (std::size_t a = step.inst + 1u; a < step.count; ++a)
    if (items[a].kind != Item::Value) return false;
  return true;
}


// Whether the values a computed expression holds at once fit its stack.
bool within_depth(const FusedStatement& f) {
  std::size_t depth = 0;
  for (const FusedStatement::Step& step : f.steps) {
    depth = depth - values_taken(step) + 1;
    if (depth > kFusedMaxSteps) return false;
  }
  return true;
}

// A name read as an object whose member the expression calls: a variable
// or a named item, followed by "." and a member, or by "(".
bool starts_member_call(const std::vector<CodeEntry>& code, std::size_t j) {
  if (j + 2 >= code.size()) return false;
  const CodeEntry& e = code[j];
  if (!is_variable(name_kind(e)) && e.word != Word::AtExt) return false;
  const CodeEntry& next = code[j + 1];
  return (next.word == Word::Dot && code[j + 2].word == Word::At) ||
         (next.word == Word::AtNoop && code[j + 2].word == Word::AtExtDisp) || next.word == Word::Open;
}

// Compiles one computed expression for compile_computed: the pending
// operators, brackets and calls of the run-time reduction, and the model of
// the stack the entries hold at each step.
template <class Ends>
class ComputedCompiler {
public:
  ComputedCompiler(const std::vector<CodeEntry>& entries, Ends ending, FusedStatement* statement,
                   const std::vector<FusedStatement::StackItem>* held_below, bool calls_statement,
                   bool keep_layout = false)
      : code(entries),
        ends(ending),
        f(statement),
        prefix(held_below),
        statement_call(calls_statement),
        keep(keep_layout),
        model(statement) {
    if (prefix) {
      model.items = *prefix;
      f->prefixAt = static_cast<uint16_t>(f->layout.size());
      f->layout.insert(f->layout.end(), prefix->begin(), prefix->end());
    }
    below = model.items.size();
  }

  // "P a, b ... <end>", P at entry `at` bound to a script procedure: the
  // arguments are the call's, which the ending entry closes (`*end`).
  bool compile_call(std::size_t at, std::size_t* end) {
    const Pending call = open_script_call(at);
    procedure_call = true;
    if (at + 1 < code.size() && ends(code[at + 1])) {
      emit(call, at + 1);
      return finish(at + 1, end);
    }
    pending.push_back(call);
    return compile(at + 1, end);
  }

  // The expression from entry `from` up to the entry `ends` accepts (`*end`).
  bool compile(std::size_t from, std::size_t* end) {
    for (std::size_t j = from; j < code.size() && f->steps.size() <= kFusedMaxComputed; ++j) {
      const CodeEntry& e = code[j];
      if (operand_next) {
        if (!operand(j)) return false;
        continue;
      }
      if (called_on) {
        called_on = false;
        if (e.word == Word::Dot || e.word == Word::AtNoop || e.word == Word::Open) {
          if (!member(j)) return false;
          // With its list open, the arguments follow; a result may be called on again.
          operand_next = code[j].word == Word::Open;
          called_on = !operand_next;
          continue;
        }
      }
      if (ends(e)) return finish(j, end);
      if (e.word == Word::Close || e.word == Word::Comma) {
        if (!close(j)) return false;
        continue;
      }
      const ComputeOperator* binary = operator_of(e, kBinaryOperators);
      if (!binary) return false;
      int priority = inst_priority(binary->inst);
      unwind(priority, j);
      pending.push_back({Pending::Operator, binary->op, priority, 0, 0, 0});
      model.instruction(binary->inst);
      operand_next = true;
    }
    return false;
  }

private:
  struct Pending {
    enum { Operator, Group, Call, Member } kind;
    FusedStatement::Op op;
    int priority;
    uint32_t entry;  // Call: the built-in's name
    DISPID id;
    uint8_t args;
    bool unary = false;
    std::size_t first = 0;  // the model item where it begins
    // Member: the step of its object plus one when that is an operand (0:
    // another call's result), and the step of its lookup plus one when it is
    // an operand's default member (`A(`; 0 otherwise).
    uint32_t objectStep = 0;
    uint32_t defaultLookup = 0;
  };

  // The call of the script procedure named at entry `at`, its arguments to
  // follow. Its items only stand in for the marker and the call
  // instruction the entries push: nothing ever lays them down (a call made
  // from inside the statement lays down only what lies below them).
  Pending open_script_call(std::size_t at) {
    Pending call{Pending::Call, FusedStatement::CallScript, 0, static_cast<uint32_t>(at), 0, 0};
    call.first = model.items.size();
    model.items.push_back({FusedStatement::StackItem::Constant, false, Inst::op_copy, static_cast<uint32_t>(at)});
    model.items.push_back({FusedStatement::StackItem::Constant, false, Inst::op_copy, static_cast<uint32_t>(at)});
    model.instruction(Inst::op_call, true);
    f->scriptCalls = true;
    f->numbersState = 0;  // an assignment may be laid out on numbers when it first runs
    return call;
  }

  // Adds the step a pending entry stands for, applied at entry `word`.
  void emit(const Pending& p, std::size_t word) {
    FusedStatement::Op op = p.kind == Pending::Member ? FusedStatement::CallMember : p.op;
    FusedStatement::Step step{
        .op = op, .name = NameKind::Other, .entry = p.entry, .slot = static_cast<uint64_t>(p.id)};
    step.args = p.args;
    f->steps.push_back(step);
    if (p.kind == Pending::Operator) {
      // Before a binary operator: its left operand, itself, its right operand.
      model.before(word, 1, p.unary ? 0 : 1);
      model.reduce_to_value(model.items.size() - (p.unary ? 2 : 3));
      return;
    }
    // A call: what it is called on, its instruction, then its arguments.
    model.before(word, p.args, 2);
    if (op == FusedStatement::CallMember) f->steps.back().direct = takes_values_only(*f, f->steps.back());
    model.reduce_to_value(p.first);
  }

  // Applies the pending operators binding at least as tightly as `priority`.
  void unwind(int priority, std::size_t word) {
    while (!pending.empty() && pending.back().kind == Pending::Operator && pending.back().priority <= priority) {
      emit(pending.back(), word);
      pending.pop_back();
    }
  }

  void add_step(FusedStatement::Op op, uint32_t entry, uint64_t slot, std::size_t word) {
    f->steps.push_back({.op = op, .name = NameKind::Other, .entry = entry, .slot = slot});
    model.before(word, 0, 0);
  }

  // After an object or a member call's result: ".", a member and maybe its
  // argument list, or the default member's "(". `j` is the entry after the
  // object; false for anything else.
  bool member(std::size_t& j) {
    const CodeEntry& e = code[j];
    std::size_t name = j + 1;
    if (prefix == nullptr || name + 1 >= code.size()) return false;
    Pending call{Pending::Member, FusedStatement::CallMember, 0, 0, 0, 0};
    call.first = model.items.size() - 1;  // the object
    const bool operand = !f->steps.empty() && f->steps.back().op == FusedStatement::Operand;
    if (operand) call.objectStep = static_cast<uint32_t>(f->steps.size());
    std::size_t open = 0;
    if (e.word == Word::Open) {
      add_step(FusedStatement::Lookup, static_cast<uint32_t>(j), FusedStatement::DefaultMember, j);
      if (operand) call.defaultLookup = static_cast<uint32_t>(f->steps.size());
      open = j;
    } else {
      bool bound = e.word == Word::AtNoop && code[name].word == Word::AtExtDisp;
      if (!bound && !(e.word == Word::Dot && code[name].word == Word::At)) return false;
      add_step(FusedStatement::Lookup, static_cast<uint32_t>(name),
               bound ? FusedStatement::BoundMember : FusedStatement::AskedMember, name);
      if (code[name + 1].word == Word::Open) {
        open = name + 1;
      } else if (bound) {
        // A named item's member read without a list is made by the word after it.
        return false;
      }
    }
    f->steps.back().args = open != 0;  // a Lookup's: its member's argument list follows
    model.value();                     // the id
    model.instruction(Inst::op_invoke, open != 0);
    f->calls = true;
    if (open == 0) {
      // A member read inside a statement's expression is made at its name.
      emit(call, name);
      j = name;
      return true;
    }
    if (open + 1 < code.size() && code[open + 1].word == Word::Close) {
      emit(call, open + 1);
      j = open + 1;
      return true;
    }
    pending.push_back(call);
    j = open;
    return true;
  }

  // Where an operand is due: a prefix operator, "(", a built-in's call, an
  // operand, or an object whose member is called next (`j` moves past what
  // it took); false for anything else.
  bool operand(std::size_t& j) {
    const CodeEntry& e = code[j];
    if (const ComputeOperator* prefix_op = operator_of(e, kPrefixOperators)) {
      Pending p{Pending::Operator, prefix_op->op, inst_priority(prefix_op->inst), 0, 0, 0};
      p.unary = true;
      pending.push_back(p);
      model.instruction(prefix_op->inst);
      return true;
    }
    if (e.word == Word::Open) {
      // A group keeps in `entry` how many steps stood before it.
      pending.push_back({Pending::Group, FusedStatement::Operand, 0, static_cast<uint32_t>(f->steps.size()), 0, 0});
      model.instruction(Inst::op_parenL);
      return true;
    }
    if (e.word == Word::AtFunc && j + 2 < code.size() && code[j + 1].word == Word::Open &&
        code[j + 2].word != Word::Close) {
      // F(a, ...) of a script procedure, bound when linked.
      pending.push_back(open_script_call(j));
      ++j;
      return true;
    }
    auto known = builtins.end();
    if (e.word == Word::At && j + 2 < code.size() && code[j + 1].word == Word::Open)
      known = builtins.find(iwstring_view(e.token));
    if (known != builtins.end()) {
      // F(a, ...): the name is bound to the library when linked, which
      // the step checks when it runs. Another name before "(" may be an
      // object called by its default member.
      if (!builtin_is_pure(known->second) || code[j + 2].word == Word::Close) return false;
      Pending call{Pending::Call, FusedStatement::CallBuiltin, 0, static_cast<uint32_t>(j), known->second, 0};
      call.first = model.items.size();
      pending.push_back(call);
      model.items.push_back({FusedStatement::StackItem::Library});
      model.items.push_back({FusedStatement::StackItem::Constant, false, Inst::op_copy, static_cast<uint32_t>(j)});
      model.instruction(Inst::op_invoke, true);
      ++j;
      return true;
    }
    // An operand, or an object whose member is called next.
    FusedStatement::Step step;
    bool object = prefix && starts_member_call(code, j);
    if (object) {
      step = {.op = FusedStatement::Operand, .name = name_kind(e), .entry = 0, .slot = e.value.ullVal};
      step.object = true;
    } else if (!operand_step(e, &step)) {
      return false;
    }
    step.entry = static_cast<uint32_t>(j);
    f->steps.push_back(step);
    model.before_operand(j);
    model.value();
    operand_next = false;
    called_on = object;
    return true;
  }

  // ")" or "," at entry `j`: what its bracket or argument list opened is
  // closed, or the next argument follows; false where none is open.
  bool close(std::size_t j) {
    const CodeEntry& e = code[j];
    unwind(kPriorityAll, j);
    if (pending.empty()) return false;
    Pending& open = pending.back();
    if (open.kind == Pending::Group) {
      if (e.word != Word::Close) return false;
      // Its instruction lifts the value into its place.
      model.items.erase(model.items.end() - 2);
      const bool lone = f->steps.size() == open.entry + 1u && f->steps.back().op == FusedStatement::Operand;
      pending.pop_back();
      // A variable alone in parentheses is passed as its value, not by
      // reference, to the call it is an argument of.
      if (lone && (pending.empty() ? statement_call && j + 1 < code.size() && ends(code[j + 1])
                                   : pending.back().kind == Pending::Call || pending.back().kind == Pending::Member))
        f->steps.back().byValue = true;
      return true;
    }
    ++open.args;
    if (e.word == Word::Comma) {
      operand_next = true;
      return true;
    }
    bool called = open.kind == Pending::Member;
    const uint32_t lookup = called && open.args == 1 ? open.defaultLookup : 0;
    emit(open, j);
    pending.pop_back();
    called_on = called;
    // `c.M(A(i))`, `c.M A(i)`: the element stands alone as an argument of another object's call.
    if (lookup && j + 1 < code.size() &&
        (ends(code[j + 1]) || code[j + 1].word == Word::Comma || code[j + 1].word == Word::Close)) {
      const bool outer = !pending.empty() && pending.back().kind == Pending::Member;
      if (outer || (pending.empty() && statement_call)) {
        FusedStatement::Step& read = f->steps[lookup - 1];
        read.wholeArgument = true;
        read.room = static_cast<uint16_t>(outer ? pending.back().objectStep : 1);
      }
    }
    return true;
  }

  // The ending entry `j`: every pending operator applied, the expression
  // checked whole.
  bool finish(std::size_t j, std::size_t* end) {
    unwind(kPriorityAll, j);
    if (procedure_call && pending.size() == 1 && pending.back().kind == Pending::Call) {
      // The statement's end closes the procedure's argument list.
      Pending call = pending.back();
      pending.pop_back();
      ++call.args;
      emit(call, j);
    }
    // A script procedure's call runs from inside the statement only as its
    // one procedure call, whatever other objects it calls.
    if (!pending.empty() || f->steps.size() > kFusedMaxComputed || !within_depth(*f) || model.overflow ||
        (f->scriptCalls && (f->calls || statement_call) && !one_script_call()))
      return false;
    // Every step's stack begins with what the statement holds below the expression.
    if (statement_call) f->calls = true;
    // A script Function's call may run its activation from inside the
    // expression, which lays down the stack below the call as the entries
    // hold it.
    // An element put kept for an object lays its part down whatever the
    // expression calls: the put is the statement end's.
    const bool laid = f->calls || f->scriptCalls || keep;
    if (!laid) f->layout.clear();
    f->prefix = laid ? static_cast<uint8_t>(below) : 0;
    *end = j;
    return true;
  }

  // Exactly one step calls a script procedure, no operand is a name looked
  // up when it runs (which might find another variable once the procedure
  // has run), and no argument it takes whole is what `a(i)` gives (an
  // array's element, which the words pass by reference and write back).
  bool one_script_call() const {
    std::size_t calls = 0;
    std::vector<std::size_t> made;  // the step that made each value of the walk
    for (std::size_t k = 0; k < f->steps.size(); ++k) {
      const FusedStatement::Step& step = f->steps[k];
      if (step.op == FusedStatement::Operand && code[step.entry].word == Word::At) return false;
      const std::size_t taken = values_taken(step);
      if (taken > made.size()) return false;
      if (step.op == FusedStatement::CallScript) {
        ++calls;
        for (std::size_t a = made.size() - taken; a < made.size(); ++a)
          if (element_read(made[a])) return false;
      }
      made.resize(made.size() - taken);
      made.push_back(k);
    }
    return calls == 1;
  }

  // Whether step k is a call of a default member with a list (`a(i)`).
  bool element_read(std::size_t k) const {
    const FusedStatement::Step& call = f->steps[k];
    if (call.op != FusedStatement::CallMember) return false;
    // Its member's id is the value the walk made just before its arguments:
    // back from the call, each step's value stands where those it took did.
    std::ptrdiff_t skip = call.args;
    for (std::size_t j = k; j-- > 0;) {
      const FusedStatement::Step& step = f->steps[j];
      if (skip == 0) return step.op == FusedStatement::Lookup && step.slot == FusedStatement::DefaultMember;
      skip += static_cast<std::ptrdiff_t>(values_taken(step)) - 1;
    }
    return true;
  }

  const std::vector<CodeEntry>& code;
  Ends ends;
  FusedStatement* f;
  const std::vector<FusedStatement::StackItem>* prefix;
  bool statement_call;
  bool keep;
  std::vector<Pending> pending;
  StackModel model;
  std::size_t below = 0;
  const NameMap<DISPID>& builtins = builtin_ids();
  bool operand_next = true;
  bool procedure_call = false;  // compile_call: the statement's end closes a procedure's arguments
  bool called_on = false;       // the last value is an object or a member call's result: a member may follow
};

// "<expression> <end>" from entry `from`, up to an entry that `ends` accepts: operands (literals, variables,
// built-in constants), "(" ")", binary and prefix operators, calls of
// pure built-ins and, where `prefix` is given, member calls and reads of
// other objects (`Obj.M(a)`, `Obj.M`, `Obj(a)`, and chains of them), appended
// to f's steps in postfix as the run-time reduction orders them: an operator
// first applies the pending ones that bind at least as tightly, a prefix
// operator waits for its operand, ")" and "," close what their bracket
// opened. `*end` is the ending entry. With member calls, the stacks the
// entries hold are kept per step, `prefix` being what the statement holds
// below the expression.
template <class Ends>
bool compile_computed(const std::vector<CodeEntry>& code, std::size_t from, Ends ends, FusedStatement* f,
                      std::size_t* end, const std::vector<FusedStatement::StackItem>* prefix = nullptr,
                      bool statement_call = false, bool keep_layout = false) {
  return ComputedCompiler<Ends>(code, ends, f, prefix, statement_call, keep_layout).compile(from, end);
}

// Each word of an expression pushes three value-stack entries at most (a
// built-in's library, id and call).
uint32_t expression_room(std::size_t from, std::size_t end) { return static_cast<uint32_t>(3 * (end - from)); }

// A statement around the expression from entry `from` to its ending entry
// `end`: its room is what the statement holds below the expression (`below`
// entries), then the expression's.
void end_expression_statement(FusedStatement* f, FusedStatement::Kind kind, std::size_t from, std::size_t end,
                              uint32_t below) {
  f->kind = kind;
  f->end = static_cast<uint32_t>(end);
  f->room = below + expression_room(from, end);
  f->sets_status = true;
}

// "X = X & a ...": after the first "&", no operator outside brackets binds
// less tightly than "&" (a comparison, Is, Not and the logical operators).
bool appends_to_target(const std::vector<CodeEntry>& code, std::size_t i, std::size_t end) {
  if (i + 4 >= end || !appends_to_itself(code, i)) return false;
  static const Word kLooser[] = {Word::Less,         Word::Greater,      Word::LessEqual,   Word::EqualLess,
                                 Word::GreaterEqual, Word::EqualGreater, Word::NotEqual,    Word::EqualEqual,
                                 Word::Identical,    Word::NotIdentical, Word::Is,          Word::Not,
                                 Word::And,          Word::Or,           Word::Xor,         Word::Eqv,
                                 Word::Imp,          Word::Assign,       Word::ColonAssign, Word::Comma};
  int depth = 0;
  for (std::size_t j = i + 4; j < end; ++j) {
    Word h = code[j].word;
    if (h == Word::Open) {
      ++depth;
    } else if (h == Word::Close) {
      if (--depth < 0) return false;
    } else if (depth == 0 && std::find(std::begin(kLooser), std::end(kLooser), h) != std::end(kLooser)) {
      return false;
    }
  }
  return depth == 0;
}

// "X = <expression> <end>".
bool compile_compute(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  std::size_t end = 0;
  // Below the expression: the target's reference and the assignment.
  static const std::vector<FusedStatement::StackItem> kAssignment = {
      {FusedStatement::StackItem::TargetRef}, {FusedStatement::StackItem::Instruction, false, Inst::op_copy, 0}};
  if (!compile_computed(code, i + 2, ends_statement, f, &end, &kAssignment)) return false;
  // The target's reference and the assignment.
  end_expression_statement(f, FusedStatement::Compute, i + 2, end, 2);
  f->chain = appends_to_target(code, i, end);
  return true;
}

// "X" or "X(i)" at `i`, the subscript a literal or a variable (step 0 then):
// the entry after it; 0 when "(" opens anything else.
std::size_t compile_element(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  if (code[i + 1].word != Word::Open) return i + 1;
  FusedStatement::Step step;
  if (i + 4 >= code.size() || code[i + 3].word != Word::Close || !operand_step(code[i + 2], &step)) return 0;
  step.entry = static_cast<uint32_t>(i + 2);
  f->steps.push_back(step);
  f->indexed = true;
  return i + 4;
}

// "X.Member = <expression> <end>" and "X(i).Member = <expression> <end>":
// the subscript is step 0 then, and the expression's steps follow.
bool compile_member_put(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  std::size_t dot = compile_element(code, i, f);
  if (dot == 0 || dot + 3 >= code.size() || code[dot].word != Word::Dot || code[dot + 1].word != Word::At ||
      code[dot + 2].word != Word::Assign || is_set_assignment(code[dot + 2]))
    return false;
  std::size_t end = 0;
  if (!compile_computed(code, dot + 3, ends_statement, f, &end)) return false;
  f->target = static_cast<uint32_t>(i);
  f->targetName = name_kind(code[i]);
  f->member = static_cast<uint32_t>(dot + 1);
  // The object's reference (an array's, its access and subscript), the
  // member and the put.
  end_expression_statement(f, FusedStatement::MemberPut, dot + 3, end, 6);
  return true;
}

// "X(i) = <expression> <end>": an element of the array X holds, the
// subscript a literal or a variable (step 0), the expression's steps after
// it, which call no other object; or, where X holds an object, the put of
// its default member with that subscript (`d(k) = d(k) + 1` on a
// dictionary), the expression's calls made as anywhere else.
bool compile_element_put(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  std::size_t assign = compile_element(code, i, f);
  if (assign == 0 || !f->indexed || assign + 1 >= code.size() || code[assign].word != Word::Assign ||
      is_set_assignment(code[assign]))
    return false;
  std::size_t end = 0;
  // Elements read in the expression (`c(k) = c(k) + 1`) are compiled as the
  // member calls they may be; for an array the runner reads arrays only
  // there and declines any call, so nothing is laid down below the
  // expression then. For an object, below it stands what "(" after the
  // object, the subscript, ")" and "=" leave: the object's reference, the
  // default member's id, the put and the subscript.
  static const std::vector<FusedStatement::StackItem> kObjectPut = {
      {FusedStatement::StackItem::TargetRef},
      {FusedStatement::StackItem::DefaultId},
      {FusedStatement::StackItem::Instruction, false, Inst::op_invoke_put, 0},
      {FusedStatement::StackItem::Value}};
  if (!compile_computed(code, assign + 1, ends_statement, f, &end, &kObjectPut, false, true)) return false;
  f->lead = 1;  // the subscript, below the expression's value
  f->target = static_cast<uint32_t>(i);
  f->targetName = name_kind(code[i]);
  // The array's reference, its access and subscript, and the assignment.
  end_expression_statement(f, FusedStatement::ElementPut, assign + 1, end, 6);
  return true;
}

// "Set X = New C <end>" and "Set X(i) = New C <end>". C is still a name
// here; the step runs once linking has bound it to a script class.
bool compile_new_object(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  std::size_t assign = compile_element(code, i, f);
  if (assign == 0 || assign + 3 >= code.size() || code[assign].word != Word::Assign ||
      !is_set_assignment(code[assign]) || code[assign + 1].word != Word::New ||
      (code[assign + 2].word != Word::At && code[assign + 2].word != Word::AtClass) ||
      !ends_statement(code[assign + 3]))
    return false;
  f->kind = FusedStatement::NewObject;
  f->target = static_cast<uint32_t>(i);
  f->targetName = name_kind(code[i]);
  f->member = static_cast<uint32_t>(assign + 2);
  f->end = static_cast<uint32_t>(assign + 3);
  // The target's reference (an array's, its access and subscript), the
  // assignment, New and the class.
  f->room = 8;
  f->sets_status = false;
  return true;
}

// "If <expression> Then" where the expression is not a whole-number comparison.
bool compile_test(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  std::size_t end = 0;
  auto then = [](const CodeEntry& e) { return e.word == Word::Then; };
  static const std::vector<FusedStatement::StackItem> kIf = {
      {FusedStatement::StackItem::Instruction, false, Inst::stmt_if, 0}};
  if (!compile_computed(code, i + 1, then, f, &end, &kIf)) return false;
  // The If instruction.
  end_expression_statement(f, FusedStatement::Test, i + 1, end, 1);
  return true;
}

// Whether "." and a member follow the name at entry `i`: linking makes the
// dot after a named item a no-op, its member bound to the item.
bool member_follows(const std::vector<CodeEntry>& code, std::size_t i) {
  return code[i + 1].word == Word::Dot || (code[i].word == Word::AtExt && code[i + 1].word == Word::AtNoop);
}

// The ")" that closes the "(" at entry `open` within its statement, or 0.
std::size_t closing_bracket(const std::vector<CodeEntry>& code, std::size_t open) {
  std::size_t depth = 0;
  for (std::size_t j = open; j < code.size() && !ends_statement(code[j]); ++j) {
    if (code[j].word == Word::Open) ++depth;
    if (code[j].word == Word::Close && --depth == 0) return j;
  }
  return 0;
}

// Whether the "(" at entry `open` and its ")" hold the whole rest of the
// statement as one value: `Response.Write(x & y)`, as a page's
// <%= x & y %> writes it, or `o.M((x))`, the parser's grouping of a name
// passed by value. A name alone there, or a name and its own argument list,
// is an argument list of a `Call` statement, which passes it by reference.
bool whole_in_brackets(const std::vector<CodeEntry>& code, std::size_t open) {
  const std::size_t close = closing_bracket(code, open);
  if (close == 0 || close + 1 >= code.size() || !ends_statement(code[close + 1]) || close == open + 1) return false;
  const std::size_t first = open + 1;
  if (first + 1 == close) return code[first].word == Word::AtLiteral;
  return code[first + 1].word != Word::Open || closing_bracket(code, first + 1) + 1 != close;
}

// "Item.Member <expression> <end>": a member of a named item or a variable's
// object called with one argument that is computed in one step
// (`Response.Write "<td>" & x`, `Response.Write("<td>" & x)`). The member is
// still a name here; the step runs once linking has bound the names. The
// call is made once the argument is computed: the entries make it at the
// statement end, or at the ")" of an argument in brackets, with nothing
// run between.
bool compile_call_statement(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  std::size_t from = i + 3;
  // Compiled again after link (a procedure called in the argument), a
  // named item and its member are bound to it.
  const bool item = code[i].word == Word::AtExt;
  const NameKind holder = item ? NameKind::At : name_kind(code[i]);
  if (from + 1 >= code.size() || !is_variable(holder) || !member_follows(code, i) ||
      (code[i + 2].word != Word::At && (!item || code[i + 2].word != Word::AtExtDisp)) ||
      ends_statement(code[from]) || (code[from].word == Word::Open && !whole_in_brackets(code, from)))
    return false;
  // A named item (Response), or a variable holding an object (a script
  // object whose Sub is called: `acc.Add x * 2`).
  FusedStatement::Step object{.op = FusedStatement::Operand,
                              .name = holder,
                              .entry = static_cast<uint32_t>(i),
                              .slot = holder == NameKind::At ? 0 : code[i].value.ullVal};
  object.object = true;
  object.word = static_cast<uint32_t>(i);
  f->steps.push_back(object);
  // The member's id, pushed with the call that waits for the statement end.
  FusedStatement::Step member{.op = FusedStatement::Lookup,
                              .name = NameKind::Other,
                              .entry = static_cast<uint32_t>(i + 2),
                              .slot = FusedStatement::BoundMember};
  member.args = FusedStatement::kStatementCall;
  member.word = static_cast<uint32_t>(i + 2);
  member.count = 1;
  f->steps.push_back(member);
  f->layout.push_back({FusedStatement::StackItem::Value});
  static const std::vector<FusedStatement::StackItem> kCall = {
      {FusedStatement::StackItem::Value},
      {FusedStatement::StackItem::Value},
      {FusedStatement::StackItem::Instruction, false, Inst::op_invoke, 0}};
  std::size_t end = 0;
  if (!compile_computed(code, from, ends_statement, f, &end, &kCall, true)) return false;
  f->targetName = NameKind::Other;
  f->member = static_cast<uint32_t>(i + 2);
  f->lead = 2;
  // "a & b & c ...": each "&" takes the text so far and the operand just before it.
  const std::vector<FusedStatement::Step>& steps = f->steps;
  const std::size_t n = steps.size();
  bool pieces = n >= 5 && n - 2 <= 2 * kFusedMaxPieces && (n - 2) % 2 == 1;
  for (std::size_t k = 2; pieces && k < n; ++k) {
    const bool operand = k == 2 || (k - 2) % 2 == 1;
    pieces = operand ? steps[k].op == FusedStatement::Operand && !steps[k].object
                     : steps[k].op == FusedStatement::Concat;
  }
  f->pieces = pieces;
  // The item, the id and the call.
  end_expression_statement(f, FusedStatement::MemberCall, from, end, 3);
  return true;
}

// "X.Member <end>", X a variable: a member called without arguments, its
// result dropped by the statement end (`rs.MoveNext`).
bool compile_member_run(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  if (code[i + 1].word != Word::Dot || code[i + 2].word != Word::At || !ends_statement(code[i + 3])) return false;
  f->kind = FusedStatement::MemberRun;
  f->target = static_cast<uint32_t>(i);
  f->targetName = name_kind(code[i]);
  f->member = static_cast<uint32_t>(i + 2);
  f->end = static_cast<uint32_t>(i + 3);
  // The object, the member's id, the call, its result.
  f->room = 4;
  f->sets_status = true;
  return true;
}

// The condition after "Do While", "While" or "Do Until" at `i`, when it
// calls other objects' members (`Do While Not rs.EOF`). The Do frame (its
// marker and instruction) is on the stack already, from the Do word or from
// Loop jumping back here: nothing of the statement lies below the expression.
bool compile_loop_test(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  std::size_t end = 0;
  if (!compile_computed(code, i, ends_statement, f, &end, &kNothingBelow) || !f->calls) return false;
  end_expression_statement(f, FusedStatement::LoopTest, i, end, 0);
  return true;
}

// "P a, b ... <end>" where linking bound P to a script procedure (a Sub or
// a Function called as a statement): the arguments computed, P called as
// the statement's one step that calls, its result dropped. Nothing of the
// statement lies below the call.
bool compile_procedure_call(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  if (code[i].word != Word::AtFunc || i + 1 >= code.size() || code[i + 1].word == Word::Open) return false;
  std::size_t end = 0;
  if (!ComputedCompiler<decltype(&ends_statement)>(code, ends_statement, f, &kNothingBelow, false)
           .compile_call(i, &end))
    return false;
  f->targetName = NameKind::Other;
  end_expression_statement(f, FusedStatement::ProcedureCall, i + 1, end, 0);
  return true;
}

// Marks the member calls whose result has a member read without arguments
// next (`rs("x").Value`, `a.b.c`), the lookups of such a member whose read
// follows (`rs.EOF`), and the default member's lookups whose call takes one
// text written in the program (`rs("x")`).
void mark_member_reads(FusedStatement& f) {
  using Step = FusedStatement::Step;
  std::vector<Step>& steps = f.steps;
  auto plain_read = [&](std::size_t lookup) {
    return lookup + 1 < steps.size() && steps[lookup].op == FusedStatement::Lookup &&
           steps[lookup].slot == FusedStatement::AskedMember && steps[lookup].args == 0 &&
           steps[lookup + 1].op == FusedStatement::CallMember && steps[lookup + 1].direct &&
           steps[lookup + 1].args == 0;
  };
  for (std::size_t k = 0; k < steps.size(); ++k) {
    Step& step = steps[k];
    step.chained = step.op == FusedStatement::CallMember && plain_read(k + 1);
    step.reads = plain_read(k);
    step.cell = k + 2 < steps.size() && step.op == FusedStatement::Lookup &&
                step.slot == FusedStatement::DefaultMember && step.args == 1 &&
                steps[k + 1].op == FusedStatement::Operand && steps[k + 1].name == NameKind::Literal &&
                !steps[k + 1].appended && steps[k + 2].op == FusedStatement::CallMember && steps[k + 2].direct &&
                steps[k + 2].args == 1;
  }
  // A cell whose value is all the step that takes it reads may be read as
  // its value at once, provided nothing that could run script or move the
  // object lies between: only literals, or (checked when it runs) another
  // cell of the same variable.
  auto reads_value = [&](const Step& taker, std::size_t between) {
    switch (taker.op) {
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
      case FusedStatement::Concat:
      case FusedStatement::Divide:
      case FusedStatement::Power:
        return between <= 1;
      case FusedStatement::CallBuiltin:
        return between < taker.args && builtin_reads_values(static_cast<DISPID>(taker.slot));
      default:
        return false;
    }
  };
  for (std::size_t k = 0; k + 3 < steps.size(); ++k) {
    if (!steps[k].cell || steps[k + 2].chained) continue;
    Step& call = steps[k + 2];
    std::size_t j = k + 3;
    while (j < steps.size() && steps[j].op == FusedStatement::Operand && steps[j].name == NameKind::Literal &&
           !steps[j].object)
      ++j;
    if (j < steps.size()) call.valued = reads_value(steps[j], j - (k + 3));
    // The whole value of an assignment (`x = rs("name")`), which without
    // Set takes the cell's value.
    else if (f.kind == FusedStatement::Compute && j == k + 3)
      call.valued = true;
    // `rs("a") * rs("b")`: the other cell's object named as this one's.
    call.valuedPast = k + 7 < steps.size() && steps[k + 3].op == FusedStatement::Operand &&
                      is_variable(steps[k + 3].name) && steps[k + 4].cell && reads_value(steps[k + 7], 1);
  }
}

// "For X = a To b [Step c]" of variables and literals.
bool compile_for_head(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  if (i + 6 >= code.size() || !is_variable(name_kind(code[i + 1])) || code[i + 2].word != Word::Assign ||
      is_set_assignment(code[i + 2]) || code[i + 4].word != Word::To)
    return false;
  std::size_t end = i + 6;
  if (code[end].word == Word::Step) end += 2;
  if (end >= code.size() || !ends_statement(code[end])) return false;
  for (std::size_t j = i + 3; j < end; j += 2) {
    FusedStatement::Step step;
    if (!operand_step(code[j], &step)) return false;
    step.entry = static_cast<uint32_t>(j);
    f->steps.push_back(step);
  }
  f->kind = FusedStatement::ForHead;
  f->target = static_cast<uint32_t>(i + 1);
  f->targetName = name_kind(code[i + 1]);
  f->end = static_cast<uint32_t>(end);
  // The frame: the statement, the variable, the limit, the step, the step's
  // instruction, where Next returns and the body's ground.
  f->room = 8;
  f->sets_status = false;
  return true;
}

bool compile_statement(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  const CodeEntry& first = code[i];
  if (first.word == Word::For) return compile_for_head(code, i, f);
  if (first.word == Word::If) {
    if (compile_if(code, i, f)) return true;
    f->steps.clear();
    f->layout.clear();
    f->calls = false;
    return compile_test(code, i, f);
  }
  if (first.word == Word::Next) {
    std::size_t end = i + 1;
    if (end < code.size() && is_variable(name_kind(code[end]))) {
      f->target = static_cast<uint32_t>(end);
      f->targetName = name_kind(code[end]);
      ++end;
    } else {
      f->targetName = NameKind::Other;
    }
    if (end >= code.size() || !ends_statement(code[end])) return false;
    f->kind = FusedStatement::Next;
    f->end = static_cast<uint32_t>(end);
    f->room = 2;
    f->sets_status = false;
    return true;
  }
  if (!is_variable(name_kind(first)) || i + 3 >= code.size()) return false;
  if (compile_new_object(code, i, f)) return true;
  f->steps.clear();
  f->indexed = false;
  if (compile_method_call(code, i, f)) return true;
  f->steps.clear();
  if (compile_member_put(code, i, f)) return true;
  f->steps.clear();
  f->indexed = false;
  if (compile_call_statement(code, i, f)) return true;
  f->steps.clear();
  f->layout.clear();
  f->calls = false;
  f->lead = 0;
  if (compile_member_run(code, i, f)) return true;
  if (code[i + 1].word == Word::Open) return compile_element_put(code, i, f);
  if (code[i + 1].word != Word::Assign || is_set_assignment(code[i + 1])) return false;
  f->target = static_cast<uint32_t>(i);
  f->targetName = name_kind(first);
  if (compile_append(code, i, f)) return true;
  f->steps.clear();
  if (compile_builtin_call(code, i, f)) return true;
  f->steps.clear();
  if (compile_assign(code, i, f)) return true;
  f->steps.clear();
  f->layout.clear();
  f->calls = false;
  return compile_compute(code, i, f);
}

// The room each "&" that makes a text afresh gives it for the rest of its
// chain: a chain "a & b & c" appends b's text and then c's to the text the
// first "&" makes, which would otherwise move as it grows. Texts written in
// the program count their length, other values a guess.
void plan_chain_room(FusedStatement& f, const std::vector<CodeEntry>& code) {
  constexpr std::size_t kGuessed = 16, kMaxRoom = 4096;
  struct Value {
    std::size_t length;
    std::size_t head;  // the "&" step whose text this is, extended in place; npos: none
  };
  constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::vector<Value> values;
  std::vector<std::size_t> room(f.steps.size(), 0), last(f.steps.size(), npos);
  auto take = [&](std::size_t n) {
    if (values.size() < n) return false;
    values.resize(values.size() - n);
    return true;
  };
  for (std::size_t k = 0; k < f.steps.size(); ++k) {
    const FusedStatement::Step& step = f.steps[k];
    switch (step.op) {
      case FusedStatement::Operand: {
        const VARIANT& v = code[step.entry].value;
        bool text = step.name == NameKind::Literal && v.vt == VT_BSTR;
        values.push_back({text ? SysStringLen(v.bstrVal) : kGuessed, npos});
        break;
      }
      case FusedStatement::Lookup:
        values.push_back({0, npos});
        break;
      case FusedStatement::Negate:
      case FusedStatement::Identity:
      case FusedStatement::Not:
        if (!take(1)) return;
        values.push_back({kGuessed, npos});
        break;
      case FusedStatement::CallBuiltin:
      case FusedStatement::CallScript:
        if (!take(step.args)) return;
        values.push_back({kGuessed, npos});
        break;
      case FusedStatement::CallMember:
        if (!take(2u + step.args)) return;
        values.push_back({kGuessed, npos});
        break;
      case FusedStatement::Concat: {
        if (values.size() < 2) return;
        Value r = values.back();
        values.pop_back();
        Value& l = values.back();
        if (l.head != npos) {
          room[l.head] += r.length;
          last[l.head] = k;
        } else {
          l.head = k;
        }
        l.length += r.length;
        break;
      }
      default:
        if (!take(2)) return;
        values.push_back({kGuessed, npos});
        break;
    }
  }
  for (std::size_t k = 0; k < f.steps.size(); ++k) {
    // A whole-argument lookup keeps its object's step there.
    if (!f.steps[k].wholeArgument) f.steps[k].room = static_cast<uint16_t>(std::min(room[k], kMaxRoom));
    if (last[k] != npos) f.steps[last[k]].closes = true;
  }
}

// What every compiled statement settles once its steps are known.
void finish_statement(FusedStatement& f, const std::vector<CodeEntry>& code) {
  f.thenEndsLine = (f.kind == FusedStatement::If || f.kind == FusedStatement::Test) && f.end + 1u < code.size() &&
                   code[f.end + 1].word == Word::NewLine;
  if (f.calls) mark_member_reads(f);
  f.copies = f.kind == FusedStatement::Compute && !f.calls && f.steps.size() == 1 &&
             f.steps[0].op == FusedStatement::Operand;
  if (f.kind != FusedStatement::Append) plan_chain_room(f, code);
  for (std::size_t k = 0; k < f.steps.size(); ++k) {
    if (f.steps[k].op == FusedStatement::Operand) f.operands.push_back(static_cast<uint8_t>(k));
    if (f.steps[k].op == FusedStatement::CallScript) f.scriptStep = static_cast<uint8_t>(k);
  }
  for (std::size_t k = 0; f.scriptCalls && k < f.scriptStep; ++k)
    f.callsFirst = f.callsFirst || f.steps[k].op == FusedStatement::CallMember ||
                   f.steps[k].op == FusedStatement::CallBuiltin;
}

// Whether a statement compiled before linking reads a name that linking
// bound to a script procedure as an operand (`X = F(a) + 1` read F as an
// object called by its default member, which never runs fused).
bool reads_procedure(const FusedStatement& f, const std::vector<CodeEntry>& code) {
  for (uint8_t k : f.operands)
    if (code[f.steps[k].entry].word == Word::AtFunc) return true;
  return false;
}

// Whether the statement from entry i (up to its end or its Then) names a
// procedure that linking bound: only such a statement may call one.
bool names_procedure(const std::vector<CodeEntry>& code, std::size_t i) {
  for (std::size_t j = i; j < code.size() && !ends_statement(code[j]) && code[j].word != Word::Then; ++j)
    if (code[j].word == Word::AtFunc) return true;
  return false;
}

// The fused statement that starts at entry i and ends at a ":", or null.
const FusedStatement* statement_to_colon(const std::vector<CodeEntry>& code,
                                         const std::vector<FusedStatement>& fused, std::size_t i) {
  if (i >= code.size() || !code[i].fused) return nullptr;
  const FusedStatement& s = fused[code[i].fused - 1];
  return s.end + 1 < code.size() && code[s.end].word == Word::Colon ? &s : nullptr;
}

// A one-line "If c Then A Else B": the parser writes it as
// If c Then A : Else : B : End If. Marked where A and B are each one fused
// statement, so that the If runs the chosen one itself.
void mark_one_line_choices(const std::vector<CodeEntry>& code, std::vector<FusedStatement>& fused) {
  for (FusedStatement& f : fused) {
    if (f.kind != FusedStatement::If && f.kind != FusedStatement::Test) continue;
    const FusedStatement* then_part = statement_to_colon(code, fused, f.end + 1u);
    if (!then_part || then_part->end + 3u >= code.size() || code[then_part->end + 1].word != Word::Else ||
        code[then_part->end + 2].word != Word::Colon)
      continue;
    const FusedStatement* else_part = statement_to_colon(code, fused, then_part->end + 3u);
    f.chooses = else_part && code[else_part->end + 1].word == Word::EndIf;
  }
}

}  // namespace

void compile_fused(CProgram& program, ProgramPlan& plan) {
  std::vector<CodeEntry>& code = program.code;
  std::vector<FusedStatement>& fused = plan.fused;
  fused.clear();
  for (auto& e : code) e.fused = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const bool condition = i > 0 && (code[i - 1].word == Word::DoWhile || code[i - 1].word == Word::While ||
                                     code[i - 1].word == Word::DoUntil);
    if (i > 0 && !condition && !ends_statement(code[i - 1]) && code[i - 1].word != Word::Then) continue;
    FusedStatement f{};
    if (!(condition ? compile_loop_test(code, i, &f) : compile_statement(code, i, &f))) continue;
    finish_statement(f, code);
    fused.push_back(std::move(f));
    code[i].fused = static_cast<uint32_t>(fused.size());
  }
  mark_one_line_choices(code, fused);
}

bool compile_script_calls(CProgram& program) {
  std::vector<CodeEntry>& code = program.code;
  std::vector<FusedStatement>& fused = program.plan->fused;
  bool changed = false;
  for (std::size_t i = 1; i + 3 < code.size(); ++i) {
    if (!ends_statement(code[i - 1]) && code[i - 1].word != Word::Then) continue;
    // "X = <expression>", "If <expression> Then", "P a, b ..." and
    // "Item.Member <expression>", each compiled only where linking bound a
    // name of it to a procedure.
    const bool test = code[i].word == Word::If;
    const bool call = code[i].word == Word::AtFunc;
    const bool member = !test && !call && member_follows(code, i);
    if (code[i].fused) {
      const FusedStatement& was = fused[code[i].fused - 1];
      const FusedStatement::Kind kind = test     ? FusedStatement::Test
                                        : member ? FusedStatement::MemberCall
                                                 : FusedStatement::Compute;
      if (call || was.kind != kind || was.scriptCalls || !reads_procedure(was, code)) continue;
    }
    // A statement not fused before is compiled only where it names one.
    auto unnamed = [&] { return !code[i].fused && !names_procedure(code, i); };
    FusedStatement f{};
    if (call) {
      if (!compile_procedure_call(code, i, &f)) continue;
    } else if (test) {
      if (unnamed() || !compile_test(code, i, &f) || !f.scriptCalls) continue;
    } else if (member) {
      if (unnamed() || !compile_call_statement(code, i, &f) || !f.scriptCalls) continue;
    } else {
      if (!is_variable(name_kind(code[i])) || code[i + 1].word != Word::Assign || is_set_assignment(code[i + 1]) ||
          unnamed())
        continue;
      f.target = static_cast<uint32_t>(i);
      f.targetName = name_kind(code[i]);
      if (!compile_compute(code, i, &f) || !f.scriptCalls) continue;
    }
    finish_statement(f, code);
    if (code[i].fused) {
      fused[code[i].fused - 1] = std::move(f);
    } else {
      fused.push_back(std::move(f));
      code[i].fused = static_cast<uint32_t>(fused.size());
    }
    changed = true;
  }
  // An If made anew may run its one-line parts itself.
  if (changed) mark_one_line_choices(code, fused);
  return changed;
}
