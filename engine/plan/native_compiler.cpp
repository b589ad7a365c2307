// The compiler of native code for pure integer functions (see
// compiled_functions.h): it reads a function's entries once its unit tree is
// linked and lays the result out as one stream of nodes the run's native
// runner threads through.
#include "engine/plan/compiled_functions.h"

#include <algorithm>
#include <cstring>

#include "engine/plan/program_plan.h"

namespace {

bool ends_statement(const CodeEntry& e) { return e.word == Word::NewLine || e.word == Word::Colon; }

enum class State : uint8_t { Unknown, Compiling, Compiled, Refused };

class Compiler {
public:
  // A class method (its parent is a class, not the page) may read and assign
  // its object's member variables.
  Compiler(CProgram& program, CompiledFunction& f)
      : m_code(program.code), m_f(f), m_members(program.parent != program.root) {}

  bool run() {
    // Entry 0 is the procedure's opening separator.
    m_i = 1;
    if (!block()) return false;
    if (m_i >= m_code.size() || m_code[m_i].word != Word::EndOfCode) return false;
    // Frame markers, the statement's operands and instructions, and the
    // ground and skip marker of each open If.
    m_f.room = 8 + 2 * m_longest + 2 * m_deepestIf;
    return true;
  }

private:
  // Statements up to (not including) Else, ElseIf, End If or the end of code.
  bool block() {
    for (;;) {
      while (m_i < m_code.size() && ends_statement(m_code[m_i])) ++m_i;
      if (m_i >= m_code.size()) return false;
      const CodeEntry& e = m_code[m_i];
      if (e.word == Word::Else || e.word == Word::ElseIf || e.word == Word::EndIf || e.word == Word::EndOfCode)
        return true;
      if (e.word == Word::If) {
        if (!if_statement()) return false;
      } else if (!assignment()) {
        return false;
      }
    }
  }

  bool if_statement() {
    if (++m_ifs > m_deepestIf) m_deepestIf = m_ifs;
    std::vector<std::size_t> to_end;  // jumps to patch with the End If
    for (;;) {
      // At "If" or "ElseIf": the condition, then its block.
      std::size_t start = m_i++;
      uint32_t first = static_cast<uint32_t>(m_f.nodes.size());
      if (!expression(Word::Then, true)) return false;
      note_statement(start);
      ++m_i;  // Then
      std::size_t test = m_f.statements.size();
      m_f.statements.push_back(
          {CompiledFunction::JumpUnless, false, 0, first, static_cast<uint32_t>(m_f.nodes.size()), 0});
      if (!block()) return false;
      const CodeEntry& e = m_code[m_i];
      if (e.word == Word::EndIf) {
        patch(test);
        break;
      }
      if (e.word == Word::EndOfCode) return false;
      to_end.push_back(m_f.statements.size());
      m_f.statements.push_back({CompiledFunction::Jump, false, 0, 0, 0, 0});
      patch(test);
      if (e.word == Word::ElseIf) continue;
      ++m_i;  // Else
      if (!block() || m_code[m_i].word != Word::EndIf) return false;
      break;
    }
    ++m_i;  // End If
    for (std::size_t j : to_end) patch(j);
    --m_ifs;
    return true;
  }

  void patch(std::size_t statement) {
    m_f.statements[statement].target = static_cast<uint32_t>(m_f.statements.size());
  }

  void note_statement(std::size_t start) {
    uint32_t n = static_cast<uint32_t>(m_i - start + 1);
    if (n > m_longest) m_longest = n;
  }

