// The hidden files of saves a crash cut short: a process that saved and was
// killed leaves its journal and a hidden file; the next start removes that
// file and nothing else (files of running or unknown processes, other names,
// links, folders, folders no journal names).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "com/src/save_journal.h"
#include "kel.h"
#include "row_name.h"

namespace {

namespace fs = std::filesystem;

struct Scratch {
  std::string path;
  Scratch() {
    char pattern[] = "/tmp/halv_save_journal_XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~Scratch() {
    kel_save_journal_stop();
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  std::string at(const std::string& name) const { return path + "/" + name; }
};

void touch(const std::string& path) { std::ofstream(path) << "partial bytes"; }

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// This process's writer text, from the prefix its hidden files carry.
std::string own_writer() {
  const std::string& prefix = kel_saves::hidden_prefix();
  return prefix.substr(11, prefix.size() - 12);  // between ".halv-save-" and the last "-"
}

void write_journal(const std::string& path, const std::vector<std::string>& folders) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& folder : folders) out << folder << '\0';
}

const char kSuffix[] = "0123456789abcdef";

// A killed process: it saves a file into `folder` with the journal in
// `journal`, leaves a hidden file as a save cut short would, and dies by
// SIGKILL. Its writer text, or "" when the child failed.
std::string killed_saver(const std::string& journal, const std::string& folder) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    unsigned removed = 0;
    const std::string target = folder + "/saved.txt";
    if (kel_save_journal_start(journal.c_str(), &removed) != 0 ||
        SaveFileWhole(target.c_str(), "whole", 5, kel::kSaveReplace, 0644) != 0)
      ::_exit(1);
    touch(folder + "/" + kel_saves::hidden_prefix() + kSuffix);
    const std::string writer = own_writer();
    if (::write(pipe_fds[1], writer.data(), writer.size()) < 0) ::_exit(1);
    ::close(pipe_fds[1]);
    ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  ::close(pipe_fds[1]);
  char buffer[256];
  const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFSIGNALED(status) || n <= 0) return "";
  return std::string(buffer, static_cast<size_t>(n));
}

TEST(SaveJournal, AStartRemovesWhatAKilledSaveLeftAndNothingElse) {
  if (own_writer().empty()) GTEST_SKIP() << "no /proc: hidden files carry no writer";
  Scratch scratch;
  const std::string journal = scratch.at("journal");
  const std::string data = scratch.at("data");
  const std::string other = scratch.at("other");
  fs::create_directories(data);
  fs::create_directories(other);
  const std::string dead = killed_saver(journal, data);
  ASSERT_FALSE(dead.empty());
  ASSERT_TRUE(exists(data + "/saved.txt")) << "the save before the kill";
  ASSERT_TRUE(exists(journal + "/" + dead)) << "the killed process's journal";

  const std::string dead_prefix = ".halv-save-" + dead + "-";
  const std::string left = data + "/" + dead_prefix + kSuffix;
  // What must stay: each is someone else's, or not a hidden file of the dead process.
  const std::vector<std::string> kept = {
      data + "/" + dead_prefix + "0123456789abcde",   // one digit short
      data + "/" + dead_prefix + "0123456789ABCDEF",  // not as this code writes it
      data + "/" + dead_prefix + kSuffix + "x",
      data + "/.halv-save-" + kSuffix,                    // no writer in its name
      data + "/" + kel_saves::hidden_prefix() + kSuffix,  // this running process's
      other + "/" + dead_prefix + kSuffix,                // a folder its journal does not name
      data + "/" + dead_prefix.substr(0, dead_prefix.size() - 1) + "0-" + kSuffix,  // another start time
  };
  for (const std::string& path : kept) touch(path);
  const std::string linked = data + "/" + dead_prefix + "fedcba9876543210";
  ASSERT_EQ(::symlink((data + "/saved.txt").c_str(), linked.c_str()), 0);
  const std::string folder_named_so = data + "/" + dead_prefix + "aaaaaaaaaaaaaaaa";
  fs::create_directories(folder_named_so);

  unsigned removed = 99;
  EXPECT_EQ(kel_save_journal_start(journal.c_str(), &removed), 0);
  EXPECT_EQ(removed, 1u);
  EXPECT_FALSE(exists(left));
  EXPECT_FALSE(exists(journal + "/" + dead)) << "its journal goes with it";
  for (const std::string& path : kept) EXPECT_TRUE(exists(path)) << path;
  EXPECT_TRUE(exists(linked));
  EXPECT_TRUE(exists(folder_named_so));
  EXPECT_TRUE(exists(data + "/saved.txt"));
}

struct LifeCase {
  const char* name;
  std::string writer;  // the journal's name and the hidden files' writer
  bool removed;
};

