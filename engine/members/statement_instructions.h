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
bool INST_stmt_goto(VARIANT* e);
bool INST_stmt_return(VARIANT* e);
bool INST_stmt_with(VARIANT* e);
