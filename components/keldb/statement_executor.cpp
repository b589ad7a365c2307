#include "components/keldb/statement_executor.h"

#include <locale.h>
#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

#include "components/keldb/connection_pool.h"
#include "components/keldb/utf_text.h"
#include "kel/wait_cancel.h"

static_assert(sizeof(SQLLEN) == sizeof(int64_t) && sizeof(SQLULEN) == sizeof(uint64_t));
static_assert(sizeof(keldb::ParameterBinding::timestamp) == sizeof(SQL_TIMESTAMP_STRUCT) &&
              offsetof(SQL_TIMESTAMP_STRUCT, fraction) == 12 && sizeof(SQL_DATE_STRUCT) == 6);

namespace keldb {

namespace {

SQLSMALLINT io_type_of(int64_t direction) {
  switch (direction) {
    case 2:
    case 4:
      return SQL_PARAM_OUTPUT;
    case 3:
      return SQL_PARAM_INPUT_OUTPUT;
    default:
      return SQL_PARAM_INPUT;
  }
}

// A text buffer the driver may write into: the bytes and a NUL after them.
std::string char_buffer(const std::string& text, size_t size) {
  std::string buffer = text;
  buffer.resize(size, '\0');
  return buffer;
}

void bind_char(const BindRecord& r, ParameterBinding& b, bool by_type) {
  bool null = r.kind == kNull;
  b.c_type = SQL_C_CHAR;
  b.sql_type = SQL_VARCHAR;
  b.column_size = r.Size >= 1 ? static_cast<SQLULEN>(r.Size) : r.text.size();
  if (by_type && b.column_size == 0) b.column_size = 1;
  if (b.io_type == SQL_PARAM_OUTPUT) {
    b.text.assign(b.column_size, '\0');
    b.indicator = 0;
  } else if (b.io_type == SQL_PARAM_INPUT_OUTPUT) {
    // Bound by its length (a text parameter never holds a NUL).
    b.text = char_buffer(r.text, b.column_size);
    const size_t capped = r.text.size() < b.column_size ? r.text.size() : b.column_size;
    b.indicator = null ? SQL_NULL_DATA : static_cast<SQLLEN>(capped);
  } else {
    b.text = r.text;
    b.indicator = null ? SQL_NULL_DATA : static_cast<SQLLEN>(r.text.size());
  }
}

}  // namespace

bool make_parameter_binding(const BindRecord& r, ParameterBinding& b, std::string& error) {
  b.io_type = io_type_of(r.Direction);
  bool null = r.kind == kNull;
  bool output_only = b.io_type == SQL_PARAM_OUTPUT;
  int64_t scalar_indicator = null && !output_only ? SQL_NULL_DATA : 0;
  switch (r.Type) {
    case 3:
      b.c_type = SQL_C_SLONG, b.sql_type = SQL_INTEGER, b.column_size = 10;
      // The objects refuse such a value before it gets here (Overflow);
      // never bind a part of it.
      if (r.kind == kInteger && (r.integer < INT32_MIN || r.integer > INT32_MAX)) {
        error = "Overflow";
        return false;
      }
      b.int32 = static_cast<int32_t>(r.integer);
      b.indicator = scalar_indicator;
      return true;
    case 11:
      b.c_type = SQL_C_BIT, b.sql_type = SQL_BIT, b.column_size = 1;
      b.byte = r.kind == kBoolean && r.boolean ? 1 : 0;
      b.indicator = scalar_indicator;
      return true;
    case 20:
      b.c_type = SQL_C_SBIGINT, b.sql_type = SQL_BIGINT, b.column_size = 19;
      b.int64 = r.integer;
      b.indicator = scalar_indicator;
      return true;
    case 72:
    case 200:
      bind_char(r, b, true);
      return true;
    case 202: {
      b.c_type = SQL_C_WCHAR, b.sql_type = SQL_WVARCHAR;
      std::u16string units;
      if (!utf8_to_utf16(r.text, units)) {
        error = "Parameter value is not compatible with parameter type.";
        return false;
      }
      size_t length = units.size() - 1;
      b.column_size = r.Size >= 1 ? static_cast<SQLULEN>(r.Size) : (length ? length : 1);
      if (b.io_type == SQL_PARAM_OUTPUT) {
        b.wide.assign(b.column_size + 1, u'\0');
        b.indicator = 0;
      } else if (b.io_type == SQL_PARAM_INPUT_OUTPUT) {
        b.wide = units.substr(0, length);
        b.wide.resize(b.column_size + 1, u'\0');
        size_t capped = length < b.column_size ? length : b.column_size;
        b.indicator = null ? SQL_NULL_DATA : static_cast<SQLLEN>(capped * 2);
      } else {
        b.wide = units;
        b.indicator = null ? SQL_NULL_DATA : static_cast<SQLLEN>(length * 2);
      }
      return true;
    }
    case 204:
      b.c_type = SQL_C_BINARY, b.sql_type = SQL_VARBINARY;
      b.column_size = r.Size >= 1 ? static_cast<SQLULEN>(r.Size) : (r.bytes.empty() ? 1 : r.bytes.size());
      if (b.io_type == SQL_PARAM_OUTPUT) {
        b.bytes.assign(b.column_size, 0);
        b.indicator = 0;
      } else if (b.io_type == SQL_PARAM_INPUT_OUTPUT) {
        b.bytes = r.bytes;
        b.bytes.resize(b.column_size, 0);
        size_t capped = r.bytes.size() < b.column_size ? r.bytes.size() : b.column_size;
        b.indicator = null ? SQL_NULL_DATA : static_cast<SQLLEN>(capped);
      } else {
        b.bytes = r.bytes;
        b.indicator = null ? SQL_NULL_DATA : static_cast<SQLLEN>(r.bytes.size());
      }
      return true;
    default:
      break;
  }
  switch (r.kind) {
    case kNull:
      b.c_type = SQL_C_CHAR, b.sql_type = SQL_VARCHAR;
      b.column_size = r.Size >= 1 ? static_cast<SQLULEN>(r.Size) : 1;
      if (b.io_type != SQL_PARAM_INPUT) b.text.assign(b.column_size, '\0');
      b.indicator = SQL_NULL_DATA;
      return true;
    case kBoolean:
      b.c_type = SQL_C_BIT, b.sql_type = SQL_BIT, b.column_size = 1;
      b.byte = r.boolean ? 1 : 0;
      b.indicator = 0;
      return true;
    case kInteger:
      b.c_type = SQL_C_SBIGINT, b.sql_type = SQL_BIGINT, b.column_size = 19;
      b.int64 = r.integer;
      b.indicator = 0;
      return true;
    case kDouble:
      b.c_type = SQL_C_DOUBLE, b.sql_type = SQL_DOUBLE, b.column_size = 15;
      b.number = r.number;
      b.indicator = 0;
      return true;
    case kText:
      bind_char(r, b, false);
      return true;
    case kBytes:
      b.c_type = SQL_C_BINARY, b.sql_type = SQL_VARBINARY;
      b.column_size = r.Size >= 1 ? static_cast<SQLULEN>(r.Size) : r.bytes.size();
      b.bytes = r.bytes;
      b.indicator = static_cast<SQLLEN>(r.bytes.size());
      return true;
    case kDate:
      // A date alone binds as an ODBC date, with a time of day as a
      // timestamp: drivers then compare it with ISO text (2024-03-16 and
      // 2024-03-16 10:30:00), as SQLite's writes it.
      if (r.date.has_time()) {
        b.c_type = SQL_C_TYPE_TIMESTAMP, b.sql_type = SQL_TYPE_TIMESTAMP, b.column_size = 19;
      } else {
        b.c_type = SQL_C_TYPE_DATE, b.sql_type = SQL_TYPE_DATE, b.column_size = 10;
      }
      b.timestamp.year = static_cast<int16_t>(r.date.year);
      b.timestamp.month = static_cast<uint16_t>(r.date.month);
      b.timestamp.day = static_cast<uint16_t>(r.date.day);
      b.timestamp.hour = static_cast<uint16_t>(r.date.hour);
      b.timestamp.minute = static_cast<uint16_t>(r.date.minute);
      b.timestamp.second = static_cast<uint16_t>(r.date.second);
      b.indicator = 0;
      return true;
    default:
      error = "unsupported parameter type";
      return false;
  }
}

void* binding_value(ParameterBinding& b, int64_t* length) {
  switch (b.c_type) {
    case SQL_C_SBIGINT:
      *length = 8;
      return &b.int64;
    case SQL_C_SLONG:
      *length = 4;
      return &b.int32;
    case SQL_C_BIT:
      *length = 1;
      return &b.byte;
    case SQL_C_DOUBLE:
      *length = 8;
      return &b.number;
    case SQL_C_TYPE_DATE:
      *length = sizeof(SQL_DATE_STRUCT);
      return &b.timestamp;
    case SQL_C_TYPE_TIMESTAMP:
      *length = sizeof(SQL_TIMESTAMP_STRUCT);
      return &b.timestamp;
    case SQL_C_WCHAR:
      // An empty text still gets a valid one-unit buffer.
      if (b.wide.empty()) b.wide.assign(1, u'\0');
      *length = static_cast<SQLLEN>(b.wide.size() * 2);
      return b.wide.data();
    case SQL_C_BINARY:
      if (b.bytes.empty()) {
        b.bytes.assign(1, 0);
        *length = 1;
      } else {
        *length = static_cast<SQLLEN>(b.bytes.size());
      }
      return b.bytes.data();
    default:
      *length = static_cast<SQLLEN>(b.text.size() + 1);
      return b.text.data();
  }
}

void read_binding_back(ParameterBinding& b, BindRecord& r) {
  if (b.indicator == SQL_NULL_DATA) {
    r.kind = kNull;
    r.boolean = false, r.integer = 0, r.number = 0;
    r.text.clear(), r.bytes.clear();
    return;
  }
  switch (b.c_type) {
    case SQL_C_DOUBLE:
      r.kind = kDouble, r.number = b.number;
      return;
    case SQL_C_SBIGINT:
      r.kind = kInteger, r.integer = b.int64;
      return;
    case SQL_C_SLONG:
      r.kind = kInteger, r.integer = b.int32;
      return;
    case SQL_C_BIT:
      r.kind = kBoolean, r.boolean = b.byte != 0;
      return;
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIMESTAMP:
      r.kind = kDate;
      r.date.year = b.timestamp.year;
      r.date.month = b.timestamp.month, r.date.day = b.timestamp.day;
      r.date.hour = b.timestamp.hour, r.date.minute = b.timestamp.minute, r.date.second = b.timestamp.second;
      return;
    case SQL_C_WCHAR: {
      size_t units = 0;
      if (b.indicator == SQL_NTS) {
        while (units < b.wide.size() && b.wide[units] != 0) ++units;
      } else if (b.indicator > 0) {
        units = static_cast<size_t>(b.indicator) / 2;
        if (units > b.wide.size()) units = b.wide.size();
      }
      r.kind = kText;
      r.text = utf16_to_utf8(b.wide.data(), units);
      return;
    }
    case SQL_C_BINARY: {
      size_t count = b.indicator > 0 ? static_cast<size_t>(b.indicator) : 0;
      if (count > b.bytes.size()) count = b.bytes.size();
      r.kind = kBytes;
      r.bytes.assign(b.bytes.begin(), b.bytes.begin() + count);
      return;
    }
    default: {
      size_t count = 0;
      if (b.indicator == SQL_NTS) {
        count = strnlen(b.text.c_str(), b.text.size());
      } else if (b.indicator > 0) {
        count = static_cast<size_t>(b.indicator);
        if (count > b.text.size()) count = b.text.size();
      }
      r.kind = kText;
      r.text.assign(b.text.data(), count);
      return;
    }
  }
}

namespace {

// A failed call's records, kept in the result: its error text (the first
// record's) and all of them for the connection's Errors collection.
// Out of line: the fetch loop it is called from stays small enough for the
// calls in it to be inlined.
[[gnu::cold, gnu::noinline]] void note_driver_errors(StatementResult& result, SQLHSTMT stmt) {
  result.errors = odbc_diagnostics(SQL_HANDLE_STMT, stmt);
  result.error = result.errors.empty() ? "ODBC operation failed" : diagnostic_text(result.errors.front());
}

// The pieces of a text or bytes value gather in `scratch`; the cell keeps
// them in its result's rows.
enum TextRead { kTextFailed, kTextNull, kTextRead };

// A text value's pieces into `scratch`.
TextRead read_text_pieces(SQLHSTMT stmt, SQLUSMALLINT column, StatementResult& result, std::string& scratch) {
  scratch.clear();
  char buffer[1024];
  for (;;) {
    // Not zeroed: the piece is read no further than the bytes the driver
    // reports (and a terminated text's NUL), which ends it where a zeroed
    // buffer would; only a driver that reports no length is trusted to
    // terminate the text.
    buffer[0] = '\0';
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(stmt, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!odbc_ok(rc)) {
      note_driver_errors(result, stmt);
      return kTextFailed;
    }
    if (indicator == SQL_NULL_DATA) return kTextNull;
    const size_t written = indicator >= 0 && indicator < static_cast<SQLLEN>(sizeof buffer - 1)
                               ? static_cast<size_t>(indicator)
                               : sizeof buffer - 1;
    // Every byte the driver reports; a text of unknown length ends at its NUL.
    scratch.append(buffer, indicator >= 0 ? written : strnlen(buffer, written));
    if (rc == SQL_SUCCESS) break;
  }
  return kTextRead;
}

bool read_text_column(SQLHSTMT stmt, SQLUSMALLINT column, ResultCell& cell, StatementResult& result,
                      std::string& scratch) {
  cell.data = {};
  switch (read_text_pieces(stmt, column, result, scratch)) {
    case kTextFailed:
      return false;
    case kTextNull:
      cell.kind = kNull;
      return true;
    default:
      cell.kind = kText;
      cell.data = result.rows.keep(scratch);
      return true;
  }
}

bool read_binary_column(SQLHSTMT stmt, SQLUSMALLINT column, ResultCell& cell, StatementResult& result,
                        std::string& scratch) {
  cell.kind = kBytes;
  cell.data = {};
  scratch.clear();
  char buffer[1024];
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN rc = SQLGetData(stmt, column, SQL_C_BINARY, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;
    if (!odbc_ok(rc)) {
      note_driver_errors(result, stmt);
      return false;
    }
    if (indicator == SQL_NULL_DATA) {
      cell.kind = kNull;
      return true;
    }
    size_t count = rc == SQL_SUCCESS_WITH_INFO || indicator > 1023 || indicator < 0 ? sizeof buffer
                                                                                    : static_cast<size_t>(indicator);
    scratch.append(buffer, count);
    if (rc == SQL_SUCCESS) break;
  }
  cell.data = result.rows.keep(scratch);
  return true;
}

// Columns are bound where the driver allows it, so that SQLFetch fills them
// along with the row instead of a SQLGetData call per cell through the
// driver manager; the driver converts a bound value the same way SQLGetData
// does. A bit column is bound when the driver lets SQLGetData read columns
// before a bound one (SQL_GD_ANY_COLUMN), else only those before the first
// column read in pieces. A column read as text (numbers included: see
// number_rule) is bound when the driver also lets SQLGetData read a bound
// column (SQL_GD_BOUND): a value longer than its buffer is read again whole
// with SQLGetData, as an unbound one is. Binary columns are always read in
// pieces.
struct BoundColumn {
  SQLSMALLINT c_type = 0;  // 0: not bound
  union {
    int64_t integer;
    double number;
    unsigned char bit;
  } value{};
  SQLLEN indicator = 0;
  char* text = nullptr;  // SQL_C_CHAR: kBoundText bytes, kBoundNumber for a number
  // A number column bound as text: its number_rule, 0 for a text column.
  SQLSMALLINT number = 0;
};

// Most texts a page lists fit; the driver may pad the whole buffer on
// every row, so it is not made larger.
constexpr SQLLEN kBoundText = 256;
// Every number the drivers write in plain decimal fits (SQLite's longest
// REAL text, "-1.23456789012345e-308", takes 22 bytes).
constexpr SQLLEN kBoundNumber = 32;

bool is_binary(SQLSMALLINT sql_type) {
  return sql_type == SQL_BINARY || sql_type == SQL_VARBINARY || sql_type == SQL_LONGVARBINARY;
}

// Types whose cells are texts whatever they hold: characters, dates, times,
// intervals and GUIDs.
bool is_text_type(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_GUID:
    case SQL_DATETIME:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case 94:  // time with time zone
    case 95:  // timestamp with time zone
      return true;
    default:
      return sql_type >= SQL_INTERVAL_YEAR && sql_type <= SQL_INTERVAL_MINUTE_TO_SECOND;
  }
}

// How the cells of a column the driver reports as a number, or as a type not
// known here, are read: as the driver's text, each cell keeping the value it
// holds whatever type the column reported (SQLite's driver types an
// expression column by its first row and converts later rows to that type
// without a word: 3.75 under a first row's 0 would read 3, 'sold out' under
// a whole number Null). SQL_C_DOUBLE for a floating or decimal column (its
// whole values read as doubles too, so a column keeps one type), SQL_C_SBIGINT
// for an integer or unknown one, 0 for any other column.
SQLSMALLINT number_rule(SQLSMALLINT sql_type) {
  switch (sql_type) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      return SQL_C_DOUBLE;
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
      return SQL_C_SBIGINT;
    case SQL_BIT:
      return 0;
    default:
      return is_text_type(sql_type) || is_binary(sql_type) ? 0 : SQL_C_SBIGINT;
  }
}

