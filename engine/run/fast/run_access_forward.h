// RunAccess's operations, each forwarded inline to the interpreter, and the
// interpreter's constants a fast form names. The one file of the runner that
// reaches CProcessor: the runner's files include this, never processor.h.
#pragma once

#include "engine/run/fast/run_access.h"
#include "engine/run/fast/plan_runner.h"
#include "engine/run/processor.h"

// The clock modes a fast form leaves for the entries to take next.
inline constexpr Handler kClock = &CProcessor::clock_;                         // run on plainly
// These constants hold the addresses of the interpreter's own member handlers. A fast form that
// leaves one as the clock mode therefore has the entries go on exactly as that handler would.
inline constexpr Handler kClockDispatch = &CProcessor::clock_dispatch;         // a member looked up by the entries
inline constexpr Handler kClockThrowObject = &CProcessor::clock_throw_object;  // a failed call's error
// An error a Function run from inside a statement did not handle.
inline constexpr Handler kClockThrowNested = &CProcessor::clock_throw_nested;
// Recursion past the stack inside such a Function: every run below ends.
inline constexpr Handler kClockThrowNestedFull = &CProcessor::clock_throw_nested_full;
inline constexpr Handler kClockSkipToLoop = &CProcessor::clock_skiptoloop;  // a Do that ends
// The marks a held "&" chain leaves on its two values, and a call's
// argument list opened by its "(" or closed by its ")" before "=" (processor.h).
inline constexpr WORD kHeldText = CProcessor::kHeldText, kAppendTail = CProcessor::kAppendTail;
// These are copied from CProcessor's own constants, so they always match. Runner files that never
// include processor.h can still name them.
inline constexpr WORD kArgumentListOpen = CProcessor::kArgumentListOpen;
inline constexpr WORD kArgumentListBeforeAssign = CProcessor::kArgumentListBeforeAssign;

// This is an unchecked downcast. It is valid only when this RunAccess is the base part of a
// CProcessor, and every forwarder below that calls self() relies on that.
inline CProcessor& RunAccess::self() noexcept { return static_cast<CProcessor&>(*this); }
// This reaches another processor's run state, not just this one's. For example, a call can touch a
// script object instance found from a dispatch pointer.
inline RunState& RunAccess::state_of(CProcessor* object) noexcept { return object->m_run; }
// own_getter_statement uses this to run a method's getter on the instance it calls, not on the
// processor running the statement.
inline PlanRunner& RunAccess::runner_of(CProcessor* object) noexcept { return object->runner(); }
// This is the run state of the engine that this processor belongs to, not this processor's own
// m_run. own_getter_statement counts fused member calls here while its other counts go to m_run.
inline RunState& RunAccess::engine_state() noexcept { return CProcessor::engine_of(&self())->m_run; }
inline CProcessor* RunAccess::processor() noexcept { return &self(); }

// A null result is possible. join_text_operands tests it and then refuses the fast form.
inline VARIANT* RunAccess::dim_slot(uint64_t slot) noexcept { return self().dim_slot(slot); }
inline VARIANT* RunAccess::member_slot(uint64_t slot) noexcept { return self().member_slot(slot); }
inline VARIANT* RunAccess::variable_slot(NameKind kind, uint64_t slot) noexcept {
  return self().variable_slot(kind, slot);
}
inline VARIANT* RunAccess::named_variable(const CodeEntry& e, bool create) {
  return self().named_variable(e, create);
}
inline std::vector<IDispatch*>* RunAccess::lookups_here() noexcept { return self().lookups_here(); }
inline std::vector<IDispatch*>* RunAccess::text_scope_lookups() noexcept { return self().text_scope_lookups(); }

inline VARIANT* RunAccess::follow(VARIANT* v) noexcept { return CProcessor::follow(v); }
inline bool RunAccess::is_inst(const VARIANT& v, Inst i) noexcept { return CProcessor::is_inst(v, i); }
// The WORD is converted to CProcessor::ArgumentList, so the runner passes kArgumentListOpen or
// kArgumentListBeforeAssign without naming the enum.
inline void RunAccess::set_argument_list(VARIANT& v, WORD state) noexcept {
  CProcessor::set_argument_list(v, static_cast<CProcessor::ArgumentList>(state));
}
inline void RunAccess::push_value(VARIANT& v) { self().push_value(v); }
inline void RunAccess::push_copy(const VARIANT& v) { self().push_copy(v); }
inline void RunAccess::push_marker(WORD kind, uint64_t value) { self().push_marker(kind, value); }
inline void RunAccess::skip_to_else() { self().skip_to_else(); }
inline void RunAccess::pass_idle_statement_end() noexcept { self().pass_idle_statement_end(); }
inline void RunAccess::push_inst(Inst i) { self().push_inst(i); }
inline void RunAccess::push_ref(VARIANT* slot) { self().push_ref(slot); }
inline void RunAccess::pop_to(std::size_t size) { self().pop_to(size); }
inline bool RunAccess::run_inst(std::size_t index) { return self().run_inst(index); }
// This is static and works only on the values passed in. The chain's two values carry the
// kHeldText and kAppendTail marks declared above.
inline BSTR RunAccess::hold_text(const VARIANT* variable, const VARIANT* operand, VARIANT* tail, unsigned room) {
  return CProcessor::hold_text(variable, operand, tail, room);
}
inline void RunAccess::join_held(BSTR held, const VARIANT* tail, VARIANT* into) {
  CProcessor::join_held(held, tail, into);
}
inline bool RunAccess::word_statement_end(CodeEntry& e) { return self().word_statement_end(e); }

