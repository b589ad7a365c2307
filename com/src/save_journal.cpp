// The journals of the folders processes saved into, and the start's sweep of
// the hidden files that killed processes left there (save_journal.h).
#include "save_journal.h"

#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "kel.h"
#include "kel/log_lines.h"

namespace {

using kel_saves::flush_folder;
using kel_saves::write_all;

constexpr std::string_view kHiddenStem = ".halv-save-";
constexpr size_t kSuffixDigits = 16;  // the random part of a hidden name, in hex
// Folders remembered as noted; past this many a folder is noted again on
// each save there (a line more in the journal, never a save left unnoted).
constexpr size_t kNotedFoldersMax = 65536;
// The most of one journal the sweep reads: a journal is a process's own
// list of folders, far smaller.
constexpr off_t kJournalReadMax = 64 << 20;

// A process as the names of its hidden files and its journal name it.
struct Writer {
  std::string boot;             // the kernel's boot id, 32 hex digits
  unsigned long long pid_ns{};  // the inode of its pid namespace
  unsigned long long pid{};
  unsigned long long start{};  // its start time, in clock ticks since boot
  bool known = false;

  std::string text() const {
    return boot + "-" + std::to_string(pid_ns) + "-" + std::to_string(pid) + "-" + std::to_string(start);
  }
};

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool read_small_file(const char* path, std::string& out) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1024];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  if (n <= 0) return false;
  out.assign(buffer, static_cast<size_t>(n));
  return true;
}

// Digits up to a byte that is none; false without a digit or past 64 bits.
bool read_number(std::string_view& text, unsigned long long& out) {
  size_t i = 0;
  out = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (__builtin_mul_overflow(out, 10ULL, &out) ||
        __builtin_add_overflow(out, static_cast<unsigned long long>(text[i] - '0'), &out))
      return false;
  text.remove_prefix(i);
  return i > 0;
}

// The start time in a /proc/<pid>/stat text: field 22, counted after the
// command name's closing parenthesis (the name itself may hold blanks).
bool start_time_in(const std::string& stat, unsigned long long& out) {
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::string_view rest(stat);
  rest.remove_prefix(close + 1);
  for (int field = 2; field < 22; ++field) {
    const size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return false;
    rest.remove_prefix(blank + 1);
  }
  return read_number(rest, out);
}

Writer read_self() {
  Writer w;
  std::string boot, stat;
  if (!read_small_file("/proc/sys/kernel/random/boot_id", boot) || !read_small_file("/proc/self/stat", stat))
    return w;
  for (char c : boot)
    if (is_lower_hex(c)) w.boot.push_back(c);
  char ns[64];
  const ssize_t n = ::readlink("/proc/self/ns/pid", ns, sizeof ns - 1);
  if (w.boot.size() != 32 || n <= 0) return w;
  ns[n] = 0;
  std::string_view ns_text(ns, static_cast<size_t>(n));
  if (ns_text.substr(0, 5) != "pid:[") return w;
  ns_text.remove_prefix(5);
  if (!read_number(ns_text, w.pid_ns) || ns_text != "]") return w;
  w.pid = static_cast<unsigned long long>(::getpid());
  w.known = start_time_in(stat, w.start);
  return w;
}

// This process as a writer, and the prefix of its hidden files. A child made
// by fork is another process: it names itself anew (fork_handlers).
struct Self {
  Writer writer;
  std::string prefix;
};

Self make_self() {
  Self self;
  self.writer = read_self();
  self.prefix = std::string(kHiddenStem);
  if (self.writer.known) self.prefix += self.writer.text() + "-";
  return self;
}

void install_fork_handlers();

Self& self_state() {
  static Self self = [] {
    install_fork_handlers();
    return make_self();
  }();
  return self;
}

const Writer& self_writer() { return self_state().writer; }

