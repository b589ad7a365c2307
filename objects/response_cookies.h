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
// std::bad_alloc when the run's memory budget refuses a new one.
ResponseCookie* ensure_response_cookie(ResponseCookieMap* cookies, ResponseCookieOrder* order,
                                       const std::string& name);

// The texts a page puts into its cookies and headers count against its
// run's memory budget, as its own texts do: a text taking `now` bytes where
// `before` stood charges the growth (std::bad_alloc, nothing changed, when
// the budget refuses it) or gives back the shrink. Records are charged with
// their texts: kResponseEntryBytes each.
constexpr size_t kResponseEntryBytes = 96;
void charge_response_text(size_t before, size_t now);
// Stores `value` in `field`, charging the change.
void store_response_text(std::string& field, std::string value);
// A key of a multi-value cookie (in any case) set in place, or added after the others;
// the cookie's single value gives way to its keys.
void set_cookie_key(ResponseCookie& cookie, const std::string& key, std::string value);
// The cookie's single value, its keys dropped.
void set_cookie_value(ResponseCookie& cookie, std::string value);

}  // namespace ombrisa
