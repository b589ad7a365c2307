// Procedure calls and values read back on a real PostgreSQL server through
// its ODBC driver. The server is started by the ctest fixture pg_server.sh;
// without PostgreSQL or its driver the tests skip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include "components/keldb/connection.h"
#include "components/keldb/connection_pool.h"
#include "components/keldb/statement_executor.h"
#include "tests/keldb/binding_rules.h"
#include "tests/keldb/keldb_fixture.h"
#include "tests/keldb/pool_page.h"
#include "tests/row_name.h"

// The PostgreSQL driver keeps a block it allocates on an error path; it is
// the driver's, not this library's.
extern "C" const char* __lsan_default_suppressions() { return "leak:psqlodbcw.so\n"; }

namespace {

using keldb_test::call;
using keldb_test::kGet;
using keldb_test::text_of;

struct Server {
  std::string skip;  // why the tests cannot run, or empty
  std::wstring connection_string, user, password;
};

Server read_server() {
  Server s;
  const char* file = getenv("KELDB_PG_INFO");
  std::ifstream in(file ? file : "");
  std::string first;
  if (!(in >> first)) {
    s.skip = "no PostgreSQL server was started (run through ctest)";
    return s;
  }
  if (first == "skip") {
    std::getline(in, s.skip);
    return s;
  }
  std::string user, password, database;
  in >> user >> password >> database;
  std::string cs = "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + first + ";Database=" + database;
  s.connection_string.assign(cs.begin(), cs.end());
  s.user.assign(user.begin(), user.end());
  s.password.assign(password.begin(), password.end());
  return s;
}

class KeldbPostgres : public testing::Test {
protected:
  void SetUp() override {
    Server server = read_server();
    if (!server.skip.empty()) GTEST_SKIP() << server.skip;
    ASSERT_EQ(keldb_test::create(CLSID_KELDBConnection, IID_IDispatch, reinterpret_cast<void**>(&conn_)), S_OK);
    // The password holds ";", "}" and "=": it reaches the server whole only quoted.
    EXCEPINFO ex{};
    _variant_t ignored;
    HRESULT hr = call(conn_, L"Open", kGet,
                      {_variant_t(server.connection_string.c_str()), _variant_t(server.user.c_str()),
                       _variant_t(server.password.c_str())},
                      &ignored, &ex);
    std::wstring why = ex.bstrDescription ? ex.bstrDescription : L"";
    ExcepinfoClear(&ex);
    ASSERT_EQ(hr, S_OK) << std::string(why.begin(), why.end());
    ASSERT_EQ(keldb_test::create(CLSID_KELDBCommand, IID_IDispatch, reinterpret_cast<void**>(&cmd_)), S_OK);
    ASSERT_EQ(put(cmd_, L"ActiveConnection", _variant_t(conn_)), S_OK);
  }
  void TearDown() override {
    if (cmd_) cmd_->Release();
    if (conn_) conn_->Release();
  }
  static HRESULT put(IDispatch* object, const wchar_t* name, _variant_t value) {
    _variant_t ignored;
    return call(object, name, DISPATCH_PROPERTYPUT, {std::move(value)}, &ignored);
  }
  static _variant_t get(IDispatch* object, const wchar_t* name, std::vector<_variant_t> args = {}) {
    _variant_t v;
    EXCEPINFO ex{};
    HRESULT hr = call(object, name, kGet, std::move(args), &v, &ex);
    std::wstring why = ex.bstrDescription ? ex.bstrDescription : L"";
    ExcepinfoClear(&ex);
    EXPECT_EQ(hr, S_OK) << std::string(why.begin(), why.end());
    return v;
  }
  void exec(const wchar_t* sql) { get(conn_, L"Execute", {_variant_t(sql)}); }
  _variant_t parameter(const wchar_t* name, long long type, long long direction, _variant_t value) {
    _variant_t p = get(cmd_, L"CreateParameter",
                       {_variant_t(name), _variant_t(type), _variant_t(direction), _variant_t(0LL), value});
    _variant_t parameters = get(cmd_, L"Parameters");
    _variant_t ignored;
    EXPECT_EQ(call(parameters.pdispVal, L"Append", DISPATCH_METHOD, {p}, &ignored), S_OK);
    return p;
  }

