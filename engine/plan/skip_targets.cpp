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

// Where each skip of an If block stops, matched as the skip modes count:
// an If opens a block, an End If closes the innermost one, and a skip
// started inside a block reacts only to that block's own words.
void compile_branch_ends(const std::vector<CodeEntry>& code, ProgramPlan& plan) {
  constexpr uint32_t kNone = ProgramPlan::kNoBranchEnd;
  plan.branchEnds.assign(code.size(), kNone);
  struct Block {
    uint32_t then = kNone;     // the Then whose skip waits for the block's next branch
    std::size_t branches = 0;  // where the block's Else and ElseIf words start in `waiting`
  };
  std::vector<Block> open;
  std::vector<uint32_t> waiting;  // Else and ElseIf words waiting for their End If
  for (std::size_t i = 0; i < code.size(); ++i) {
    const Word word = code[i].word;
    const auto at = static_cast<uint32_t>(i);
    if (word == Word::If) {
      open.push_back({kNone, waiting.size()});
    } else if (open.empty()) {
      continue;
    } else if (word == Word::Then) {
      open.back().then = at;
    } else if (word == Word::Else || word == Word::ElseIf) {
      Block& block = open.back();
      if (block.then != kNone) plan.branchEnds[block.then] = at;
      block.then = kNone;
      waiting.push_back(at);
    } else if (word == Word::EndIf) {
      Block& block = open.back();
      if (block.then != kNone) plan.branchEnds[block.then] = at;
      for (std::size_t w = block.branches; w < waiting.size(); ++w) plan.branchEnds[waiting[w]] = at;
      waiting.resize(block.branches);
      open.pop_back();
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
