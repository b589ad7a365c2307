#include "components/keldb/connection_pool.h"

#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kel/library_counters.h"

namespace keldb {

namespace {

using Clock = std::chrono::steady_clock;

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool iequals(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if ((*a | 0x20) != (*b | 0x20)) return false;
  return *a == *b;
}

bool contains_ignoring_case(const std::string& text, const char* word) {
  const size_t length = std::strlen(word);
  for (size_t i = 0; i + length <= text.size(); ++i)
    if (strncasecmp(text.c_str() + i, word, length) == 0) return true;
  return false;
}

// The settings the host handed over when the library loaded (the defaults
// without a host).
PoolSettings settings_from_host() {
  KelLibrarySettings given;
  kel_library_settings(&given);
  PoolSettings settings;
  settings.enabled = given.keldb_pool;
  settings.idle_time = std::chrono::seconds(given.keldb_pool_idle_seconds);
  settings.max_idle = given.keldb_pool_max_idle;
  return settings;
}

// The idle connections by the text they were opened with, most recently
// returned last. A reaper thread, started with the first kept connection,
// closes those idle past the idle time, so a quiet server does not hold a
// database's connection slots.
struct Pool {
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable swept;
  PoolSettings settings = settings_from_host();
  std::unordered_map<std::string, std::vector<OdbcConnection*>> idle;
  bool reaper_running = false;
  bool sweeping = false;
  bool stopping = false;
};

Pool& pool() {
  static Pool* instance = new Pool;  // never destroyed: pages may close at exit
  return *instance;
}

// Takes out of the pool every connection idle longer than the idle time
// (with `all`, every one); the caller closes them outside the lock.
void take_expired(Pool& p, bool all, std::vector<OdbcConnection*>& out) {
  const int64_t limit = now_ns() -
                        std::chrono::duration_cast<std::chrono::nanoseconds>(p.settings.idle_time).count();
  for (auto it = p.idle.begin(); it != p.idle.end();) {
    std::vector<OdbcConnection*>& list = it->second;
    // The oldest come first.
    auto keep = all ? list.end() : std::find_if(list.begin(), list.end(), [&](OdbcConnection* c) {
      return c->idle_since > limit;
    });
    kel_count_database_connections(0, -static_cast<int>(keep - list.begin()));
    out.insert(out.end(), list.begin(), keep);
    list.erase(list.begin(), keep);
    it = list.empty() ? p.idle.erase(it) : std::next(it);
  }
}

void close_all(std::vector<OdbcConnection*>& connections) {
  for (OdbcConnection* c : connections) odbc_disconnect(c);
  connections.clear();
}

// At exit the reaper must not be inside the driver manager while it is torn
// down: it is stopped, and a sweep under way is waited for.
void stop_reaper() {
  Pool& p = pool();
  std::unique_lock<std::mutex> hold(p.lock);
  p.stopping = true;
  p.wake.notify_all();
  p.swept.wait(hold, [&] { return !p.sweeping; });
}

void reap() {
  Pool& p = pool();
  std::unique_lock<std::mutex> hold(p.lock);
  while (!p.stopping) {
    // Half the idle time between sweeps: none stays more than 1.5 times it.
    auto pause = std::max<std::chrono::milliseconds>(p.settings.idle_time / 2, std::chrono::milliseconds(5));
    p.wake.wait_for(hold, pause);
    if (p.stopping) break;
    std::vector<OdbcConnection*> expired;
    take_expired(p, false, expired);
    if (expired.empty()) continue;
    p.sweeping = true;
    hold.unlock();
    close_all(expired);
    hold.lock();
    p.sweeping = false;
    p.swept.notify_all();
  }
}

void start_reaper_locked(Pool& p) {
  if (p.reaper_running || p.stopping) return;
  p.reaper_running = true;
  std::atexit(stop_reaper);
  std::thread(reap).detach();
}

std::string info_text(SQLHDBC connection, SQLUSMALLINT what) {
  char text[512] = {0};
  SQLSMALLINT length = 0;
  if (!odbc_ok(SQLGetInfo(connection, what, text, sizeof text, &length))) return {};
  return std::string(text, strnlen(text, sizeof text - 1));
}

using FileStamp = OdbcConnection::FileStamp;

// stat, not open: closing a descriptor of the file would drop the locks
// SQLite holds on it through the other connections of this process.
FileStamp file_stamp(const std::string& file) {
  FileStamp stamp;
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) return stamp;
  stamp.present = true;
  stamp.device = static_cast<uint64_t>(st.st_dev);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.modified_s = st.st_mtim.tv_sec, stamp.modified_ns = st.st_mtim.tv_nsec;
  stamp.changed_s = st.st_ctim.tv_sec, stamp.changed_ns = st.st_ctim.tv_nsec;
  // Only a regular file is a database; anything else reads as no file.
  if (!S_ISREG(st.st_mode)) stamp = FileStamp{};
  return stamp;
}

// How long a file must have gone unwritten before its stamp vouches for
// the writes to come: a write within the same tick of the file system's
// clock as the last one leaves its modification time as it was.
constexpr time_t kSettledSeconds = 2;

bool settled(const FileStamp& stamp, time_t now) {
  return !stamp.present || stamp.modified_s + kSettledSeconds <= now;
}

constexpr const char* kSchemaVersion = "PRAGMA schema_version";

// Reads the connection's schema version and keeps the stamps of the
// database file and its log for schema_unchanged. The clock (`now`) and
// the file's stamp are read before the version: a write after them shows
// in the version read or in the stamps next time.
bool read_schema_version(OdbcConnection& c, time_t now, const FileStamp& database, int64_t& version) {
  const FileStamp log = file_stamp(c.database_file + "-wal");
  if (!odbc_read_integer(&c, kSchemaVersion, &c.version_query, version)) return false;
  c.database_stamp = database;
  c.log_stamp = log;
  c.stamps_settled = settled(database, now) && settled(log, now);
  return true;
}

// Whether the schema is still the one the connection was opened on: read
// again unless the database file and its log stand as they stood at the
// last read, both still for a while by then (no write came in between).
bool schema_unchanged(OdbcConnection& c, time_t now, const FileStamp& database) {
  if (c.stamps_settled && database == c.database_stamp && file_stamp(c.database_file + "-wal") == c.log_stamp)
    return true;
  int64_t schema = 0;
  return read_schema_version(c, now, database, schema) && schema == c.schema_version;
}

// Notes on a new connection whether it may be pooled and how it is checked.
void note_driver(OdbcConnection& c, const std::string& text) {
  c.key = text;
  const std::string dbms = info_text(c.connection, SQL_DBMS_NAME);
  if (iequals(dbms.c_str(), "SQLite")) {
    c.driver = DriverKind::Sqlite;
    c.database_file = info_text(c.connection, SQL_DATABASE_NAME);
    // An in-memory or temporary database is the connection's own: nothing
    // of it could be handed on. URI names are left alone too. Without a
    // database name the driver opens a file named after the whole
    // connection string: a name given empty is never kept either.
    const std::string& name = c.database_file;
    std::string given;
    const bool named = !connection_attribute(text, "Database", given) || !given.empty();
    if (!named || name.empty() || name == text || name == ":memory:" || name.compare(0, 5, "file:") == 0) return;
    const time_t now = std::time(nullptr);
    const FileStamp database = file_stamp(name);
    c.poolable = database.present && read_schema_version(c, now, database, c.schema_version);
  } else if (iequals(dbms.c_str(), "PostgreSQL")) {
    c.driver = DriverKind::Postgres;
    // Settings the string has the driver run at connect would not survive
    // the reset.
    c.poolable = !contains_ignoring_case(text, "connsettings");
  }
}

bool is_no_transaction(const std::string& failure) {
  return failure.find("no transaction is active") != std::string::npos ||
         failure.find("no transaction in progress") != std::string::npos;
}

// Puts the connection back as a new one would be; false: close it instead.
bool reset(OdbcConnection& c) {
  std::string failure;
  switch (c.driver) {
    case DriverKind::Sqlite:
      // Under autocommit only a transaction word can leave one open. An ODBC
      // rollback would do nothing here: the page's BEGIN went in as SQL.
      if (c.transaction_words && !odbc_run(&c, "ROLLBACK", failure) && !is_no_transaction(failure)) return false;
      c.transaction_words = false;
      return true;
    case DriverKind::Postgres:
      // A ROLLBACK with no transaction open (after a page's COMMIT, or
      // none begun) leaves the driver unable to prepare statements with
      // values on this connection (42P05, the plan "already exists"), and a
      // page's own statements may have done the same: a connection whose
      // page ran a transaction word is closed instead, which also ends a
      // transaction left open. Under autocommit no other statement opens one.
      if (c.transaction_words) return false;
      // Temporary tables, settings, prepared statements, listeners, locks;
      // then the two settings the driver makes at connect and reads by.
      return odbc_run(&c, "DISCARD ALL", failure) &&
             odbc_run(&c, "SET DateStyle = 'ISO';SET extra_float_digits = 2", failure);
    default:
      return false;
  }
}

// Whether an idle connection may serve the next page.
bool still_good(OdbcConnection& c) {
  switch (c.driver) {
    case DriverKind::Sqlite: {
      const time_t now = std::time(nullptr);
      const FileStamp database = file_stamp(c.database_file);
      return database.present && database.device == c.database_stamp.device &&
             database.inode == c.database_stamp.inode && schema_unchanged(c, now, database);
    }
    case DriverKind::Postgres: {
      SQLUINTEGER dead = SQL_CD_FALSE;
      if (odbc_ok(SQLGetConnectAttr(c.connection, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
          dead == SQL_CD_TRUE)
        return false;
      // A server restarted since shows only when the connection is used.
      std::string failure;
      return odbc_run(&c, "SELECT 1", failure);
    }
    default:
      return false;
  }
}

}  // namespace

PoolSettings pool_settings() {
  Pool& p = pool();
  std::lock_guard<std::mutex> hold(p.lock);
  return p.settings;
}

void set_pool_settings(const PoolSettings& settings) {
  Pool& p = pool();
  std::vector<OdbcConnection*> idle;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    p.settings = settings;
    take_expired(p, true, idle);
    p.wake.notify_all();
  }
  close_all(idle);
}

bool pool_connect(const std::string& text, OdbcConnection** out, std::string& failure, DriverErrors* errors) {
  Pool& p = pool();
  bool enabled = true;
  for (;;) {
    OdbcConnection* c = nullptr;
    int64_t idle_limit = 0;
    {
      std::lock_guard<std::mutex> hold(p.lock);
      enabled = p.settings.enabled;
      idle_limit = std::chrono::duration_cast<std::chrono::nanoseconds>(p.settings.idle_time).count();
      auto it = p.idle.find(text);
      if (it != p.idle.end()) {
        c = it->second.back();
        it->second.pop_back();
        kel_count_database_connections(0, -1);
        if (it->second.empty()) p.idle.erase(it);
      }
    }
    if (!c) break;
    if (now_ns() - c->idle_since <= idle_limit && still_good(*c)) {
      *out = c;
      return true;
    }
    odbc_disconnect(c);
  }
  if (!odbc_connect(text, out, failure, errors)) return false;
  if (enabled) note_driver(**out, text);
  return true;
}

void pool_release(OdbcConnection* c) {
  if (!c) return;
  Pool& p = pool();
  const PoolSettings settings = pool_settings();
  bool keep = settings.enabled && settings.max_idle > 0 && c->poolable;
  if (keep) {
    std::lock_guard<std::mutex> hold(*c->in_use);
    keep = reset(*c) && c->poolable;
  }
  if (keep) {
    c->idle_since = now_ns();
    std::lock_guard<std::mutex> hold(p.lock);
    std::vector<OdbcConnection*>& list = p.idle[c->key];
    if (list.size() < p.settings.max_idle && p.settings.enabled && !p.stopping) {
      list.push_back(c);
      kel_count_database_connections(0, 1);
      start_reaper_locked(p);
      return;
    }
    if (list.empty()) p.idle.erase(c->key);
  }
  odbc_disconnect(c);
}

size_t pool_idle_count(const std::string& text) {
  Pool& p = pool();
  std::lock_guard<std::mutex> hold(p.lock);
  auto it = p.idle.find(text);
  return it == p.idle.end() ? 0 : it->second.size();
}

void pool_close_idle() {
  Pool& p = pool();
  std::vector<OdbcConnection*> idle;
  {
    std::lock_guard<std::mutex> hold(p.lock);
    take_expired(p, true, idle);
  }
  close_all(idle);
}

namespace {

bool is_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Skips blanks and comments; the position of the next token.
size_t skip_space(std::string_view sql, size_t i) {
  for (;;) {
    while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\n' || sql[i] == '\r' || sql[i] == '\f'))
      ++i;
    if (sql.compare(i, 2, "--") == 0) {
      i = sql.find('\n', i);
      if (i == std::string_view::npos) return sql.size();
    } else if (sql.compare(i, 2, "/*") == 0) {
      i = sql.find("*/", i + 2);
      if (i == std::string_view::npos) return sql.size();
      i += 2;
    } else {
      return i;
    }
  }
}

// The position after the ";" that ends the statement at `i` (or the end):
// quoted names and texts and comments may hold one.
size_t statement_end(std::string_view sql, size_t i) {
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == ';') return i + 1;
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      i = sql.find(close, i + 1);  // a doubled quote is two quoted runs in a row
      if (i == std::string_view::npos) return sql.size();
      ++i;
    } else if (sql.compare(i, 2, "--") == 0 || sql.compare(i, 2, "/*") == 0) {
      i = skip_space(sql, i);
    } else {
      ++i;
    }
  }
  return sql.size();
}

}  // namespace

StatementWords statement_words(std::string_view sql) {
  static constexpr const char* kKept[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH"};
  static constexpr const char* kTransaction[] = {"BEGIN",     "COMMIT",  "ROLLBACK", "END",
                                                 "SAVEPOINT", "RELEASE", "START",    "ABORT"};
  StatementWords words;
  size_t i = 0;
  for (;;) {
    i = skip_space(sql, i);
    if (i >= sql.size()) return words;
    if (sql[i] == ';') {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < sql.size() && is_word_char(sql[end])) ++end;
    char word[16] = {0};
    const size_t length = end - i;
    if (length == 0 || length >= sizeof word) {
      words.keeps_pool = false;
      return words;
    }
    for (size_t k = 0; k < length; ++k) word[k] = static_cast<char>(sql[i + k] & ~0x20);
    bool known = false;
    for (const char* kept : kKept) known = known || std::strcmp(word, kept) == 0;
    for (const char* transaction : kTransaction)
      if (std::strcmp(word, transaction) == 0) known = words.transaction = true;
    if (!known) {
      words.keeps_pool = false;
      return words;
    }
    i = statement_end(sql, end);
  }
}

}  // namespace keldb
