// Fused statements: a few statement shapes that loops and pages repeat, found
// once after names are resolved and run as one clock step each. A fused step
// first checks everything its entries would depend on (the mode, the value
// stack's shape and room, the types of the values) and declines, having
// changed nothing, whenever its result could differ from running the entries
// one by one; the entries then run as usual. So a fused step never fails: it
// runs only where no error can occur. The one exception is a built-in call,
// whose failure cannot be foreseen: it leaves the stack, the program counter
// and the mode as the entries leave them at the failing call.
#include <cstring>

#include "engine/err_object.h"
#include "engine/integer_values.h"
#include "engine/processor.h"
#include "engine/values.h"

namespace {

struct WordSlots {
  const Handler* literal = word_slot(Word::AtLiteral);
  const Handler* dim = word_slot(Word::AtDim);
  const Handler* pdim = word_slot(Word::AtPDim);
  const Handler* gdim = word_slot(Word::AtGDim);
  const Handler* cdim = word_slot(Word::AtCDim);
  const Handler* at = word_slot(Word::At);
  const Handler* assign = word_slot(Word::Assign);
  const Handler* concat = word_slot(Word::Concat);
  const Handler* next = word_slot(Word::Next);
  const Handler* newline = word_slot(Word::NewLine);
  const Handler* colon = word_slot(Word::Colon);
  const Handler* then = word_slot(Word::Then);
};

const WordSlots& slots() {
  static const WordSlots s;
  return s;
}

NameKind name_kind(const CodeEntry& e) {
  const WordSlots& w = slots();
  if (e.handler == w.literal) return NameKind::Literal;
  if (e.handler == w.dim) return NameKind::Dim;
  if (e.handler == w.pdim) return NameKind::PDim;
  if (e.handler == w.gdim) return NameKind::GDim;
  if (e.handler == w.cdim) return NameKind::CDim;
  if (e.handler == w.at) return NameKind::At;
  return NameKind::Other;
}

bool is_variable(NameKind k) { return k != NameKind::Literal && k != NameKind::Other; }

// A line feed or ":" ends the statement ("then" is left to its If).
bool ends_statement(const CodeEntry& e) { return e.handler == slots().newline || e.handler == slots().colon; }

bool same_variable(const CodeEntry& a, const CodeEntry& b) {
  NameKind kind = name_kind(a);
  if (kind != name_kind(b)) return false;
  return kind == NameKind::At ? a.token == b.token : a.value.ullVal == b.value.ullVal;
}

int64_t wrap(uint64_t v) { return static_cast<int64_t>(v); }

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
    if (e.handler == word_slot(row.word)) {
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
  *step = {FusedStatement::Operand, kind, 0, e.value.ullVal};
  return true;
}

// "X = X & a & b ... <end>" where no operand is X itself.
bool compile_append(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  if (i + 5 >= code.size() || !same_variable(code[i], code[i + 2]) || code[i + 3].handler != slots().concat)
    return false;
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
    if (code[j + 1].handler != slots().concat) return false;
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
        bool right_literal = right_operands == 1 && code[j].handler == slots().literal;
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
  auto then = [](const CodeEntry& e) { return e.handler == slots().then; };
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
  if (code[i + 1].handler != word_slot(Word::Dot) || code[i + 2].handler != word_slot(Word::At)) return false;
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
    if (code[j + 1].handler != word_slot(Word::Comma)) return false;
  }
  return false;
}

