// What fetched rows and the library's objects cost the run that makes them:
// past the run's budget the call fails with E_OUTOFMEMORY (the script's
// error 7), the connection goes on, and the memory comes back when the
// objects go.
#include <gtest/gtest.h>

#include <vector>

#include "keldb/keldb_fixture.h"

namespace keldb_test {
namespace {

// 100,000 rows of a number and a text: some 4 MB held as rows.
constexpr const wchar_t* kManyRows =
    L"WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 100000) "
    L"SELECT k, 'the text of row ' || k FROM n";

TEST_F(Database, RowsPastTheBudgetFailTheQueryAndTheConnectionGoesOn) {
  kel::RunMemoryScope account(1 << 20);
  {
    _variant_t result;
    EXCEPINFO ex{};
    EXPECT_EQ(call(conn_dispatch_, L"Execute", kGet, {_variant_t(kManyRows)}, &result, &ex), E_OUTOFMEMORY);
    ExcepinfoClear(&ex);
    EXPECT_EQ(RunMemoryTakeRefusal(), 1) << "the script reads error 7";
    EXPECT_EQ(result.vt, VT_EMPTY);
  }
  EXPECT_EQ(RunMemoryLive(), 0u) << "the rows read before the refusal are given back";
  IDispatch* rs = query(
      L"WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 1000) SELECT k FROM n");
  ASSERT_NE(rs, nullptr);
  EXPECT_GT(RunMemoryLive(), 1000u * 16) << "a result that fits is charged while it is held";
  EXPECT_EQ(get(rs, L"EOF").boolVal, VARIANT_FALSE);
  rs->Release();
  EXPECT_EQ(RunMemoryLive(), 0u);
}

TEST_F(Database, ObjectsPastTheBudgetAreNotMade) {
  kel::RunMemoryScope account(1 << 20);
  std::vector<IDispatch*> made;
  HRESULT hr = S_OK;
  while (made.size() < 1000000) {
    IDispatch* command = nullptr;
    hr = create(CLSID_KELDBCommand, IID_IDispatch, reinterpret_cast<void**>(&command));
    if (FAILED(hr)) break;
    made.push_back(command);
  }
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  EXPECT_EQ(RunMemoryTakeRefusal(), 1);
  EXPECT_GT(made.size(), 100u);
  for (IDispatch* command : made) command->Release();
  EXPECT_EQ(RunMemoryLive(), 0u);
}

}  // namespace
}  // namespace keldb_test
