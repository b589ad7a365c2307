// The run loop: walks the current program one code entry per clock step in
// the current mode, and turns the way a run ended (its final mode, or an
// exception that left a step) into the Err object and an HRESULT. How a run
// works as a whole (modes, pending instructions, grounds): engine/README.md.
#include <cwchar>
#include <new>

#include "engine/base/array_limits.h"
#include "engine/base/error_texts.h"
#include "engine/builtins/vbscript_library.h"
#include "engine/run/err_object.h"
#include "engine/base/nesting.h"
#include "engine/run/processor.h"
#include "engine/base/script_errors.h"

namespace {

struct ModeCode {
  Handler mode;
  SCODE code;
  const wchar_t* text;
};

// Modes that end a run with a code and text of their own.
const ModeCode kModeCodes[] = {
    {&CProcessor::clock_skiptoelse, 256, L"Not found 'else'"},
    {&CProcessor::clock_skiptoendif, 257, L"Not found 'end if'"},
    {&CProcessor::clock_skiptocase, 258, L"Not found 'case'"},
    {&CProcessor::clock_skiptoendselect, 259, L"Not found 'end select'"},
    {&CProcessor::clock_skiptoloop, 260, L"Not found 'loop'"},
    {&CProcessor::clock_skiptonext, 261, L"Not found 'next'"},
    {&CProcessor::clock_skiptocatch, 262, L"Not found 'on error catch'"},
    {&CProcessor::clock_dispatch, 263, L"Unknown member"},
    {&CProcessor::clock_throw_invalidcopy, 513, L"Invalid copy"},
    {&CProcessor::clock_throw_toomanyarg, 514, L"Too many args"},
    {&CProcessor::clock_throw_json, 515, L"Invalid JSON"},
    {&CProcessor::clock_throw_funcnotfound, 516, L"Function not found"},
    {&CProcessor::clock_throw_cantgotothere, 517, L"Can't go to there"},
    {&CProcessor::clock_throw_unexceptedend, 519, L"Unexcepted end"},
};

// When what left a step was the run memory budget refusing a text or an
// array, the statement fails there with error 7, as a refused value's
// HRESULT makes it fail, and the run goes on in that error mode (On Error
// may trap it). Any other failure to allocate ends the run.
bool fail_refused_statement(CProcessor& p) noexcept {
  if (!RunMemoryTakeRefusal()) return false;
  p.m_run.m_err->m_hr = E_OUTOFMEMORY;
  p.m_run.m_err->set_number(0);
  p.fail(&CProcessor::clock_throw_object);
  return true;
}

// The number of a failure of the engine's own instructions: those of the
// control facility, the arithmetic statuses, an object's missing default
// value (438), or else 51 "Internal error".
int32_t own_error_number(HRESULT hr) noexcept {
  switch (hr) {
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_DIVBYZERO:
    case DISP_E_TYPEMISMATCH:
    case DISP_E_OVERFLOW:
    case DISP_E_BADINDEX:
    case DISP_E_ARRAYISLOCKED:
    case E_OUTOFMEMORY:
      return error_number_of_status(hr);
    default:
      return of_control_facility(hr) ? error_number_of_status(hr) : 51;
  }
}

// Recursion past the frames or the stack: classic's "Out of stack space",
// which no On Error handler takes.
constexpr int32_t kOutOfStackSpace = 28;

// True when the callee that failed with `hr` described the failure itself
// (a text of its own), which then stands whatever its status says.
bool described_by_callee(const Error& err) noexcept { return err.bstrDescription && *err.bstrDescription; }

}  // namespace

HRESULT CProcessor::run(bool activation) {
  if (activation) return run_as<true>();
  // SetLocale lasts for the run: the thread gets back the locale its host
  // ran the script under.
  const kel::ThreadLocaleScope run_locale(GetThreadLocale());
  return run_as<false>();
}

