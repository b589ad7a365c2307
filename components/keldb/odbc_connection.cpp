#include "components/keldb/odbc_connection.h"

#include <sql.h>
#include <sqlext.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <strings.h>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "kel/library_counters.h"

namespace keldb {

DriverErrors odbc_diagnostics(int16_t handle_type, void* handle) {
  DriverErrors errors;
  // A driver that keeps adding records cannot hold the page here.
  for (SQLSMALLINT record = 1; record <= 32; ++record) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR message[1024] = {0};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(handle_type, handle, record, state, &native, message, sizeof message, &length);
    if (!odbc_ok(rc)) break;
    // The driver reports the full length even when it cut the text.
    DriverError& e = errors.emplace_back();
    e.sqlstate.assign(reinterpret_cast<char*>(state), strnlen(reinterpret_cast<char*>(state), 5));
    e.native = native;
    e.message.assign(reinterpret_cast<char*>(message),
                     strnlen(reinterpret_cast<char*>(message), sizeof message - 1));
  }
  return errors;
}

std::string diagnostic_text(const DriverError& error) {
  return error.sqlstate.empty() ? error.message : error.sqlstate + ": " + error.message;
}

std::string odbc_diagnostic_text(int16_t handle_type, void* handle) {
  const DriverErrors errors = odbc_diagnostics(handle_type, handle);
  return errors.empty() ? "ODBC operation failed" : diagnostic_text(errors.front());
}

namespace {

// The driver manager unloads a driver's library when its last connection
// closes and loads it again for the next one; on a server that connects once
// per page, that is a mapping, relocation and unmapping (a TLB shootdown on
// every core) per page. Libraries that a connect brought in stay loaded
// instead: each is opened once more and never closed. The loader's count of
// loads tells cheaply whether anything new appeared since the last look.
struct LoadedLibraries {
  std::mutex lock;
  std::atomic<unsigned long long> loads_seen{0};
  std::unordered_set<std::string> kept;
};

LoadedLibraries& loaded_libraries() {
  static LoadedLibraries libraries;
  return libraries;
}

int read_load_count(dl_phdr_info* info, size_t size, void* data) {
  if (size < offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs) return 1;
  *static_cast<unsigned long long*>(data) = info->dlpi_adds;
  return 1;  // the count is the same on every entry: one is enough
}

int collect_library_path(dl_phdr_info* info, size_t, void* data) {
  // The program itself has an empty name and the vDSO a bare one: neither unloads.
  if (info->dlpi_name && std::strchr(info->dlpi_name, '/'))
    static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
  return 0;
}

void keep_loaded_libraries() {
  LoadedLibraries& libraries = loaded_libraries();
  unsigned long long loads = 0;
  dl_iterate_phdr(read_load_count, &loads);
  if (loads == 0 || loads == libraries.loads_seen.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> hold(libraries.lock);
  std::vector<std::string> paths;
  dl_iterate_phdr(collect_library_path, &paths);  // the loader's lock is held here: open nothing inside
  for (const std::string& path : paths) {
    if (!libraries.kept.insert(path).second) continue;
    // RTLD_NOLOAD: only libraries already mapped; RTLD_NODELETE: never unmapped.
    dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  }
  libraries.loads_seen.store(loads, std::memory_order_relaxed);
}

// SQLite counts every allocation of every database under one process-wide
// mutex unless it is told otherwise before it starts. The SQLite driver opens
// its database on each page's connect, so page threads queue on that mutex
// and wake one another many times per page. The counts feed only SQLite's own
// memory figures and heap limit, which nothing here reads: they are switched
// off once, before the first connect starts the library (the driver uses the
// same loaded copy). A library already started refuses the setting and keeps
// counting; without SQLite on the machine nothing happens.
//
// SQLite also locks a database connection's own mutex in every call on it
// (several per cell as the driver reads a result). Here SQLite is reached
// only through the driver on KELDB's connections, and a connection is used
// by one thread at a time (OdbcConnection::in_use): its own mutexes are
// switched off the same way (multi-thread mode; the process-wide ones stay).
constexpr int kSqliteConfigMultithread = 2;  // SQLITE_CONFIG_MULTITHREAD
constexpr int kSqliteConfigMemstatus = 9;    // SQLITE_CONFIG_MEMSTATUS

void configure_sqlite() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* library = dlopen("libsqlite3.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) return;
    using Config = int (*)(int, ...);
    auto config = reinterpret_cast<Config>(dlsym(library, "sqlite3_config"));
    if (!config) return;
    config(kSqliteConfigMemstatus, 0);
    config(kSqliteConfigMultithread);
  });
}

