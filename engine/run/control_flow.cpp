// Control flow: the statement end that reduces a statement's pending
// instructions, the block words and their skip modes, loops, exits, Goto,
// Return, With and the end-of-code entry that returns from a procedure.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/run/err_object.h"
#include "engine/run/processor.h"

// ---------------------------------------------------------------------------
// Statement end and end of code
// ---------------------------------------------------------------------------

bool CProcessor::word_statement_end(CodeEntry&) {
  for (;;) {
    std::size_t i = m_run.stack.size();
    bool ran = false;
    while (i-- > 0) {
      VARIANT& v = m_run.stack[i];
      if (v.wReserved1 == VTX_GROUND) break;
      if (v.wReserved1 != VTX_INST) continue;
      // A call returns to this statement end, which then goes on reducing.
      if (inst_of(v) == inst_slot(Inst::op_call)) {
        --m_run.m_pc;
        // A failed call has stepped back onto this entry itself.
        if (!run_inst(i)) ++m_run.m_pc;
        return true;
      }
      if (!run_inst(i)) return true;
      ran = true;
      break;
    }
    if (ran) continue;
    if (i == npos || m_run.stack.empty() || m_run.stack[i].wReserved1 != VTX_GROUND) return false;
    pop_to(i + 1);
    return true;
  }
}

namespace {

// The values of a Return while the activation goes: a Return gives one value,
// so that one is held in place; more go to the heap.
class ReturnedValues {
public:
  void take(_variant_t&& v) {
    if (m_count++ == 0)
      m_first = std::move(v);
    else
      m_more.emplace_back(std::move(v));
  }
  template <class F>
  void each(F&& f) {
    if (m_count) f(m_first);
    for (auto& v : m_more) f(v);
  }

private:
  _variant_t m_first;
  std::vector<_variant_t> m_more;
  std::size_t m_count = 0;
};

}  // namespace

[[gnu::always_inline]] inline uint64_t CProcessor::leave_call_record(std::size_t ground) noexcept {
  std::size_t n = ground;
  m_run.m_pc = m_run.stack[--n].ullVal;
  if (m_run.stack[n - 1].wReserved1 == VTX_POFORRETURN) {
    auto* caller = static_cast<CProgram*>(m_run.stack[--n].byref);
    if (caller) caller->AddRef();
    if (m_run.m_pp) m_run.m_pp->Release();
    m_run.m_pp = caller;
  }
  uint64_t call_marker = 0;
  if (n > 0 && m_run.stack[n - 1].wReserved1 == VTX_CALLFRAME) call_marker = m_run.stack[--n].ullVal;
  m_run.stack.drop_plain(n);
  return call_marker;
}

[[gnu::always_inline]] inline bool CProcessor::end_activation(uint64_t call_marker) {
  pop_frames();
  // A call from the host ends here.
  if ((call_marker & 0xFFFF) == 0xFFFF) {
    m_run.m_mode = &CProcessor::clock_exit;
    return false;
  }
  return true;
}

bool CProcessor::word_end_of_code(CodeEntry&) {
  // The usual end of a procedure: nothing pending and no Return values above
  // the activation's ground, its return record right below.
  std::size_t top = m_run.stack.size();
  if (return_record_on_top(top)) {
    if (host_call_below_return(top)) {
      // A call from outside ends here.
      leave_host_call(top);
      return false;
    }
    return end_activation(leave_call_record(top - 1));
  }
  return end_of_code_with_values();
}

