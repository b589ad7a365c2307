// Driver connections kept between pages. A page's Close hands its
// connection back; the next Open of the very same text (password included)
// takes it instead of connecting again. Only drivers whose session state can
// be put back are kept (SQLite on a file, PostgreSQL); a connection is with
// one page or in the pool, never both.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "components/keldb/odbc_connection.h"
#include "kel/library_settings.h"

namespace keldb {

// Default-constructed: the library's defaults (kel/library_settings.h).
struct PoolSettings {
  bool enabled = kKelLibraryDefaults.keldb_pool;
  // A connection idle longer is closed.
  std::chrono::milliseconds idle_time{std::chrono::seconds(kKelLibraryDefaults.keldb_pool_idle_seconds)};
  uint32_t max_idle = kKelLibraryDefaults.keldb_pool_max_idle;  // kept per connection text
};

// On first use, what the host handed over when it started (KELDB_POOL,
// KELDB_POOL_IDLE_SECONDS and KELDB_POOL_MAX_IDLE, read and checked with its
// other settings); without a host, the defaults.
PoolSettings pool_settings();
// Replaces the settings and closes every idle connection (tests).
void set_pool_settings(const PoolSettings& settings);

// A connection for `text`: an idle one that is still good, else a new one.
// With `errors`, a connect the driver refuses leaves its records there.
bool pool_connect(const std::string& text, OdbcConnection** out, std::string& failure,
                  DriverErrors* errors = nullptr);
// Takes a connection back from a page: reset and kept, or closed.
void pool_release(OdbcConnection* connection);

// Idle connections kept for `text`, and closing them all (tests).
size_t pool_idle_count(const std::string& text);
void pool_close_idle();

// What a SQLite statement text may leave behind, by the first word of each
// statement in it: `keeps_pool` when every one is SELECT, INSERT, UPDATE,
// DELETE, WITH or a transaction word; `transaction` when one is a
// transaction word.
struct StatementWords {
  bool keeps_pool = true;
  bool transaction = false;
};
StatementWords statement_words(std::string_view sql);

}  // namespace keldb
