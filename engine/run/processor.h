// The interpreter (CProcessor): runs a program's code entries one clock step
// at a time over its bounded stacks. The engine object, script-class
// instances and Eval/Execute children are all processors. This header is its
// interface; its state is RunState (run_state.h), and the members of each
// handler family are declared in engine/members/<file>.h beside <file>.cpp.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/run/bounded_stack.h"
#include "engine/front/code_entry.h"
#include "engine/base/default_value.h"
#include "engine/run/fast_paths.h"
#include "engine/plan/fused_statements.h"
#include "engine/run/word_handlers.h"
#include "engine/run/instruction_table.h"
#include "engine/base/name_map.h"
#include "engine/front/program.h"
#include "engine/plan/program_plan.h"
#include "engine/run/run_state.h"
#include "engine/run/fast/plan_runner.h"
#include "engine/base/small_vector.h"
#include "engine/base/values.h"
#include "engine/front/word_table.h"
#include "kel.h"

class Error;
class VBScript;
struct BuiltinCall;

// The class of an object as its IDispatch table: objects of one class share it.
inline const void* class_of(IDispatch* object) { return *reinterpret_cast<const void* const*>(object); }

// Whether the object answers the interface on the very IDispatch it was given
// as: only then does its class's answer serve every object of that class.
inline bool answers_on_itself(IDispatch* object, const IID& iid) {
  void* answer = nullptr;
  if (FAILED(object->QueryInterface(iid, &answer)) || !answer) return false;
  static_cast<IUnknown*>(answer)->Release();
  return answer == static_cast<void*>(object);
}

// Values of the interrupt flag. Soft: the page ended itself (Response.End),
// and terminators still run. Hard: the script timeout or a stop, which
// terminators obey too.
constexpr int32_t kInterruptSoft = 1;
constexpr int32_t kInterruptHard = 2;

// The processor is its runner of the plan (engine/run/fast/), a protected
// base that holds the run state: the runner works on it only through the
// operations RunAccess lists, and the handlers reach it through runner().
class CProcessor : public IDispatch, protected PlanRunner {
  friend class RunAccess;

public:
  // The run state, RunAccess's (the runner's base), public as it always was.
  using RunAccess::m_run;
  // The runner of the plan on this processor.
  PlanRunner& runner() noexcept { return *this; }
  using ErrorHandler = bool (CProcessor::*)();
  // The state's types under their short names (run_state.h).
  using OnError = RunState::OnError;
  using Scope = RunState::Scope;
  using AtDim = RunState::AtDim;
  using AtDimFrame = RunState::AtDimFrame;
  using WithList = RunState::WithList;
  using LookupList = RunState::LookupList;
  using ElementOrigin = RunState::ElementOrigin;
  using ElementArgument = RunState::ElementArgument;
  using ElementWriteBack = RunState::ElementWriteBack;
  using PendingLayout = RunState::PendingLayout;
  static constexpr std::size_t kKeptFrames = RunState::kKeptFrames;

  explicit CProcessor(std::size_t capacity);
  CProcessor(CProcessor* creator, CProgram* program);  // script-class instances and Eval/Execute children

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  virtual ~CProcessor();

  void attach(CProgram* program, VBScript* library, NameMap<_variant_t>* items);
  // Links the program (engine/plan/link.h) against this processor's
  // environment: its named items, the built-in library, its parent.
  void link(CProgram* program);
  void reset();
  // The end of a run (reset, attach, close): releases what the page's values
  // hold while its variables are still whole, so terminators that read or
  // write them see a complete scope; then the engine's script objects still
  // alive are retired and their members released without running script, so
  // objects that refer to each other are freed too.
  void release_run_values() noexcept;
  // Moves each value of this processor that may run script when released
  // (an object, an array, a reference) out of its place and releases it, one
  // at a time; true when there was one.
  bool release_held_values() noexcept;
  // The page variable in `slot` when it holds an array of variants that
  // nothing else holds: the array leaves the slot, its elements are released
  // in order, and the emptied array is kept for the next run's reset.
  bool keep_page_array(std::size_t slot, VARIANT& value) noexcept;
  // The kept array of `slot` when it has the shape and features of the
  // initial `array`; null otherwise. An initial array is always one of
  // Empties (only `Dim a(n)` makes one), as the kept one is.
  SAFEARRAY* take_page_array(std::size_t slot, const SAFEARRAY* array) noexcept;
  void free_page_arrays() noexcept;
  // The engine's own processor lists the script objects made from it
  // (inline: every object made and ended passes here).
  inline void enlist_object(CProcessor* object) noexcept;
  inline void delist_object(CProcessor* object) noexcept;
  void release_script_objects() noexcept;
  // Runs entries from m_pc until the run ends. `activation`: the run of a
  // procedure called from outside, whose caller took the stack blocks and
  // pushed the run's ground with the call's record; it starts at the
  // procedure's first statement.
  HRESULT run(bool activation = false);

