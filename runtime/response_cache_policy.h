// What a page sets of its response's head beyond the headers it adds: the
// caching properties (CacheControl, Expires, ExpiresAbsolute) and the status
// line's own text. A child page run by Server.Execute or Server.Transfer
// works on its caller's, so what either sets goes out with the response.
#pragma once

#include <cstdint>
#include <string>

namespace ombrisa {

struct ResponseCachePolicy {
  std::string cache_control = "private";  // what CacheControl reads until set
  double expires_absolute = 0;            // OLE date, local time; 0 until set
  bool cache_control_set = false;         // the page set CacheControl: a Cache-Control line goes out
  bool expires_set = false;               // the page set ExpiresAbsolute: an Expires line goes out
  // Response.Expires: the minutes it was last given (read back) and the
  // earliest moment any setting named (seconds since 1970), which the
  // Expires line sends unless ExpiresAbsolute names an earlier one.
  int64_t expires_minutes = 0;
  int64_t expires_at = 0;
  bool expires_minutes_set = false;
  // Response.Status as last given with its own text after the code ("299
  // Custom Thing"; the code alone when it had none), read back whole and
  // sent as the status line while the response's status is that code.
  std::string status_text;
};

}  // namespace ombrisa
