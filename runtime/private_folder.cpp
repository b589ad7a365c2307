/*
 * Creates or checks folders, and opens files, only when they belong to the effective user and
 * neither group nor others may write them.
 */
#include "runtime/private_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ombrisa {

namespace {

bool ours_alone(const struct stat& st) {
  return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool own_private_folder(const std::string& folder) {
  if (folder.empty()) return false;
  // An existing path of any kind gets past mkdir; lstat then describes a link itself rather than
  // its target, so a link fails S_ISDIR.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && ours_alone(st);
}

int open_own_file(const std::string& path, struct stat* st) {
  // Non-blocking so that a FIFO put in its place cannot hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || !ours_alone(*st)) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace ombrisa
