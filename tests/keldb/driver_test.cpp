// The objects against the SQLite ODBC driver, called as scripts call them.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "components/keldb/bind_conversions.h"
#include "components/keldb/connection.h"
#include "components/keldb/connection_execution.h"
#include "components/keldb/statement_executor.h"
#include "components/keldb/values.h"
#include "binding_rules.h"
#include "keldb_fixture.h"
#include "row_name.h"

namespace {

using keldb_test::Database;
using keldb_test::get;
using keldb_test::invoke;
using keldb_test::Outcome;
using keldb_test::text_of;

_variant_t bytes(size_t n) {
  _variant_t v;
  v.vt = VT_ARRAY | VT_UI1;
  v.parray = SafeArrayCreateVector(VT_UI1, 0, n);
  void* data = nullptr;
  SafeArrayAccessData(v.parray, &data);
  for (size_t i = 0; i < n; ++i) static_cast<uint8_t*>(data)[i] = static_cast<uint8_t>(i * 7);
  SafeArrayUnaccessData(v.parray);
  return v;
}

class KeldbDriver : public Database {};

TEST_F(KeldbDriver, ReadsEveryColumnKind) {
  exec(L"CREATE TABLE t (i INTEGER, r REAL, s VARCHAR(4000), b BLOB, n INTEGER, g TEXT)");
  std::wstring long_text(3000, L'x');
  long_text[2999] = L'\x00e9';
  _variant_t result;
  // The connection's default member binds the further arguments as p1, p2, ...
  ASSERT_EQ(invoke(conn_dispatch_, nullptr,
                   {_variant_t(L"INSERT INTO t VALUES (?, ?, ?, ?, NULL, 'g')"), _variant_t(42LL), _variant_t(1.5),
                    _variant_t(long_text.c_str()), bytes(2500)},
                   &result, DISPATCH_METHOD)
                .hr,
            S_OK);
  EXPECT_EQ(result.vt, VT_EMPTY);  // no columns, no recordset
  IDispatch* rs = query(L"SELECT i, r, s, b, n, g FROM t");
  ASSERT_NE(rs, nullptr);
  _variant_t i = get(get(rs, nullptr, {_variant_t(L"i")}).pdispVal, L"Value");
  EXPECT_EQ(i.vt, VT_I8);
  EXPECT_EQ(i.llVal, 42);
  _variant_t r = get(rs, L"Fields", {_variant_t(1LL)});
  EXPECT_EQ(get(r.pdispVal, L"Value").dblVal, 1.5);
  _variant_t s = get(get(rs, nullptr, {_variant_t(L"S")}).pdispVal, L"Value");
  ASSERT_EQ(s.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(s.bstrVal, SysStringLen(s.bstrVal)), long_text);
  _variant_t b = get(get(rs, nullptr, {_variant_t(L"b")}).pdispVal, L"Value");
  ASSERT_EQ(b.vt, VT_ARRAY | VT_UI1);
  long upper = 0;
  SafeArrayGetUBound(b.parray, 1, &upper);
  EXPECT_EQ(upper, 2499);
  void* data = nullptr;
  SafeArrayAccessData(b.parray, &data);
  EXPECT_EQ(static_cast<uint8_t*>(data)[2499], static_cast<uint8_t>(2499 * 7));
  SafeArrayUnaccessData(b.parray);
  EXPECT_EQ(get(get(rs, nullptr, {_variant_t(L"n")}).pdispVal, L"Value").vt, VT_NULL);
  EXPECT_EQ(text_of(get(get(rs, nullptr, {_variant_t(L"g")}).pdispVal, L"Value")), L"g");
  rs->Release();
}

TEST_F(KeldbDriver, RecordsAffectedReachReferencesAndNoMatchIsNotAnError) {
  exec(L"CREATE TABLE t (a INTEGER)");
  exec(L"INSERT INTO t VALUES (1)");
  exec(L"INSERT INTO t VALUES (2)");
  VARIANT target;
  VariantInit(&target);
  _variant_t ref;
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &target;
  EXPECT_EQ(invoke(conn_dispatch_, L"Execute", {_variant_t(L"UPDATE t SET a = a + 1"), ref}).hr, S_OK);
  EXPECT_EQ(target.vt, VT_I8);
  EXPECT_EQ(target.llVal, 2);
  // Matching nothing: the driver says "no data", which is success with 0 rows.
  EXPECT_EQ(invoke(conn_dispatch_, L"Execute", {_variant_t(L"DELETE FROM t WHERE a = 99"), ref}).hr, S_OK);
  EXPECT_EQ(target.llVal, 0);
  int64_t wide = 5;
  _variant_t i4ref;
  i4ref.vt = VT_BYREF | VT_I4;
  i4ref.pllVal = &wide;
  _variant_t rs;
  EXPECT_EQ(invoke(conn_dispatch_, L"Execute", {_variant_t(L"SELECT a FROM t"), i4ref}, &rs).hr, S_OK);
  EXPECT_EQ(wide, -1);  // a statement with columns
  EXPECT_EQ(rs.vt, VT_DISPATCH);
  // A plain number in second place is the options value.
  EXPECT_EQ(invoke(conn_dispatch_, L"Execute", {_variant_t(L"SELECT a FROM t"), _variant_t(1LL)}).hr, S_OK);
  i4ref.pllVal = nullptr;
  i4ref.vt = VT_EMPTY;
}

TEST_F(KeldbDriver, RecordsetMovesBothWaysAndReportsMisuse) {
  IDispatch* rs = two_rows();
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(get(rs, L"EOF").llVal, 0);
  EXPECT_EQ(get(rs, L"RecordCount").llVal, 2);             // every row is read
  _variant_t kept = get(rs, nullptr, {_variant_t(L"B")});  // a Field of the first row
  EXPECT_EQ(invoke(rs, L"MoveNext", {}).hr, S_OK);
  EXPECT_EQ(text_of(get(kept.pdispVal, L"Value")), L"two");  // fields read the current row
  EXPECT_EQ(invoke(rs, L"MoveNext", {}).hr, S_OK);
  EXPECT_EQ(get(rs, L"EOF").llVal, -1);
  EXPECT_EQ(text_of(get(kept.pdispVal, L"Value")), L"one");  // at EOF: the value it was made with
  Outcome again = invoke(rs, L"MoveNext", {});
  EXPECT_EQ(again.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(static_cast<uint32_t>(again.scode), 0x800A0BCDu);
  EXPECT_EQ(again.source, L"KELDB.Recordset");
  EXPECT_EQ(again.description.rfind(L"Either BOF or EOF is True", 0), 0u);
  EXPECT_EQ(invoke(rs, L"MoveFirst", {}).hr, S_OK);
  EXPECT_EQ(get(get(rs, L"Fields", {_variant_t(0LL)}).pdispVal, L"Value").llVal, 1);
  Outcome missing = invoke(rs, L"Fields", {_variant_t(5LL)});
  EXPECT_EQ(static_cast<uint32_t>(missing.scode), 0x800A0CC1u);
  // Before the first row: no row is current, the kept field reads the row
  // it was made on, and a second step back fails.
  EXPECT_EQ(invoke(rs, L"MovePrevious", {}).hr, S_OK);
  EXPECT_EQ(get(rs, L"BOF").llVal, -1);
  EXPECT_EQ(get(rs, L"EOF").llVal, 0);
  EXPECT_EQ(text_of(get(kept.pdispVal, L"Value")), L"one");
  Outcome previous = invoke(rs, L"MovePrevious", {});
  EXPECT_EQ(static_cast<uint32_t>(previous.scode), 0x800A0BCDu);
  EXPECT_EQ(previous.wcode, 3021);
  EXPECT_EQ(invoke(rs, L"MoveNext", {}).hr, S_OK);
  EXPECT_EQ(text_of(get(kept.pdispVal, L"Value")), L"one");
  EXPECT_EQ(invoke(rs, L"MoveLast", {}).hr, S_OK);
  EXPECT_EQ(text_of(get(kept.pdispVal, L"Value")), L"two");
  EXPECT_EQ(invoke(rs, L"MoveNext", {}).hr, S_OK);
  EXPECT_EQ(text_of(get(kept.pdispVal, L"Value")), L"one");
  EXPECT_EQ(get(rs, L"BOF").llVal, 0);
  EXPECT_EQ(get(rs, L"EOF").llVal, -1);
  EXPECT_EQ(invoke(rs, L"Close", {}).hr, S_OK);
  EXPECT_EQ(get(rs, L"State").llVal, 0);
  Outcome closed = invoke(rs, L"EOF", {});
  EXPECT_EQ(static_cast<uint32_t>(closed.scode), 0x800A0E78u);
  EXPECT_EQ(closed.description, L"Operation is not allowed when the object is closed.");
  EXPECT_EQ(static_cast<uint32_t>(invoke(rs, L"Close", {}).scode), 0x800A0E78u);
  Outcome gone = invoke(kept.pdispVal, L"Name", {});
  EXPECT_EQ(static_cast<uint32_t>(gone.scode), 0x800A0D5Cu);
  rs->Release();
}

// Calling the recordset with a key answers exactly as Item of a Fields
// collection read at that moment: value, error, source and message.
struct FieldKeyCase {
  const char* name;
  enum Where { First, AtEof, Closed } where;
  std::vector<_variant_t> args;
  WORD flags;
  HRESULT hr;
  uint32_t scode;        // when hr is DISP_E_EXCEPTION
  const wchar_t* value;  // the field's Value text on success; null when reading it fails
};

class FieldKeys : public Database, public testing::WithParamInterface<FieldKeyCase> {};

TEST_P(FieldKeys, RecordsetCallAnswersAsFieldsItem) {
  const FieldKeyCase& c = GetParam();
  exec(L"CREATE TABLE t (id INTEGER, Name TEXT)");
  exec(L"INSERT INTO t VALUES (1, 'one')");
  IDispatch* rs = query(L"SELECT id, Name FROM t");
  ASSERT_NE(rs, nullptr);
  if (c.where == FieldKeyCase::AtEof) {
    EXPECT_EQ(invoke(rs, L"MoveNext", {}).hr, S_OK);
  } else if (c.where == FieldKeyCase::Closed) {
    EXPECT_EQ(invoke(rs, L"Close", {}).hr, S_OK);
  }

  _variant_t direct, through_item;
  Outcome d = invoke(rs, nullptr, c.args, &direct, c.flags);
  Outcome item{E_FAIL};
  if (c.where == FieldKeyCase::Closed) {
    item = invoke(rs, L"Fields", c.args, &through_item, c.flags);  // Fields itself cannot be read then
  } else {
    _variant_t fields = get(rs, L"Fields");
    item = invoke(fields.pdispVal, L"Item", c.args, &through_item, c.flags);
  }
  EXPECT_EQ(d.hr, c.hr);
  EXPECT_EQ(static_cast<uint32_t>(d.scode), c.scode);
  EXPECT_EQ(d.hr, item.hr);
  EXPECT_EQ(d.scode, item.scode);
  EXPECT_EQ(d.source, item.source);
  EXPECT_EQ(d.description, item.description);
  if (c.hr == S_OK) {
    ASSERT_EQ(direct.vt, VT_DISPATCH);
    _variant_t value;
    Outcome read = invoke(direct.pdispVal, L"Value", {}, &value);
    if (c.value) {
      EXPECT_EQ(read.hr, S_OK);
      EXPECT_EQ(text_of(value), c.value);
    } else {
      EXPECT_EQ(static_cast<uint32_t>(read.scode), 0x800A0BCDu);  // made without a current row
    }
  }
  rs->Release();
}

const FieldKeyCase kFieldKeys[] = {
    {"NameInOtherCase", FieldKeyCase::First, {_variant_t(L"nAME")}, keldb_test::kGet, S_OK, 0, L"one"},
    {"Position", FieldKeyCase::First, {_variant_t(0LL)}, keldb_test::kGet, S_OK, 0, L"1"},
    {"PositionAsText",
     FieldKeyCase::First,
     {_variant_t(L"1")},
     keldb_test::kGet,
     DISP_E_EXCEPTION,
     0x800A0CC1u,
     nullptr},
    {"UnknownName",
     FieldKeyCase::First,
     {_variant_t(L"Nam")},
     keldb_test::kGet,
     DISP_E_EXCEPTION,
     0x800A0CC1u,
     nullptr},
    {"NamePrefixOfAColumn",
     FieldKeyCase::First,
     {_variant_t(L"NameX")},
     keldb_test::kGet,
     DISP_E_EXCEPTION,
     0x800A0CC1u,
     nullptr},
    {"PositionPastTheEnd",
     FieldKeyCase::First,
     {_variant_t(2LL)},
     keldb_test::kGet,
     DISP_E_EXCEPTION,
     0x800A0CC1u,
     nullptr},
    {"TwoKeys",
     FieldKeyCase::First,
     {_variant_t(0LL), _variant_t(1LL)},
     keldb_test::kGet,
     DISP_E_BADPARAMCOUNT,
     0,
     nullptr},
    {"WriteFlags", FieldKeyCase::First, {_variant_t(0LL)}, DISPATCH_PROPERTYPUT, E_INVALIDARG, 0, nullptr},
    {"AtEof", FieldKeyCase::AtEof, {_variant_t(L"id")}, keldb_test::kGet, S_OK, 0, nullptr},
    {"Closed", FieldKeyCase::Closed, {_variant_t(L"id")}, keldb_test::kGet, DISP_E_EXCEPTION, 0x800A0E78u, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Keldb, FieldKeys, testing::ValuesIn(kFieldKeys), row_name);

// Fields collections and Field objects that a page keeps while the recordset
// moves on, closes or goes away: each answers as the row rules say, and none
// reads rows the recordset no longer has.
struct KeptFieldCase {
  const char* name;
  // Runs on a recordset over (1, 'one'), (2, 'two'), positioned on the first
  // row; gives the outcome of the last read and its value. A step that
  // releases the recordset sets `rs` to null.
  std::function<Outcome(IDispatch*& rs, _variant_t* value)> steps;
  HRESULT hr;
  uint32_t scode;        // when hr is DISP_E_EXCEPTION
  const wchar_t* value;  // the value's text on success
};

class KeptFields : public Database, public testing::WithParamInterface<KeptFieldCase> {};

TEST_P(KeptFields, AnswerAsTheRowRulesSay) {
  const KeptFieldCase& c = GetParam();
  IDispatch* rs = two_rows();
  ASSERT_NE(rs, nullptr);
  _variant_t value;
  Outcome o = c.steps(rs, &value);
  EXPECT_EQ(o.hr, c.hr);
  EXPECT_EQ(static_cast<uint32_t>(o.scode), c.scode);
  if (c.hr == S_OK) {
    EXPECT_EQ(text_of(value), c.value);
  }
  if (rs) rs->Release();
}

// Reads `Value` of `field` into `value` (cleared first: Invoke overwrites it),
// releasing the caller's reference to the field.
Outcome value_of(_variant_t field, _variant_t* value) {
  value->Clear();
  return invoke(field.pdispVal, L"Value", {}, value);
}

Outcome move_next(IDispatch* rs, int times) {
  Outcome o{S_OK};
  for (int i = 0; i < times && SUCCEEDED(o.hr); ++i) o = invoke(rs, L"MoveNext", {});
  return o;
}

const KeptFieldCase kKeptFields[] = {
    {"FieldsKeptAcrossRowsReadTheCurrentRow",
     [](IDispatch* rs, _variant_t* v) {
       _variant_t fields = get(rs, L"Fields");
       move_next(rs, 1);
       return value_of(get(fields.pdispVal, L"Item", {_variant_t(L"b")}), v);
     },
     S_OK, 0, L"two"},
    {"FieldsKeptToEofReadTheRowTheyWereMadeOn",
     [](IDispatch* rs, _variant_t* v) {
       _variant_t fields = get(rs, L"Fields");
       move_next(rs, 1);
       _variant_t second = get(rs, L"Fields");
       move_next(rs, 1);
       value_of(get(second.pdispVal, L"Item", {_variant_t(L"b")}), v);
       EXPECT_EQ(text_of(*v), L"two");
       return value_of(get(fields.pdispVal, L"Item", {_variant_t(L"b")}), v);
     },
     S_OK, 0, L"one"},
    {"FieldsMadeAtEofReadTheRowCurrentWhenItemIsAsked",
     [](IDispatch* rs, _variant_t* v) {
       move_next(rs, 2);
       _variant_t fields = get(rs, L"Fields");
       invoke(rs, L"MoveFirst", {});
       return value_of(get(fields.pdispVal, L"Item", {_variant_t(L"b")}), v);
     },
     S_OK, 0, L"one"},
    {"FieldOfFieldsMadeAtEofFailsAtEofAgain",
     [](IDispatch* rs, _variant_t* v) {
       move_next(rs, 2);
       _variant_t fields = get(rs, L"Fields");
       invoke(rs, L"MoveFirst", {});
       _variant_t field = get(fields.pdispVal, L"Item", {_variant_t(L"b")});
       move_next(rs, 2);
       return value_of(field, v);
     },
     DISP_E_EXCEPTION, 0x800A0BCDu, nullptr},
    {"FieldKeptPastTheLastRowReadsItsOwnRow",
     [](IDispatch* rs, _variant_t* v) {
       move_next(rs, 1);
       _variant_t field = get(rs, nullptr, {_variant_t(L"a")});
       move_next(rs, 1);
       return value_of(field, v);
     },
     S_OK, 0, L"2"},
    {"FieldKeptAfterCloseIsGone",
     [](IDispatch* rs, _variant_t* v) {
       _variant_t field = get(rs, nullptr, {_variant_t(L"b")});
       move_next(rs, 2);
       invoke(rs, L"Close", {});
       return value_of(field, v);
     },
     DISP_E_EXCEPTION, 0x800A0D5Cu, nullptr},
    {"FieldKeptAfterCloseOnARowIsGone",
     [](IDispatch* rs, _variant_t* v) {
       _variant_t field = get(rs, nullptr, {_variant_t(L"b")});
       invoke(rs, L"Close", {});
       return value_of(field, v);
     },
     DISP_E_EXCEPTION, 0x800A0D5Cu, nullptr},
    {"FieldKeepsItsRecordsetAlive",
     [](IDispatch*& rs, _variant_t* v) {
       _variant_t field = get(rs, nullptr, {_variant_t(L"b")});
       move_next(rs, 1);
       rs->Release();  // the field's reference is the last one
       rs = nullptr;
       return value_of(field, v);
     },
     S_OK, 0, L"two"},
    {"EnumeratedFieldOutlivesItsRecordset",
     [](IDispatch*& rs, _variant_t* v) {
       move_next(rs, 1);
       _variant_t fields = get(rs, L"Fields");
       _variant_t enumerator = get(fields.pdispVal, L"_NewEnum");
       IEnumVARIANT* e = nullptr;
       enumerator.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e));
       VARIANT items[2];
       ULONG fetched = 0;
       e->Next(2, items, &fetched);
       e->Release();
       EXPECT_EQ(fetched, 2u);
       _variant_t first(items[0], false), second(items[1], false);
       invoke(rs, L"Close", {});
       fields = _variant_t();
       enumerator = _variant_t();
       rs->Release();  // the last reference: rows and columns go with it
       rs = nullptr;
       value_of(first, v);
       EXPECT_EQ(text_of(*v), L"2");
       return value_of(second, v);
     },
     S_OK, 0, L"two"},
    // The same column read again while an earlier Field of it is held: each
    // keeps the row it was made on once the recordset passes its last row.
    {"HeldFieldAndALaterOneOfTheSameColumnKeepTheirOwnRows",
     [](IDispatch* rs, _variant_t* v) {
       _variant_t first = get(rs, nullptr, {_variant_t(L"b")});
       move_next(rs, 1);
       _variant_t second = get(rs, nullptr, {_variant_t(L"B")});
       EXPECT_NE(first.pdispVal, second.pdispVal);
       move_next(rs, 1);
       value_of(first, v);
       EXPECT_EQ(text_of(*v), L"one");
       return value_of(second, v);
     },
     S_OK, 0, L"two"},
    {"FieldReadAndReleasedOnEachRowReadsEachRow",
     [](IDispatch* rs, _variant_t* v) {
       value_of(get(rs, nullptr, {_variant_t(L"b")}), v);
       EXPECT_EQ(text_of(*v), L"one");
       move_next(rs, 1);
       return value_of(get(rs, nullptr, {_variant_t(L"b")}), v);
     },
     S_OK, 0, L"two"},
    {"FieldAskedAtEofAfterOnesOnRowsHasNoRowToFallBackOn",
     [](IDispatch* rs, _variant_t* v) {
       value_of(get(rs, nullptr, {_variant_t(L"b")}), v);
       move_next(rs, 1);
       value_of(get(rs, nullptr, {_variant_t(L"b")}), v);
       move_next(rs, 1);
       return value_of(get(rs, nullptr, {_variant_t(L"b")}), v);
     },
     DISP_E_EXCEPTION, 0x800A0BCDu, nullptr},
    {"FieldReadAgainThroughFieldsItemAfterCloseIsGone",
     [](IDispatch* rs, _variant_t* v) {
       _variant_t fields = get(rs, L"Fields");
       value_of(get(fields.pdispVal, L"Item", {_variant_t(1LL)}), v);
       _variant_t field = get(fields.pdispVal, L"Item", {_variant_t(1LL)});
       invoke(rs, L"Close", {});
       return value_of(field, v);
     },
     DISP_E_EXCEPTION, 0x800A0D5Cu, nullptr},
    {"FieldReadAgainKeepsItsRecordsetAlive",
     [](IDispatch*& rs, _variant_t* v) {
       value_of(get(rs, nullptr, {_variant_t(L"b")}), v);
       _variant_t field = get(rs, nullptr, {_variant_t(L"b")});
       move_next(rs, 1);
       rs->Release();  // the field's reference is the last one
       rs = nullptr;
       EXPECT_EQ(text_of(get(field.pdispVal, L"Name")), L"b");
       return value_of(field, v);
     },
     S_OK, 0, L"two"},
};

INSTANTIATE_TEST_SUITE_P(Keldb, KeptFields, testing::ValuesIn(kKeptFields), row_name);

// rs(key) and a member of the Field it gives, read as one call: answered only
// where both calls would succeed, and then with what they give; otherwise
// nothing is done and the two calls are left to fail as they fail.
struct ItemMemberReadCase {
  const char* name;
  // Runs on a recordset over (1, 'one'), (2, 'two'), positioned on the first
  // row, whose column b was read once through rs("b"); what it gives is held
  // until the end.
  std::function<_variant_t(IDispatch* rs)> before;
  _variant_t key;
  const wchar_t* member;  // the member read of the Field
  bool field_class;       // the member's id kept for the Field's class, else another
  bool answered;
  // No class given: the item's default value asked (the member is Value's id).
  bool no_class = false;
};

class ItemMemberReads : public Database, public testing::WithParamInterface<ItemMemberReadCase> {};

TEST_P(ItemMemberReads, AnswerAsTheTwoCallsOrNotAtAll) {
  const ItemMemberReadCase& c = GetParam();
  IDispatch* rs = two_rows();
  ASSERT_NE(rs, nullptr);
  const void* item_class = *reinterpret_cast<const void* const*>(rs);
  DISPID member = DISPID_UNKNOWN;
  {
    _variant_t field = get(rs, nullptr, {_variant_t(L"b")});
    if (c.field_class) item_class = *reinterpret_cast<const void* const*>(field.pdispVal);
    if (c.no_class) item_class = nullptr;
    LPOLESTR names[] = {const_cast<wchar_t*>(c.member)};
    ASSERT_EQ(field.pdispVal->GetIDsOfNames(IID_NULL, names, 1, 0, &member), S_OK);
  }
  _variant_t held = c.before(rs);
  void* asked = nullptr;
  ASSERT_EQ(rs->QueryInterface(IID_IItemMemberRead, &asked), S_OK);
  EXPECT_EQ(asked, static_cast<void*>(rs));  // the IDispatch itself
  IItemMemberRead* reader = static_cast<IItemMemberRead*>(asked);
  // Without a note word, with a fresh one, and with the note the read before
  // left for the key: the same answer each time.
  uint64_t note = 0;
  _variant_t values[3];
  HRESULT answers[3];
  answers[0] = reader->ReadItemMember(&c.key, item_class, member, &values[0], nullptr);
  answers[1] = reader->ReadItemMember(&c.key, item_class, member, &values[1], &note);
  answers[2] = reader->ReadItemMember(&c.key, item_class, member, &values[2], &note);
  reader->Release();
  _variant_t item, expected;
  Outcome first = invoke(rs, nullptr, {c.key}, &item);
  Outcome second = SUCCEEDED(first.hr) ? invoke(item.pdispVal, c.member, {}, &expected) : first;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i == 0 ? "no note word" : i == 1 ? "fresh note word" : "note given back");
    EXPECT_EQ(answers[i], c.answered ? S_OK : S_FALSE);
    if (c.answered) {
      EXPECT_EQ(second.hr, S_OK);
      EXPECT_EQ(values[i].vt, expected.vt);
      EXPECT_EQ(text_of(values[i]), text_of(expected));
    } else {
      EXPECT_EQ(values[i].vt, VT_EMPTY);
    }
  }
  rs->Release();
}

