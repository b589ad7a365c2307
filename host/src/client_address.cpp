#include "host/src/client_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "host/src/chain_shared.h"
#include "httpserv/ascii.h"

namespace {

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
  while (ascii_is_blank(*value)) ++value;
  size_t length = std::strlen(value);
  while (length > 0 && ascii_is_blank(value[length - 1])) --length;
  if (length >= capacity) return false;
  std::memcpy(out, value, length);
  out[length] = 0;
  return true;
}

// A port a proxy names in a header: 1 to 65535 in plain digits; 0 for none.
uint16_t port_header(const CHttpRequest* request, const char* name) {
  const char* header = single_header(request, name);
  char text[8];
  if (!header || !trimmed_value(header, text, sizeof text) || !*text) return 0;
  unsigned port = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    port = port * 10 + static_cast<unsigned>(*p - '0');
  }
  return port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

}  // namespace

namespace {

// The peers a range trusts among IPv4 addresses (peers are IPv4), as an
// interval; false when it trusts none of them.
bool ipv4_interval(const ProxyRange& range, uint64_t* first, uint64_t* last) {
  static const uint8_t kMapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
  if (range.prefix <= 96) {
    // Trusts all of ::ffff:0.0.0.0/96 or none of it.
    if (!in_range(range, kMapped)) return false;
    *first = 0;
    *last = 0xFFFFFFFFu;
    return true;
  }
  if (!is_mapped_ipv4(range.address)) return false;
  uint32_t v4 = 0;
  for (int i = 12; i < 16; ++i) v4 = v4 << 8 | range.address[i];
  const unsigned host_bits = 128 - range.prefix;
  const uint64_t size = uint64_t{1} << host_bits;
  *first = v4 & ~(size - 1);
  *last = *first + size - 1;
  return true;
}

// Whether the ranges together trust every IPv4 peer: then any client could
// name its own address and scheme.
bool trusts_every_peer(const TrustedProxies& proxies) {
  struct Interval {
    uint64_t first, last;
  } intervals[HOST_TRUSTED_PROXY_MAX];
  unsigned n = 0;
  for (unsigned i = 0; i < proxies.count; ++i)
    if (ipv4_interval(proxies.ranges[i], &intervals[n].first, &intervals[n].last)) ++n;
  std::sort(intervals, intervals + n, [](const Interval& a, const Interval& b) { return a.first < b.first; });
  uint64_t covered = 0;  // every address below this is trusted
  for (unsigned i = 0; i < n && intervals[i].first <= covered; ++i)
    covered = std::max(covered, intervals[i].last + 1);
  return covered > 0xFFFFFFFFu;
}

}  // namespace

bool parse_trusted_proxies(const char* text, TrustedProxies* out, const char** why) {
  out->count = 0;
  if (why) *why = nullptr;
  if (!text) return true;
  const char* p = text;
  while (ascii_is_blank(*p)) ++p;
  if (!*p) return true;  // nothing given: no proxy
  // Comma-separated elements, each holding addresses and ranges split by blanks.
  for (;;) {
    bool element_empty = true;
    for (;;) {
      while (ascii_is_blank(*p)) ++p;
      if (!*p || *p == ',') break;
      const char* item = p;
      while (*p && *p != ',' && !ascii_is_blank(*p)) ++p;
      if (out->count == HOST_TRUSTED_PROXY_MAX) return false;
      if (!read_range(item, static_cast<size_t>(p - item), &out->ranges[out->count])) return false;
      ++out->count;
      element_empty = false;
    }
    if (element_empty) {
      if (why) *why = "an element of the list is empty";
      return false;
    }
    if (!*p) break;
    ++p;  // the comma
  }
  if (trusts_every_peer(*out)) {
    if (why)
      *why =
          "it trusts every peer, so any client's X-Real-IP and X-Forwarded-Proto would become its address and "
          "scheme; name the proxies' own addresses";
    return false;
  }
  return true;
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
  out->server_port = 0;
  out->port = 0;
  out->proxied = false;
  out->named = false;
  if (!context) {
    std::strcpy(out->text, "0.0.0.0");
    return;
  }
  char peer[INET_ADDRSTRLEN];
  ipv4_text(context->peer.sin_addr, peer);
  std::memcpy(out->text, peer, sizeof peer);
  out->port = ntohs(context->peer.sin_port);
  const CHttpRequest* request = context->request;
  if (proxies.count == 0 || !request) return;
  uint8_t address[16];
  map_ipv4(context->peer.sin_addr, address);
  if (!proxy_trusted(proxies, address)) return;
  // The proxy's own port is no port of the client's.
  out->port = port_header(request, "X-Real-Port");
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
  out->server_port = port_header(request, "X-Forwarded-Port");
  if (out->server_port == 0) out->server_port = out->https ? 443 : 80;
}
