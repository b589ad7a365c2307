// Skip targets: for each entry, where the next word a skip reacts to stands,
// one column per skip family, so a skip mode jumps instead of walking.
#include <array>
#include <initializer_list>
#include <vector>

#include "engine/plan/plan_stages.h"

namespace {

bool skip_reacts(const CodeEntry& e, SkipFamily family) {
  static const std::initializer_list<Word> kWords[kSkipFamilies] = {
      {Word::If, Word::Else, Word::ElseIf, Word::EndIf},
      {Word::SelectCase, Word::Case, Word::CaseElse, Word::EndSelect},
      {Word::Do, Word::DoWhile, Word::While, Word::DoUntil, Word::Loop, Word::Wend, Word::LoopWhile,
       Word::LoopUntil},
      {Word::For, Word::ForEach, Word::Next},
      {Word::OnErrorCatch, Word::OnErrorGoto0},
  };
  if (e.word == Word::EndOfCode) return true;
  for (Word w : kWords[family])
    if (e.word == w) return true;
  return false;
}

}  // namespace

// Where each skip of an If or Select block stops, matched as the skip
// modes count: an If (Select Case) opens a block, an End If (End Select)
// closes the innermost one, and a skip started inside a block reacts only
// to that block's own words. Each key is the entry a skip's walk would
// start after.
void compile_branch_ends(const std::vector<CodeEntry>& code, ProgramPlan& plan) {
  constexpr uint32_t kNone = ProgramPlan::kNoBranchEnd;
  plan.branchEnds.assign(code.size(), kNone);
  struct Block {
    uint32_t pending = kNone;  // the Then (Case line's end) whose skip waits for the next branch
    std::size_t branches = 0;  // where the block's Else, ElseIf (Case) words start in `waiting`
  };
  // One family's blocks: a branch word of the innermost open block.
  struct Family {
    std::vector<Block> open;
    std::vector<uint32_t> waiting;  // branch words waiting for their block's end
    void branch(ProgramPlan& plan, uint32_t at) {
      if (open.empty()) return;
      Block& block = open.back();
      if (block.pending != kNone) plan.branchEnds[block.pending] = at;
      block.pending = kNone;
      waiting.push_back(at);
    }
    void close(ProgramPlan& plan, uint32_t at) {
      if (open.empty()) return;
      Block& block = open.back();
      if (block.pending != kNone) plan.branchEnds[block.pending] = at;
      for (std::size_t w = block.branches; w < waiting.size(); ++w) plan.branchEnds[waiting[w]] = at;
      waiting.resize(block.branches);
      open.pop_back();
    }
  };
  Family ifs, selects;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const auto at = static_cast<uint32_t>(i);
    switch (code[i].word) {
      case Word::If:
        ifs.open.push_back({kNone, ifs.waiting.size()});
        break;
      case Word::Then:
        if (!ifs.open.empty()) ifs.open.back().pending = at;
        break;
      case Word::Else:
      case Word::ElseIf:
        ifs.branch(plan, at);
        break;
      case Word::EndIf:
        ifs.close(plan, at);
        break;
      case Word::SelectCase:
        selects.open.push_back({kNone, selects.waiting.size()});
        break;
      case Word::Case:
      case Word::CaseElse: {
        selects.branch(plan, at);
        // A Case that does not match skips from its line's end.
        std::size_t end = i + 1;
        while (end < code.size() && code[end].word != Word::NewLine && code[end].word != Word::Colon) ++end;
        if (code[i].word == Word::Case && end < code.size() && !selects.open.empty())
          selects.open.back().pending = static_cast<uint32_t>(end);
        break;
      }
      case Word::EndSelect:
        selects.close(plan, at);
        break;
      default:
        break;
    }
  }
}

void compile_skips(const CProgram& program, ProgramPlan& plan) {
  const std::vector<CodeEntry>& code = program.code;
  plan.skipTargets.assign(code.size(), {});
  std::array<uint32_t, kSkipFamilies> next;
  next.fill(static_cast<uint32_t>(code.size()));
  for (std::size_t i = code.size(); i-- > 0;) {
    plan.skipTargets[i] = next;
    for (int f = 0; f < kSkipFamilies; ++f)
      if (skip_reacts(code[i], static_cast<SkipFamily>(f))) next[f] = static_cast<uint32_t>(i);
  }
  compile_branch_ends(code, plan);
}