const ItemMemberReadCase kItemMemberReads[] = {
    {"NameReadBefore", [](IDispatch*) { return _variant_t(); }, _variant_t(L"b"), L"Value", true, true},
    {"NameInOtherCase", [](IDispatch*) { return _variant_t(); }, _variant_t(L"B"), L"Value", true, true},
    {"OnALaterRow", [](IDispatch* rs) { return _variant_t(move_next(rs, 1).hr); }, _variant_t(L"b"), L"Value", true,
     true},
    // The kept Field in use: the one the call would give is a new one.
    {"FieldOfTheColumnHeld", [](IDispatch* rs) { return get(rs, nullptr, {_variant_t(L"b")}); }, _variant_t(L"b"),
     L"Value", true, true},
    {"NumberColumn", [](IDispatch* rs) { return get(get(rs, nullptr, {_variant_t(L"a")}).pdispVal, L"Value"); },
     _variant_t(L"a"), L"Value", true, true},
    {"ColumnNeverReadHasNoFieldYet", [](IDispatch*) { return _variant_t(); }, _variant_t(L"a"), L"Value", true,
     false},
    {"MissingColumn", [](IDispatch*) { return _variant_t(); }, _variant_t(L"c"), L"Value", true, false},
    {"PositionAsKey", [](IDispatch*) { return _variant_t(); }, _variant_t(1LL), L"Value", true, false},
    {"PastTheLastRow", [](IDispatch* rs) { return _variant_t(move_next(rs, 2).hr); }, _variant_t(L"b"), L"Value",
     true, false},
    {"Closed", [](IDispatch* rs) { return _variant_t(invoke(rs, L"Close", {}).hr); }, _variant_t(L"b"), L"Value",
     true, false},
    {"AnotherMember", [](IDispatch*) { return _variant_t(); }, _variant_t(L"b"), L"Name", true, false},
    {"IdKeptForAnotherClass", [](IDispatch*) { return _variant_t(); }, _variant_t(L"b"), L"Value", false, false},
    // The default value, asked without a class: no Field of the column needed.
    {"DefaultValue", [](IDispatch*) { return _variant_t(); }, _variant_t(L"B"), L"Value", true, true, true},
    {"DefaultValueOfAColumnNeverRead", [](IDispatch*) { return _variant_t(); }, _variant_t(L"a"), L"Value", true,
     true, true},
    {"DefaultValueOnALaterRow", [](IDispatch* rs) { return _variant_t(move_next(rs, 1).hr); }, _variant_t(L"a"),
     L"Value", true, true, true},
    {"DefaultValueOfAMissingColumn", [](IDispatch*) { return _variant_t(); }, _variant_t(L"c"), L"Value", true,
     false, true},
    {"DefaultValuePastTheLastRow", [](IDispatch* rs) { return _variant_t(move_next(rs, 2).hr); }, _variant_t(L"a"),
     L"Value", true, false, true},
    {"DefaultValueClosed", [](IDispatch* rs) { return _variant_t(invoke(rs, L"Close", {}).hr); }, _variant_t(L"a"),
     L"Value", true, false, true},
    {"AnotherMemberWithoutAClass", [](IDispatch*) { return _variant_t(); }, _variant_t(L"b"), L"Name", true, false,
     true},
};