[[gnu::always_inline]] inline bool CProcessor::ends_after_statement(const CProgram* program, const CodeEntry* code,
                                                                    std::size_t count,
                                                                    const std::atomic<int32_t>* interrupt) {
  if (m_run.m_mode != &CProcessor::clock_ || m_run.m_pp != program || m_run.m_pc >= count) return false;
  const CodeEntry& next = code[m_run.m_pc];
  if (next.word != Word::EndOfCode || next.fused) return false;
  // The next turn reads the interrupt first: an interrupted run ends there instead.
  if (interrupt->load(std::memory_order_relaxed) != 0) return false;
  std::size_t top = m_run.stack.size();
  if (!return_record_on_top(top) || !host_call_below_return(top)) return false;
  // As word_end_of_code ends it.
  leave_host_call(top);
  return true;
}

// The Err object of a run that failed, and its result: the failing line,
// the error its mode or what it threw names, and for an activation that
// ran out of stack, the status that ends its callers' runs too.
HRESULT CProcessor::end_of_failed_run(bool activation, bool threw, HRESULT thrown) {
  if (activation) {
    Error& err = *m_run.m_err;
    err.m_scodeBefore = err.scode;
    err.m_lineBefore = err.dwHelpContext;
    err.m_textBefore = err.pvReserved;
  }
  // The line of the failing entry (the one before m_pc, or the first).
  DWORD line = 0;
  if (m_run.m_pp && !m_run.m_pp->code.empty()) {
    std::size_t at = m_run.m_pc ? m_run.m_pc - 1 : 0;
    if (at >= m_run.m_pp->code.size()) at = m_run.m_pp->code.size() - 1;
    line = static_cast<DWORD>(m_run.m_pp->code[at].line + 1);
  }
  const bool full = m_run.m_mode == &CProcessor::clock_throw_nested_full;
  const bool nested = full || m_run.m_mode == &CProcessor::clock_throw_nested;
  line = line_of_failure(line, threw || nested || m_run.m_mode == &CProcessor::clock_throw_object);

  if (threw) {
    // What no handler takes (trap_thrown): running out of memory, or script
    // reached through too many nested host calls, which reads as a full stack.
    const bool stack = thrown == nesting::kStackOverflow;
    m_run.m_err->scode = stack ? 3 : 768;
    m_run.m_err->dwHelpContext = line;
    if (thrown == E_OUTOFMEMORY) {
      // The heap refused what no budget did: the run ends with error 7.
      m_run.m_err->describe(7);
    } else {
      if (m_run.m_err->number() == 0 && stack) m_run.m_err->describe(kOutOfStackSpace);
      if (m_run.m_err->number() == 0) m_run.m_err->set_texts(kEngineSource, L"Object error");
    }
    return thrown;
  }

  if (nested) {
    // The Function's own run gave the error its kind.
    m_run.m_err->dwHelpContext = line;
    return activation && full ? nesting::kStackOverflow : E_FAIL;
  }
  if (m_run.m_mode == &CProcessor::clock_throw_object) {
    // A nested run refused by the limit keeps reading as a full stack.
    m_run.m_err->scode = m_run.m_err->m_hr == nesting::kStackOverflow ? 3 : 520;
    m_run.m_err->dwHelpContext = line;
    // A failed run is never reported as success.
    return FAILED(m_run.m_err->m_hr) ? m_run.m_err->m_hr : E_FAIL;
  }
  SCODE code = 0;
  const wchar_t* text = nullptr;
  // Recursion that filled the frames or the values is classic's error 28.
  bool exhausted = false;
  for (const auto& row : kModeCodes)
    if (row.mode == m_run.m_mode) {
      code = row.code;
      text = row.text;
    }
  if (!text) {
    exhausted = true;
    if (m_run.scope.size() == m_run.scope.capacity()) {
      code = 2;
    } else if (m_run.stack.size() == m_run.stack.capacity()) {
      code = 3;
    } else {
      exhausted = false;
      code = 1;
      text = L"Runtime error";
    }
  }
  m_run.m_err->scode = code;
  m_run.m_err->dwHelpContext = line;
  if (m_run.m_err->number() == 0 && exhausted) m_run.m_err->describe(kOutOfStackSpace);
  if (m_run.m_err->number() == 0) m_run.m_err->set_texts(kEngineSource, text);
  // A call that ran out of stack ends its callers' runs too, as a nested
  // run refused by the limit does.
  return activation && exhausted ? nesting::kStackOverflow : E_FAIL;
}

