// The runtime's own answers: HTML error pages, the error token and error text
// for the host's log, and the writers that put them into a context.
#pragma once

#include <cstdint>
#include <string>

#include "compiler/asp_error_data.h"
#include "runtime/ombrisa_api.h"

namespace ombrisa {

class Runtime;

extern const char kGenericErrorSection[];
extern const char kNotFoundBody[];
constexpr const char* kErrorContentType = "text/html; charset=utf-8";

// CR and LF become spaces, outer white space goes; "Ombrisa runtime error"
// when nothing is left.
std::string clean_error_message(const std::string& message);
// "|1|" + code + "|" + the cleaned message cut to 180 bytes.
std::string format_error_token(const std::string& message);
void write_error_token(Ombrisa_Context* context, const std::string& message);
void write_error_text(Ombrisa_Context* context, const std::string& message);
// Fills the context's error location from the error's file (the script path
// when it has none) and line; empties it when the line is not known.
void write_error_location(Ombrisa_Context* context, const std::string& script_path, const AspErrorData* error);

std::string build_detail_page(const std::string& title, const std::string& detail, const std::string& description);
// The generic page without detail, else the detail, Runtime Error or
// Response Commit Error page. `error` may be null.
std::string build_error_page(const Ombrisa_Context* context, const std::string& script_path,
                             const AspErrorData* error, const std::string& fallback_message);

void write_error_response(Ombrisa_Context* context, const char* message, bool keep_headers);
// A page only for 500 and above; below, an empty body and no content type.
void write_status_error_response(Ombrisa_Context* context, const char* message, int32_t status);
void write_not_found_response(Runtime& runtime, Ombrisa_Context* context);
// 302 with a Location header, or 500 when the target holds a control byte.
void write_internal_redirect(Ombrisa_Context* context, const std::string& target);

}  // namespace ombrisa