  IDispatch* conn_ = nullptr;
  IDispatch* cmd_ = nullptr;
};

// Pages one after another on the same connection string, through the pool.
class KeldbPostgresPool : public testing::Test {
protected:
  void SetUp() override {
    server_ = read_server();
    if (!server_.skip.empty()) GTEST_SKIP() << server_.skip;
    saved_ = keldb::pool_settings();
    keldb::set_pool_settings(keldb::PoolSettings{});
  }
  void TearDown() override {
    if (server_.skip.empty()) keldb::set_pool_settings(saved_);
  }
  std::unique_ptr<keldb_test::Page> page() {
    return std::make_unique<keldb_test::Page>(server_.connection_string, server_.user.c_str(),
                                              server_.password.c_str());
  }
  size_t idle() const {
    std::wstring text = server_.connection_string + L";UID=" + server_.user + L";PWD={";
    for (wchar_t c : server_.password) text += c == L'}' ? std::wstring(L"}}") : std::wstring(1, c);
    text += L"};";
    return keldb::pool_idle_count(std::string(text.begin(), text.end()));
  }

  Server server_;
  keldb::PoolSettings saved_;
};

struct PgLeftBehind {
  const char* name;
  std::vector<const wchar_t*> first_page;
  const wchar_t* probe;  // run by the next page
  const wchar_t* seen;   // its first cell; "error" for any failure, null: as a new connection reads it
  bool kept;
};

class PgWhatAPageLeaves : public KeldbPostgresPool, public testing::WithParamInterface<PgLeftBehind> {};

TEST_P(PgWhatAPageLeaves, NeverReachesTheNextPage) {
  const PgLeftBehind& row = GetParam();
  std::wstring fresh;
  {
    keldb::PoolSettings off;
    off.enabled = false;
    keldb::set_pool_settings(off);
    auto first = page();
    ASSERT_EQ(first->opened(), S_OK);
    EXPECT_EQ(first->run(L"CREATE TABLE IF NOT EXISTS kept (a integer)"), L"");
    EXPECT_EQ(first->run(L"CREATE SEQUENCE IF NOT EXISTS kept_seq"), L"");
    EXPECT_EQ(first->run(L"DELETE FROM kept"), L"");
    fresh = first->first_cell(row.probe);
    keldb::set_pool_settings(keldb::PoolSettings{});
  }
  const keldb::OdbcConnection* used = nullptr;
  {
    auto first = page();
    ASSERT_EQ(first->opened(), S_OK);
    used = first->odbc();
    for (const wchar_t* sql : row.first_page) EXPECT_EQ(first->run(sql), L"");
  }
  EXPECT_EQ(idle(), row.kept ? 1u : 0u);
  auto next = page();
  if (row.kept) {
    EXPECT_EQ(next->odbc(), used);
  }
  const std::wstring seen = next->first_cell(row.probe);
  if (!row.seen)
    EXPECT_EQ(seen, fresh);
  else
    keldb_test::expect_cell(seen, row.seen);
  // The driver's own statement bookkeeping survived the reset: statements
  // with values, prepared one after another, run.
  _variant_t day;
  day.vt = VT_DATE;
  day.date = 45367;  // 2024-03-16
  for (long long n = 1; n <= 3; ++n) {
    EXPECT_EQ(next->first_cell(L"SELECT CAST(? AS integer) + 1", _variant_t(n)), std::to_wstring(n + 1));
    EXPECT_EQ(next->first_cell(L"SELECT CAST(? AS date) - DATE '2024-03-01'", day), L"15");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PgWhatAPageLeaves,
    testing::Values(
        PgLeftBehind{"TemporaryTable",
                     {L"CREATE TEMP TABLE scratch (a integer)"},
                     L"SELECT COUNT(*) FROM scratch",
                     L"error",
                     true},
        PgLeftBehind{"Setting", {L"SET search_path TO pg_catalog"}, L"SHOW search_path", nullptr, true},
        PgLeftBehind{
            "DateStyle", {L"SET DateStyle = 'German'"}, L"SELECT CAST(DATE '2024-03-16' AS text)", nullptr, true},
        PgLeftBehind{"LastSequenceValue", {L"SELECT nextval('kept_seq')"}, L"SELECT lastval()", L"error", true},
        PgLeftBehind{"CommittedTransaction",
                     {L"BEGIN", L"INSERT INTO kept VALUES (1)", L"COMMIT"},
                     L"SELECT COUNT(*) FROM kept",
                     L"1",
                     false},
        PgLeftBehind{"OpenTransaction",
                     {L"BEGIN", L"INSERT INTO kept VALUES (1)"},
                     L"SELECT COUNT(*) FROM kept",
                     L"0",
                     false}),
    row_name);

// The server ends the kept connection between two pages, as a restart ends
// every one (ended here by another connection, so that the other tests on
// this server keep theirs): the next page connects anew without noticing.
TEST_F(KeldbPostgresPool, ConnectionEndedByTheServerBetweenPagesIsNotSeen) {
  std::wstring pid;
  {
    auto first = page();
    ASSERT_EQ(first->opened(), S_OK);
    pid = first->first_cell(L"SELECT pg_backend_pid()");
  }
  ASSERT_EQ(idle(), 1u);
  {
    // Another text: a connection of its own, not the kept one.
    keldb_test::Page other(server_.connection_string + L";;", server_.user.c_str(), server_.password.c_str());
    ASSERT_EQ(other.opened(), S_OK);
    const std::wstring kill = L"SELECT pg_terminate_backend(" + pid + L")";
    EXPECT_EQ(other.first_cell(kill.c_str()), L"1");  // the driver reads a boolean as 1
  }
  auto next = page();
  ASSERT_EQ(next->opened(), S_OK);
  const std::wstring now = next->first_cell(L"SELECT pg_backend_pid()");
  EXPECT_EQ(now.rfind(L"error", 0), std::wstring::npos) << std::string(now.begin(), now.end());
  EXPECT_NE(now, pid);
}

TEST_F(KeldbPostgres, StoredProcedureTypeCallsAFunctionAndReturnsItsColumn) {
  exec(L"CREATE OR REPLACE FUNCTION add_one(n integer) RETURNS integer AS 'SELECT n + 1' LANGUAGE SQL");
  ASSERT_EQ(put(cmd_, L"CommandType", _variant_t(4LL)), S_OK);
  ASSERT_EQ(put(cmd_, L"CommandText", _variant_t(L"add_one")), S_OK);
  parameter(L"n", 3, 1, _variant_t(41LL));
  _variant_t rs = get(cmd_, L"Execute");
  ASSERT_EQ(rs.vt, VT_DISPATCH);
  _variant_t field = get(rs.pdispVal, L"Fields", {_variant_t(0LL)});
  EXPECT_EQ(get(field.pdispVal, L"Value").llVal, 42);
}

TEST_F(KeldbPostgres, CallEscapeWithAnArrayWritesTheResultBack) {
  exec(L"CREATE OR REPLACE FUNCTION plus_seven(INOUT n integer) AS 'SELECT COALESCE(n, 100) + 7' LANGUAGE SQL");
  ASSERT_EQ(put(cmd_, L"CommandText", _variant_t(L"{CALL plus_seven(?)}")), S_OK);
  _variant_t values;
  values.vt = VT_ARRAY | VT_VARIANT;
  values.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);  // one Empty element
  _variant_t variable;
  variable.vt = VT_BYREF | VT_VARIANT;
  variable.pvarVal = &values;
  _variant_t omitted;
  omitted.vt = VT_ERROR;
  omitted.scode = DISP_E_PARAMNOTFOUND;
  _variant_t rs;
  EXCEPINFO ex{};
  HRESULT hr = call(cmd_, L"Execute", kGet, {omitted, variable}, &rs, &ex);
  std::wstring why = ex.bstrDescription ? ex.bstrDescription : L"";
  ExcepinfoClear(&ex);
  ASSERT_EQ(hr, S_OK) << std::string(why.begin(), why.end());
  variable.vt = VT_EMPTY;
  long first = 0;
  _variant_t element;
  SafeArrayGetElement(values.parray, &first, &element);
  EXPECT_EQ(element.vt, VT_I8);
  EXPECT_EQ(element.llVal, 107);  // the Empty placeholder went in as NULL and came back as 100 + 7
}

TEST_F(KeldbPostgres, InputOutputParameterOfAProcedureReadsBackTheNewValue) {
  exec(L"CREATE OR REPLACE PROCEDURE bump(INOUT n integer) LANGUAGE plpgsql AS $$ BEGIN n := n + 1; END $$");
  ASSERT_EQ(put(cmd_, L"CommandText", _variant_t(L"CALL bump(?)")), S_OK);
  _variant_t n = parameter(L"n", 3, 3, _variant_t(5LL));
  get(cmd_, L"Execute");
  EXPECT_EQ(get(n.pdispVal, L"Value").llVal, 6);
}

TEST_F(KeldbPostgres, ReturnValueRewriteReachesTheDriver) {
  ASSERT_EQ(put(cmd_, L"CommandType", _variant_t(4LL)), S_OK);
  ASSERT_EQ(put(cmd_, L"CommandText", _variant_t(L"add_one")), S_OK);
  parameter(L"r", 3, 4, _variant_t());
  parameter(L"n", 3, 1, _variant_t(1LL));
  _variant_t rs;
  EXCEPINFO ex{};
  HRESULT hr = call(cmd_, L"Execute", kGet, {}, &rs, &ex);
  std::wstring source = ex.bstrSource ? ex.bstrSource : L"";
  SCODE scode = ex.scode;
  ExcepinfoClear(&ex);
  // This driver does not take "{? = CALL ...}": the refusal is its own,
  // after every check of ours passed.
  EXPECT_EQ(hr, DISP_E_EXCEPTION);
  EXPECT_EQ(static_cast<uint32_t>(scode), 0x80040E14u);  // its 42601, ADO's number for errors in the statement
  EXPECT_EQ(source, L"KELDB.Connection");
}

// Texts that fill the bound buffer, pass its end by a byte or by a character
// of two bytes, or run far beyond it, nulls, empty texts and dates read the
// same whether the driver's columns are bound (this driver allows it for
// texts too), bound only where fixed, or read one by one.
TEST_F(KeldbPostgres, TextsReadTheSameWhateverTheDriverAllowsToBind) {
  exec(L"CREATE TEMP TABLE texts (k integer, s text, v varchar(400), day date)");
  exec(
      L"INSERT INTO texts VALUES (1, repeat('f', 255), repeat('o', 256), '2024-02-29'), (2, NULL, '', NULL), "
      L"(3, repeat('l', 3000), repeat('e', 254) || '\x00e9', '1999-12-31')");
  IKELDBConnection* own = nullptr;
  ASSERT_EQ(conn_->QueryInterface(IID_IKELDBConnection, reinterpret_cast<void**>(&own)), S_OK);
  const keldb::OdbcConnection* connected = static_cast<keldb::ConnectionObject*>(own)->odbc();
  own->Release();
  ASSERT_NE(connected, nullptr);
  const auto reads = keldb_test::read_under_each_rule(*connected, "SELECT k, s, v, day FROM texts ORDER BY k");
  ASSERT_TRUE(reads[0].read) << reads[0].result.error;
  EXPECT_TRUE(connected->getdata_any_column && connected->getdata_bound) << "texts are bound with this driver";
  const keldb::StatementResult& first = reads[0].result;
  ASSERT_EQ(first.rows.size(), 3u);
  const std::string expected[3][3] = {{std::string(255, 'f'), std::string(256, 'o'), "2024-02-29"},
                                      {"", "", ""},
                                      {std::string(3000, 'l'), std::string(254, 'e') + "\xc3\xa9", "1999-12-31"}};
  for (size_t r = 0; r < 3; ++r) {
    for (size_t c = 1; c < 4; ++c) {
      SCOPED_TRACE("row " + std::to_string(r) + ", column " + std::to_string(c));
      const keldb::ResultCell& cell = first.rows[r][c];
      const bool null = r == 1 && c != 2;
      EXPECT_EQ(cell.kind, null ? keldb::kNull : keldb::kText);
      EXPECT_EQ(cell.data, expected[r][c - 1]);
    }
  }
  for (size_t k = 1; k < reads.size(); ++k) keldb_test::expect_same_cells(first, reads[k]);
  // Read through the objects as a page reads them.
  _variant_t rs = get(conn_, L"Execute", {_variant_t(L"SELECT s FROM texts WHERE k = 3")});
  ASSERT_EQ(rs.vt, VT_DISPATCH);
  _variant_t value = get(get(rs.pdispVal, L"Fields", {_variant_t(L"s")}).pdispVal, L"Value");
  EXPECT_EQ(text_of(value), std::wstring(3000, L'l'));
}

// Numbers of the server's every number type, and texts of them that only a
// looser reading takes, read under each rule of binding: the same cells, a
// double to the bit (each read from the server's text of it).
TEST_F(KeldbPostgres, NumbersReadTheSameWhateverTheDriverAllowsToBind) {
  exec(
      L"CREATE TEMP TABLE numbers (k serial, f8 float8, f4 real, n numeric, d decimal(12,3), i8 bigint, i4 integer, "
      L"i2 smallint)");
  exec(
      L"INSERT INTO numbers (f8, f4, n, d, i8, i4, i2) VALUES "
      L"(1.25, 1.25, 1.25, 1.25, 1, 1, 1), (0.1, 0.1, 0.1, 0.1, -1, -1, -1), "
      L"(1e300, 3.4e38, 12345678901234567890.123456789, 123456789.123, 9223372036854775807, 2147483647, 32767), "
      L"(-1e-300, 1.17549435e-38, -0.000000000000000000001, -0.001, -9223372036854775808, -2147483648, -32768), "
      L"('Infinity', '-Infinity', 'NaN', 0, 0, 0, 0), ('NaN', 'NaN', 0, 0, 0, 0, 0), (-0.0, -0.0, -0, -0, 0, 0, 0), "
      L"(NULL, NULL, NULL, NULL, NULL, NULL, NULL), (1.0/3, 1.0/3, 1.0/3, 1.0/3, 42, 42, 42), "
      L"(4.9406564584124654e-324, 1.4e-45, 1e-130, 0, 0, 0, 0), (2.2250738585072014e-308, 16777217, 1e130, 0, 0, 0, 0), "
      // Numerics whose text is longer than any double's.
      L"(0, 0, 1e400, 0, 0, 0, 0), (0, 0, -1e-400, 0, 0, 0, 0), (0, 0, 0.1234567890123456789012345678901234567, 0, 0, 0, 0)");
  // Random doubles and floats, bit patterns across the whole range (no NaNs).
  uint64_t state = 0x2545F4914F6CDD1DULL;
  std::wstring values;
  for (int k = 0; k < 400; ++k) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    double x = 0;
    std::memcpy(&x, &state, sizeof x);
    float y = 0;
    const auto half = static_cast<uint32_t>(state >> 32);
    std::memcpy(&y, &half, sizeof y);
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    wchar_t row[160];
    swprintf(row, std::size(row), L"%ls(%.17g, %.9g, %.17g, %.3f, %lld, %d, %d)", values.empty() ? L"" : L", ", x,
             static_cast<double>(y), x, static_cast<double>(k) / 7, static_cast<long long>(state),
             static_cast<int>(half), k - 200);
    values += row;
  }
  exec((L"INSERT INTO numbers (f8, f4, n, d, i8, i4, i2) VALUES " + values).c_str());
  IKELDBConnection* own = nullptr;
  ASSERT_EQ(conn_->QueryInterface(IID_IKELDBConnection, reinterpret_cast<void**>(&own)), S_OK);
  const keldb::OdbcConnection* connected = static_cast<keldb::ConnectionObject*>(own)->odbc();
  own->Release();
  ASSERT_NE(connected, nullptr);
  const auto reads = keldb_test::read_under_each_rule(*connected,
                                                      "SELECT f8, f4, n, d, i8, i4, i2 FROM numbers ORDER BY k");
  ASSERT_TRUE(reads[0].read) << reads[0].result.error;
  const keldb::StatementResult& first = reads[0].result;
  ASSERT_GT(first.rows.size(), 300u);
  EXPECT_EQ(first.rows[0][0].kind, keldb::kDouble);
  EXPECT_EQ(first.rows[0][0].number, 1.25);
  EXPECT_EQ(first.rows[2][4].kind, keldb::kInteger);
  EXPECT_EQ(first.rows[2][4].integer, std::numeric_limits<int64_t>::max());
  for (size_t k = 1; k < reads.size(); ++k) keldb_test::expect_same_cells(first, reads[k]);
}