// A journal's name read back into its writer; false for any other name.
bool parse_writer(std::string_view name, Writer& out) {
  std::string_view text = name;
  if (text.size() < 33 || text[32] != '-') return false;
  for (size_t i = 0; i < 32; ++i)
    if (!is_lower_hex(text[i])) return false;
  out.boot.assign(text.substr(0, 32));
  text.remove_prefix(33);
  if (!read_number(text, out.pid_ns) || text.empty() || text[0] != '-') return false;
  text.remove_prefix(1);
  if (!read_number(text, out.pid) || text.empty() || text[0] != '-') return false;
  text.remove_prefix(1);
  if (!read_number(text, out.start) || !text.empty()) return false;
  out.known = true;
  return out.text() == name;  // the digits as this code writes them, no leading zeros
}

enum class Life { Running, Ended, Unknown };

// Whether the writer still runs. Ended only where that is certain: another
// boot, or no process (or another one) under its pid in this pid namespace.
Life life_of(const Writer& w) {
  const Writer& self = self_writer();
  if (!self.known || !w.known) return Life::Unknown;
  if (w.boot != self.boot) return Life::Ended;
  if (w.pid_ns != self.pid_ns) return Life::Unknown;
  std::string stat;
  const std::string path = "/proc/" + std::to_string(w.pid) + "/stat";
  if (!read_small_file(path.c_str(), stat)) return errno == ENOENT || errno == ESRCH ? Life::Ended : Life::Unknown;
  unsigned long long start = 0;
  if (!start_time_in(stat, start)) return Life::Unknown;
  return start == w.start ? Life::Running : Life::Ended;
}

// A name of this form exactly: the stem, the writer, "-", 16 hex digits.
bool is_hidden_name_of(const char* name, const std::string& prefix) {
  const size_t length = std::strlen(name);
  if (length != prefix.size() + kSuffixDigits || std::strncmp(name, prefix.c_str(), prefix.size()) != 0)
    return false;
  for (size_t i = prefix.size(); i < length; ++i)
    if (!is_lower_hex(name[i])) return false;
  return true;
}

