/*
 * Builds this runtime's HTML error answers and writes them, together with a short error token and
 * cleaned error text, into an Ombrisa_Context's caller-provided buffers through bounded_copy. The
 * context's send_error_detail decides between the fixed generic section and detail pages that show
 * the message, file and line. build_error_page picks among the detail, runtime-error and
 * response-commit pages, and the write_* functions set the status, clear the response lengths and
 * then fill the body and content type. The extern "C" entry repeats write_error_response's steps
 * inside a catch-all.
 */
#include "runtime/error_pages.h"

#include <cstdio>

#include "runtime/response_text.h"
#include "runtime/runtime.h"
#include "runtime/virtual_paths.h"
#include "text/text_helpers.h"

namespace ombrisa {

// Sent whenever detail is off, so it carries no message, path or line.
const char kGenericErrorSection[] =
    "<section data-ombrisa-error=\"generic\" style=\"margin:2rem auto; max-width:42rem; padding:1.25rem 1.35rem; "
    "border:1px solid #d9dbe7; border-radius:18px; background:linear-gradient(180deg,#fcfcff 0%,#f4f7fb 100%); "
    "color:#1d2733; font:15px/1.6 'Segoe UI',sans-serif; box-shadow:0 8px 24px rgba(16,24,40,.08);\">"
    "<div style=\"display:inline-block; margin-bottom:.65rem; padding:.2rem .55rem; border-radius:999px; "
    "background:#0f172a; color:#f8fafc; font:700 11px/1.4 'Segoe UI',sans-serif; letter-spacing:.08em; "
    "text-transform:uppercase;\">Ombrisa</div>"
    "<h1 style=\"margin:.1rem 0 .6rem; font:700 26px/1.2 'Segoe UI',sans-serif; color:#0f172a;\">500 Internal "
    "Server Error</h1>"
    "<p style=\"margin:.5rem 0 0;\">The request could not be completed because the server encountered an "
    "error.</p></section>";

// A fixed body for 404 answers; it replaces the empty body that write_status_error_response leaves
// below 500.
const char kNotFoundBody[] = "<!doctype html><html><body><h1>404 Not Found</h1></body></html>";

namespace {

// The limit on the message inside the token, in bytes, applied through utf8_cut.
constexpr size_t kTokenMessageBytes = 180;

// The same badge markup as in kGenericErrorSection, reused by build_detail_page.
const char kBadge[] =
    "<div style=\"display:inline-block; margin-bottom:.65rem; padding:.2rem .55rem; border-radius:999px; "
    "background:#0f172a; color:#f8fafc; font:700 11px/1.4 'Segoe UI',sans-serif; letter-spacing:.08em; "
    "text-transform:uppercase;\">Ombrisa</div>";

bool has_high_byte(const std::string& text) {
  // Any byte at or above 0x80 counts, so a single non-ASCII byte anywhere is enough.
  for (unsigned char c : text)
    if (c >= 0x80) return true;
  return false;
}

std::string script_path_of_request(const Ombrisa_Context* context) {
  // A null context or request_path passes an empty URL to script_path_of_url.
  return script_path_of_url(context && context->request_path ? context->request_path : "");
}

std::string response_commit_error_page(const std::string& file, int64_t line) {
  std::string text = "Response object error 'Ombrisa 0159 : 80004005'\n\nBuffering is Off";
  if (!file.empty() || line > 0) {
    text += "\n\n" + file;
    if (line > 0) text += ", line " + std::to_string(line);
  }
  text += "\n\nTurn buffering on, or use Response.Buffer=True.";
  return "<section data-ombrisa-error=\"detail\" style=\"margin:2rem auto; max-width:48rem; padding:1.25rem "
         "1.35rem; border:1px solid #f2d39a; border-radius:18px; background:linear-gradient(180deg,#fffdf6 "
         "0%,#fff8e7 100%); color:#533410; font:15px/1.6 'Segoe UI',sans-serif; box-shadow:0 8px 24px "
         "rgba(16,24,40,.08);\">"
         "<div style=\"display:inline-block; margin-bottom:.65rem; padding:.2rem .55rem; border-radius:999px; "
         "background:#7c2d12; color:#fff7ed; font:700 11px/1.4 'Segoe UI',sans-serif; letter-spacing:.08em; "
         "text-transform:uppercase;\">Ombrisa</div>"
         "<h1 style=\"margin:.1rem 0 .3rem; font:700 24px/1.2 'Segoe UI',sans-serif; color:#7c2d12;\">Response "
         "Commit Error</h1>"
         "<pre style=\"white-space:pre-wrap; overflow-wrap:anywhere; margin:0; padding:.9em 1em; border:1px solid "
         "#f7d08a; border-radius:14px; background:rgba(255,255,255,.74); color:#5b3a13; font:12pt/1.5 Consolas, "
         "'SFMono-Regular', monospace;\">" +
         html_encode(text) + "</pre></section>";
}

std::string runtime_error_page(const AspErrorData& e, const std::string& script_path,
                               const std::string& fallback_message) {
  // Each empty field falls back: the file to the script path, the source to a fixed name, and the
  // description to asp_description and then to the caller's message.
  std::string file = e.file.empty() ? script_path : e.file;
  std::string source = e.source.empty() ? "ActiveScript runtime error" : e.source;
  std::string description = !e.description.empty()       ? e.description
                            : !e.asp_description.empty() ? e.asp_description
                                                         : fallback_message;
  // Only the bytes of the error pick the words: any non-ASCII byte in the
  // source, or else in the description.
  bool japanese = has_high_byte(source) || has_high_byte(description);
  const char* error_word = japanese ? " \xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC '" : " error '";
  const char* line_word = japanese ? ", \xE8\xA1\x8C " : ", line ";

  std::string text = source;
  // A number of 0 leaves out the code part. Otherwise it is 8 lowercase hex digits of the unsigned
  // 32-bit value; -2146828275 prints as 800a000d.
  if (e.number != 0) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<uint32_t>(e.number));
    text += error_word;
    text += hex;
    text += "'";
  }
  text += "\n\n" + description;
  if (!file.empty() || e.line > 0) {
    text += "\n\n" + file;
    if (e.line > 0) text += line_word + std::to_string(e.line) + " ";
  }