  // "X = expression" where X is the result or a local, never a parameter
  // (a parameter may be the caller's variable).
  bool assignment() {
    std::size_t start = m_i;
    const CodeEntry& target = m_code[m_i];
    bool member = m_members && target.word == Word::AtPDim;
    bool global = is_global(target);
    if ((!member && !global && target.word != Word::AtDim) || m_i + 2 >= m_code.size()) return false;
    uint64_t slot = target.value.ullVal;
    if (member || global ? slot >= UINT32_MAX : (slot >= m_f.slots || (slot >= 1 && slot <= m_f.params)))
      return false;
    const CodeEntry& assign = m_code[m_i + 1];
    if (assign.word != Word::Assign || is_set_assignment(assign)) return false;
    m_i += 2;
    uint32_t first = static_cast<uint32_t>(m_f.nodes.size());
    if (!expression(Word::NewLine, false)) return false;
    note_statement(start);
    m_f.statements.push_back({CompiledFunction::Assign, member, static_cast<uint32_t>(slot), first,
                              static_cast<uint32_t>(m_f.nodes.size()), 0, global});
    if (member) m_f.writesMembers = true;
    if (global) m_f.writesGlobals = true;
    return true;
  }

  // A page variable: as a page procedure names it, or a class method.
  bool is_global(const CodeEntry& e) const {
    return (!m_members && e.word == Word::AtPDim) || e.word == Word::AtGDim;
  }

  // Operands and operators up to an entry that ends the expression (the
  // statement's end, "Then", or "," / ")" inside a call), compiled to
  // postfix by the operators' priorities as the run-time reduction ranks
  // them. A condition is one comparison, one side a lone number written in
  // the program.
  bool expression(Word end, bool condition) {
    std::vector<FusedStatement::Op> pending;
    std::size_t comparison_at = 0;  // first node of the comparison's right side
    std::size_t first = m_f.nodes.size();
    int comparisons = 0;
    for (;;) {
      if (!operand()) return false;
      if (m_i >= m_code.size()) return false;
      const CodeEntry& e = m_code[m_i];
      bool ends = end == Word::NewLine ? ends_statement(e) : e.word == end;
      if (end == Word::Comma) ends = e.word == Word::Comma || e.word == Word::Close;
      if (ends) break;
      FusedStatement::Op op;
      if (!fused_operator_of(e, &op, condition)) return false;
      int priority = fused_priority_of(op);
      if (priority >= kPriorityCompare) {
        if (++comparisons > 1) return false;
      }
      while (!pending.empty() && fused_priority_of(pending.back()) <= priority) {
        emit_operator(pending.back());
        pending.pop_back();
      }
      if (priority >= kPriorityCompare) comparison_at = m_f.nodes.size();
      pending.push_back(op);
      ++m_i;
    }
    while (!pending.empty()) {
      emit_operator(pending.back());
      pending.pop_back();
    }
    if (!condition) return true;
    if (comparisons != 1) return false;
    // Nodes: left side [first, comparison_at), right side up to the comparison.
    std::size_t last = m_f.nodes.size() - 1;
    bool left_lone = comparison_at == first + 1 && m_f.nodes[first].op == CompiledFunction::Literal;
    bool right_lone = last == comparison_at + 1 && m_f.nodes[comparison_at].op == CompiledFunction::Literal;
    return left_lone || right_lone;
  }

  void emit_operator(FusedStatement::Op op) {
    m_f.nodes.push_back({static_cast<uint8_t>(int(CompiledFunction::FirstOperator) + int(op)), 0, 0, nullptr});
    --m_height;
  }

  bool push_node(const CompiledFunction::Node& node) {
    m_f.nodes.push_back(node);
    if (++m_height > m_f.depth) m_f.depth = m_height;
    return m_f.depth <= kCompiledMaxDepth;
  }

