// What the runner of the plan (plan_runner.h) may do to the interpreter: the
// run state it reads and writes, and a short list of the interpreter's own
// operations, each forwarded inline. The runner reaches CProcessor through
// nothing else (tests/layering/engine_runner.py checks it), so a fast form
// that needs another operation adds it here, with its reason, where the
// whole surface can be read at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/run/processor.h"

class RunAccess {
public:
  explicit RunAccess(CProcessor& processor) noexcept : m_run(processor.m_run), m_processor(processor) {}

  // ---- The run state --------------------------------------------------------
  // The stacks, m_pc, m_err, the frames and the counters a fast form reads
  // and writes as the entries would.
  RunState& m_run;
  // The state of another script object of this engine, whose members a
  // method or a member put reads and writes.
  static RunState& state_of(CProcessor* object) noexcept { return object->m_run; }
  // The state of the engine's own processor: the counters and the caches
  // kept once per engine.
  RunState& engine_state() noexcept { return CProcessor::engine_of(&m_processor)->m_run; }
  // This processor as a handle: whose run a native run is, the creator of
  // an object made by New.
  CProcessor* processor() const noexcept { return &m_processor; }

  // ---- Types and constants of the values and frames --------------------------
  using Scope = RunState::Scope;
  using PendingLayout = RunState::PendingLayout;
  static constexpr std::size_t npos = CProcessor::npos;
  // The marks a held "&" chain leaves on its two values (see processor.h).
  static constexpr WORD kHeldText = CProcessor::kHeldText, kAppendTail = CProcessor::kAppendTail;
  static constexpr CProcessor::ArgumentList kArgumentListOpen = CProcessor::kArgumentListOpen;

  // ---- The clock modes a fast form leaves for the entries to take next ------
  static constexpr Handler kClock = &CProcessor::clock_;                         // run on plainly
  static constexpr Handler kClockDispatch = &CProcessor::clock_dispatch;         // a member looked up by the entries
  static constexpr Handler kClockThrowObject = &CProcessor::clock_throw_object;  // a failed call's error
  static constexpr Handler kClockSkipToElse = &CProcessor::clock_skiptoelse;     // an If that tested false
  static constexpr Handler kClockSkipToLoop = &CProcessor::clock_skiptoloop;     // a Do that ends

  // ---- Slots: the variables a statement reads and writes ---------------------
  // A variable of the running frame, of the object, or of any resolved kind.
  VARIANT* dim_slot(uint64_t slot) noexcept { return m_processor.dim_slot(slot); }
  VARIANT* member_slot(uint64_t slot) noexcept { return m_processor.member_slot(slot); }
  VARIANT* variable_slot(NameKind kind, uint64_t slot) noexcept { return m_processor.variable_slot(kind, slot); }
  // A name looked up when it runs, found as the entries find it (never made).
  VARIANT* named_variable(const CodeEntry& e, bool create) { return m_processor.named_variable(e, create); }
  // Whether a name looked up when it runs could be an object's member instead.
  std::vector<IDispatch*>* lookups_here() noexcept { return m_processor.lookups_here(); }
  std::vector<IDispatch*>* text_scope_lookups() noexcept { return m_processor.text_scope_lookups(); }

  // ---- Stack values: what the entries would hold where a form hands over -----
  static VARIANT* follow(VARIANT* v) noexcept { return CProcessor::follow(v); }
  static bool is_inst(const VARIANT& v, Inst i) noexcept { return CProcessor::is_inst(v, i); }
  static void set_argument_list(VARIANT& v, CProcessor::ArgumentList state) noexcept {
    CProcessor::set_argument_list(v, state);
  }
  void push_value(VARIANT& v) { m_processor.push_value(v); }
  void push_copy(const VARIANT& v) { m_processor.push_copy(v); }
  void push_marker(WORD kind, uint64_t value) { m_processor.push_marker(kind, value); }
  void push_inst(Inst i) { m_processor.push_inst(i); }
  void push_ref(VARIANT* slot) { m_processor.push_ref(slot); }
  void pop_to(std::size_t size) { m_processor.pop_to(size); }
  // A pending instruction run where the entries would run it.
  bool run_inst(std::size_t index) { return m_processor.run_inst(index); }
  // The held "&" chain's two halves, made and joined as its operators do.
  static BSTR hold_text(const VARIANT* variable, const VARIANT* operand, VARIANT* tail, unsigned room = 0) {
    return CProcessor::hold_text(variable, operand, tail, room);
  }
  static void join_held(BSTR held, const VARIANT* tail, VARIANT* into) { CProcessor::join_held(held, tail, into); }
  // A statement's end, applied by its own word to the value a form computed.
  bool word_statement_end(CodeEntry& e) { return m_processor.word_statement_end(e); }