class SaveJournalWriters : public ::testing::TestWithParam<LifeCase> {};

// A journal's process counts as gone only where that is certain.
TEST_P(SaveJournalWriters, RemovesOnlyWhereTheWriterIsSurelyGone) {
  const LifeCase& c = GetParam();
  if (own_writer().empty()) GTEST_SKIP() << "no /proc";
  Scratch scratch;
  const std::string journal = scratch.at("journal");
  fs::create_directories(journal);
  ::chmod(journal.c_str(), 0700);
  const std::string data = scratch.at("data");
  fs::create_directories(data);
  write_journal(journal + "/" + c.writer, {data, "/nonexistent/folder", data});
  const std::string hidden = data + "/.halv-save-" + c.writer + "-" + kSuffix;
  touch(hidden);
  unsigned removed = 99;
  EXPECT_EQ(kel_save_journal_start(journal.c_str(), &removed), 0);
  EXPECT_EQ(removed, c.removed ? 1u : 0u);
  EXPECT_EQ(exists(hidden), !c.removed);
  EXPECT_EQ(exists(journal + "/" + c.writer), !c.removed);
}

// The writer text of this process with one field changed.
std::string writer_with(int field, const std::string& value) {
  std::string text = own_writer();
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    const size_t dash = text.find('-', at);
    parts.push_back(text.substr(at, dash - at));
    if (dash == std::string::npos) break;
    at = dash + 1;
  }
  if (parts.size() != 4) return "unreadable";
  parts[static_cast<size_t>(field)] = value;
  return parts[0] + "-" + parts[1] + "-" + parts[2] + "-" + parts[3];
}

std::string start_plus_one() {
  const std::string text = own_writer();
  return std::to_string(std::stoull(text.substr(text.rfind('-') + 1)) + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveJournalWriters,
                         ::testing::Values(LifeCase{"this_running_process", own_writer(), false},
                                           LifeCase{"another_boot", writer_with(0, std::string(32, '0')), true},
                                           LifeCase{"pid_taken_by_another_process", writer_with(3, start_plus_one()),
                                                    true},
                                           LifeCase{"no_such_pid", writer_with(2, "4194305"), true},
                                           LifeCase{"another_pid_namespace", writer_with(1, "1"), false},
                                           LifeCase{"leading_zero_is_not_a_writer",
                                                    writer_with(2, "0" + std::to_string(getpid())), false}),
                         row_name);

TEST(SaveJournal, AFolderOthersMayWriteIsNotTrusted) {
  if (own_writer().empty()) GTEST_SKIP() << "no /proc";
  Scratch scratch;
  const std::string journal = scratch.at("journal");
  const std::string data = scratch.at("data");
  fs::create_directories(journal);
  fs::create_directories(data);
  ::chmod(journal.c_str(), 0777);
  const std::string gone = writer_with(0, std::string(32, '0'));
  write_journal(journal + "/" + gone, {data});
  touch(data + "/.halv-save-" + gone + "-" + kSuffix);
  unsigned removed = 99;
  EXPECT_EQ(kel_save_journal_start(journal.c_str(), &removed), EPERM);
  EXPECT_EQ(removed, 0u);
  EXPECT_TRUE(exists(data + "/.halv-save-" + gone + "-" + kSuffix));
  // A save then keeps no journal there, and still saves.
  EXPECT_EQ(SaveFileWhole((data + "/x.txt").c_str(), "x", 1, kel::kSaveReplace, 0644), 0);
  EXPECT_FALSE(exists(journal + "/" + own_writer()));
}

// A clean stop removes the process's own journal; the folder stays for others.
TEST(SaveJournal, ACleanStopLeavesNoJournal) {
  if (own_writer().empty()) GTEST_SKIP() << "no /proc";
  Scratch scratch;
  const std::string journal = scratch.at("journal");
  const std::string data = scratch.at("data");
  fs::create_directories(data);
  unsigned removed = 0;
  ASSERT_EQ(kel_save_journal_start(journal.c_str(), &removed), 0);
  EXPECT_FALSE(exists(journal)) << "made on the first save, not before";
  ASSERT_EQ(SaveFileWhole((data + "/a.txt").c_str(), "a", 1, kel::kSaveReplace, 0644), 0);
  ASSERT_EQ(SaveFileWhole((data + "/b.txt").c_str(), "b", 1, kel::kSaveReplace, 0644), 0);
  struct stat st;
  ASSERT_EQ(::stat(journal.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::ifstream in(journal + "/" + own_writer(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, fs::canonical(data).string() + '\0') << "one line per folder";
  kel_save_journal_stop();
  EXPECT_FALSE(exists(journal + "/" + own_writer()));
  EXPECT_TRUE(exists(journal));
}

}  // namespace
