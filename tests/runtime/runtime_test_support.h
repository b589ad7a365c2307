// Small fixtures shared by the runtime tests.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ombrisa {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "halv_rt_XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    path_ = made ? std::filesystem::canonical(made).string() : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

  // Writes a file (creating its folders) and returns its full path.
  std::string write(const std::string& relative, const std::string& content) const {
    std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::string mkdir(const std::string& relative) const {
    std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p);
    return p.string();
  }

private:
  std::string path_;
};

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

}  // namespace ombrisa
