// CProcessor members defined in statement_instructions.cpp: the instructions the block words leave, run at the
// statement end. A part of the class body: processor.h includes it inside CProcessor.

bool INST_stmt_if(VARIANT* e);
bool INST_stmt_selectcase(VARIANT* e);
bool INST_stmt_case(VARIANT* e);
bool INST_stmt_caseelse(VARIANT* e);
bool INST_stmt_do(VARIANT* e);
bool INST_stmt_loopwhile(VARIANT* e);
bool INST_stmt_loopuntil(VARIANT* e);
bool INST_stmt_foreach(VARIANT* e);
bool INST_stmt_in(VARIANT* e);
bool INST_stmt_for(VARIANT* e);
bool INST_stmt_next(VARIANT* e);
// A For variable that holds an object takes its default value (false, with
// the error mode set, when that call failed).
bool loop_variable_value(std::size_t at);
// Enters the For frame at `at` (true) or leaves it for the entries after its
// Next; false, as the instruction returns.
bool enter_for(std::size_t at, bool enter);
bool INST_stmt_goto(VARIANT* e);
bool INST_stmt_return(VARIANT* e);
bool INST_stmt_with(VARIANT* e);
