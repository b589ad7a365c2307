#include "objects/response_headers.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "kel.h"
#include "objects/response_cookies.h"
#include "objects/url_encoding.h"
#include "text/code_pages.h"
#include "text/text_helpers.h"

namespace ombrisa {
namespace {

// An OLE date taken as local time, as the moment it names; false for a date
// the C library cannot place.
bool local_date_moment(double date, std::time_t& when) {
  SYSTEMTIME st;
  if (!VariantTimeToSystemTime(date, &st)) return false;
  std::tm local{};
  local.tm_year = st.wYear - 1900;
  local.tm_mon = st.wMonth - 1;
  local.tm_mday = st.wDay;
  local.tm_hour = st.wHour;
  local.tm_min = st.wMinute;
  local.tm_sec = st.wSecond;
  local.tm_isdst = -1;
  when = std::mktime(&local);
  return when != std::time_t(-1);
}

// A moment as an HTTP date in GMT; false for a year outside 0..9999.
bool http_date_of(std::time_t when, std::string& out) {
  std::tm gmt{};
  if (!gmtime_r(&when, &gmt) || gmt.tm_year + 1900 > 9999 || gmt.tm_year + 1900 < 0) return false;
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[gmt.tm_wday], gmt.tm_mday,
                kMonths[gmt.tm_mon], gmt.tm_year + 1900, gmt.tm_hour, gmt.tm_min, gmt.tm_sec);
  out = text;
  return true;
}

bool http_date_of_local(double date, std::string& out) {
  std::time_t when = 0;
  return local_date_moment(date, when) && http_date_of(when, out);
}

// The Expires line's date: of Response.Expires and ExpiresAbsolute, the
// earlier moment the page set.
bool expires_date(const ResponseCachePolicy& cache, std::string& out) {
  std::time_t absolute = 0;
  const bool has_absolute = cache.expires_set && local_date_moment(cache.expires_absolute, absolute);
  if (!cache.expires_minutes_set) return has_absolute && http_date_of(absolute, out);
  const std::time_t relative = static_cast<std::time_t>(cache.expires_at);
  return http_date_of(has_absolute && absolute < relative ? absolute : relative, out);
}

// A cookie's Expires as browsers read it: a date the page gave (or a text
// that converts to one) is local time, written as an HTTP date in GMT; any
// other text stays as the page wrote it.
std::string cookie_expiry(const std::string& expires) {
  double date = 0;
  std::wstring wide = utf8_to_wide(expires);
  if (wide.empty() || FAILED(VarDateFromStr(wide.c_str(), 0, 0, &date))) return expires;
  std::string http;
  return http_date_of_local(date, http) ? http : expires;
}

void append_line(std::string& block, const char* name, const std::string& value) {
  block += name;
  block += ": ";
  block += value;
  block += '\n';
}

ResponseHeader* find_header(ResponseHeaderList* list, const std::string& name) {
  for (ResponseHeader& h : *list)
    if (ascii_iequals(h.name, name)) return &h;
  return nullptr;
}

}  // namespace

void header_list_value(const ResponseHeaderList* list, const std::string& name, std::string& value) {
  if (!list) return;
  if (const ResponseHeader* h = find_header(const_cast<ResponseHeaderList*>(list), name)) value = h->value;
}

void set_header(ResponseHeaderList* list, const std::string& name, const std::string& value) {
  if (!list) return;
  if (ResponseHeader* h = find_header(list, name))
    store_response_text(h->value, value);
  else
    append_header(list, name, value);
}

void append_header(ResponseHeaderList* list, const std::string& name, const std::string& value) {
  if (!list) return;
  const size_t charged = kResponseEntryBytes + name.size() + value.size();
  charge_response_text(0, charged);
  try {
    list->push_back({name, value});
  } catch (...) {
    charge_response_text(charged, 0);
    throw;
  }
}

void remove_headers(ResponseHeaderList* list, const std::string& name) {
  if (!list) return;
  size_t removed = 0;
  auto kept = std::remove_if(list->begin(), list->end(), [&](const ResponseHeader& h) {
    if (!ascii_iequals(h.name, name)) return false;
    removed += kResponseEntryBytes + h.name.size() + h.value.size();
    return true;
  });
  list->erase(kept, list->end());
  charge_response_text(removed, 0);
}

bool expires_after_minutes(double minutes, int64_t& at) {
  constexpr double kLastSecond = 253402300799.0;  // 9999-12-31 23:59:59 GMT
  const double when = static_cast<double>(std::time(nullptr)) + minutes * 60.0;
  if (!(when >= 0 && when <= kLastSecond)) return false;
  at = static_cast<int64_t>(when);
  return true;
}

std::string append_set_cookie_headers(const ResponseHeaderList* list, const ResponseCookieStore* store,
                                      const ResponseCachePolicy* cache, uint32_t code_page) {
  std::string block;
  // The properties' lines, unless the page added a header of the same name,
  // which then stands alone.
  auto added = [&](const char* name) {
    return list && find_header(const_cast<ResponseHeaderList*>(list), name) != nullptr;
  };
  if (cache && cache->cache_control_set && !added("Cache-Control"))
    append_line(block, "Cache-Control", cache->cache_control);
  std::string expires;
  if (cache && !added("Expires") && expires_date(*cache, expires)) append_line(block, "Expires", expires);
  if (list) {
    for (const ResponseHeader& h : *list) {
      if (h.name.empty()) continue;
      block += h.name;
      block += ": ";
      append_utf8_in_code_page(code_page, h.value, block);
      block += '\n';
    }
  }
  if (!store) return block;
  // A cookie's text is encoded from the bytes the code page gives it, as
  // Request.Cookies decodes it.
  std::string bytes;
  const auto append_encoded = [&](const std::string& text) {
    if (code_page == kCodePageUtf8) return append_url_encoded(block, text);
    bytes.clear();
    append_utf8_in_code_page(code_page, text, bytes);
    append_url_encoded(block, bytes);
  };
  for (const std::string& name : store->order) {
    auto it = store->cookies.find(name);
    if (it == store->cookies.end()) continue;
    const ResponseCookie& c = it->second;
    block += "Set-Cookie: ";
    block += name;
    block += '=';
    if (c.keyed.empty()) append_encoded(c.value);
    for (size_t i = 0; i < c.keyed.size(); ++i) {
      if (i > 0) block += '&';
      append_encoded(c.keyed[i].first);
      block += '=';
      append_encoded(c.keyed[i].second);
    }
    // Without a path a browser would keep the cookie for the page's folder
    // only; a login set from /sub/login.asp is meant for the whole site.
    block += "; Path=";
    block += c.path.empty() ? std::string("/") : c.path;
    if (!c.expires.empty()) block += "; Expires=" + cookie_expiry(c.expires);
    if (!c.domain.empty()) block += "; Domain=" + c.domain;
    if (c.secure) block += "; Secure";
    if (c.http_only) block += "; HttpOnly";
    block += '\n';
  }
  return block;
}

}  // namespace ombrisa
