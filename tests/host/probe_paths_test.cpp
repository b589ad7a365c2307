// The health and status paths the host answers itself: health for anyone,
// status only for loopback and the listed addresses, as the client behind a
// trusted proxy is named, never the proxy itself.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "host/src/host_config.h"
#include "host/src/request_state.h"
#include "host_fixture.h"
#include "row_name.h"

namespace {

using host_test::FakeConnection;

// Tests the host's built-in health and status answers. A parameterised table checks how
// status_client_allowed combines the trusted proxy list, the status allow list, the peer address
// and X-Real-IP. The ProbeChain fixture puts handle_probe in front of the path and static
// handlers, so probe paths are answered before any file lookup. Its tests check the exact health
// reply, the status counters, the 404 for unlisted clients, and that clearing the configured paths
// turns the probes off.
struct AllowCase {
  const char* name;
  const char* trusted;  // HALVERN_TRUSTED_PROXIES
  const char* allow;    // HALVERN_STATUS_ALLOW
  // Dotted IPv4 text: inet_pton below must accept it, so IPv6 clients can only appear through
  // real_ip.
  const char* peer;
  const char* real_ip;  // X-Real-IP, or null
  bool allowed;
};

class StatusClients : public testing::TestWithParam<AllowCase> {};

TEST_P(StatusClients, AreLoopbackOrListedAsTheProxyNamesThem) {
  const AllowCase& c = GetParam();
  // host_config is global, so each row starts from defaults and no earlier row's lists carry over.
  host_config_defaults(&host_config);
  ASSERT_TRUE(parse_trusted_proxies(c.trusted, &host_config.trusted_proxies));
  // The allow list goes through the same parser as the proxy list, so it takes CIDR ranges, and an
  // empty string must parse successfully.
  ASSERT_TRUE(parse_trusted_proxies(c.allow, &host_config.status_allow));
  FakeConnection conn;
  std::string head = "GET /halv-status HTTP/1.1\r\nHost: t\r\n";
  if (c.real_ip) head += std::string("X-Real-IP: ") + c.real_ip + "\r\n";
  ASSERT_TRUE(conn.load(head + "\r\n"));
  ASSERT_EQ(inet_pton(AF_INET, c.peer, &conn.context.peer.sin_addr), 1);
  EXPECT_EQ(status_client_allowed(&conn.context), c.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Clients, StatusClients,
    testing::Values(AllowCase{"LoopbackDirect", "", "", "127.0.0.1", nullptr, true},
                    AllowCase{"AnyLoopbackAddress", "", "", "127.0.0.3", nullptr, true},
                    AllowCase{"OtherAddressDirect", "", "", "10.1.2.3", nullptr, false},
                    AllowCase{"OtherAddressListed", "", "10.0.0.0/8", "10.1.2.3", nullptr, true},
                    AllowCase{"TheProxyItself", "127.0.0.1", "", "127.0.0.1", nullptr, false},
                    AllowCase{"AVisitorThroughTheProxy", "127.0.0.1", "", "127.0.0.1", "203.0.113.9", false},
                    AllowCase{"ALocalClientThroughTheProxy", "127.0.0.1", "", "127.0.0.1", "127.0.0.1", true},
                    AllowCase{"AListedClientThroughTheProxy", "127.0.0.1", "192.0.2.7", "127.0.0.1", "192.0.2.7",
                              true},
                    AllowCase{"IPv6LoopbackThroughTheProxy", "127.0.0.1", "", "127.0.0.1", "::1", true},
                    AllowCase{"AForgedHeaderFromAnUntrustedPeer", "127.0.0.1", "", "10.0.0.9", "127.0.0.1", false}),
    row_name);

// Each handler holds the address of the next, so a request falls from probe to path to static and
// then to not found.
class ProbeChain : public testing::Test {
protected:
  void SetUp() override {
    host_config_defaults(&host_config);
    host_config.request_log = false;
    host_config.health_path = "/halv-health";
    host_config.status_path = "/halv-status";
    // The docroot is the temporary directory, so any path the probes do not claim is an ordinary
    // missing file.
    std::snprintf(host_config.docroot, sizeof host_config.docroot, "%s", root_.path.c_str());
    std::snprintf(host_config.docroot_slash, sizeof host_config.docroot_slash, "%s/", root_.path.c_str());
  }
  // Restores the defaults so the global config does not keep this fixture's paths or docroot for
  // later tests.
  void TearDown() override { host_config_defaults(&host_config); }

  std::string run(const std::string& head) {
    EXPECT_TRUE(conn_.load(head)) << head;
    handle_keepalive(&probe_, &conn_.context);
    return conn_.output;
  }

  host_test::TempDir root_;
  FakeConnection conn_;
  CHttpHandler static_{handle_static, &CHttpServ_not_found};
  CHttpHandler path_{handle_path, &static_};
  CHttpHandler probe_{handle_probe, &path_};
};

TEST_F(ProbeChain, HealthAnswersOkWithoutAPageOrASession) {
  const std::string answer = run("GET /halv-health HTTP/1.1\r\nHost: t\r\n\r\n");
  EXPECT_EQ(answer,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 3\r\nCache-Control: "
            "no-store\r\nConnection: keep-alive\r\n\r\nok\n");
  // A HEAD request gets headers but no body, and the query string does not stop the path from
  // matching.
  EXPECT_EQ(run("HEAD /halv-health?probe=1 HTTP/1.1\r\nHost: t\r\n\r\n").find("\r\n\r\nok"), std::string::npos);
  EXPECT_EQ(run("POST /halv-health HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n").rfind("HTTP/1.1 405 ", 0), 0u);
  // Only the path itself: a longer one is an ordinary (missing) file.
  EXPECT_EQ(run("GET /halv-healthz HTTP/1.1\r\nHost: t\r\n\r\n").rfind("HTTP/1.1 404 ", 0), 0u);
  // Matching ignores the query but not a further path segment.
  EXPECT_TRUE(is_probe_path("/halv-health?x=1"));
  EXPECT_FALSE(is_probe_path("/halv-health/x"));
}

TEST_F(ProbeChain, StatusShowsTheCountersToALocalClientAndNotFoundToOthers) {
  // The fixture connection's default peer passes the client check, so this first request gets the
  // counters.
  const std::string answer = run("GET /halv-status HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
  EXPECT_EQ(body.rfind("halvern " HALV_VERSION "\n", 0), 0u) << body;
  for (const char* line : {"\npid: ", "\nrequests: ", "\npages_running: 0\n", "\npages_queued: 0\n",
                           "\nsessions: 0\n", "\ndatabase_connections: ", "\nmemory_resident_bytes: "})
    EXPECT_NE(body.find(line), std::string::npos) << line << " in " << body;

  // Loads the request directly instead of calling run, so the peer can be changed before handling.
  ASSERT_TRUE(conn_.load("GET /halv-status HTTP/1.1\r\nHost: t\r\n\r\n"));
  conn_.context.peer.sin_addr.s_addr = htonl(0x0A000001);  // 10.0.0.1
  handle_keepalive(&probe_, &conn_.context);
  // An unlisted client gets the same 404 as a missing file, which hides that the status path
  // exists.
  EXPECT_EQ(conn_.output.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << conn_.output;
}

TEST_F(ProbeChain, UnsetPathsAreOrdinaryPaths) {
  // With both paths null, neither is a probe, and the requests fall through to the static handler.
  host_config.health_path = nullptr;
  host_config.status_path = nullptr;
  EXPECT_EQ(run("GET /halv-health HTTP/1.1\r\nHost: t\r\n\r\n").rfind("HTTP/1.1 404 ", 0), 0u);
  EXPECT_FALSE(is_probe_path("/halv-status"));
}

}  // namespace
