// The log queue: a reader that stops reading costs lines, never a wait of the
// thread that logs; the lines kept arrive whole and in order, and the reader
// is told how many were dropped. Journal streams get priority prefixes.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/src/log_queue.h"
#include "kel/log_lines.h"
#include "row_name.h"

namespace {

using kel::LogQueue;
using namespace std::chrono_literals;

// A pipe whose ends close with it.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  ~Pipe() {
    close_write();
    if (read_end >= 0) close(read_end);
  }
  void close_write() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
};

// Collects what a pipe brings, on a thread of its own, until the writing end
// closes or 30 s pass.
class PipeReader {
public:
  explicit PipeReader(int fd) : thread_([this, fd] { run(fd); }) {}
  ~PipeReader() {
    if (thread_.joinable()) thread_.join();
  }
  // All it read, once the writing end has closed.
  std::string finish() {
    thread_.join();
    return text();
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  // Waits up to 10 s for the text read so far to satisfy `done`.
  template <class Done>
  bool wait_for(Done done) {
    for (int i = 0; i < 1000; ++i) {
      if (done(text())) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

private:
  void run(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 100) == 0) continue;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      text_.append(buffer, static_cast<size_t>(n));
    }
  }
  std::mutex mutex_;
  std::string text_;
  std::thread thread_;
};

const char kNoticeStart[] = "[halvern] warning: ";
const char kNoticeEnd[] = " log lines dropped: standard output was not read fast enough\n";

// Splits written text into its log lines and the counts its notices give.
void split_notices(const std::string& text, std::vector<std::string>* lines,
                   std::vector<unsigned long long>* counts) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    unsigned long long count = 0;
    char tail[96] = "";
    if (line.rfind(kNoticeStart, 0) == 0 &&
        std::sscanf(line.c_str() + sizeof kNoticeStart - 1, "%llu%95[^\n]", &count, tail) == 2 &&
        std::string(tail) + "\n" == kNoticeEnd)
      counts->push_back(count);
    else
      lines->push_back(line);
    at = end;
  }
}

unsigned long long told_in(const std::string& text) {
  std::vector<std::string> lines;
  std::vector<unsigned long long> counts;
  split_notices(text, &lines, &counts);
  unsigned long long told = 0;
  for (unsigned long long count : counts) told += count;
  return told;
}

TEST(LogQueue, AStalledReaderCostsLinesNotWaitsAndIsToldHowMany) {
  Pipe out, err;
  ASSERT_GE(out.write_end, 0);
  ASSERT_GE(err.write_end, 0);
  // The smallest pipe (one page): it fills after a few hundred lines.
  ASSERT_GE(fcntl(out.write_end, F_SETPIPE_SZ, 4096), 0);
  LogQueue queue(2048, {out.write_end, false}, {err.write_end, false});
  ASSERT_TRUE(queue.start());

  // Nobody reads: each push must return at once, queued or dropped. They run
  // on a thread so that a push that blocks fails the test instead of hanging it.
  std::vector<std::string> kept;
  unsigned long long dropped = 0;
  auto pushing = std::async(std::launch::async, [&] {
    for (int i = 0; i < 3000; ++i) {
      const std::string line = "[req " + std::to_string(i) + "] GET /page.asp from 127.0.0.1 -> 200 in 0ms\n";
      const LogQueue::Push result = queue.push(0, KEL_LOG_INFO, line.data(), line.size());
      if (result == LogQueue::Push::Queued) kept.push_back(line);
      if (result == LogQueue::Push::Dropped) ++dropped;
    }
  });
  const bool returned = pushing.wait_for(20s) == std::future_status::ready;
  EXPECT_TRUE(returned) << "a push waited on the stalled reader";

  // The reader comes back: what was queued arrives, and notices after it
  // tell of every line dropped.
  PipeReader reader(out.read_end);
  pushing.get();
  EXPECT_GT(dropped, 0u);
  EXPECT_TRUE(reader.wait_for([&](const std::string& text) { return told_in(text) >= dropped; }))
      << reader.text().substr(0, 200);

  // Writing works again: nothing more is dropped and no second notice comes.
  for (int i = 0; i < 100; ++i) {
    const std::string line = "[req after " + std::to_string(i) + "]\n";
    EXPECT_EQ(queue.push(0, KEL_LOG_INFO, line.data(), line.size()), LogQueue::Push::Queued);
    kept.push_back(line);
  }
  EXPECT_TRUE(queue.stop(10s));
  out.close_write();
  EXPECT_EQ(queue.push(0, KEL_LOG_INFO, "late\n", 5), LogQueue::Push::Closed);

  const std::string written = reader.finish();
  std::vector<std::string> lines;
  std::vector<unsigned long long> counts;
  split_notices(written, &lines, &counts);
  EXPECT_EQ(lines, kept);  // whole, in order, none lost but those counted
  EXPECT_EQ(told_in(written), dropped);
  EXPECT_LT(written.rfind(kNoticeEnd), written.find("[req after 0]"));
}