  std::string page =
      "<section data-ombrisa-error=\"detail\" style=\"margin:2rem auto; max-width:48rem; padding:1.25rem 1.35rem; "
      "border:1px solid #f0c9cf; border-radius:18px; background:linear-gradient(180deg,#fff9fb 0%,#fff4f7 100%); "
      "color:#3f2130; font:15px/1.6 'Segoe UI',sans-serif; box-shadow:0 8px 24px rgba(16,24,40,.08);\">"
      "<div style=\"display:inline-block; margin-bottom:.65rem; padding:.2rem .55rem; border-radius:999px; "
      "background:#831843; color:#fff1f2; font:700 11px/1.4 'Segoe UI',sans-serif; letter-spacing:.08em; "
      "text-transform:uppercase;\">Ombrisa</div>"
      "<h1 style=\"margin:.1rem 0 .3rem; font:700 24px/1.2 'Segoe UI',sans-serif; color:#4c1024;\">Runtime "
      "Error</h1>";
  // The header line under the title is shown only when a file is known, even though the line
  // number also appears inside the pre block.
  if (!file.empty()) {
    page += "<p style=\"margin:.3rem 0 .9rem; color:#6b2742; font:13px/1.5 'Segoe UI',sans-serif;\">" +
            html_encode(file);
    if (e.line > 0) page += " line " + std::to_string(e.line);
    page += "</p>";
  }
  page +=
      "<pre style=\"white-space:pre-wrap; overflow-wrap:anywhere; margin:0; padding:.9em 1em; border:1px solid "
      "#f3b8c6; border-radius:14px; background:rgba(255,255,255,.72); color:#4c1024; font:12pt/1.5 Consolas, "
      "'SFMono-Regular', monospace;\">" +
      html_encode(text) + "</pre></section>";
  return page;
}

void clear_response_lengths(Ombrisa_Context* context, bool keep_headers) {
  // Only the lengths are reset; writers that follow overwrite the buffers from the start.
  // keep_headers leaves headers already written in place.
  context->response_content_type_length = 0;
  if (!keep_headers) context->response_headers_length = 0;
  context->response_body_length = 0;
}

void write_page_and_type(Ombrisa_Context* context, const std::string& page) {
  // The page replaces the body, and the content type is always kErrorContentType.
  bounded_copy(context->response_body, context->response_body_capacity, &context->response_body_length, page, false);
  bounded_copy(context->response_content_type, context->response_content_type_capacity,
               &context->response_content_type_length, kErrorContentType, true);
}