// Apart from the plain return above, which every call ends with: this one
// needs a frame of its own (the Return values it collects).
bool CProcessor::end_of_code_with_values() {
  // 1. What the last statement left pending.
  for (;;) {
    std::size_t at = nearest_pending();
    if (at == npos) break;
    if (inst_of(m_run.stack[at]) == inst_slot(Inst::op_call)) {
      // The procedure runs now; this entry is clocked again when it returns.
      --m_run.m_pc;
      if (!run_inst(at)) ++m_run.m_pc;
      return true;
    }
    const std::size_t pc = m_run.m_pc;
    if (!run_inst(at)) {
      // An instruction that ends the statement without a jump (a Loop Until
      // whose loop is over, the last words of an Execute text) leaves the run
      // here: the end of code is read again, not the entry past it.
      if (m_run.m_pc == pc && m_run.m_mode == &CProcessor::clock_) --m_run.m_pc;
      return true;
    }
  }
  // 2. Values of a Return.
  ReturnedValues returned;
  bool has_return = false;
  for (std::size_t i = m_run.stack.size(); i-- > 0;) {
    WORD k = m_run.stack[i].wReserved1;
    if (k == VTX_GROUND) break;
    if (k == VTX_RETURN) {
      has_return = true;
      for (std::size_t j = i + 1; j < m_run.stack.size(); ++j) returned.take(std::move(m_run.stack[j]));
      pop_to(i);
      break;
    }
  }
  // 3. A value left above the ground: the run ends with it (Eval).
  if (m_run.stack.empty()) {
    m_run.m_mode = &CProcessor::clock_exit;
    return false;
  }
  if (m_run.stack.back().wReserved1 != VTX_GROUND) {
    returned.each([&](_variant_t& v) { push_value(v); });
    m_run.m_mode = &CProcessor::clock_exit;
    return false;
  }
  // 4. The ground of the run or of the activation (markers hold nothing:
  // they go without being destroyed one by one).
  std::size_t n = m_run.stack.size() - 1;
  m_run.stack.drop_plain(n);
  if (n == 0) {
    m_run.m_mode = &CProcessor::clock_exit;
    return false;
  }
  // 5. The return record.
  if (m_run.stack[n - 1].wReserved1 != VTX_PCFORRETURN || n < 4) {
    --m_run.m_pc;
    m_run.m_mode = &CProcessor::clock_throw_unexceptedend;
    return true;
  }
  // 6. Back to the caller.
  uint64_t call_marker = leave_call_record(n);
  // 7. The returned values replace the return slot.
  if (has_return) {
    if (!m_run.stack.empty()) m_run.stack.pop_back();
    Scope* dying_scope = m_run.scope.size() > 1 ? &m_run.scope.back() : nullptr;
    AtDim* dying_names = m_run.scope.size() > 1 ? names_here() : nullptr;
    returned.each([&](_variant_t& v) {
      if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal) {
        VARIANT* target = v.pvarVal;
        bool dies = false;
        if (dying_scope && !dying_scope->empty() && target >= &dying_scope->front() &&
            target <= &dying_scope->back())
          dies = true;
        if (!dies && dying_names)
          for (auto& [name, value] : *dying_names)
            if (&value == target) dies = true;
        VARIANT taken;
        VariantInit(&taken);
        if (dies) {
          // The slot dies with the activation: its content moves.
          std::memcpy(&taken, target, sizeof(VARIANT));
          target->vt = VT_EMPTY;
        } else {
          HRESULT hr = VariantCopy(&taken, target);
          if (FAILED(hr)) throw _com_error(hr);
        }
        taken.wReserved1 = VTX_NONE;
        push_value(taken);
      } else {
        v.wReserved1 = VTX_NONE;
        push_value(v);
      }
    });
  }
  // 8. Pop the activation; a call from the host ends here.
  return end_activation(call_marker);
}

// ---------------------------------------------------------------------------
// Block words
// ---------------------------------------------------------------------------

bool CProcessor::word_if(CodeEntry&) {
  push_inst(Inst::stmt_if);
  return true;
}

void CProcessor::skip_to_else() {
  // The walk would stop at the word, take its marker off and go on past it;
  // an ElseIf's condition starts as an If's.
  if (jump_to_branch_end(1)) {
    if (m_run.m_pp->code[m_run.m_pc - 1].word == Word::ElseIf)
      push_inst(Inst::stmt_if);
    else
      pass_idle_statement_end();
    return;
  }
  push_marker(VTX_SKIPTOELSE, 1);
  m_run.m_mode = &CProcessor::clock_skiptoelse;
}