template <bool kActivation>
HRESULT CProcessor::run_as() {
  if (!m_run.m_pp) {
    if (!m_run.m_err) m_run.m_err = new Error();
    m_run.m_err->scode = 1;
    if (m_run.m_err->number() == 0) m_run.m_err->set_texts(kEngineSource, L"Runtime error");
    return E_UNEXPECTED;
  }

  // Every run counts against the thread's limit of nested runs: script that
  // makes objects whose Class_Initialize makes objects, and the like, ends
  // with an error instead of exhausting the native stack.
  nesting::RunLevel level;
  if (level.refused()) {
    m_run.m_err->scode = 3;
    m_run.m_err->dwHelpContext = static_cast<DWORD>(
        m_run.m_pc < m_run.m_pp->code.size() ? m_run.m_pp->code[m_run.m_pc].line + 1 : 0);
    m_run.m_err->pvReserved = nullptr;
    if (m_run.m_err->number() == 0) m_run.m_err->describe(kOutOfStackSpace);
    return nesting::kStackOverflow;
  }

  // Objects of the library that run no script of their own (a RegExp) find
  // the engine calling them through the thread's running library.
  RunningLibrary running(m_run.m_lib);

  bool threw = false;
  HRESULT thrown = S_OK;
  bool started = false;
  // A status thrown by a step is an error of its statement, which On Error
  // traps: the steps go on in the throw mode (trap_thrown).
  for (;;) {
    try {
      if (!started) {
        if constexpr (kActivation) {
          m_run.m_pc = body_start(m_run.m_pp);
        } else {
          if (!m_run.stack.spilled()) activate_stacks();
          // Script run inside a member call of a computed expression finds the
          // stack the entries would hold.
          if (m_run.m_pendingLayout) runner().lay_pending_layout();
          push_marker(VTX_GROUND, 0);
        }
        started = true;
      }
      // The flag stays the same for the whole run (a nested run on this
      // processor puts its own back before it returns), and is never null.
      const std::atomic<int32_t>* interrupt = m_run.m_interrupt;
      // The running program's code list, read again only when a call or a
      // return changes the program (a program's code never changes once parsed).
      const CProgram* program = nullptr;
      CodeEntry* code = nullptr;
      std::size_t count = 0;
      for (;;) {
        if (const int32_t flag = interrupt->load(std::memory_order_relaxed); flag != 0) {
          if (flag == kInterruptHard) note_stop_line();
          m_run.m_mode = &CProcessor::clock_exit;
          break;
        }
        if (m_run.m_pp != program) {
          program = m_run.m_pp;
          code = program ? m_run.m_pp->code.data() : nullptr;
          count = program ? m_run.m_pp->code.size() : 0;
        }
        if (m_run.m_pc >= count) {
          // A program counter out of range (or no program) never reads past the code list.
          m_run.m_mode = &CProcessor::clock_throw_runtime;
          break;
        }
        CodeEntry& entry = code[m_run.m_pc++];
        bool go;
        if (m_run.m_mode == &CProcessor::clock_) {
          // A fused statement runs whole when its guards let it.
          if (entry.fused && m_run.m_fastPaths &&
              ((program->plan->fused[entry.fused - 1].kind == FusedStatement::Next &&
                runner().integer_rounds(entry)) ||
               runner().run_fused(entry))) {
            // A call from outside whose last statement this was ends now, as
            // the next turn would end it at the end of code.
            if (kActivation && ends_after_statement(program, code, count, interrupt)) break;
            continue;
          }
          // The plain mode just runs the entry's word: call it without the
          // extra indirect call through clock_.
          go = (this->*handler_of(entry.word))(entry);
        } else {
          go = (this->*m_run.m_mode)(entry);
        }
        if (!go) [[unlikely]]
          break;
      }
    } catch (const _com_error& error) {
      if (error.Error() == E_OUTOFMEMORY && started && fail_refused_statement(*this)) continue;
      if (started && trap_thrown(error.Error())) continue;
      if (error.Error() != S_OK) {
        threw = true;
        thrown = error.Error();
      }
    } catch (const std::bad_alloc&) {
      if (started && fail_refused_statement(*this)) continue;
      threw = true;
      thrown = E_OUTOFMEMORY;
    } catch (...) {
      // A full bounded stack, out of memory and the like: reported by mode.
    }
    break;
  }

  // A run that ended plainly (the usual end of every call) names no line.
  if (!threw && m_run.m_mode == &CProcessor::clock_exit) {
    m_run.m_mode = &CProcessor::clock_;
    return S_OK;
  }

  return end_of_failed_run(kActivation, threw, thrown);
}