// The handles of connections that were closed cleanly, to connect again.
// Making a connection handle sets up the driver manager's text converters
// (ten iconv_open calls) and an environment reads its settings: about 40,000
// instructions per connect that a disconnected pair no longer needs. Only the
// handles are kept; each page still connects to its driver and disconnects.
// A pair is taken by one connection at a time, so each connection keeps an
// environment of its own.
struct IdleHandles {
  static constexpr size_t kLimit = 64;  // beyond it, closed handles are freed
  std::mutex lock;
  std::vector<std::pair<SQLHENV, SQLHDBC>> pairs;
};

IdleHandles& idle_handles() {
  static IdleHandles* handles = new IdleHandles;  // never destroyed: pages may close at exit
  return *handles;
}

bool take_idle_handles(OdbcConnection& record) {
  IdleHandles& idle = idle_handles();
  std::lock_guard<std::mutex> hold(idle.lock);
  if (idle.pairs.empty()) return false;
  record.environment = idle.pairs.back().first;
  record.connection = idle.pairs.back().second;
  idle.pairs.pop_back();
  return true;
}

void free_handles(SQLHENV environment, SQLHDBC connection) {
  if (connection) SQLFreeHandle(SQL_HANDLE_DBC, connection);
  if (environment) SQLFreeHandle(SQL_HANDLE_ENV, environment);
}

void keep_idle_handles(SQLHENV environment, SQLHDBC connection) {
  IdleHandles& idle = idle_handles();
  {
    std::lock_guard<std::mutex> hold(idle.lock);
    if (idle.pairs.size() < IdleHandles::kLimit) {
      idle.pairs.emplace_back(environment, connection);
      return;
    }
  }
  free_handles(environment, connection);
}

// A new environment set to ODBC 3 behaviour and a connection handle in it;
// false with the failure text.
bool allocate_handles(OdbcConnection& record, std::string& failure) {
  if (!odbc_ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &record.environment))) {
    failure = "Unable to allocate ODBC environment";
    return false;
  }
  if (!odbc_ok(SQLSetEnvAttr(record.environment, SQL_ATTR_ODBC_VERSION,
                             reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_OV_ODBC3)), 0))) {
    failure = odbc_diagnostic_text(SQL_HANDLE_ENV, record.environment);
    SQLFreeHandle(SQL_HANDLE_ENV, record.environment);
    return false;
  }
  if (!odbc_ok(SQLAllocHandle(SQL_HANDLE_DBC, record.environment, &record.connection))) {
    failure = "Unable to allocate ODBC connection";
    SQLFreeHandle(SQL_HANDLE_ENV, record.environment);
    return false;
  }
  return true;
}

}  // namespace

bool odbc_connect(const std::string& connection_string, OdbcConnection** out, std::string& failure,
                  DriverErrors* errors) {
  if (!out) {
    failure = "handle_out is required";
    return false;
  }
  *out = nullptr;
  // An environment per connection: the driver manager hands a driver one
  // driver environment per environment, and drivers (SQLite's among them)
  // do not guard theirs against connections made on several threads at once.
  configure_sqlite();
  auto* record = new OdbcConnection;
  if (!take_idle_handles(*record) && !allocate_handles(*record, failure)) {
    delete record;
    return false;
  }
  SQLRETURN rc = SQLDriverConnect(record->connection, nullptr,
                                  reinterpret_cast<SQLCHAR*>(const_cast<char*>(connection_string.c_str())), SQL_NTS,
                                  nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!odbc_ok(rc)) {
    DriverErrors found = odbc_diagnostics(SQL_HANDLE_DBC, record->connection);
    failure = found.empty() ? "ODBC operation failed" : diagnostic_text(found.front());
    if (errors) *errors = std::move(found);
    free_handles(record->environment, record->connection);
    delete record;
    return false;
  }
  keep_loaded_libraries();
  SQLUINTEGER extensions = 0;
  if (odbc_ok(SQLGetInfo(record->connection, SQL_GETDATA_EXTENSIONS, &extensions, sizeof extensions, nullptr))) {
    record->getdata_any_column = (extensions & SQL_GD_ANY_COLUMN) != 0;
    record->getdata_bound = (extensions & SQL_GD_BOUND) != 0;
  }
  record->in_use = new std::mutex;
  record->kept_statements = new std::vector<std::pair<std::string, void*>>;
  *out = record;
  kel_count_database_connections(1, 0);
  return true;
}