  bool operand() {
    if (m_i >= m_code.size()) return false;
    const CodeEntry& e = m_code[m_i];
    if (e.word == Word::AtLiteral) {
      if (!plain_integer(e.value)) return false;
      ++m_i;
      return push_node({CompiledFunction::Literal, 0, e.value.llVal, nullptr});
    }
    if (e.word == Word::AtDim) {
      if (e.value.ullVal >= m_f.slots) return false;
      ++m_i;
      return push_node({CompiledFunction::Slot, static_cast<uint32_t>(e.value.ullVal), 0, nullptr});
    }
    if (m_members && e.word == Word::AtPDim) {
      if (e.value.ullVal >= UINT32_MAX) return false;
      ++m_i;
      return push_node({CompiledFunction::Member, static_cast<uint32_t>(e.value.ullVal), 0, nullptr});
    }
    if (is_global(e)) {
      if (e.value.ullVal >= UINT32_MAX) return false;
      ++m_i;
      return push_node({CompiledFunction::Global, static_cast<uint32_t>(e.value.ullVal), 0, nullptr});
    }
    if (e.word != Word::AtFunc) return false;
    auto* callee = static_cast<CProgram*>(e.value.byref);
    if (!callee || e.value.wReserved1 != VTX_PROGRAM) return false;
    ++m_i;
    if (m_i >= m_code.size() || m_code[m_i].word != Word::Open) return false;
    ++m_i;
    uint32_t argc = 0;
    for (;;) {
      const std::size_t first = m_f.nodes.size();
      if (!expression(Word::Comma, false)) return false;
      // A member or page variable alone is passed by reference: the
      // callee's own assignment to it would show through its parameter,
      // which native code reads as a copy.
      if (m_f.nodes.size() == first + 1 &&
          (m_f.nodes[first].op == CompiledFunction::Member || m_f.nodes[first].op == CompiledFunction::Global))
        return false;
      ++argc;
      if (m_code[m_i++].word == Word::Close) break;
    }
    // Every parameter given: an omitted one would keep its default.
    if (argc != callee->parameters.size() || argc > kCompiledMaxSlots) return false;
    m_height -= argc;
    return push_node({CompiledFunction::Call, argc, 0, callee});
  }

  const std::vector<CodeEntry>& m_code;
  CompiledFunction& m_f;
  bool m_members;
  std::size_t m_i = 0;
  uint32_t m_height = 0;
  uint32_t m_longest = 0;
  uint32_t m_ifs = 0, m_deepestIf = 0;
};

// What a function needs to be compiled at all: a procedure with a plain
// frame and nothing that reaches beyond it.
bool compilable_unit(const CProgram& p) {
  if (p.name.empty() || !p.parent || p.parameters.empty()) return false;
  if (!p.captures.empty() || !p.closures.empty() || !p.procedures.empty() || !p.propertyLets.empty() ||
      !p.classes.empty() || !p.labels.empty())
    return false;
  if (p.initialValues.size() < p.parameters.size() + 1 || p.initialValues.size() > kCompiledMaxSlots) return false;
  // The result and the locals start Empty (no arrays, no constants).
  for (std::size_t s = 0; s < p.initialValues.size(); ++s)
    if ((s == 0 || s > p.parameters.size()) && p.initialValues[s].vt != VT_EMPTY) return false;
  return true;
}

static_assert(int(FusedStatement::Equal) <
                  int(CompiledFunction::FirstLiteralOperator) - int(CompiledFunction::FirstOperator),
              "every native operator has a folded form");

// The statements laid out as one stream of nodes the runner threads through:
// each statement's expression, then the node that stores or tests its value
// (jumps are nodes too, their targets node indices), and Return at the end.
// In postfix a literal or a frame slot just before a binary operator is that
// operator's whole right side: the two become one node, which saves a
// dispatch and a stack move per operator on the commonest shapes.
void lay_out_stream(CompiledFunction& f) {
  using Node = CompiledFunction::Node;
  std::vector<Node> nodes;
  nodes.reserve(f.nodes.size() + f.statements.size() + 1);
  std::vector<uint32_t> starts(f.statements.size() + 1);
  std::vector<std::size_t> jumps;  // nodes whose `value` is a statement's index until patched
  for (std::size_t k = 0; k < f.statements.size(); ++k) {
    const CompiledFunction::Statement& s = f.statements[k];
    starts[k] = static_cast<uint32_t>(nodes.size());
    if (s.kind == CompiledFunction::Jump) {
      jumps.push_back(nodes.size());
      nodes.push_back({CompiledFunction::Goto, 0, s.target, nullptr});
      continue;
    }
    const std::size_t first = nodes.size();
    for (uint32_t n = s.first; n < s.end; ++n) {
      const Node& node = f.nodes[n];
      bool binary = node.op >= CompiledFunction::FirstOperator && node.op < CompiledFunction::FirstLiteralOperator;
      if (binary && nodes.size() > first) {
        Node& right = nodes.back();
        auto op = static_cast<uint8_t>(node.op - CompiledFunction::FirstOperator);
        if (right.op == CompiledFunction::Literal) {
          right.op = static_cast<uint8_t>(CompiledFunction::FirstLiteralOperator + op);
          continue;
        }
        if (right.op == CompiledFunction::Slot) {
          right.op = static_cast<uint8_t>(CompiledFunction::FirstSlotOperator + op);
          continue;
        }
      }
      nodes.push_back(node);
    }
    if (s.kind == CompiledFunction::Assign) {
      uint8_t store = s.member   ? CompiledFunction::SetMember
                      : s.global ? CompiledFunction::SetGlobal
                                 : CompiledFunction::SetSlot;
      nodes.push_back({store, s.slot, 0, nullptr});
    } else {
      jumps.push_back(nodes.size());
      nodes.push_back({CompiledFunction::Branch, 0, s.target, nullptr});
    }
  }
  starts[f.statements.size()] = static_cast<uint32_t>(nodes.size());
  nodes.push_back({CompiledFunction::Return, 0, 0, nullptr});
  for (std::size_t j : jumps) nodes[j].value = starts[static_cast<std::size_t>(nodes[j].value)];
  f.nodes = std::move(nodes);
  f.statements.clear();
}

}  // namespace