// A reader that never comes back holds a stop only as long as its bound; the
// lines after it are dropped rather than written.
TEST(LogQueue, AStopGivesUpOnAReaderThatNeverReads) {
  Pipe out, err;
  ASSERT_GE(fcntl(out.write_end, F_SETPIPE_SZ, 4096), 0);
  auto queue = std::make_unique<LogQueue>(1 << 16, LogQueue::Stream{out.write_end, false},
                                          LogQueue::Stream{err.write_end, false});
  ASSERT_TRUE(queue->start());
  const std::string line(99, 'x');
  for (int i = 0; i < 200; ++i) queue->push(0, KEL_LOG_INFO, line.data(), line.size());
  EXPECT_FALSE(queue->stop(200ms));
  EXPECT_EQ(queue->push(1, KEL_LOG_ERROR, "after\n", 6), LogQueue::Push::Dropped);
  // Were the process to end now, the pipe would hold whole lines only.
  int held = 0;
  ASSERT_EQ(ioctl(out.read_end, FIONREAD, &held), 0);
  EXPECT_GT(held, 0);
  EXPECT_EQ(held % static_cast<int>(line.size() + 1), 0) << held;
  // The reader comes back at last: the writer finishes what it held and
  // leaves, so that the queue can be destroyed.
  PipeReader reader(out.read_end);
  queue.reset();
  out.close_write();
  err.close_write();
  EXPECT_EQ(reader.finish().size(), 200 * (line.size() + 1));
}

struct EntryRow {
  const char* name;
  bool journal;
  int stream;
  int priority;
  std::string text;
  std::string written;
};

class LogEntries : public testing::TestWithParam<EntryRow> {};

TEST_P(LogEntries, ReachTheirStreamAsJournaldReadsThem) {
  const EntryRow& row = GetParam();
  Pipe out, err;
  LogQueue queue(4096, {out.write_end, row.journal}, {err.write_end, row.journal});
  ASSERT_TRUE(queue.start());
  PipeReader out_reader(out.read_end), err_reader(err.read_end);
  ASSERT_EQ(queue.push(row.stream, row.priority, row.text.data(), row.text.size()), LogQueue::Push::Queued);
  ASSERT_TRUE(queue.stop(10s));
  out.close_write();
  err.close_write();
  EXPECT_EQ((row.stream == 0 ? out_reader : err_reader).finish(), row.written);
  EXPECT_EQ((row.stream == 0 ? err_reader : out_reader).finish(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogEntries,
    testing::Values(
        EntryRow{"error_on_the_journal", true, 1, KEL_LOG_ERROR, "[ombrisa] x\n", "<3>[ombrisa] x\n"},
        EntryRow{"warning_on_the_journal", true, 0, KEL_LOG_WARNING, "###f\n", "<4>###f\n"},
        EntryRow{"info_on_the_journal_is_unprefixed", true, 0, KEL_LOG_INFO, "[req 1] x\n", "[req 1] x\n"},
        EntryRow{"error_elsewhere_is_unchanged", false, 1, KEL_LOG_ERROR, "[ombrisa] x\n", "[ombrisa] x\n"},
        EntryRow{"each_line_of_an_entry_prefixed", true, 1, KEL_LOG_ERROR, "a\nb\n", "<3>a\n<3>b\n"},
        EntryRow{"a_missing_newline_added", false, 0, KEL_LOG_INFO, "x", "x\n"},
        EntryRow{"a_missing_newline_on_the_journal", true, 1, KEL_LOG_WARNING, "a\nb", "<4>a\n<4>b\n"}),
    row_name);

// Lines written before the queue starts: the journal is recognised by the
// device and inode JOURNAL_STREAM gives, as systemd sets it.
struct JournalRow {
  const char* name;
  std::string (*value)(const struct stat& standard_error);
  bool prefixed;
};

class JournalStream : public testing::TestWithParam<JournalRow> {};

TEST_P(JournalStream, NamesTheStreamThatGetsPrefixes) {
  const JournalRow& row = GetParam();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  struct stat standard_error {};
  const bool stated = fstat(STDERR_FILENO, &standard_error) == 0;
  const std::string value = row.value ? row.value(standard_error) : "";
  kel_log_use_journal(row.value ? value.c_str() : nullptr);
  kel_log_printf(KEL_LOG_STDERR, KEL_LOG_ERROR, "failed %d\n", 1);
  kel_log_printf(KEL_LOG_STDOUT, KEL_LOG_WARNING, "careful\n");
  kel_log_use_journal(nullptr);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(stated);
  EXPECT_EQ(err, row.prefixed ? "<3>failed 1\n" : "failed 1\n");
  EXPECT_EQ(out, "careful\n");  // standard output is another file
}

std::string same_file(const struct stat& st) { return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino); }

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalStream,
    testing::Values(
        JournalRow{"standard_error", same_file, true},
        JournalRow{"another_file", [](const struct stat& st) { return same_file(st) + "1"; }, false},
        JournalRow{"not_numbers", [](const struct stat&) { return std::string("journal:stream"); }, false},
        JournalRow{"no_inode", [](const struct stat& st) { return std::to_string(st.st_dev) + ":"; }, false},
        JournalRow{"empty", [](const struct stat&) { return std::string(); }, false},
        JournalRow{"unset", nullptr, false}),
    row_name);

}  // namespace
