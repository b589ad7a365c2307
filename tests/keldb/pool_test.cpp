// Driver connections kept between pages on SQLite: what comes back to the
// next page, and what never may.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "components/keldb/connection_pool.h"
#include "kel/library_settings.h"
#include "keldb_fixture.h"
#include "pool_page.h"
#include "row_name.h"

namespace {

using keldb_test::Database;
using keldb_test::Page;

std::string key_of(const std::wstring& text) { return std::string(text.begin(), text.end()); }
size_t idle(const std::wstring& text) { return keldb::pool_idle_count(key_of(text)); }

using KeldbPool = keldb_test::PooledDatabase;

TEST_F(KeldbPool, ClosedConnectionServesTheNextOpenOfTheSameTextAndABusyOneNoOther) {
  exec(L"CREATE TABLE t (a INTEGER)");
  const keldb::OdbcConnection* first = nullptr;
  {
    Page page(connection_string_);
    ASSERT_EQ(page.opened(), S_OK);
    first = page.odbc();
    EXPECT_EQ(page.first_cell(L"SELECT COUNT(*) FROM t"), L"0");
  }
  EXPECT_EQ(idle(connection_string_), 1u);
  {
    Page page(connection_string_);
    EXPECT_EQ(page.odbc(), first);
    EXPECT_EQ(idle(connection_string_), 0u);
    Page at_once(connection_string_);
    ASSERT_NE(at_once.odbc(), nullptr);
    EXPECT_NE(at_once.odbc(), first);
    EXPECT_EQ(at_once.first_cell(L"SELECT COUNT(*) FROM t"), L"0");
  }
  EXPECT_EQ(idle(connection_string_), 2u);
}

// The key is the text handed to the driver: the same string with another
// password is another key, though ConnectionString reads the same.
TEST_F(KeldbPool, PasswordIsPartOfTheKey) {
  const keldb::OdbcConnection* with_one = nullptr;
  {
    Page page(connection_string_, L"bob", L"one");
    ASSERT_EQ(page.opened(), S_OK);
    with_one = page.odbc();
  }
  EXPECT_EQ(idle(connection_string_ + L";UID=bob;PWD=one;"), 1u);
  EXPECT_EQ(idle(connection_string_ + L";UID=bob;"), 0u);
  {
    Page page(connection_string_, L"bob", L"two");
    ASSERT_EQ(page.opened(), S_OK);
    EXPECT_NE(page.odbc(), with_one);
    EXPECT_EQ(idle(connection_string_ + L";UID=bob;PWD=one;"), 1u);
  }
  Page page(connection_string_, L"bob", L"one");
  EXPECT_EQ(page.odbc(), with_one);
}

struct LeftBehind {
  const char* name;
  std::vector<const wchar_t*> first_page;
  const wchar_t* probe;  // run by the next page
  const wchar_t* seen;   // its first cell; "error" for any failure
  bool kept;             // the first page's connection serves the next
};

class WhatAPageLeaves : public KeldbPool, public testing::WithParamInterface<LeftBehind> {};

TEST_P(WhatAPageLeaves, NeverReachesTheNextPage) {
  const LeftBehind& row = GetParam();
  exec(L"CREATE TABLE t (a INTEGER)");
  const keldb::OdbcConnection* first = nullptr;
  {
    Page page(connection_string_);
    ASSERT_EQ(page.opened(), S_OK);
    first = page.odbc();
    for (const wchar_t* sql : row.first_page) EXPECT_EQ(page.run(sql), L"") << key_of(sql);
  }
  EXPECT_EQ(idle(connection_string_), row.kept ? 1u : 0u);
  {
    Page page(connection_string_);
    if (row.kept) {
      EXPECT_EQ(page.odbc(), first);
    }
    keldb_test::expect_cell(page.first_cell(row.probe), row.seen);
  }
  // Nothing holds the database: another connection writes at once.
  exec(L"INSERT INTO t VALUES (9)");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WhatAPageLeaves,
    testing::Values(
        LeftBehind{"ReadsAndWrites",
                   {L"INSERT INTO t VALUES (1)", L"UPDATE t SET a = 2", L"  with x AS (SELECT 1) SELECT * FROM x",
                    L"DELETE FROM t WHERE a = 0"},
                   L"SELECT a FROM t",
                   L"2",
                   true},
        // What a page can still tell of the page before on the same connection.
        LeftBehind{"LastInsertRowid", {L"INSERT INTO t VALUES (5)"}, L"SELECT last_insert_rowid()", L"1", true},
        LeftBehind{"CommittedTransaction",
                   {L"BEGIN", L"INSERT INTO t VALUES (7)", L"COMMIT"},
                   L"SELECT COUNT(*) FROM t",
                   L"1",
                   true},
        LeftBehind{
            "OpenTransaction", {L"BEGIN", L"INSERT INTO t VALUES (7)"}, L"SELECT COUNT(*) FROM t", L"0", true},
        LeftBehind{
            "OpenSavepoint", {L"SAVEPOINT s1", L"INSERT INTO t VALUES (7)"}, L"SELECT COUNT(*) FROM t", L"0", true},
        LeftBehind{"Pragma", {L"PRAGMA foreign_keys = ON"}, L"PRAGMA foreign_keys", L"0", false},
        LeftBehind{
            "TemporaryTable", {L"CREATE TEMP TABLE scratch (a)"}, L"SELECT COUNT(*) FROM scratch", L"error", false},
        LeftBehind{"AttachedDatabase",
                   {L"ATTACH DATABASE ':memory:' AS other", L"CREATE TABLE other.u (a)"},
                   L"SELECT COUNT(*) FROM other.u",
                   L"error",
                   false}),
    row_name);

struct FileChange {
  const char* name;
  bool replaced;  // else removed
};

class SqliteFileChanged : public KeldbPool, public testing::WithParamInterface<FileChange> {};

// A kept connection still reads the file it opened; once that file was
// replaced or removed, the next page must reach what now lies at the path.
TEST_P(SqliteFileChanged, NextPageReadsWhatIsAtThePathNow) {
  exec(L"CREATE TABLE t (a TEXT)");
  exec(L"INSERT INTO t VALUES ('old')");
  {
    Page page(connection_string_);
    EXPECT_EQ(page.first_cell(L"SELECT a FROM t"), L"old");
  }
  ASSERT_EQ(idle(connection_string_), 1u);
  const std::string path = folder_ + "/test.db";
  if (GetParam().replaced) {
    const std::wstring other = L"Driver=SQLite3;Database=" + std::wstring(folder_.begin(), folder_.end()) +
                               L"/new.db";
    {
      Page maker(other);
      EXPECT_EQ(maker.run(L"CREATE TABLE t (a TEXT)"), L"");
      EXPECT_EQ(maker.run(L"INSERT INTO t VALUES ('new')"), L"");
    }
    ASSERT_EQ(std::rename((folder_ + "/new.db").c_str(), path.c_str()), 0);
  } else {
    ASSERT_EQ(unlink(path.c_str()), 0);
  }
  Page page(connection_string_);
  EXPECT_EQ(page.first_cell(L"SELECT a FROM t"),
            GetParam().replaced ? L"new" : L"error: HY000: [SQLite]no such table: t (1)");
  EXPECT_EQ(idle(connection_string_), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, SqliteFileChanged,
                         testing::Values(FileChange{"Replaced", true}, FileChange{"Removed", false}), row_name);

// A database of the connection's own is never handed on. (Given no name,
// the driver opens a file named after the connection string in the current
// folder: the test's folder here.)
TEST_F(KeldbPool, DatabaseOfTheConnectionsOwnIsNeverKept) {
  char* before = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(folder_.c_str()), 0);
  for (const wchar_t* own : {L"Driver=SQLite3;Database=:memory:", L"Driver=SQLite3;Database=",
                             L"Driver=SQLite3;Database={};Timeout=100"}) {
    SCOPED_TRACE(key_of(own));
    {
      Page page(own);
      ASSERT_EQ(page.opened(), S_OK);
      EXPECT_EQ(page.first_cell(L"SELECT 1"), L"1");
    }
    EXPECT_EQ(idle(own), 0u);
  }
  EXPECT_EQ(chdir(before), 0);
  free(before);
}

TEST_F(KeldbPool, SettingsTurnItOffAndCapTheIdle) {
  keldb::PoolSettings off;
  off.enabled = false;
  keldb::set_pool_settings(off);
  {
    Page page(connection_string_);
    EXPECT_EQ(page.first_cell(L"SELECT 1"), L"1");
  }
  EXPECT_EQ(idle(connection_string_), 0u);

  keldb::PoolSettings two;
  two.max_idle = 2;
  keldb::set_pool_settings(two);
  {
    Page a(connection_string_), b(connection_string_), c(connection_string_);
    EXPECT_EQ(c.first_cell(L"SELECT 1"), L"1");
  }
  EXPECT_EQ(idle(connection_string_), 2u);
}

// The pool takes its settings once, when the library first needs them: what
// the host handed over, else the defaults, never the environment. Each case
// runs in a fresh process, where the pool has not been made yet.
TEST(KeldbPoolSettings, TakenFromTheHostNeverFromTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    const KelLibrarySettings* handed;  // null: no host
    keldb::PoolSettings expected;
  };
  const KelLibrarySettings host = {.keldb_pool = false, .keldb_pool_idle_seconds = 30, .keldb_pool_max_idle = 0};
  const Case cases[] = {
      {"NoHost", nullptr, keldb::PoolSettings{}},
      {"Handed", &host, keldb::PoolSettings{false, std::chrono::seconds(30), 0}},
  };
  for (const Case& c : cases) {
    auto first_use = [&] {
      setenv("KELDB_POOL", "off", 1);
      setenv("KELDB_POOL_IDLE_SECONDS", "5", 1);
      setenv("KELDB_POOL_MAX_IDLE", "3", 1);
      if (c.handed) kel_set_library_settings(c.handed);
      const keldb::PoolSettings got = keldb::pool_settings();
      std::fprintf(stderr, "enabled=%d idle_ms=%lld max_idle=%u\n", got.enabled,
                   static_cast<long long>(got.idle_time.count()), got.max_idle);
      const bool same = got.enabled == c.expected.enabled && got.idle_time == c.expected.idle_time &&
                        got.max_idle == c.expected.max_idle;
      std::exit(same ? 0 : 1);
    };
    EXPECT_EXIT(first_use(), testing::ExitedWithCode(0), "") << c.name;
  }
}

