#include "host/src/client_address.h"

#include <arpa/inet.h>

#include <cstring>

#include "host/src/chain_shared.h"
#include "httpserv/ascii.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

void map_ipv4(const in_addr& v4, uint8_t* out) {
  std::memset(out, 0, 10);
  out[10] = out[11] = 0xFF;
  std::memcpy(out + 12, &v4, 4);
}

bool is_mapped_ipv4(const uint8_t* address) {
  static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::memcmp(address, prefix, 12) == 0;
}

// One IP literal, the whole of `text`: true with its 16-byte form and whether
// it was written as IPv4.
bool read_address(const char* text, uint8_t* out, bool* ipv4) {
  in_addr v4{};
  if (inet_pton(AF_INET, text, &v4) == 1) {
    map_ipv4(v4, out);
    *ipv4 = true;
    return true;
  }
  *ipv4 = false;
  return inet_pton(AF_INET6, text, out) == 1;
}

bool read_range(const char* item, size_t length, ProxyRange* range) {
  char text[INET6_ADDRSTRLEN + 8];
  if (length == 0 || length >= sizeof text) return false;
  std::memcpy(text, item, length);
  text[length] = 0;
  char* slash = std::strchr(text, '/');
  if (slash) *slash = 0;
  bool ipv4 = false;
  if (!read_address(text, range->address, &ipv4)) return false;
  const unsigned width = ipv4 ? 32 : 128;
  unsigned prefix = width;
  if (slash) {
    const char* digits = slash + 1;
    if (!*digits || std::strlen(digits) > 3) return false;
    prefix = 0;
    for (const char* p = digits; *p; ++p) {
      if (*p < '0' || *p > '9') return false;
      prefix = prefix * 10 + static_cast<unsigned>(*p - '0');
    }
    if (prefix > width) return false;
  }
  range->prefix = ipv4 ? prefix + 96 : prefix;
  return true;
}

bool in_range(const ProxyRange& range, const uint8_t* address) {
  const unsigned whole = range.prefix / 8;
  if (std::memcmp(range.address, address, whole) != 0) return false;
  const unsigned rest = range.prefix % 8;
  if (rest == 0) return true;
  const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
  return (range.address[whole] & mask) == (address[whole] & mask);
}

// The value of the one header named `name`; null when it is absent or repeated.
const char* single_header(const CHttpRequest* request, const char* name) {
  const char* found = nullptr;
  for (int i = 0; i < request->header_count; ++i) {
    if (!ascii_iequals(request->header_names[i], name)) continue;
    if (found) return nullptr;
    found = request->header_values[i];
  }
  return found;
}

// The header's value without the blanks around it, into `out`; false when
// it does not fit.
bool trimmed_value(const char* value, char* out, size_t capacity) {
  while (is_blank(*value)) ++value;
  size_t length = std::strlen(value);
  while (length > 0 && is_blank(value[length - 1])) --length;
  if (length >= capacity) return false;
  std::memcpy(out, value, length);
  out[length] = 0;
  return true;
}

}  // namespace

bool parse_trusted_proxies(const char* text, TrustedProxies* out) {
  out->count = 0;
  if (!text) return true;
  const char* p = text;
  for (;;) {
    while (*p == ',' || is_blank(*p)) ++p;
    if (!*p) return true;
    const char* item = p;
    while (*p && *p != ',' && !is_blank(*p)) ++p;
    if (out->count == HOST_TRUSTED_PROXY_MAX) return false;
    if (!read_range(item, static_cast<size_t>(p - item), &out->ranges[out->count])) return false;
    ++out->count;
  }
}

bool proxy_trusted(const TrustedProxies& proxies, const uint8_t* address) {
  for (unsigned i = 0; i < proxies.count; ++i)
    if (in_range(proxies.ranges[i], address)) return true;
  return false;
}

bool address_listed(const TrustedProxies& ranges, const char* text) {
  uint8_t address[16];
  bool ipv4 = false;
  return text && read_address(text, address, &ipv4) && proxy_trusted(ranges, address);
}

void client_address(const TrustedProxies& proxies, const CContext* context, ClientAddress* out) {
  out->https = false;
  out->proxied = false;
  out->named = false;
  if (!context) {
    std::strcpy(out->text, "0.0.0.0");
    return;
  }
  char peer[INET_ADDRSTRLEN];
  ipv4_text(context->peer.sin_addr, peer);
  std::memcpy(out->text, peer, sizeof peer);
  const CHttpRequest* request = context->request;
  if (proxies.count == 0 || !request) return;
  uint8_t address[16];
  map_ipv4(context->peer.sin_addr, address);
  if (!proxy_trusted(proxies, address)) return;
  out->proxied = true;

  char value[INET6_ADDRSTRLEN + 1];
  const char* real_ip = single_header(request, "X-Real-IP");
  bool ipv4 = false;
  if (real_ip && trimmed_value(real_ip, value, sizeof value) && read_address(value, address, &ipv4)) {
    out->named = true;
    // Written as the address's own text: an IPv4-mapped one as IPv4.
    if (is_mapped_ipv4(address)) {
      in_addr v4{};
      std::memcpy(&v4, address + 12, 4);
      ipv4_text(v4, peer);
      std::memcpy(out->text, peer, sizeof peer);
    } else {
      inet_ntop(AF_INET6, address, out->text, sizeof out->text);
    }
  }
  const char* proto = single_header(request, "X-Forwarded-Proto");
  char scheme[8];
  out->https = proto && trimmed_value(proto, scheme, sizeof scheme) && ascii_iequals(scheme, "https");
}