INSTANTIATE_TEST_SUITE_P(Keldb, ItemMemberReads, testing::ValuesIn(kItemMemberReads), row_name);

// EOF or MoveNext made as one call: answered only where Invoke with both
// flags and no arguments would succeed, and then leaving what that call
// leaves (its result and where the recordset stands); otherwise nothing is
// done and the call is left to fail as it fails.
struct MemberReadCase {
  const char* name;
  std::function<void(IDispatch* rs)> before;  // run on each recordset alike
  const wchar_t* member;
  bool answered;
};

class MemberReads : public Database, public testing::WithParamInterface<MemberReadCase> {};

// What a script can see of a recordset: EOF, BOF and the current row's cell.
std::wstring standing(IDispatch* rs) {
  std::wstring seen;
  for (const wchar_t* name : {L"EOF", L"BOF"}) {
    _variant_t v;
    Outcome o = invoke(rs, name, {}, &v);
    seen += std::wstring(name) + L"=" + (SUCCEEDED(o.hr) ? text_of(v) : o.description) + L";";
  }
  _variant_t field, value;
  Outcome o = invoke(rs, nullptr, {_variant_t(L"a")}, &field);
  if (SUCCEEDED(o.hr)) o = invoke(field.pdispVal, L"Value", {}, &value);
  return seen + L"a=" + (SUCCEEDED(o.hr) ? text_of(value) : o.description);
}

TEST_P(MemberReads, AnswerAsTheCallOrNotAtAll) {
  const MemberReadCase& c = GetParam();
  IDispatch* read = two_rows();
  IDispatch* called = query(L"SELECT a, b FROM t ORDER BY a");
  IDispatch* untouched = query(L"SELECT a, b FROM t ORDER BY a");
  ASSERT_NE(read, nullptr);
  ASSERT_NE(called, nullptr);
  ASSERT_NE(untouched, nullptr);
  for (IDispatch* rs : {read, called, untouched}) c.before(rs);
  DISPID member = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<wchar_t*>(c.member)};
  ASSERT_EQ(read->GetIDsOfNames(IID_NULL, names, 1, 0, &member), S_OK);
  void* asked = nullptr;
  ASSERT_EQ(read->QueryInterface(IID_IMemberRead, &asked), S_OK);
  EXPECT_EQ(asked, static_cast<void*>(read));  // the IDispatch itself
  auto* reader = static_cast<IMemberRead*>(asked);
  _variant_t value;
  HRESULT hr = reader->ReadMember(member, &value);
  reader->Release();
  _variant_t expected;
  Outcome call = invoke(called, c.member, {}, &expected, keldb_test::kGet);
  if (c.answered) {
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(call.hr, S_OK);
    EXPECT_EQ(value.vt, expected.vt);
    EXPECT_EQ(text_of(value), text_of(expected));
    EXPECT_EQ(standing(read), standing(called));
  } else {
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_EQ(standing(read), standing(untouched));
  }
  read->Release();
  called->Release();
  untouched->Release();
}

void stay(IDispatch*) {}
void close_recordset(IDispatch* rs) { EXPECT_EQ(invoke(rs, L"Close", {}).hr, S_OK); }

const MemberReadCase kMemberReads[] = {
    {"EofOnTheFirstRow", stay, L"EOF", true},
    {"EofPastTheLastRow", [](IDispatch* rs) { move_next(rs, 2); }, L"EOF", true},
    {"EofClosed", close_recordset, L"EOF", false},
    {"MoveNextOnTheFirstRow", stay, L"MoveNext", true},
    {"MoveNextOnTheLastRow", [](IDispatch* rs) { move_next(rs, 1); }, L"MoveNext", true},
    {"MoveNextPastTheLastRow", [](IDispatch* rs) { move_next(rs, 2); }, L"MoveNext", false},
    {"MoveNextClosed", close_recordset, L"MoveNext", false},
    {"BofIsLeftToTheCall", stay, L"BOF", false},
    {"FieldsAreLeftToTheCall", stay, L"Fields", false},
};

INSTANTIATE_TEST_SUITE_P(Keldb, MemberReads, testing::ValuesIn(kMemberReads), row_name);

