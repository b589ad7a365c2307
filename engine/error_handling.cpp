// The On Error statements and the two error handlers they install: Resume
// Next continues after the failing statement, Goto Catch skips to the catch
// block. The default handler and the throwing modes live with the run loop.
#include "engine/quonce.h"

namespace {

bool is_statement_end(const CodeEntry& e) { return e.handler && *e.handler == &CProcessor::word_statement_end; }
bool is_end_of_code(const CodeEntry& e) { return e.handler == word_slot(Word::EndOfCode); }

}  // namespace

bool CProcessor::onerr_resumenext() {
  // Continue after the next statement end, the failing entry included; the
  // end of the code list stops the search.
  uint64_t at = m_pc ? m_pc - 1 : 0;
  const auto& code = m_pp->code;
  while (at < code.size() && !is_statement_end(code[at]) && !is_end_of_code(code[at])) ++at;
  if (at >= code.size()) return fail(&CProcessor::clock_throw_runtime);
  m_pc = is_end_of_code(code[at]) ? at : at + 1;
  std::size_t ground = nearest_ground();
  if (ground != npos) pop_to(ground + 1);
  m_mode = &CProcessor::clock_;
  return true;
}

bool CProcessor::onerr_gotocatch() {
  std::size_t ground = nearest_ground();
  if (ground != npos) pop_to(ground + 1);
  m_mode = &CProcessor::clock_skiptocatch;
  // An error inside the catch block goes to the caller.
  onerr.back() = &CProcessor::onerr_default;
  return true;
}

bool CProcessor::word_on_error_resume_next(CodeEntry&) {
  onerr.back() = &CProcessor::onerr_resumenext;
  ExcepinfoClear(m_err->info());
  return true;
}

bool CProcessor::word_on_error_goto_catch(CodeEntry&) {
  onerr.back() = &CProcessor::onerr_gotocatch;
  ExcepinfoClear(m_err->info());
  return true;
}

bool CProcessor::word_on_error_catch(CodeEntry&) {
  // Reached without an error: the catch block is skipped.
  m_mode = &CProcessor::clock_skiptogoto0;
  return true;
}

bool CProcessor::word_on_error_goto_0(CodeEntry&) {
  onerr.back() = &CProcessor::onerr_default;
  ExcepinfoClear(m_err->info());
  return true;
}