// Binds what the driver allows; none when it refuses one (the cells are then
// all read with SQLGetData, as they would have been). `texts` holds the
// buffers of the bound text columns.
void bind_columns(SQLHSTMT stmt, const std::vector<ResultColumn>& columns, const OdbcConnection& connection,
                  std::vector<BoundColumn>& bound, std::unique_ptr<char[]>& texts) {
  bound.assign(columns.size(), BoundColumn{});
  const bool any_column = connection.getdata_any_column;
  const bool bind_texts = any_column && connection.getdata_bound;
  size_t text_bytes = 0;
  if (bind_texts)
    for (const ResultColumn& column : columns) {
      if (number_rule(column.sql_type))
        text_bytes += kBoundNumber;
      else if (column.sql_type != SQL_BIT && !is_binary(column.sql_type))
        text_bytes += kBoundText;
    }
  if (text_bytes) texts.reset(new char[text_bytes]);
  char* next_text = texts.get();
  for (size_t i = 0; i < columns.size(); ++i) {
    BoundColumn& b = bound[i];
    const SQLSMALLINT type = columns[i].sql_type;
    SQLSMALLINT c_type = SQL_C_BIT;
    SQLPOINTER target = &b.value;
    SQLLEN size = 1;
    if (type != SQL_BIT) {
      if (!bind_texts || is_binary(type)) {
        if (any_column) continue;
        break;
      }
      b.number = number_rule(type);
      size = b.number ? kBoundNumber : kBoundText;
      c_type = SQL_C_CHAR;
      b.text = next_text;
      next_text += size;
      target = b.text;
    }
    if (!odbc_ok(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(i + 1), c_type, target, size, &b.indicator))) {
      SQLFreeStmt(stmt, SQL_UNBIND);
      bound.assign(columns.size(), BoundColumn{});
      return;
    }
    b.c_type = c_type;
  }
}