// A note word a page's call site keeps for its key is given to whatever
// recordset that site reads next: a recordset trusts only its own notes, so
// another one with the columns in another order, or a word it never wrote,
// still finds the key by name.
TEST_F(KeldbDriver, ItemMemberReadTrustsOnlyItsOwnNote) {
  IDispatch* first = query(L"SELECT 1 AS a, 2 AS b");
  IDispatch* second = query(L"SELECT 3 AS b, 4 AS a");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const _variant_t key(L"b");
  auto read = [&](IDispatch* rs, uint64_t* note) {
    void* asked = nullptr;
    EXPECT_EQ(rs->QueryInterface(IID_IItemMemberRead, &asked), S_OK);
    auto* reader = static_cast<IItemMemberRead*>(asked);
    _variant_t value;
    EXPECT_EQ(reader->ReadItemMember(&key, nullptr, DISPID_VALUE, &value, note), S_OK);
    reader->Release();
    return text_of(value);
  };
  struct Case {
    const char* name;
    uint64_t note;
  };
  const Case cases[] = {{"Fresh", 0}, {"AllBitsSet", ~uint64_t{0}}, {"ColumnOnlyNoSerial", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t note = c.note;
    EXPECT_EQ(read(first, &note), L"2");
    EXPECT_EQ(read(second, &note), L"3");  // the first one's note is not the second's
    EXPECT_EQ(read(first, &note), L"2");
    EXPECT_EQ(read(first, &note), L"2");  // its own note given back
  }
  first->Release();
  second->Release();
}

// Names read one after another on one recordset, as a page reads them row
// after row: names that share their first letters, names equal but for case
// (the first such column answers), and near misses, each found or not
// whatever was read before it; the second pass gives each key by reference,
// as a script variable arrives.
TEST_F(KeldbDriver, ColumnNamesReadInTurnFindTheirFirstColumn) {
  IDispatch* rs = query(L"SELECT 1 AS item_a, 2 AS item_b, 3 AS Item_A, 4 AS x, 5 AS ab");
  ASSERT_NE(rs, nullptr);
  struct Read {
    const wchar_t* key;
    const wchar_t* value;  // null: not found
  };
  const Read reads[] = {
      {L"ITEM_B", L"2"}, {L"item_a", L"1"}, {L"Item_A", L"1"}, {L"item_b", L"2"},   {L"x", L"4"},
      {L"X", L"4"},      {L"ab", L"5"},     {L"a", nullptr},   {L"item_", nullptr}, {L"item_ab", nullptr},
      {L"AB", L"5"},     {L"", nullptr},    {L"item_A", L"1"},
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const Read& r : reads) {
      SCOPED_TRACE(testing::Message() << "pass " << pass << " key '" << std::string(r.key, r.key + wcslen(r.key))
                                      << "'");
      _variant_t field, text(r.key), reference;
      reference.vt = VT_BYREF | VT_VARIANT;
      reference.pvarVal = &text;
      Outcome o = invoke(rs, nullptr, {pass == 0 ? text : reference}, &field);
      if (!r.value) {
        EXPECT_EQ(static_cast<uint32_t>(o.scode), 0x800A0CC1u);
        continue;
      }
      ASSERT_EQ(o.hr, S_OK);
      EXPECT_EQ(text_of(get(field.pdispVal, L"Value")), r.value);
    }
  }
  rs->Release();
}

// Numeric and boolean columns between two text columns: each value reads
// back with its type, including the values SQLite's loose typing lets a
// column hold (each keeps its own value: a text stays text, a fraction in an
// integer column stays whole), and the text columns around it read whole.
struct FixedColumnCase {
  const char* name;
  const wchar_t* declared;  // the column's declared type
  const wchar_t* literal;   // the value inserted
  VARTYPE vt;
  const wchar_t* text;  // the value as text
};

class FixedColumns : public Database, public testing::WithParamInterface<FixedColumnCase> {};

TEST_P(FixedColumns, ReadWithTheirTypeBetweenTextColumns) {
  const FixedColumnCase& c = GetParam();
  exec((std::wstring(L"CREATE TABLE t (k INTEGER, s TEXT, v ") + c.declared + L", w TEXT)").c_str());
  exec((std::wstring(L"INSERT INTO t VALUES (1, 'before', ") + c.literal + L", 'after')").c_str());
  exec(L"INSERT INTO t VALUES (2, NULL, NULL, 'last')");
  IDispatch* rs = query(L"SELECT s, v, w FROM t ORDER BY k");
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(text_of(get(get(rs, nullptr, {_variant_t(L"s")}).pdispVal, L"Value")), L"before");
  _variant_t v = get(get(rs, nullptr, {_variant_t(L"v")}).pdispVal, L"Value");
  EXPECT_EQ(v.vt, c.vt);
  EXPECT_EQ(text_of(v), c.text);
  EXPECT_EQ(text_of(get(get(rs, nullptr, {_variant_t(L"w")}).pdispVal, L"Value")), L"after");
  EXPECT_EQ(invoke(rs, L"MoveNext", {}).hr, S_OK);
  EXPECT_EQ(get(get(rs, nullptr, {_variant_t(L"v")}).pdispVal, L"Value").vt, VT_NULL);
  EXPECT_EQ(text_of(get(get(rs, nullptr, {_variant_t(L"w")}).pdispVal, L"Value")), L"last");
  rs->Release();
}

const FixedColumnCase kFixedColumns[] = {
    {"Integer", L"INTEGER", L"42", VT_I8, L"42"},
    {"IntegerNegative", L"INTEGER", L"-7", VT_I8, L"-7"},
    {"IntegerHoldingTextKeepsIt", L"INTEGER", L"'abc'", VT_BSTR, L"abc"},
    {"IntegerHoldingRealKeepsItsFraction", L"INTEGER", L"2.75", VT_R8, L"2.75"},
    {"UndeclaredHoldingText", L"", L"'v'", VT_BSTR, L"v"},
    {"UndeclaredHoldingReal", L"", L"-2.5", VT_R8, L"-2.5"},
    {"BigintBeyondDoublePrecision", L"BIGINT", L"9007199254740993", VT_I8, L"9007199254740993"},
    {"Smallint", L"SMALLINT", L"-5", VT_I8, L"-5"},
    {"Tinyint", L"TINYINT", L"200", VT_I8, L"200"},
    {"Real", L"REAL", L"1.5", VT_R8, L"1.5"},
    {"RealHoldingTextKeepsIt", L"REAL", L"'x'", VT_BSTR, L"x"},
    {"RealHoldingWholeReadsDouble", L"REAL", L"3", VT_R8, L"3"},
    {"Double", L"DOUBLE", L"-0.25", VT_R8, L"-0.25"},
    {"Float", L"FLOAT", L"1e300", VT_R8, L"1E+300"},
    {"DecimalWithDigitsIsText", L"DECIMAL(10,2)", L"12.25", VT_BSTR, L"12.25"},
    {"Numeric", L"NUMERIC", L"3", VT_R8, L"3"},
    {"BitTrue", L"BIT", L"1", VT_BOOL, L"True"},
    {"BitFalse", L"BIT", L"0", VT_BOOL, L"False"},
    {"BitTwo", L"BIT", L"2", VT_BOOL, L"True"},
    {"BitHoldingText", L"BIT", L"'yes'", VT_BOOL, L"True"},
};

INSTANTIATE_TEST_SUITE_P(Keldb, FixedColumns, testing::ValuesIn(kFixedColumns), row_name);

