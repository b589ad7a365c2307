// How many connection threads a server starts, from the CPUs it may use and
// the setting.
#include <gtest/gtest.h>

#include "httpserv/httpserv.h"

namespace {

// The cases expect: without a setting, one thread per CPU, with 0 CPUs counted as 1 and a cap of
// 32; with TLS, two per CPU, at least 8 and at most 32; a nonzero setting overrides both, capped
// at 1024.
TEST(ConnectionThreads, SizedByUsableCpusUnlessSet) {
  struct Case {
    const char* name;
    unsigned cpus;
    unsigned wanted;
    bool tls;
    unsigned threads;
  } cases[] = {
      {"two CPUs give two threads", 2, 0, false, 2},
      {"one CPU gives one thread", 1, 0, false, 1},
      {"an unknown CPU count counts as one", 0, 0, false, 1},
      {"many CPUs stop at 32", 64, 0, false, 32},
      {"the setting wins over the CPUs", 2, 5, false, 5},
      {"the setting may ask for fewer than the CPUs", 16, 1, false, 1},
      {"a setting past 1024 stops there", 2, 4000000000u, false, 1024},
      {"TLS on two CPUs keeps at least 8", 2, 0, true, 8},
      {"TLS on six CPUs takes two per CPU", 6, 0, true, 12},
      {"TLS on many CPUs stops at 32", 64, 0, true, 32},
      {"the setting wins for TLS too", 2, 3, true, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CHttpServ_connection_threads_for(c.cpus, c.wanted, c.tls), c.threads) << c.name;
}

}  // namespace
