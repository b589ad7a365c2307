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

#include "bench/keldb_floor.h"
#include "kel.h"
#include "kel/keldb.h"

extern "C" HRESULT DllGetClassObject(const CLSID* rclsid, const IID* riid, void** ppv);

namespace {

const char* kQuery = "SELECT a, b, c, d, e FROM t";

struct Fixture {
  std::string file, connection_string;
  IDispatch* conn = nullptr;

  explicit Fixture(int rows) {
    char pattern[] = "/tmp/bench_keldb_XXXXXX";
    file = std::string(mkdtemp(pattern)) + "/bench.db";
    connection_string = "Driver=SQLite3;Database=" + file;
    IClassFactory* factory = nullptr;
    DllGetClassObject(&CLSID_KELDBConnection, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
    factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&conn));
    factory->Release();
    call(conn, L"Open", {wide(connection_string)});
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

  static _variant_t wide(const std::string& s) { return _variant_t(std::wstring(s.begin(), s.end()).c_str()); }

  static _variant_t call(IDispatch* object, const wchar_t* name, std::vector<_variant_t> args,
                         WORD flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
    DISPID id = 0;
    if (name) {
      LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
      object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    }
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    _variant_t result;
    object->Invoke(id, IID_NULL, 0, flags, &params, &result, nullptr, nullptr);
    return result;
  }
};

// What a page does: Do While Not rs.EOF ... rs("a") ... rs.MoveNext ... Loop.
long long read_through_objects(IDispatch* conn) {
  _variant_t rs = Fixture::call(conn, L"Execute", {_variant_t(L"SELECT a, b, c, d, e FROM t")});
  IDispatch* r = rs.pdispVal;
  LPOLESTR eof_name[] = {const_cast<LPOLESTR>(L"EOF")};
  LPOLESTR next_name[] = {const_cast<LPOLESTR>(L"MoveNext")};
  DISPID eof = 0, next = 0;
  r->GetIDsOfNames(IID_NULL, eof_name, 1, 0, &eof);
  r->GetIDsOfNames(IID_NULL, next_name, 1, 0, &next);
  _variant_t keys[5] = {L"a", L"b", L"c", L"d", L"e"};
  long long cells = 0;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  for (;;) {
    _variant_t at_end;
    r->Invoke(eof, IID_NULL, 0, 3, &none, &at_end, nullptr, nullptr);
    if (at_end.llVal) break;
    for (auto& key : keys) {
      DISPPARAMS one{&key, nullptr, 1, 0};
      _variant_t field;
      r->Invoke(0, IID_NULL, 0, 3, &one, &field, nullptr, nullptr);
      _variant_t value;
      field.pdispVal->Invoke(0, IID_NULL, 0, 3, &none, &value, nullptr, nullptr);
      cells += value.vt == VT_BSTR;
    }
    _variant_t ignored;
    r->Invoke(next, IID_NULL, 0, 3, &none, &ignored, nullptr, nullptr);
  }
  return cells;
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
    benchmark::DoNotOptimize(Fixture::call(f.conn, L"Execute", {_variant_t(L"SELECT a, b, c, d, e FROM t")}));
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
    Fixture::call(f.conn, L"Execute",
                  {_variant_t(L"CREATE TABLE items (id INTEGER, name TEXT, price REAL, qty INTEGER)")});
    Fixture::call(f.conn, L"Execute", {_variant_t(L"BEGIN")});
    for (int i = 1; i <= 100; ++i) {
      std::wstring sql = L"INSERT INTO items VALUES (" + std::to_wstring(i) + L", 'Item <" + std::to_wstring(i) +
                         L"> & co', " + std::to_wstring(i * 83.25) + L", " + std::to_wstring(i % 7 + 1) + L")";
      Fixture::call(f.conn, L"Execute", {_variant_t(sql.c_str())});
    }
    Fixture::call(f.conn, L"Execute", {_variant_t(L"COMMIT")});
  }
};

const char* kShopQuery = "SELECT id, name, price, qty FROM items ORDER BY id";

ShopFixture& shop() {
  static ShopFixture f;
  return f;
}

