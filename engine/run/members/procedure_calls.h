// CProcessor members defined in procedure_calls.cpp: calls of script procedures and ReDim.
// A part of the class body: processor.h includes it inside CProcessor.

bool word_redim(CodeEntry& e);
bool word_redim_preserve(CodeEntry& e);
bool name_func(CodeEntry& e);
bool INST_op_call(VARIANT* e);
bool INST_stmt_redim(VARIANT* e);
bool INST_stmt_redimpreserve(VARIANT* e);