  // Runs a script procedure called from outside the script (the host, a
  // component, a member call on an instance): a frame marked as a host call,
  // arguments bound by reference, the run loop until the procedure returns.
  // The result is left on top of `stack`. A failure unwinds every frame and
  // the mode to what they were before the call.
  // With `take_values`, argument texts that are values (not references)
  // belong to the caller, who discards them after the call: they move into
  // the frame.
  HRESULT run_procedure(CProgram* procedure, VARIANT* args, UINT count, bool take_values = false);
  // Runs a procedure for a caller outside the script (Invoke): the result
  // goes to `result`, a failure's number and texts to `excep`.
  HRESULT call_from_outside(CProgram* procedure, VARIANT* args, UINT argc, VARIANT* result, EXCEPINFO* excep,
                            bool take_values = false);
  // The same for a caller that holds a reference to this object (a member
  // call the script makes): never its Class_Terminate, so the interrupt
  // flag stays; argument texts move, no description is copied out.
  HRESULT call_held(CProgram* procedure, VARIANT* args, UINT argc, VARIANT* result);
  template <bool kHeld>
  HRESULT call_from_outside_as(CProgram* procedure, VARIANT* args, UINT argc, VARIANT* result, EXCEPINFO* excep,
                               bool take_values);
  // A member call or put the script makes on a script object of this engine
  // (`args` reversed as Invoke takes them, owned by the caller and discarded
  // after the call): what call_member and the object's Invoke would do,
  // without the IDispatch round trip, and with values moved rather than
  // copied. The status goes to `status` and the Err object. False, with
  // nothing done, when the member must go through Invoke.
  bool call_own_member(CProcessor* instance, DISPID id, WORD flags, VARIANT* args, UINT count, VARIANT* result,
                       HRESULT* status);
  // Runs Class_Initialize, or Class_Terminate when `terminate` (public or
  // private), when the class has it; S_FALSE when it has not.
  HRESULT call_lifecycle(bool terminate, EXCEPINFO* excep);
  // Eval (1), Execute (2), ExecuteGlobal (3) of the processor's IDispatch;
  // a failure of the text is described in `excep` when the caller gives one.
  HRESULT run_text(DISPID which, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep);
  // A script object may be used only on its engine's thread, while the engine
  // is neither closed nor reset since the object was made.
  bool usable_here() const noexcept {
    const CProcessor* engine = m_run.m_engine.engine;
    if (!engine) return true;
    return engine->m_run.m_engineThread.load(std::memory_order_acquire) == std::this_thread::get_id() &&
           engine->m_run.m_engineGeneration.load(std::memory_order_acquire) == m_run.m_generation;
  }
  // The object as a script object of this engine (an instance of a script
  // class), or null: exact type check, no walk of the class hierarchy.
  static CProcessor* script_object(IDispatch* object) noexcept;
  // GetIDsOfNames for a member name written in the script, answered from the
  // call site's hint when it was taken from this object's class; the hint is
  // refreshed when the class knows the name.
  HRESULT member_id(const iwstring& name, CodeEntry::MemberHint* hint, DISPID* id);
  // The id, for this object's own code, of its class's private Property Let
  // (or Set) `name`, which GetIDsOfNames never answers.
  HRESULT private_put_id(iwstring_view name, DISPID* id);
  // The directory entry of the hint's member in this object's class (npos
  // when the hint was taken from another class or none): no name compared.
  std::size_t hinted_entry(const CodeEntry::MemberHint& hint) const noexcept {
    return m_run.m_p0 && m_run.m_isclass && hint.classSerial == m_run.m_p0->serial ? hint.entry : npos;
  }
  // The public member variable `name` of this object, found as member_id
  // finds it (the hint refreshed likewise); null for any other member.
  VARIANT* hinted_variable(const iwstring& name, CodeEntry::MemberHint* hint) noexcept;
  // A put of a member variable made by the script (`arg` as Invoke takes
  // it, owned by the caller): a reference is copied, a value moves in. The
  // status goes to the Err object.
  HRESULT put_own_variable(VARIANT* variable, VARIANT& arg, WORD flags) noexcept;
  // A direct member call's status in the Err object (a failure described by
  // nobody), counted as a direct call.
  void record_member_status(HRESULT hr) noexcept;
  // The id this object hands out for entry `entry` of its class's member
  // directory, handed out now when it never was (ids go in asking order).
  // Inline while the object hands its members out in directory order, as
  // nearly every object does.
  DISPID id_of_entry(std::size_t entry, const ProgramPlan::MemberName& known, Scope& bottom);
  DISPID listed_id_of_entry(std::size_t entry, const ProgramPlan::MemberName& known, Scope& bottom);
  // The ids GetIDsOfNames hands out: member i of the list is this plus i
  // (1 to 3 are Eval, Execute and ExecuteGlobal).
  static constexpr DISPID kFirstMember = 4;
  // The id of directory entry `entry` (npos: none) when this object has that member.
  bool class_member_id(std::size_t entry, DISPID* id);

