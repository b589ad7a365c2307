// The ODBC connection a Connection object owns: environment and connection
// handles, connect, diagnostics and disconnect.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace keldb {

// The drivers the pool knows how to reset; others are never pooled.
enum class DriverKind : uint8_t { Other, Sqlite, Postgres };

// The driver manager's handles; its headers stay out of the COM world's
// translation units, whose type names they would redefine.
struct OdbcConnection {
  void* environment = nullptr;
  void* connection = nullptr;
  // The driver lets SQLGetData read any unbound column, also one before a
  // bound column (SQL_GD_ANY_COLUMN): bit columns can then be bound.
  bool getdata_any_column = false;
  // SQLGetData may read a bound column too (SQL_GD_BOUND): a text or number
  // column can then be bound as text, and a value longer than its buffer
  // read again whole.
  bool getdata_bound = false;
  // Held while a statement or the disconnect works on the connection, so
  // that the driver (and SQLite below it) never sees one connection from two
  // threads at once; made at connect, freed at disconnect, shared by copies
  // of this record (which use the same connection).
  std::mutex* in_use = nullptr;

  // Filled at connect while the pool is on; `key` is the exact text the
  // driver was given, password included.
  std::string key;
  DriverKind driver = DriverKind::Other;
  // The SQLite database file: one replaced or removed since it was opened
  // (its identity in `database_stamp`) must not be read through this connection.
  std::string database_file;
  // SQLite's schema version when it was opened: the driver describes a
  // result by the schema the connection read first, so one whose database
  // schema changed since is not handed on.
  int64_t schema_version = 0;
  // The statement that reads it, prepared once; freed at disconnect.
  void* version_query = nullptr;
  // The database file and its write-ahead log as they stood when the
  // version was last read (a log absent: not present); the file's device
  // and inode stay those it was opened with. `stamps_settled`:
  // both had stood still for a while by then, so any write since, a schema
  // change too, shows in their stamps and the version needs no new read
  // while they stand as they were.
  struct FileStamp {
    bool present = false;
    uint64_t device = 0, inode = 0;
    int64_t size = 0, modified_s = 0, modified_ns = 0, changed_s = 0, changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
  };
  FileStamp database_stamp, log_stamp;
  bool stamps_settled = false;
  // Statements prepared on a pooled SQLite connection, by their text, kept
  // for the next run of the same text (least recently used first; changed
  // under in_use). Made at connect, freed at disconnect with its
  // statements, shared by copies of this record like in_use.
  std::vector<std::pair<std::string, void*>>* kept_statements = nullptr;
  // Noted by the statements that run on the connection (under in_use, through
  // a const record, hence mutable). `poolable` false: closed at its return.
  mutable bool poolable = false;
  // A statement that may have opened a transaction ran: roll back at return.
  mutable bool transaction_words = false;
  // When it was last given back, in steady-clock nanoseconds.
  int64_t idle_since = 0;
};

// An ODBC call succeeds exactly when it returns SQL_SUCCESS or SQL_SUCCESS_WITH_INFO.
inline bool odbc_ok(int16_t rc) { return rc == 0 || rc == 1; }

// One diagnostic record of a failed call, as the driver gave it: what a
// connection's Errors collection lists.
struct DriverError {
  std::string sqlstate;  // five characters, or empty
  int32_t native = 0;
  std::string message;
};
using DriverErrors = std::vector<DriverError>;

// Every diagnostic record of the handle (none when it has none).
DriverErrors odbc_diagnostics(int16_t handle_type, void* handle);
// "SQLSTATE: message" of a record, the message alone without a SQLSTATE.
std::string diagnostic_text(const DriverError& error);
// diagnostic_text of the handle's first record, or "ODBC operation failed".
std::string odbc_diagnostic_text(int16_t handle_type, void* handle);
// With `errors`, a connect the driver refuses leaves its records there.
bool odbc_connect(const std::string& connection_string, OdbcConnection** out, std::string& failure,
                  DriverErrors* errors = nullptr);
// Autocommit switched on or off, and a transaction ended (committed or
// rolled back), on the connection; false with the driver's records in
// `errors`.
bool odbc_set_autocommit(OdbcConnection* connection, bool on, DriverErrors& errors);
bool odbc_end_transaction(OdbcConnection* connection, bool commit, DriverErrors& errors);
void odbc_disconnect(OdbcConnection* connection);
// Runs one statement with no parameters and no result wanted; false with the
// driver's "SQLSTATE: message" text.
bool odbc_run(OdbcConnection* connection, const char* sql, std::string& failure);
// The whole number in the first cell of a query's first row; false when
// there is none. The query is prepared into `*kept` on first use and run
// from there after.
bool odbc_read_integer(OdbcConnection* connection, const char* sql, void** kept, int64_t& value);

// Appends "key=value;" (after a ";" when the string lacks one). Values that
// the driver manager would read as more pairs are brace-quoted with "}"
// doubled. False (nothing appended) for a value holding a control character.
bool append_connection_attribute(std::string& connection_string, const char* key, const std::string& value);
// The value of the first `key=value` pair of a connection string with that
// key (any case, blanks around it ignored; a braced value unquoted); false
// when there is none. With `start` and `end`, where the pair stands (its ";"
// included when one follows).
bool connection_attribute(const std::string& text, const char* key, std::string& value, size_t* start = nullptr,
                          size_t* end = nullptr);

}  // namespace keldb
