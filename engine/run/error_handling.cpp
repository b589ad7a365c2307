// The On Error statements and the two error handlers they install: Resume
// Next continues after the failing statement, Goto Catch skips to the catch
// block. The default handler and the throwing modes live with the run loop.
#include "engine/run/err_object.h"
#include "engine/run/processor.h"

namespace {

bool is_conditional_loop_marker(WORD k) { return k == VTX_PCFORLOOPWHILE || k == VTX_PCFORLOOPUNTIL; }

}  // namespace

// A loop whose condition or bounds failed is left: its body would meet the
// same failure at every turn (`Do While Not rs.EOF` over a closed recordset
// would run until the timeout). `ground` is the statement's ground; true when
// the failing statement was a loop's head or condition and the loop has been left.
bool CProcessor::leave_failed_loop(std::size_t ground) {
  // Do While / Do Until / While: the loop's frame lies on the statement's
  // ground; the loop is skipped to its end, as a false condition skips it.
  if (m_run.stack.size() > ground + 2 && is_conditional_loop_marker(m_run.stack[ground + 1].wReserved1) &&
      is_inst(m_run.stack[ground + 2], Inst::stmt_do)) {
    pop_to(ground + 1);
    push_marker(VTX_SKIPTOLOOP, 1);
    m_run.m_mode = &CProcessor::clock_skiptoloop;
    return true;
  }
  // For / For Each: the header's instruction lies on the statement's ground;
  // the loop is skipped to its Next, as a For that is not entered is.
  if (m_run.stack.size() > ground + 1 &&
      (is_inst(m_run.stack[ground + 1], Inst::stmt_for) || is_inst(m_run.stack[ground + 1], Inst::stmt_foreach))) {
    pop_to(ground + 1);
    push_marker(VTX_SKIPTONEXT, 1);
    m_run.m_mode = &CProcessor::clock_skiptonext;
    return true;
  }
  // Loop While / Loop Until: the statement runs on the body's ground; the
  // loop's frame goes and the run goes on after it.
  if (m_run.stack.size() > ground + 1 && ground >= 2 && is_inst(m_run.stack[ground - 1], Inst::stmt_do) &&
      (is_inst(m_run.stack[ground + 1], Inst::stmt_loopwhile) ||
       is_inst(m_run.stack[ground + 1], Inst::stmt_loopuntil))) {
    pop_to(ground - 2);
    m_run.m_mode = &CProcessor::clock_;
    return true;
  }
  return false;
}

// A block whose head failed is entered as the next statement finds it: a
// Select Case whose value failed tests its Cases against Empty (the value it
// never got); a Case whose value failed runs its body, as a failed If
// condition runs its Then part; a With whose object failed runs its body
// with no object, where each `.x` fails in turn. True when the failing
// statement was such a head and the block is entered.
bool CProcessor::enter_failed_block(std::size_t ground) {
  const std::size_t size = m_run.stack.size();
  if (size > ground + 1 && is_inst(m_run.stack[ground + 1], Inst::stmt_selectcase)) {
    if (size > ground + 3 && is_inst(m_run.stack[ground + 3], Inst::stmt_case)) {
      // As a Case that matches leaves it: the body's own ground.
      pop_to(ground + 1);
      push_marker(VTX_GROUND, 0);
    } else {
      pop_to(ground + 2);
      push_marker(VTX_NONE, 0);
    }
    m_run.m_mode = &CProcessor::clock_;
    return true;
  }
  if (size > ground + 1 && is_inst(m_run.stack[ground + 1], Inst::stmt_with)) {
    pop_to(ground + 1);
    withs_to_fill().emplace_back();
    m_run.m_mode = &CProcessor::clock_;
    return true;
  }
  return false;
}

bool CProcessor::onerr_resumenext() {
  // A handled error is reported nowhere: its line never stands for a later one.
  m_run.m_err->pvReserved = nullptr;
  // Continue after the next statement end, the failing entry included; the
  // end of the code list stops the search.
  uint64_t at = m_run.m_pc ? m_run.m_pc - 1 : 0;
  const auto& code = m_run.m_pp->code;
  while (at < code.size() && !ends_statement_word(code[at].word) && code[at].word != Word::EndOfCode) ++at;
  if (at >= code.size()) return fail(&CProcessor::clock_throw_runtime);
  m_run.m_pc = code[at].word == Word::EndOfCode ? at : at + 1;
  std::size_t ground = nearest_ground();
  if (ground != npos && (leave_failed_loop(ground) || enter_failed_block(ground))) return true;
  if (ground != npos) pop_to(ground + 1);
  m_run.m_mode = &CProcessor::clock_;
  return true;
}

bool CProcessor::onerr_gotocatch() {
  m_run.m_err->pvReserved = nullptr;
  std::size_t ground = nearest_ground();
  if (ground != npos) pop_to(ground + 1);
  m_run.m_mode = &CProcessor::clock_skiptocatch;
  // An error inside the catch block goes to the caller.
  m_run.onerr.back() = OnError::Default;
  return true;
}

bool CProcessor::word_on_error_resume_next(CodeEntry&) {
  m_run.onerr.back() = OnError::ResumeNext;
  ExcepinfoClear(m_run.m_err->info());
  return true;
}

bool CProcessor::word_on_error_goto_catch(CodeEntry&) {
  m_run.onerr.back() = OnError::GotoCatch;
  ExcepinfoClear(m_run.m_err->info());
  return true;
}

bool CProcessor::word_on_error_catch(CodeEntry&) {
  // Reached without an error: the catch block is skipped.
  m_run.m_mode = &CProcessor::clock_skiptogoto0;
  return true;
}

bool CProcessor::word_on_error_goto_0(CodeEntry&) {
  m_run.onerr.back() = OnError::Default;
  ExcepinfoClear(m_run.m_err->info());
  return true;
}
