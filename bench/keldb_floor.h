#pragma once

// Reads every cell of the query's rows; returns the number of non-null cells.
long long odbc_floor_read(const char* connection_string, const char* query, int columns);
long long sqlite_floor_read(const char* file, const char* query, int columns);
// Runs a prepared three-parameter INSERT `runs` times with new values each time.
void odbc_floor_insert(const char* connection_string, int runs);
