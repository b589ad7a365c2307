// What tells one version of a source file from the next: its modification
// time to the nanosecond, its size and its inode. Whole seconds alone miss a
// page saved twice within one second; an editor that writes a new file and
// renames it over the old one gives a new inode even where time and size
// agree.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace ombrisa {

struct FileStamp {
  int64_t mtime_ns = 0;  // st_mtim in nanoseconds since 1970
  int64_t size = 0;      // st_size
  uint64_t inode = 0;    // st_ino

  bool operator==(const FileStamp&) const = default;
};

FileStamp file_stamp_of(const struct stat& st);
// false when the file's status cannot be read.
bool read_file_stamp(const std::string& path, FileStamp& stamp);
// Appends "mtime_ns\tsize\tinode" in decimal.
void append_file_stamp(std::string& out, const FileStamp& stamp);

}  // namespace ombrisa