// The record carries the failing line in dwHelpContext and, in pvReserved,
// the serial of the text that line counts in (never a pointer: only
// compared). A caller that receives the record from a procedure run apart
// keeps that line when its own code counts in the same text; the line of a
// text made at run time (Execute) is no line of the page, so there the
// caller's own line stands, as it does for any other object's failure.
DWORD CProcessor::line_of_failure(DWORD own, bool from_callee) noexcept {
  void* text = nullptr;
  if (m_run.m_pp) text = reinterpret_cast<void*>(static_cast<uintptr_t>(m_run.m_pp->textSerial));
  if (from_callee && text && m_run.m_err->pvReserved == text && m_run.m_err->dwHelpContext != 0)
    return m_run.m_err->dwHelpContext;
  m_run.m_err->pvReserved = text;
  return own;
}

bool CProcessor::trap_thrown(HRESULT hr) noexcept {
  // Running out of memory or of stack ends the run whatever handler is set.
  if (hr == S_OK || hr == E_OUTOFMEMORY || hr == nesting::kStackOverflow || !m_run.m_pp) return false;
  // Nothing described this failure: what Err holds is an earlier error's.
  ExcepinfoClear(m_run.m_err->info());
  m_run.m_err->m_hr = hr;
  fail(&CProcessor::clock_throw_object);
  return true;
}

bool CProcessor::clock_(CodeEntry& e) { return (this->*handler_of(e.word))(e); }

bool CProcessor::clock_exit(CodeEntry&) { return false; }

// The innermost activation notices the interrupt first: its entry is the
// line that was running, which the outer ones must not overwrite.
void CProcessor::note_stop_line() noexcept {
  if (m_run.m_stopLine != 0 || !m_run.m_pp || m_run.m_pp->code.empty()) return;
  std::size_t at = m_run.m_pc;
  if (at >= m_run.m_pp->code.size()) at = m_run.m_pp->code.size() - 1;
  m_run.m_stopLine = m_run.m_pp->code[at].line + 1;
}

bool CProcessor::clock_throw_invalidcopy(CodeEntry&) { return false; }
bool CProcessor::clock_throw_toomanyarg(CodeEntry&) { return false; }
bool CProcessor::clock_throw_funcnotfound(CodeEntry&) { return false; }
bool CProcessor::clock_throw_cantgotothere(CodeEntry&) { return false; }
bool CProcessor::clock_throw_unexceptedend(CodeEntry&) { return false; }
bool CProcessor::clock_throw_runtime(CodeEntry&) { return false; }
bool CProcessor::clock_throw_json(CodeEntry&) { return false; }

// ---------------------------------------------------------------------------
// Throwing modes: fill Err, then hand control to the active error handler.
// ---------------------------------------------------------------------------

bool CProcessor::clock_throw_unknownname(CodeEntry&) {
  m_run.m_err->describe(500);
  return run_error_handler();
}

bool CProcessor::clock_throw_nomember(CodeEntry&) {
  m_run.m_err->describe(438);
  return run_error_handler();
}

bool CProcessor::clock_throw_noobject(CodeEntry&) {
  m_run.m_err->describe(424);
  return run_error_handler();
}