long long data_page(const std::string& connection_string) {
  IClassFactory* factory = nullptr;
  DllGetClassObject(&CLSID_KELDBConnection, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
  IDispatch* conn = nullptr;
  factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&conn));
  factory->Release();
  Fixture::call(conn, L"Open", {Fixture::wide(connection_string)});
  _variant_t rs = Fixture::call(conn, L"Execute", {_variant_t(kShopQuery)});
  IDispatch* r = rs.pdispVal;
  _variant_t keys[6] = {L"price", L"qty", L"id", L"name", L"price", L"qty"};
  long long cells = 0;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  for (;;) {
    if (Fixture::call(r, L"EOF", {}).llVal) break;
    for (auto& key : keys) {
      DISPPARAMS one{&key, nullptr, 1, 0};
      _variant_t field;
      r->Invoke(0, IID_NULL, 0, 3, &one, &field, nullptr, nullptr);
      _variant_t value = Fixture::call(field.pdispVal, L"Value", {}, DISPATCH_PROPERTYGET);
      cells += value.vt != VT_NULL;
    }
    Fixture::call(r, L"MoveNext", {}, DISPATCH_METHOD);
  }
  Fixture::call(r, L"Close", {}, DISPATCH_METHOD);
  Fixture::call(conn, L"Close", {}, DISPATCH_METHOD);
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
  IClassFactory* factory = nullptr;
  DllGetClassObject(&CLSID_KELDBConnection, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
  IDispatch* conn = nullptr;
  factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&conn));
  factory->Release();
  Fixture::call(conn, L"Open", {Fixture::wide(shop().connection_string)});
  _variant_t rs = Fixture::call(conn, L"Execute", {_variant_t(kShopQuery)});
  IDispatch* r = rs.pdispVal;
  DISPID eof = 0, next = 0, first = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"EOF"), const_cast<LPOLESTR>(L"MoveNext"),
                      const_cast<LPOLESTR>(L"MoveFirst")};
  r->GetIDsOfNames(IID_NULL, &names[0], 1, 0, &eof);
  r->GetIDsOfNames(IID_NULL, &names[1], 1, 0, &next);
  r->GetIDsOfNames(IID_NULL, &names[2], 1, 0, &first);
  _variant_t keys[6] = {L"price", L"qty", L"id", L"name", L"price", L"qty"};
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  long long cells = 0;
  for (auto _ : state) {
    _variant_t ignored;
    r->Invoke(first, IID_NULL, 0, DISPATCH_METHOD, &none, &ignored, nullptr, nullptr);
    for (;;) {
      _variant_t at_end;
      r->Invoke(eof, IID_NULL, 0, 3, &none, &at_end, nullptr, nullptr);
      if (at_end.llVal) break;
      for (auto& key : keys) {
        DISPPARAMS one{&key, nullptr, 1, 0};
        _variant_t field, cell;
        r->Invoke(0, IID_NULL, 0, 3, &one, &field, nullptr, nullptr);
        field.pdispVal->Invoke(0, IID_NULL, 0, 3, &none, &cell, nullptr, nullptr);
        cells += cell.vt != VT_NULL;
      }
      _variant_t moved;
      r->Invoke(next, IID_NULL, 0, DISPATCH_METHOD, &none, &moved, nullptr, nullptr);
    }
  }
  benchmark::DoNotOptimize(cells);
  state.SetItemsProcessed(cells);
  Fixture::call(conn, L"Close", {}, DISPATCH_METHOD);
  conn->Release();
}
BENCHMARK(BM_Keldb_RowLoop)->Unit(benchmark::kMicrosecond);

// Open and Close alone, on one thread and on four at once (pages connect on
// many threads): the driver manager's look-ups of the driver's entry points
// are most of the connect.
void BM_Keldb_OpenClose(benchmark::State& state) {
  static const std::string cs = shop().connection_string;
  IClassFactory* factory = nullptr;
  DllGetClassObject(&CLSID_KELDBConnection, &IID_IClassFactory, reinterpret_cast<void**>(&factory));
  for (auto _ : state) {
    IDispatch* conn = nullptr;
    factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&conn));
    Fixture::call(conn, L"Open", {Fixture::wide(cs)});
    Fixture::call(conn, L"Close", {}, DISPATCH_METHOD);
    conn->Release();
  }
  factory->Release();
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
    _variant_t rs = Fixture::call(f.conn, L"Execute", {_variant_t(L"SELECT a, b, c, d, e FROM t")});
    long after = resident_kb();
    double data_kb = 100000.0 * 5 * 20 / 1024;
    state.counters["held_MB"] = (after - before) / 1024.0;
    state.counters["times_utf8_size"] = (after - before) / data_kb;
  }
}
BENCHMARK(BM_Keldb_RecordsetMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
