// CProcessor members defined in operators.cpp: the operator words and their instructions, the pending-instruction
// machinery they share, and in-place appends. A part of the class body: processor.h includes it inside CProcessor.

bool word_assign(CodeEntry& e);        // "=": assignment or equality by position
bool word_colon_assign(CodeEntry& e);  // ":="
bool word_plus(CodeEntry& e);
bool word_minus(CodeEntry& e);
bool word_power(CodeEntry& e);
bool word_multiply(CodeEntry& e);
bool word_divide(CodeEntry& e);
bool word_int_divide(CodeEntry& e);
bool word_mod(CodeEntry& e);
bool word_concat(CodeEntry& e);
bool word_increment(CodeEntry& e);
bool word_decrement(CodeEntry& e);
bool word_less(CodeEntry& e);
bool word_greater(CodeEntry& e);
bool word_less_equal(CodeEntry& e);     // also "=<"
bool word_greater_equal(CodeEntry& e);  // also "=>"
bool word_not_equal(CodeEntry& e);
bool word_equal_equal(CodeEntry& e);
bool word_identical(CodeEntry& e);
bool word_not_identical(CodeEntry& e);
bool word_is(CodeEntry& e);
bool word_not(CodeEntry& e);
bool word_and(CodeEntry& e);
bool word_or(CodeEntry& e);
bool word_xor(CodeEntry& e);
bool word_eqv(CodeEntry& e);
bool word_imp(CodeEntry& e);
bool word_null_dot(CodeEntry& e);
bool word_coalesce(CodeEntry& e);
bool word_comma(CodeEntry& e);
bool word_close(CodeEntry& e);
// Instructions, in table order (slots of the instruction table).
bool INST_op_copy(VARIANT* e);
bool INST_op_plus1(VARIANT* e);
bool INST_op_plus(VARIANT* e);
bool INST_op_minus1(VARIANT* e);
bool INST_op_minus(VARIANT* e);
bool INST_op_hat(VARIANT* e);
bool INST_op_aster(VARIANT* e);
bool INST_op_slash(VARIANT* e);
bool INST_op_backslash(VARIANT* e);
bool INST_op_mod(VARIANT* e);
bool INST_op_amp(VARIANT* e);
// "V = V & ..." with the "&" at `at`: V, holding a text, when the
// operator's left operand is V's reference right above the assignment
// into V; null otherwise. The entry running the operator decides what
// follows: the statement end appends in place, the next "&" holds.
VARIANT* appended_variable(std::size_t at) const noexcept;
bool hold_append(std::size_t at, VARIANT* variable, VARIANT* right);
bool continues_append() const noexcept;
void join_held_append(std::size_t tail);
void store_held_append(std::size_t assign);
// The start of every held chain: holds `variable`'s text and makes the
// chain's own text, `operand` joined as "&" joins it, into `tail` (with
// room for `room` more characters). Null, nothing held and nothing made,
// when either fails.
static BSTR hold_text(const VARIANT* variable, const VARIANT* operand, VARIANT* tail, unsigned room = 0);
// The end of every held chain: leaves the held text followed by `tail` in
// `into` (appended in place when `into` still holds the held text itself,
// else a new text replacing its value; `into` may be `tail`), and lets go
// of the hold either way. A failure to join is thrown.
static void join_held(BSTR held, const VARIANT* tail, VARIANT* into);
bool INST_op_incR(VARIANT* e);
bool INST_op_incL(VARIANT* e);
bool INST_op_decR(VARIANT* e);
bool INST_op_decL(VARIANT* e);
bool INST_op_lthan(VARIANT* e);
bool INST_op_gthan(VARIANT* e);
bool INST_op_lethan(VARIANT* e);
bool INST_op_gethan(VARIANT* e);
bool INST_op_neq(VARIANT* e);
bool INST_op_equal(VARIANT* e);
bool INST_op_triequal(VARIANT* e);
bool INST_op_trineq(VARIANT* e);
bool INST_op_is(VARIANT* e);
bool INST_op_not(VARIANT* e);
bool INST_op_and(VARIANT* e);
bool INST_op_or(VARIANT* e);
bool INST_op_xor(VARIANT* e);
bool INST_op_eqv(VARIANT* e);
bool INST_op_imp(VARIANT* e);
bool INST_op_step(VARIANT* e);
bool INST_op_parenL(VARIANT* e);
// Applies pending instructions binding at least as tightly as `priority`;
// false when one of them failed (it has set an error mode).
bool reduce(int priority);
// Runs a pending member access that sits on top of the stack; false when
// it failed (it has set an error mode on the running entry).
bool complete_member_access(const CodeEntry& e);
// True when the pending call at `at` is the callee of a call statement.
bool is_call_statement_callee(std::size_t at) const noexcept;
// The words "+" and "-".
bool sign_word(const CodeEntry& e, bool minus);
// A procedure named without parentheses inside an expression is called
// before the operator word applies: the word runs again when it returns.
bool call_pending_procedure(const CodeEntry& e);