// A cell keeps its own value: a numeric's whole values read as doubles
// beside its fractions, the server's words for infinities and NaN as
// doubles, texts as texts, under each rule of binding.
TEST_F(KeldbPostgres, CellsKeepTheirOwnValues) {
  IKELDBConnection* own = nullptr;
  ASSERT_EQ(conn_->QueryInterface(IID_IKELDBConnection, reinterpret_cast<void**>(&own)), S_OK);
  const keldb::OdbcConnection* connected = static_cast<keldb::ConnectionObject*>(own)->odbc();
  own->Release();
  ASSERT_NE(connected, nullptr);
  const auto reads = keldb_test::read_under_each_rule(
      *connected,
      "SELECT COALESCE(price, 0) AS price, x, s FROM (VALUES (1, NULL::numeric, 'Infinity'::float8, '007'), "
      "(2, 3.75, '-Infinity', 'sold out'), (3, 12.50, 'NaN', ''), (4, 40001, 1e300, '12')) AS t(k, price, x, s) "
      "ORDER BY k");
  ASSERT_TRUE(reads[0].read) << reads[0].result.error;
  const keldb::StatementResult& first = reads[0].result;
  ASSERT_EQ(first.rows.size(), 4u);
  const double prices[] = {0, 3.75, 12.5, 40001};
  const double xs[] = {HUGE_VAL, -HUGE_VAL, 0, 1e300};
  const char* const texts[] = {"007", "sold out", "", "12"};
  for (size_t r = 0; r < 4; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_EQ(first.rows[r][0].kind, keldb::kDouble);
    EXPECT_EQ(first.rows[r][0].number, prices[r]);
    EXPECT_EQ(first.rows[r][1].kind, keldb::kDouble);
    if (r == 2)
      EXPECT_TRUE(std::isnan(first.rows[r][1].number));
    else
      EXPECT_EQ(first.rows[r][1].number, xs[r]);
    EXPECT_EQ(first.rows[r][2].kind, keldb::kText);
    EXPECT_EQ(first.rows[r][2].data, texts[r]);
  }
  for (size_t k = 1; k < reads.size(); ++k) keldb_test::expect_same_cells(first, reads[k]);
}

