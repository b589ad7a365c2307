/*
 * Tests the C entry points that format a runtime's metrics, store and fetch application variables,
 * enforce the session configuration's byte budget for those variables, and take the application
 * lock. Each test works on the fixture's runtime `rt`. Some tests set counters or feature tables
 * on it directly, then read them back through the API or through format_metrics. Results are 0 for
 * success, -1 for a null or zero-size argument or an unlock by a non-owner, -2 for an unknown
 * name, and -4 for a write over the budget.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "runtime/ombrisa_api.h"
#include "runtime/runtime.h"
#include "runtime_fixture.h"

namespace ombrisa {
namespace {

using namespace std::chrono_literals;

// Adds nothing, so each test shares RuntimeFixture's setup and its `rt`.
class StateApi : public RuntimeFixture {};

// Reports a fixed rule count, so the metrics sums can be checked without building real rules.
class CountedTable : public ApplicationFeatureTable {
public:
  explicit CountedTable(size_t n) : n_(n) {}
  size_t rule_count() const override { return n_; }

private:
  size_t n_;
};

// The exact text a new runtime produces, in its line order; the length check below shows the
// reported length leaves out the terminating NUL.
const char kFreshMetrics[] =
    "total_requests=0\n"
    "success_requests=0\n"
    "failed_requests=0\n"
    "backpressure_rejects=0\n"
    "queue_wait_ms_total=0\n"
    "session_created=0\n"
    "session_reused=0\n"
    "session_rejected=0\n"
    "active_requests=0\n"
    "active_sessions_current_generation=0\n"
    "max_active_requests=64\n"
    "configured_max_active_requests=64\n"
    "iis_processor_thread_max_limit=0\n"
    "request_queue_max=3000\n"
    "queue_timeout_ms=0\n"
    "queue_connection_test_time_ms=3000\n"
    "iis_cache_disk_template_cache_directory_has=0\n"
    "iis_cache_disk_template_cache_directory=\n"
    "queued_requests=0\n"
    "max_pool_per_page=16\n"
    "application_feature_count=0\n"
    "application_auth_rule_count=0\n"
    "application_route_rule_count=0\n";

TEST_F(StateApi, MetricsOfAFreshRuntime) {
  char buf[2048];
  uint32_t len = 0;
  ASSERT_EQ(Ombrisa_RuntimeGetMetrics(rt, buf, sizeof buf, &len), 0);
  EXPECT_STREQ(buf, kFreshMetrics);
  EXPECT_EQ(len, std::strlen(kFreshMetrics));
}

TEST_F(StateApi, MetricsReflectCountersFeaturesAndCut) {
  rt->total_requests = 12;
  rt->session_rejected = 3;
  // The largest uint64_t value, to check that the total is printed whole rather than wrapped or
  // signed.
  rt->queue_wait_ms_total = 18446744073709551615ull;
  // The assertions below show that the first limit sets both max_active_requests and
  // configured_max_active_requests, and the second sets max_pool_per_page.
  Ombrisa_RuntimeSetLimits(rt, 2, 3);
  // Route tables of 4 and 1 rules sum to application_route_rule_count=5, and the session-access
  // table's 2 rules show up as application_auth_rule_count; there are three features in all.
  rt->application_features.push_back({kFeatureRoutes, std::make_shared<CountedTable>(4)});
  rt->application_features.push_back({kFeatureSessionAccess, std::make_shared<CountedTable>(2)});
  rt->application_features.push_back({kFeatureRoutes, std::make_shared<CountedTable>(1)});
  std::string text = rt->format_metrics();
  // rfind with position 0 returns 0 only when the text starts with this line.
  EXPECT_EQ(text.rfind("total_requests=12\n", 0), 0u);
  EXPECT_NE(text.find("queue_wait_ms_total=18446744073709551615\n"), std::string::npos);
  EXPECT_NE(text.find("session_rejected=3\n"), std::string::npos);
  EXPECT_NE(text.find("\nmax_active_requests=2\nconfigured_max_active_requests=2\n"), std::string::npos);
  EXPECT_NE(text.find("max_pool_per_page=3\n"), std::string::npos);
  EXPECT_NE(text.find("application_feature_count=3\napplication_auth_rule_count=2\n"
                      "application_route_rule_count=5\n"),
            std::string::npos);

  // Ten bytes hold 9 characters plus the NUL; truncation still returns 0, and len reports the 9
  // bytes copied.
  char small[10];
  uint32_t len = 99;
  ASSERT_EQ(Ombrisa_RuntimeGetMetrics(rt, small, sizeof small, &len), 0);
  EXPECT_EQ(len, 9u);
  EXPECT_STREQ(small, "total_req");
  // A zero-size buffer, a null length pointer and a null runtime each fail with -1.
  EXPECT_EQ(Ombrisa_RuntimeGetMetrics(rt, small, 0, &len), -1);
  EXPECT_EQ(Ombrisa_RuntimeGetMetrics(rt, small, sizeof small, nullptr), -1);
  EXPECT_EQ(Ombrisa_RuntimeGetMetrics(nullptr, small, sizeof small, &len), -1);
}

TEST_F(StateApi, ApplicationValues) {
  char buf[8];
  uint32_t len = 0;
  EXPECT_EQ(Ombrisa_ApplicationGetValue(rt, "k", buf, sizeof buf, &len), -2);
  EXPECT_EQ(Ombrisa_ApplicationSetValue(rt, "k", "a long value"), 0);
  // With an 8-byte buffer the value is cut to 7 characters, "a long ", plus the NUL.
  ASSERT_EQ(Ombrisa_ApplicationGetValue(rt, "k", buf, sizeof buf, &len), 0);
  EXPECT_STREQ(buf, "a long ");
  EXPECT_EQ(len, 7u);
  ASSERT_EQ(Ombrisa_ApplicationGetValue(rt, "K", buf, sizeof buf, &len), 0);  // in any case
  EXPECT_STREQ(buf, "a long ");
  EXPECT_EQ(Ombrisa_ApplicationGetValue(rt, "j", buf, sizeof buf, &len), -2);
  EXPECT_EQ(Ombrisa_ApplicationGetValue(rt, "k", nullptr, sizeof buf, &len), -1);
  EXPECT_EQ(Ombrisa_ApplicationGetValue(rt, nullptr, buf, sizeof buf, &len), -1);
  EXPECT_EQ(Ombrisa_ApplicationSetValue(rt, "k", nullptr), -1);
  EXPECT_EQ(Ombrisa_ApplicationSetValue(nullptr, "k", "v"), -1);

  // Rewriting a name keeps its first place.
  Ombrisa_ApplicationSetValue(rt, "second", "2");
  Ombrisa_ApplicationSetValue(rt, "k", "again");
  // with_contents runs the lambda on the variables and returns its result; order() lists names by
  // first insertion.
  std::vector<std::string> order = rt->application_state->with_contents(
      [](const ApplicationContents& c) { return c.order(); });
  EXPECT_EQ(order, (std::vector<std::string>{"k", "second"}));
}

// The session configuration carries the variables' budget: a write past it
// answers -4 and keeps the old value.
TEST_F(StateApi, ApplicationBudgetComesWithTheSessionConfig) {
  Ombrisa_SessionConfig config;
  Ombrisa_SessionConfigInit(&config);
  // The default budget is 64 MiB.
  EXPECT_EQ(config.application_max_bytes, 64ull << 20);
  config.application_max_bytes = 10;
  ASSERT_EQ(Ombrisa_RuntimeSetSessionConfig(rt, &config), 0);
  EXPECT_EQ(Ombrisa_ApplicationSetValue(rt, "k", "12345678"), 0);  // 1 + 8 bytes
  // 1 + 9 = 10 bytes exactly fills the budget, which is allowed.
  EXPECT_EQ(Ombrisa_ApplicationSetValue(rt, "k", "123456789"), 0);
  // 1 + 10 = 11 bytes is over 10, so the write fails and "123456789" stays.
  EXPECT_EQ(Ombrisa_ApplicationSetValue(rt, "k", "1234567890"), -4);
  // Even an empty value adds 1 byte for the name on top of the 10 already used, so the budget
  // covers all variables together.
  EXPECT_EQ(Ombrisa_ApplicationSetValue(rt, "j", ""), -4);
  char buf[16];
  uint32_t len = 0;
  ASSERT_EQ(Ombrisa_ApplicationGetValue(rt, "k", buf, sizeof buf, &len), 0);
  EXPECT_STREQ(buf, "123456789");
  EXPECT_EQ(Ombrisa_ApplicationGetValue(rt, "j", buf, sizeof buf, &len), -2);
  config.application_max_bytes = 0;  // no budget
  ASSERT_EQ(Ombrisa_RuntimeSetSessionConfig(rt, &config), 0);
  // With the budget at 0, a 1001-byte variable is accepted.
  EXPECT_EQ(Ombrisa_ApplicationSetValue(rt, "j", std::string(1000, 'x').c_str()), 0);
}

TEST_F(StateApi, ApplicationLockExcludesOtherThreadsOnly) {
  // Locking is reentrant for the owning thread.
  ASSERT_EQ(Ombrisa_ApplicationLock(rt), 0);
  ASSERT_EQ(Ombrisa_ApplicationLock(rt), 0);                    // the owner again: returns at once
  EXPECT_EQ(Ombrisa_ApplicationSetValue(rt, "k", "owner"), 0);  // the owner writes at once

  std::atomic<bool> read_done{false};
  // The unlock runs on another thread, which does not hold the lock.
  std::future<int> other_unlock = std::async(std::launch::async, [&] { return Ombrisa_ApplicationUnlock(rt); });
  EXPECT_EQ(other_unlock.get(), -1);  // not the owner: nothing changes
  std::future<std::string> reader = std::async(std::launch::async, [&] {
    char buf[16];
    uint32_t len;
    Ombrisa_ApplicationGetValue(rt, "k", buf, sizeof buf, &len);
    read_done = true;
    return std::string(buf);
  });
  // Gives the reader time to reach the lock and block.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(read_done);  // waits while the lock is held
  EXPECT_EQ(Ombrisa_ApplicationUnlock(rt), 0);
  // The 5 s limit makes a deadlock fail the test instead of hanging it.
  ASSERT_EQ(reader.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(reader.get(), "owner");
  EXPECT_EQ(Ombrisa_ApplicationUnlock(rt), -1);  // no longer held
  // A null runtime fails with -1.
  EXPECT_EQ(Ombrisa_ApplicationLock(nullptr), -1);
}

}  // namespace
}  // namespace ombrisa
