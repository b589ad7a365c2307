// The floors the database library is measured against: the same query
// through plain ODBC calls, and through SQLite's own C API. Kept apart from
// the COM headers, which the driver manager's headers clash with.
#include "bench/keldb_floor.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>

namespace {

// A connection as the library makes one: its own ODBC 3 environment, then
// the driver manager's connect.
struct FloorConnection {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  explicit FloorConnection(const char* connection_string) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connection_string, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  }
  ~FloorConnection() {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

}  // namespace

long long odbc_floor_read(const char* connection_string, const char* query, int columns) {
  FloorConnection connection(connection_string);
  SQLHSTMT stmt = nullptr;
  SQLAllocHandle(SQL_HANDLE_STMT, connection.dbc, &stmt);
  SQLExecDirect(stmt, (SQLCHAR*)query, SQL_NTS);
  long long cells = 0;
  char buffer[1024];
  while (SQLFetch(stmt) == SQL_SUCCESS) {
    for (int c = 1; c <= columns; ++c) {
      SQLLEN indicator = 0;
      SQLGetData(stmt, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
      cells += indicator > 0;
    }
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return cells;
}

long long sqlite_floor_read(const char* file, const char* query, int columns) {
  sqlite3* db = nullptr;
  sqlite3_open(file, &db);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, query, -1, &stmt, nullptr);
  long long cells = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW)
    for (int c = 0; c < columns; ++c) cells += sqlite3_column_text(stmt, c) != nullptr;
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return cells;
}

void odbc_floor_insert(const char* connection_string, int runs) {
  FloorConnection connection(connection_string);
  SQLHDBC dbc = connection.dbc;
  auto direct = [&](const char* sql) {
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  };
  direct("BEGIN");
  for (int i = 0; i < runs; ++i) {
    // As the library does: one statement per execution, prepared and bound.
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO c VALUES (?, ?, ?)", SQL_NTS);
    SQLBIGINT a = i;
    double b = i * 0.5;
    char text[32];
    snprintf(text, sizeof text, "row %d", i);
    SQLLEN a_len = 0, b_len = 0, t_len = SQL_NTS;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &a, 8, &a_len);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &b, 8, &b_len);
    SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, strlen(text), 0, text, sizeof text, &t_len);
    SQLExecute(stmt);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
  direct("COMMIT");
}