// The cell of a bound bit column after a fetch.
void read_bit_cell(const BoundColumn& f, ResultCell& cell) {
  if (f.indicator == SQL_NULL_DATA) {
    cell.kind = kNull;
    return;
  }
  cell.kind = kBoolean;
  cell.boolean = f.value.bit != 0;
}

// A GUID reads as its text in braces.
void brace_guid(SQLSMALLINT type, ResultCell& cell, StatementResult& result) {
  if (type != SQL_GUID || cell.kind != kText || cell.data.empty() || cell.data[0] == '{') return;
  std::string braced(1, '{');
  braced.append(cell.data).push_back('}');
  cell.data = result.rows.keep(braced);
}

// The number a number column's text holds, else the text (below).
void keep_number_of_text(SQLSMALLINT rule, const char* text, size_t length, ResultCell& cell);

bool read_cell(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT type, ResultCell& cell, StatementResult& result,
               std::string& scratch) {
  if (type == SQL_BIT) {
    BoundColumn f;
    if (odbc_ok(SQLGetData(stmt, column, SQL_C_BIT, &f.value.bit, 1, &f.indicator))) {
      read_bit_cell(f, cell);
      return true;
    }
    note_driver_errors(result, stmt);
    return false;
  }
  if (is_binary(type)) return read_binary_column(stmt, column, cell, result, scratch);
  if (const SQLSMALLINT rule = number_rule(type)) {
    cell.data = {};
    switch (read_text_pieces(stmt, column, result, scratch)) {
      case kTextNull:
        cell.kind = kNull;
        return true;
      case kTextRead:
        cell.kind = kText;
        keep_number_of_text(rule, scratch.data(), scratch.size(), cell);
        if (cell.kind == kText) cell.data = result.rows.keep(scratch);
        return true;
      default:
        break;
    }
    // No text to be had: the driver's own conversion.
    result.error.clear();
    BoundColumn f;
    if (odbc_ok(SQLGetData(stmt, column, rule, &f.value, 8, &f.indicator))) {
      cell = ResultCell{};
      if (f.indicator == SQL_NULL_DATA) {
        cell.kind = kNull;
      } else if (rule == SQL_C_DOUBLE) {
        cell.kind = kDouble, cell.number = f.value.number;
      } else {
        cell.kind = kInteger, cell.integer = f.value.integer;
      }
      return true;
    }
    note_driver_errors(result, stmt);
    return false;
  }
  if (!read_text_column(stmt, column, cell, result, scratch)) return false;
  brace_guid(type, cell, result);
  return true;
}

