// Counters the component libraries keep for the host's status path: a
// library adds to them as things happen, the host reads them when asked.
// Free of the COM types, like kel/library_settings.h, for the database
// library's files that include the ODBC headers.
#pragma once

#include <cstdint>

#include "kel/library_settings.h"

extern "C" {

// Database connections open (with a page or kept idle) and kept idle by the
// connection pool; the database library adds each change (+1 or -1).
KEL_API void kel_count_database_connections(int open_change, int idle_change);
KEL_API void kel_database_connections(uint64_t* open, uint64_t* idle);
}
