// GetRows and GetString within the run's bounds: an interrupted run (script
// timeout or stop) stops them, and the run's memory budget refuses their
// result as out of memory, the recordset's position left as it was.
#include <gtest/gtest.h>

#include "kel/wait_cancel.h"
#include "keldb_fixture.h"
#include "row_name.h"

namespace {

using keldb_test::Database;
using keldb_test::get;
using keldb_test::invoke;
using keldb_test::Outcome;

struct LongRead {
  const char* name;
  const wchar_t* member;
};

std::ostream& operator<<(std::ostream& os, const LongRead& r) { return os << r.name; }

const LongRead kLongReads[] = {{"GetRows", L"GetRows"}, {"GetString", L"GetString"}};

class BoundedReads : public Database, public testing::WithParamInterface<LongRead> {
protected:
  // 2,000 rows of a 100-character text.
  IDispatch* many_rows() {
    exec(L"CREATE TABLE t (n INTEGER, s TEXT)");
    exec(
        L"WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 2000) "
        L"INSERT INTO t SELECT n, printf('%0100d', n) FROM k");
    return query(L"SELECT n, s FROM t ORDER BY n");
  }
};

TEST_P(BoundedReads, StopWhenTheRunIsInterrupted) {
  IDispatch* rs = many_rows();
  ASSERT_NE(rs, nullptr);
  RunWaits waits;
  RunWaits* before = RunWaits::enter(&waits);
  waits.mark_interrupted();
  _variant_t result;
  Outcome o = invoke(rs, GetParam().member, {}, &result, DISPATCH_METHOD);
  RunWaits::enter(before);
  EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
  EXPECT_NE(o.description.find(L"interrupted"), std::wstring::npos);
  EXPECT_EQ(result.vt, VT_EMPTY);
  EXPECT_EQ(get(rs, L"AbsolutePosition").llVal, 1);  // nothing was read
  // The same read on a run that goes on.
  EXPECT_EQ(invoke(rs, GetParam().member, {}, &result, DISPATCH_METHOD).hr, S_OK);
  EXPECT_EQ(get(rs, L"EOF").llVal, -1);
  rs->Release();
}

TEST_P(BoundedReads, RefusedByTheRunsMemoryBudget) {
  IDispatch* rs = many_rows();
  ASSERT_NE(rs, nullptr);
  _variant_t result;
  Outcome o{S_OK};
  {
    // Far less than 2,000 texts of 100 characters.
    kel::RunMemoryScope budget(64 * 1024);
    ASSERT_TRUE(budget.opened());
    o = invoke(rs, GetParam().member, {}, &result, DISPATCH_METHOD);
    EXPECT_EQ(RunMemoryTakeRefusal(), 1);
  }
  EXPECT_EQ(o.hr, E_OUTOFMEMORY);  // the engine's error 7, which a page may trap
  EXPECT_EQ(result.vt, VT_EMPTY);
  EXPECT_EQ(get(rs, L"AbsolutePosition").llVal, 1);
  rs->Release();
}

INSTANTIATE_TEST_SUITE_P(Keldb, BoundedReads, testing::ValuesIn(kLongReads), row_name);

}  // namespace