// The cell of a bound text column after a fetch: the bytes the driver
// reports, as a first piece read with SQLGetData gives them. A value that did
// not fit, or whose length the driver did not tell, is read again whole.
bool read_bound_text(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT type, const BoundColumn& b, ResultCell& cell,
                     StatementResult& result, std::string& scratch) {
  if (b.indicator == SQL_NULL_DATA) {
    cell.kind = kNull;
    return true;
  }
  if (b.indicator < 0 || b.indicator >= kBoundText) return read_cell(stmt, column, type, cell, result, scratch);
  cell.kind = kText;
  cell.data = result.rows.keep(b.text, static_cast<size_t>(b.indicator));
  brace_guid(type, cell, result);
  return true;
}

// A whole number in canonical form: an optional minus and digits without a
// leading zero, within 64 bits.
bool canonical_integer(const char* text, size_t length, int64_t& out) {
  const char* p = text;
  const char* const end = text + length;
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  // At most 19 digits: no overflow below.
  if (p == end || end - p > 19 || (*p == '0' && end - p > 1)) return false;
  uint64_t value = 0;
  for (; p != end; ++p) {
    const auto digit = static_cast<unsigned char>(*p - '0');
    if (digit > 9) return false;
    value = value * 10 + digit;
  }
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  if (negative ? value > kLimit : value >= kLimit) return false;
  out = static_cast<int64_t>(negative ? 0 - value : value);
  return true;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// A number as the drivers write floating values: an optional minus, digits
// without a leading zero, then a point and digits, an exponent, or both. The
// value is rounded to the nearest double as the C library's strtod rounds
// it; past the double range it is an infinity or a zero, as strtod gives.
// Any other text (spaces, a plus, hex, "Inf", a comma for the point,
// trailing letters) is false.
bool floating_number(const char* text, size_t length, double& out) {
  const char* p = text;
  const char* const end = text + length;
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  uint64_t digits = 0;  // every digit of the integer and the fraction, while at most 19
  int count = 0, scale = 0;
  auto take_digits = [&](bool fraction) {
    const char* start = p;
    for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p) {
      if (++count <= 19) digits = digits * 10 + static_cast<unsigned char>(*p - '0');
      if (fraction) --scale;
    }
    return p != start;
  };
  const char* integer_part = p;
  if (!take_digits(false) || (*integer_part == '0' && p - integer_part > 1)) return false;
  bool marked = false;  // a point or an exponent seen
  if (p != end && *p == '.') {
    ++p;
    if (!take_digits(true)) return false;
    marked = true;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool below = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    const char* start = p;
    int exponent = 0;
    for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p)
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
    if (p == start) return false;
    scale += below ? -exponent : exponent;
    marked = true;
  }
  if (p != end || !marked) return false;
  // Digits and a power of ten that are both exact doubles: one division or
  // multiplication rounds the exact value once, to the nearest double.
  if (count <= 19 && digits <= (uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    const auto value = static_cast<double>(digits);
    const double scaled = scale < 0 ? value / kExactPowersOfTen[-scale] : value * kExactPowersOfTen[scale];
    out = negative ? -scaled : scaled;
    return true;
  }
  const auto [stop, error] = std::from_chars(text, end, out);
  if (error == std::errc::result_out_of_range) {
    // An infinity or a zero, read with the point whatever the locale.
    static const locale_t c_numbers = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    out = strtod_l(std::string(text, length).c_str(), nullptr, c_numbers);
    return true;
  }
  return error == std::errc{} && stop == end;
}