// "X = F(a, b ...) <end>" where every argument is a literal or a variable.
// F is still an unbound name here; the step runs only once link has bound
// it to a plain built-in of the library.
bool compile_builtin_call(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  std::size_t call = i + 2;
  if (call + 2 >= code.size() ||
      (code[call].handler != word_slot(Word::At) && code[call].handler != word_slot(Word::AtEnv)) ||
      code[call + 1].handler != word_slot(Word::Open))
    return false;
  std::size_t close = call + 2;
  if (code[close].handler != word_slot(Word::Close)) {
    for (std::size_t j = close;; j += 2) {
      FusedStatement::Step step;
      if (j + 1 >= code.size() || f->steps.size() >= kFusedMaxSteps || !operand_step(code[j], &step)) return false;
      step.entry = static_cast<uint32_t>(j);
      f->steps.push_back(step);
      if (code[j + 1].handler == word_slot(Word::Close)) {
        close = j + 1;
        break;
      }
      if (code[j + 1].handler != word_slot(Word::Comma)) return false;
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

bool compile_statement(const std::vector<CodeEntry>& code, std::size_t i, FusedStatement* f) {
  const CodeEntry& first = code[i];
  if (first.handler == word_slot(Word::If)) return compile_if(code, i, f);
  if (first.handler == slots().next) {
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
  if (compile_method_call(code, i, f)) return true;
  f->steps.clear();
  if (code[i + 1].handler != slots().assign || is_set_assignment(code[i + 1])) return false;
  f->target = static_cast<uint32_t>(i);
  f->targetName = name_kind(first);
  if (compile_append(code, i, f)) return true;
  f->steps.clear();
  if (compile_builtin_call(code, i, f)) return true;
  f->steps.clear();
  return compile_assign(code, i, f);
}

}  // namespace

void CProgram::compile_fused() {
  fused.clear();
  for (auto& e : code) e.fused = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i > 0 && !ends_statement(code[i - 1]) && code[i - 1].handler != slots().then) continue;
    FusedStatement f{};
    if (!compile_statement(code, i, &f)) continue;
    fused.push_back(std::move(f));
    code[i].fused = static_cast<uint32_t>(fused.size());
  }
}

// ---------------------------------------------------------------------------
// Running
// ---------------------------------------------------------------------------

namespace {

// The value a pushed reference to `slot` reads: one by-reference link
// followed. Null when it is another kind of reference.
const VARIANT* read_through(const VARIANT* slot) {
  if (slot->vt == (VT_BYREF | VT_VARIANT)) {
    const VARIANT* v = slot->pvarVal;
    return v && !(v->vt & VT_BYREF) ? v : nullptr;
  }
  return (slot->vt & VT_BYREF) ? nullptr : slot;
}

bool asks_objects(const std::vector<IDispatch*>& list) {
  for (IDispatch* object : list)
    if (object) return true;
  return false;
}

// Stores a whole number as a fresh VT_I8 (reserved words clear), as an
// assignment of an operator's result does.
void store_integer(VARIANT* target, int64_t value) {
  target->vt = VT_I8;
  target->wReserved1 = target->wReserved2 = target->wReserved3 = 0;
  target->llVal = value;
}

}  // namespace

VARIANT* CProcessor::fused_variable(NameKind kind, const CodeEntry& e) {
  if (kind != NameKind::At) return variable_slot(kind, e.value.ullVal);
  // A run-time name fuses only where its lookup finds an existing variable
  // and nothing else: the name is still unbound after link, no Execute child
  // is asked first, and the program does not require declarations.
  if (e.handler != word_slot(Word::At) || !m_pp || m_pp->optionExplicit) return nullptr;
  if (!m_ctx.empty() && (asks_objects(m_ctx.back()) || (m_ctx.size() > 1 && asks_objects(m_ctx.front()))))
    return nullptr;
  return named_variable(e.token, false);
}

bool CProcessor::fused_bind(const FusedStatement& f, VARIANT** slots) {
  CodeEntry* code = m_pp->code.data();
  if (f.targetName != NameKind::Other) {
    slots[0] = fused_variable(f.targetName, code[f.target]);
    if (!slots[0]) return false;
  } else {
    slots[0] = nullptr;
  }
  for (std::size_t k = 0; k < f.steps.size(); ++k) {
    const FusedStatement::Step& step = f.steps[k];
    VARIANT*& slot = slots[1 + k];
    if (step.op != FusedStatement::Operand) {
      slot = nullptr;
    } else if (step.name == NameKind::Literal || code[step.entry].handler == word_slot(Word::AtLiteral)) {
      // A name that linking found to be a built-in constant (vbLf) reads
      // as the value folded into its entry, like a literal.
      slot = &code[step.entry].value;
    } else if (!(slot = fused_variable(step.name, code[step.entry]))) {
      return false;
    }
  }
  return true;
}

bool CProcessor::run_fused(const CodeEntry& e) {
  const FusedStatement& f = m_pp->fused[e.fused - 1];
  // A statement starts on its block's ground, with room for what it pushes.
  if (stack.empty() || stack.back().wReserved1 != VTX_GROUND) return false;
  if (stack.size() + f.room > stack.capacity()) return false;
  // Next counts its own steps.
  if (f.kind == FusedStatement::Next) return fused_loop(e);
  VARIANT* slots[1 + kFusedMaxSteps];
  if (!fused_bind(f, slots)) return false;
  bool ran = run_bound(f, slots);
  m_fusedSteps += ran;
  return ran;
}

[[gnu::always_inline]] inline bool CProcessor::run_bound(const FusedStatement& f, VARIANT* const* slots) {
  switch (f.kind) {
    case FusedStatement::Append:
      return fused_append(f, slots);
    case FusedStatement::Assign:
      return fused_assign(f, slots);
    case FusedStatement::If:
      return fused_if(f, slots);
    case FusedStatement::Call:
      return fused_method_call(f, slots);
    case FusedStatement::Builtin:
      return fused_builtin_call(f, slots);
    default:
      return false;
  }
}

bool CProcessor::fused_append(const FusedStatement& f, VARIANT* const* slots) {
  VARIANT* target = const_cast<VARIANT*>(read_through(slots[0]));
  if (!target || target->vt != VT_BSTR) return false;
  const VARIANT* values[kFusedMaxSteps];
  std::size_t n = 0;
  for (std::size_t k = 0; k < f.steps.size(); ++k) {
    const VARIANT* v = read_through(slots[1 + k]);
    // An operand that is the target under another name would read the text
    // already grown.
    if (!v || v == target || !joins_plainly(v->vt)) return false;
    values[n++] = v;
  }
  for (std::size_t k = 0; k < n; ++k) {
    HRESULT hr = VarCatAppend(target, const_cast<VARIANT*>(values[k]));
    if (FAILED(hr)) throw _com_error(hr);
  }
  // The assignment stores a fresh value: its reserved words are clear.
  target->wReserved1 = target->wReserved2 = target->wReserved3 = 0;
  m_err->m_hr = S_OK;
  m_pc = f.end + 1;
  return true;
}

// Inlined into its three callers: the loop of a fused body spends most of
// its time here.
[[gnu::always_inline]] inline bool CProcessor::fused_evaluate(const FusedStatement& f, VARIANT* const* slots,
                                                              int64_t* value, const VARIANT** single) {
  int64_t values[kFusedMaxSteps];
  values[0] = 0;
  std::size_t depth = 0;  // values in use: the top is values[depth - 1]
  const bool condition = f.kind == FusedStatement::If;
  for (std::size_t k = 0; k < f.steps.size(); ++k) {
    const FusedStatement::Op op = f.steps[k].op;
    if (op == FusedStatement::Operand) {
      const VARIANT* at = slots[1 + k];
      const VARIANT* v = at->vt == (VT_BYREF | VT_VARIANT) ? at->pvarVal : at;
      if (!v) return false;
      if (v->vt == VT_I8) {
        values[depth++] = v->llVal;
      } else {
        // A lone variable beside a number converts as its type says: only
        // VT_I8 reads the same there as in arithmetic.
        if (condition || !is_narrow_integer(v->vt)) return false;
        values[depth++] = integer_value(*v);
      }
      *single = v;
      continue;
    }
    int64_t sb = values[--depth];
    int64_t* top = &values[depth - 1];
    if (!fused_apply(op, *top, sb, top)) return false;
  }
  *value = values[0];
  return true;
}

bool CProcessor::fused_if(const FusedStatement& f, VARIANT* const* slots) {
  int64_t truth = 0;
  const VARIANT* single = nullptr;
  if (!fused_evaluate(f, slots, &truth, &single)) return false;
  m_err->m_hr = S_OK;
  m_pc = f.end + 1;
  if (!truth) {
    push_marker(VTX_SKIPTOELSE, 1);
    m_mode = &CProcessor::clock_skiptoelse;
  }
  return true;
}

[[gnu::always_inline]] inline bool CProcessor::fused_assign(const FusedStatement& f, VARIANT* const* slots) {
  VARIANT* target = const_cast<VARIANT*>(read_through(slots[0]));
  if (!target || !releases_plainly(target->vt)) return false;
  int64_t value = 0;
  const VARIANT* single = nullptr;
  if (!fused_evaluate(f, slots, &value, &single)) return false;
  m_pc = f.end + 1;
  if (f.sets_status) {
    m_err->m_hr = S_OK;
    // Of the values that release plainly only a text owns memory.
    if (target->vt == VT_BSTR) SysFreeString(target->bstrVal);
    store_integer(target, value);
    return true;
  }
  // A value assigned as it is: copied whole, reserved words and all.
  if (single == target) return true;
  if (target->vt == VT_BSTR) SysFreeString(target->bstrVal);
  std::memcpy(target, single, sizeof(VARIANT));
  target->wReserved1 = VTX_NONE;
  return true;
}

bool CProcessor::fused_next(const FusedStatement& f) {
  // The For frame: statement, variable, limit, step, the step instruction,
  // the saved counter and the body's ground.
  std::size_t n = stack.size();
  if (n < 7 || stack[n - 1].wReserved1 != VTX_GROUND || !is_inst(stack[n - 7], Inst::stmt_for) ||
      !is_inst(stack[n - 3], Inst::op_step) || stack[n - 2].wReserved1 != VTX_PCFORNEXT)
    return false;
  if (f.targetName != NameKind::Other && !fused_variable(f.targetName, m_pp->code[f.target])) return false;
  ForFrame frame{follow(&stack[n - 6]), follow(&stack[n - 5]), follow(&stack[n - 4]), stack[n - 2].ullVal + 1};
  return fused_count(frame);
}

[[gnu::always_inline]] inline bool CProcessor::fused_count(const ForFrame& frame) {
  VARIANT* variable = frame.variable;
  const VARIANT* limit = frame.limit;
  const VARIANT* step = frame.step;
  if (variable->vt != VT_I8 || limit->vt != VT_I8 || step->vt != VT_I8) return false;
  int64_t next = wrap(static_cast<uint64_t>(variable->llVal) + static_cast<uint64_t>(step->llVal));
  bool enter = step->llVal > 0 ? next <= limit->llVal : next >= limit->llVal;
  // Leaving the loop is left to the entries.
  if (!enter) return false;
  store_integer(variable, next);
  m_pc = frame.body;
  return true;
}

// A For loop whose body is fused statements only runs here until it ends or
// something declines: each statement and each Next is the step it would be
// in the run loop, and the interrupt is read before each of them, so the
// run stops exactly where the run loop would have stopped it.
bool CProcessor::fused_loop(const CodeEntry& next_entry) {
  const std::vector<CodeEntry>& code = m_pp->code;
  const uint64_t next_at = static_cast<uint64_t>(&next_entry - code.data());
  const FusedStatement& next = m_pp->fused[next_entry.fused - 1];
  if (!fused_next(next)) return false;
  ++m_fusedSteps;
  if (fused_plain_body(next_at)) return true;
  for (;;) {
    uint64_t pc = m_pc;
    while (pc != next_at) {
      const CodeEntry& e = code[pc];
      if (interrupted() || !e.fused || m_pp->fused[e.fused - 1].kind == FusedStatement::Next) return true;
      if (!run_fused(e) || m_mode != &CProcessor::clock_) return true;
      pc = m_pc;
      if (pc > next_at) return true;
    }
    if (interrupted() || stack.size() + next.room > stack.capacity() || !fused_next(next)) return true;
    ++m_fusedSteps;
  }
}

// A body of assignments and appends only, one after the other up to the
// Next: nothing in it moves the value stack or a variable, and no Execute
// can run, so the For frame and every slot are found once for all the
// rounds; each round still checks every value it reads, as run_fused does.
// False when the body has another shape (nothing has run then).
bool CProcessor::fused_plain_body(uint64_t next_at) {
  constexpr std::size_t kMaxStatements = 16, kMaxSlots = 128;
  struct Bound {
    const FusedStatement* f;
    VARIANT* const* slots;
  } body[kMaxStatements];
  VARIANT* slots[kMaxSlots];
  std::size_t statements = 0, used = 0;
  const std::vector<CodeEntry>& code = m_pp->code;
  uint32_t room = m_pp->fused[code[next_at].fused - 1].room;
  for (uint64_t pc = m_pc; pc != next_at;) {
    if (pc > next_at || !code[pc].fused || statements == kMaxStatements) return false;
    const FusedStatement& f = m_pp->fused[code[pc].fused - 1];
    if ((f.kind != FusedStatement::Assign && f.kind != FusedStatement::Append && f.kind != FusedStatement::Call &&
         f.kind != FusedStatement::Builtin) ||
        used + 1 + f.steps.size() > kMaxSlots || !fused_bind(f, slots + used))
      return false;
    body[statements++] = {&f, slots + used};
    used += 1 + f.steps.size();
    if (f.room > room) room = f.room;
    pc = f.end + 1;
  }
  // The frame fused_next has just checked (n is the stack size it saw).
  std::size_t n = stack.size();
  if (stack.back().wReserved1 != VTX_GROUND || n + room > stack.capacity()) return false;
  const ForFrame frame{follow(&stack[n - 6]), follow(&stack[n - 5]), follow(&stack[n - 4]), m_pc};
  for (;;) {
    for (std::size_t k = 0; k < statements; ++k) {
      if (interrupted() || !run_bound(*body[k].f, body[k].slots)) return true;
      ++m_fusedSteps;
      // A failed built-in call has handed over to its error mode.
      if (m_mode != &CProcessor::clock_) return true;
    }
    if (interrupted() || !fused_count(frame)) return true;
    ++m_fusedSteps;
  }
}
