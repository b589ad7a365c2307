// A 10,000-row by 5-column SELECT read the way a page reads it: Execute, then
// EOF / MoveNext and rs("col") for every cell, all through IDispatch. Next
// to it: the same query through plain ODBC calls and through SQLite's own
// API. Then the data page's connect-read-close and its row loop alone, and
// the memory a 100,000-row recordset holds.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/keldb_bench.h"
#include "bench/keldb_floor.h"

namespace {

using keldb_bench::call;
using keldb_bench::RowLoop;

const char* kQuery = "SELECT a, b, c, d, e FROM t";

struct Fixture {
  std::string file, connection_string;
  IDispatch* conn = nullptr;

  explicit Fixture(int rows) {
    char pattern[] = "/tmp/bench_keldb_XXXXXX";
    file = std::string(mkdtemp(pattern)) + "/bench.db";
    connection_string = "Driver=SQLite3;Database=" + file;
    conn = keldb_bench::open(connection_string);
    call(conn, L"Execute", {_variant_t(L"CREATE TABLE t (a TEXT, b TEXT, c TEXT, d TEXT, e TEXT)")});
    call(conn, L"Execute", {_variant_t(L"BEGIN")});
    for (int i = 0; i < rows; ++i) {
      std::wstring v = L"value-" + std::to_wstring(100000000000000LL + i);  // 20 characters
      std::wstring sql = L"INSERT INTO t VALUES ('" + v + L"','" + v + L"','" + v + L"','" + v + L"','" + v + L"')";
      call(conn, L"Execute", {_variant_t(sql.c_str())});
    }
    call(conn, L"Execute", {_variant_t(L"COMMIT")});
  }
  ~Fixture() { conn->Release(); }
};

// What a page does: Do While Not rs.EOF ... rs("a") ... rs.MoveNext ... Loop.
long long read_through_objects(IDispatch* conn) {
  _variant_t rs = call(conn, L"Execute", {_variant_t(L"SELECT a, b, c, d, e FROM t")});
  return RowLoop(rs.pdispVal, {L"a", L"b", L"c", L"d", L"e"}).run();
}

Fixture& ten_thousand() {
  static Fixture f(10000);
  return f;
}

void BM_Keldb_PageLoop(benchmark::State& state) {
  Fixture& f = ten_thousand();
  for (auto _ : state) benchmark::DoNotOptimize(read_through_objects(f.conn));
  state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_Keldb_PageLoop)->Unit(benchmark::kMillisecond);

void BM_Keldb_ExecuteOnly(benchmark::State& state) {
  Fixture& f = ten_thousand();
  for (auto _ : state)
    benchmark::DoNotOptimize(call(f.conn, L"Execute", {_variant_t(L"SELECT a, b, c, d, e FROM t")}));
  state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_Keldb_ExecuteOnly)->Unit(benchmark::kMillisecond);

void BM_PlainOdbc(benchmark::State& state) {
  Fixture& f = ten_thousand();
  for (auto _ : state) benchmark::DoNotOptimize(odbc_floor_read(f.connection_string.c_str(), kQuery, 5));
  state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_PlainOdbc)->Unit(benchmark::kMillisecond);

void BM_Sqlite3Api(benchmark::State& state) {
  Fixture& f = ten_thousand();
  for (auto _ : state) benchmark::DoNotOptimize(sqlite_floor_read(f.file.c_str(), kQuery, 5));
  state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_Sqlite3Api)->Unit(benchmark::kMillisecond);

// What the data page does per request: a new connection, a 100-row select
// of an integer, a text, a real and an integer, every cell read with
// rs("col").Value (two of them twice, as the page does), then Close. Next
// to it the same connect-select-read-disconnect through plain ODBC calls.
struct ShopFixture {
  std::string connection_string;
  ShopFixture() {
    Fixture f(0);
    connection_string = f.connection_string;
    call(f.conn, L"Execute", {_variant_t(L"CREATE TABLE items (id INTEGER, name TEXT, price REAL, qty INTEGER)")});
    call(f.conn, L"Execute", {_variant_t(L"BEGIN")});
    for (int i = 1; i <= 100; ++i) {
      std::wstring sql = L"INSERT INTO items VALUES (" + std::to_wstring(i) + L", 'Item <" + std::to_wstring(i) +
                         L"> & co', " + std::to_wstring(i * 83.25) + L", " + std::to_wstring(i % 7 + 1) + L")";
      call(f.conn, L"Execute", {_variant_t(sql.c_str())});
    }
    call(f.conn, L"Execute", {_variant_t(L"COMMIT")});
  }
};

const char* kShopQuery = "SELECT id, name, price, qty FROM items ORDER BY id";

ShopFixture& shop() {
  static ShopFixture f;
  return f;
}

// The columns in the order the data page reads them.
std::vector<_variant_t> shop_keys() { return {L"price", L"qty", L"id", L"name", L"price", L"qty"}; }

long long data_page(const std::string& connection_string) {
  IDispatch* conn = keldb_bench::open(connection_string);
  _variant_t rs = call(conn, L"Execute", {_variant_t(kShopQuery)});
  long long cells = RowLoop(rs.pdispVal, shop_keys()).run();
  call(rs.pdispVal, L"Close", {}, DISPATCH_METHOD);
  call(conn, L"Close", {}, DISPATCH_METHOD);
  conn->Release();
  return cells;
}

void BM_Keldb_DataPage(benchmark::State& state) {
  const std::string& cs = shop().connection_string;
  for (auto _ : state) benchmark::DoNotOptimize(data_page(cs));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Keldb_DataPage)->Unit(benchmark::kMicrosecond);

void BM_PlainOdbcDataPage(benchmark::State& state) {
  const std::string& cs = shop().connection_string;
  for (auto _ : state) benchmark::DoNotOptimize(odbc_floor_read(cs.c_str(), kShopQuery, 4));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainOdbcDataPage)->Unit(benchmark::kMicrosecond);

// The data page's row loop alone, on a recordset read once: per row EOF,
// six rs("col").Value (by name, two columns twice) and MoveNext, then
// MoveFirst for the next pass. Cells per second.
void BM_Keldb_RowLoop(benchmark::State& state) {
  IDispatch* conn = keldb_bench::open(shop().connection_string);
  _variant_t rs = call(conn, L"Execute", {_variant_t(kShopQuery)});
  RowLoop rows(rs.pdispVal, shop_keys());
  long long cells = 0;
  for (auto _ : state) {
    rows.rewind();
    cells += rows.run();
  }
  benchmark::DoNotOptimize(cells);
  state.SetItemsProcessed(cells);
  call(conn, L"Close", {}, DISPATCH_METHOD);
  conn->Release();
}
BENCHMARK(BM_Keldb_RowLoop)->Unit(benchmark::kMicrosecond);

// Open and Close alone, on one thread and on four at once (pages connect on
// many threads): the driver manager's look-ups of the driver's entry points
// are most of the connect.
void BM_Keldb_OpenClose(benchmark::State& state) {
  static const std::string cs = shop().connection_string;
  for (auto _ : state) {
    IDispatch* conn = keldb_bench::open(cs);
    call(conn, L"Close", {}, DISPATCH_METHOD);
    conn->Release();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Keldb_OpenClose)->Unit(benchmark::kMicrosecond)->UseRealTime()->Threads(1)->Threads(4);

// Resident memory once freed blocks went back to the system: the driver's
// own transient buffers do not count as held.
long resident_kb() {
  malloc_trim(0);
  std::ifstream status("/proc/self/statm");
  long pages = 0, resident = 0;
  status >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident memory of a recordset of 100,000 rows by 5 texts of 20 characters.
void BM_Keldb_RecordsetMemory(benchmark::State& state) {
  static Fixture f(100000);
  for (auto _ : state) {
    long before = resident_kb();
    _variant_t rs = call(f.conn, L"Execute", {_variant_t(L"SELECT a, b, c, d, e FROM t")});
    long after = resident_kb();
    double data_kb = 100000.0 * 5 * 20 / 1024;
    state.counters["held_MB"] = (after - before) / 1024.0;
    state.counters["times_utf8_size"] = (after - before) / data_kb;
  }
}
BENCHMARK(BM_Keldb_RecordsetMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