// Gives a text cell of a number column (its `rule`) the number it holds: a
// whole number in canonical form is an integer (a double in a floating or
// decimal column), a number as the driver writes floating values a double;
// in a floating column the words the drivers write for values without digits
// are doubles too (SQLite's "Inf" and "-Inf", PostgreSQL's "Infinity",
// "-Infinity" and "NaN"). Any other text stays the cell's text.
void keep_number_of_text(SQLSMALLINT rule, const char* text, size_t length, ResultCell& cell) {
  int64_t whole = 0;
  if (canonical_integer(text, length, whole)) {
    if (rule == SQL_C_SBIGINT) {
      cell.kind = kInteger, cell.integer = whole;
    } else {
      cell.kind = kDouble;
      cell.number = whole == 0 && text[0] == '-' ? -0.0 : static_cast<double>(whole);
    }
  } else if (floating_number(text, length, cell.number)) {
    cell.kind = kDouble;
  } else if (rule == SQL_C_DOUBLE) {
    const std::string_view word(text, length);
    if (word == "Inf" || word == "Infinity") {
      cell.kind = kDouble, cell.number = HUGE_VAL;
    } else if (word == "-Inf" || word == "-Infinity") {
      cell.kind = kDouble, cell.number = -HUGE_VAL;
    } else if (word == "NaN") {
      cell.kind = kDouble, cell.number = std::nan("");
    }
  }
}

