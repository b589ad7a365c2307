// The one path every statement takes to the driver: prepare and bind (or run
// directly), describe the result columns, fetch every row into memory, read
// the affected-row count and the parameter buffers back. It works on UTF-8
// text and plain records and knows nothing of VARIANTs; the conversions on
// either side are here too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/keldb/odbc_connection.h"
#include "kel/run_memory.h"

namespace keldb {

// kDate is a parameter's kind only: cells of date columns are texts.
enum CellKind : int32_t { kNull = 0, kBoolean = 1, kInteger = 2, kDouble = 3, kText = 4, kBytes = 5, kDate = 6 };

// A date and time of day to the second, as a calendar has it.
struct CalendarTime {
  int32_t year = 0;
  int32_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool has_time() const { return hour != 0 || minute != 0 || second != 0; }
};

struct BindRecord {
  int64_t Type = 0, Direction = 1, Size = 0;
  int32_t kind = kNull;
  bool boolean = false;
  int64_t integer = 0;
  double number = 0;
  std::string text;
  std::vector<uint8_t> bytes;
  CalendarTime date;  // kDate
};

// One fetched value, held as the driver gave it until a script reads it:
// text stays UTF-8 and bytes stay bytes (in `data`, kept by the rows of its
// result).
struct ResultCell {
  int32_t kind = kNull;
  bool boolean = false;
  union {
    int64_t integer = 0;
    double number;
  };
  std::string_view data;
};

// One row: a view of its cells in the block of the whole result.
class ResultRow {
public:
  ResultRow(const ResultCell* cells, size_t size) : cells_(cells), size_(size) {}
  size_t size() const { return size_; }
  const ResultCell& operator[](size_t i) const { return cells_[i]; }
  const ResultCell* begin() const { return cells_; }
  const ResultCell* end() const { return cells_ + size_; }

private:
  const ResultCell* cells_;
  size_t size_;
};

// Every row of a result, its cells in a few blocks (each twice the rows of
// the one before, up to a limit) instead of a block per row, and the texts
// and bytes of its cells in blocks of their own instead of one per cell:
// neither moves once added, so each row is a view made as it is added.
// Moving keeps the views valid (the blocks move with them); copying would not.
// What the rows hold counts against the budget of the run that fetched
// them: a fetch past it throws std::bad_alloc (error 7 for the script).
class ResultRows {
public:
  ResultRows() = default;
  ResultRows(ResultRows&&) = default;
  ResultRows& operator=(ResultRows&&) = default;
  ResultRows(const ResultRows&) = delete;
  ResultRows& operator=(const ResultRows&) = delete;

  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  const ResultRow& operator[](size_t row) const { return rows_[row]; }

  // The cells of a new row of `width` cells (every row of a result has the
  // same width), to fill.
  ResultCell* add_row(size_t width) {
    if (free_rows_ == 0) add_block(width);
    ResultCell* cells = next_;
    next_ += width;
    --free_rows_;
    rows_.emplace_back(cells, width);
    return cells;
  }
  // A copy of a cell's text or bytes, kept as long as the rows. Inlined:
  // the fetch loop calls it for every text cell.
  [[gnu::always_inline]] std::string_view keep(const char* data, size_t length) {
    if (length == 0) return std::string_view("", 0);
    char* at;
    if (length > kTextBlock / 4) {
      // A long value gets a block of its own; the current one stays in use.
      charge_.add_or_throw(length + kel::kRunBlockOverhead);
      text_blocks_.emplace_back(new char[length]);
      at = text_blocks_.back().get();
    } else {
      if (length > text_free_) {
        charge_.add_or_throw(kTextBlock + kel::kRunBlockOverhead);
        text_blocks_.emplace_back(new char[kTextBlock]);
        text_next_ = text_blocks_.back().get();
        text_free_ = kTextBlock;
      }
      at = text_next_;
      text_next_ += length;
      text_free_ -= length;
    }
    std::memcpy(at, data, length);
    return std::string_view(at, length);
  }
  std::string_view keep(std::string_view text) { return keep(text.data(), text.size()); }

  void clear() {
    blocks_.clear();
    rows_.clear();
    next_ = nullptr;
    free_rows_ = 0;
    text_blocks_.clear();
    text_next_ = nullptr;
    text_free_ = 0;
    charge_.remove(charge_.bytes());
  }

private:
  void add_block(size_t width) {
    const size_t rows = blocks_.empty() ? 16 : std::min<size_t>(rows_.size(), 1024);
    charge_.add_or_throw(rows * width * sizeof(ResultCell) + kel::kRunBlockOverhead);
    blocks_.emplace_back(new ResultCell[rows * width]);
    next_ = blocks_.back().get();
    free_rows_ = rows;
  }

  static constexpr size_t kTextBlock = 4096;

  std::vector<std::unique_ptr<ResultCell[]>> blocks_;
  std::vector<ResultRow, kel::RunAllocator<ResultRow>> rows_;
  ResultCell* next_ = nullptr;
  size_t free_rows_ = 0;
  std::vector<std::unique_ptr<char[]>> text_blocks_;
  char* text_next_ = nullptr;
  size_t text_free_ = 0;
  kel::RunCharge charge_;  // the blocks of cells and texts
};

struct ResultColumn {
  std::string name;
  int16_t sql_type = 0;
};

struct StatementResult {
  std::vector<ResultColumn> columns;
  ResultRows rows;
  int64_t row_count = 0;
  std::string error;
  DriverErrors errors;  // the driver's records of a failure; none for a failure of our own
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
  // SQL_C_TYPE_TIMESTAMP, laid out as ODBC's timestamp structure; its first
  // three fields are ODBC's date structure, bound for SQL_C_TYPE_DATE.
  struct {
    int16_t year;
    uint16_t month, day, hour, minute, second;
    uint32_t fraction;
  } timestamp{};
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
