// The pure pieces under the objects: the parameter binding table and the
// quoting of user name and password in connection strings. The driver
// manager's headers only: they clash with the COM header set.
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstring>

#include "components/keldb/odbc_connection.h"
#include "components/keldb/statement_executor.h"
#include "row_name.h"

namespace {

using keldb::BindRecord;
using keldb::ParameterBinding;

// Builds a bind record from the four fields every table row sets: type, direction, kind and
// declared size. The size defaults to 0, which the text and binary rows show as "take the size
// from the value".
BindRecord record(int64_t type, int64_t direction, int32_t kind, int64_t size = 0) {
  BindRecord r;
  r.Type = type, r.Direction = direction, r.kind = kind, r.Size = size;
  return r;
}

// One row of the binding table: the record given to make_parameter_binding, the io, C and SQL
// types and column size it must choose, the indicator it must set, and the buffer length
// binding_value must report.
struct BindingCase {
  const char* name;
  BindRecord record;
  int16_t io_type, c_type, sql_type;
  uint64_t column_size;
  int64_t indicator;
  int64_t buffer_length;
};

BindRecord with_text(BindRecord r, const char* text) {
  r.text = text;
  return r;
}
BindRecord with_integer(BindRecord r, int64_t v) {
  r.integer = v;
  return r;
}
BindRecord with_date(BindRecord r, keldb::CalendarTime date) {
  r.date = date;
  return r;
}
// Fills n bytes of value 7, so only the byte count matters to the binding.
BindRecord with_bytes(BindRecord r, size_t n) {
  r.bytes.assign(n, 7);
  return r;
}

// In the rows, direction 1 binds as input, 2 as output, 3 as input-output, and direction 4 also
// binds as output. For text, column size counts characters and the buffer gets one extra unit for
// a terminator: "abc" gives 3, 3, 4. A wide text counts in two-byte units, so WideInputByteLength
// has column size 2, indicator 4 bytes and buffer 6. Binary has no terminator, so 10 bytes under
// size 4 give 4, 4, 4. A date at midnight binds as a date (6-byte struct); a time of day makes it
// a timestamp (16 bytes).
const BindingCase kBindingCases[] = {
    {"IntegerUpperLimit", with_integer(record(3, 1, keldb::kInteger), 2147483647), SQL_PARAM_INPUT, SQL_C_SLONG,
     SQL_INTEGER, 10, 0, 4},
    {"IntegerLowerLimit", with_integer(record(3, 1, keldb::kInteger), -2147483648LL), SQL_PARAM_INPUT, SQL_C_SLONG,
     SQL_INTEGER, 10, 0, 4},
    {"IntegerNullInput", record(3, 1, keldb::kNull), SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, SQL_NULL_DATA,
     4},
    {"IntegerNullOutputOnly", record(3, 2, keldb::kNull), SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, 4},
    {"BigintInputOutput", with_integer(record(20, 3, keldb::kInteger), 5), SQL_PARAM_INPUT_OUTPUT, SQL_C_SBIGINT,
     SQL_BIGINT, 19, 0, 8},
    {"VarcharNullHasSizeOne", record(200, 1, keldb::kNull), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1,
     SQL_NULL_DATA, 1},
    // Texts are bound by their length, never read to a terminator.
    {"VarcharInput", with_text(record(200, 1, keldb::kText), "abc"), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 3, 3,
     4},
    {"VarcharOutputGetsSizePlusOne", record(200, 2, keldb::kText, 10), SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 10,
     0, 11},
    {"VarcharInputOutputCut", with_text(record(200, 3, keldb::kText, 2), "abcdef"), SQL_PARAM_INPUT_OUTPUT,
     SQL_C_CHAR, SQL_VARCHAR, 2, 2, 3},
    {"WideInputByteLength", with_text(record(202, 1, keldb::kText), "h\xC3\xA9"), SQL_PARAM_INPUT, SQL_C_WCHAR,
     SQL_WVARCHAR, 2, 4, 6},
    {"WideEmptyGetsOneUnit", with_text(record(202, 1, keldb::kText), ""), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
     1, 0, 2},
    {"WideInputOutputLengthCappedToBuffer", with_text(record(202, 3, keldb::kText, 2), "abcd"),
     SQL_PARAM_INPUT_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, 2, 4, 6},
    {"BinaryEmptyGetsOneByte", record(204, 1, keldb::kBytes), SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 1, 0, 1},
    {"BinaryOutput", record(204, 2, keldb::kNull, 8), SQL_PARAM_OUTPUT, SQL_C_BINARY, SQL_VARBINARY, 8, 0, 8},
    {"BinaryInputOutputCapped", with_bytes(record(204, 3, keldb::kBytes, 4), 10), SQL_PARAM_INPUT_OUTPUT,
     SQL_C_BINARY, SQL_VARBINARY, 4, 4, 4},
    {"UntypedDouble", record(0, 1, keldb::kDouble), SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, 8},
    {"UntypedBoolean", record(0, 1, keldb::kBoolean), SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, 1},
    {"UntypedNullOutput", record(0, 4, keldb::kNull, 3), SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 3, SQL_NULL_DATA,
     4},
    {"UntypedTextSize", with_text(record(201, 1, keldb::kText), "xyz"), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 3,
     3, 4},
    {"DateAloneIsAnOdbcDate", with_date(record(0, 1, keldb::kDate), {2024, 3, 16, 0, 0, 0}), SQL_PARAM_INPUT,
     SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, 6},
    {"DateWithTimeIsAnOdbcTimestamp", with_date(record(7, 1, keldb::kDate), {2024, 3, 16, 0, 0, 1}), SQL_PARAM_INPUT,
     SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, 16},
};

class Binding : public testing::TestWithParam<BindingCase> {};

// Checks each chosen field of the binding against the row. It then checks the buffer length that
// binding_value reports for it.
TEST_P(Binding, FollowsTheTable) {
  const BindingCase& c = GetParam();
  ParameterBinding b;
  std::string error;
  ASSERT_TRUE(keldb::make_parameter_binding(c.record, b, error)) << error;
  EXPECT_EQ(b.io_type, c.io_type);
  EXPECT_EQ(b.c_type, c.c_type);
  EXPECT_EQ(b.sql_type, c.sql_type);
  EXPECT_EQ(b.column_size, c.column_size);
  EXPECT_EQ(b.indicator, c.indicator);
  // Starts at -1 so the check fails if binding_value never writes the length.
  int64_t length = -1;
  EXPECT_NE(keldb::binding_value(b, &length), nullptr);  // never a null buffer
  EXPECT_EQ(length, c.buffer_length);
}

INSTANTIATE_TEST_SUITE_P(Keldb, Binding, testing::ValuesIn(kBindingCases), row_name);

TEST(KeldbBinding, RefusesUnknownKindsAndReadsBuffersBack) {
  ParameterBinding b;
  std::string error;
  // Kind 9 matches none of the kinds the table uses, so the binding is refused with this exact
  // message.
  EXPECT_FALSE(keldb::make_parameter_binding(record(0, 1, 9), b, error));
  EXPECT_EQ(error, "unsupported parameter type");
  // A whole number past a 32-bit parameter's range is never cut to fit.
  for (int64_t beyond : {int64_t{3000000000}, int64_t{-2147483649LL}}) {
    // A fresh binding for each value, so one refused value does not affect the next.
    ParameterBinding cut;
    error.clear();
    EXPECT_FALSE(keldb::make_parameter_binding(with_integer(record(3, 1, keldb::kInteger), beyond), cut, error));
    EXPECT_EQ(error, "Overflow") << beyond;
  }

  // A timestamp read back after execution keeps its fields.
  BindRecord when = with_date(record(0, 3, keldb::kDate), {1999, 12, 31, 23, 59, 58});
  // Direction 3 with a time of day binds as an input-output timestamp. Setting the second to 59
  // stands in for what the driver writes back.
  ParameterBinding stamp;
  ASSERT_TRUE(keldb::make_parameter_binding(when, stamp, error));
  stamp.timestamp.second = 59;
  keldb::read_binding_back(stamp, when);
  EXPECT_EQ(when.kind, keldb::kDate);
  EXPECT_EQ(when.date.year, 1999);
  EXPECT_EQ(when.date.second, 59);

  // An output text of size 10: the driver's indicator decides the length.
  BindRecord out = record(200, 2, keldb::kText, 10);
  // A size-10 output text gets an 11-byte buffer. Ten bytes of "hello world" are copied in, and
  // the indicator alone then sets how many are read back.
  ParameterBinding text;
  ASSERT_TRUE(keldb::make_parameter_binding(out, text, error));
  std::memcpy(text.text.data(), "hello world", 10);
  text.indicator = 4;
  keldb::read_binding_back(text, out);
  EXPECT_EQ(out.text, "hell");
  // SQL_NTS makes the read go up to a terminator, which gives all ten copied bytes.
  text.indicator = SQL_NTS;
  keldb::read_binding_back(text, out);
  EXPECT_EQ(out.text, "hello worl");
  // SQL_NULL_DATA turns the record's kind to Null whatever the buffer holds.
  text.indicator = SQL_NULL_DATA;
  keldb::read_binding_back(text, out);
  EXPECT_EQ(out.kind, keldb::kNull);

  // Type 3 binds -5 as a 32-bit value. Reading it back must sign-extend it into the 64-bit integer
  // field.
  BindRecord number = with_integer(record(3, 3, keldb::kInteger), -5);
  ParameterBinding n;
  ASSERT_TRUE(keldb::make_parameter_binding(number, n, error));
  keldb::read_binding_back(n, number);
  EXPECT_EQ(number.integer, -5);  // widened with its sign
}

struct AttributeCase {
  const char* name;
  const char* start;
  const char* key;
  const char* value;
  const char* expected;  // null: refused
};

// The rows show that an empty value appends nothing and that one separator is added only when the
// text lacks one. A value holding ';', '=', '}' or outer blanks goes inside braces, with each '}'
// doubled. A control character is refused.
const AttributeCase kAttributeCases[] = {
    {"AddsSeparator", "DSN=x", "UID", "bob", "DSN=x;UID=bob;"},
    {"NoSecondSeparator", "DSN=x;", "UID", "bob", "DSN=x;UID=bob;"},
    {"EmptyValueAddsNothing", "DSN=x", "PWD", "", "DSN=x"},
    {"SemicolonIsQuoted", "DSN=x", "PWD", "a;TraceFile=/tmp/t", "DSN=x;PWD={a;TraceFile=/tmp/t};"},
    {"ClosingBraceDoubled", "DSN=x", "PWD", "p}w", "DSN=x;PWD={p}}w};"},
    {"EqualsAndOuterBlanksQuoted", "", "PWD", " a=b ", "PWD={ a=b };"},
    {"ControlCharacterRefused", "DSN=x", "PWD", "a\nb", nullptr},
};

class Attribute : public testing::TestWithParam<AttributeCase> {};

// On refusal the text must be left exactly as it started, which is why the check falls back to
// c.start.
TEST_P(Attribute, QuotesWhatWouldReadAsMorePairs) {
  const AttributeCase& c = GetParam();
  std::string text = c.start;
  bool ok = keldb::append_connection_attribute(text, c.key, c.value);
  EXPECT_EQ(ok, c.expected != nullptr);
  EXPECT_EQ(text, c.expected ? c.expected : c.start);
}

INSTANTIATE_TEST_SUITE_P(Keldb, Attribute, testing::ValuesIn(kAttributeCases), row_name);

}  // namespace
