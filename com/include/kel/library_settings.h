// The settings of the component libraries halv loads. halv reads them with
// its other settings, once at start, through its settings table, and hands
// them over here before it loads any library; a library takes them when it
// first needs them and never reads the environment itself. Their defaults
// are the record below, named once: a library used without a host (its unit
// tests) runs on them, and the host's settings table starts from them
// (runtime/setting_defaults.h repeats them by name).
//
// A new setting of a library: a field here with its default, a row of the
// host's settings table (host/src/settings_table.cpp), and the library's
// reading of the field.
#pragma once

#include <cstdint>

// Free of the COM types, for the database library's files that include the
// ODBC headers (the same definition as kel/types.h's).
#define KEL_API __attribute__((visibility("default")))

extern "C" {

struct KelLibrarySettings {
  bool keldb_pool;                   // KELDB_POOL: database connections kept between pages
  uint32_t keldb_pool_idle_seconds;  // KELDB_POOL_IDLE_SECONDS: a kept connection unused this long is closed
  uint32_t keldb_pool_max_idle;      // KELDB_POOL_MAX_IDLE: idle connections kept per connection text
};

// Called by the host once at start, before any library loads: later calls
// of kel_library_settings answer a copy of `settings`. Null puts the
// defaults back.
KEL_API void kel_set_library_settings(const KelLibrarySettings* settings);
// What the host handed over, else the defaults.
KEL_API void kel_library_settings(KelLibrarySettings* out);
}

inline constexpr KelLibrarySettings kKelLibraryDefaults = {
    .keldb_pool = true,
    .keldb_pool_idle_seconds = 60,
    .keldb_pool_max_idle = 16,
};