  // ---- Calls: procedures, members and built-ins, and the entries' frames -----
  static uint64_t body_start(CProgram* procedure) noexcept { return CProcessor::body_start(procedure); }
  static CProcessor* engine_of(CProcessor* creator) noexcept { return CProcessor::engine_of(creator); }
  static CProcessor* script_object(IDispatch* object) noexcept { return CProcessor::script_object(object); }
  static CProcessor* make_script_object(CProcessor* creator, CProgram* program) {
    return CProcessor::make_script_object(creator, program);
  }
  // A script object may run here (its engine's thread, not reset since).
  bool usable_here() const noexcept { return m_processor.usable_here(); }
  CProgram* method_of(DISPID id) noexcept { return m_processor.method_of(id); }
  // Member ids, from the call site's hint or the class's directory.
  HRESULT member_id(const iwstring& name, CodeEntry::MemberHint* hint, DISPID* id) {
    return m_processor.member_id(name, hint, id);
  }
  std::size_t hinted_entry(const CodeEntry::MemberHint& hint) const noexcept {
    return m_processor.hinted_entry(hint);
  }
  VARIANT* hinted_variable(const iwstring& name, CodeEntry::MemberHint* hint) noexcept {
    return m_processor.hinted_variable(name, hint);
  }
  DISPID id_of_entry(std::size_t entry, const ProgramPlan::MemberName& known, Scope& bottom) {
    return m_processor.id_of_entry(entry, known, bottom);
  }
  HRESULT foreign_member_id(IDispatch* object, CodeEntry& e, DISPID* id) {
    return m_processor.foreign_member_id(object, e, id);
  }
  bool kept_member_id(IDispatch* object, const CodeEntry& e, DISPID* id) const noexcept {
    return m_processor.kept_member_id(object, e, id);
  }
  // A member call made as the member-call instruction makes it.
  bool invoke_taken(IDispatch* target, CProcessor* own, DISPID id, VARIANT* args, std::size_t count,
                    VARIANT* result) {
    return m_processor.invoke_taken(target, own, id, args, count, result);
  }
  HRESULT put_own_variable(VARIANT* variable, VARIANT& arg) noexcept {
    return m_processor.put_own_variable(variable, arg);
  }
  HRESULT run_plain_builtin(HRESULT (*fn)(const BuiltinCall&), DISPID id, VARIANT* args, std::size_t count,
                            VARIANT* result) {
    return m_processor.run_plain_builtin(fn, id, args, count, result);
  }
  // A plain built-in called on values, as the library's Invoke would call it.
  HRESULT call_plain_builtin(HRESULT (*fn)(const BuiltinCall&), DISPID id, VARIANT* args, std::size_t count,
                             VARIANT* result, EXCEPINFO* described, UINT* argErr) {
    return m_processor.call_plain_builtin(fn, id, args, count, result, described, argErr);
  }

  // ---- Errors ----------------------------------------------------------------
  // A call's status and description, recorded in the Err object.
  void record_status(HRESULT hr, EXCEPINFO& described) noexcept { m_processor.record_status(hr, described); }

  // ---- The interrupt ----------------------------------------------------------
  // A loop run here stops where the run loop would stop.
  bool interrupted() const noexcept { return m_processor.interrupted(); }

private:
  CProcessor& m_processor;
};
