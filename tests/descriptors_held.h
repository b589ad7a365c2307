// Holds every file descriptor a test process may still open, to see what a
// reader of files does when the process runs out of them.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

// While it lives, the process can open no further descriptor (open fails
// with EMFILE): its soft limit is lowered to the descriptors it holds and the
// gaps below are filled. Only for a test that starts no other thread meanwhile.
class DescriptorsHeld {
public:
  DescriptorsHeld() {
    if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    int highest = 2;
    if (DIR* folder = ::opendir("/proc/self/fd")) {
      while (const dirent* entry = ::readdir(folder))
        if (entry->d_name[0] != '.') highest = std::max(highest, std::atoi(entry->d_name));
      ::closedir(folder);
    }
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(highest) + 1;
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return;
    lowered_ = true;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
  }
  ~DescriptorsHeld() {
    for (int fd : held_) ::close(fd);
    if (lowered_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorsHeld(const DescriptorsHeld&) = delete;
  DescriptorsHeld& operator=(const DescriptorsHeld&) = delete;

  // Whether an open now fails for want of descriptors.
  bool holding() const {
    if (!lowered_) return false;
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == EMFILE;
    ::close(fd);
    return false;
  }

private:
  rlimit saved_{};
  bool lowered_ = false;
  std::vector<int> held_;
};
