// CProcessor members defined in control_flow.cpp: the words of the blocks (If, Select Case, the loops, For, With,
// GoTo, Return, Exit) and the skip modes that pass their bodies. A part of the class body: processor.h includes it
// inside CProcessor.

// Clock modes that pass entries: the skip modes, and the short circuit
// that passes on to the closing bracket.
bool clock_shortcircuit(CodeEntry& e);
bool clock_skiptoelse(CodeEntry& e);
bool clock_skiptoendif(CodeEntry& e);
bool clock_skiptocase(CodeEntry& e);
bool clock_skiptoendselect(CodeEntry& e);
bool clock_skiptoloop(CodeEntry& e);
bool clock_skiptonext(CodeEntry& e);
bool clock_skiptocatch(CodeEntry& e);
bool clock_skiptogoto0(CodeEntry& e);
// Word handlers, in the word table's row order.
bool word_if(CodeEntry& e);
bool word_statement_end(CodeEntry& e);  // "then", line feed, ":"
bool word_else(CodeEntry& e);
bool word_elseif(CodeEntry& e);
bool word_end_if(CodeEntry& e);
bool word_select_case(CodeEntry& e);
bool word_case(CodeEntry& e);
bool word_case_else(CodeEntry& e);
bool word_end_select(CodeEntry& e);
bool word_do(CodeEntry& e);
bool word_do_while(CodeEntry& e);  // also "while"
bool word_do_until(CodeEntry& e);
bool word_loop(CodeEntry& e);  // also "wend"
bool word_loop_while(CodeEntry& e);
bool word_loop_until(CodeEntry& e);
bool word_for_each(CodeEntry& e);
bool word_in(CodeEntry& e);
bool word_for(CodeEntry& e);
bool word_to(CodeEntry& e);
bool word_step(CodeEntry& e);
bool word_next(CodeEntry& e);
bool word_goto(CodeEntry& e);
bool word_return(CodeEntry& e);
bool word_exit_function(CodeEntry& e);  // also "exit sub" and "exit property"
bool word_exit_do(CodeEntry& e);
bool word_exit_for(CodeEntry& e);
bool word_with(CodeEntry& e);
bool word_end_with(CodeEntry& e);
bool word_end_of_code(CodeEntry& e);
// The shared step of Case and Case Else.
bool case_clause(Inst test);
// The return record below the activation's ground at `ground`: the
// caller's pc and program back, the ground and the record's markers
// dropped; the call marker it held.
uint64_t leave_call_record(std::size_t ground) noexcept;
// The activation's frames go; false (the run ends) for a call from the host.
bool end_activation(uint64_t call_marker);
// The end of code after anything but a plain return: pending
// instructions, Return values, the run's own ground.
bool end_of_code_with_values();
// A skip mode of `family` that stays in its mode goes on to the next entry
// it reacts to (with the fast paths on; one entry at a time otherwise).
void skip_ahead(SkipFamily family) noexcept;
// Where an If or Select block's skip that would walk from m_pc stops (the
// plan matched the block), or npos: with the fast paths off, the walk.
uint64_t branch_end() const noexcept;
// The jump there (`past` entries beyond the word): false, with nothing
// done, where the walk goes.
bool jump_to_branch_end(uint64_t past) noexcept;
// A statement end at m_pc that finds the ground on top would change nothing:
// passed over where a branch's jump (taken with the fast paths on) lands.
void pass_idle_statement_end() noexcept;
// The skip to Else of a condition that failed at its Then: a jump to
// where the walk would stop, as that stop leaves the run, or the walk.
void skip_to_else();
