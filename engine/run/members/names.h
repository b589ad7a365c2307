// CProcessor members defined in names.cpp: names and members: the name words, the dot, "(", member and array reads
// and puts, ByRef elements. A part of the class body: processor.h includes it inside CProcessor.

bool clock_dispatch(CodeEntry& e);
bool word_dot(CodeEntry& e);
bool word_open(CodeEntry& e);
bool word_err(CodeEntry& e);
bool name_literal(CodeEntry& e);
bool name_dim(CodeEntry& e);
bool name_pdim(CodeEntry& e);
bool name_gdim(CodeEntry& e);
bool name_cdim(CodeEntry& e);
bool name_extdisp(CodeEntry& e);
bool name_globalmember(CodeEntry& e);
bool name_ctxdisp(CodeEntry& e);
// `P = v` inside a class whose own Property Let (or Set) P takes v: the
// member of the object running the method, as `Me.P` names it.
bool name_own_member(CodeEntry& e);
bool name_noop(CodeEntry& e);
bool name_ext(CodeEntry& e);
bool name_env(CodeEntry& e);
bool name_lookup(CodeEntry& e);  // "@": run-time name lookup
bool debug_prog(CodeEntry& e);   // "_PROG_"
bool debug_dump(CodeEntry& e);   // "_DUMP_"

bool push_variable(NameKind kind, const CodeEntry& e);
bool call_statement_on_variable();
// The id of a member named after a dot, asked of an object that is not a
// script object; kept in the entry for objects of a class that allows it.
HRESULT foreign_member_id(IDispatch* object, CodeEntry& e, DISPID* id);
bool INST_op_invoke(VARIANT* e);
bool INST_op_invoke_put(VARIANT* e);
bool INST_op_array(VARIANT* e);
bool INST_op_array_put(VARIANT* e);
// The element of the array value `array` (a reference followed) that the
// values `subs` address, `count` of them, last first when `reversed` (as
// DISPPARAMS hold them): read copies it into `out`, write copies `value`
// in. Subscripts convert as `a(i)` converts them. DISP_E_TYPEMISMATCH when
// `array` holds no array or a subscript does not convert, kSubscriptOutOfRange
// when no element is addressed.
static HRESULT read_element(VARIANT* array, VARIANT* subs, std::size_t count, bool reversed, VARIANT* out);
static HRESULT write_element(VARIANT* array, VARIANT* subs, std::size_t count, bool reversed, const VARIANT* value);
// Copies `value` out to the element `origin` names, unless its variable
// no longer holds that array or the element is gone.
static void write_to_origin(const ElementOrigin& origin, const VARIANT* value);
// A VT_UNKNOWN used as an object stands for its IDispatch: the stack slot
// (the value or the variable it refers to, which is left alone) becomes
// that dispatch, or Empty when the object has none.
static void unknown_as_object(VARIANT& slot) noexcept;
// Moves the top values of the stack into Invoke arguments (reversed).
void take_arguments(VARIANT* args, std::size_t count);
// Calls member `id` of `target` (a script object `own`, or null) with
// `args` taken from the stack, as the member-call instruction calls it;
// releases the target and the arguments. False when the call failed: the
// throw mode goes on from the call's word.
bool invoke_taken(IDispatch* target, CProcessor* own, DISPID id, VARIANT* args, std::size_t count, VARIANT* result);
// Puts member `id` of `target` (one reference taken) with `args` (the value
// first, then the subscripts, as Invoke takes them), as the put instruction
// puts it: by reference first when `by_reference`. Releases the target and
// the arguments. False when the put failed: the throw mode goes on from the
// put's word.
bool put_taken(IDispatch* target, DISPID id, VARIANT* args, std::size_t count, bool by_reference, VARIANT* result);
// True when nothing is pending below `at` but the chained put of an outer
// array (`rows(0)(1) = v`): the access at `at` is an assignment's target.
bool only_chained_below(std::size_t at) const noexcept;
// `rows(0)` of `rows(0)(1) = v`, its ")" read: when the element is an
// array and the chain of lists ends in "=", the access at `at` becomes the
// chained put of the inner array, a copy of which goes on top. False, with
// nothing done, otherwise.
bool open_chained_put(std::size_t at);
// `f(0)` as a whole argument of a procedure call: the access at `at` runs
// (its failure sets its error mode), and where the element came from is
// kept for a ByRef parameter; false, with nothing done, when it is not
// such an argument.
bool read_element_argument(std::size_t at);
// INST_op_invoke on a script object given such elements: the call, then
// the elements written back.
bool invoke_with_elements(std::size_t at, std::size_t count, CProcessor* own);
// The ElementArgument of the argument in stack slot `at`, if any.
const ElementArgument* element_argument(std::size_t at) const noexcept;
// Copies the parameters of activation `activation` out to their elements.
void write_back_elements(std::size_t activation);
// ReDim Preserve gave the variable that held `from` the array `to`: the
// elements taken from it are written back to the new one.
void array_moved(const SAFEARRAY* from, SAFEARRAY* to) noexcept;
// Counts write-backs pending on the engine (`change` more or fewer).
void element_holds(long change) noexcept;
// The object a member call runs on, with one reference the caller releases
// after the call. `object` is the stack entry at `slot`, references followed.
IDispatch* hold_for_call(std::size_t slot, VARIANT* object) noexcept;
