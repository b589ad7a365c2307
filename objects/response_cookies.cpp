#include "objects/response_cookies.h"

#include "runtime/response_text.h"

namespace ombrisa {

std::string sanitize_cookie_name(const std::string& name) { return trim_and_remove(name, "\r\n;="); }

std::string sanitize_cookie_value(const std::string& value) { return trim_and_remove(value, "\r\n"); }

std::string sanitize_cookie_attribute(const std::string& text) { return trim_and_remove(text, "\r\n;"); }

ResponseCookie* ensure_response_cookie(ResponseCookieMap* cookies, ResponseCookieOrder* order,
                                       const std::string& name) {
  if (!cookies || !order || name.empty()) return nullptr;
  auto [it, inserted] = cookies->try_emplace(name);
  if (inserted) {
    it->second.name = name;
    order->push_back(name);
  }
  return &it->second;
}

}  // namespace ombrisa
