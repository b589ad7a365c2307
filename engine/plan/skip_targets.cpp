// Skip targets: for each entry, where the next word a skip reacts to stands,
// one column per skip family, so a skip mode jumps instead of walking.
#include <array>
#include <initializer_list>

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
}
