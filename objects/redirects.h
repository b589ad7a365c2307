// Redirect targets: Response.Redirect goes only to places on this server,
// Response.RedirectExternal also to absolute http and https addresses.
#pragma once

#include <string>

namespace ombrisa {

enum class RedirectMode { local, external };

// The text, lower-cased byte by byte (ASCII), begins with `prefix` (given in
// lower case).
bool starts_with_ci(const std::string& text, const std::string& prefix);
// A relative path, a rooted path (not "//"), a bare query or fragment, or any
// text that does not begin with a URI scheme, and no backslash anywhere.
bool is_local_redirect_target(const std::string& target);
// Whether `redirect_response` accepts the (trimmed, non-empty) target in this
// mode: no control byte, and local, or in external mode an http(s) address
// with an authority.
bool redirect_target_allowed(const std::string& target, RedirectMode mode);

// The errors of a refused target, by mode.
const char* redirect_error_source(RedirectMode mode);
const char* redirect_error_description(RedirectMode mode);

}  // namespace ombrisa