// The commonest number texts in one pass, as keep_number_of_text reads
// them: an optional minus, digits without a leading zero, and optionally a
// point and digits, fifteen digits at most (so that they and the power of
// ten are exact doubles, and one division rounds once). False, with nothing
// written, for any other text, which takes the full reading.
bool short_decimal(SQLSMALLINT rule, const char* text, size_t length, ResultCell& cell) {
  const char* p = text;
  const char* const end = text + length;
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  if (p == end || end - p > 16 || (*p == '0' && end - p > 1 && p[1] != '.')) return false;
  uint64_t digits = 0;
  const char* point = nullptr;
  for (; p != end; ++p) {
    const auto digit = static_cast<unsigned char>(*p - '0');
    if (digit <= 9) {
      digits = digits * 10 + digit;
    } else if (*p == '.' && !point) {
      point = p;
    } else {
      return false;
    }
  }
  if (!point) {
    if (end - text - negative > 15) return false;
    if (rule == SQL_C_SBIGINT) {
      cell.kind = kInteger;
      cell.integer = negative ? -static_cast<int64_t>(digits) : static_cast<int64_t>(digits);
    } else {
      cell.kind = kDouble;
      cell.number = negative ? -static_cast<double>(digits) : static_cast<double>(digits);
    }
    return true;
  }
  // A point needs digits on both sides.
  const auto decimals = end - point - 1;
  if (point == text + negative || decimals == 0) return false;
  const double value = static_cast<double>(digits) / kExactPowersOfTen[decimals];
  cell.kind = kDouble;
  cell.number = negative ? -value : value;
  return true;
}

// The cell of a number column bound as text after a fetch: the number its
// text holds, else the text. False for a text longer than the buffer (or of
// no told length), which is then read again whole.
bool read_bound_number(const BoundColumn& b, ResultCell& cell, StatementResult& result) {
  if (b.indicator == SQL_NULL_DATA) {
    cell.kind = kNull;
    return true;
  }
  if (b.indicator < 0 || b.indicator >= kBoundNumber) return false;
  if (short_decimal(b.number, b.text, static_cast<size_t>(b.indicator), cell)) return true;
  const size_t length = strnlen(b.text, static_cast<size_t>(b.indicator));
  cell.kind = kText;
  keep_number_of_text(b.number, b.text, length, cell);
  if (cell.kind != kText) return true;
  cell.data = result.rows.keep(b.text, length);
  return true;
}

// Frees the statement handle on every path out of execute_statement.
struct StatementHandle {
  SQLHSTMT handle = SQL_NULL_HSTMT;
  ~StatementHandle() {
    if (handle != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, handle);
  }
};

