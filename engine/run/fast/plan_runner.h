// The runner of the plan: the fast tiers (fused statements, computed
// expressions, frameless calls, bound loop bodies, integer rounds, native
// calls of compiled functions) run on one processor's run state. The run
// loop and the handlers hand a statement or a call over to it
// (`runner().run_fused(e)`); a method run on another script object goes to
// that object's runner. It reaches the interpreter only through RunAccess
// (run_access.h); its members are defined in the files of engine/run/fast/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/run/fast/run_access.h"

class PlanRunner : public RunAccess {
public:
  // Records of the fused runner and of native calls, defined in their files.
  struct NativeRun;
  struct JoinTexts;
  struct ComputeRun;
  struct TakenCall;
  // What Next reads of its For frame, where the body begins, where the frame
  // starts on the stack and where the run goes on once the loop is left.
  struct ForFrame {
    VARIANT* variable;
    const VARIANT* limit;
    const VARIANT* step;
    uint64_t body;
    std::size_t base;
    uint64_t after;
  };
  // What a count of a For frame did: entered another round, left the loop
  // (the frame gone, the run after Next), or declined, changing nothing.
  enum class Count : uint8_t { Round, Left, Declined };
  // A statement of a bound loop body, its slots found once for all rounds.
  struct BoundStatement {
    const FusedStatement* f;
    VARIANT* const* slots;
    // "X = a op b" of two variables or literals: the operator, tried first
    // on two whole numbers; Operand for every other statement.
    FusedStatement::Op pair;
    // A member put of a join: its texts written in the program (else null).
    const JoinTexts* join;
  };

  // ---- The fused runner (fused_runner.cpp, fused_compute.cpp, fused_calls.cpp,
  // fused_statements.cpp, frameless_calls.cpp) ---------------------------------