TEST_F(KeldbPool, IdleConnectionsCloseAfterTheIdleTime) {
  keldb::PoolSettings quick;
  quick.idle_time = std::chrono::milliseconds(40);
  keldb::set_pool_settings(quick);
  {
    Page page(connection_string_);
    EXPECT_EQ(page.first_cell(L"SELECT 1"), L"1");
  }
  EXPECT_EQ(idle(connection_string_), 1u);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (idle(connection_string_) != 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(idle(connection_string_), 0u);
}

struct SchemaChange {
  const char* name;
  std::vector<const wchar_t*> change;
  const wchar_t* seen;  // columns and first row of SELECT * FROM t after it
};

class SchemaChangedUnderKeptConnection : public KeldbPool, public testing::WithParamInterface<SchemaChange> {};

// The SQLite driver describes a result by the schema its connection read
// first, whatever changed since: a connection kept while another changed the
// schema must not serve the next page, which reads the table as it now is.
// A change by the page's own connection closes it at its return.
TEST_P(SchemaChangedUnderKeptConnection, NextPageReadsTheTableAsItIsNow) {
  const SchemaChange& row = GetParam();
  for (bool by_the_page : {false, true}) {
    SCOPED_TRACE(by_the_page ? "by the page itself" : "by another connection, between pages");
    exec(L"DROP TABLE IF EXISTS t");
    exec(L"CREATE TABLE t (a INTEGER, b TEXT)");
    exec(L"INSERT INTO t VALUES (1, 'one')");
    {
      Page page(connection_string_);
      EXPECT_EQ(page.columns_and_first_row(L"SELECT * FROM t"), L"a,b|1,one");
      if (by_the_page) {
        for (const wchar_t* sql : row.change) EXPECT_EQ(page.run(sql), L"");
        EXPECT_EQ(page.columns_and_first_row(L"SELECT * FROM t"), row.seen);
      }
    }
    if (!by_the_page)
      for (const wchar_t* sql : row.change) exec(sql);
    Page page(connection_string_);
    EXPECT_EQ(page.columns_and_first_row(L"SELECT * FROM t"), row.seen);
    EXPECT_EQ(idle(connection_string_), 0u);
  }
}

// Sets a file's modification time a minute back, as a database left alone
// for a while has it; a missing file is left missing.
void unwritten_for_a_minute(const std::string& file) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 60;
  times[1] = times[0];
  utimensat(AT_FDCWD, file.c_str(), times, 0);
}

