// CProcessor members defined in error_handling.cpp: On Error: its words and the handlers it sets.
// A part of the class body: processor.h includes it inside CProcessor.

bool onerr_resumenext();
bool onerr_gotocatch();
// Resume Next after a failed loop condition: leaves the loop.
bool leave_failed_loop(std::size_t ground);
// Resume Next after a failed Select Case, Case or With head: enters the block.
bool enter_failed_block(std::size_t ground);
bool word_on_error_resume_next(CodeEntry& e);
bool word_on_error_goto_catch(CodeEntry& e);
bool word_on_error_catch(CodeEntry& e);
bool word_on_error_goto_0(CodeEntry& e);
