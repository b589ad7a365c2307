// The request log: one line per request, its control bytes escaped.
#include <arpa/inet.h>
#include <time.h>

#include <cstdio>
#include <cstring>

#include "host/src/host_config.h"
#include "host/src/chain_shared.h"
#include "host/src/request_state.h"
#include "kel/log_lines.h"

namespace {

// Control bytes from the request are written as %XX so that a log line stays one line.
void escape_for_log(const char* text, char* out, size_t capacity) {
  static const char hex[] = "0123456789ABCDEF";
  size_t n = 0;
  // The loop stops once fewer than four bytes are left: enough room for a three-byte escape plus
  // the closing zero; the rest of the text is dropped.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && n + 4 <= capacity; ++p) {
    // Bytes from 0x80 up pass through unchanged, so UTF-8 text stays readable.
    if (*p < 0x20 || *p == 0x7F) {
      out[n++] = '%';
      out[n++] = hex[*p >> 4];
      out[n++] = hex[*p & 15];
    } else {
      out[n++] = static_cast<char>(*p);
    }
  }
  out[n] = 0;
}

}  // namespace

unsigned long long elapsed_ms_since(timespec start) {
  // An all-zero start stands for a time that was never taken and gives 0.
  if (start.tv_sec == 0 && start.tv_nsec == 0) return 0;
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
  long long seconds = static_cast<long long>(now.tv_sec) - start.tv_sec;
  long long nanoseconds = static_cast<long long>(now.tv_nsec) - start.tv_nsec;
  // Borrow a second: start 5.9 s and now 7.1 s give 2 s and -0.8e9 ns, which becomes 1 s and 0.2e9
  // ns, that is 1200 ms.
  if (nanoseconds < 0) {
    --seconds;
    nanoseconds += 1000000000LL;
  }
  // A start later than now gives 0 rather than wrapping around.
  if (seconds < 0) return 0;
  return static_cast<unsigned long long>(seconds) * 1000ULL +
         static_cast<unsigned long long>(nanoseconds) / 1000000ULL;
}

int format_request_log_line(char* out, size_t capacity, unsigned long long id, const CContext* context, int status,
                            unsigned long long elapsed_ms, const char* tag) {
  const CHttpRequest* request = context ? context->request : nullptr;
  char method[256];
  // Each byte may grow to three, so this holds CHTTP_BUFSIZE escaped bytes plus the zero.
  char target[3 * CHTTP_BUFSIZE + 1];
  escape_for_log(request && request->method ? request->method : "-", method, sizeof method);
  escape_for_log(request && request->target ? request->target : "-", target, sizeof target);
  ClientAddress client;
  client_address(host_config.trusted_proxies, context, &client);
  // snprintf returns the full length even when the line was cut, which the caller checks against
  // its buffer.
  return std::snprintf(out, capacity, "[req %llu] %s %s from %s -> %d in %llums%s%s\n", id, method, target,
                       client.text, status, elapsed_ms, tag ? " " : "", tag ? tag : "");
}

void log_request(unsigned long long id, const CContext* context, int status, timespec start, const char* tag) {
  // With the log off, the line is not even formatted.
  if (!host_config.request_log) return;
  char line[3 * CHTTP_BUFSIZE + 512];
  const int n = format_request_log_line(line, sizeof line, id, context, status, elapsed_ms_since(start), tag);
  if (n <= 0) return;
  // A line cut at the buffer's end still ends the line: the writer adds the newline.
  kel_log_line(KEL_LOG_STDOUT, KEL_LOG_INFO, line,
               static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

void log_connection_refusal(const CContext* context, int status, const char* tag) {
  // A refusal has no request of its own, so it takes a fresh id and starts now, and its time shows
  // as about 0 ms.
  log_request(next_request_id(), context, status, request_start_time(), tag);
}