// Parameters bind their whole value by their type on this server too: whole
// numbers rounded half to even within their range (past it, Overflow before
// the server sees anything), Empty as NULL in the connection's call form,
// dates as dates and dates with a time as timestamps.
TEST_F(KeldbPostgres, ParametersBindTheirWholeValue) {
  exec(L"CREATE TEMP TABLE p (n integer, b bigint)");
  exec(L"CREATE TEMP TABLE d (added date, at timestamp)");
  exec(
      L"INSERT INTO d VALUES ('2024-03-15', '2024-03-15 23:00:00'), ('2024-03-16', '2024-03-16 10:30:05'), "
      L"('2024-03-17', '2024-03-17 00:00:00')");
  ASSERT_EQ(put(cmd_, L"CommandText", _variant_t(L"INSERT INTO p VALUES (?, ?)")), S_OK);
  _variant_t n = parameter(L"n", 3, 1, _variant_t(2.7));
  parameter(L"b", 20, 1, _variant_t(40000.7));
  get(cmd_, L"Execute");
  ASSERT_EQ(put(n.pdispVal, L"Value", _variant_t(3000000000LL)), S_OK);
  _variant_t ignored;
  EXCEPINFO ex{};
  const HRESULT overflow = call(cmd_, L"Execute", kGet, {}, &ignored, &ex);
  ExcepinfoClear(&ex);
  EXPECT_EQ(static_cast<uint32_t>(overflow), 0x800A0006u);
  auto first_cell = [&](const wchar_t* sql, std::vector<_variant_t> values) {
    values.insert(values.begin(), _variant_t(sql));
    _variant_t rs;
    EXCEPINFO failure{};
    const HRESULT hr = call(conn_, nullptr, DISPATCH_METHOD, std::move(values), &rs, &failure);
    std::wstring why = failure.bstrDescription ? failure.bstrDescription : L"";
    ExcepinfoClear(&failure);
    EXPECT_EQ(hr, S_OK) << std::string(why.begin(), why.end());
    if (rs.vt != VT_DISPATCH || !rs.pdispVal) return std::wstring(L"-");
    return text_of(get(get(rs.pdispVal, L"Fields", {_variant_t(0LL)}).pdispVal, L"Value"));
  };
  EXPECT_EQ(first_cell(L"SELECT n || ':' || b FROM p", {}), L"3:40001");
  EXPECT_EQ(first_cell(L"SELECT COUNT(*) FROM p", {}), L"1");  // the Overflow stored nothing
  auto date_of = [](int day, int hour) {
    struct tm when = {};
    when.tm_year = 124, when.tm_mon = 2, when.tm_mday = day, when.tm_hour = hour;
    _variant_t v;
    v.vt = VT_DATE;
    v.date = tm_double(when);
    return v;
  };
  EXPECT_EQ(first_cell(L"SELECT COUNT(*) FROM d WHERE added >= ?", {date_of(16, 0)}), L"2");
  EXPECT_EQ(first_cell(L"SELECT COUNT(*) FROM d WHERE at > ?", {date_of(16, 12)}), L"1");
  _variant_t empty;
  first_cell(L"INSERT INTO p (n) VALUES (?)", {empty});
  EXPECT_EQ(first_cell(L"SELECT COUNT(*) FROM p WHERE n IS NULL", {}), L"1");
}

}  // namespace
