// The server's stop interrupts the pages still running through the watchdog's
// registry of runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "host_fixture.h"

namespace script_host_test {
namespace {

using StopInterrupt = HostFixture;

TEST_F(StopInterrupt, InterruptAllEndsAnEndlessPage) {
  CompiledPage page = compile("endless.asp", "start<% Server.ScriptTimeout = 600\nDo\nLoop %>never");
  Outcome out;
  std::atomic<bool> done{false};
  std::thread page_thread([&] {
    out = run(page);
    done.store(true);
  });
  // A run can be registered a moment before its engine is ready to be
  // interrupted; the stop therefore repeats the call, and so does this test
  // (for at most 20 s).
  for (int i = 0; i < 2000 && !done.load(); ++i) {
    if (host->watchdog().registered() > 0) host->watchdog().interrupt_all();
    usleep(10000);
  }
  ASSERT_TRUE(done.load()) << "the page still runs";
  page_thread.join();
  EXPECT_EQ(out.result, ScriptRunResult::Done) << out.error;
  EXPECT_EQ(out.body, "start");
  EXPECT_EQ(host->watchdog().registered(), 0u);
  EXPECT_EQ(host->watchdog().fired_count(), 0u);  // its own timeout never came
}

}  // namespace
}  // namespace script_host_test
