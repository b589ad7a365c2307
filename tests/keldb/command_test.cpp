// Commands, parameters and their execution against the SQLite ODBC driver.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>

#include "components/keldb/command_execution.h"
#include "keldb_fixture.h"
#include "row_name.h"

namespace {

using keldb_test::get;
using keldb_test::invoke;
using keldb_test::Outcome;
using keldb_test::text_of;

// Sets a property through IDispatch with one argument and returns only its HRESULT.
HRESULT put(IDispatch* object, const wchar_t* name, _variant_t value) {
  return invoke(object, name, {std::move(value)}, nullptr, DISPATCH_PROPERTYPUT).hr;
}

// Builds a zero-based, one-dimensional SAFEARRAY of VARIANTs, copying each value in. The data
// pointer is valid only between SafeArrayAccessData and SafeArrayUnaccessData.
_variant_t array_of(std::vector<_variant_t> values) {
  _variant_t v;
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = SafeArrayCreateVector(VT_VARIANT, 0, values.size());
  void* data = nullptr;
  SafeArrayAccessData(v.parray, &data);
  for (size_t i = 0; i < values.size(); ++i) VariantCopy(&static_cast<VARIANT*>(data)[i], &values[i]);
  SafeArrayUnaccessData(v.parray);
  return v;
}

// An omitted argument, as the engine passes `cmd.Execute , values`.
_variant_t omitted() {
  // VT_ERROR holding DISP_E_PARAMNOTFOUND is the COM form of an optional argument left out.
  _variant_t v;
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

// SafeArrayGetElement copies the element into v, so the caller owns the copy.
_variant_t element(const _variant_t& array, long i) {
  _variant_t v;
  SafeArrayGetElement(array.parray, &i, &v);
  return v;
}

// Each test gets a fresh command whose ActiveConnection is the fixture's connection. SetUp asserts
// both steps, so a test never runs on a half-made command.
class KeldbCommand : public keldb_test::Database {
protected:
  void SetUp() override {
    Database::SetUp();
    ASSERT_EQ(keldb_test::create(CLSID_KELDBCommand, IID_IDispatch, reinterpret_cast<void**>(&cmd_)), S_OK);
    ASSERT_EQ(put(cmd_, L"ActiveConnection", _variant_t(conn_dispatch_)), S_OK);
  }
  // Releases the command before the base fixture tears down the connection it points at.
  void TearDown() override {
    if (cmd_) cmd_->Release();
    Database::TearDown();
  }
  // Appends a new parameter made by CreateParameter.
  void append(const wchar_t* name, long long type, long long direction, long long size, _variant_t value) {
    // CreateParameter takes its arguments in the order name, type, direction, size, value.
    _variant_t p = get(cmd_, L"CreateParameter",
                       {_variant_t(name), _variant_t(type), _variant_t(direction), _variant_t(size), value});
    _variant_t parameters = get(cmd_, L"Parameters");
    ASSERT_EQ(invoke(parameters.pdispVal, L"Append", {p}, nullptr, DISPATCH_METHOD).hr, S_OK);
  }
  IDispatch* cmd_ = nullptr;
};

TEST_F(KeldbCommand, PropertiesAndConnectionRules) {
  // A new command starts with CommandType 8.
  EXPECT_EQ(get(cmd_, L"CommandType").llVal, 8);
  // Putting type 2 is refused as a dispatch exception carrying E_INVALIDARG, with no description,
  // and the type stays 8.
  Outcome bad_type = invoke(cmd_, L"CommandType", {_variant_t(2LL)}, nullptr, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(bad_type.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(bad_type.scode, E_INVALIDARG);
  EXPECT_EQ(bad_type.source, L"KELDB.Command");
  EXPECT_EQ(bad_type.description, L"");
  EXPECT_EQ(get(cmd_, L"CommandType").llVal, 8);
  EXPECT_EQ(get(cmd_, L"ActiveConnection").pdispVal, conn_dispatch_);
  // A connection string opens a connection of the command's own; one that
  // does not connect leaves the connection as it was.
  Outcome text = invoke(cmd_, L"ActiveConnection", {_variant_t(L"Driver=NoSuchDriver")}, nullptr,
                        DISPATCH_PROPERTYPUT);
  EXPECT_EQ(text.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(text.source, L"KELDB.Connection");
  EXPECT_EQ(get(cmd_, L"ActiveConnection").pdispVal, conn_dispatch_);
  // The fixture's own connection string succeeds and leaves the command on a different, open
  // connection (State 1).
  EXPECT_EQ(put(cmd_, L"ActiveConnection", _variant_t(connection_string_.c_str())), S_OK);
  _variant_t own = get(cmd_, L"ActiveConnection");
  EXPECT_NE(own.pdispVal, conn_dispatch_);
  EXPECT_EQ(get(own.pdispVal, L"State").llVal, 1);
  // A dispatch variant with no object clears the connection, and reading it back gives VT_DISPATCH
  // with a null pointer.
  _variant_t nothing;
  nothing.vt = VT_DISPATCH;
  EXPECT_EQ(put(cmd_, L"ActiveConnection", nothing), S_OK);
  _variant_t cleared = get(cmd_, L"ActiveConnection");
  EXPECT_EQ(cleared.vt, VT_DISPATCH);
  EXPECT_EQ(cleared.pdispVal, nullptr);
  // Execute without a connection fails with this code. The closed-connection case below expects
  // the same code.
  Outcome no_connection = invoke(cmd_, L"Execute", {});
  EXPECT_EQ(static_cast<uint32_t>(no_connection.scode), 0x800A0E7Du);
  EXPECT_EQ(put(cmd_, L"ActiveConnection", _variant_t(conn_dispatch_)), S_OK);
  // With the connection back but no CommandText ever set, Execute fails with a different code.
  Outcome no_text = invoke(cmd_, L"Execute", {});
  EXPECT_EQ(static_cast<uint32_t>(no_text.scode), 0x80040E0Cu);
  // CommandText accepts text only, and a number is a type mismatch.
  EXPECT_EQ(put(cmd_, L"CommandText", _variant_t(5LL)), DISP_E_TYPEMISMATCH);
}

TEST_F(KeldbCommand, ParametersAreSharedRecords) {
  // CreateParameter without arguments gives an empty name, type 0, direction 1 and an Empty value.
  _variant_t fresh = get(cmd_, L"CreateParameter");
  EXPECT_EQ(text_of(get(fresh.pdispVal, L"Name")), L"");
  EXPECT_EQ(get(fresh.pdispVal, L"Type").llVal, 0);
  EXPECT_EQ(get(fresh.pdispVal, L"Direction").llVal, 1);
  EXPECT_EQ(get(fresh.pdispVal, L"Value").vt, VT_EMPTY);
  _variant_t null_value;
  null_value.vt = VT_NULL;
  // Created as output with a Null value, the parameter still reads its value as Empty.
  _variant_t output = get(cmd_, L"CreateParameter",
                          {_variant_t(L"o"), _variant_t(200LL), _variant_t(2LL), _variant_t(10LL), null_value});
  EXPECT_EQ(get(output.pdispVal, L"Value").vt, VT_EMPTY);
  // An unknown type on a parameter is refused with the command as source.
  Outcome bad_type = invoke(output.pdispVal, L"Type", {_variant_t(99LL)}, nullptr, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(static_cast<uint32_t>(bad_type.scode), 0x800A0BB9u);
  EXPECT_EQ(bad_type.source, L"KELDB.Command");

  for (const wchar_t* name : {L"p1", L"p2", L"p3"}) append(name, 20, 1, 0, _variant_t(1LL));
  _variant_t first = get(cmd_, L"Parameters");
  _variant_t second = get(cmd_, L"Parameters");
  EXPECT_EQ(get(second.pdispVal, L"Count").llVal, 3);
  // Lookup by name ignores case: "P2" finds "p2". Indexes are zero-based, so "p2" is Item(1) in
  // the other collection.
  _variant_t by_name = get(first.pdispVal, L"Item", {_variant_t(L"P2")});
  EXPECT_EQ(text_of(get(by_name.pdispVal, L"Name")), L"p2");
  // A change made through one Parameters object shows through the other, so both hold the same
  // records.
  EXPECT_EQ(put(by_name.pdispVal, L"Value", _variant_t(L"changed")), S_OK);
  EXPECT_EQ(text_of(get(get(second.pdispVal, L"Item", {_variant_t(1LL)}).pdispVal, L"Value")), L"changed");
  // With three parameters, index 3 is past the end.
  EXPECT_EQ(static_cast<uint32_t>(invoke(first.pdispVal, L"Item", {_variant_t(3LL)}).scode), 0x800A0CC1u);
  // Deleting index 0 removes "p1" for both collections, so "p2" moves to index 0.
  EXPECT_EQ(invoke(first.pdispVal, L"Delete", {_variant_t(0LL)}, nullptr, DISPATCH_METHOD).hr, S_OK);
  EXPECT_EQ(text_of(get(get(second.pdispVal, L"Item", {_variant_t(0LL)}).pdispVal, L"Name")), L"p2");
  // Append takes only a parameter object; a text is a type mismatch.
  EXPECT_EQ(invoke(first.pdispVal, L"Append", {_variant_t(L"text")}, nullptr, DISPATCH_METHOD).hr,
            DISP_E_TYPEMISMATCH);
}

// For Each walks the list as it stood when the walk began.
TEST_F(KeldbCommand, EnumeratorWalksTheListAsItStood) {
  append(L"a", 20, 1, 0, _variant_t(1LL));
  append(L"b", 20, 1, 0, _variant_t(2LL));
  _variant_t parameters = get(cmd_, L"Parameters");
  _variant_t unknown = get(parameters.pdispVal, L"_NewEnum");
  ASSERT_EQ(unknown.vt, VT_UNKNOWN);
  IEnumVARIANT* e = nullptr;
  ASSERT_EQ(unknown.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e)), S_OK);
  VARIANT item;
  VariantInit(&item);
  // The first Next returns "a". Everything after this happens mid-walk.
  ASSERT_EQ(e->Next(1, &item, nullptr), S_OK);
  VariantClear(&item);
  append(L"c", 20, 1, 0, _variant_t(3LL));  // appended during the walk: not reached
  EXPECT_EQ(invoke(parameters.pdispVal, L"Delete", {_variant_t(L"b")}, nullptr, DISPATCH_METHOD).hr, S_OK);
  ASSERT_EQ(e->Next(1, &item, nullptr), S_OK);
  EXPECT_EQ(text_of(get(item.pdispVal, L"Name")), L"b");  // deleted since, still walked
  VariantClear(&item);
  ULONG fetched = 9;
  // After "a" and "b" the walk ends: S_FALSE with nothing fetched, and "c" is never reached.
  EXPECT_EQ(e->Next(1, &item, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  e->Release();
}

TEST_F(KeldbCommand, BindsEveryTypeAndCopiesValuesBack) {
  // One column per parameter type bound below.
  exec(L"CREATE TABLE t (i INTEGER, b INTEGER, s TEXT, w TEXT, r REAL, x BLOB)");
  ASSERT_EQ(put(cmd_, L"CommandText", _variant_t(L"INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)")), S_OK);
  // A three-byte VT_UI1 array. Only its length is checked later, through length(x) = 3.
  _variant_t blob;
  blob.vt = VT_ARRAY | VT_UI1;
  blob.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
  append(L"i", 3, 1, 0, _variant_t(L"42"));  // text where a number is expected
  append(L"b", 11, 1, 0, _variant_t(true));
  append(L"s", 200, 1, 0, _variant_t(7LL));
  append(L"w", 202, 1, 0, _variant_t(L"\x00e9t\x00e9"));
  append(L"r", 0, 1, 0, _variant_t(1.25));
  append(L"x", 204, 1, 0, blob);
  // The count of affected rows comes back through a VARIANT passed by reference. One inserted row
  // gives 1.
  VARIANT affected;
  VariantInit(&affected);
  _variant_t ref;
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &affected;
  _variant_t rs;
  ASSERT_EQ(invoke(cmd_, L"Execute", {ref}, &rs).hr, S_OK);
  EXPECT_EQ(affected.llVal, 1);
  // A statement without columns still gives a recordset: a closed one.
  EXPECT_EQ(get(rs.pdispVal, L"State").llVal, 0);
  // Values come back converted by their type: a type-200 number is text now.
  _variant_t parameters = get(cmd_, L"Parameters");
  // Type 200 was given the number 7, and after execution it reads back as the text "7".
  _variant_t s = get(get(parameters.pdispVal, L"Item", {_variant_t(L"s")}).pdispVal, L"Value");
  EXPECT_EQ(s.vt, VT_BSTR);
  EXPECT_EQ(text_of(s), L"7");
  // Type 3 was given the text "42", and it reads back as a 32-bit integer.
  EXPECT_EQ(get(get(parameters.pdispVal, L"Item", {_variant_t(L"i")}).pdispVal, L"Value").vt, VT_I4);

  // The table read back shows the text "42" was stored as 42 and true under type 11 as 1.
  IDispatch* read = query(L"SELECT i, b, s, w, r, length(x) AS n FROM t");
  EXPECT_EQ(get(get(read, nullptr, {_variant_t(L"i")}).pdispVal, L"Value").llVal, 42);
  EXPECT_EQ(get(get(read, nullptr, {_variant_t(L"b")}).pdispVal, L"Value").llVal, 1);
  EXPECT_EQ(text_of(get(get(read, nullptr, {_variant_t(L"w")}).pdispVal, L"Value")), L"\x00e9t\x00e9");
  EXPECT_EQ(get(get(read, nullptr, {_variant_t(L"r")}).pdispVal, L"Value").dblVal, 1.25);
  EXPECT_EQ(get(get(read, nullptr, {_variant_t(L"n")}).pdispVal, L"Value").llVal, 3);
  read->Release();
}

// A value given to a parameter and what the table holds after the insert:
// whole-number types take the whole value within their range, fractions
// rounded half to even; past the range the execution fails with Overflow
// before anything reaches the driver; Null and Empty store NULL; a date
// stores ISO text, with its time of day when it has one.
struct StoredValueCase {
  // One insert of a single value under one parameter type, with the text quote(v) ':' typeof(v)
  // the table must then hold.
  const char* name;
  long long type;
  // A function rather than a value, so each test run builds its own fresh variant.
  _variant_t (*value)();
  const wchar_t* stored;  // quote(v) ':' typeof(v); null: the execution fails
  uint32_t scode = 0;     // the failure's
};

// Makes a variant of any VARTYPE and lets fill set the matching union member.
_variant_t typed(VARTYPE vt, void (*fill)(VARIANT&)) {
  _variant_t v;
  v.vt = vt;
  fill(v);
  return v;
}

// An OLE date from its calendar fields.
_variant_t date_of(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  // struct tm counts years from 1900 and months from 0, so 2024-03-16 becomes tm_year 124, tm_mon
  // 2, tm_mday 16.
  struct tm t = {};
  t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
  t.tm_hour = hour, t.tm_min = minute, t.tm_sec = second;
  _variant_t v;
  v.vt = VT_DATE;
  v.date = tm_double(t);
  return v;
}

constexpr uint32_t kOverflow = 0x800A0006u;

// Rounding is half to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2. 2147483647.5 rounds to
// 2147483648, one past the limit, so it overflows. Currency is scaled by 10000: 35000 is 3.5,
// giving 4, and -25001 is -2.5001, giving -3. True stores -1 under type 3 but 1 under type 11.
// 9223372036854774784.0 is the largest double below 2^63, while 9223372036854775808.0 is 2^63
// itself and overflows. A date under type 200 stores slash-separated text, not ISO.
const StoredValueCase kStoredValues[] = {
    {"IntegerUpperLimit", 3, [] { return _variant_t(2147483647LL); }, L"2147483647:integer"},
    {"IntegerLowerLimit", 3, [] { return _variant_t(-2147483648LL); }, L"-2147483648:integer"},
    {"IntegerPastUpperLimit", 3, [] { return _variant_t(2147483648LL); }, nullptr, kOverflow},
    {"IntegerPastLowerLimit", 3, [] { return _variant_t(-2147483649LL); }, nullptr, kOverflow},
    {"IntegerBillions", 3, [] { return _variant_t(3000000000LL); }, nullptr, kOverflow},
    {"IntegerFractionRounds", 3, [] { return _variant_t(2.7); }, L"3:integer"},
    {"IntegerHalfToEvenDown", 3, [] { return _variant_t(2.5); }, L"2:integer"},
    {"IntegerHalfToEvenUp", 3, [] { return _variant_t(3.5); }, L"4:integer"},
    {"IntegerNegativeHalf", 3, [] { return _variant_t(-2.5); }, L"-2:integer"},
    {"IntegerFractionBelowLimit", 3, [] { return _variant_t(2147483647.4); }, L"2147483647:integer"},
    {"IntegerFractionRoundedPastLimit", 3, [] { return _variant_t(2147483647.5); }, nullptr, kOverflow},
    {"IntegerInfinity", 3, [] { return _variant_t(HUGE_VAL); }, nullptr, kOverflow},
    {"IntegerText", 3, [] { return _variant_t(L"42"); }, L"42:integer"},
    {"IntegerFractionText", 3, [] { return _variant_t(L"2.5"); }, L"2:integer"},
    {"IntegerTextPastLimit", 3, [] { return _variant_t(L"3000000000"); }, nullptr, kOverflow},
    {"IntegerWords", 3, [] { return _variant_t(L"abc"); }, nullptr, static_cast<uint32_t>(E_INVALIDARG)},
    {"IntegerSmall", 3, [] { return typed(VT_I2, [](VARIANT& v) { v.iVal = -5; }); }, L"-5:integer"},
    {"IntegerSingle", 3, [] { return typed(VT_R4, [](VARIANT& v) { v.fltVal = 6.5f; }); }, L"6:integer"},
    {"IntegerCurrencyHalf", 3, [] { return typed(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 35000; }); }, L"4:integer"},
    {"IntegerCurrencyNegative", 3, [] { return typed(VT_CY, [](VARIANT& v) { v.cyVal.int64 = -25001; }); },
     L"-3:integer"},
    {"IntegerBoolean", 3, [] { return _variant_t(true); }, L"-1:integer"},
    {"IntegerNull", 3, [] { return typed(VT_NULL, [](VARIANT&) {}); }, L"NULL:null"},
    {"IntegerEmpty", 3, [] { return _variant_t(); }, L"NULL:null"},
    {"BigUpperLimit", 20, [] { return _variant_t(9223372036854775807LL); }, L"9223372036854775807:integer"},
    {"BigLowerLimit", 20, [] { return _variant_t(static_cast<long long>(INT64_MIN)); },
     L"-9223372036854775808:integer"},
    {"BigFractionRounds", 20, [] { return _variant_t(40000.7); }, L"40001:integer"},
    {"BigHalfToEven", 20, [] { return _variant_t(40000.5); }, L"40000:integer"},
    {"BigLargestDoubleBelowLimit", 20, [] { return _variant_t(9223372036854774784.0); },
     L"9223372036854774784:integer"},
    {"BigDoubleAtLimit", 20, [] { return _variant_t(9223372036854775808.0); }, nullptr, kOverflow},
    {"BigTextUpperLimit", 20, [] { return _variant_t(L"9223372036854775807"); }, L"9223372036854775807:integer"},
    {"BigTextLowerLimit", 20, [] { return _variant_t(L"-9223372036854775808"); }, L"-9223372036854775808:integer"},
    {"BigTextPastLimit", 20, [] { return _variant_t(L"9223372036854775808"); }, nullptr, kOverflow},
    {"BigUnsignedPastLimit", 20, [] { return typed(VT_UI8, [](VARIANT& v) { v.ullVal = 9223372036854775808ULL; }); },
     nullptr, kOverflow},
    {"BigNull", 20, [] { return typed(VT_NULL, [](VARIANT&) {}); }, L"NULL:null"},
    {"BigEmpty", 20, [] { return _variant_t(); }, L"NULL:null"},
    {"UntypedEmpty", 0, [] { return _variant_t(); }, L"NULL:null"},
    {"UntypedDate", 0, [] { return date_of(2024, 3, 16); }, L"'2024-03-16':text"},
    {"UntypedDateAndTime", 0, [] { return date_of(2024, 3, 16, 10, 30, 5); }, L"'2024-03-16 10:30:05.000':text"},
    {"DateTypeDate", 7, [] { return date_of(1999, 12, 31); }, L"'1999-12-31':text"},
    {"TimestampTypeMidnight", 135, [] { return date_of(2000, 1, 1, 0, 0, 1); }, L"'2000-01-01 00:00:01.000':text"},
    {"TextTypeDate", 200, [] { return date_of(2024, 3, 16); }, L"'2024/03/16':text"},
    {"TextTypeEmpty", 202, [] { return _variant_t(); }, L"NULL:null"},
    {"BooleanTypeTrue", 11, [] { return _variant_t(true); }, L"1:integer"},
    {"BooleanTypeEmpty", 11, [] { return _variant_t(); }, L"NULL:null"},
    {"BytesTypeNull", 204, [] { return typed(VT_NULL, [](VARIANT&) {}); }, L"NULL:null"},
};

// Runs on the command fixture, so each row gets a fresh table and command.
class StoredValues : public KeldbCommand, public testing::WithParamInterface<StoredValueCase> {};

TEST_P(StoredValues, AreTheWholeValueOrAnError) {
  const StoredValueCase& c = GetParam();
  exec(L"CREATE TABLE t (v)");
  ASSERT_EQ(put(cmd_, L"CommandText", _variant_t(L"INSERT INTO t VALUES (?)")), S_OK);
  // Uses direction 1 (input) and size 0, so only the type and value decide what is stored.
  append(L"v", c.type, 1, 0, c.value());
  // The outcome is not asserted here. The table is queried first so both branches can check what
  // reached it.
  Outcome run = invoke(cmd_, L"Execute", {});
  // Joins the stored value's quoted form and its SQLite type into one column, which the row's text
  // is compared with.
  IDispatch* rs = query(L"SELECT quote(v) || ':' || typeof(v) AS s FROM t");
  ASSERT_NE(rs, nullptr);
  if (c.stored) {
    EXPECT_EQ(run.hr, S_OK) << std::string(run.description.begin(), run.description.end());
    EXPECT_EQ(text_of(get(get(rs, nullptr, {_variant_t(L"s")}).pdispVal, L"Value")), c.stored);
  } else {
    // An Overflow comes back as itself (the engine reads it as its error 6),
    // described all the same; other failures as an exception.
    EXPECT_EQ(static_cast<uint32_t>(run.hr),
              c.scode == kOverflow ? kOverflow : static_cast<uint32_t>(DISP_E_EXCEPTION));
    EXPECT_EQ(static_cast<uint32_t>(run.scode), c.scode);
    EXPECT_EQ(run.source, L"KELDB.Command");
    EXPECT_EQ(run.description, L"Parameter value is not compatible with parameter type.");
    // EOF -1 means the table is empty: the refused value never produced an insert.
    EXPECT_EQ(get(rs, L"EOF").llVal, -1) << "nothing reached the driver";
  }
  rs->Release();
}

INSTANTIATE_TEST_SUITE_P(Keldb, StoredValues, testing::ValuesIn(kStoredValues), row_name);

// A parameter's value after execution, read back by its type: a date stays a
// date (with its time of day), a rounded number is the number bound.
TEST_F(KeldbCommand, ValuesReadBackAfterExecutionAreTheBoundOnes) {
  // Three placeholders selected back as columns, so the parameters are bound without touching a
  // table.
  ASSERT_EQ(put(cmd_, L"CommandText", _variant_t(L"SELECT ? AS a, ? AS b, ? AS c")), S_OK);
  append(L"a", 0, 1, 0, date_of(2024, 3, 16, 10, 30, 5));
  append(L"b", 3, 1, 0, _variant_t(2.7));
  append(L"c", 0, 1, 0, date_of(2024, 3, 16));
  _variant_t rs;
  ASSERT_EQ(invoke(cmd_, L"Execute", {}, &rs).hr, S_OK);
  _variant_t parameters = get(cmd_, L"Parameters");
  auto value = [&](const wchar_t* name) {
    return get(get(parameters.pdispVal, L"Item", {_variant_t(name)}).pdispVal, L"Value");
  };
  _variant_t a = value(L"a"), b = value(L"b"), c = value(L"c");
  // A date with a time of day comes back as that same date value.
  EXPECT_EQ(a.vt, VT_DATE);
  EXPECT_EQ(a.date, date_of(2024, 3, 16, 10, 30, 5).date);
  // The 2.7 bound under type 3 comes back as the rounded integer 3, not the double given.
  EXPECT_EQ(b.vt, VT_I4);
  EXPECT_EQ(b.llVal, 3);
  EXPECT_EQ(c.vt, VT_DATE);
  EXPECT_EQ(c.date, date_of(2024, 3, 16).date);
  // Setting a value out of range fails only when it is executed.
  _variant_t parameter = get(parameters.pdispVal, L"Item", {_variant_t(L"b")});
  // The put succeeds, and the range check runs only at Execute, which then gives the Overflow
  // code.
  EXPECT_EQ(put(parameter.pdispVal, L"Value", _variant_t(3000000000LL)), S_OK);
  EXPECT_EQ(static_cast<uint32_t>(invoke(cmd_, L"Execute", {}).scode), kOverflow);
}

TEST_F(KeldbCommand, ArrayValuesAreBoundAndWrittenBack) {
  ASSERT_EQ(put(cmd_, L"CommandText", _variant_t(L"SELECT ? AS a, ? AS b, ? AS c")), S_OK);
  // The Empty element stands for a NULL to bind. After execution the array holds Null in its
  // place.
  _variant_t values = array_of({_variant_t(), _variant_t(L"x"), _variant_t(3LL)});
  _variant_t variable;  // a script passes its array variable by reference
  variable.vt = VT_BYREF | VT_VARIANT;
  variable.pvarVal = &values;
  _variant_t rs;
  // The parameter array is the second argument, after an omitted first. It is passed by reference
  // so values can be written back into the caller's array.
  ASSERT_EQ(invoke(cmd_, L"Execute", {omitted(), variable}, &rs).hr, S_OK);
  // Drops the reference before the variant is destroyed, as the shape test also does for its
  // counter argument.
  variable.vt = VT_EMPTY;
  EXPECT_EQ(text_of(get(get(rs.pdispVal, nullptr, {_variant_t(L"b")}).pdispVal, L"Value")), L"x");
  EXPECT_EQ(element(values, 0).vt, VT_NULL);  // the Empty placeholder bound NULL and took it back
  EXPECT_EQ(text_of(element(values, 1)), L"x");
  EXPECT_EQ(element(values, 2).llVal, 3);
}

struct RefusalCase {
  const char* name;
  const wchar_t* text;
  long long command_type;
  long long direction;  // of one appended parameter; 0: none appended
  bool from_array;
  uint32_t scode;
};

// CommandType 4 takes the text as a procedure name, and 8 as plain text. Each row must be refused
// before any driver call, with the code shown. This covers: system or extended procedure names
// given an argument, a name that is not a plain name, EXEC or CALL text with appended parameters,
// EXEC with array parameters, and output or return-value parameters on plain text.
const RefusalCase kRefusals[] = {
    {"SystemProcedureWithArguments", L"dbo.sp_help", 4, 1, false, 0x80040E14u},
    {"ExtendedProcedureWithArguments", L"xp_x", 4, 1, false, 0x80040E14u},
    {"ProcedureNameThatIsNotAName", L"p(1); DROP TABLE t", 4, 0, false, static_cast<uint32_t>(E_INVALIDARG)},
    {"ExecWithCommandParameters", L"EXEC proc ?", 8, 1, false, 0x80040E21u},
    {"CallEscapeWithCommandParameters", L"{CALL proc(?)}", 8, 1, false, 0x80040E21u},
    {"ExecWithArrayParameters", L"EXEC proc ?", 8, 0, true, 0x800A0E7Cu},
    {"OutputParameterWithPlainText", L"UPDATE t SET a = ?", 8, 2, false, 0x80040E14u},
    {"ReturnValueWithPlainText", L"SELECT ?", 8, 4, false, 0x80040E14u},
};

class Refusal : public KeldbCommand, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, IsMadeBeforeTheDriverIsReached) {
  const RefusalCase& c = GetParam();
  ASSERT_EQ(put(cmd_, L"CommandText", _variant_t(c.text)), S_OK);
  ASSERT_EQ(put(cmd_, L"CommandType", _variant_t(c.command_type)), S_OK);
  // Direction 0 in a row means the statement runs with no appended parameter.
  if (c.direction) append(L"p", 20, c.direction, 0, _variant_t(1LL));
  std::vector<_variant_t> args;
  if (c.from_array) args = {omitted(), array_of({_variant_t(1LL)})};
  // With array parameters, Execute gets an omitted first argument and a one-element array.
  Outcome o = invoke(cmd_, L"Execute", args);
  EXPECT_EQ(static_cast<uint32_t>(o.scode), c.scode);
  EXPECT_EQ(o.source, L"KELDB.Command");
}

INSTANTIATE_TEST_SUITE_P(Keldb, Refusal, testing::ValuesIn(kRefusals), row_name);

TEST_F(KeldbCommand, ArrayCallEscapePassesTheChecksAndClosedConnectionIsTheCommandsError) {
  ASSERT_EQ(put(cmd_, L"CommandText", _variant_t(L"{CALL proc(?)}")), S_OK);
  // A CALL escape with array parameters passes the command's checks. The failure comes from the
  // driver, with the connection as source.
  Outcome driver = invoke(cmd_, L"Execute", {omitted(), array_of({_variant_t(1LL)})});
  // SQLite has no procedures: its HY000, which ADO reports as E_FAIL.
  EXPECT_EQ(static_cast<uint32_t>(driver.scode), 0x80004005u);
  EXPECT_EQ(driver.source, L"KELDB.Connection");
  // Closing the fixture's connection makes the next Execute fail with the command's own code and
  // source.
  ASSERT_EQ(conn_->Close(), S_OK);
  ASSERT_EQ(put(cmd_, L"CommandText", _variant_t(L"SELECT 1")), S_OK);
  Outcome closed = invoke(cmd_, L"Execute", {});
  EXPECT_EQ(static_cast<uint32_t>(closed.scode), 0x800A0E7Du);
  EXPECT_EQ(closed.source, L"KELDB.Command");
}

struct ShapeCase {
  const char* name;
  std::vector<int> shape;  // 0 counter reference, 1 number, 2 array, 3 missing, 4 text
  HRESULT expected;
};

// Execute reads up to three arguments in the order counter by reference, parameter array, options
// number, and an omitted argument may take any slot. The rows show that two arrays, a number
// before the array, or text as options are type mismatches, and that three numbers or four
// arguments are too many.
const ShapeCase kShapes[] = {
    {"None", {}, S_OK},
    {"CounterOnly", {0}, S_OK},
    {"OptionsOnly", {1}, S_OK},
    {"CounterAndOptions", {0, 1}, S_OK},
    {"CounterArrayOptions", {0, 2, 1}, S_OK},
    {"MissingArrayMissing", {3, 2, 3}, S_OK},
    {"TwoArrays", {2, 2}, DISP_E_TYPEMISMATCH},
    {"ThreeNumbers", {1, 1, 1}, DISP_E_BADPARAMCOUNT},
    {"NumberBeforeArray", {1, 2}, DISP_E_TYPEMISMATCH},
    {"TextAsOptions", {4}, DISP_E_TYPEMISMATCH},
    {"FourArguments", {0, 2, 1, 1}, DISP_E_BADPARAMCOUNT},
};

class ExecuteShape : public KeldbCommand, public testing::WithParamInterface<ShapeCase> {};

TEST_P(ExecuteShape, ReadsItsArguments) {
  ASSERT_EQ(put(cmd_, L"CommandText", _variant_t(L"SELECT 1")), S_OK);
  // The counter's target lives here, so Execute can write through the by-reference variant.
  VARIANT target;
  VariantInit(&target);
  std::vector<_variant_t> args;
  for (int kind : GetParam().shape) {
    _variant_t v;
    switch (kind) {
      case 0:
        v.vt = VT_BYREF | VT_VARIANT, v.pvarVal = &target;
        break;
      case 1:
        v = _variant_t(1LL);
        break;
      case 2:
        v = array_of({});
        break;
      case 3:
        v = omitted();
        break;
      default:
        v = _variant_t(L"x");
        break;
    }
    args.push_back(v);
  }
  _variant_t rs;
  EXPECT_EQ(invoke(cmd_, L"Execute", args, &rs).hr, GetParam().expected);
  // Only rows that pass and start with the counter check the written count.
  if (GetParam().shape.size() && GetParam().shape[0] == 0 && GetParam().expected == S_OK) {
    EXPECT_EQ(target.llVal, -1);  // the counter of a statement with columns
  }
  // The by-reference variants point at a local VARIANT. Their type is reset before the vector
  // destroys them.
  for (auto& a : args)
    if (a.vt == (VT_BYREF | VT_VARIANT)) a.vt = VT_EMPTY;
}

INSTANTIATE_TEST_SUITE_P(Keldb, ExecuteShape, testing::ValuesIn(kShapes), row_name);

struct RewriteCase {
  const char* name;
  const wchar_t* text;
  std::vector<int> directions;
  const wchar_t* expected;  // null: refused
};

// A direction 4 is allowed only as the first parameter and becomes the "? =" prefix. Each other
// parameter adds a "?", separated by ", ". The name is kept as written, leading blanks included.
// An extended procedure name after an owner, a brace or a semicolon makes the rewrite fail.
const RewriteCase kRewrites[] = {
    {"ReturnValueInputOutput", L"dbo.GetOrders", {4, 1, 2}, L"{? = CALL dbo.GetOrders(?, ?)}"},
    {"NoParameters", L"name", {}, L"{CALL name()}"},
    {"LeadingBlanksKept", L"  q.[my proc]", {1}, L"{CALL   q.[my proc](?)}"},
    {"ReturnValueNotFirst", L"p", {1, 4}, nullptr},
    {"TwoReturnValues", L"p", {4, 4}, nullptr},
    {"SystemProcedureAfterOwner", L"dbo.xp_x", {1}, nullptr},
    {"QuotedBraceRefused", L"[a}b]", {}, nullptr},
    {"SemicolonRefused", L"a;b", {}, nullptr},
};

class Rewrite : public testing::TestWithParam<RewriteCase> {};

TEST_P(Rewrite, MakesTheCallEscape) {
  const RewriteCase& c = GetParam();
  std::vector<keldb::DbParameterRef> executed;
  // Only each parameter's Direction is set, since the rewrite reads nothing else from them.
  for (int d : c.directions) {
    auto p = std::make_shared<keldb::DbParameter>();
    p->Direction = d;
    executed.push_back(p);
  }
  std::wstring out;
  // The third argument is true exactly when any parameter was given.
  HRESULT hr = keldb::rewrite_stored_procedure(c.text, executed, !executed.empty(), out);
  if (!c.expected) {
    EXPECT_TRUE(FAILED(hr));
    return;
  }
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Keldb, Rewrite, testing::ValuesIn(kRewrites), row_name);

// Plix sets a command by slot: put_ActiveConnection, put_CommandType,
// put_CommandText, then Execute.
TEST_F(KeldbCommand, SlotsStandWherePlixCallsThem) {
  exec(L"CREATE TABLE t (a INTEGER)");
  IKELDBCommand* command = nullptr;
  ASSERT_EQ(keldb_test::create(CLSID_KELDBCommand, IID_IKELDBCommand, reinterpret_cast<void**>(&command)), S_OK);
  // Reads the command's vtable so the setters and Execute can be called by slot number, not by
  // name. If a method moves to another slot, these calls reach the wrong method.
  void** vtable = *reinterpret_cast<void***>(command);
  using PutConnection = HRESULT (*)(IKELDBCommand*, VARIANT);
  using PutText = HRESULT (*)(IKELDBCommand*, BSTR);
  using PutType = HRESULT (*)(IKELDBCommand*, int64_t);
  using Execute = HRESULT (*)(IKELDBCommand*, VARIANT*, VARIANT*, int64_t, IKELDBRecordset**);
  _variant_t connection(conn_dispatch_);
  EXPECT_EQ(reinterpret_cast<PutConnection>(vtable[5])(command, connection), S_OK);
  // Slot 9 sets the type to 1 directly. Slot 7 then sets the text.
  EXPECT_EQ(reinterpret_cast<PutType>(vtable[9])(command, 1), S_OK);
  _bstr_t text(L"SELECT a FROM t");
  EXPECT_EQ(reinterpret_cast<PutText>(vtable[7])(command, text.GetBSTR()), S_OK);
  IKELDBRecordset* rs = nullptr;
  // Execute is given no affected-count variant, no parameters and options 0, and returns an open
  // recordset (State 1).
  EXPECT_EQ(reinterpret_cast<Execute>(vtable[12])(command, nullptr, nullptr, 0, &rs), S_OK);
  ASSERT_NE(rs, nullptr);
  int64_t state = 0;
  EXPECT_EQ(rs->get_State(&state), S_OK);
  EXPECT_EQ(state, 1);
  rs->Release();
  // A connection string in place of the connection opens one of the
  // command's own; a number is refused.
  _variant_t cs(connection_string_.c_str());
  // Putting a connection string through slot 5 gives the command a connection of its own, which
  // differs from the fixture's and is open.
  EXPECT_EQ(reinterpret_cast<PutConnection>(vtable[5])(command, cs), S_OK);
  IKELDBConnection* own = nullptr;
  ASSERT_EQ(command->get_ActiveConnection(&own), S_OK);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(static_cast<IKELDBConnection*>(own), conn_);
  EXPECT_EQ(own->get_State(&state), S_OK);
  EXPECT_EQ(state, 1);
  own->Release();
  // A number in place of the connection is refused through slot 5 with the same code Execute gives
  // when no connection is set.
  EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<PutConnection>(vtable[5])(command, _variant_t(5LL))),
            0x800A0E7Du);
  command->Release();
}

}  // namespace