// A statement's run registered with the page's run, whose script timeout or
// stop cancels it from another thread (ODBC allows SQLCancel there): the
// driver then ends the statement with an error. A connection whose statement
// may have been cut anywhere is closed at its return, never pooled.
class StatementCancel {
public:
  StatementCancel(const OdbcConnection* connection, SQLHSTMT handle) : connection_(connection) {
    int interrupted = 0;
    registration_ = CoRegisterWaitCancel(cancel, handle, &interrupted);
    refused_ = interrupted != 0;
  }
  ~StatementCancel() { end(); }
  StatementCancel(const StatementCancel&) = delete;
  StatementCancel& operator=(const StatementCancel&) = delete;

  // The page was interrupted already: the statement must not run.
  bool refused() const { return refused_; }
  // The statement is over: no cancel reaches its handle after this.
  void end() {
    if (!registration_) return;
    if (CoRevokeWaitCancel(registration_)) connection_->poolable = false;
    registration_ = nullptr;
  }

private:
  static void cancel(void* handle) { SQLCancel(static_cast<SQLHSTMT>(handle)); }

  const OdbcConnection* connection_;
  void* registration_ = nullptr;
  bool refused_ = false;
};

}  // namespace

namespace {

// Statements kept per connection; beyond it the least recently used goes.
constexpr size_t kKeptStatements = 16;

SQLHSTMT take_kept_statement(const OdbcConnection& connection, const std::string& text) {
  auto& kept = *connection.kept_statements;
  for (size_t i = kept.size(); i-- > 0;) {
    if (kept[i].first != text) continue;
    SQLHSTMT handle = kept[i].second;
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
    return handle;
  }
  return SQL_NULL_HSTMT;
}

// Keeps a statement that ran: its cursor closed (so that it holds no lock)
// and its buffers, which are about to go, unbound.
void keep_statement(const OdbcConnection& connection, const std::string& text, StatementHandle& stmt) {
  if (!odbc_ok(SQLFreeStmt(stmt.handle, SQL_CLOSE)) || !odbc_ok(SQLFreeStmt(stmt.handle, SQL_UNBIND)) ||
      !odbc_ok(SQLFreeStmt(stmt.handle, SQL_RESET_PARAMS)))
    return;
  auto& kept = *connection.kept_statements;
  if (kept.size() >= kKeptStatements) {
    SQLFreeHandle(SQL_HANDLE_STMT, kept.front().second);
    kept.erase(kept.begin());
  }
  kept.emplace_back(text, stmt.handle);
  stmt.handle = SQL_NULL_HSTMT;
}

void free_kept_statements(const OdbcConnection& connection) {
  for (auto& kept : *connection.kept_statements) SQLFreeHandle(SQL_HANDLE_STMT, kept.second);
  connection.kept_statements->clear();
}

// One run of the statement. `keep`: its prepared statement may come from,
// and goes back to, the connection's kept statements; `reused` tells
// whether a kept one ran.
bool run_statement(const OdbcConnection* connection, const std::string& text, std::vector<BindRecord>* records,
                   StatementResult* result, bool keep, bool& reused) {
  *result = StatementResult{};
  StatementHandle stmt;
  reused = false;
  if (keep) {
    stmt.handle = take_kept_statement(*connection, text);
    reused = stmt.handle != SQL_NULL_HSTMT;
  }
  if (!reused &&
      !odbc_ok(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(connection->connection), &stmt.handle))) {
    stmt.handle = SQL_NULL_HSTMT;
    result->error = "Unable to allocate ODBC statement";
    return false;
  }
  // Declared after the handle: revoked before the handle is freed.
  StatementCancel cancel(connection, stmt.handle);
  if (cancel.refused()) {
    result->error = "HY008: the page was interrupted (script timeout or server stop)";
    return false;
  }
  auto fail = [&]() {
    if (result->error.empty()) note_driver_errors(*result, stmt.handle);
    // A connection error (SQLSTATE class 08): the link is not to be trusted.
    if (result->error.compare(0, 2, "08") == 0) connection->poolable = false;
    result->rows.clear();
    return false;
  };
  auto* sql = reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
  // Bindings never move between the bind and the read-back.
  std::vector<ParameterBinding> bindings;
  const bool prepared = keep || (records && !records->empty());
  if (prepared && !reused && !odbc_ok(SQLPrepare(stmt.handle, sql, SQL_NTS))) return fail();
  if (records && !records->empty()) {
    bindings.resize(records->size());
    for (size_t i = 0; i < records->size(); ++i) {
      ParameterBinding& b = bindings[i];
      if (!make_parameter_binding((*records)[i], b, result->error)) return fail();
      int64_t buffer_length = 0;
      void* value = binding_value(b, &buffer_length);
      SQLRETURN rc = SQLBindParameter(stmt.handle, static_cast<SQLUSMALLINT>(i + 1), b.io_type, b.c_type, b.sql_type,
                                      b.column_size, 0, value, buffer_length,
                                      reinterpret_cast<SQLLEN*>(&b.indicator));
      if (!odbc_ok(rc)) return fail();
    }
  }
  SQLRETURN executed = prepared ? SQLExecute(stmt.handle) : SQLExecDirect(stmt.handle, sql, SQL_NTS);
  if (executed == SQL_NO_DATA) {
    // A statement that touched nothing: no columns, no rows affected.
    for (size_t i = 0; i < bindings.size(); ++i) read_binding_back(bindings[i], (*records)[i]);
    cancel.end();
    if (keep) keep_statement(*connection, text, stmt);
    return true;
  }
  if (!odbc_ok(executed)) return fail();
  SQLSMALLINT column_count = 0;
  if (!odbc_ok(SQLNumResultCols(stmt.handle, &column_count))) return fail();
  for (SQLSMALLINT i = 1; i <= column_count; ++i) {
    SQLCHAR name[256] = {0};
    SQLSMALLINT name_length = 0, data_type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!odbc_ok(
            SQLDescribeCol(stmt.handle, i, name, sizeof name, &name_length, &data_type, &size, &digits, &nullable)))
      return fail();
    result->columns.push_back(
        {std::string(reinterpret_cast<char*>(name), strnlen(reinterpret_cast<char*>(name), 255)), data_type});
  }
  if (column_count > 0) {
    std::vector<BoundColumn> bound;
    std::unique_ptr<char[]> texts;
    bind_columns(stmt.handle, result->columns, *connection, bound, texts);
    std::string scratch;
    for (;;) {
      SQLRETURN rc = SQLFetch(stmt.handle);
      if (rc == SQL_NO_DATA) break;
      if (!odbc_ok(rc)) return fail();
      ResultCell* row = result->rows.add_row(static_cast<size_t>(column_count));
      for (SQLSMALLINT i = 0; i < column_count; ++i) {
        const BoundColumn& b = bound[i];
        const auto column = static_cast<SQLUSMALLINT>(i + 1);
        const SQLSMALLINT type = result->columns[i].sql_type;
        bool read = true;
        if (b.number) {
          if (!read_bound_number(b, row[i], *result)) {
            row[i] = ResultCell{};
            read = read_cell(stmt.handle, column, type, row[i], *result, scratch);
          }
        } else if (b.text)
          read = read_bound_text(stmt.handle, column, type, b, row[i], *result, scratch);
        else if (b.c_type)
          read_bit_cell(b, row[i]);
        else
          read = read_cell(stmt.handle, column, type, row[i], *result, scratch);
        if (!read) return fail();
      }
    }
  }
  SQLLEN count = 0;
  int64_t fetched = static_cast<int64_t>(result->rows.size());
  // A failing row count counts the fetched rows.
  if (!odbc_ok(SQLRowCount(stmt.handle, &count))) count = fetched;
  if (count < 0 || (count == 0 && fetched > 0)) count = fetched;
  result->row_count = count;
  if (records && bindings.size() == records->size())
    for (size_t i = 0; i < bindings.size(); ++i) read_binding_back(bindings[i], (*records)[i]);
  cancel.end();
  if (keep) keep_statement(*connection, text, stmt);
  return true;
}

}  // namespace