bool CProcessor::word_else(CodeEntry&) {
  // The branch that ran ends here: on past its block's End If.
  if (jump_to_branch_end(1)) {
    pass_idle_statement_end();
    return true;
  }
  push_marker(VTX_SKIPTOENDIF, 1);
  m_run.m_mode = &CProcessor::clock_skiptoendif;
  return true;
}

bool CProcessor::word_elseif(CodeEntry& e) { return word_else(e); }

bool CProcessor::word_end_if(CodeEntry&) { return true; }

bool CProcessor::word_select_case(CodeEntry&) {
  push_inst(Inst::stmt_selectcase);
  return true;
}

// Case and Case Else: a ground on top is the floor of the Case body that ran
// (never that of a run), so the rest of the Select is skipped; otherwise the
// clause's test is queued.
bool CProcessor::case_clause(Inst test) {
  if (!m_run.stack.empty() && m_run.stack.back().wReserved1 == VTX_GROUND) {
    if (is_frame_ground(m_run.stack.size() - 1)) return stop(&CProcessor::clock_throw_runtime);
    // The Case body that ran ends here: its End Select comes next.
    if (jump_to_branch_end(0)) return true;
    push_marker(VTX_SKIPTOENDSELECT, 1);
    m_run.m_mode = &CProcessor::clock_skiptoendselect;
    return true;
  }
  push_inst(test);
  return true;
}

bool CProcessor::word_case(CodeEntry&) { return case_clause(Inst::stmt_case); }

bool CProcessor::word_case_else(CodeEntry&) { return case_clause(Inst::stmt_caseelse); }

bool CProcessor::word_end_select(CodeEntry&) {
  if (!m_run.stack.empty() && m_run.stack.back().wReserved1 == VTX_GROUND) {
    // The ground of a Case body; never the ground of a run or an activation.
    if (is_frame_ground(m_run.stack.size() - 1)) return stop(&CProcessor::clock_throw_runtime);
    m_run.stack.pop_back();
    return true;
  }
  std::size_t n = m_run.stack.size();
  if (n < 2 || !is_inst(m_run.stack[n - 2], Inst::stmt_selectcase)) return stop(&CProcessor::clock_throw_runtime);
  pop_to(n - 2);
  return true;
}

bool CProcessor::word_do(CodeEntry&) {
  push_marker(VTX_PCFORLOOP, m_run.m_pc);
  push_inst(Inst::stmt_do);
  return true;
}

bool CProcessor::word_do_while(CodeEntry&) {
  push_marker(VTX_PCFORLOOPWHILE, m_run.m_pc);
  push_inst(Inst::stmt_do);
  return true;
}

bool CProcessor::word_do_until(CodeEntry&) {
  push_marker(VTX_PCFORLOOPUNTIL, m_run.m_pc);
  push_inst(Inst::stmt_do);
  return true;
}

namespace {
bool is_loop_marker(WORD k) { return k == VTX_PCFORLOOP || k == VTX_PCFORLOOPWHILE || k == VTX_PCFORLOOPUNTIL; }
}  // namespace

bool CProcessor::word_loop(CodeEntry&) {
  std::size_t n = m_run.stack.size();
  // A loop word without its Do frame ends the run.
  if (n < 3 || m_run.stack[n - 1].wReserved1 != VTX_GROUND || !is_inst(m_run.stack[n - 2], Inst::stmt_do) ||
      !is_loop_marker(m_run.stack[n - 3].wReserved1))
    return stop(&CProcessor::clock_throw_runtime);
  m_run.stack.pop_back();
  m_run.m_pc = m_run.stack[n - 3].ullVal;
  return true;
}

bool CProcessor::word_loop_while(CodeEntry&) {
  push_inst(Inst::stmt_loopwhile);
  return true;
}

bool CProcessor::word_loop_until(CodeEntry&) {
  push_inst(Inst::stmt_loopuntil);
  return true;
}