  // Runs the fused statement that begins at the entry just read (m_pc is past
  // it): true when it ran whole, false when it declined and nothing changed.
  bool run_fused(const CodeEntry& e);
  // The variable a fused statement's name entry stands for in the running
  // frame; null when the entries might do anything else with it.
  VARIANT* fused_variable(NameKind kind, const CodeEntry& e);
  // Finds a fused statement's storage: slots[0] the target (or null), slots[1 + k]
  // the value step k reads (a literal's own value); false when one is missing.
  bool fused_bind(const FusedStatement& f, VARIANT** slots);
  bool bind_slots(const FusedStatement& f, VARIANT** slots);  // fused_bind, inlined where it runs
  // The slot one operand step reads (its entry `e`), as fused_bind finds it.
  VARIANT* fused_step_slot(const FusedStatement::Step& step, CodeEntry& e);
  // Runs an Append, Assign or If whose storage is found.
  bool run_bound(const FusedStatement& f, VARIANT* const* slots);
  bool fused_append(const FusedStatement& f, VARIANT* const* slots);
  bool fused_assign(const FusedStatement& f, VARIANT* const* slots);
  bool fused_pair(const FusedStatement& f, FusedStatement::Op op, VARIANT* const* slots);
  bool fused_if(const FusedStatement& f, VARIANT* const* slots);
  // "If a <comparison> b Then" on two numbers that are not both whole:
  // compared as the comparison's instruction compares them.
  bool fused_number_if(const FusedStatement& f, VARIANT* const* slots);
  // After an If's test: on into its Then part, or its Else part by the skip
  // mode; a one-line If that `chooses` runs the chosen statement here.
  void enter_branch(const FusedStatement& f, bool truth);
  bool run_chosen_part(const FusedStatement& f, bool truth);
  // X = <expression>: every operator and built-in applied as its instruction
  // applies it, the status they leave kept aside until all of them succeeded.
  // "X = a", a literal or a variable: what fused_compute gives for it, without its run.
  bool fused_copy(const FusedStatement& f, VARIANT* const* slots);
  // "X = a op b" on numbers +, - or * takes in place, made directly; else fused_compute.
  bool fused_pair_compute(const FusedStatement& f, VARIANT* const* slots);
  // "X = <expression>" of a `numbers` statement: each operator taken in
  // place as on a pair; anything else goes on to fused_compute.
  bool fused_numbers_compute(const FusedStatement& f, VARIANT* const* slots);
  // "X = a & b & ..." of a `texts` statement whose operands all hold texts:
  // one text of their joined length; anything else goes on to fused_compute.
  bool fused_texts_compute(const FusedStatement& f, VARIANT* const* slots);
  bool fused_compute(const FusedStatement& f, VARIANT* const* slots);
  // "X = CDbl(V("c").M)" or CLng, a cell read at once and converted in place
  // into X, a plain variable; false, with nothing changed, for anything else.
  bool convert_cell(const FusedStatement& f, VARIANT* const* slots);
  // X = X & A(i).M(), M a one-statement method appended onto X's text.
  bool append_element_method(const FusedStatement& f, VARIANT* const* slots, VARIANT* target);
  // A method without parameters whose body is one `F = <expression>` of
  // literals, the object's variables and the page's, calling no other object
  // but a text member (Server.HTMLEncode): its statement (getter_statement),
  // or null. compute_getter computes it on
  // this object into `result`, with no activation and no run of its own, or
  // declines having changed nothing. Given `append_to` (a variable's text), a
  // body ending in a chain of "&" appends the chain to that text instead and
  // sets `appended`, leaving `result` alone.
  static const FusedStatement* getter_statement(CProgram* procedure) noexcept;
  static const FusedStatement* find_getter_statement(CProgram* procedure) noexcept;
  bool compute_getter(CProgram* procedure, VARIANT* result, VARIANT* append_to = nullptr, bool* appended = nullptr);
  ComputeOutcome frameless_text_call(const FusedStatement::Step& step, ComputeRun& run);
  // A Function of parameters whose body is one `F = <expression>` of them,
  // literals and variables of the page or the object, calling nothing but
  // plain built-ins: its statement (frameless_statement), or null.
  // call_frameless computes a CallScript step with it on the arguments on top
  // of the run's values, replaced by the result, with no activation; false,
  // with nothing changed, for anything it does not take.
  static const FusedStatement* frameless_statement(CProgram* procedure) noexcept;
  // Its answer as the plan keeps it after the first call.
  static const FusedStatement* frameless_body(CProgram* procedure) noexcept;
  // Whether the run state lets a frameless call be made now (no interrupt,
  // no pending layout, room on the frame and value stacks for `room`).
  bool frameless_call_fits(std::size_t room) const noexcept;
  bool call_frameless(const FusedStatement::Step& step, const CodeEntry& name, const VARIANT* const* args,
                      ComputeRun& run);
  bool compute_frameless_body(const FusedStatement& f, VARIANT* const* slots, std::size_t args, ComputeRun& run);
  // Whether a one-statement body is only "&" of texts written in the program,
  // its `parameters` (slots 1 to parameters) and, without parameters, the
  // object's variables: join_text_operands then makes its result in one
  // text measured first, null (nothing made) when an operand holds anything
  // but a text, a whole number or Empty. `args` are a frameless call's arguments.
  static bool joins_texts_only(const FusedStatement& f, std::size_t parameters, const CodeEntry* code) noexcept;
  BSTR join_text_operands(const FusedStatement& f, const VARIANT* const* args, const CodeEntry* code);
  // compute_getter for a getter whose body joins_texts_only: its text made
  // by join_text_operands; false, with nothing changed, for another getter
  // or where either declines.
  bool getter_text(CProgram* procedure, VARIANT* result);
  // The getter method (getter_statement) this object calls for the member
  // named at `name`, found from the site's hint without comparing names; null
  // for another member, a compiled method, or an object used elsewhere.
  CProgram* getter_method_at(CodeEntry& name);
  // X = o.M(), M such a getter of the script object o holds: computed and
  // stored into `target` (X as plain_target finds it) as the steps and the
  // assignment leave it; false, with nothing changed, for anything else.
  bool own_getter_statement(const FusedStatement& f, VARIANT* const* slots, VARIANT* target);
  // X = <expression> of numbers, operators and calls of one-statement
  // Functions of numbers, computed on its flat steps (laid out when it first
  // runs, the bodies' steps in place of the calls) and stored in X; for any
  // value, result or call those steps would take otherwise they change
  // nothing and fused_compute runs the statement.
  bool numbers_or_compute(const FusedStatement& f, VARIANT* const* slots);
  static bool lay_out_numbers(const FusedStatement& f, CProgram& program);
  bool may_call_numbers(const NumberStep& step, const CodeEntry* code) const noexcept;
  // A body's value made at once (frameless_numbers) in place of the arguments;
  // `operated`: an operator made it, which sets the status.
  void frameless_result(std::size_t args, VARIANT& value, bool operated, ComputeRun& run);
  // The pieces of a getter statement whose result is a chain of "&" of
  // texts, variables, text members' results and FormatNumber, or null.
  static const std::vector<GetterPiece>* getter_pieces(CProgram* procedure, const FusedStatement& f);
  // Such a chain appended to `append_to` (a variable's text) in one step, as
  // compute_getter appends it: false, with nothing changed, when a piece is not
  // a text the chain takes as it is (compute_getter then takes the statement).
  bool append_getter_pieces(CProgram* procedure, const FusedStatement& f, const std::vector<GetterPiece>& pieces,
                            VARIANT* append_to);
  // Whether the class of `target` answers ITextMember on itself (asked once per
  // class, the engine keeps the last two answers).
  bool answers_text_member(IDispatch* target);
  bool own_getter_at_step(const FusedStatement& f, const FusedStatement::Step& step, ComputeRun& run,
                          TakenCall& call);
  // If <expression> Then: the If's test of a computed Boolean.
  bool fused_test(const FusedStatement& f, VARIANT* const* slots);
  // Item.Member <expression>: the argument computed, the call made by the statement end.
  bool fused_call_statement(const FusedStatement& f, VARIANT* const* slots);
  // The object of a call statement's named item, its member bound when
  // linked as the steps would read them; null otherwise.
  IDispatch* bound_item(const FusedStatement& f) const noexcept;
  bool fused_call_pieces(const FusedStatement& f);
  // Item.Member x, x one variable or literal: the call made on it at once.
  bool fused_call_operand(const FusedStatement& f);
  // X.Member a, b ... of variables and literals on another library's object
  // (a named item's bound member, or an id its class keeps): called at once.
  // Never inside a loop body bound once for all its rounds: the call may run
  // script that moves the variables the body holds.
  bool fused_other_call(const FusedStatement& f, VARIANT* const* slots);
  // Member `id` of another library's object called at the end of statement
  // f with `n` arguments as the entries push them: argument k held as a
  // value of its own (`read[k]`) where `by_value[k]`, else passed by its
  // reference `slots[k]`; one value goes to the writer first. False, with
  // nothing done, when a value could not be held.
  bool call_on_values(const FusedStatement& f, IDispatch* target, DISPID id, const VARIANT* const* read,
                      VARIANT* const* slots, const bool* by_value, std::size_t n);
  // Loop bodies bound once running on this thread (fused_plain_body).
  static thread_local int t_boundBodies;
  // The computed argument's texts, kept in pieces, handed to a member that
  // takes them so (ITextPieces); false, with nothing done, otherwise.
  bool call_with_pieces(const FusedStatement& f, ComputeRun& run);
  // Hands `texts` to the member of an object that takes them unjoined
  // (ITextPieces::CallJoined's answers); E_NOINTERFACE, with nothing done,
  // where the object takes no pieces.
  HRESULT call_joined(IDispatch* object, DISPID member, const BSTR* texts, UINT count);
  // Calls `member` of another library's object with one value (a reference
  // followed) at once, its result dropped, when the object's class answers
  // ITextMember and takes it: true, the call's status left as Invoke's.
  // False, with nothing done, for the caller to make the call.
  bool call_with_value(IDispatch* object, DISPID member, const VARIANT* value);
  // X.Member <end> on another library's object whose class keeps the id.
  bool fused_member_run(const FusedStatement& f, VARIANT* const* slots);
  // Do While/Until <expression>: computed on the Do frame, which its end applies.
  bool fused_loop_test(const FusedStatement& f, VARIANT* const* slots);
  // Its condition "X.M" or "Not X.M" read at once (a recordset's EOF): decided
  // (kLoopTrue, kLoopFalse), read into `read` with the rest of the steps to go
  // (kLoopRead), or left to the steps with nothing done (kLoopSteps).
  static constexpr int kLoopSteps = 0, kLoopRead = 1, kLoopTrue = 2, kLoopFalse = 3;
  int loop_read_at_once(const FusedStatement& f, VARIANT* const* slots, VARIANT* read);
  // X.Member = <expression>, X(i).Member = <expression>: the put of a public
  // variable of a script object of this engine, after the dot's own lookup.
  // `reached`, when given: the object X(i) holds if the caller knows it
  // (else null), emptied when the put walks the computed steps. `join`,
  // when given: the texts written in the program of a put of "a & b & ..."
  // (join_shape), read once for a bound loop body.
  bool fused_member_put(const FusedStatement& f, VARIANT* const* slots, CProcessor** reached = nullptr,
                        const JoinTexts* join = nullptr);
  // Its put of what the computed steps from step `from` give, into the
  // member's `variable`.
  bool member_put_steps(const FusedStatement& f, VARIANT* const* slots, std::size_t from, VARIANT* variable);
  // X(i) = <expression>: the element of a one-dimensional array replaced
  // as the assignment replaces it, the expression computed without calls;
  // declined (nothing changed) for any other target, an old value whose
  // release may run script, or an expression the steps cannot finish.
  bool fused_element_put(const FusedStatement& f, VARIANT* const* slots);
  // X(i) = <expression that calls>, X another library's object: the
  // expression computed with its calls, the put of X's default member left
  // to the statement end on the stack the entries would hold.
  bool object_element_put(const FusedStatement& f, VARIANT* const* slots);
  // Set X = New C, Set X(i) = New C of a script class; `quiet`: only over a
  // value whose release runs no script (inside a bound loop body). The
  // instance stored into an element X(i) goes to `*into` when asked.
  bool fused_new_object(const FusedStatement& f, VARIANT* const* slots, bool quiet = false,
                        CProcessor** into = nullptr);
  CProcessor* put_object(const FusedStatement& f, VARIANT* const* slots);
  // The element X(i) a MemberPut or NewObject statement reads or (`writing`)
  // replaces in place: one of a one-dimensional array (not locked, to write),
  // the subscript a whole number inside its bounds; null for anything else.
  VARIANT* indexed_element(const FusedStatement& f, VARIANT* const* slots, bool writing);
  // The steps of a computed expression from step `from` on, `target` the
  // variable assigned (null: none); false, with nothing changed, when one
  // could not be applied as its instruction applies it.
  ComputeOutcome compute_steps(const FusedStatement& f, VARIANT* const* slots, std::size_t from, VARIANT* target,
                               ComputeRun& run);
  template <bool kCalls>
  ComputeOutcome compute_steps_as(const FusedStatement& f, VARIANT* const* slots, std::size_t from, VARIANT* target,
                                  ComputeRun& run);
  // An operand step's slot as planned (null: no variable there now).
  VARIANT* operand_at(const FusedStatement::Step& step, CodeEntry* code);
  // A statement's target slot, as fused_variable finds it.
  VARIANT* target_at(const FusedStatement& f, CodeEntry* code);
  // The member id a Lookup step pushes, and the call a CallMember step makes.
  ComputeOutcome look_up_member(const FusedStatement& f, std::size_t k, ComputeRun& run);
  // The same for an object whose member id is known without asking it (the
  // default member, a kept id); false, with nothing changed, otherwise.
  bool known_lookup(const FusedStatement::Step& step, const CodeEntry& name, ComputeRun& run);
  // The slot operand step k reads in an expression that calls other objects
  // (null: its name is no variable).
  VARIANT* operand_slot(const FusedStatement& f, std::size_t k, ComputeRun& run);
  // Whether the element read at `lookup` goes whole to a script object's
  // method (or to an object not known here): left to the entries then.
  bool element_for_method(const FusedStatement& f, const FusedStatement::Step& lookup, ComputeRun& run);
  ComputeOutcome call_other_member(const FusedStatement& f, std::size_t k, ComputeRun& run);
  // CallScript step k of a statement that `nests`: its Function run in an
  // activation on this processor's own stacks from inside the expression,
  // the stack below the call laid down as the entries hold it there, and
  // its result taken back. Declined, with nothing done, where the entries'
  // call does more (native code, an argument count it refuses, a native
  // stack already deep in such calls).
  ComputeOutcome call_script_nested(const FusedStatement& f, std::size_t k, ComputeRun& run);
  // "P a, b ...": a script procedure called as a statement (ProcedureCall),
  // its arguments computed and its result dropped.
  bool fused_procedure_statement(const FusedStatement& f, VARIANT* const* slots);
  // "For X = a To b [Step c]" (ForHead): X assigned and the loop's frame
  // pushed at once.
  bool fused_for_head(const FusedStatement& f, VARIANT* const* slots);
  // Whether `procedure`'s activation may run from inside a statement now:
  // the thread not yet deep in such runs, no member call's stack held
  // aside, no interrupt, the Function written in the same text.
  bool may_nest(const CProgram& procedure) const noexcept;
  // Whether the one script procedure statement `f` calls would run from
  // inside it now: asked before anything of the statement runs.
  bool nest_assured(const FusedStatement& f) noexcept;
  bool nests_now(const FusedStatement::Step& step, const CProgram* procedure) const noexcept;
  // Runs `procedure` in an activation on this processor's stacks, with
  // `count` arguments (the last first, as a call from outside passes them,
  // cleared after), `below` inert entries standing for what the entries hold
  // below their call, and m_pc at `resume_at`. S_OK with its result; S_FALSE
  // when the run was interrupted meanwhile (the statement goes no further);
  // a failure, with the stack as it was, Err describing it and the mode
  // that carries it on set.
  HRESULT run_nested(CProgram* procedure, VARIANT* args, std::size_t count, std::size_t below, uint64_t resume_at,
                     VARIANT* result);
  // Step k run by its own instruction on the stack the entries would hold
  // (a failure leaves that stack and the error mode, as the entries do).
  ComputeOutcome run_step_instruction(const FusedStatement& f, std::size_t k, ComputeRun& run);
  // The entries take over before step k, in `mode`, on their stack.
  ComputeOutcome hand_over(const FusedStatement& f, std::size_t k, ComputeRun& run, Handler mode);
  // The statement's end applied by its own word to the computed value.
  ComputeOutcome finish_by_entries(const FusedStatement& f, ComputeRun& run);
  // A held chain becomes the one text the entries would hold.
  static void join_held_value(ComputeRun& run);
  // A held chain laid down as the words hold it (the held text, then the
  // chain's text), the stack holding the hold; take_back_held takes it back
  // after an instruction ran on it (1: it did, as the words left it there;
  // 0: the words joined the two).
  void lay_held_chain(ComputeRun& run);
  std::size_t take_back_held(ComputeRun& run);
  // The first "&" of a computed chain: holds the target's text (see
  // hold_append), the operand's text at the bottom. Kept out of the loop.
  [[gnu::noinline]] static bool hold_chain(ComputeRun& run, const VARIANT* into, unsigned room);
  // Pushes items [from, to) of the layout at `at`, the first value there
  // being computed value `first_value`: a value pushed as the entries push
  // it (a result moved there). take_back_layout returns what
  // is left below the instruction's result to the run, and the result.
  void push_layout(const FusedStatement& f, std::size_t at, std::size_t from, std::size_t to,
                   std::size_t first_value, ComputeRun& run);
  void take_back_layout(const FusedStatement& f, const FusedStatement::Step& step, ComputeRun& run, VARIANT& result);
  // A member call step's object, id and arguments, taken from the computed
  // values as the call instruction takes them from the stack; false, with
  // nothing changed, where the instruction does more.
  // A step's call, made on taken values (or by its instruction when null),
  // with the stack below it held aside, and its result taken back.
  ComputeOutcome call_at_step(const FusedStatement& f, const FusedStatement::Step& step, ComputeRun& run,
                              TakenCall* taken);
  // call_at_step for another library's object, with nothing asked again.
  ComputeOutcome call_foreign_at_step(const FusedStatement& f, const FusedStatement::Step& step, ComputeRun& run,
                                      TakenCall& call);
  // A built-in step, after a call, whose arguments are not all plain: with
  // objects among them, called once on the values as they lie and its
  // failure reported where it stands; else run by its instruction. Kept out
  // of the loop.
  [[gnu::noinline]] ComputeOutcome call_builtin_on_object(const FusedStatement& f, std::size_t k,
                                                          HRESULT (*fn)(const BuiltinCall&), ComputeRun& run);
  // CStr's read of an object whose class answers ITextValue: S_OK with the
  // text and nothing described; S_FALSE, with nothing done, for any other.
  HRESULT read_text_value(IDispatch* target, VARIANT* result, EXCEPINFO* described);
  // A member call step whose values the call can take itself.
  ComputeOutcome call_member_step(const FusedStatement& f, const FusedStatement::Step& step, ComputeRun& run);
  // A member call step of another library's object with one text whose
  // class answers ITextMember (Server.HTMLEncode(Name)), made through it
  // with the values left where they lie; false, with nothing changed, where
  // the object declines or the values are others.
  bool call_text_member(const FusedStatement::Step& step, ComputeRun& run);
  // The text member a call step's values ask for (its object's class answers
  // ITextMember) and the text it is given; null where it is not one.
  ITextMember* text_member_of(const FusedStatement::Step& step, ComputeRun& run, BSTR* text);
  // Such a call whose text the chain's next "&" takes: written into the run's
  // slot and kept as the chain's next piece (Kept, the "&" still to count).
  // NotTaken, with nothing done, where it is not such a call; Called, with
  // `outcome` set, where the object would not write it: made then as
  // call_other_member makes it.
  enum class TextKept : uint8_t { NotTaken, Kept, Called };
  TextKept keep_text_member(const FusedStatement& f, std::size_t k, ComputeRun& run, ComputeOutcome* outcome);
  // What a call made at once leaves, as the entries' call would leave it:
  // its status, the word after `word`, its `result` in place of the values
  // from `below` up (none of them owned here).
  void settle_call_at_once(uint64_t word, std::size_t below, VARIANT& result, ComputeRun& run);
  // The lookup and the read of a member without arguments (steps k + 1 and
  // k + 2) on the object step k left on top (a call's result, a variable's
  // object), made at once when its class keeps the id; false, with nothing
  // changed, otherwise.
  bool read_kept_member(const FusedStatement& f, std::size_t k, ComputeRun& run, ComputeOutcome* outcome);
  // Steps k to k + 2, the default member's lookup, a text and the call
  // (`rs("x")`) on another library's object, as one: the values they leave,
  // then the same call, or with the chained read after it (`rs("x").Value`,
  // steps k + 3 and k + 4) as one call where the object's class reads an
  // item's member at once. The steps taken after k (2 or 4); 0, with
  // nothing changed, for anything else.
  std::size_t read_cell(const FusedStatement& f, std::size_t k, ComputeRun& run, ComputeOutcome* outcome);
  // read_cell's call through Invoke, where the one call does not answer
  // (the checks read_cell made still hold). Kept out of read_cell, whose
  // one call is made on every cell of a row.
  [[gnu::noinline]] std::size_t read_cell_by_call(const FusedStatement& f, std::size_t k, ComputeRun& run,
                                                  ComputeOutcome* outcome);
  // read_cell's one call for `rs("x").Value` (chained), or for `rs("x")`
  // whose value alone is read next; false when the class or the object does
  // not answer it so (gaps may be released then, as the call that follows
  // would release them).
  bool read_item_member(const FusedStatement& f, std::size_t k, IDispatch* target, ComputeRun& run,
                        ComputeOutcome* outcome, bool chained);
  // Lays down the stack a member call inside a computed expression holds
  // aside (m_pendingLayout).
  void lay_pending_layout();
  // The two ends of a step's call: failed (the entries go on) or done.
  ComputeOutcome call_step_failed(ComputeRun& run, PendingLayout& below, VARIANT& result);
  ComputeOutcome call_step_done(const FusedStatement& f, const FusedStatement::Step& step, ComputeRun& run,
                                const PendingLayout& below, VARIANT& result, uint64_t names_before);
  // Writes what the run kept aside (status, argument position, counters).
  void commit_compute(ComputeRun& run);
  // Finds the run's variables again after a call.
  void find_again(const FusedStatement& f, ComputeRun& run);
  // What a finished computed expression leaves: status, counters, the next entry.
  void finish_compute(const FusedStatement& f, ComputeRun& run);
  // The value of a fused expression; false when it cannot be computed here.
  bool fused_evaluate(const FusedStatement& f, VARIANT* const* slots, int64_t* value, const VARIANT** single);
  Count fused_next(const FusedStatement& f);
  Count fused_count(const ForFrame& frame);
  [[gnu::noinline]] Count leave_for(std::size_t base, uint64_t after);
  // The For frame under the ground on top of a stack of n entries, its body
  // at `body`; `next_at` is the entry of the loop's Next.
  ForFrame for_frame(std::size_t n, uint64_t body, uint64_t next_at);
  bool fused_loop(const CodeEntry& next_entry);
  bool fused_plain_body(uint64_t next_at);
  // The rounds of a For body of one append; out of fused_plain_body's frame.
  [[gnu::noinline]] bool append_rounds(const FusedStatement& f, VARIANT* const* slots, ForFrame frame,
                                       uint64_t next_at);
  // The rounds of such a body whose operands are values no round changes or
  // the loop counter, appended many rounds at a time: true when the loop's
  // last statement ran here (m_pc at its Next), false with the rounds from
  // m_pc on still to run one by one.
  [[gnu::noinline]] bool append_block_rounds(const FusedStatement& f, VARIANT* const* slots, const ForFrame& frame,
                                             uint64_t next_at);
  // The rounds of a For body of one "X = X & a & A(i) ..." whose pieces are
  // values no round changes, the counter and elements of one-dimensional
  // arrays at the counter or a fixed subscript, appended a round at a time
  // without the computed expression's steps: true when the loop's last
  // statement ran here (m_pc at its Next), false with the rounds from the
  // body's start still to run one by one.
  [[gnu::noinline]] bool element_append_rounds(uint64_t next_at);
  // The rounds of a body of one "X = a op b" statement of +, - or *, each as
  // pair_rounds runs it: true when they ended the run here, false with the
  // round that left the quick form still to run (`*steps` the steps not yet
  // counted). Out of pair_rounds' frame: only the values a round reads stay
  // live, all in registers.
  [[gnu::noinline]] bool one_pair_rounds(const BoundStatement& b, const ForFrame& at, uint64_t next_at,
                                         uint64_t* steps);
  // The rounds of a body of "X = a op b" statements only; out of
  // fused_plain_body's frame, so that code added there cannot spill what
  // these rounds keep in registers.
  [[gnu::noinline]] bool pair_rounds(const BoundStatement* body, std::size_t statements, const ForFrame& frame,
                                     uint64_t next_at);
  // "A(i)" in a computed expression, A a one-dimensional array and i a whole
  // number inside its bounds: the element read as the array instruction
  // reads it, for the Lookup at step k, its subscript and its call. False,
  // with nothing changed, for anything else.
  bool read_element(const FusedStatement& f, std::size_t k, ComputeRun& run);
  // "A(<expression>)" (`words(i Mod n)`, `a(i + 1)`): the Lookup at step k
  // leaves the element to its call, when nothing was called yet and the
  // subscript's steps are operands, operators and built-ins only, which
  // neither run script nor read another element; the call step then reads
  // it (read_deferred_element) or the statement declines. False, with
  // nothing changed, for anything else.
  bool defer_element(const FusedStatement& f, std::size_t k, ComputeRun& run);
  bool read_deferred_element(ComputeRun& run);
  // The copy of element `subscript` of a one-dimensional array of variants
  // that the array instruction would push; false where that copy would
  // allocate or the subscript lies outside the bounds.
  static bool take_element(const SAFEARRAY* array, long long subscript, VARIANT* copy) noexcept;

