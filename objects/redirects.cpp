/*
 * Decides whether a redirect target may be used. Local targets are judged by shape alone: no
 * scheme, not protocol-relative, no backslash. External mode also admits absolute http and https
 * addresses with a non-blank authority. Both modes refuse control bytes first, and the error texts
 * name the mode that refused.
 */
#include "objects/redirects.h"

#include "httpserv/ascii.h"
#include "text/text_helpers.h"

namespace ombrisa {
namespace {

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool has_control_byte(const std::string& text) {
  // Bytes from 0x80 up pass, so UTF-8 text in a target is kept.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// An absolute http:// or https:// address whose authority (up to the first
// "/", "?" or "#") is not blank.
bool is_absolute_http_target(const std::string& target) {
  size_t start;
  if (starts_with_ci(target, "http://"))
    start = 7;
  else if (starts_with_ci(target, "https://"))
    start = 8;
  else
    return false;
  size_t end = target.find_first_of("/?#", start);
  if (end == std::string::npos) end = target.size();
  return !trim(target.substr(start, end - start)).empty();
}

}  // namespace

bool starts_with_ci(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (::ascii_lower(text[i]) != prefix[i]) return false;
  return true;
}

bool is_local_redirect_target(const std::string& target) {
  if (target.empty()) return false;
  if (target.find('\\') != std::string::npos) return false;
  if (target[0] == '/') return target.size() == 1 || target[1] != '/';
  if (target[0] == '?' || target[0] == '#') return true;
  size_t colon = target.find(':');
  if (colon == std::string::npos || colon == 0) return true;
  // A "/", "?" or "#" before the colon puts the colon in a path or query, as in "page.asp?t=a:b".
  if (target.find_first_of("/?#") < colon) return true;
  if (!is_letter(target[0])) return true;
  // A one-letter scheme such as "c:" is refused.
  if (colon == 1) return false;
  for (size_t i = 1; i < colon; ++i) {
    unsigned char c = target[i];
    if (!is_letter(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return true;
  }
  return false;
}

bool redirect_target_allowed(const std::string& target, RedirectMode mode) {
  if (has_control_byte(target)) return false;
  bool local = is_local_redirect_target(target);
  if (mode == RedirectMode::local) return local;
  // Checked again here because the absolute http form below does not look for backslashes.
  if (target.find('\\') != std::string::npos) return false;
  return local || is_absolute_http_target(target);
}

const char* redirect_error_source(RedirectMode mode) {
  return mode == RedirectMode::local ? "Ombrisa 0231" : "Ombrisa 0232";
}

const char* redirect_error_description(RedirectMode mode) {
  return mode == RedirectMode::local
             ? "006~Ombrisa 0231~Unsafe Redirect Target~Response.Redirect only allows local targets without "
               "control characters. Use Response.RedirectExternal for absolute redirects."
             : "006~Ombrisa 0232~Invalid External Redirect Target~Response.RedirectExternal only allows absolute "
               "http:// or https:// targets without control characters.";
}

}  // namespace ombrisa