void odbc_disconnect(OdbcConnection* connection) {
  if (!connection) return;
  {
    std::unique_lock<std::mutex> hold;
    if (connection->in_use) hold = std::unique_lock<std::mutex>(*connection->in_use);
    if (connection->version_query) SQLFreeHandle(SQL_HANDLE_STMT, connection->version_query);
    if (connection->kept_statements)
      for (auto& kept : *connection->kept_statements) SQLFreeHandle(SQL_HANDLE_STMT, kept.second);
    // Only a cleanly disconnected pair is connected again.
    if (connection->connection && odbc_ok(SQLDisconnect(connection->connection)) && connection->environment)
      keep_idle_handles(connection->environment, connection->connection);
    else
      free_handles(connection->environment, connection->connection);
  }
  delete connection->in_use;
  delete connection->kept_statements;
  delete connection;
  kel_count_database_connections(-1, 0);
}

bool odbc_run(OdbcConnection* connection, const char* sql, std::string& failure) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!odbc_ok(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(connection->connection), &stmt))) {
    failure = odbc_diagnostic_text(SQL_HANDLE_DBC, connection->connection);
    return false;
  }
  SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
  bool ran = odbc_ok(rc) || rc == SQL_NO_DATA;
  if (!ran) failure = odbc_diagnostic_text(SQL_HANDLE_STMT, stmt);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return ran;
}

bool odbc_set_autocommit(OdbcConnection* connection, bool on, DriverErrors& errors) {
  std::lock_guard<std::mutex> hold(*connection->in_use);
  const SQLULEN value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
  SQLRETURN rc = SQLSetConnectAttr(connection->connection, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value),
                                   SQL_IS_UINTEGER);
  if (odbc_ok(rc)) return true;
  errors = odbc_diagnostics(SQL_HANDLE_DBC, connection->connection);
  return false;
}

bool odbc_end_transaction(OdbcConnection* connection, bool commit, DriverErrors& errors) {
  std::lock_guard<std::mutex> hold(*connection->in_use);
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, connection->connection, commit ? SQL_COMMIT : SQL_ROLLBACK);
  if (odbc_ok(rc)) return true;
  errors = odbc_diagnostics(SQL_HANDLE_DBC, connection->connection);
  return false;
}

bool odbc_read_integer(OdbcConnection* connection, const char* sql, void** kept, int64_t& value) {
  SQLHSTMT stmt = *kept;
  if (!stmt) {
    if (!odbc_ok(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(connection->connection), &stmt))) return false;
    if (!odbc_ok(SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS))) {
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      return false;
    }
    *kept = stmt;
  }
  SQLBIGINT number = 0;
  SQLLEN indicator = 0;
  bool read = odbc_ok(SQLExecute(stmt)) && odbc_ok(SQLFetch(stmt)) &&
              odbc_ok(SQLGetData(stmt, 1, SQL_C_SBIGINT, &number, sizeof number, &indicator)) &&
              indicator != SQL_NULL_DATA;
  // Closed, so that it holds no read lock on the database between runs.
  if (!odbc_ok(SQLFreeStmt(stmt, SQL_CLOSE)) || !read) {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    *kept = nullptr;
  }
  if (read) value = static_cast<int64_t>(number);
  return read;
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

bool connection_attribute(const std::string& text, const char* key, std::string& value, size_t* start, size_t* end) {
  size_t i = 0;
  while (i < text.size()) {
    size_t equals = text.find('=', i);
    if (equals == std::string::npos) return false;
    size_t key_start = i, key_end = equals;
    while (key_start < key_end && text[key_start] == ' ') ++key_start;
    while (key_end > key_start && text[key_end - 1] == ' ') --key_end;
    const bool match = key_end - key_start == std::strlen(key) &&
                       strncasecmp(text.c_str() + key_start, key, key_end - key_start) == 0;
    std::string found;
    size_t stop = equals + 1;
    if (stop < text.size() && text[stop] == '{') {
      for (++stop; stop < text.size(); ++stop) {
        if (text[stop] == '}') {
          if (stop + 1 < text.size() && text[stop + 1] == '}') {
            found += '}';
            ++stop;
            continue;
          }
          ++stop;
          break;
        }
        found += text[stop];
      }
      stop = std::min(text.find(';', stop), text.size());
    } else {
      stop = std::min(text.find(';', stop), text.size());
      found = text.substr(equals + 1, stop - equals - 1);
      while (!found.empty() && found.back() == ' ') found.pop_back();
      while (!found.empty() && found.front() == ' ') found.erase(found.begin());
    }
    if (match) {
      value = found;
      if (start) *start = i;
      if (end) *end = stop < text.size() ? stop + 1 : stop;
      return true;
    }
    i = stop + 1;
  }
  return false;
}

}  // namespace keldb
