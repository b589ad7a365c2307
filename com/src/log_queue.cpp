#include "com/src/log_queue.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kel/log_lines.h"

namespace kel {

namespace {

// How long the writer waits for more lines once the first has come.
constexpr std::chrono::milliseconds kGather{5};

bool prefixed(int priority, bool journal) { return journal && priority != KEL_LOG_INFO; }

// Writes all bytes, waiting as long as the reader takes. False when the file
// refuses them (closed, gone): the batch is given up.
bool write_all(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A file another program left non-blocking: wait for room.
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, 100);
      continue;
    }
    return false;
  }
  return true;
}

// Writes whole lines in pieces of at most PIPE_BUF bytes where it can: on a
// pipe each such write goes in whole or not at all, so a process that ends
// while the reader is stalled leaves no line cut in it.
bool write_lines(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    std::size_t piece = length;
    if (piece > PIPE_BUF) {
      const void* end = memrchr(data, '\n', PIPE_BUF);
      // A line longer than PIPE_BUF goes in one write of its own.
      if (!end) end = std::memchr(data + PIPE_BUF, '\n', length - PIPE_BUF);
      piece = end ? static_cast<std::size_t>(static_cast<const char*>(end) - data) + 1 : length;
    }
    if (!write_all(fd, data, piece)) return false;
    data += piece;
    length -= piece;
  }
  return true;
}

std::size_t log_entry_size(int priority, bool journal, const char* text, std::size_t length) {
  if (length == 0) return 0;
  const std::size_t open_end = text[length - 1] != '\n' ? 1 : 0;
  std::size_t size = length + open_end;
  if (prefixed(priority, journal))
    size += 3 * (static_cast<std::size_t>(std::count(text, text + length, '\n')) + open_end);
  return size;
}

}  // namespace

void append_log_entry(std::string& out, int priority, bool journal, const char* text, std::size_t length) {
  if (!prefixed(priority, journal)) {
    out.append(text, length);
  } else {
    const char prefix[] = {'<', static_cast<char>('0' + priority), '>'};
    std::size_t at = 0;
    while (at < length) {
      const void* end = std::memchr(text + at, '\n', length - at);
      const std::size_t next = end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) + 1 : length;
      out.append(prefix, sizeof prefix);
      out.append(text + at, next - at);
      at = next;
    }
  }
  if (length > 0 && text[length - 1] != '\n') out += '\n';
}

LogQueue::LogQueue(std::size_t capacity, Stream out, Stream err) : capacity_(capacity), streams_{out, err} {}

LogQueue::~LogQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

bool LogQueue::start() {
  // Stop signals belong to the main thread, and a reader that went away must
  // fail the write, not end the process: the writer inherits this mask.
  sigset_t signals, previous;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &signals, &previous);
  bool started = true;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

LogQueue::Push LogQueue::push(int stream, int priority, const char* text, std::size_t length) {
  if (length == 0) return Push::Queued;
  const bool journal = streams_[stream].journal;
  const std::size_t size = log_entry_size(priority, journal, text, length);
  Push result = Push::Queued;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (abandoned_) return Push::Dropped;
    if (finished_) return Push::Closed;
    if (pending_bytes_ + size > capacity_) {
      ++dropped_[stream];
      result = Push::Dropped;
    } else {
      append_log_entry(pending_[stream], priority, journal, text, length);
      pending_bytes_ += size;
    }
    // One wake is enough until it sleeps again; a gathering writer is woken
    // early only when the queue is half full.
    wake = writer_waiting_ || (gathering_ && pending_bytes_ >= capacity_ / 2);
    writer_waiting_ = false;
    if (wake) gathering_ = false;
  }
  if (wake) wake_.notify_one();
  return result;
}

bool LogQueue::stop(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!thread_.joinable()) {
    finished_ = true;
    return true;
  }
  stopping_ = true;
  wake_.notify_one();
  if (!idle_.wait_for(lock, bound, [this] { return finished_; })) {
    abandoned_ = true;
    return false;
  }
  lock.unlock();
  thread_.join();
  return true;
}

void LogQueue::write_dropped_notice(int stream, std::uint64_t count) {
  char line[160];
  const int n = std::snprintf(
      line, sizeof line, "[halvern] warning: %llu log lines dropped: %s was not read fast enough\n",
      static_cast<unsigned long long>(count), stream == 0 ? "standard output" : "standard error");
  std::string entry;
  append_log_entry(entry, KEL_LOG_WARNING, streams_[stream].journal, line, static_cast<std::size_t>(n));
  write_all(streams_[stream].fd, entry.data(), entry.size());
}

void LogQueue::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    while (pending_bytes_ == 0 && dropped_[0] == 0 && dropped_[1] == 0 && !stopping_) {
      writer_waiting_ = true;
      wake_.wait(lock);
    }
    writer_waiting_ = false;
    // Let more lines come before writing, so that a busy server wakes this
    // thread a few hundred times a second rather than once per request.
    if (!stopping_) {
      gathering_ = true;
      wake_.wait_for(lock, kGather, [this] { return stopping_ || !gathering_; });
      gathering_ = false;
    }
    if (pending_bytes_ == 0 && dropped_[0] == 0 && dropped_[1] == 0) break;  // stopping, all written
    std::uint64_t dropped[2];
    for (int s = 0; s < 2; ++s) {
      pending_[s].swap(writing_[s]);
      dropped[s] = dropped_[s];
      dropped_[s] = 0;
    }
    pending_bytes_ = 0;
    lock.unlock();
    // The lines dropped came after the batch just taken: the notice follows it.
    for (int s = 0; s < 2; ++s) {
      if (!writing_[s].empty()) write_lines(streams_[s].fd, writing_[s].data(), writing_[s].size());
      writing_[s].clear();
      if (dropped[s] > 0) write_dropped_notice(s, dropped[s]);
    }
    lock.lock();
  }
  finished_ = true;
  idle_.notify_all();
}

}  // namespace kel
