/*
 * Keeps a page's response cookies within the run's memory budget: every change to a cookie's text
 * goes through charge_response_text before it is stored. A cookie holds either one value or a list
 * of keyed values. Setting a key empties the value, and setting the value drops the keys.
 * ensure_response_cookie creates each cookie, records its name in creation order, and undoes both
 * the entry and its charge if an insertion throws.
 */
#include "objects/response_cookies.h"

#include <new>

#include "kel/run_memory.h"
#include "runtime/response_text.h"
#include "text/ascii_case.h"

namespace ombrisa {

void charge_response_text(size_t before, size_t now) {
  if (now > before) {
    // Charged before the caller stores anything, so a refused charge throws while the field still
    // holds its old text.
    if (!RunMemoryCharge(now - before)) throw std::bad_alloc();
  } else if (before > now) {
    RunMemoryGive(before - now);
  }
}

void store_response_text(std::string& field, std::string value) {
  charge_response_text(field.size(), value.size());
  field = std::move(value);
}

void set_cookie_key(ResponseCookie& cookie, const std::string& key, std::string value) {
  store_response_text(cookie.value, std::string());
  for (auto& entry : cookie.keyed)
    if (ascii_case_equal(entry.first, key)) {
      store_response_text(entry.second, std::move(value));
      return;
    }
  // A new key is charged as a record plus its two texts; key "a" with value "xy" charges 96 + 1 +
  // 2 = 99 bytes.
  charge_response_text(0, kResponseEntryBytes + key.size() + value.size());
  cookie.keyed.emplace_back(key, std::move(value));
}

void set_cookie_value(ResponseCookie& cookie, std::string value) {
  size_t keys = 0;
  // Adds up what set_cookie_key charged for the keys. The amount is given back only after the new
  // value is stored, so if that store throws, the keys stay in place and stay charged.
  for (const auto& [key, text] : cookie.keyed) keys += kResponseEntryBytes + key.size() + text.size();
  store_response_text(cookie.value, std::move(value));
  cookie.keyed.clear();
  charge_response_text(keys, 0);
}

std::string sanitize_cookie_name(const std::string& name) { return trim_and_remove(name, "\r\n;="); }

std::string sanitize_cookie_value(const std::string& value) { return trim_and_remove(value, "\r\n"); }

std::string sanitize_cookie_attribute(const std::string& text) { return trim_and_remove(text, "\r\n;"); }

ResponseCookie* ensure_response_cookie(ResponseCookieMap* cookies, ResponseCookieOrder* order,
                                       const std::string& name) {
  if (!cookies || !order || name.empty()) return nullptr;
  if (auto found = cookies->find(name); found != cookies->end()) return &found->second;
  // The record, and its name three times: the key, the order, the cookie's own.
  const size_t charged = kResponseEntryBytes + sizeof(ResponseCookie) + 3 * name.size();
  charge_response_text(0, charged);
  try {
    auto it = cookies->try_emplace(name).first;
    it->second.name = name;
    try {
      order->push_back(name);
    } catch (...) {
      cookies->erase(it);
      throw;
    }
    return &it->second;
  } catch (...) {
    // Either insertion failing gives back the whole charge; the inner catch has already removed
    // the map entry.
    charge_response_text(charged, 0);
    throw;
  }
}

}  // namespace ombrisa