  // A member call of this engine's built-in library (the call's entries at
  // `at`) run by the built-in's own function, its arguments read where they
  // lie on the stack. False, with nothing changed, when it must go through
  // the library's Invoke; otherwise `*ok` is what INST_op_invoke answers.
  bool builtin_in_place(DISPID id, std::size_t at, std::size_t count, bool* ok);
  // Runs a plain built-in on `count` arguments in script order, as the
  // library's Invoke would for this processor; the status lands in the Err
  // object. `result` is left empty on failure.
  HRESULT run_plain_builtin(HRESULT (*fn)(const BuiltinCall&), DISPID id, VARIANT* args, std::size_t count,
                            VARIANT* result);
  // The same call with nothing recorded: the callee's description goes to
  // `described`, an argument's position to `argErr`.
  HRESULT call_plain_builtin(HRESULT (*fn)(const BuiltinCall&), DISPID id, VARIANT* args, std::size_t count,
                             VARIANT* result, EXCEPINFO* described, UINT* argErr);

  // The procedure a method call of `id` runs on this object, or null.
  CProgram* method_of(DISPID id) noexcept;
  // The variable a member `id` of this object is (a public variable of its
  // class), or null for a procedure, a property or an unknown id.
  VARIANT* member_variable(DISPID id) noexcept;
  // The variable slot a resolved name (dim, pdim, gdim, cdim) stands for in
  // the running frame; null for a slot out of range.
  VARIANT* variable_slot(NameKind kind, uint64_t slot) noexcept;
  // Slot `slot` of a scope, or null when there is no scope or the slot lies past its end.
  static VARIANT* slot_in(Scope* frame, uint64_t slot) noexcept {
    return frame && slot < frame->size() ? &(*frame)[slot] : nullptr;
  }
  // A variable of the running frame: the commonest slot a statement reads.
  VARIANT* dim_slot(uint64_t slot) noexcept { return slot_in(&m_run.scope.back(), slot); }
  // The object's variables in a class procedure (the first scope), or the
  // page's when that scope is empty.
  VARIANT* member_slot(uint64_t slot) noexcept {
    return slot_in(m_run.scope.front().empty() ? m_run.pgdim : &m_run.scope.front(), slot);
  }

  // "V = V & a & ...": the first "&" leaves V's text held (a second owner,
  // so that nothing the rest of the expression runs can change or free it)
  // and the rest of the chain in a text of its own, two values where the
  // entries leave one; the assignment appends that text to V in place when
  // V still holds the held text, and stores the two joined otherwise.
  static constexpr WORD kHeldText = 0x4854, kAppendTail = 0x4154;
  static bool is_append_tail(const VARIANT& v) noexcept {
    return v.wReserved2 == kAppendTail && v.vt == VT_BSTR && v.wReserved1 == VTX_NONE;
  }
  // The id foreign_member_id answers from the entry alone (an object of a
  // class met there before that keeps its ids), without asking; false when
  // the object must be asked.
  bool kept_member_id(IDispatch* object, const CodeEntry& e, DISPID* id) const noexcept {
    if (!m_run.m_fastPaths || !e.memberFixed || e.memberClass != class_of(object)) return false;
    *id = e.memberId;
    return true;
  }