bool CProcessor::word_for_each(CodeEntry&) {
  push_inst(Inst::stmt_foreach);
  return true;
}

bool CProcessor::word_in(CodeEntry&) {
  push_inst(Inst::stmt_in);
  return true;
}

bool CProcessor::word_for(CodeEntry&) {
  push_inst(Inst::stmt_for);
  return true;
}

bool CProcessor::word_to(CodeEntry&) {
  for (;;) {
    std::size_t at = npos;
    for (std::size_t i = m_run.stack.size(); i-- > 0;)
      if (m_run.stack[i].wReserved1 == VTX_INST) {
        at = i;
        break;
      }
    // "to" and "step" outside a For statement end the run.
    if (at == npos) return stop(&CProcessor::clock_throw_runtime);
    if (is_inst(m_run.stack[at], Inst::stmt_for)) return true;
    if (is_inst(m_run.stack[at], Inst::op_call)) {
      // The word runs again when the procedure returns.
      --m_run.m_pc;
      if (!run_inst(at)) ++m_run.m_pc;
      return true;
    }
    if (!run_inst(at)) return true;
  }
}

bool CProcessor::word_step(CodeEntry& e) { return word_to(e); }

bool CProcessor::word_next(CodeEntry&) {
  push_inst(Inst::stmt_next);
  return true;
}

bool CProcessor::word_goto(CodeEntry&) {
  push_inst(Inst::stmt_goto);
  return true;
}

bool CProcessor::word_return(CodeEntry&) {
  push_inst(Inst::stmt_return);
  return true;
}

bool CProcessor::word_with(CodeEntry&) {
  if (!reduce(kPriorityAll)) return true;
  push_inst(Inst::stmt_with);
  return true;
}

bool CProcessor::word_end_with(CodeEntry&) {
  WithList* here = withs_here();
  if (!here || here->size() <= 1) return stop(&CProcessor::clock_throw_runtime);
  here->pop_back();
  return true;
}

// ---------------------------------------------------------------------------
// Exits
// ---------------------------------------------------------------------------

bool CProcessor::word_exit_do(CodeEntry&) {
  for (;;) {
    std::size_t n = m_run.stack.size();
    if (n == 0) return stop(&CProcessor::clock_throw_runtime);
    if (m_run.stack[n - 1].wReserved1 == VTX_GROUND) {
      // Never past the ground of the activation or of the run.
      if (is_frame_ground(n - 1)) return stop(&CProcessor::clock_throw_runtime);
      if (is_inst(m_run.stack[n - 2], Inst::stmt_do) && n >= 3) {
        pop_to(n - 3);
        break;
      }
    }
    m_run.stack.pop_back();
  }
  push_marker(VTX_SKIPTOLOOP, 1);
  m_run.m_mode = &CProcessor::clock_skiptoloop;
  return true;
}

bool CProcessor::word_exit_for(CodeEntry&) {
  for (;;) {
    std::size_t n = m_run.stack.size();
    if (n == 0) return stop(&CProcessor::clock_throw_runtime);
    if (m_run.stack[n - 1].wReserved1 == VTX_GROUND) {
      if (is_frame_ground(n - 1)) return stop(&CProcessor::clock_throw_runtime);
      if (m_run.stack[n - 2].wReserved1 == VTX_PCFORNEXT) break;
    }
    m_run.stack.pop_back();
  }
  std::size_t n = m_run.stack.size();
  if (n >= 5 && is_inst(m_run.stack[n - 5], Inst::stmt_foreach)) {
    pop_to(n - 5);
  } else if (n >= 7 && is_inst(m_run.stack[n - 7], Inst::stmt_for)) {
    pop_to(n - 7);
  } else {
    return true;
  }
  push_marker(VTX_SKIPTONEXT, 1);
  m_run.m_mode = &CProcessor::clock_skiptonext;
  return true;
}

