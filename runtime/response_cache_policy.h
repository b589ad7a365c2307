// The caching properties a page sets on its response (CacheControl and
// ExpiresAbsolute). A child page run by Server.Execute or Server.Transfer
// works on its caller's, so what either sets goes out with the response.
#pragma once

#include <string>

namespace ombrisa {

struct ResponseCachePolicy {
  std::string cache_control = "private";  // what CacheControl reads until set
  double expires_absolute = 0;            // OLE date, local time; 0 until set
  bool cache_control_set = false;         // the page set CacheControl: a Cache-Control line goes out
  bool expires_set = false;               // the page set ExpiresAbsolute: an Expires line goes out
};

}  // namespace ombrisa
