// The lines the server writes to its standard output and standard error: the
// request log, warnings, errors and the gap reports of the layer and the
// engine. The executable exports these so that the libraries it loads write
// through the same path.
//
// Once the server starts serving, lines go through a bounded queue to one
// writer thread: a thread that answers a request never waits on whoever reads
// those streams. A line that finds the queue full is dropped and counted, and
// the writer says how many were dropped once its stream takes bytes again.
// Before the queue starts and after it stopped, lines are written at once.
//
// A stream connected to the journal (systemd's JOURNAL_STREAM names it) gets
// each warning and error line with the "<N>" priority prefix journald reads.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "kel/types.h"

extern "C" {

enum KelLogStream { KEL_LOG_STDOUT = 1, KEL_LOG_STDERR = 2 };

// Priorities as syslog numbers them. Info lines carry no prefix: journald
// files unprefixed lines at info.
enum KelLogPriority { KEL_LOG_ERROR = 3, KEL_LOG_WARNING = 4, KEL_LOG_INFO = 6 };

// Writes `length` bytes of text as one entry: one line, or a few that belong
// together (each gets the prefix). A missing final newline is added.
KEL_API void kel_log_line(int stream, int priority, const char* text, size_t length);
KEL_API void kel_log_printf(int stream, int priority, const char* format, ...) __attribute__((format(printf, 3, 4)));
KEL_API void kel_log_vprintf(int stream, int priority, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

// The host's side.
// Takes JOURNAL_STREAM's value ("device:inode", or null): standard output and
// standard error each get the prefixes when they are that file.
KEL_API void kel_log_use_journal(const char* journal_stream);
// Starts the writer thread with room for `queue_bytes` bytes of waiting lines.
// 0 on success; on failure lines keep being written at once.
KEL_API int kel_log_start(size_t queue_bytes);
// Stops taking lines into the queue and waits up to `bound_ms` for the queued
// ones to be written. 0 when all were; -1 when the wait ended first (a reader
// that does not read), after which lines are dropped rather than written.
KEL_API int kel_log_stop(unsigned bound_ms);

}  // extern "C"
