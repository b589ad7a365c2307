// The extra response headers of one run, in the order the page added them,
// and the header block written after the run. Names compare with
// ascii_iequals and keep the spelling first stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/response_cache_policy.h"
#include "runtime/response_text.h"

namespace ombrisa {

struct ResponseCookieStore;

struct ResponseHeader {
  std::string name;
  std::string value;
};
using ResponseHeaderList = std::vector<ResponseHeader>;

// All do nothing for a null list.
// Copies the first matching value into `value`; leaves it alone when none.
void header_list_value(const ResponseHeaderList* list, const std::string& name, std::string& value);
// Replaces the first matching value, or appends the pair.
void set_header(ResponseHeaderList* list, const std::string& name, const std::string& value);
void append_header(ResponseHeaderList* list, const std::string& name, const std::string& value);
// Removes every matching entry; the others keep their order.
void remove_headers(ResponseHeaderList* list, const std::string& name);

// "Cache-Control: " and "Expires: " for the properties the page set (unless
// it added a header of that name itself; Expires the earlier of
// Response.Expires and ExpiresAbsolute), "Name: value\n" per header with a
// name, then one "Set-Cookie: " line per cookie in creation order, with
// "Path=/" when the page gave no path. Header values go out as the bytes of
// `code_page`; cookie values are URL-encoded from those bytes, so that
// Request.Cookies reads back what was written.
std::string append_set_cookie_headers(const ResponseHeaderList* list, const ResponseCookieStore* cookies,
                                      const ResponseCachePolicy* cache = nullptr, uint32_t code_page = 65001);

// The moment `minutes` from now (negative: before now) as Response.Expires
// takes it, in seconds since 1970; false when that falls outside the years
// an HTTP date can name (1970 to 9999).
bool expires_after_minutes(double minutes, int64_t& at);

}  // namespace ombrisa