  // Value-stack helpers shared by the handlers.
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  static WORD kind_of(const VARIANT& v) noexcept { return v.wReserved1; }
  // One VT_BYREF|VT_VARIANT level followed (a null link stays as it is).
  static VARIANT* follow(VARIANT* v) noexcept {
    return (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) ? v->pvarVal : v;
  }
  // The slot of a pending instruction entry; null for any other entry.
  static const Instruction* inst_of(const VARIANT& v) noexcept {
    return v.wReserved1 == VTX_INST ? static_cast<const Instruction*>(v.byref) : nullptr;
  }
  static bool is_inst(const VARIANT& v, Inst i) noexcept { return inst_of(v) == inst_slot(i); }
  // The argument list of a pending member access, call or array read, in the
  // third reserved word of its entry: none (named without parentheses), opened
  // by a "(", or closed by its ")" right before an "=" that assigns to it.
  // kArgumentListChained: an array put whose value is the inner array of
  // `rows(0)(1) = v`, taken out to be assigned and put back.
  enum ArgumentList : WORD {
    kNoArgumentList = 0,
    kArgumentListOpen = 1,
    kArgumentListBeforeAssign = 2,
    kArgumentListChained = 3
  };
  static void set_argument_list(VARIANT& v, ArgumentList state) noexcept { v.wReserved3 = state; }
  static bool argument_list_is(const VARIANT& v, ArgumentList state) noexcept { return v.wReserved3 == state; }
  std::size_t index_of(const VARIANT* e) const noexcept {
    return static_cast<std::size_t>(static_cast<const _variant_t*>(e) - m_run.stack.data());
  }
  void push_value(VARIANT& v);       // moves v onto the stack (v left empty)
  void push_copy(const VARIANT& v);  // VariantCopy onto the stack, kind VTX_NONE
  void push_marker(WORD kind, uint64_t value);
  void push_inst(Inst i);
  void push_ref(VARIANT* slot);   // reference to a slot, or a copy of a slot holding a reference
  void pop_to(std::size_t size);  // clears and removes entries above `size`
  // Index of the nearest VTX_GROUND at or below `from` (npos when none).
  std::size_t ground_at_or_below(std::size_t from) const noexcept;
  std::size_t nearest_ground() const noexcept;
  // Index of the nearest pending instruction above the nearest ground (npos when none).
  std::size_t nearest_pending() const noexcept;
  // Index of the nearest pending instruction below `i` and above the ground
  // (npos when none).
  std::size_t nearest_pending_below(std::size_t i) const noexcept;
  // True when at least two instructions are pending above the nearest ground.
  bool several_pending() const noexcept;
  bool run_inst(std::size_t index);
  // True when the running word `e` directly follows "(" or ",": it begins an
  // argument, so nothing pending may run for it.
  static bool starts_argument(const CodeEntry& e) noexcept { return e.facts & (kAfterOpen | kAfterComma); }
  // Forgets the write-backs of activations above `activation` (unwound).
  void drop_write_backs(std::size_t activation) noexcept {
    while (!m_run.m_writeBacks.empty() && m_run.m_writeBacks.back().activation > activation) {
      m_run.m_writeBacks.pop_back();
      element_holds(-1);
    }
  }
  // The entry after the running one (null at the end of the code).
  const CodeEntry* next_entry() const noexcept;
  // Sets an error mode, steps back onto the running entry and returns false
  // (for instructions: the statement end stops and the mode runs next).
  bool fail(Handler mode) noexcept;
  // The same for word handlers: returns true so that the mode runs at once on
  // the same entry (and the run reports that entry's line).
  bool stop(Handler mode) noexcept {
    fail(mode);
    return true;
  }
  // True for the ground of a run or of a procedure activation (never a block's).
  bool is_frame_ground(std::size_t i) const noexcept {
    return i == 0 || m_run.stack[i - 1].wReserved1 == VTX_PCFORRETURN;
  }
  // Pops the activation on top of every frame stack (errors climbing to a handler).
  void pop_activation();
  // The frames of a new activation of `procedure` (slots, names, With list,
  // error handler, objects); its slot frame, with room for the return slot and
  // every parameter. pop_frames takes the top activation's frames away.
  Scope& push_frames(CProgram* procedure);
  void pop_frames();
  // The same, inline where every call on a script object ends.
  void pop_frames_here();
  // Where an activation of `procedure` starts: past the line feeds and colons
  // that open its body, which reduce nothing on the activation's fresh ground.
  static uint64_t body_start(CProgram* procedure) noexcept;
  // The plain end of a call from outside, its record of `top` values seen on
  // the stack: the record and the frames go, and the run ends (clock_exit).
  void leave_host_call(std::size_t top);
  // Whether the `top` values on the stack end with a call's plain return
  // record (the caller's pc, then the activation's ground, nothing pending
  // above them), and whether that record is a call from outside's (its frame
  // marker and the caller's program below).
  bool return_record_on_top(std::size_t top) const noexcept {
    return top >= 5 && m_run.stack[top - 1].wReserved1 == VTX_GROUND &&
           m_run.stack[top - 2].wReserved1 == VTX_PCFORRETURN;
  }
  bool host_call_below_return(std::size_t top) const noexcept {
    const VARIANT& marker = m_run.stack[top - 4];
    return marker.wReserved1 == VTX_CALLFRAME && (marker.ullVal & 0xFFFF) == 0xFFFF &&
           m_run.stack[top - 3].wReserved1 == VTX_POFORRETURN;
  }
  // The current With object (Empty when none).
  const VARIANT& with_object();
  // The running activation's With list (null while it has none), and the
  // list made for it when it has none.
  WithList* withs_here() noexcept {
    return !m_run.with.empty() && m_run.with.back().activation == m_run.scope.size() ? &m_run.with.back() : nullptr;
  }
  WithList& withs_to_fill();
  // The running activation's names made at run time; null while it has none.
  AtDim* names_here() noexcept {
    return !m_run.atdim.empty() && m_run.atdim.back().activation == m_run.scope.size() ? &m_run.atdim.back()
                                                                                       : nullptr;
  }
  // Calls a member of an object the way every script call does; the status
  // lands in the Err object. Swaps the library's current processor around
  // calls into the library.
  HRESULT call_member(IDispatch* object, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);
  // A failed call's status and the callee's description of it become the
  // Err record's (the description is taken over and `described` emptied).
  void record_failure(HRESULT hr, EXCEPINFO& described) noexcept;
  // A call's status: a failure as record_failure records it; a success is
  // the Err record's last status, and any description it left is dropped.
  void record_status(HRESULT hr, EXCEPINFO& described) noexcept;
  // An operand that is an object stands for its default value: the stack
  // entry `i` (a value, or a reference whose variable is left alone) becomes
  // that value, once. An object without a default value stays as it is.
  // False, with the object's error in Err and the error mode set, when the
  // default-value call failed.
  bool operand_value(std::size_t i) {
    return !may_have_default_value(*follow(&m_run.stack[i])) || resolve_object(i, false);
  }
  // The value an assignment without Set stores, from the stack entry `i`:
  // an object gives its default value, as operand_value gives it, except
  // the engine's own JSON values and function objects, which stay objects.
  // False, with the error mode set, for an object without a default value
  // (438) or whose default value failed.
  bool let_value(std::size_t i) {
    const VARIANT* v = follow(&m_run.stack[i]);
    return !may_have_default_value(*v) || resolve_object(i, true);
  }
  // The object at stack entry `i` replaced by its default value, for an
  // operand or (`let`) for what an assignment stores.
  bool resolve_object(std::size_t i, bool let);
  // The value a Let of `v` stores (into a variable, an element or a script
  // object's member): S_FALSE when `v` is stored as it is, kNoDefaultValue
  // for an object without a default value, or the default value's status
  // (its failure described in `described`, which may be null).
  static HRESULT let_value_of(const VARIANT& v, _variant_t* out, EXCEPINFO* described);
  // Finds the variable a name looked up at run time reads (the
  // activation's own names, then the page's, so class methods see page
  // variables made without Dim), making it when asked.
  VARIANT* named_variable(const CodeEntry& e, bool create);
  // named_variable with the activation's names `here` (null while it has
  // none; the page's map at the bottom of the engine's processor).
  VARIANT* variable_by_name(AtDim* here, AtDim& global, const CodeEntry& e, bool create);
  // named_variable for the top level of an Eval or Execute text: in the
  // scope it was called from (m_textOwner).
  VARIANT* text_scope_variable(const CodeEntry& e, bool create);
  // Sets the capacity of every bounded stack to n (8n values) and seeds the
  // bottom elements; used by every constructor. The engine's own processor
  // takes the storage at once; script objects take it when they first run.
  void reserve_stacks(std::size_t n, bool now);
  // A script object takes the storage of its stacks before it runs, and once
  // they are back at their bottom gives it back to its engine until it runs
  // again (both on the engine's thread). The frame stacks take theirs only
  // when calls on the object nest deeper than the frames they keep
  // (take_frame_blocks, from push_frames).
  void activate_stacks();
  void rest_stacks() noexcept;
  void take_frame_blocks() noexcept;
  // True when the run must stop because the engine was interrupted.
  bool interrupted() const noexcept {
    return m_run.m_interrupt && m_run.m_interrupt->load(std::memory_order_relaxed) != 0;
  }
  // The handler families: each header declares the members the .cpp file of
  // the same name defines (run_loop.h: run_loop.cpp, ...).
#include "engine/run/members/run_loop.h"
#include "engine/run/members/control_flow.h"
#include "engine/run/members/error_handling.h"
#include "engine/run/members/names.h"
#include "engine/run/members/operators.h"
#include "engine/run/members/statement_instructions.h"
#include "engine/run/members/procedure_calls.h"
#include "engine/run/members/script_classes.h"
#include "engine/run/members/processor_json_literals.h"
#include "engine/run/members/processor_dump.h"

