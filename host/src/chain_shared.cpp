// What the links of the handler chain share: the page route test and the
// peer address text.
#include "host/src/chain_shared.h"

#include <cstdint>
#include <cstring>

#include "host/src/host_config.h"
#include "httpserv/ascii.h"

CHttpPageRoute page_route(const char* url_path) {
  if (!url_path || !*url_path) return CHttpPageRoute::Other;
  const size_t length = std::strlen(url_path);
  if (host_config.route_no_extension) {
    const char* slash = std::strrchr(url_path, '/');
    const char* last = slash ? slash + 1 : url_path;
    if (*last && !std::strchr(last, '.')) return CHttpPageRoute::Page;
  }
  const char* p = host_config.routed_extensions;
  while (*p) {
    const char* comma = std::strchr(p, ',');
    const size_t item = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
    if (item >= 1 && item <= 63 && item <= length && ascii_iequals_n(url_path + length - item, p, item))
      return CHttpPageRoute::Page;
    if (!comma) break;
    p = comma + 1;
  }
  return CHttpPageRoute::Other;
}

// By hand: inet_ntop took two thousand instructions of every page request.
void ipv4_text(in_addr address, char (&out)[INET_ADDRSTRLEN]) {
  const uint32_t value = ntohl(address.s_addr);
  size_t n = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const uint32_t octet = (value >> shift) & 0xFF;
    if (octet >= 100) out[n++] = static_cast<char>('0' + octet / 100);
    if (octet >= 10) out[n++] = static_cast<char>('0' + octet / 10 % 10);
    out[n++] = static_cast<char>('0' + octet % 10);
    if (shift != 0) out[n++] = '.';
  }
  out[n] = '\0';
}
