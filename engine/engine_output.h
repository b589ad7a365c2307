// Debug and diagnostic output of the engine. Everything goes out as UTF-8
// bytes through one writer: mixing wide and narrow stdio calls on one stream
// makes the second kind print nothing.
#pragma once

#include <cstddef>
#include <string>

// Appends wide text as UTF-8. A surrogate pair becomes one character; a lone
// surrogate or a value beyond U+10FFFF becomes U+FFFD.
void append_utf8(std::string& out, const wchar_t* text, std::size_t length);

// Writes bytes to standard output in one piece and flushes.
void engine_write_stdout(const std::string& bytes);

// "###<function>: Implement here 'quonce.cpp' line <line>. (<detail>)"
void engine_gap_report(const char* function, int line, const wchar_t* detail);
