// Small HTML and header texts shared by the runtime's answers and the
// Response object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/ombrisa_api.h"

namespace ombrisa {

// "&", "<", ">" and the double quote as entities; nothing else changes.
std::string html_encode(const std::string& text);
// Same length and equal bytes after ASCII lower-casing.
bool ascii_iequals(const std::string& a, const std::string& b);
// The text without outer white space and without any byte of `removed`.
std::string trim_and_remove(const std::string& text, std::string_view removed);
// Header name: outer white space trimmed, every CR, LF and ":" deleted.
std::string sanitize_header_name(const std::string& name);
// Header value: outer white space trimmed, every CR and LF deleted.
std::string sanitize_header_value(const std::string& value);
// The "302 Found" section with an encoded link to the target.
std::string append_redirect_body(const std::string& target);
// Appends "name: value\n" to the context's header block (bounded copy). The
// name loses outer white space and every CR, LF and ":"; a value holding a
// control byte is refused. Returns the new header length.
uint32_t append_header_lines(Ombrisa_Context* context, const std::string& name, const std::string& value);

// Copies text into a host buffer: at most capacity - 1 bytes and a NUL, the
// count stored in `length`; nothing for an absent buffer. `whole_utf8` cuts
// only after a complete UTF-8 sequence.
void bounded_copy(char* buffer, uint32_t capacity, uint32_t* length, const std::string& text, bool whole_utf8);

}  // namespace ombrisa
