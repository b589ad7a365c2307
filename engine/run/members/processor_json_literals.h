// CProcessor members defined in processor_json_literals.cpp: JSON object and array literals.
// A part of the class body: processor.h includes it inside CProcessor.

bool name_json_obj(CodeEntry& e);
bool name_json_ary(CodeEntry& e);
