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

struct ListCase {
  const char* name;
  std::string text;
  int count;  // -1: refused
};

class TrustedProxyList : public ::testing::TestWithParam<ListCase> {};

TEST_P(TrustedProxyList, ReadsOrRefuses) {
  TrustedProxies proxies{};
  const bool read = parse_trusted_proxies(GetParam().text.c_str(), &proxies);
  EXPECT_EQ(read, GetParam().count >= 0);
  if (read) {
    EXPECT_EQ(static_cast<int>(proxies.count), GetParam().count);
  }
}

std::string many_entries(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "10.0.0." + std::to_string(i) + ",";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrustedProxyList,
    ::testing::Values(ListCase{"empty", "", 0}, ListCase{"blanks_and_commas", " , ,", 0},
                      ListCase{"one_ipv4", "127.0.0.1", 1},
                      ListCase{"ranges_and_ipv6", "10.0.0.0/8, 192.168.1.0/24 ::1 2001:db8::/32", 4},
                      ListCase{"whole_ipv4_space", "0.0.0.0/0", 1}, ListCase{"mapped_ipv6", "::ffff:10.1.2.3", 1},
                      ListCase{"most_entries", many_entries(64), 64},
                      ListCase{"too_many_entries", many_entries(65), -1}, ListCase{"host_name", "localhost", -1},
                      ListCase{"ipv4_prefix_too_long", "10.0.0.0/33", -1},
                      ListCase{"ipv6_prefix_too_long", "::1/129", -1}, ListCase{"empty_prefix", "10.0.0.0/", -1},
                      ListCase{"signed_prefix", "10.0.0.0/+8", -1}, ListCase{"short_ipv4", "10.1", -1},
                      ListCase{"wildcard", "*", -1}, ListCase{"one_bad_among_good", "127.0.0.1, 300.1.1.1", -1}),
    row_name);

struct ClientCase {
  const char* name;
  const char* trusted;
  const char* peer;
  std::vector<std::pair<const char*, const char*>> headers;
  const char* address;  // what REMOTE_ADDR and the log show
  bool https;
};

class ClientBehindProxy : public ::testing::TestWithParam<ClientCase> {};

TEST_P(ClientBehindProxy, TakesTheProxysWordOnlyFromATrustedPeer) {
  const ClientCase& c = GetParam();
  TrustedProxies proxies{};
  ASSERT_TRUE(parse_trusted_proxies(c.trusted, &proxies));
  // Header names and values as the head parser leaves them, in a buffer.
  std::vector<std::string> texts;
  for (const auto& [name, value] : c.headers) {
    texts.emplace_back(name);
    texts.emplace_back(value);
  }
  CHttpRequest request;
  request.header_count = static_cast<int>(c.headers.size());
  for (size_t i = 0; i < c.headers.size(); ++i) {
    request.header_names[i] = texts[2 * i].data();
    request.header_values[i] = texts[2 * i + 1].data();
  }
  CContext context{};
  context.request = &request;
  context.peer.sin_family = AF_INET;
  ASSERT_EQ(inet_pton(AF_INET, c.peer, &context.peer.sin_addr), 1);
  ClientAddress client;
  client_address(proxies, &context, &client);
  EXPECT_STREQ(client.text, c.address);
  EXPECT_EQ(client.https, c.https);
}

using H = std::vector<std::pair<const char*, const char*>>;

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

TEST(ClientBehindProxy, WithoutAContextTheLogSaysNoAddress) {
  TrustedProxies proxies{};
  ASSERT_TRUE(parse_trusted_proxies("0.0.0.0/0", &proxies));
  ClientAddress client;
  client_address(proxies, nullptr, &client);
  EXPECT_STREQ(client.text, "0.0.0.0");
  EXPECT_FALSE(client.https);
}

}  // namespace
