// The process's log lines: queued while the server serves, written at once
// before and after.
#include "kel/log_lines.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "com/src/log_queue.h"

namespace {

// Per stream (standard output, standard error): whether it is the journal's.
std::atomic<bool> g_journal[2];
// The running queue. Never deleted: after a stop that gave up on a stalled
// reader its writer may still be inside a write, and it may still be asked
// for lines while the process ends.
std::atomic<kel::LogQueue*> g_queue{nullptr};

int stream_index(int stream) { return stream == KEL_LOG_STDOUT ? 0 : stream == KEL_LOG_STDERR ? 1 : -1; }

// "device:inode" in decimal, as systemd writes it.
bool parse_journal_stream(const char* text, unsigned long long* device, unsigned long long* inode) {
  if (!text || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  *device = std::strtoull(text, &end, 10);
  if (*end != ':' || end[1] < '0' || end[1] > '9') return false;
  *inode = std::strtoull(end + 1, &end, 10);
  return *end == 0;
}

void write_now(int index, int priority, const char* text, size_t length) {
  std::string entry;
  kel::append_log_entry(entry, priority, g_journal[index].load(std::memory_order_relaxed), text, length);
  FILE* file = index == 0 ? stdout : stderr;
  std::fwrite(entry.data(), 1, entry.size(), file);
  std::fflush(file);
}

}  // namespace

extern "C" {

void kel_log_line(int stream, int priority, const char* text, size_t length) {
  const int index = stream_index(stream);
  if (index < 0 || !text || length == 0) return;
  if (kel::LogQueue* queue = g_queue.load(std::memory_order_acquire))
    if (queue->push(index, priority, text, length) != kel::LogQueue::Push::Closed) return;
  write_now(index, priority, text, length);
}

void kel_log_vprintf(int stream, int priority, const char* format, va_list args) {
  char line[1024];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  if (n < 0) {
    va_end(copy);
    return;
  }
  if (static_cast<size_t>(n) < sizeof line) {
    va_end(copy);
    kel_log_line(stream, priority, line, static_cast<size_t>(n));
    return;
  }
  std::string longer(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(longer.data(), longer.size(), format, copy);
  va_end(copy);
  kel_log_line(stream, priority, longer.data(), static_cast<size_t>(n));
}

void kel_log_printf(int stream, int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  kel_log_vprintf(stream, priority, format, args);
  va_end(args);
}

void kel_log_use_journal(const char* journal_stream) {
  unsigned long long device = 0, inode = 0;
  const bool named = parse_journal_stream(journal_stream, &device, &inode);
  for (int index = 0; index < 2; ++index) {
    struct stat st {};
    const bool same = named && fstat(index + 1, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
                      static_cast<unsigned long long>(st.st_ino) == inode;
    g_journal[index].store(same, std::memory_order_relaxed);
  }
}

int kel_log_start(size_t queue_bytes) {
  if (g_queue.load(std::memory_order_acquire)) return -1;
  auto* queue = new (std::nothrow) kel::LogQueue(queue_bytes, {1, g_journal[0].load()}, {2, g_journal[1].load()});
  if (!queue) return -1;
  if (!queue->start()) {
    delete queue;
    return -1;
  }
  g_queue.store(queue, std::memory_order_release);
  return 0;
}

int kel_log_stop(unsigned bound_ms) {
  kel::LogQueue* queue = g_queue.load(std::memory_order_acquire);
  if (!queue) return 0;
  return queue->stop(std::chrono::milliseconds(bound_ms)) ? 0 : -1;
}

}  // extern "C"
