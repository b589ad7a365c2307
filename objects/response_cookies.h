// The cookies a page sets: one value and the attributes Path, Expires,
// Domain, Secure and HttpOnly per name, kept in creation order for the
// Set-Cookie lines. Owned by the page executor for one run.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "text/ascii_case.h"

namespace ombrisa {

struct ResponseCookie {
  std::string name;
  std::string value;
  std::string path;
  std::string expires;  // the script value's text, no date format applied
  std::string domain;
  bool secure = false;
  bool http_only = false;
  // A multi-value cookie's keys and values in first-set order, written as
  // "key=value&key=value" in place of `value`. Keys compare without regard
  // to ASCII case and keep their first spelling.
  std::vector<std::pair<std::string, std::string>> keyed;
};

using ResponseCookieMap = CaselessMap<ResponseCookie>;
using ResponseCookieOrder = std::vector<std::string>;

// Names compare without regard to ASCII case ("c1" and "C1" are one cookie,
// named as first written); cookies are never removed during a run.
struct ResponseCookieStore {
  ResponseCookieMap cookies;
  ResponseCookieOrder order;  // names in creation order
};

// Trimmed; CR, LF, ";" and "=" deleted.
std::string sanitize_cookie_name(const std::string& name);
// Trimmed; CR and LF deleted. (The value is URL-encoded when written.)
std::string sanitize_cookie_value(const std::string& value);
// Path, Expires and Domain: as a value, and ";" deleted too, so that script
// data cannot add attributes to the Set-Cookie line.
std::string sanitize_cookie_attribute(const std::string& text);

// Enters a new empty cookie under `name` unless either pointer is null, the
// name is empty or the cookie exists. Returns the cookie, or null.
ResponseCookie* ensure_response_cookie(ResponseCookieMap* cookies, ResponseCookieOrder* order,
                                       const std::string& name);

}  // namespace ombrisa
