// The client behind a trusted proxy: which peers are trusted, and what
// REMOTE_ADDR, HTTPS and the request log then take from the proxy's headers.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/src/client_address.h"
#include "row_name.h"

namespace {

// A count of -1 means parse_trusted_proxies must refuse the text. Otherwise the count must equal
// the number of entries it read.
struct ListCase {
  const char* name;
  std::string text;
  int count;        // -1: refused
  const char* why;  // the reason a refusal names, if it names one
};

// Both reasons are compared byte for byte with what the parser writes, so their wording is part of
// the contract.
constexpr const char* kEveryPeer =
    "it trusts every peer, so any client's X-Real-IP and X-Forwarded-Proto would become its address and scheme; "
    "name the proxies' own addresses";
constexpr const char* kEmpty = "an element of the list is empty";

class TrustedProxyList : public ::testing::TestWithParam<ListCase> {};

TEST_P(TrustedProxyList, ReadsOrRefuses) {
  const ListCase& c = GetParam();
  TrustedProxies proxies{};
  // The "unset" start value makes every row check that the parser writes why on each path. Rows
  // expect either nullptr or one of the reasons above, and "unset" matches neither.
  const char* why = "unset";
  const bool read = parse_trusted_proxies(c.text.c_str(), &proxies, &why);
  EXPECT_EQ(read, c.count >= 0);
  if (read) {
    // The entry count is only meaningful when the list was read.
    EXPECT_EQ(static_cast<int>(proxies.count), c.count);
  }
  EXPECT_STREQ(why, c.why);
}

std::string many_entries(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "10.0.0." + std::to_string(i) + ",";
  text.pop_back();  // no empty element at the end
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrustedProxyList,
    ::testing::Values(
        ListCase{"empty", "", 0, nullptr}, ListCase{"only_blanks", " \t ", 0, nullptr},
        ListCase{"one_ipv4", "127.0.0.1", 1, nullptr},
        ListCase{"ranges_and_ipv6", "10.0.0.0/8, 192.168.1.0/24 ::1 2001:db8::/32", 4, nullptr},
        ListCase{"mapped_ipv6", "::ffff:10.1.2.3", 1, nullptr},
        ListCase{"most_entries", many_entries(64), 64, nullptr},
        ListCase{"too_many_entries", many_entries(65), -1, nullptr}, ListCase{"host_name", "localhost", -1, nullptr},
        ListCase{"ipv4_prefix_too_long", "10.0.0.0/33", -1, nullptr},
        ListCase{"ipv6_prefix_too_long", "::1/129", -1, nullptr}, ListCase{"empty_prefix", "10.0.0.0/", -1, nullptr},
        ListCase{"signed_prefix", "10.0.0.0/+8", -1, nullptr}, ListCase{"short_ipv4", "10.1", -1, nullptr},
        ListCase{"wildcard", "*", -1, nullptr}, ListCase{"one_bad_among_good", "127.0.0.1, 300.1.1.1", -1, nullptr},
        // An empty element: a proxy left out by mistake, never "everyone".
        ListCase{"blanks_and_commas", " , ,", -1, kEmpty}, ListCase{"leading_comma", ",10.0.0.1", -1, kEmpty},
        ListCase{"trailing_comma", "10.0.0.1, ", -1, kEmpty},
        ListCase{"double_comma", "10.0.0.1,,10.0.0.2", -1, kEmpty},
        ListCase{"blank_between_commas", "10.0.0.1, ,10.0.0.2", -1, kEmpty},
        // Every peer trusted, however the list says it: then the client's own headers name it.
        ListCase{"whole_ipv4_space", "0.0.0.0/0", -1, kEveryPeer},
        ListCase{"whole_ipv6_space", "::/0", -1, kEveryPeer},
        ListCase{"whole_mapped_space", "::ffff:0.0.0.0/96", -1, kEveryPeer},
        ListCase{"ipv6_range_holding_the_mapped_space", "::/64", -1, kEveryPeer},
        ListCase{"two_halves", "128.0.0.0/1 0.0.0.0/1", -1, kEveryPeer},
        ListCase{"overlapping_pieces", "0.0.0.0/2, 64.0.0.0/2, 96.0.0.0/3, 128.0.0.0/1", -1, kEveryPeer},
        ListCase{"all_but_the_last_address",
                 "0.0.0.0/1 128.0.0.0/2 192.0.0.0/3 224.0.0.0/4 240.0.0.0/5 "
                 "248.0.0.0/6 252.0.0.0/7 254.0.0.0/8 255.0.0.0/9 255.128.0.0/10 255.192.0.0/11 255.224.0.0/12 "
                 "255.240.0.0/13 255.248.0.0/14 255.252.0.0/15 255.254.0.0/16 255.255.0.0/17 255.255.128.0/18 "
                 "255.255.192.0/19 255.255.224.0/20 255.255.240.0/21 255.255.248.0/22 255.255.252.0/23 "
                 "255.255.254.0/24 255.255.255.0/25 255.255.255.128/26 255.255.255.192/27 255.255.255.224/28 "
                 "255.255.255.240/29 255.255.255.248/30 255.255.255.252/31 255.255.255.254",
                 32, nullptr},
        ListCase{"half_the_space", "0.0.0.0/1", 1, nullptr},
        ListCase{"ipv6_ranges_outside_the_mapped_space", "2000::/3 fc00::/7", 2, nullptr}),
    row_name);

struct ClientCase {
  const char* name;
  const char* trusted;
  const char* peer;
  std::vector<std::pair<const char*, const char*>> headers;
  const char* address;  // what REMOTE_ADDR and the log show
  bool https;
};

using H = std::vector<std::pair<const char*, const char*>>;

// The client of a request from `peer` (port 40000) with `headers`.
ClientAddress client_of(const char* trusted, const char* peer, const H& headers) {
  ClientAddress client{};
  TrustedProxies proxies{};
  // EXPECT rather than ASSERT is used because this helper returns a value, so a list that fails to
  // parse still runs with no proxies.
  EXPECT_TRUE(parse_trusted_proxies(trusted, &proxies));
  // Header names and values as the head parser leaves them, in a buffer.
  std::vector<std::string> texts;
  for (const auto& [name, value] : headers) {
    texts.emplace_back(name);
    texts.emplace_back(value);
  }
  CHttpRequest request;
  request.header_count = static_cast<int>(headers.size());
  for (size_t i = 0; i < headers.size(); ++i) {
    request.header_names[i] = texts[2 * i].data();
    request.header_values[i] = texts[2 * i + 1].data();
  }
  CContext context{};
  context.request = &request;
  // The peer is always IPv4 with port 40000. That port is the REMOTE_PORT expected whenever no
  // trusted proxy reports one.
  context.peer.sin_family = AF_INET;
  context.peer.sin_port = htons(40000);
  // inet_pton returns 1 only for a well-formed dotted IPv4 address. Any other value means the
  // row's peer text is bad.
  EXPECT_EQ(inet_pton(AF_INET, peer, &context.peer.sin_addr), 1);
  client_address(proxies, &context, &client);
  return client;
}

class ClientBehindProxy : public ::testing::TestWithParam<ClientCase> {};

TEST_P(ClientBehindProxy, TakesTheProxysWordOnlyFromATrustedPeer) {
  const ClientCase& c = GetParam();
  ClientAddress client = client_of(c.trusted, c.peer, c.headers);
  EXPECT_STREQ(client.text, c.address);
  EXPECT_EQ(client.https, c.https);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientBehindProxy,
    ::testing::Values(
        ClientCase{"no_proxy_trusted", "", "127.0.0.1",
                   H{{"X-Real-IP", "203.0.113.7"}, {"X-Forwarded-Proto", "https"}}, "127.0.0.1", false},
        ClientCase{"untrusted_peer_forges_both", "10.0.0.1", "127.0.0.1",
                   H{{"X-Real-IP", "127.0.0.1"}, {"X-Forwarded-Proto", "https"}}, "127.0.0.1", false},
        ClientCase{"trusted_peer", "127.0.0.1", "127.0.0.1",
                   H{{"x-real-ip", "203.0.113.7"}, {"X-Forwarded-Proto", "https"}}, "203.0.113.7", true},
        ClientCase{"trusted_range", "10.0.0.0/8", "10.20.30.40", H{{"X-Real-IP", " 198.51.100.2 "}}, "198.51.100.2",
                   false},
        ClientCase{"just_outside_the_range", "10.0.0.0/31", "10.0.0.2", H{{"X-Real-IP", "198.51.100.2"}}, "10.0.0.2",
                   false},
        ClientCase{"mapped_entry_matches_ipv4_peer", "::ffff:127.0.0.0/104", "127.0.0.9",
                   H{{"X-Real-IP", "2001:db8::1"}}, "2001:db8::1", false},
        ClientCase{"mapped_client_written_as_ipv4", "127.0.0.1", "127.0.0.1", H{{"X-Real-IP", "::ffff:192.0.2.5"}},
                   "192.0.2.5", false},
        ClientCase{"client_list_is_not_one_address", "127.0.0.1", "127.0.0.1",
                   H{{"X-Real-IP", "192.0.2.5, 192.0.2.6"}}, "127.0.0.1", false},
        ClientCase{"client_is_a_name", "127.0.0.1", "127.0.0.1", H{{"X-Real-IP", "example.com"}}, "127.0.0.1",
                   false},
        ClientCase{"client_twice", "127.0.0.1", "127.0.0.1",
                   H{{"X-Real-IP", "192.0.2.5"}, {"X-Real-IP", "192.0.2.6"}}, "127.0.0.1", false},
        ClientCase{"no_client_header", "127.0.0.1", "127.0.0.1", H{{"X-Forwarded-Proto", "HTTPS"}}, "127.0.0.1",
                   true},
        ClientCase{"plain_http_proxied", "127.0.0.1", "127.0.0.1", H{{"X-Forwarded-Proto", "http"}}, "127.0.0.1",
                   false},
        ClientCase{"scheme_twice", "127.0.0.1", "127.0.0.1",
                   H{{"X-Forwarded-Proto", "https"}, {"X-Forwarded-Proto", "https"}}, "127.0.0.1", false},
        ClientCase{"scheme_list", "127.0.0.1", "127.0.0.1", H{{"X-Forwarded-Proto", "https, http"}}, "127.0.0.1",
                   false}),
    row_name);

struct PortCase {
  const char* name;
  const char* trusted;
  H headers;
  uint16_t server_port;  // SERVER_PORT as the proxy reports it; 0: the connection's
  uint16_t port;         // REMOTE_PORT; 0: empty
};

class PortsBehindProxy : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortsBehindProxy, AreThePeersUnlessATrustedProxyReportsThem) {
  const PortCase& c = GetParam();
  ClientAddress client = client_of(c.trusted, "127.0.0.1", c.headers);
  EXPECT_EQ(client.server_port, c.server_port);
  EXPECT_EQ(client.port, c.port);
}

