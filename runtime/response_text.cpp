/*
 * Escapes text for HTML, cleans header names and values, builds the redirect page and copies texts
 * into the host's fixed, NUL-ended buffers. append_header_lines rebuilds the context's whole
 * header block and writes it back through bounded_copy, so a block that outgrows the buffer is cut
 * at its capacity.
 */
#include "runtime/response_text.h"

#include <cctype>
#include <cstring>

#include "httpserv/ascii.h"
#include "text/text_helpers.h"

namespace ombrisa {

// Each of the four bytes becomes its entity and every other byte passes through unchanged, so
// "a<b" gives "a&lt;b".
std::string html_encode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

bool ascii_iequals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && ascii_iequals_n(a.data(), b.data(), a.size());
}

// Trims first, then deletes every byte of `removed` wherever it stands:
// sanitize_header_name("X:Y") gives "XY".
std::string trim_and_remove(const std::string& text, std::string_view removed) {
  std::string out;
  for (char c : trim(text))
    if (removed.find(c) == std::string_view::npos) out.push_back(c);
  return out;
}

std::string sanitize_header_name(const std::string& name) { return trim_and_remove(name, "\r\n:"); }

std::string sanitize_header_value(const std::string& value) { return trim_and_remove(value, "\r\n"); }

std::string append_redirect_body(const std::string& target) {
  // Encoded once and used both as the href and as the visible link text.
  std::string encoded = html_encode(target);
  std::string out =
      "<section style=\"margin:2rem auto; max-width:42rem; padding:1.25rem 1.35rem; border:1px solid #d9dbe7; "
      "border-radius:18px; background:linear-gradient(180deg,#fcfcff 0%,#f4f7fb 100%); color:#1d2733; "
      "font:15px/1.6 'Segoe UI',sans-serif; box-shadow:0 8px 24px rgba(16,24,40,.08);\">"
      "<div style=\"display:inline-block; margin-bottom:.65rem; padding:.2rem .55rem; border-radius:999px; "
      "background:#0f172a; color:#f8fafc; font:700 11px/1.4 'Segoe UI',sans-serif; letter-spacing:.08em; "
      "text-transform:uppercase;\">Ombrisa</div>"
      "<h1 style=\"margin:.1rem 0 .6rem; font:700 26px/1.2 'Segoe UI',sans-serif; color:#0f172a;\">302 Found</h1>"
      "<p style=\"margin:.5rem 0 0;\">The response is redirecting to a new location.</p>"
      "<p style=\"margin:.5rem 0 0;\">Continue to <a href=\"";
  out += encoded;
  out += "\" style=\"color:#0f172a; font-weight:600;\">";
  out += encoded;
  out += "</a>.</p></section>";
  return out;
}

void bounded_copy(char* buffer, uint32_t capacity, uint32_t* length, const std::string& text, bool whole_utf8) {
  // With no buffer or a zero capacity, `length` is left untouched as well.
  if (!buffer || capacity == 0) return;
  // capacity - 1 leaves room for the NUL: capacity 4 and "hello" give "hel"; the UTF-8 cut may
  // keep fewer bytes.
  size_t n = whole_utf8 ? utf8_cut_length(text.data(), text.size(), capacity - 1)
                        : std::min<size_t>(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  if (length) *length = uint32_t(n);
}

uint32_t append_header_lines(Ombrisa_Context* context, const std::string& name, const std::string& value) {
  if (!context || !context->response_headers || context->response_headers_capacity == 0) return 0;
  std::string clean = sanitize_header_name(name);
  // A name left empty by cleaning appends nothing and reports the current length.
  if (clean.empty()) return context->response_headers_length;
  // A value holding any control byte, tab included, is refused whole rather than cleaned.
  for (unsigned char c : value)
    if (c < 32 || c == 127) return context->response_headers_length;
  // Clamping keeps a stored length above the buffer from reading past it.
  uint32_t current = std::min(context->response_headers_length, context->response_headers_capacity - 1);
  std::string block(context->response_headers, current);
  if (!block.empty() && block.back() != '\n') block.push_back('\n');
  block += clean;
  block += ": ";
  block += value;
  block += '\n';
  // A block longer than the buffer is cut, so the last line may be partial.
  bounded_copy(context->response_headers, context->response_headers_capacity, &context->response_headers_length,
               block, true);
  return context->response_headers_length;
}

}  // namespace ombrisa
