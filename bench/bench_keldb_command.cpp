// 10,000 executions of a three-parameter INSERT through Command (parameters
// appended once, values changed per run), next to the same prepare, bind and
// execute sequence in plain ODBC calls. Both write into one SQLite file
// inside a transaction, so the driver's disk work is the same.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "bench/keldb_bench.h"
#include "bench/keldb_floor.h"

namespace {

using keldb_bench::call;
using keldb_bench::create;

constexpr int kRuns = 10000;

std::string database() {
  // mkdtemp rewrites the X's in place, so the pattern must be a writable array; each call makes a
  // new directory, giving each benchmark its own database file.
  char pattern[] = "/tmp/bench_keldb_cmd_XXXXXX";
  return std::string(mkdtemp(pattern)) + "/c.db";
}

void BM_Keldb_CommandInsert(benchmark::State& state) {
  std::string file = database();
  std::string cs = "Driver=SQLite3;Database=" + file;
  IDispatch* conn = keldb_bench::open(cs);
  call(conn, L"Execute", {_variant_t(L"CREATE TABLE c (a INTEGER, b REAL, t TEXT)")});
  IDispatch* cmd = create(CLSID_KELDBCommand);
  // The connection and the statement text are set before Parameters is read, and the collection is
  // fetched once and kept.
  call(cmd, L"ActiveConnection", {_variant_t(conn)}, DISPATCH_PROPERTYPUT);
  call(cmd, L"CommandText", {_variant_t(L"INSERT INTO c VALUES (?, ?, ?)")}, DISPATCH_PROPERTYPUT);
  _variant_t parameters = call(cmd, L"Parameters", {});
  // The three parameters are created once and held in p, so the timed loop only changes their
  // Value and re-executes the same command.
  _variant_t p[3] = {call(cmd, L"CreateParameter", {_variant_t(L"a"), _variant_t(20LL)}),
                     call(cmd, L"CreateParameter", {_variant_t(L"b"), _variant_t(0LL)}),
                     call(cmd, L"CreateParameter", {_variant_t(L"t"), _variant_t(200LL)})};
  // They are appended in the order of the three ? placeholders: a, then b, then t.
  for (auto& one : p) call(parameters.pdispVal, L"Append", {one}, DISPATCH_METHOD);
  for (auto _ : state) {
    // Each round's 10,000 inserts go into one transaction, matching the plain ODBC run so the
    // driver's disk work compares.
    call(conn, L"Execute", {_variant_t(L"BEGIN")});
    for (int i = 0; i < kRuns; ++i) {
      call(p[0].pdispVal, L"Value", {_variant_t(static_cast<long long>(i))}, DISPATCH_PROPERTYPUT);
      call(p[1].pdispVal, L"Value", {_variant_t(i * 0.5)}, DISPATCH_PROPERTYPUT);
      // The temporary string lives to the end of the full expression, long enough for _variant_t
      // to copy it into its own BSTR.
      call(p[2].pdispVal, L"Value", {_variant_t((L"row " + std::to_wstring(i)).c_str())}, DISPATCH_PROPERTYPUT);
      call(cmd, L"Execute", {});
    }
    call(conn, L"Execute", {_variant_t(L"COMMIT")});
  }
  // Items are inserts: one round of 10,000 executions counts as 10,000.
  state.SetItemsProcessed(state.iterations() * kRuns);
  cmd->Release();
  conn->Release();
}
BENCHMARK(BM_Keldb_CommandInsert)->Unit(benchmark::kMillisecond);

void BM_PlainOdbcInsert(benchmark::State& state) {
  std::string file = database();
  std::string cs = "Driver=SQLite3;Database=" + file;
  IDispatch* conn = keldb_bench::open(cs);
  call(conn, L"Execute", {_variant_t(L"CREATE TABLE c (a INTEGER, b REAL, t TEXT)")});
  // Only the table is made through the object layer; the connection is released before timing, and
  // the loop passes just the connection string.
  conn->Release();
  for (auto _ : state) odbc_floor_insert(cs.c_str(), kRuns);
  state.SetItemsProcessed(state.iterations() * kRuns);
}
BENCHMARK(BM_PlainOdbcInsert)->Unit(benchmark::kMillisecond);

}  // namespace
