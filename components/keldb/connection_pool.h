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

namespace keldb {

struct PoolSettings {
  bool enabled = true;
  std::chrono::milliseconds idle_time{std::chrono::seconds(60)};  // idle longer: closed
  uint32_t max_idle = 16;                                         // kept per connection text
};

// Read from KELDB_POOL, KELDB_POOL_IDLE_SECONDS and KELDB_POOL_MAX_IDLE on
// first use; a value that does not read keeps its default.
PoolSettings pool_settings();
// Replaces the settings and closes every idle connection (tests).
void set_pool_settings(const PoolSettings& settings);

// A connection for `text`: an idle one that is still good, else a new one.
bool pool_connect(const std::string& text, OdbcConnection** out, std::string& failure);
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