std::string error_answer_page(const Ombrisa_Context* context, const std::string& message) {
  // Detail off gives the generic section. Detail on gives a Runtime Error page with the message,
  // using the request's script path as the description line.
  if (context->send_error_detail == 0) return kGenericErrorSection;
  return build_detail_page("Runtime Error", message, script_path_of_request(context));
}

}  // namespace

std::string clean_error_message(const std::string& message) {
  std::string s = message;
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  s = trim(s);
  // "  bad\r\nthing " becomes "bad  thing", with one space for each of CR and LF.
  return s.empty() ? "Ombrisa runtime error" : s;
}

std::string format_error_token(const std::string& message) {
  // The code is chosen from the already cut text, checking the markers in order. A message
  // containing "Ombrisa 0228" gives "|1|Ombrisa_0228|..."; with no marker the code is "OMBRISA".
  std::string s = utf8_cut(clean_error_message(message), kTokenMessageBytes);
  const char* code = "OMBRISA";
  if (s.find("CLSIDFromProgID failed for language=") != std::string::npos)
    code = "Ombrisa_0129";
  else if (s.find("Ombrisa 0228") != std::string::npos)
    code = "Ombrisa_0228";
  else if (s.find("Ombrisa 0230") != std::string::npos)
    code = "Ombrisa_0230";
  return std::string("|1|") + code + "|" + s;
}

void write_error_token(Ombrisa_Context* context, const std::string& message) {
  if (!context) return;
  // A missing buffer or zero capacity still sets the length to 0, so the host reads no stale
  // token.
  if (!context->error_token || context->error_token_capacity == 0) {
    context->error_token_length = 0;
    return;
  }
  bounded_copy(context->error_token, context->error_token_capacity, &context->error_token_length,
               format_error_token(message), true);
}

// Mirrors write_error_token, but stores the whole cleaned message with no code or cut.
void write_error_text(Ombrisa_Context* context, const std::string& message) {
  if (!context) return;
  if (!context->error_text || context->error_text_capacity == 0) {
    context->error_text_length = 0;
    return;
  }
  bounded_copy(context->error_text, context->error_text_capacity, &context->error_text_length,
               clean_error_message(message), true);
}

std::string build_detail_page(const std::string& title, const std::string& detail, const std::string& description) {
  std::string page =
      "<section data-ombrisa-error=\"detail\" style=\"margin:2rem auto; max-width:48rem; padding:1.25rem 1.35rem; "
      "border:1px solid #cbd5e1; border-radius:18px; background:linear-gradient(180deg,#fcfcff 0%,#f4f7fb 100%); "
      "color:#1d2733; font:15px/1.6 'Segoe UI',sans-serif; box-shadow:0 8px 24px rgba(16,24,40,.08);\">";
  page += kBadge;
  page += "<h1 style=\"margin:.1rem 0 .3rem; font:700 24px/1.2 'Segoe UI',sans-serif; color:#0f172a;\">" +
          html_encode(title.empty() ? "Runtime Error" : title) + "</h1>";
  if (!description.empty())
    page += "<p style=\"margin:.3rem 0 .9rem; color:#334155; font:13px/1.5 'Segoe UI',sans-serif;\">" +
            html_encode(description) + "</p>";
  page +=
      "<pre style=\"white-space:pre-wrap; overflow-wrap:anywhere; margin:0; padding:.9em 1em; border:1px solid "
      "#cbd5e1; border-radius:14px; background:rgba(255,255,255,.78); color:#0f172a; font:12pt/1.5 Consolas, "
      "'SFMono-Regular', monospace;\">" +
      html_encode(detail.empty() ? "Ombrisa runtime error." : detail) + "</pre></section>";
  return page;
}

void write_error_location(Ombrisa_Context* context, const std::string& script_path, const AspErrorData* error) {
  if (!context) return;
  std::string where;
  // With no error, or a line of 0 or below, `where` stays empty and any earlier location is
  // cleared.
  if (error && error->line > 0)
    where = (error->file.empty() ? script_path : error->file) + ", line " + std::to_string(error->line);
  // error_location is a fixed array inside the context, so its own size bounds the copy.
  bounded_copy(context->error_location, sizeof context->error_location, &context->error_location_length, where,
               true);
}