  // ---- Native calls (compiled_functions.cpp) ---------------------------------
  // "X = F(...)" of a plain built-in, or of a script function run natively.
  bool fused_builtin_call(const FusedStatement& f, VARIANT* const* slots);
  // A call of a compiled function run natively; false (nothing changed)
  // when the entries must run it.
  bool run_native(CProgram* procedure, std::size_t at, std::size_t argc);
  // After a native call of `procedure` gave up: remembers why (ProgramPlan::nativeSkips); false.
  static bool native_refused(CProgram& procedure, const NativeRun& run) noexcept;
  bool native_call(const CProgram& program, const int64_t* args, int64_t* result, NativeRun& run,
                   bool* has_result = nullptr);
  // A member call of a script object's compiled method run natively (the
  // member call's entries at `at`); false (nothing changed) otherwise.
  bool run_native_method(CProcessor* instance, DISPID id, std::size_t at, std::size_t count);
  [[gnu::noinline]] bool run_compiled_method(CProcessor* instance, const CProgram& procedure, std::size_t at,
                                             std::size_t count);
  // The compiled method `procedure` of the script object `instance` run
  // natively with whole-number arguments; its result (Empty for a Sub) in
  // `result`. False, with nothing changed, when the member call must run as usual.
  bool native_method(CProcessor* instance, const CProgram& procedure, const int64_t* args, std::size_t count,
                     VARIANT* result);
  bool fused_method_call(const FusedStatement& f, VARIANT* const* slots);
  // "X = F(a, b ...)" of a script function with native code, run natively;
  // false (nothing changed) when the entries must run it.
  bool fused_procedure_call(const FusedStatement& f, VARIANT* const* slots);
  // Whether built-in call statement `f` calls a script function whose native
  // code is not tried for now (ProgramPlan::nativeSkips): it is not bound then.
  bool skips_native(const FusedStatement& f) const noexcept;
  // A For loop at its Next (a fused Next statement) whose body is only whole-number assignments
  // ("X = a op b op ..."): its rounds run here over the variables' slots until
  // the loop ends or a statement would do anything else. False, with nothing
  // changed, when the body does not qualify; the fused runner then takes it.
  bool integer_rounds(const CodeEntry& next_entry);

protected:
  // Only as the processor's base: its operations reach the processor it is.
  PlanRunner() = default;
  ~PlanRunner() = default;
};