// Whatever the driver lets the library bind (text columns too, fixed columns
// only, or only the fixed columns before the first other one), every cell
// reads the same: texts that fill the bound buffer, pass its end by a byte
// or by a character of several bytes, or run far beyond it; texts with a NUL
// inside; empty texts; nulls; dates read as text; numbers, bits and bytes.
TEST_F(KeldbDriver, ColumnsReadTheSameWhateverTheDriverAllowsToBind) {
  exec(L"CREATE TABLE t (a INTEGER, b REAL, s TEXT, c BIT, w TEXT, d BIGINT, x BLOB, day DATE)");
  exec(L"INSERT INTO t VALUES (1, 1.25, 'one', 1, 'x', 9007199254740993, x'0102', '2024-02-29')");
  exec(L"INSERT INTO t VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  exec(L"INSERT INTO t VALUES (-3, -0.5, '', 0, 'yz', -1, x'', '1999-12-31')");
  // Lengths around the bound buffer of 256 bytes: 255 fit with the NUL after them.
  const std::string filled(255, 'f'), over(256, 'o'), far(3000, 'l');
  const std::string two_byte_across = std::string(254, 'e') + "\xc3\xa9";  // 256 bytes
  const std::string two_byte_inside = std::string(253, 'i') + "\xc3\xa9";  // 255 bytes
  auto insert_text = [&](const std::string& s, const std::string& w) {
    std::wstring sql = L"INSERT INTO t (a, s, w) VALUES (9, '" + keldb::utf8_to_wide(s) + L"', '" +
                       keldb::utf8_to_wide(w) + L"')";
    exec(sql.c_str());
  };
  insert_text(filled, over);
  insert_text(far, two_byte_across);
  insert_text(two_byte_inside, "short");
  // A NUL inside ends the text, as far as the first piece read goes.
  exec(L"INSERT INTO t (a, s, w) VALUES (9, 'ab' || char(0) || 'cd', char(0) || 'z')");
  const keldb::OdbcConnection* connected = static_cast<keldb::ConnectionObject*>(conn_)->odbc();
  ASSERT_NE(connected, nullptr);
  ASSERT_TRUE(connected->getdata_any_column && connected->getdata_bound) << "the SQLite driver allows both";
  const auto reads = keldb_test::read_under_each_rule(*connected,
                                                      "SELECT a, b, s, c, w, d, x, day FROM t ORDER BY rowid");
  ASSERT_TRUE(reads[0].read) << reads[0].result.error;
  const keldb::StatementResult& bound = reads[0].result;
  ASSERT_EQ(bound.rows.size(), 7u);
  const keldb::ResultRow& first = bound.rows[0];
  EXPECT_EQ(first[0].kind, keldb::kInteger);
  EXPECT_EQ(first[0].integer, 1);
  EXPECT_EQ(first[1].kind, keldb::kDouble);
  EXPECT_EQ(first[1].number, 1.25);
  EXPECT_EQ(first[2].data, "one");
  EXPECT_EQ(first[3].kind, keldb::kBoolean);
  EXPECT_TRUE(first[3].boolean);
  EXPECT_EQ(first[4].data, "x");
  EXPECT_EQ(first[5].integer, 9007199254740993LL);
  EXPECT_EQ(first[6].kind, keldb::kBytes);
  EXPECT_EQ(first[6].data, std::string("\x01\x02", 2));
  EXPECT_EQ(first[7].kind, keldb::kText);
  EXPECT_EQ(first[7].data, "2024-02-29");
  for (const keldb::ResultCell& cell : bound.rows[1]) EXPECT_EQ(cell.kind, keldb::kNull);
  EXPECT_EQ(bound.rows[2][2].kind, keldb::kText);
  EXPECT_EQ(bound.rows[2][2].data, "");
  const std::pair<size_t, std::string> texts[][2] = {
      {{3, filled}, {3, over}}, {{4, far}, {4, two_byte_across}}, {{5, two_byte_inside}, {5, "short"}}};
  for (const auto& row : texts) {
    for (size_t k = 0; k < 2; ++k) {
      const keldb::ResultCell& cell = bound.rows[row[k].first][k == 0 ? 2 : 4];
      EXPECT_EQ(cell.kind, keldb::kText);
      EXPECT_EQ(cell.data, row[k].second) << "row " << row[k].first << ", " << row[k].second.size() << " bytes";
    }
  }
  EXPECT_EQ(bound.rows[6][2].data, "ab");
  EXPECT_EQ(bound.rows[6][4].kind, keldb::kText);
  EXPECT_EQ(bound.rows[6][4].data, "");
  for (size_t k = 1; k < reads.size(); ++k) keldb_test::expect_same_cells(bound, reads[k]);
}

// Numbers of every shape, and texts that only look like numbers, stored in
// number columns of every declared type: each rule of binding reads the same
// cells (a double to the bit) or fails with the same text. The driver hands
// numbers over as text, each read from it exactly (a double rounded as
// strtod rounds it); a text that is no number stays that text.
TEST_F(KeldbDriver, NumbersReadTheSameWhateverTheDriverAllowsToBind) {
  // FLOATTEXT: a double to the driver, any text kept as it is by SQLite.
  exec(
      L"CREATE TABLE n (r REAL, d DOUBLE, f FLOAT, i INTEGER, b BIGINT, s SMALLINT, m NUMERIC, c DECIMAL(10,2), "
      L"v FLOATTEXT)");
  const keldb::OdbcConnection* connected = static_cast<keldb::ConnectionObject*>(conn_)->odbc();
  ASSERT_NE(connected, nullptr);
  size_t inserted = 0;
  auto insert = [&](const std::vector<keldb::BindRecord>& values) {
    ++inserted;
    std::vector<keldb::BindRecord> records = values;
    keldb::StatementResult done;
    ASSERT_TRUE(
        keldb::execute_statement(connected, "INSERT INTO n VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", &records, &done))
        << done.error;
  };
  auto number = [](double x) {
    keldb::BindRecord r;
    r.kind = keldb::kDouble, r.number = x;
    return r;
  };
  auto integer = [](int64_t x) {
    keldb::BindRecord r;
    r.kind = keldb::kInteger, r.integer = x;
    return r;
  };
  auto text = [](const std::string& x) {
    keldb::BindRecord r;
    r.kind = keldb::kText, r.text = x;
    return r;
  };
  exec(L"BEGIN");
  const double doubles[] = {0.0,
                            -0.0,
                            1.25,
                            -0.5,
                            0.1,
                            1.0 / 3,
                            100.0,
                            1e22,
                            1e23,
                            123456789012345678.0,
                            9007199254740993.0,
                            std::numeric_limits<double>::max(),
                            -std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min(),
                            2.2250738585072011e-308,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
  for (double x : doubles) insert(std::vector<keldb::BindRecord>(9, number(x)));
  const int64_t integers[] = {
      0,      -1, 42, 9007199254740993LL, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
      1000000};
  for (int64_t x : integers) insert(std::vector<keldb::BindRecord>(9, integer(x)));
  // Texts the columns keep as texts (or turn into numbers of their own).
  const char* const texts[] = {"", "abc", "12abc", " 12", "12 ", "+5", "0x10", "007", "1.", ".5", "1,5", "1e5",
                               "1E+05", "-1e-5", "1e400", "-1e400", "1e-400", "Inf", "-inf", "nan", "infinity",
                               "9223372036854775808", "-9223372036854775809",
                               "1234567890123456789012345678901234567890", "0.30000000000000004",
                               "4.9406564584124654e-324", "-", "1e", "1.5e+", "1e+", "1e-x", "2e-0", "-0", "-0.0e0",
                               // More digits than a double holds exactly: dividing them as a double rounds twice.
                               "83071212801.033180", "1846213375554.0754"};
  for (const char* t : texts) insert(std::vector<keldb::BindRecord>(9, text(t)));
  insert(std::vector<keldb::BindRecord>(9, text(std::string(300, '7'))));
  // Random doubles and integers, bit patterns across the whole range.
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&state] {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return state;
  };
  for (int k = 0; k < 3000; ++k) {
    uint64_t bits = next();
    double x = 0;
    std::memcpy(&x, &bits, sizeof x);
    if (std::isnan(x)) continue;
    const double scaled = static_cast<double>(static_cast<int64_t>(next() % 2000000)) / 100;  // prices
    const auto whole = static_cast<int64_t>(next());
    insert({number(x), number(scaled), number(x), integer(whole), integer(whole >> (k % 64)), integer(k), number(x),
            number(scaled), number(k % 2 ? x : scaled)});
  }
  exec(L"COMMIT");
  ASSERT_TRUE(connected->getdata_any_column && connected->getdata_bound) << "the SQLite driver allows both";
  const auto reads = keldb_test::read_under_each_rule(*connected, "SELECT * FROM n ORDER BY rowid");
  const keldb::StatementResult& bound = reads[0].result;
  ASSERT_TRUE(reads[0].read) << bound.error;
  ASSERT_EQ(bound.rows.size(), inserted);
  EXPECT_EQ(bound.rows[2][0].kind, keldb::kDouble);
  EXPECT_EQ(bound.rows[2][0].number, 1.25);
  EXPECT_EQ(bound.rows[std::size(doubles) + 2][3].kind, keldb::kInteger);
  EXPECT_EQ(bound.rows[std::size(doubles) + 2][3].integer, 42);
  for (size_t k = 1; k < reads.size(); ++k) keldb_test::expect_same_cells(bound, reads[k]);
}

// A cell keeps its own value whatever type the driver reported for its
// column: SQLite's driver types an expression column by its first row
// (whole: integer, fractional: double, NULL: text) and would convert the
// rows after it to that type. The second row's cell, under each rule of
// binding: a whole number in canonical form is an integer (a double in a
// floating column), a number as the driver writes floating values a double,
// anything else its text.
struct ExpressionCellCase {
  const char* name;
  const char* first;    // the first row, which types the column
  const char* literal;  // the second row
  int32_t kind;
  const char* value;  // as text; for numbers, what strtoll or strtod reads from it
};

class ExpressionCells : public Database, public testing::WithParamInterface<ExpressionCellCase> {};

TEST_P(ExpressionCells, KeepTheirOwnValue) {
  const ExpressionCellCase& c = GetParam();
  const keldb::OdbcConnection* connected = static_cast<keldb::ConnectionObject*>(conn_)->odbc();
  ASSERT_NE(connected, nullptr);
  const std::string sql = std::string("SELECT ") + c.first + " AS v UNION ALL SELECT " + c.literal;
  const auto reads = keldb_test::read_under_each_rule(*connected, sql);
  for (const auto& read : reads) {
    ASSERT_TRUE(read.read) << read.rule << ": " << read.result.error;
    ASSERT_EQ(read.result.rows.size(), 2u) << read.rule;
    const keldb::ResultCell& cell = read.result.rows[1][0];
    EXPECT_EQ(cell.kind, c.kind) << read.rule << ": '" << cell.data << "'";
    if (cell.kind != c.kind) continue;
    switch (c.kind) {
      case keldb::kInteger:
        EXPECT_EQ(cell.integer, std::strtoll(c.value, nullptr, 10)) << read.rule;
        break;
      case keldb::kDouble: {
        const double expected = std::strtod(c.value, nullptr);
        EXPECT_EQ(cell.number, expected) << read.rule;
        EXPECT_EQ(std::signbit(cell.number), std::signbit(expected)) << read.rule;
        break;
      }
      case keldb::kText:
        EXPECT_EQ(cell.data, c.value) << read.rule;
        break;
      default:
        break;
    }
  }
}

const ExpressionCellCase kExpressionCells[] = {
    // Under a whole first row: the column is reported as an integer.
    {"WholeThenFraction", "0", "3.75", keldb::kDouble, "3.75"},
    {"WholeThenWhole", "0", "12", keldb::kInteger, "12"},
    {"WholeThenNegative", "0", "-7", keldb::kInteger, "-7"},
    {"WholeThenLowestWhole", "0", "-9223372036854775808", keldb::kInteger, "-9223372036854775808"},
    {"WholeThenHighestWhole", "0", "9223372036854775807", keldb::kInteger, "9223372036854775807"},
    {"WholeThenTextPastTheRange", "0", "'9223372036854775808'", keldb::kText, "9223372036854775808"},
    {"WholeThenLeadingZeros", "1", "'007'", keldb::kText, "007"},
    {"WholeThenWords", "1", "'sold out'", keldb::kText, "sold out"},
    {"WholeThenEmptyText", "1", "''", keldb::kText, ""},
    {"WholeThenNull", "1", "NULL", keldb::kNull, ""},
    {"WholeThenFractionAsText", "1", "'2.75'", keldb::kDouble, "2.75"},
    {"WholeThenExponent", "1", "'1e5'", keldb::kDouble, "1e5"},
    {"WholeThenLargeReal", "1", "1e300 * 10", keldb::kDouble, "1e301"},
    {"WholeThenPointFirst", "1", "'.5'", keldb::kText, ".5"},
    {"WholeThenPointLast", "1", "'1.'", keldb::kText, "1."},
    {"WholeThenZeroBeforeThePoint", "1", "'0.5'", keldb::kDouble, "0.5"},
    {"WholeThenZerosBeforeThePoint", "1", "'00.5'", keldb::kText, "00.5"},
    {"WholeThenNegativeFraction", "1", "'-0.25'", keldb::kDouble, "-0.25"},
    {"WholeThenFifteenDigitsAndAPoint", "1", "'1234567890123.45'", keldb::kDouble, "1234567890123.45"},
    {"WholeThenSixteenDigitsAndAPoint", "1", "'12345678901234.56'", keldb::kDouble, "12345678901234.56"},
    {"WholeThenFifteenDigits", "1", "'-123456789012345'", keldb::kInteger, "-123456789012345"},
    {"WholeThenSixteenDigits", "1", "'1234567890123456'", keldb::kInteger, "1234567890123456"},
    {"WholeThenTwoPoints", "1", "'1.2.3'", keldb::kText, "1.2.3"},
    {"WholeThenMinusAndPoint", "1", "'-.5'", keldb::kText, "-.5"},
    {"WholeThenMinusAlone", "1", "'-'", keldb::kText, "-"},
    {"WholeThenBlankBefore", "1", "' 12'", keldb::kText, " 12"},
    {"WholeThenPlus", "1", "'+5'", keldb::kText, "+5"},
    {"WholeThenHex", "1", "'0x10'", keldb::kText, "0x10"},
    {"WholeThenInfinityText", "1", "'Inf'", keldb::kText, "Inf"},
    {"WholeThenLongText", "1", "'a text longer than the thirty-two bytes a number is read into'", keldb::kText,
     "a text longer than the thirty-two bytes a number is read into"},
    {"WholeThenLongNumber", "1", "'123456789012345678901234567890.5'", keldb::kDouble,
     "123456789012345678901234567890.5"},
    // Under a fractional first row: the column is reported as floating, and
    // its whole values read as doubles too.
    {"FractionThenWhole", "0.5", "3", keldb::kDouble, "3"},
    {"FractionThenFraction", "0.5", "12.5", keldb::kDouble, "12.5"},
    {"FractionThenNegativeZero", "0.5", "'-0.0'", keldb::kDouble, "-0.0"},
    {"FractionThenNegativeWholeZero", "0.5", "'-0'", keldb::kDouble, "-0.0"},
    {"WholeThenNegativeWholeZero", "1", "'-0'", keldb::kInteger, "0"},
    {"FractionThenInfinity", "0.5", "1e308 * 10", keldb::kDouble, "inf"},
    {"FractionThenNegativeInfinity", "0.5", "-1e308 * 10", keldb::kDouble, "-inf"},
    {"FractionThenBeyondTheRange", "0.5", "'1e400'", keldb::kDouble, "inf"},
    {"FractionThenBelowTheRange", "0.5", "'1e-400'", keldb::kDouble, "0"},
    {"FractionThenWholeBeyond64Bits", "0.5", "'99999999999999999999'", keldb::kText, "99999999999999999999"},
    {"FractionThenLeadingZeros", "0.5", "'007'", keldb::kText, "007"},
    {"FractionThenWords", "0.5", "'sold out'", keldb::kText, "sold out"},
    // Under a NULL or text first row the driver reports text: every cell
    // stays text.
    {"NullThenWhole", "NULL", "5", keldb::kText, "5"},
    {"NullThenFraction", "NULL", "2.5", keldb::kText, "2.5"},
    {"TextThenWhole", "'abc'", "5", keldb::kText, "5"},
    {"TextThenFraction", "'abc'", "3.75", keldb::kText, "3.75"},
};

INSTANTIATE_TEST_SUITE_P(Keldb, ExpressionCells, testing::ValuesIn(kExpressionCells), row_name);

// A result of many rows keeps every row's values, texts and bytes of every
// length among them, however many blocks they fill: read back in full once
// the whole result is in, through the objects too.
TEST_F(KeldbDriver, ManyRowsKeepEveryValue) {
  exec(L"CREATE TABLE t (k INTEGER, s TEXT, b BLOB)");
  exec(L"BEGIN");
  constexpr int kRows = 700;
  auto text_of_row = [](int k) {
    return std::string(static_cast<size_t>(k * 37 % 1500), static_cast<char>('a' + k % 26));
  };
  auto bytes_of_row = [](int k) {
    std::string bytes;
    for (int i = 0; i < k * 13 % 300; ++i) bytes.push_back(static_cast<char>((k + i) % 256));
    return bytes;
  };
  for (int k = 0; k < kRows; ++k) {
    std::wstring hex;
    for (unsigned char c : bytes_of_row(k)) {
      wchar_t pair[3];
      swprintf(pair, 3, L"%02x", c);
      hex += pair;
    }
    std::wstring sql = L"INSERT INTO t VALUES (" + std::to_wstring(k) + L", '" +
                       keldb::utf8_to_wide(text_of_row(k)) + L"', x'" + hex + L"')";
    exec(sql.c_str());
  }
  exec(L"COMMIT");
  const keldb::OdbcConnection* connected = static_cast<keldb::ConnectionObject*>(conn_)->odbc();
  ASSERT_NE(connected, nullptr);
  keldb::StatementResult result;
  ASSERT_TRUE(keldb::execute_statement(connected, "SELECT k, s, b FROM t ORDER BY k", nullptr, &result))
      << result.error;
  ASSERT_EQ(result.rows.size(), static_cast<size_t>(kRows));
  for (int k = 0; k < kRows; ++k) {
    const keldb::ResultRow& row = result.rows[static_cast<size_t>(k)];
    ASSERT_EQ(row.size(), 3u);
    EXPECT_EQ(row[0].integer, k);
    EXPECT_EQ(row[1].data, text_of_row(k)) << "row " << k;
    EXPECT_EQ(row[2].kind, keldb::kBytes) << "row " << k;
    EXPECT_EQ(row[2].data, bytes_of_row(k)) << "row " << k;
  }
  IDispatch* rs = query(L"SELECT s FROM t ORDER BY k");
  ASSERT_NE(rs, nullptr);
  for (int k = 0; k < kRows; ++k) {
    EXPECT_EQ(text_of(get(get(rs, nullptr, {_variant_t(L"s")}).pdispVal, L"Value")),
              keldb::utf8_to_wide(text_of_row(k)))
        << "row " << k;
    ASSERT_EQ(invoke(rs, L"MoveNext", {}).hr, S_OK);
  }
  rs->Release();
}

// Pages on several threads open, read and close their own connections at
// the same time; the driver keeps per-environment state of its own.
TEST_F(KeldbDriver, ConnectionsOnSeveralThreadsAtOnce) {
  exec(L"CREATE TABLE t (a INTEGER)");
  exec(L"INSERT INTO t VALUES (42)");
  constexpr int kThreads = 8, kRounds = 60;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        IKELDBConnection* conn = nullptr;
        if (FAILED(
                keldb_test::create(CLSID_KELDBConnection, IID_IKELDBConnection, reinterpret_cast<void**>(&conn)))) {
          ++failures;
          return;
        }
        IDispatch* dispatch = nullptr;
        conn->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
        _bstr_t text(connection_string_.c_str());
        _variant_t rs, value;
        if (FAILED(conn->Open(text.GetBSTR(), nullptr, nullptr, 0)) ||
            FAILED(
                keldb_test::call(dispatch, L"Execute", keldb_test::kGet, {_variant_t(L"SELECT a FROM t")}, &rs)) ||
            rs.vt != VT_DISPATCH ||
            FAILED(keldb_test::call(rs.pdispVal, nullptr, keldb_test::kGet, {_variant_t(0LL)}, &value)) ||
            value.vt != VT_DISPATCH || get(value.pdispVal, L"Value").llVal != 42 || FAILED(conn->Close()))
          ++failures;
        value.Clear();
        rs.Clear();
        dispatch->Release();
        conn->Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

// SQLite's allocation counts take a process-wide mutex on every allocation;
// they are off from the first connect on, so an open database counts nothing.
// Switched off any later, the setting would be refused and the counts grow.
// One connection's statements from several threads at once: each runs whole
// and reads its own result, as if they had come one after another (SQLite
// itself does not guard a connection here: the connection does).
TEST_F(KeldbDriver, StatementsOfOneConnectionOnSeveralThreads) {
  exec(L"CREATE TABLE t (k INTEGER, s TEXT, r REAL)");
  exec(L"BEGIN");
  for (int k = 0; k < 50; ++k) {
    const std::wstring sql = L"INSERT INTO t VALUES (" + std::to_wstring(k) + L", 'text " + std::to_wstring(k) +
                             L"', " + std::to_wstring(k) + L".5)";
    exec(sql.c_str());
  }
  exec(L"COMMIT");
  const keldb::OdbcConnection* connected = static_cast<keldb::ConnectionObject*>(conn_)->odbc();
  ASSERT_NE(connected, nullptr);
  constexpr int kThreads = 6, kRounds = 150;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const int from = (t * kRounds + round) % 40;
        const std::string sql = "SELECT k, s, r FROM t WHERE k >= " + std::to_string(from) + " ORDER BY k";
        keldb::StatementResult result;
        bool right = keldb::execute_statement(connected, sql, nullptr, &result) &&
                     result.rows.size() == static_cast<size_t>(50 - from);
        for (size_t r = 0; right && r < result.rows.size(); ++r) {
          const int k = from + static_cast<int>(r);
          right = result.rows[r][0].integer == k && result.rows[r][1].data == "text " + std::to_string(k) &&
                  result.rows[r][2].number == k + 0.5;
        }
        if (!right) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(KeldbDriver, SqliteCountsNoAllocationsOnceConnected) {
  exec(L"CREATE TABLE t (a TEXT)");
  exec(L"INSERT INTO t VALUES ('x')");
  void* library = dlopen("libsqlite3.so.0", RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << "the SQLite driver's library is loaded by the connect";
  using MemoryUsed = long long (*)();
  auto memory_used = reinterpret_cast<MemoryUsed>(dlsym(library, "sqlite3_memory_used"));
  ASSERT_NE(memory_used, nullptr);
  IDispatch* rs = query(L"SELECT a FROM t");
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(memory_used(), 0);
  rs->Release();
  dlclose(library);
}

// Pages connect one after another, to other databases, with failures in
// between: each connection reads its own database, and each failure reads
// the same however many connections came before it, whichever kept
// connection serves it.
TEST_F(KeldbDriver, ConnectionsOneAfterAnotherEachReachTheirOwnDatabase) {
  exec(L"CREATE TABLE t (a TEXT)");
  exec(L"INSERT INTO t VALUES ('first')");
  const std::wstring second = L"Driver=SQLite3;Database=" + std::wstring(folder_.begin(), folder_.end()) +
                              L"/second.db;Timeout=2000";
  struct Step {
    const wchar_t* connection_string;  // null: the fixture's database
    const wchar_t* sql;
    bool fails;            // in Open or Execute, saying the same each round
    const wchar_t* value;  // the first row's a, when read
  };
  const Step steps[] = {
      {second.c_str(), L"CREATE TABLE IF NOT EXISTS t (a TEXT)", false, nullptr},
      {second.c_str(), L"INSERT INTO t VALUES ('second')", false, nullptr},
      {nullptr, L"SELECT a FROM t", false, L"first"},
      {second.c_str(), L"SELECT a FROM t", false, L"second"},
      {L"Driver=NoSuchDriver;Database=x", L"SELECT 1", true, nullptr},
      {nullptr, L"SELEC a FROM t", true, nullptr},
      {nullptr, L"SELECT a FROM t", false, L"first"},
  };
  std::map<size_t, std::wstring> first_failure;  // by step: what it said the first time
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < std::size(steps); ++i) {
      const Step& step = steps[i];
      SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(i));
      IKELDBConnection* conn = nullptr;
      ASSERT_EQ(keldb_test::create(CLSID_KELDBConnection, IID_IKELDBConnection, reinterpret_cast<void**>(&conn)),
                S_OK);
      IDispatch* dispatch = nullptr;
      conn->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
      const wchar_t* text = step.connection_string ? step.connection_string : connection_string_.c_str();
      Outcome opened = invoke(dispatch, L"Open", {_variant_t(text)});
      std::wstring said;
      if (opened.hr != S_OK) {
        said = opened.description;
      } else {
        _variant_t rs;
        Outcome ran = invoke(dispatch, L"Execute", {_variant_t(step.sql)}, &rs);
        if (ran.hr != S_OK) {
          said = ran.description;
        } else if (step.value) {
          EXPECT_EQ(text_of(get(get(rs.pdispVal, nullptr, {_variant_t(L"a")}).pdispVal, L"Value")), step.value);
        }
        rs.Clear();
        EXPECT_EQ(conn->Close(), S_OK);
      }
      if (step.fails) {
        EXPECT_FALSE(said.empty());
        EXPECT_EQ(said, first_failure.emplace(i, said).first->second);
      } else {
        EXPECT_TRUE(said.empty()) << std::string(said.begin(), said.end());
      }
      dispatch->Release();
      conn->Release();
    }
  }
}

TEST_F(KeldbDriver, ClosingTheConnectionDetachesItsRecordsets) {
  exec(L"CREATE TABLE t (a INTEGER)");
  exec(L"INSERT INTO t VALUES (7)");
  IDispatch* released_first = query(L"SELECT a FROM t");
  released_first->Release();  // leaves nothing behind in the connection
  IDispatch* rs = query(L"SELECT a FROM t");
  _variant_t before = get(rs, L"Fields");
  _variant_t field = get(rs, nullptr, {_variant_t(L"a")});
  EXPECT_EQ(get(field.pdispVal, L"Value").llVal, 7);
  ASSERT_EQ(conn_->Close(), S_OK);
  EXPECT_EQ(static_cast<uint32_t>(invoke(rs, L"EOF", {}).scode), 0x800A0E78u);
  // A field taken on the row no longer reads it.
  EXPECT_EQ(static_cast<uint32_t>(invoke(field.pdispVal, L"Value", {}).scode), 0x800A0D5Cu);
  EXPECT_EQ(get(before.pdispVal, L"Count").llVal, 0);
  Outcome item = invoke(before.pdispVal, L"Item", {_variant_t(0LL)});
  EXPECT_EQ(item.scode, E_FAIL);
  EXPECT_EQ(item.description, L"Field object is not available.");
  _variant_t after = get(rs, L"Fields");
  EXPECT_EQ(get(after.pdispVal, L"Count").llVal, 0);
  EXPECT_EQ(static_cast<uint32_t>(invoke(after.pdispVal, L"Item", {_variant_t(0LL)}).scode), 0x800A0CC1u);
  // Executing on the closed connection.
  Outcome closed = invoke(conn_dispatch_, L"Execute", {_variant_t(L"SELECT 1")});
  EXPECT_EQ(static_cast<uint32_t>(closed.scode), 0x800A0E78u);
  EXPECT_EQ(closed.source, L"KELDB.Connection");
  rs->Release();
}

// A script callback for forEach: counts rows and can fail on a given one.
class Callback final : public IDispatch {
public:
  std::function<HRESULT(IDispatch* fields)> on_row;
  int calls = 0;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO* ex, UINT*) override {
    ++calls;
    HRESULT hr = on_row(params->rgvarg[0].pdispVal);
    if (FAILED(hr) && ex) ex->bstrDescription = SysAllocString(L"callback failed");
    return hr;
  }
  ULONG refs = 1;
};

