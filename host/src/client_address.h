// Who a request comes from, as pages (REMOTE_ADDR, REMOTE_PORT, HTTPS,
// SERVER_PORT) and the request log see it: the connection's peer, or, when the
// peer is a proxy the operator trusts (HALVERN_TRUSTED_PROXIES), the client
// that proxy names in X-Real-IP and X-Real-Port and the scheme and port it
// names in X-Forwarded-Proto and X-Forwarded-Port. From any other peer those
// headers change nothing: anyone can send them.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "httpserv/httpserv.h"

enum { HOST_TRUSTED_PROXY_MAX = 64 };

// An address or range; IPv4 is kept in its IPv4-mapped IPv6 form (prefix +96),
// so that an IPv4 peer and a mapped one match the same entries.
struct ProxyRange {
  uint8_t address[16];
  unsigned prefix;
};

struct TrustedProxies {
  ProxyRange ranges[HOST_TRUSTED_PROXY_MAX];
  unsigned count;
};

// A list of IP addresses and CIDR ranges, split at commas and blanks; empty
// (or blanks) trusts nobody. False for an entry that does not read, too
// many, an empty element between commas, or ranges that together trust every
// peer (0.0.0.0/0, ::/0); `why` then names the last two.
bool parse_trusted_proxies(const char* text, TrustedProxies* out, const char** why = nullptr);
// `address`: 16 bytes, IPv4 in its mapped form.
bool proxy_trusted(const TrustedProxies& proxies, const uint8_t* address);

struct ClientAddress {
  char text[INET6_ADDRSTRLEN];
  bool https;
  // Behind a trusted proxy, the port the client used (X-Forwarded-Port,
  // else 443 or 80 by scheme); 0: the connection's own.
  uint16_t server_port;
  // The client's port: the peer's, or behind a trusted proxy its
  // X-Real-Port (0 when it sends none).
  uint16_t port;
  bool proxied;  // the peer is a trusted proxy
  bool named;    // and `text` is the client its X-Real-IP named, not the proxy itself
};

// The client of `context` (null: "0.0.0.0", no HTTPS, no ports).
void client_address(const TrustedProxies& proxies, const CContext* context, ClientAddress* out);
// Whether the address written in `text` (IPv4 or IPv6) lies in one of the ranges.
bool address_listed(const TrustedProxies& ranges, const char* text);
