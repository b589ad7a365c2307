// Pages on several threads opening the same connection string at once,
// while idle connections are being closed for their age: a driver connection
// is never with two pages at a time, and each page reads its own database.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "components/keldb/connection_pool.h"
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

}  // namespace