TEST_F(KeldbDriver, ForEachCallsBackPerRowThenCloses) {
  exec(L"CREATE TABLE t (a INTEGER)");
  for (int i = 1; i <= 3; ++i) exec((L"INSERT INTO t VALUES (" + std::to_wstring(i) + L")").c_str());
  IDispatch* rs = query(L"SELECT a FROM t ORDER BY a");
  Callback cb;
  int64_t sum = 0;
  cb.on_row = [&](IDispatch* fields) {
    sum += get(get(fields, L"Item", {_variant_t(L"a")}).pdispVal, L"Value").llVal;
    return S_OK;
  };
  EXPECT_EQ(invoke(rs, L"forEach", {_variant_t(static_cast<IDispatch*>(&cb))}).hr, S_OK);
  EXPECT_EQ(cb.calls, 3);
  EXPECT_EQ(sum, 6);
  EXPECT_EQ(get(rs, L"State").llVal, 0);
  rs->Release();

  rs = query(L"SELECT a FROM t ORDER BY a");
  Callback failing;
  failing.on_row = [&](IDispatch*) { return failing.calls == 2 ? static_cast<HRESULT>(0x800A000Du) : S_OK; };
  Outcome o = invoke(rs, L"forEach", {_variant_t(static_cast<IDispatch*>(&failing))});
  EXPECT_EQ(static_cast<uint32_t>(o.hr), 0x800A000Du);  // unchanged
  EXPECT_EQ(o.description, L"callback failed");
  EXPECT_EQ(failing.calls, 2);
  EXPECT_EQ(get(rs, L"State").llVal, 1);
  EXPECT_EQ(invoke(rs, L"forEach", {_variant_t(L"not an object")}).hr, DISP_E_TYPEMISMATCH);
  rs->Release();
  EXPECT_EQ(cb.refs, 1u);
  EXPECT_EQ(failing.refs, 1u);
}