bool CProcessor::clock_throw_object(CodeEntry&) {
  // A call refused for want of stack ends every run below it, as a full
  // value stack ends a procedure's: no handler takes it.
  if (m_run.m_err->m_hr == nesting::kStackOverflow) {
    if (m_run.m_err->number() == 0 && (!m_run.m_err->bstrDescription || !*m_run.m_err->bstrDescription))
      m_run.m_err->describe(kOutOfStackSpace);
    return false;
  }
  Error& err = *m_run.m_err;
  const HRESULT hr = err.m_hr;
  if (hr == E_OUTOFMEMORY) {
    // A text or array the run's memory budget (or the heap) refused.
    RunMemoryTakeRefusal();
    if (err.number() == 0) err.describe(7);
    return run_error_handler();
  }
  const int32_t named = error_number_of_status(hr);
  if (named != 0 && (!of_control_facility(hr) || error_text(named) || !described_by_callee(err))) {
    // A status of the Automation layer names its error whatever the callee
    // wrote, and so does one of the control facility (0x800Annnn) whose
    // number classic names; for another number (ADO's 3021) the callee's
    // text stands where it gave one.
    err.describe(named);
  } else if (err.number() == 0) {
    // A callee that described its failure keeps its source and text.
    err.set_number(named != 0 ? named : 51);
    if (!described_by_callee(err)) err.describe(err.number());
  }
  return run_error_handler();
}

// An error that a Function run from inside a statement did not handle, as
// its own run described it (number, texts, kind and line): the handlers of
// this activation and those below take it, as they take an error that
// climbs out of a callee's activation, with the record as it was before
// that run's end; only an error no handler takes keeps what the end wrote.
bool CProcessor::clock_throw_nested(CodeEntry&) {
  Error& err = *m_run.m_err;
  const SCODE ended_scode = err.scode;
  const DWORD ended_line = err.dwHelpContext;
  void* const ended_text = err.pvReserved;
  err.scode = err.m_scodeBefore;
  err.dwHelpContext = err.m_lineBefore;
  err.pvReserved = err.m_textBefore;
  if (run_error_handler()) return true;
  err.scode = ended_scode;
  err.dwHelpContext = ended_line;
  err.pvReserved = ended_text;
  return false;
}
// Recursion past the stack inside such a Function: no handler takes it, and
// every run below ends as the innermost one did.
bool CProcessor::clock_throw_nested_full(CodeEntry&) { return false; }

bool CProcessor::clock_throw_(CodeEntry&) {
  // A text or array the run's memory budget (or the heap) refused.
  if (m_run.m_err->m_hr == E_OUTOFMEMORY) RunMemoryTakeRefusal();
  // No callee describes the engine's own failures: a number left from an
  // earlier, resumed error is not this error's.
  m_run.m_err->describe(own_error_number(m_run.m_err->m_hr));
  return run_error_handler();
}

bool CProcessor::raise(HRESULT error) noexcept {
  m_run.m_err->m_hr = error;
  return fail(&CProcessor::clock_throw_);
}

// ---------------------------------------------------------------------------
// The default error handler: climbs to the nearest activation with a handler.
// ---------------------------------------------------------------------------

bool CProcessor::activation_is_host_call() const noexcept {
  // Frame: return slot, call marker, caller's program, caller's pc, ground.
  for (std::size_t i = m_run.stack.size(); i-- > 1;) {
    if (m_run.stack[i].wReserved1 == VTX_GROUND && m_run.stack[i - 1].wReserved1 == VTX_PCFORRETURN) {
      if (i < 3) return false;
      const VARIANT& marker = m_run.stack[i - 3];
      return marker.wReserved1 == VTX_CALLFRAME && (marker.ullVal & 0xFFFF) == 0xFFFF;
    }
  }
  return false;
}

bool CProcessor::run_error_handler() {
  static constexpr ErrorHandler kHandlers[] = {&CProcessor::onerr_default, &CProcessor::onerr_resumenext,
                                               &CProcessor::onerr_gotocatch};
  return (this->*kHandlers[static_cast<uint8_t>(m_run.onerr.back())])();
}

bool CProcessor::onerr_default() {
  std::size_t target = npos;
  for (std::size_t i = m_run.onerr.size(); i-- > 0;)
    if (m_run.onerr[i] != OnError::Default) {
      target = i;
      break;
    }
  if (target == npos) return false;
  while (m_run.onerr.size() - 1 > target) {
    // An error never climbs out of a call made by the host.
    if (activation_is_host_call()) return false;
    pop_activation();
  }
  return run_error_handler();
}
