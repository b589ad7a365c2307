// The bounded queue of log lines and the one thread that writes them, so that
// a thread answering a request never blocks on a reader of standard output or
// standard error that stopped reading (a pipe to a busy log collector, the
// journal under pressure). Lines stay whole: one that does not fit is dropped
// and counted, never cut, and once its stream takes bytes again the writer
// adds one line saying how many of that stream's lines were dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace kel {

// Appends one entry as it is written: each line with the journal's priority
// prefix when `journal` is set and the priority is a warning or an error, and
// a final newline when the text lacks one.
void append_log_entry(std::string& out, int priority, bool journal, const char* text, std::size_t length);

class LogQueue {
public:
  // Where a stream's lines go, and whether that file is the journal's.
  struct Stream {
    int fd;
    bool journal;
  };
  enum class Push {
    Queued,   // the writer will write it
    Dropped,  // no room (counted), or the stop gave up on a stalled reader
    Closed,   // stopped and drained: the caller may write it itself
  };

  // `capacity`: bytes of lines that may wait, both streams together, beside
  // the batch being written.
  LogQueue(std::size_t capacity, Stream out, Stream err);
  ~LogQueue();  // stops and waits for the writer however long it takes
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  bool start();
  // `stream`: 0 for standard output, 1 for standard error.
  Push push(int stream, int priority, const char* text, std::size_t length);
  // Takes no more lines and waits up to `bound` for the writer to write the
  // queued ones. False when the wait ended first: from then on lines are
  // dropped, and the writer finishes (or stays blocked) on its own.
  bool stop(std::chrono::milliseconds bound);

private:
  void run();
  void write_dropped_notice(int stream, std::uint64_t count);

  const std::size_t capacity_;
  Stream streams_[2];
  std::mutex mutex_;
  std::condition_variable wake_;  // the writer waits here for lines
  std::condition_variable idle_;  // stop waits here for the writer to finish
  std::string pending_[2];        // lines waiting, per stream
  std::string writing_[2];        // the batch the writer holds, per stream
  std::size_t pending_bytes_ = 0;
  std::uint64_t dropped_[2] = {0, 0};  // per stream, since the last notice
  bool writer_waiting_ = false;        // the writer sleeps on wake_ until lines come
  bool gathering_ = false;             // the writer lets more lines come before it writes
  bool stopping_ = false;
  bool finished_ = false;   // the writer wrote everything and left
  bool abandoned_ = false;  // the stop stopped waiting for the writer
  std::thread thread_;
};

}  // namespace kel