// A connection's members called the wrong way or failing in the driver:
// the bare HRESULT of a refused call, or the exception with the recorded
// number, source and text.
struct ConnectionMisuseCase {
  const char* name;
  bool open;  // on the fixture's open connection; else on a new, closed one
  const wchar_t* member;
  std::vector<_variant_t> args;
  WORD flags;
  HRESULT hr;
  uint32_t scode;       // when hr is DISP_E_EXCEPTION
  const wchar_t* text;  // a part of the description; null when none is recorded
  bool whole_text;      // the description is exactly `text`
};

class ConnectionMisuse : public Database, public testing::WithParamInterface<ConnectionMisuseCase> {};

TEST_P(ConnectionMisuse, AnswersWithItsError) {
  const ConnectionMisuseCase& c = GetParam();
  IDispatch* target = conn_dispatch_;
  IDispatch* closed = nullptr;
  if (!c.open) {
    ASSERT_EQ(keldb_test::create(CLSID_KELDBConnection, IID_IDispatch, reinterpret_cast<void**>(&closed)), S_OK);
    target = closed;
  }
  Outcome o = invoke(target, c.member, c.args, nullptr, c.flags);
  EXPECT_EQ(o.hr, c.hr);
  if (c.hr == DISP_E_EXCEPTION) {
    EXPECT_EQ(static_cast<uint32_t>(o.scode), c.scode);
    EXPECT_EQ(o.source, L"KELDB.Connection");
    if (c.whole_text)
      EXPECT_EQ(o.description, c.text);
    else
      EXPECT_NE(o.description.find(c.text), std::wstring::npos)
          << std::string(o.description.begin(), o.description.end());
  }
  if (closed) closed->Release();
}

const ConnectionMisuseCase kConnectionMisuses[] = {
    {"StatementTheDriverRefuses",
     true,
     L"Execute",
     {_variant_t(L"SELEC nonsense")},
     keldb_test::kGet,
     DISP_E_EXCEPTION,
     0x80004005u,  // SQLite's HY000: E_FAIL, as ADO reports it
     L"syntax error",
     false},
    // The SQLSTATE, then the driver manager's text.
    {"UnknownDriver",
     false,
     L"Open",
     {_variant_t(L"Driver=NoSuchDriver;Database=x")},
     keldb_test::kGet,
     DISP_E_EXCEPTION,
     0x80004005u,
     L"01000: [unixODBC][Driver Manager]",
     false},
    {"OpenWithoutAnyText",
     false,
     L"Open",
     {},
     keldb_test::kGet,
     DISP_E_EXCEPTION,
     static_cast<uint32_t>(E_INVALIDARG),
     L"ConnectionString is required",
     true},
    {"OpenWhileOpen",
     true,
     L"Open",
     {_variant_t(L"Driver=SQLite3;Database=x")},
     keldb_test::kGet,
     DISP_E_EXCEPTION,
     0x80040711u,
     L"Connection is already open",
     true},
    {"ConnectionStringPutWhileOpen",
     true,
     L"ConnectionString",
     {_variant_t(L"x")},
     DISPATCH_PROPERTYPUT,
     DISP_E_EXCEPTION,
     0x80040711u,
     L"Connection is already open",
     true},
    {"ConnectionStringPutOfANumber",
     true,
     L"ConnectionString",
     {_variant_t(1LL)},
     DISPATCH_PROPERTYPUT,
     DISP_E_TYPEMISMATCH,
     0,
     nullptr,
     false},
    {"CloseWithAnArgument",
     true,
     L"Close",
     {_variant_t(1LL)},
     keldb_test::kGet,
     DISP_E_BADPARAMCOUNT,
     0,
     nullptr,
     false},
    {"StateCalledAsAMethod", true, L"State", {}, DISPATCH_METHOD, E_INVALIDARG, 0, nullptr, false},
};

INSTANTIATE_TEST_SUITE_P(Keldb, ConnectionMisuse, testing::ValuesIn(kConnectionMisuses), row_name);

TEST_F(KeldbDriver, PasswordIsQuotedAndNeverReadBack) {
  ASSERT_EQ(conn_->Close(), S_OK);
  // The driver manager gets the value brace-quoted. The SQLite driver itself
  // splits at every ";" whatever the braces say, so the most it can see is
  // "TraceFile=<file>}": the file the password names is never opened.
  std::string trace = folder_ + "/trace.log";
  std::wstring password = L"pw;TraceFile=" + std::wstring(trace.begin(), trace.end());
  ASSERT_EQ(invoke(conn_dispatch_, L"Open",
                   {_variant_t(connection_string_.c_str()), _variant_t(L"bob"), _variant_t(password.c_str())})
                .hr,
            S_OK);
  struct stat st;
  EXPECT_NE(stat(trace.c_str(), &st), 0) << "a password turned into a driver-manager setting";
  std::wstring shown = text_of(get(conn_dispatch_, L"ConnectionString"));
  EXPECT_EQ(shown, connection_string_ + L";UID=bob;");
  // Open without arguments reconnects with the password it was given.
  ASSERT_EQ(conn_->Close(), S_OK);
  EXPECT_EQ(invoke(conn_dispatch_, L"Open", {}).hr, S_OK);
  EXPECT_EQ(get(conn_dispatch_, L"State").llVal, 1);
  ASSERT_EQ(conn_->Close(), S_OK);
  Outcome control = invoke(conn_dispatch_, L"Open", {_variant_t(connection_string_.c_str()), _variant_t(L"a\rb")});
  EXPECT_EQ(control.scode, E_INVALIDARG);
}

TEST_F(KeldbDriver, PositionalParametersBindAndProcedureTextWithThemIsRefused) {
  _variant_t rs;
  ASSERT_EQ(invoke(conn_dispatch_, nullptr, {_variant_t(L"SELECT ? + ? AS total"), _variant_t(2LL), _variant_t(3LL)},
                   &rs, DISPATCH_METHOD)
                .hr,
            S_OK);
  EXPECT_EQ(get(get(rs.pdispVal, nullptr, {_variant_t(L"total")}).pdispVal, L"Value").llVal, 5);

  Outcome proc = invoke(conn_dispatch_, nullptr, {_variant_t(L"EXEC something ?"), _variant_t(1LL)}, nullptr,
                        DISPATCH_METHOD);
  EXPECT_EQ(static_cast<uint32_t>(proc.scode), 0x80040E21u);

  // A lone surrogate cannot become UTF-16: refused before the driver.
  wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), 0};
  Outcome surrogate = invoke(conn_dispatch_, nullptr, {_variant_t(L"SELECT ?"), _variant_t(lone)}, nullptr,
                             DISPATCH_METHOD);
  EXPECT_EQ(surrogate.scode, E_INVALIDARG);
  EXPECT_EQ(surrogate.description, L"Parameter value is not compatible with parameter type.");

  // A NUL anywhere in a text parameter fails the statement before the
  // driver sees it (the driver would store the text cut at the NUL), and
  // with it every other value of the statement: nothing is stored.
  ASSERT_EQ(invoke(conn_dispatch_, L"Execute", {_variant_t(L"CREATE TABLE nul_texts (v TEXT, w TEXT)")}).hr, S_OK);
  for (const std::wstring& text : {std::wstring(L"a\0'b", 4), std::wstring(L"\0ab", 3), std::wstring(L"ab\0", 3)}) {
    _variant_t with_nul;
    with_nul.vt = VT_BSTR;
    with_nul.bstrVal = SysAllocStringLen(text.data(), static_cast<unsigned>(text.size()));
    Outcome refused = invoke(conn_dispatch_, nullptr,
                             {_variant_t(L"INSERT INTO nul_texts VALUES (?, ?)"), _variant_t(L"kept?"), with_nul},
                             nullptr, DISPATCH_METHOD);
    EXPECT_EQ(static_cast<uint32_t>(refused.scode), 0x800A0005u);
    EXPECT_NE(refused.description.find(L"NUL"), std::wstring::npos) << refused.description.size();
  }
  _variant_t count;
  ASSERT_EQ(
      invoke(conn_dispatch_, nullptr, {_variant_t(L"SELECT COUNT(*) AS k FROM nul_texts")}, &count, DISPATCH_METHOD)
          .hr,
      S_OK);
  EXPECT_EQ(get(get(count.pdispVal, nullptr, {_variant_t(L"k")}).pdispVal, L"Value").llVal, 0);
}

