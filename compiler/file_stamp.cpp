/*
 * Builds a file's stamp from stat and writes it as the tab-separated text that content hashes are
 * made from.
 */
#include "compiler/file_stamp.h"

#include <cinttypes>
#include <cstdio>

namespace ombrisa {

FileStamp file_stamp_of(const struct stat& st) {
  FileStamp stamp;
  // Seconds are scaled to nanoseconds and the nanosecond part is added: 5 s and 7 ns give
  // 5000000007.
  stamp.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(st.st_mtim.tv_nsec);
  stamp.size = static_cast<int64_t>(st.st_size);
  stamp.inode = static_cast<uint64_t>(st.st_ino);
  return stamp;
}

bool read_file_stamp(const std::string& path, FileStamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  stamp = file_stamp_of(st);
  return true;
}

void append_file_stamp(std::string& out, const FileStamp& stamp) {
  char text[80];
  // Three 64-bit decimals and two tabs fit in 80 bytes, so n is the full length written.
  const int n = std::snprintf(text, sizeof text, "%" PRId64 "\t%" PRId64 "\t%" PRIu64, stamp.mtime_ns, stamp.size,
                              stamp.inode);
  out.append(text, static_cast<size_t>(n));
}

}  // namespace ombrisa
