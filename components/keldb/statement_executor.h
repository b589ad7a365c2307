// The one path every statement takes to the driver: prepare and bind (or run
// directly), describe the result columns, fetch every row into memory, read
// the affected-row count and the parameter buffers back. It works on UTF-8
// text and plain records and knows nothing of VARIANTs; the conversions on
// either side are here too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/keldb/odbc_connection.h"

namespace keldb {

enum CellKind : int32_t { kNull = 0, kBoolean = 1, kInteger = 2, kDouble = 3, kText = 4, kBytes = 5 };

struct BindRecord {
  int64_t Type = 0, Direction = 1, Size = 0;
  int32_t kind = kNull;
  bool boolean = false;
  int64_t integer = 0;
  double number = 0;
  std::string text;
  std::vector<uint8_t> bytes;
};

// One fetched value, held as the driver gave it until a script reads it:
// text stays UTF-8 and bytes stay bytes (in `data`).
struct ResultCell {
  int32_t kind = kNull;
  bool boolean = false;
  union {
    int64_t integer = 0;
    double number;
  };
  std::string data;
};
using ResultRow = std::vector<ResultCell>;

struct ResultColumn {
  std::string name;
  int16_t sql_type = 0;
};

struct StatementResult {
  std::vector<ResultColumn> columns;
  std::vector<ResultRow> rows;
  int64_t row_count = 0;
  std::string error;
};

// How one bind record is handed to SQLBindParameter; the buffers stay put
// from the bind to the read-back.
// The codes are ODBC's (SQL_PARAM_*, SQL_C_*, SQL_* types, SQL_NTS, SQL_NULL_DATA).
struct ParameterBinding {
  int16_t io_type = 1;
  int16_t c_type = 1;
  int16_t sql_type = 12;
  uint64_t column_size = 0;
  int32_t int32 = 0;
  int64_t int64 = 0;
  double number = 0;
  unsigned char byte = 0;
  std::string text;     // SQL_C_CHAR
  std::u16string wide;  // SQL_C_WCHAR
  std::vector<uint8_t> bytes;
  int64_t indicator = 0;
};

// The binding for one record; false with a reason when it cannot be bound.
bool make_parameter_binding(const BindRecord& record, ParameterBinding& binding, std::string& error);
// The value pointer and buffer length the binding hands to the driver.
void* binding_value(ParameterBinding& binding, int64_t* buffer_length);
// Reads a binding back into its record after execution.
void read_binding_back(ParameterBinding& binding, BindRecord& record);

bool execute_statement(const OdbcConnection* connection, const std::string& text, std::vector<BindRecord>* records,
                       StatementResult* result);

}  // namespace keldb