std::string build_error_page(const Ombrisa_Context* context, const std::string& script_path,
                             const AspErrorData* error, const std::string& fallback_message) {
  // The checks run in order: no context or detail off gives the generic section; no error or one
  // without detail gives a plain detail page with the fallback message; then the commit page;
  // everything else gets the runtime page.
  if (!context || context->send_error_detail == 0) return kGenericErrorSection;
  if (!error || !asp_error_has_detail(*error))
    return build_detail_page("Runtime Error", fallback_message, script_path);
  // A kind of 3, or the exact source and description of the buffering error compared
  // case-insensitively, selects the commit page.
  if (error->kind == 3 ||
      (ascii_iequals(error->source, "Response object") && ascii_iequals(error->description, "Buffering is Off")))
    return response_commit_error_page(error->file.empty() ? script_path : error->file, error->line);
  return runtime_error_page(*error, script_path, fallback_message);
}

void write_error_response(Ombrisa_Context* context, const char* message, bool keep_headers) {
  if (!context) return;
  std::string msg = message ? message : "";
  // The token and text take the raw message before the page is built, so the host log has them
  // even if the page is cut by the body's capacity.
  write_error_token(context, msg);
  write_error_text(context, msg);
  context->status = 500;
  clear_response_lengths(context, keep_headers);
  write_page_and_type(context, error_answer_page(context, msg));
}

void write_status_error_response(Ombrisa_Context* context, const char* message, int32_t status) {
  if (!context) return;
  std::string msg = message ? message : "";
  write_error_token(context, msg);
  write_error_text(context, msg);
  context->status = status;
  clear_response_lengths(context, false);
  // The status is compared unsigned, so a negative status such as -1 counts as 500 or above and
  // gets a page. Below 500 the body is made an empty C string and the content type stays cleared.
  if (static_cast<uint32_t>(status) < 500) {
    if (context->response_body && context->response_body_capacity > 0) context->response_body[0] = '\0';
    return;
  }
  write_page_and_type(context, error_answer_page(context, msg));
}

void write_not_found_response(Runtime& runtime, Ombrisa_Context* context) {
  // The failure is counted even when there is no context to write to.
  ++runtime.failed_requests;
  if (!context) return;
  write_status_error_response(context, "Not Found", 404);
  // This runs after write_status_error_response, whose 404 path leaves the body empty, so the
  // fixed 404 body and content type are what is sent.
  write_page_and_type(context, kNotFoundBody);
}

void write_internal_redirect(Ombrisa_Context* context, const std::string& target) {
  if (!context) return;
  bool rejected = false;
  // Bytes below 32 and DEL are rejected, CR and LF among them; either would end the Location
  // header line early.
  for (unsigned char c : target)
    if (c < 32 || c == 127) rejected = true;
  if (rejected) {
    context->status = 500;
    // Headers are cleared but the content type is not; write_page_and_type overwrites it below.
    context->response_headers_length = 0;
    context->response_body_length = 0;
    write_page_and_type(context, build_detail_page("Invalid Redirect Target",
                                                   "Ombrisa rejected an internal redirect target containing "
                                                   "control characters.",
                                                   ""));
    return;
  }
  context->status = 302;
  // Earlier headers are dropped, so Location is the only header written here.
  context->response_headers_length = 0;
  append_header_lines(context, "Location", target);
  write_page_and_type(context, append_redirect_body(target));
}

}  // namespace ombrisa

extern "C" void Ombrisa_WriteErrorResponse(Ombrisa_Context* context, const char* message) {
  if (!context) return;
  // Nothing may leave this C entry point, so every exception is swallowed, and whatever was
  // written before the throw stays in the context.
  try {
    std::string msg = message ? message : "";
    ombrisa::write_error_token(context, msg);
    ombrisa::write_error_text(context, msg);
    context->status = 500;
    context->response_content_type_length = 0;
    context->response_headers_length = 0;
    context->response_body_length = 0;
    // Unlike write_error_response, headers are always cleared, and the page is written only when a
    // body buffer with room exists.
    if (context->response_body && context->response_body_capacity > 0)
      ombrisa::write_page_and_type(context, ombrisa::error_answer_page(context, msg));
  } catch (...) {
  }
}