bool execute_statement(const OdbcConnection* connection, const std::string& text, std::vector<BindRecord>* records,
                       StatementResult* result) {
  if (!connection || !result) return false;
  std::unique_lock<std::mutex> hold;
  if (connection->in_use) hold = std::unique_lock<std::mutex>(*connection->in_use);
  bool keep = false;
  if (connection->poolable && connection->driver != DriverKind::Other) {
    const StatementWords words = statement_words(text);
    // What the pool cannot reset on SQLite (pragmas, attached databases,
    // temporary tables) closes the connection at its return instead.
    if (connection->driver == DriverKind::Sqlite) connection->poolable = words.keeps_pool;
    connection->transaction_words = connection->transaction_words || words.transaction;
    // A pooled SQLite connection keeps its prepared statements for the next
    // run of the same text, saving SQLite's parse and plan (PostgreSQL's
    // reset drops them). The pool closes a connection whose schema another
    // changed before it serves a page; one that ran anything else (its own
    // schema may have changed) keeps none from then on.
    keep = connection->poolable && connection->driver == DriverKind::Sqlite && !words.transaction &&
           connection->kept_statements != nullptr;
  }
  if (!connection->poolable && connection->kept_statements && !connection->kept_statements->empty())
    free_kept_statements(*connection);
  bool reused = false;
  if (run_statement(connection, text, records, result, keep, reused)) return true;
  // A kept statement whose plan SQLite found out of date (a schema changed
  // meanwhile, "database schema has changed") is prepared anew once; other
  // failures stand (a second run would only wait out a lock again).
  if (!reused || result->error.find("schema") == std::string::npos) return false;
  return run_statement(connection, text, records, result, keep, reused);
}

}  // namespace keldb