void compile_native(CProgram& program) {
  ProgramPlan& plan = *program.plan;
  if (static_cast<State>(plan.compiledState) != State::Unknown) return;
  plan.compiledState = static_cast<uint8_t>(State::Refused);
  if (!compilable_unit(program)) return;
  auto f = std::make_unique<CompiledFunction>();
  f->params = static_cast<uint32_t>(program.parameters.size());
  f->slots = static_cast<uint32_t>(program.initialValues.size());
  plan.compiledState = static_cast<uint8_t>(State::Compiling);
  if (!Compiler(program, *f).run()) {
    plan.compiledState = static_cast<uint8_t>(State::Refused);
    return;
  }
  // Callees are compiled too; one that is refused makes every native call of
  // it give up, so this function is refused with it.
  for (const auto& node : f->nodes) {
    if (node.op != CompiledFunction::Call || node.callee == &program) continue;
    compile_native(*node.callee);
    const ProgramPlan& callee_plan = *node.callee->plan;
    if (static_cast<State>(callee_plan.compiledState) == State::Refused) {
      plan.compiledState = static_cast<uint8_t>(State::Refused);
      return;
    }
    // A callee still being compiled (mutual recursion) may assign anything.
    const CompiledFunction* callee = callee_plan.compiled.get();
    f->writesMembers = f->writesMembers || !callee || callee->writesMembers;
    f->writesGlobals = f->writesGlobals || !callee || callee->writesGlobals;
  }
  lay_out_stream(*f);
  plan.compiled = std::move(f);
  plan.compiledState = static_cast<uint8_t>(State::Compiled);
  if (program.parent) program.parent->plan->compiledMethods = true;
}


bool native_call_possible(const CProgram& program, const FusedStatement& f) noexcept {
  for (const FusedStatement::Step& step : f.steps) {
    const CodeEntry& e = program.code[step.entry];
    bool literal = step.name == NameKind::Literal || e.word == Word::AtLiteral;
    if (step.op == FusedStatement::Operand && literal && !plain_integer(e.value)) return false;
  }
  return true;
}