// A kept connection over files that have gone unwritten for a while trusts
// their stamps for its schema: another connection's change must still show,
// in the database file or, when the database keeps a write-ahead log, in
// that log alone.
TEST_P(SchemaChangedUnderKeptConnection, ShowsThroughFilesLongUnwritten) {
  const SchemaChange& row = GetParam();
  const std::string database = folder_ + "/test.db";
  for (const wchar_t* mode : {L"PRAGMA journal_mode = DELETE", L"PRAGMA journal_mode = WAL"}) {
    SCOPED_TRACE(key_of(mode));
    exec(mode);
    exec(L"DROP TABLE IF EXISTS t");
    exec(L"CREATE TABLE t (a INTEGER, b TEXT)");
    exec(L"INSERT INTO t VALUES (1, 'one')");
    // The first page opens the connection; the second finds the files
    // changed since, reads the schema again and keeps their stamps.
    for (int page_run = 0; page_run < 2; ++page_run) {
      Page page(connection_string_);
      EXPECT_EQ(page.columns_and_first_row(L"SELECT * FROM t"), L"a,b|1,one");
      if (page_run == 0) {
        unwritten_for_a_minute(database);
        unwritten_for_a_minute(database + "-wal");
      }
    }
    EXPECT_EQ(idle(connection_string_), 1u);
    for (const wchar_t* sql : row.change) exec(sql);
    Page page(connection_string_);
    EXPECT_EQ(page.columns_and_first_row(L"SELECT * FROM t"), row.seen);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SchemaChangedUnderKeptConnection,
    testing::Values(SchemaChange{"ColumnAdded", {L"ALTER TABLE t ADD COLUMN c TEXT DEFAULT 'x'"}, L"a,b,c|1,one,x"},
                    SchemaChange{"ColumnRenamed", {L"ALTER TABLE t RENAME COLUMN b TO bee"}, L"a,bee|1,one"},
                    SchemaChange{"TableReplaced",
                                 {L"DROP TABLE t", L"CREATE TABLE t (z TEXT)", L"INSERT INTO t VALUES ('zed')"},
                                 L"z|zed"}),
    row_name);

// A statement kept with its connection binds each run's own values (texts
// of other lengths too) and holds no lock between runs: another connection
// writes while the page still has it.
TEST_F(KeldbPool, KeptStatementTakesEachRunsValuesAndHoldsNoLock) {
  exec(L"CREATE TABLE t (a INTEGER, b TEXT)");
  exec(L"INSERT INTO t VALUES (1, 'one'), (2, 'a longer second text')");
  for (int round = 0; round < 2; ++round) {
    Page page(connection_string_);
    EXPECT_EQ(page.first_cell(L"SELECT b FROM t WHERE a = ?", _variant_t(2LL)), L"a longer second text");
    EXPECT_EQ(page.first_cell(L"SELECT b FROM t WHERE a = ?", _variant_t(1LL)), L"one");
    EXPECT_EQ(page.first_cell(L"SELECT b FROM t WHERE a = ?", _variant_t(3LL)), L"no rows");
    EXPECT_EQ(page.first_cell(L"SELECT a FROM t WHERE b = ?", _variant_t(L"a longer second text")), L"2");
    EXPECT_EQ(page.first_cell(L"SELECT a FROM t WHERE b = ?", _variant_t(L"one")), L"1");
    exec(L"INSERT INTO t VALUES (9, 'written meanwhile')");
    exec(L"DELETE FROM t WHERE a = 9");
  }
}

struct Words {
  const char* name;
  const char* sql;
  bool keeps_pool, transaction;
};

class StatementWords : public testing::TestWithParam<Words> {};

TEST_P(StatementWords, DecideWhetherTheConnectionIsKept) {
  const keldb::StatementWords words = keldb::statement_words(GetParam().sql);
  EXPECT_EQ(words.keeps_pool, GetParam().keeps_pool);
  EXPECT_EQ(words.transaction, GetParam().transaction);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StatementWords,
    testing::Values(Words{"Select", "SELECT 1", true, false},
                    Words{"LowerCaseAfterComment", "-- x\n  select 1", true, false},
                    Words{"BlockComment", "/* PRAGMA */INSERT INTO t VALUES (1)", true, false},
                    Words{"Pragma", "PRAGMA foreign_keys = ON", false, false},
                    Words{"PragmaSecond", "SELECT 1; pragma x", false, false},
                    Words{"SemicolonInText", "SELECT ';PRAGMA x' FROM t", true, false},
                    Words{"SemicolonInName", "SELECT \"a;b\", [c;d], `e;f` FROM t; DELETE FROM t", true, false},
                    Words{"TrailingSemicolons", "UPDATE t SET a = 1;; ", true, false},
                    Words{"Begin", "BEGIN IMMEDIATE", true, true}, Words{"Savepoint", "savepoint s", true, true},
                    Words{"TempTable", "CREATE TEMP TABLE x (a)", false, false},
                    Words{"Attach", "ATTACH 'x.db' AS x", false, false},
                    Words{"Replace", "REPLACE INTO t VALUES (1)", false, false},
                    Words{"OpeningParenthesis", "(SELECT 1)", false, false}, Words{"Empty", "", true, false}),
    row_name);

}  // namespace
