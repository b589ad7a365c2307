// A throw-away folder of page files for the compiler, template cache and script host tests. Its namespace is
// not "testing", so that it never hides GoogleTest's in a file batched with it.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "compiler/file_stamp.h"

namespace ombrisa::test_support {

class TempTree {
public:
  TempTree() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "halv_pages_XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  // Writes the bytes (creating folders on the way) and returns the full path.
  std::string write(const std::string& relative, const std::string& bytes) const {
    const std::string full = path(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
  }

  // Sets a file's modification time to whole seconds since 1970.
  static void set_mtime(const std::string& full, int64_t seconds) {
    struct timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    if (::utimes(full.c_str(), times) != 0) throw std::runtime_error("utimes failed for " + full);
  }

  // Sets a file's modification time to the nanosecond.
  static void set_mtime_ns(const std::string& full, int64_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                                      {static_cast<time_t>(seconds), nanoseconds}};
    if (::utimensat(AT_FDCWD, full.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed for " + full);
  }

  // Writes the bytes to a new file renamed over `relative`, as editors save:
  // the file gets a new inode.
  std::string replace(const std::string& relative, const std::string& bytes) const {
    const std::string full = path(relative);
    const std::string fresh = write(relative + ".saving", bytes);
    if (::rename(fresh.c_str(), full.c_str()) != 0) throw std::runtime_error("rename failed for " + full);
    return full;
  }

  static FileStamp stamp(const std::string& full) {
    FileStamp s;
    if (!read_file_stamp(full, s)) throw std::runtime_error("stat failed for " + full);
    return s;
  }

  static std::string read(const std::string& full) {
    std::ifstream in(full, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

private:
  std::string root_;
};

}  // namespace ombrisa::test_support
