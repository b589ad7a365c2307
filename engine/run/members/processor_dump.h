// CProcessor members defined in processor_dump.cpp: the _DUMP_ listing.
// A part of the class body: processor.h includes it inside CProcessor.

void dump();
// The same listing appended to `out` (UTF-8).
void dump_to(std::string& out);