// These static helpers reach processors other than this one: the engine of a creator, the script
// object behind a dispatch pointer, and a new script object.
inline uint64_t RunAccess::body_start(CProgram* procedure) noexcept { return CProcessor::body_start(procedure); }
inline CProcessor* RunAccess::engine_of(CProcessor* creator) noexcept { return CProcessor::engine_of(creator); }
inline CProcessor* RunAccess::script_object(IDispatch* object) noexcept { return CProcessor::script_object(object); }
inline CProcessor* RunAccess::make_script_object(CProcessor* creator, CProgram* program) {
  return CProcessor::make_script_object(creator, program);
}
inline bool RunAccess::usable_here() noexcept { return self().usable_here(); }
inline CProgram* RunAccess::method_of(DISPID id) noexcept { return self().method_of(id); }
inline HRESULT RunAccess::member_id(const iwstring& name, CodeEntry::MemberHint* hint, DISPID* id) {
  return self().member_id(name, hint, id);
}
inline std::size_t RunAccess::hinted_entry(const CodeEntry::MemberHint& hint) noexcept {
  return self().hinted_entry(hint);
}
inline VARIANT* RunAccess::hinted_variable(const iwstring& name, CodeEntry::MemberHint* hint) noexcept {
  return self().hinted_variable(name, hint);
}
inline DISPID RunAccess::id_of_entry(std::size_t entry, const ProgramPlan::MemberName& known, Scope& bottom) {
  return self().id_of_entry(entry, known, bottom);
}
inline HRESULT RunAccess::foreign_member_id(IDispatch* object, CodeEntry& e, DISPID* id) {
  return self().foreign_member_id(object, e, id);
}
// Unlike foreign_member_id, which returns an HRESULT, this returns only whether an id was found.
inline bool RunAccess::kept_member_id(IDispatch* object, const CodeEntry& e, DISPID* id) noexcept {
  return self().kept_member_id(object, e, id);
}
inline HRESULT RunAccess::run_procedure(CProgram* procedure, VARIANT* args, UINT count, bool take_values) {
  return self().run_procedure(procedure, args, count, take_values);
}
inline bool RunAccess::invoke_taken(IDispatch* target, CProcessor* own, DISPID id, VARIANT* args, std::size_t count,
                                    VARIANT* result) {
  return self().invoke_taken(target, own, id, args, count, result);
}
// by_reference is always false here, so a fast put never tries the by-reference put first.
inline bool RunAccess::put_taken(IDispatch* target, DISPID id, VARIANT* args, std::size_t count, VARIANT* result) {
  return self().put_taken(target, id, args, count, false, result);
}
// DISPATCH_PROPERTYPUT is fixed, so this assignment is a plain put and never a property put by
// reference.
inline HRESULT RunAccess::put_own_variable(VARIANT* variable, VARIANT& arg) noexcept {
  return self().put_own_variable(variable, arg, DISPATCH_PROPERTYPUT);
}
inline HRESULT RunAccess::run_plain_builtin(HRESULT (*fn)(const BuiltinCall&), DISPID id, VARIANT* args,
                                            std::size_t count, VARIANT* result) {
  return self().run_plain_builtin(fn, id, args, count, result);
}
// Unlike run_plain_builtin, this hands back the error description and the bad argument's index.
// The caller can pass them on, for example to record_status.
inline HRESULT RunAccess::call_plain_builtin(HRESULT (*fn)(const BuiltinCall&), DISPID id, VARIANT* args,
                                             std::size_t count, VARIANT* result, EXCEPINFO* described,
                                             UINT* argErr) {
  return self().call_plain_builtin(fn, id, args, count, result, described, argErr);
}
inline void RunAccess::record_status(HRESULT hr, EXCEPINFO& described) noexcept {
  self().record_status(hr, described);
}
// getter_text reads the interrupt flag directly instead of calling this.
inline bool RunAccess::interrupted() noexcept { return self().interrupted(); }