// Values given to the connection's call form bind as the command's do: a
// script variable holding Empty stores NULL; a date compares with ISO date
// texts as a date (with a time of day, as a timestamp), where its old text
// form (2024/03/16) sorted after every one of them.
TEST_F(KeldbDriver, PositionalEmptyStoresNullAndDatesCompareWithIsoText) {
  exec(L"CREATE TABLE t (added TEXT, note)");
  exec(L"INSERT INTO t VALUES ('2024-03-15', 1), ('2024-03-16', 2), ('2024-03-17', 3)");
  auto run = [&](const wchar_t* sql, const _variant_t& value) {
    _variant_t held = value;  // a script variable arrives by reference
    _variant_t variable;
    variable.vt = VT_BYREF | VT_VARIANT;
    variable.pvarVal = &held;
    _variant_t rs;
    Outcome o = invoke(conn_dispatch_, nullptr, {_variant_t(sql), variable}, &rs, DISPATCH_METHOD);
    variable.vt = VT_EMPTY;
    EXPECT_EQ(o.hr, S_OK) << std::string(o.description.begin(), o.description.end());
    return rs;
  };
  auto count = [&](const wchar_t* sql, const _variant_t& value) {
    _variant_t rs = run(sql, value);
    return rs.vt == VT_DISPATCH ? get(get(rs.pdispVal, nullptr, {0LL}).pdispVal, L"Value").llVal : -1;
  };
  auto date_of = [](int year, int month, int day, int hour) {
    struct tm when = {};
    when.tm_year = year - 1900, when.tm_mon = month - 1, when.tm_mday = day, when.tm_hour = hour;
    _variant_t v;
    v.vt = VT_DATE;
    v.date = tm_double(when);
    return v;
  };
  EXPECT_EQ(count(L"SELECT COUNT(*) FROM t WHERE added >= ?", date_of(2024, 3, 16, 0)), 2);
  EXPECT_EQ(count(L"SELECT COUNT(*) FROM t WHERE added = ?", date_of(2024, 3, 16, 0)), 1);
  EXPECT_EQ(count(L"SELECT COUNT(*) FROM t WHERE added >= ?", date_of(2024, 3, 16, 12)), 1);
  EXPECT_EQ(count(L"SELECT COUNT(*) FROM t WHERE added < ?", date_of(2024, 3, 16, 12)), 2);

  run(L"INSERT INTO t (note) VALUES (?)", _variant_t());
  EXPECT_EQ(count(L"SELECT COUNT(*) FROM t WHERE note IS NULL AND ? IS NULL", _variant_t()), 1);
}

struct ProcedureTextCase {
  const char* name;
  const wchar_t* text;
  bool expected;
};

const ProcedureTextCase kProcedureTexts[] = {
    {"Exec", L"  exec dbo.proc ?", true},
    {"ExecNeedsItsSpace", L"EXECUTE proc", false},
    {"CallEscape", L"{CALL proc(?)}", true},
    {"ReturnValueEscape", L"{ ? = call proc(?)}", true},
    {"BrokenReturnValue", L"{? call proc}", false},
    {"SpExecuteSqlIsNotAProcedureCall", L"EXEC sp_executesql N'x'", false},
    {"PlainSelect", L"SELECT 1", false},
};

class ProcedureText : public testing::TestWithParam<ProcedureTextCase> {};

TEST_P(ProcedureText, IsRecognised) {
  EXPECT_EQ(keldb::is_procedure_call_text(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Keldb, ProcedureText, testing::ValuesIn(kProcedureTexts), row_name);

TEST(KeldbParameters, PositionalValuesBecomeTypedParameters) {
  VARIANT values[4];
  for (auto& v : values) VariantInit(&v);
  values[1].vt = VT_BSTR;
  values[1].bstrVal = SysAllocString(L"x");
  values[2].vt = VT_I4;
  values[2].llVal = 3;
  values[3].vt = VT_R8;
  values[3].dblVal = 2.5;
  keldb::ParameterList list;
  ASSERT_EQ(keldb::parameters_from_arguments(values, 4, list), S_OK);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]->Name, L"p1");
  EXPECT_EQ(list[0]->Type, 20);
  EXPECT_EQ(list[0]->Direction, 3);        // an Empty placeholder receives an output value
  EXPECT_EQ(list[0]->Value.vt, VT_EMPTY);  // and binds NULL
  EXPECT_EQ(list[1]->Type, 202);
  EXPECT_EQ(list[1]->Size, 1);
  EXPECT_EQ(list[2]->Type, 20);
  EXPECT_EQ(list[3]->Type, 0);
  EXPECT_EQ(list[3]->Name, L"p4");
  VariantClear(&values[1]);
  _variant_t not_array(L"x");
  EXPECT_EQ(keldb::parameters_from_array(&not_array, list), DISP_E_TYPEMISMATCH);
}

}  // namespace

namespace {

// A text cell becomes the BSTR that decoding its UTF-8 in full gives: the
// plain-ASCII shortcut and the decoder agree on every kind of text. Every
// byte the driver reports is read (NULs included), and a character above
// U+FFFF becomes its surrogate pair, as a page's literal holds it.
struct TextCellCase {
  const char* name;
  std::string utf8;
  std::wstring expected;
};

const TextCellCase kTextCellCases[] = {
    {"Ascii", "Item <7> & \"part\" xx", L"Item <7> & \"part\" xx"},
    {"Empty", "", L""},
    {"ControlCharacters", "a\tb\r\n\x01\x7f", L"a\tb\r\n\x01\x7f"},
    {"TwoByteSequence", "caf\xc3\xa9", L"caf\x00e9"},
    {"AsciiThenFourByteSequence", "smile \xf0\x9f\x98\x80", L"smile \xD83D\xDE00"},
    {"FourByteSequenceFirst", "\xf0\x9f\x98\x80 first", L"\xD83D\xDE00 first"},
    {"LastCharacterOfUnicode", "\xf4\x8f\xbf\xbf", L"\xDBFF\xDFFF"},
    {"BeyondUnicodeGivesEmptyText", "a\xf4\x90\x80\x80", L""},
    {"EncodedSurrogateGivesEmptyText", "a\xed\xa0\x80", L""},
    {"NulInside", std::string("ab\0cd", 5), std::wstring(L"ab\0cd", 5)},
    {"NulFirst", std::string("\0x", 2), std::wstring(L"\0x", 2)},
    {"InvalidByteGivesEmptyText", "ok\xff", L""},
    {"LongAscii", std::string(3000, 'q'), std::wstring(3000, L'q')},
    {"AsciiOf128", std::string(128, 'p'), std::wstring(128, L'p')},
    {"AsciiOf129", std::string(129, 'p'), std::wstring(129, L'p')},
    {"TwoByteSequenceEndingA128ByteText", std::string(126, 't') + "\xc3\xa9", std::wstring(126, L't') + L"\x00e9"},
    {"AsciiOf256", std::string(256, 'r'), std::wstring(256, L'r')},
    {"AsciiOf257", std::string(257, 's'), std::wstring(257, L's')},
    {"TwoByteSequenceEndingA256ByteText", std::string(254, 't') + "\xc3\xa9", std::wstring(254, L't') + L"\x00e9"},
    {"NulLastOfA256ByteText", std::string(255, 'u') + std::string(1, '\0'),
     std::wstring(255, L'u') + std::wstring(1, L'\0')},
    // Texts read sixteen bytes at a time, then byte by byte.
    {"AsciiOf16", std::string(16, 'a'), std::wstring(16, L'a')},
    {"AsciiOf33", "0123456789abcdef0123456789ABCDEF!", L"0123456789abcdef0123456789ABCDEF!"},
    {"NulInTheFirstSixteen", std::string("abcdefgh\0ijklmnopqrst", 21), std::wstring(L"abcdefgh\0ijklmnopqrst", 21)},
    {"NulAfterTheFirstSixteen", std::string(20, 'v') + std::string(1, '\0') + "w",
     std::wstring(20, L'v') + std::wstring(1, L'\0') + L"w"},
    {"TwoByteSequenceInTheFirstSixteen", "caf\xc3\xa9 au lait, merci", L"caf\x00e9 au lait, merci"},
    {"TwoByteSequenceAfterTheFirstSixteen", "0123456789abcdefcaf\xc3\xa9", L"0123456789abcdefcaf\x00e9"},
    // The rest after whole sixteens read as the sixteen bytes that end the text.
    {"AsciiOf17", "0123456789abcdefg", L"0123456789abcdefg"},
    {"AsciiOf31", "0123456789abcdefghijklmnopqrstu", L"0123456789abcdefghijklmnopqrstu"},
    {"InvalidLastByteOf17", "0123456789abcdef\xff", L""},
    {"NulLastOf17", std::string("0123456789abcdef\0", 17), std::wstring(L"0123456789abcdef\0", 17)},
};

class TextCells : public testing::TestWithParam<TextCellCase> {};

TEST_P(TextCells, ReadAsTheirFullDecoding) {
  const TextCellCase& c = GetParam();
  keldb::ResultCell cell;
  cell.kind = keldb::kText;
  cell.data = c.utf8;
  VARIANT value;
  ASSERT_EQ(keldb::result_cell_to_variant(cell, &value), S_OK);
  VARIANT reference;
  ASSERT_EQ(keldb::set_bstr(&reference, keldb::utf8_to_wide(c.utf8)), S_OK);
  ASSERT_EQ(value.vt, VT_BSTR);
  ASSERT_NE(value.bstrVal, nullptr);
  EXPECT_EQ(std::wstring(value.bstrVal, SysStringLen(value.bstrVal)), c.expected);
  EXPECT_EQ(value.bstrVal[SysStringLen(value.bstrVal)], L'\0');
  EXPECT_EQ(std::wstring(reference.bstrVal, SysStringLen(reference.bstrVal)), c.expected);
  VariantClear(&value);
  VariantClear(&reference);
}

INSTANTIATE_TEST_SUITE_P(Keldb, TextCells, testing::ValuesIn(kTextCellCases), row_name);

}  // namespace