bool CProcessor::word_exit_function(CodeEntry&) {
  // Exit Sub, Exit Function and Exit Property clear Err, as classic does.
  ExcepinfoClear(m_run.m_err->info());
  for (;;) {
    std::size_t n = m_run.stack.size();
    // Outside a procedure there is nothing to leave.
    if (n < 2) return stop(&CProcessor::clock_throw_runtime);
    if (m_run.stack[n - 1].wReserved1 == VTX_GROUND && m_run.stack[n - 2].wReserved1 == VTX_PCFORRETURN) break;
    m_run.stack.pop_back();
  }
  m_run.m_pc = m_run.m_pp->code.size() - 1;
  return true;
}

// ---------------------------------------------------------------------------
// Skip modes
// ---------------------------------------------------------------------------

namespace {

// The depth counter of a skip mode sits on top of the stack.
uint64_t& depth_of(CProcessor& p) { return p.m_run.stack.back().ullVal; }

}  // namespace

void CProcessor::skip_ahead(SkipFamily family) noexcept {
  // m_pc is past the entry the mode has just seen.
  const ProgramPlan* plan = m_run.m_pp->plan.get();
  if (!m_run.m_fastPaths || !plan || plan->skipTargets.size() != m_run.m_pp->code.size() ||
      m_run.m_pc - 1 >= plan->skipTargets.size())
    return;
  const auto& targets = plan->skipTargets;
  uint64_t target = targets[m_run.m_pc - 1][family];
  m_run.m_skipJumps += target != m_run.m_pc;
  m_run.m_pc = target;
}

#define SKIP_GUARD(kind)                                                \
  if (m_run.stack.empty() || m_run.stack.back().wReserved1 != (kind)) { \
    m_run.m_mode = &CProcessor::clock_throw_runtime;                    \
    return false;                                                       \
  }

bool CProcessor::clock_skiptoelse(CodeEntry& e) {
  SKIP_GUARD(VTX_SKIPTOELSE)
  if (e.word == Word::EndOfCode) return false;
  if (e.word == Word::If) {
    ++depth_of(*this);
  } else if (e.word == Word::EndIf) {
    if (depth_of(*this) == 1) {
      m_run.stack.pop_back();
      m_run.m_mode = &CProcessor::clock_;
      return true;
    }
    --depth_of(*this);
  } else if (depth_of(*this) == 1 && e.word == Word::Else) {
    m_run.stack.pop_back();
    m_run.m_mode = &CProcessor::clock_;
    return true;
  } else if (depth_of(*this) == 1 && e.word == Word::ElseIf) {
    m_run.stack.pop_back();
    m_run.m_mode = &CProcessor::clock_;
    return word_if(e);
  }
  skip_ahead(SkipIf);
  return true;
}

bool CProcessor::clock_skiptoendif(CodeEntry& e) {
  SKIP_GUARD(VTX_SKIPTOENDIF)
  if (e.word == Word::EndOfCode) return false;
  if (e.word == Word::If) {
    ++depth_of(*this);
  } else if (e.word == Word::EndIf) {
    if (depth_of(*this) == 1) {
      m_run.stack.pop_back();
      m_run.m_mode = &CProcessor::clock_;
      return true;
    }
    --depth_of(*this);
  }
  skip_ahead(SkipIf);
  return true;
}

bool CProcessor::clock_skiptocase(CodeEntry& e) {
  SKIP_GUARD(VTX_SKIPTOCASE)
  if (e.word == Word::EndOfCode) return false;
  bool leave = false;
  if (e.word == Word::SelectCase) {
    ++depth_of(*this);
  } else if (e.word == Word::EndSelect) {
    if (depth_of(*this) == 1)
      leave = true;
    else
      --depth_of(*this);
  } else if (depth_of(*this) == 1 && (e.word == Word::Case || e.word == Word::CaseElse)) {
    leave = true;
  }
  if (leave) {
    // The partner word is handled again in the normal mode.
    m_run.stack.pop_back();
    m_run.m_mode = &CProcessor::clock_;
    --m_run.m_pc;
    return true;
  }
  skip_ahead(SkipSelect);
  return true;
}