// From an untrusted peer, server_port stays 0 and REMOTE_PORT is the connection's 40000. From a
// trusted peer, SERVER_PORT comes from a valid X-Forwarded-Port, otherwise from the scheme (443
// for https, 80 otherwise). REMOTE_PORT is empty unless X-Real-Port is valid. Zero, 65536, "80x",
// "-1" and a repeated header are all rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, PortsBehindProxy,
    ::testing::Values(
        PortCase{"direct", "", H{}, 0, 40000},
        PortCase{"untrusted_peer_forges_ports", "10.0.0.1", H{{"X-Forwarded-Port", "8443"}, {"X-Real-Port", "9"}}, 0,
                 40000},
        PortCase{"https_by_its_scheme", "127.0.0.1", H{{"X-Forwarded-Proto", "https"}}, 443, 0},
        PortCase{"http_by_its_scheme", "127.0.0.1", H{}, 80, 0},
        PortCase{"reported_ports", "127.0.0.1", H{{"X-Forwarded-Port", " 8443 "}, {"X-Real-Port", "51000"}}, 8443,
                 51000},
        PortCase{"port_zero_is_none", "127.0.0.1", H{{"X-Forwarded-Port", "0"}, {"X-Real-Port", "0"}}, 80, 0},
        PortCase{"port_past_the_range", "127.0.0.1", H{{"X-Forwarded-Port", "65536"}}, 80, 0},
        PortCase{"port_not_a_number", "127.0.0.1", H{{"X-Forwarded-Port", "80x"}, {"X-Real-Port", "-1"}}, 80, 0},
        PortCase{"port_twice", "127.0.0.1", H{{"X-Real-Port", "1"}, {"X-Real-Port", "2"}}, 80, 0}),
    row_name);

TEST(ClientBehindProxy, WithoutAContextTheLogSaysNoAddress) {
  TrustedProxies proxies{};
  ASSERT_TRUE(parse_trusted_proxies("127.0.0.0/8", &proxies));
  // client is left uninitialised on purpose, so the checks also show that client_address writes
  // text and https itself when there is no context.
  ClientAddress client;
  client_address(proxies, nullptr, &client);
  EXPECT_STREQ(client.text, "0.0.0.0");
  EXPECT_FALSE(client.https);
}

}  // namespace