  // The running activation's list of objects searched by name; null while
  // it has none.
  std::vector<IDispatch*>* lookups_here() noexcept {
    if (m_run.m_ctx.empty() || m_run.m_ctx.back().activation != m_run.scope.size()) return nullptr;
    return &m_run.m_ctx.back();
  }
  // At the top level of an Eval or Execute text: the list of the scope it
  // was called from (what earlier texts there defined); null elsewhere.
  std::vector<IDispatch*>* text_scope_lookups() noexcept {
    if (!m_run.m_textOwner || m_run.scope.size() != 1) return nullptr;
    CProcessor* owner = m_run.m_textOwner;
    if (m_run.m_textActivation == 1) return owner->m_run.m_ctx.empty() ? nullptr : &owner->m_run.m_ctx.front();
    return owner->m_run.scope.size() == m_run.m_textActivation ? owner->lookups_here() : nullptr;
  }
  // The running activation's list, made when it has none.
  std::vector<IDispatch*>& lookups_to_fill() {
    if (std::vector<IDispatch*>* here = lookups_here()) {
      if (here == &m_run.m_ctx.front()) m_run.m_bottomLists = true;
      return *here;
    }
    m_run.m_activationLists = true;
    m_run.m_ctx.emplace_back().activation = m_run.scope.size();
    return m_run.m_ctx.back();
  }

protected:
  // Names of the named items whose members are global names: the engine's
  // own list (only an engine's own processor lists named items; others have
  // none).
  std::vector<std::wstring>& gmitems() noexcept { return m_run.m_engineSide->gmitems; }
  const std::vector<std::wstring>* gmitems_if_any() const noexcept {
    return m_run.m_engineSide ? &m_run.m_engineSide->gmitems : nullptr;
  }

private:
  using ScopeStack = RunState::ScopeStack;
  using AtDimStack = RunState::AtDimStack;
  using WithStack = RunState::WithStack;
  using HandlerStack = RunState::HandlerStack;
  using ValueStack = RunState::ValueStack;
  using FrameBlocks = RunState::FrameBlocks;
  using EngineSide = RunState::EngineSide;
  using DispidLists = RunState::DispidLists;
  static constexpr std::size_t kRestingBlocks = RunState::kRestingBlocks;
  static void free_blocks(const FrameBlocks& blocks) noexcept;
  // Guards the engine's list of script objects. Held for a few pointer
  // updates only, and contended only when an object's last release comes on
  // another thread, so a spin costs less than a mutex in every object.
  class ObjectsLock {
  public:
    explicit ObjectsLock(std::atomic_flag& flag) noexcept : m_flag(flag) {
      while (m_flag.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    ~ObjectsLock() { m_flag.clear(std::memory_order_release); }
    ObjectsLock(const ObjectsLock&) = delete;
    ObjectsLock& operator=(const ObjectsLock&) = delete;

  private:
    std::atomic_flag& m_flag;
  };
  // The engine's own processor of a script object's creator, and the stack
  // capacity its objects reserve.
  static CProcessor* engine_of(CProcessor* creator) noexcept {
    return creator->m_run.m_engine.engine ? creator->m_run.m_engine.engine : creator;
  }
  static std::size_t object_capacity(const CProcessor* creator) noexcept;

  // Until `listed` the three lists are empty (list_members leaves them so
  // when it fails, and ids grow only after it): a table left in directory
  // order is emptied without reading their block.
  void clear_dispids() noexcept {
    RunState& r = m_run;
    if (r.m_dispids.listed) {
      r.m_dispidLists->members.clear();
      if (!r.m_dispidLists->ids.empty()) r.m_dispidLists->ids.clear();
      r.m_dispidLists->byEntry.clear();
      r.m_dispids.listed = false;
    }
    r.m_dispids.inOrder = 0;
    if (r.m_dispids.named) {
      r.m_lastAsked.name = nullptr;
      r.m_dispids.named = false;
    }
  }
  // Remembers GetIDsOfNames' answer `id` for `name` (a key that never moves).
  void remember_asked(const wchar_t* name, DISPID id) noexcept {
    m_run.m_lastAsked.name = name;
    m_run.m_lastAsked.id = id;
    m_run.m_dispids.named = true;
  }
  // Member `index` (DISPID 4 + index) as handed out; false when there is none.
  bool member_record(std::size_t index, ScriptMember* member) noexcept;
  // Leaves the directory order: builds the lists of the members handed out.
  void list_members();

  // ---- State ----------------------------------------------------------------
  // Everything a run reads and writes is one plain struct (run_state.h), the
  // only data member, held by the runner's base RunAccess: it lies right
  // after the IDispatch table pointer, so its fields keep the offsets they
  // were measured at.
};

inline RunState::RunState() noexcept : m_mode(&CProcessor::clock_) {}

inline RunState::EngineHold::~EngineHold() {
  if (engine) engine->Release();
}

// The value-stack helpers below run at nearly every step: inline, and with
// no VariantInit/VariantClear call for what owns nothing.

inline void CProcessor::push_value(VARIANT& v) {
  // A full stack throws here before anything moves.
  VARIANT& top = m_run.stack.emplace_back();
  std::memcpy(&top, &v, sizeof(VARIANT));
  v.vt = VT_EMPTY;
}

inline void CProcessor::push_marker(WORD kind, uint64_t value) {
  VARIANT& v = m_run.stack.emplace_back();
  v.wReserved1 = kind;
  v.ullVal = value;
}

inline void CProcessor::push_inst(Inst i) {
  VARIANT& v = m_run.stack.emplace_back();
  v.wReserved1 = VTX_INST;
  v.byref = const_cast<Instruction*>(inst_slot(i));
}

// A reference to a slot as calls pass a variable, or a copy of a slot that
// holds a reference already.
inline void reference_to(VARIANT* slot, VARIANT* v) noexcept {
  if (slot->vt & VT_BYREF) {
    std::memcpy(v, slot, sizeof(VARIANT));
  } else {
    v->vt = VT_BYREF | VT_VARIANT;
    v->pvarVal = slot;
  }
  v->wReserved1 = VTX_NONE;
}

// An argument whose default value a built-in would ask for: that call may
// run script, which must find the stack as the library's Invoke leaves it.
inline bool holds_object(VARIANT* args, std::size_t count) noexcept {
  for (std::size_t k = 0; k < count; ++k) {
    const VARIANT* v = CProcessor::follow(&args[k]);
    if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) return true;
  }
  return false;
}

inline void CProcessor::push_ref(VARIANT* slot) { reference_to(slot, &m_run.stack.emplace_back()); }

inline void CProcessor::pop_to(std::size_t size) {
  while (m_run.stack.size() > size) m_run.stack.pop_back();
}

inline std::size_t CProcessor::nearest_pending() const noexcept {
  for (std::size_t i = m_run.stack.size(); i-- > 0;) {
    WORD k = m_run.stack[i].wReserved1;
    if (k == VTX_GROUND) return npos;
    if (k == VTX_INST) return i;
  }
  return npos;
}

inline std::size_t CProcessor::nearest_pending_below(std::size_t i) const noexcept {
  while (i-- > 0) {
    WORD k = m_run.stack[i].wReserved1;
    if (k == VTX_GROUND) return npos;
    if (k == VTX_INST) return i;
  }
  return npos;
}

inline bool CProcessor::several_pending() const noexcept {
  std::size_t top = nearest_pending();
  return top != npos && nearest_pending_below(top) != npos;
}

inline bool CProcessor::run_inst(std::size_t index) {
  VARIANT& entry = m_run.stack[index];
  return (this->*(*inst_of(entry)))(&entry);
}

// Every call and return goes through these two: inline.
inline CProcessor::Scope& CProcessor::push_frames(CProgram* procedure) {
  if (!m_run.scope.spilled() && m_run.scope.size() >= kKeptFrames) take_frame_blocks();
  std::size_t least = procedure->parameters.size() + 1;
  const Scope& initial = procedure->initialValues;
  Scope& frame = m_run.scope.push_filled([&](Scope& f) {
    // A spare frame keeps its capacity: the slots come Empty in one go, and
    // the initial values are laid over them through a plain pointer (slot by
    // slot, the vector's end would be read and written back each time).
    f.resize(std::max(initial.size(), least));
    VARIANT* to = f.data();
    for (const VARIANT& from : initial) {
      if (owns_nothing(from)) {
        std::memcpy(to, &from, sizeof(VARIANT));
      } else {
        HRESULT hr = VariantCopy(to, &from);
        if (FAILED(hr)) throw _com_error(hr);
        keep_fixed_size(*to, from);
      }
      ++to;
    }
  });
  m_run.onerr.push_back(OnError::Default);
  return frame;
}

// Inline: every If, Else and Case that skips asks it.
inline uint64_t CProcessor::branch_end() const noexcept {
  const ProgramPlan* plan = m_run.m_pp->plan.get();
  if (!m_run.m_fastPaths || !plan || m_run.m_pc == 0 || m_run.m_pc > plan->branchEnds.size() ||
      plan->branchEnds.size() != m_run.m_pp->code.size())
    return npos;
  const uint32_t end = plan->branchEnds[m_run.m_pc - 1];
  return end == ProgramPlan::kNoBranchEnd ? npos : end;
}

inline bool CProcessor::jump_to_branch_end(uint64_t past) noexcept {
  const uint64_t end = branch_end();
  if (end == npos) return false;
  ++m_run.m_skipJumps;
  m_run.m_pc = end + past;
  return true;
}

inline void CProcessor::pass_idle_statement_end() noexcept {
  const std::vector<CodeEntry>& code = m_run.m_pp->code;
  if (m_run.m_pc < code.size() && (code[m_run.m_pc].word == Word::NewLine || code[m_run.m_pc].word == Word::Colon) &&
      !m_run.stack.empty() && m_run.stack.back().wReserved1 == VTX_GROUND)
    ++m_run.m_pc;
}

inline uint64_t CProcessor::body_start(CProgram* procedure) noexcept { return procedure->plan->bodyStart; }

inline void CProcessor::pop_frames() {
  // Only a procedure's activation has elements to copy out: a call from
  // outside (leave_host_call) never reads the list.
  if (!m_run.m_writeBacks.empty()) [[unlikely]]
    write_back_elements(m_run.scope.size());
  pop_frames_here();
}

[[gnu::always_inline]] inline void CProcessor::leave_host_call(std::size_t top) {
  // The run's caller (run_procedure) puts its own program back.
  m_run.m_pc = m_run.stack[top - 2].ullVal;
  m_run.stack.drop_plain(top - 4);
  pop_frames_here();
  m_run.m_mode = &CProcessor::clock_exit;
}

[[gnu::always_inline]] inline void CProcessor::pop_frames_here() {
  const std::size_t activation = m_run.scope.size();
  if (m_run.scope.size() > 1) m_run.scope.pop_back();
  const bool lists = m_run.m_activationLists;
  if (lists && m_run.atdim.size() > 1 && m_run.atdim.back().activation == activation) m_run.atdim.pop_back();
  if (lists && m_run.with.size() > 1 && m_run.with.back().activation == activation) m_run.with.pop_back();
  if (m_run.onerr.size() > 1) m_run.onerr.pop_back();
  if (lists && m_run.m_ctx.size() > 1 && m_run.m_ctx.back().activation == activation) {
    auto& list = m_run.m_ctx.back();
    for (auto it = list.rbegin(); it != list.rend(); ++it)
      if (*it) (*it)->Release();
    m_run.m_ctx.pop_back();
  }
}

// Inline: every member put and call on a script object asks it first.
inline CProcessor* CProcessor::script_object(IDispatch* object) noexcept {
  // Script objects are made as exactly this type (the engine's own processor
  // derives from it, and is never one), in this library: its type's record is
  // the one they point to, so the records' addresses are compared, not their
  // names (a host object would cost a string comparison per call).
  if (!object || &typeid(*object) != &typeid(CProcessor)) return nullptr;
  auto* processor = static_cast<CProcessor*>(object);
  return processor->m_run.m_isclass ? processor : nullptr;
}

inline DISPID CProcessor::id_of_entry(std::size_t entry, const ProgramPlan::MemberName& known, Scope& bottom) {
  if (m_run.m_dispids.listed || entry > m_run.m_dispids.inOrder) return listed_id_of_entry(entry, known, bottom);
  if (entry == m_run.m_dispids.inOrder) ++m_run.m_dispids.inOrder;
  return kFirstMember + static_cast<DISPID>(entry);
}

inline void CProcessor::enlist_object(CProcessor* object) noexcept {
  EngineSide& side = *m_run.m_engineSide;
  ObjectsLock lock(side.objectsLock);
  object->m_run.m_prevObject = nullptr;
  object->m_run.m_nextObject = side.objects;
  if (side.objects) side.objects->m_run.m_prevObject = object;
  side.objects = object;
  object->m_run.m_listed = true;
}

inline void CProcessor::delist_object(CProcessor* object) noexcept {
  EngineSide& side = *m_run.m_engineSide;
  ObjectsLock lock(side.objectsLock);
  if (!object->m_run.m_listed) return;
  if (object->m_run.m_prevObject)
    object->m_run.m_prevObject->m_run.m_nextObject = object->m_run.m_nextObject;
  else
    side.objects = object->m_run.m_nextObject;
  if (object->m_run.m_nextObject) object->m_run.m_nextObject->m_run.m_prevObject = object->m_run.m_prevObject;
  object->m_run.m_prevObject = object->m_run.m_nextObject = nullptr;
  object->m_run.m_listed = false;
}

inline const CodeEntry* CProcessor::next_entry() const noexcept {
  if (!m_run.m_pp || m_run.m_pc >= m_run.m_pp->code.size()) return nullptr;
  return &m_run.m_pp->code[m_run.m_pc];
}

inline VARIANT* CProcessor::variable_slot(NameKind kind, uint64_t slot) noexcept {
  switch (kind) {
    case NameKind::Dim:
      return dim_slot(slot);
    case NameKind::PDim:
      // A page-level procedure reaches the page's variables through the engine's
      // global scope, whichever processor runs it (a class method, an Eval child):
      // the first scope of that processor holds its own members.
      return m_run.m_pp && m_run.m_pp->parent && m_run.m_pp->parent == m_run.m_pp->root ? slot_in(m_run.pgdim, slot)
                                                                                        : member_slot(slot);
    case NameKind::GDim:
      // Globals are reached through the engine's global scope.
      return slot_in(m_run.pgdim, slot);
    case NameKind::CDim:
      return slot_in(&m_run.cdim, slot);
    default:
      return nullptr;
  }
}