bool CProcessor::clock_skiptoendselect(CodeEntry& e) {
  SKIP_GUARD(VTX_SKIPTOENDSELECT)
  if (e.word == Word::EndOfCode) return false;
  if (e.word == Word::SelectCase) {
    ++depth_of(*this);
  } else if (e.word == Word::EndSelect) {
    if (depth_of(*this) == 1) {
      m_run.stack.pop_back();
      m_run.m_mode = &CProcessor::clock_;
      --m_run.m_pc;
      return true;
    }
    --depth_of(*this);
  }
  skip_ahead(SkipSelect);
  return true;
}

bool CProcessor::clock_skiptoloop(CodeEntry& e) {
  SKIP_GUARD(VTX_SKIPTOLOOP)
  if (e.word == Word::EndOfCode) return false;
  if (e.word == Word::Do || e.word == Word::DoWhile || e.word == Word::While || e.word == Word::DoUntil) {
    ++depth_of(*this);
  } else if (e.word == Word::Loop || e.word == Word::Wend || e.word == Word::LoopWhile ||
             e.word == Word::LoopUntil) {
    if (depth_of(*this) == 1) {
      m_run.stack.pop_back();
      m_run.m_mode = &CProcessor::clock_;
      return true;
    }
    --depth_of(*this);
  }
  skip_ahead(SkipLoop);
  return true;
}

bool CProcessor::clock_skiptonext(CodeEntry& e) {
  SKIP_GUARD(VTX_SKIPTONEXT)
  if (e.word == Word::EndOfCode) return false;
  if (e.word == Word::For || e.word == Word::ForEach) {
    ++depth_of(*this);
  } else if (e.word == Word::Next) {
    if (depth_of(*this) == 1) {
      m_run.stack.pop_back();
      m_run.m_mode = &CProcessor::clock_;
      // The loop variable written after Next is skipped too.
      const CodeEntry* after = next_entry();
      if (after && !ends_statement_word(after->word) && after->word != Word::EndOfCode) ++m_run.m_pc;
      return true;
    }
    --depth_of(*this);
  }
  skip_ahead(SkipFor);
  return true;
}

#undef SKIP_GUARD

bool CProcessor::clock_skiptocatch(CodeEntry& e) {
  if (e.word == Word::EndOfCode) return false;
  if (e.word == Word::OnErrorCatch) {
    m_run.m_mode = &CProcessor::clock_;
    return true;
  }
  // A skip that meets "on error goto 0" also performs it.
  if (e.word == Word::OnErrorGoto0) return (this->*handler_of(e.word))(e);
  skip_ahead(SkipCatch);
  return true;
}

bool CProcessor::clock_skiptogoto0(CodeEntry& e) {
  if (e.word == Word::EndOfCode) return false;
  if (e.word == Word::OnErrorGoto0) {
    m_run.m_mode = &CProcessor::clock_;
    return (this->*handler_of(e.word))(e);
  }
  skip_ahead(SkipCatch);
  return true;
}

bool CProcessor::clock_shortcircuit(CodeEntry&) {
  --m_run.m_pc;
  int depth = 1;
  const auto& code = m_run.m_pp->code;
  for (;; ++m_run.m_pc) {
    if (m_run.m_pc >= code.size()) return false;
    const CodeEntry& c = code[m_run.m_pc];
    if (c.word == Word::Open) {
      ++depth;
    } else if (c.word == Word::Close) {
      if (--depth == 0) break;
    } else if (c.word == Word::EndOfCode) {
      if (depth == 1) break;
      return false;
    } else if (depth == 1 && (c.word == Word::Comma || ends_statement_word(c.word) || c.word == Word::Else ||
                              c.word == Word::ElseIf || c.word == Word::EndIf || c.word == Word::In ||
                              c.word == Word::To || c.word == Word::Step)) {
      break;
    }
  }
  m_run.m_mode = &CProcessor::clock_;
  return true;
}
