// Debug and diagnostic output of the engine. Everything goes out as UTF-8
// bytes through the server's log lines (never wide stdio calls: mixed with
// narrow ones on one stream, the second kind prints nothing).
#pragma once

#include <cstddef>
#include <string>

// Appends wide text as UTF-8. A surrogate pair becomes one character; a lone
// surrogate or a value beyond U+10FFFF becomes U+FFFD.
void append_utf8(std::string& out, const wchar_t* text, std::size_t length);

// Writes bytes to standard output in one piece.
void engine_write_stdout(const std::string& bytes);

// "###<function>: Implement here 'quonce.cpp' line <line>. (<detail>)", a
// warning on standard output.
void engine_gap_report(const char* function, int line, const wchar_t* detail);
