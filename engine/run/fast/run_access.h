// What the runner of the plan (plan_runner.h) may do to the interpreter: the
// run state it reads and writes, and a short list of the interpreter's own
// operations, forwarded inline (run_access_forward.h). The runner reaches
// CProcessor through nothing else (tests/layering/engine_runner.py checks
// it), so a fast form that needs another operation adds it here, with its
// reason, where the whole surface can be read at once.
//
// The processor derives from the runner (protected), so the state lies at
// the offset it always had and the runner's `this` is the processor's: a
// fast form reads m_run as directly as a handler does, with no reference to
// load and no second register to keep. The runner sees nothing of the
// processor but what is listed here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/front/code_entry.h"
#include "engine/plan/program_plan.h"
#include "engine/run/instruction_table.h"
#include "engine/run/run_state.h"
#include "engine/run/word_handlers.h"
#include "kel.h"

class CProcessor;
class PlanRunner;
struct BuiltinCall;

class RunAccess {
public:
  // ---- The run state --------------------------------------------------------
  // The stacks, m_pc, m_err, the frames and the counters a fast form reads
  // and writes as the entries would; the processor's only data.
  RunState m_run;
  // The state of another script object of this engine, whose members a
  // method or a member put reads and writes.
  static RunState& state_of(CProcessor* object) noexcept;
  // The runner of another script object, for its methods run here.
  static PlanRunner& runner_of(CProcessor* object) noexcept;
  // The state of the engine's own processor: the counters and the caches
  // kept once per engine.
  RunState& engine_state() noexcept;
  // This processor as a handle: whose run a native run is, the creator of
  // an object made by New.
  CProcessor* processor() noexcept;

  // ---- Types and constants of the values and frames --------------------------
  using Scope = RunState::Scope;
  using PendingLayout = RunState::PendingLayout;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // ---- Slots: the variables a statement reads and writes ---------------------
  // A variable of the running frame, of the object, or of any resolved kind.
  VARIANT* dim_slot(uint64_t slot) noexcept;
  VARIANT* member_slot(uint64_t slot) noexcept;
  VARIANT* variable_slot(NameKind kind, uint64_t slot) noexcept;
  // A name looked up when it runs, found as the entries find it.
  VARIANT* named_variable(const CodeEntry& e, bool create);
  // Whether a name looked up when it runs could be an object's member instead.
  std::vector<IDispatch*>* lookups_here() noexcept;
  std::vector<IDispatch*>* text_scope_lookups() noexcept;

  // ---- Stack values: what the entries would hold where a form hands over -----
  static VARIANT* follow(VARIANT* v) noexcept;
  static bool is_inst(const VARIANT& v, Inst i) noexcept;
  // The argument list of a pushed call (CProcessor::ArgumentList).
  static void set_argument_list(VARIANT& v, WORD state) noexcept;
  void push_value(VARIANT& v);
  void push_copy(const VARIANT& v);
  void push_marker(WORD kind, uint64_t value);
  // An If that tested false goes on to its next branch.
  void skip_to_else();
  void pass_idle_statement_end() noexcept;
  void push_inst(Inst i);
  void push_ref(VARIANT* slot);
  void pop_to(std::size_t size);
  // A pending instruction run where the entries would run it.
  bool run_inst(std::size_t index);
  // The held "&" chain's two halves, made and joined as its operators do.
  static BSTR hold_text(const VARIANT* variable, const VARIANT* operand, VARIANT* tail, unsigned room = 0);
  static void join_held(BSTR held, const VARIANT* tail, VARIANT* into);
  // A statement's end, applied by its own word to the value a form computed.
  bool word_statement_end(CodeEntry& e);

  // ---- Calls: procedures, members and built-ins, and the entries' frames -----
  static uint64_t body_start(CProgram* procedure) noexcept;
  static CProcessor* engine_of(CProcessor* creator) noexcept;
  static CProcessor* script_object(IDispatch* object) noexcept;
  static CProcessor* make_script_object(CProcessor* creator, CProgram* program);
  // A script object may run here (its engine's thread, not reset since).
  bool usable_here() noexcept;
  CProgram* method_of(DISPID id) noexcept;
  // Member ids, from the call site's hint or the class's directory.
  HRESULT member_id(const iwstring& name, CodeEntry::MemberHint* hint, DISPID* id);
  std::size_t hinted_entry(const CodeEntry::MemberHint& hint) noexcept;
  VARIANT* hinted_variable(const iwstring& name, CodeEntry::MemberHint* hint) noexcept;
  DISPID id_of_entry(std::size_t entry, const ProgramPlan::MemberName& known, Scope& bottom);
  HRESULT foreign_member_id(IDispatch* object, CodeEntry& e, DISPID* id);
  bool kept_member_id(IDispatch* object, const CodeEntry& e, DISPID* id) noexcept;
  // A script procedure run in an activation of its own on this processor's
  // stacks, as a call from outside runs it (its result left on top).
  HRESULT run_procedure(CProgram* procedure, VARIANT* args, UINT count, bool take_values);
  // A member call made as the member-call instruction makes it.
  bool invoke_taken(IDispatch* target, CProcessor* own, DISPID id, VARIANT* args, std::size_t count,
                    VARIANT* result);
  // A put made as the put instruction makes it, by value; it releases the
  // target and the arguments, as invoke_taken does.
  bool put_taken(IDispatch* target, DISPID id, VARIANT* args, std::size_t count, VARIANT* result);
  HRESULT put_own_variable(VARIANT* variable, VARIANT& arg) noexcept;
  // A plain built-in called on values, as the library's Invoke would call it.
  HRESULT run_plain_builtin(HRESULT (*fn)(const BuiltinCall&), DISPID id, VARIANT* args, std::size_t count,
                            VARIANT* result);
  HRESULT call_plain_builtin(HRESULT (*fn)(const BuiltinCall&), DISPID id, VARIANT* args, std::size_t count,
                             VARIANT* result, EXCEPINFO* described, UINT* argErr);

  // ---- Errors ----------------------------------------------------------------
  // A call's status and description, recorded in the Err object.
  void record_status(HRESULT hr, EXCEPINFO& described) noexcept;

  // ---- The interrupt ----------------------------------------------------------
  // A loop run here stops where the run loop would stop.
  bool interrupted() noexcept;

protected:
  RunAccess() = default;
  ~RunAccess() = default;
  RunAccess(const RunAccess&) = delete;
  RunAccess& operator=(const RunAccess&) = delete;

private:
  // The processor this runner is (the derived object).
  CProcessor& self() noexcept;
};