// Removes the writer's hidden files from one folder; the count removed.
unsigned sweep_folder(const std::string& folder, const std::string& prefix) {
  const int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return 0;
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return 0;
  }
  unsigned removed = 0;
  const uid_t me = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_hidden_name_of(entry->d_name, prefix)) continue;
    struct stat st;
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
    if (::unlinkat(dir_fd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

// A folder entry that is a directory of this user that nobody else may
// write to, not a link: only then are the journals in it this user's own.
bool folder_is_private(const std::string& folder) {
  struct stat st;
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

// The folders a journal names: NUL-ended paths, each once; a last one the
// crash cut short (no NUL) is left out.
std::vector<std::string> journal_folders(int dir_fd, const char* name) {
  std::vector<std::string> folders;
  const int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return folders;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_size > kJournalReadMax) {
    ::close(fd);
    return folders;
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  std::unordered_set<std::string_view> seen;
  for (size_t at = 0;;) {
    const size_t end = text.find('\0', at);
    if (end == std::string::npos) break;
    const std::string_view folder(text.data() + at, end - at);
    if (!folder.empty() && folder[0] == '/' && seen.insert(folder).second) folders.emplace_back(folder);
    at = end + 1;
  }
  return folders;
}

// This process's journal.
struct Journal {
  std::mutex mutex;
  std::string folder;  // empty: no journal kept
  int fd = -1;
  bool failed = false;  // told once; no more tries
  std::unordered_set<std::string> noted;
};

Journal& journal() {
  static Journal j;
  return j;
}

// The journal opened (the folder made) on the first note; false when it
// cannot be, said once.
// Says once that no more saves are noted.
void give_up(Journal& j, int error) {
  j.failed = true;
  if (j.fd >= 0) ::close(j.fd);
  j.fd = -1;
  kel_log_printf(KEL_LOG_STDERR, KEL_LOG_WARNING,
                 "[halvern] warning: saves cannot be noted in %s (%s): a save cut short by a crash may leave a "
                 "hidden .halv-save file behind\n",
                 j.folder.c_str(), std::strerror(error));
}

// The journal opened (its folder made) on the first note.
bool open_journal(Journal& j) {
  if (j.fd >= 0) return true;
  if (j.failed) return false;
  if (::mkdir(j.folder.c_str(), 0700) != 0 && errno != EEXIST) {
    give_up(j, errno);
    return false;
  }
  if (!folder_is_private(j.folder)) {
    give_up(j, EPERM);
    return false;
  }
  const std::string path = j.folder + "/" + self_writer().text();
  j.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (j.fd < 0) {
    give_up(j, errno);
    return false;
  }
  flush_folder(j.folder);
  return true;
}

// Across a fork the journal's lock is held, so that the child gets it free;
// the child then names itself anew and keeps a journal of its own (made on
// its first save), never writing into its parent's.
void lock_for_fork() { journal().mutex.lock(); }
void unlock_in_parent() { journal().mutex.unlock(); }
void renew_in_child() {
  Journal& j = journal();
  if (j.fd >= 0) ::close(j.fd);
  j.fd = -1;
  j.noted.clear();
  j.mutex.unlock();
  self_state() = make_self();
}

void install_fork_handlers() { ::pthread_atfork(lock_for_fork, unlock_in_parent, renew_in_child); }

}  // namespace

namespace kel_saves {

bool write_all(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size) {
    const ssize_t n = ::write(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void flush_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

const std::string& hidden_prefix() { return self_state().prefix; }

void note_folder(const std::string& folder) {
  Journal& j = journal();
  std::lock_guard<std::mutex> lock(j.mutex);
  if (j.folder.empty() || !self_writer().known || j.noted.count(folder)) return;
  char* resolved = ::realpath(folder.c_str(), nullptr);
  if (!resolved) return;  // no such folder: the save fails before a file is made
  std::string line(resolved);
  std::free(resolved);
  line.push_back('\0');
  if (!open_journal(j)) return;
  if (!write_all(j.fd, line.data(), line.size()) || ::fdatasync(j.fd) != 0) {
    give_up(j, errno);
    return;
  }
  if (j.noted.size() < kNotedFoldersMax) j.noted.insert(folder);
}

}  // namespace kel_saves

extern "C" {

int kel_save_journal_start(const char* folder, unsigned* removed) {
  if (removed) *removed = 0;
  if (!folder || folder[0] != '/') return EINVAL;
  try {
    Journal& j = journal();
    std::lock_guard<std::mutex> lock(j.mutex);
    if (j.fd >= 0) ::close(j.fd);  // a second start notes afresh, in its own folder
    j.fd = -1;
    j.noted.clear();
    j.folder = folder;
    j.failed = false;
    // A folder that cannot be used keeps no journal, and says why once.
    const auto unusable = [&j](int error) {
      j.folder.clear();
      return error;
    };
    struct stat st;
    if (::lstat(folder, &st) != 0) return errno == ENOENT ? 0 : unusable(errno);  // made on the first save
    if (!folder_is_private(folder)) return unusable(EPERM);
    const int dir_fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dir_fd < 0) return unusable(errno);
    DIR* dir = ::fdopendir(dir_fd);
    if (!dir) {
      const int error = errno;
      ::close(dir_fd);
      return unusable(error);
    }
    std::vector<std::string> ended;
    while (const dirent* entry = ::readdir(dir)) {
      Writer writer;
      if (parse_writer(entry->d_name, writer) && life_of(writer) == Life::Ended) ended.emplace_back(entry->d_name);
    }
    for (const std::string& name : ended) {
      const std::string prefix = std::string(kHiddenStem) + name + "-";
      for (const std::string& saved_into : journal_folders(dir_fd, name.c_str())) {
        const unsigned n = sweep_folder(saved_into, prefix);
        if (removed) *removed += n;
      }
      ::unlinkat(dir_fd, name.c_str(), 0);
    }
    ::closedir(dir);
    return 0;
  } catch (...) {
    return ENOMEM;
  }
}

void kel_save_journal_stop(void) {
  Journal& j = journal();
  std::lock_guard<std::mutex> lock(j.mutex);
  if (j.fd >= 0) {
    ::close(j.fd);
    j.fd = -1;
    ::unlink((j.folder + "/" + self_writer().text()).c_str());
  }
  j.folder.clear();
  j.noted.clear();
}

}  // extern "C"
