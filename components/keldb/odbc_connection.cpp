#include "components/keldb/odbc_connection.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

namespace keldb {

std::string odbc_diagnostic_text(int16_t handle_type, void* handle) {
  SQLCHAR state[6] = {0};
  SQLINTEGER native = 0;
  SQLCHAR message[1024] = {0};
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLGetDiagRec(handle_type, handle, 1, state, &native, message, sizeof message, &length);
  if (!odbc_ok(rc)) return "ODBC operation failed";
  // The driver reports the full length even when it cut the text.
  std::string text(reinterpret_cast<char*>(message), strnlen(reinterpret_cast<char*>(message), sizeof message - 1));
  std::string sqlstate(reinterpret_cast<char*>(state), strnlen(reinterpret_cast<char*>(state), 5));
  return sqlstate.empty() ? text : sqlstate + ": " + text;
}

bool odbc_connect(const std::string& connection_string, OdbcConnection** out, std::string& failure) {
  if (!out) {
    failure = "handle_out is required";
    return false;
  }
  *out = nullptr;
  auto* record = new OdbcConnection;
  if (!odbc_ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &record->environment))) {
    failure = "Unable to allocate ODBC environment";
    delete record;
    return false;
  }
  if (!odbc_ok(SQLSetEnvAttr(record->environment, SQL_ATTR_ODBC_VERSION,
                             reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_OV_ODBC3)), 0))) {
    failure = odbc_diagnostic_text(SQL_HANDLE_ENV, record->environment);
    SQLFreeHandle(SQL_HANDLE_ENV, record->environment);
    delete record;
    return false;
  }
  if (!odbc_ok(SQLAllocHandle(SQL_HANDLE_DBC, record->environment, &record->connection))) {
    failure = "Unable to allocate ODBC connection";
    SQLFreeHandle(SQL_HANDLE_ENV, record->environment);
    delete record;
    return false;
  }
  SQLRETURN rc = SQLDriverConnect(record->connection, nullptr,
                                  reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection_string.c_str())), SQL_NTS,
                                  nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!odbc_ok(rc)) {
    failure = odbc_diagnostic_text(SQL_HANDLE_DBC, record->connection);
    SQLFreeHandle(SQL_HANDLE_DBC, record->connection);
    SQLFreeHandle(SQL_HANDLE_ENV, record->environment);
    delete record;
    return false;
  }
  *out = record;
  return true;
}

void odbc_disconnect(OdbcConnection* connection) {
  if (!connection) return;
  if (connection->connection) {
    SQLDisconnect(connection->connection);
    SQLFreeHandle(SQL_HANDLE_DBC, connection->connection);
  }
  if (connection->environment) SQLFreeHandle(SQL_HANDLE_ENV, connection->environment);
  delete connection;
}

namespace {

bool needs_braces(const std::string& value) {
  if (value.front() == ' ' || value.back() == ' ' || value.front() == '\t' || value.back() == '\t') return true;
  return value.find_first_of(";{}=") != std::string::npos;
}

}  // namespace

bool append_connection_attribute(std::string& connection_string, const char* key, const std::string& value) {
  if (!key || value.empty()) return true;
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7F) return false;
  if (!connection_string.empty() && connection_string.back() != ';') connection_string += ';';
  connection_string += key;
  connection_string += '=';
  if (needs_braces(value)) {
    connection_string += '{';
    for (char c : value) {
      connection_string += c;
      if (c == '}') connection_string += '}';
    }
    connection_string += '}';
  } else {
    connection_string += value;
  }
  connection_string += ';';
  return true;
}

}  // namespace keldb
