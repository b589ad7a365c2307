// Pages on several threads opening the same connection string at once,
// while idle connections are being closed for their age: a driver connection
// is never with two pages at a time, and each page reads its own database.
// A statement cancelled from another thread, as a page's timeout does it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "components/keldb/connection_pool.h"
#include "kel/wait_cancel.h"
#include "keldb_fixture.h"
#include "pool_page.h"

namespace {

class KeldbPoolThreads : public keldb_test::Database {
protected:
  void SetUp() override {
    saved_ = keldb::pool_settings();
    keldb::PoolSettings busy;
    busy.idle_time = std::chrono::milliseconds(3);  // the reaper sweeps while pages run
    busy.max_idle = 3;                              // fewer than the threads: some close
    keldb::set_pool_settings(busy);
    Database::SetUp();
  }
  void TearDown() override {
    Database::TearDown();
    keldb::set_pool_settings(saved_);
  }
  keldb::PoolSettings saved_;
};

TEST_F(KeldbPoolThreads, AConnectionServesOnePageAtATime) {
  exec(L"CREATE TABLE t (a INTEGER)");
  exec(L"INSERT INTO t VALUES (42)");
  constexpr int kThreads = 6, kRounds = 80;
  std::mutex lock;
  std::set<const keldb::OdbcConnection*> in_use;
  std::atomic<int> shared{0}, wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        keldb_test::Page page(connection_string_);
        const keldb::OdbcConnection* odbc = page.odbc();
        if (!odbc) {
          ++wrong;
          continue;
        }
        {
          std::lock_guard<std::mutex> hold(lock);
          if (!in_use.insert(odbc).second) ++shared;
        }
        // Every other page leaves a transaction open: the next must not be in it.
        if ((t + round) % 2 == 0 && !page.run(L"BEGIN").empty()) ++wrong;
        if (page.first_cell(L"SELECT a FROM t") != L"42") ++wrong;
        {
          std::lock_guard<std::mutex> hold(lock);
          in_use.erase(odbc);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shared.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(keldb::pool_idle_count(std::string(connection_string_.begin(), connection_string_.end())), 3u);
  exec(L"INSERT INTO t VALUES (43)");  // no page left the database locked
}

// ---------------------------------------------------------------------------
// A page's script timeout or the server's stop cancels the statement the
// page waits for, from another thread; the connection is then closed, never
// pooled, as it may have been cut anywhere.

// Counts to 200 million: seconds longer than the test waits, so only a cancel
// ends it early.
const wchar_t kLongCount[] =
    L"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 200000000) SELECT COUNT(*) FROM c";

using KeldbStatementCancel = keldb_test::PooledDatabase;

size_t kept_idle(const std::wstring& text) { return keldb::pool_idle_count(std::string(text.begin(), text.end())); }

// A run on this thread, as the script host makes one around a page.
class RunOnThisThread {
public:
  RunOnThisThread() { outer_ = RunWaits::enter(&waits_); }
  ~RunOnThisThread() { RunWaits::enter(outer_); }
  RunWaits& waits() { return waits_; }

private:
  RunWaits waits_;
  RunWaits* outer_ = nullptr;
};

TEST_F(KeldbStatementCancel, InterruptCancelsTheStatementUnderWayAndTheConnectionIsNotPooled) {
  RunOnThisThread run;
  std::atomic<bool> stop{false};
  // Interrupts as the watchdog does: once the statement is registered, and
  // again while it stays registered.
  std::thread watchdog([&] {
    for (int i = 0; i < 600 && !stop.load(); ++i) {
      if (run.waits().any_registered()) run.waits().cancel_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  {
    keldb_test::Page page(connection_string_);
    ASSERT_EQ(page.opened(), S_OK);
    EXPECT_NE(page.first_cell(kLongCount).find(L"interrupted"), std::wstring::npos);
    // The run stays interrupted: a statement after it does not start.
    EXPECT_NE(page.first_cell(L"SELECT 1").find(L"HY008"), std::wstring::npos);
  }
  stop.store(true);
  watchdog.join();
  EXPECT_FALSE(run.waits().any_registered());
  EXPECT_EQ(kept_idle(connection_string_), 0u);
  // A run that was not interrupted pools its connection as before.
  run.waits().reset();
  {
    keldb_test::Page page(connection_string_);
    EXPECT_EQ(page.first_cell(L"SELECT 7"), L"7");
  }
  EXPECT_EQ(kept_idle(connection_string_), 1u);
}

}  // namespace
