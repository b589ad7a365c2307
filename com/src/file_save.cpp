// Saving a whole file for a component or the runtime: the bytes go to a hidden
// file beside the target, are flushed to the disk, then take the target's
// name in one rename, so that a full disk or a crash never leaves the target
// cut short. And the error a script sees when that fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "kel.h"
#include "save_journal.h"

namespace {

using kel_saves::flush_folder;
using kel_saves::write_all;

// Links followed from the target before giving up, as the kernel's bound.
constexpr int kMaxLinks = 40;
// Hidden names tried for the temporary file before giving up.
constexpr int kTempNameTries = 16;

// The folder part of `path` ("." for a bare name).
std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The file a symbolic link at `path` names, followed link by link, so that a
// save replaces the file the link names and keeps the link; `path` itself
// when it is no link. False (errno set) for a loop.
bool follow_links(std::string& path) {
  for (int links = 0;; ++links) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (links == kMaxLinks) {
      errno = ELOOP;
      return false;
    }
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return false;
    target.resize(static_cast<size_t>(n));
    path = target.front() == '/' ? target : folder_of(path) + "/" + target;
  }
}

// Closes `fd` keeping the errno of an earlier failure.
void close_keeping_errno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

// The old way, for a folder nobody may add a file to: the target written in
// place (cut short if the disk fills), flushed.
int write_in_place(const std::string& path, const void* data, size_t size, bool replace, bool follow,
                   unsigned int new_mode) {
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL) | (follow ? 0 : O_NOFOLLOW),
                        static_cast<mode_t>(new_mode));
  if (fd < 0) return errno;
  if (!write_all(fd, data, size) || ::fsync(fd) != 0) {
    close_keeping_errno(fd);
    return errno;
  }
  return ::close(fd) == 0 ? 0 : errno;
}

// A new hidden file in `folder` opened for writing, its name in `name`; -1
// with errno set when none could be made.
int open_hidden_file(const std::string& folder, unsigned int mode, std::string& name) {
  std::random_device seed;
  std::mt19937_64 pick(seed());
  for (int tries = 0; tries < kTempNameTries; ++tries) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(pick()));
    name = folder + "/" + kel_saves::hidden_prefix() + suffix;
    // Created with the mode a new target would get, the umask applied.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Moves `from` to `to`; without `replace`, fails with EEXIST rather than
// replace a file that appeared at `to` meanwhile.
int move_into_place(const std::string& from, const std::string& to, bool replace) {
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the exclusive rename: a hard link refuses an
  // existing name as well.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

int save_whole(const char* path_text, const void* data, size_t size, bool replace, bool follow,
               unsigned int new_mode) {
  std::string path(path_text);
  if (follow && !follow_links(path)) return errno;
  struct stat old;
  const bool found = (follow ? ::stat(path.c_str(), &old) : ::lstat(path.c_str(), &old)) == 0;
  if (!found && errno != ENOENT) return errno;
  if (found && !replace) return EEXIST;
  if (found && S_ISDIR(old.st_mode)) return EISDIR;
  // A link not followed is replaced by a new file.
  const bool exists = found && !S_ISLNK(old.st_mode);
  // A device or a pipe takes the bytes as it always did.
  if (exists && !S_ISREG(old.st_mode)) return write_in_place(path, data, size, replace, follow, new_mode);
  // A file its owner made read-only stays so, though the folder would let a
  // rename replace it.
  if (exists && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;

  const std::string folder = folder_of(path);
  kel_saves::note_folder(folder);  // before the hidden file exists, so a crash after it leaves it findable
  std::string temp;
  const int fd = open_hidden_file(folder, new_mode, temp);
  if (fd < 0) {
    const int error = errno;
    // A folder we may not add to (a file the operator made writable in a
    // read-only folder) is written in place, as before.
    if (error == EACCES || error == EPERM || error == EROFS)
      return write_in_place(path, data, size, replace, follow, new_mode);
    return error;
  }
  int error = 0;
  if (exists && ::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  if (!error && !write_all(fd, data, size)) error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (!error) error = move_into_place(temp, path, replace);
  if (error) {
    ::unlink(temp.c_str());
    return error;
  }
  flush_folder(folder);
  return 0;
}

struct FileErrorText {
  int error;
  WORD number;
  const char* text;
};

// The script's error for a save that failed, by the system's cause; any other
// cause is error 75 with the system's own text.
const FileErrorText kFileErrors[] = {
    {ENOSPC, 61, "Disk full"},        {EDQUOT, 61, "Disk full"},           {EACCES, 70, "Permission denied"},
    {EPERM, 70, "Permission denied"}, {EEXIST, 58, "File already exists"}, {ENOENT, 76, "Path not found"},
    {ENOTDIR, 76, "Path not found"},
};
constexpr WORD kOtherFileError = 75;
// The HRESULT of a full disk, for a caller without an error record.
constexpr HRESULT kMediumFull = static_cast<HRESULT>(0x80030070u);

}  // namespace

extern "C" {

int SaveFileWhole(const char* path, const void* data, size_t size, int flags, unsigned int new_mode) {
  if (!path || !*path || (size && !data)) return EINVAL;
  try {
    return save_whole(path, data, size, (flags & kel::kSaveReplace) != 0, (flags & kel::kSaveOwnLink) == 0,
                      new_mode);
  } catch (...) {
    return ENOMEM;
  }
}

HRESULT FileSaveError(EXCEPINFO* info, const wchar_t* source, int error, const char* path) {
  WORD number = kOtherFileError;
  const char* cause = nullptr;
  for (const FileErrorText& row : kFileErrors)
    if (row.error == error) {
      number = row.number;
      cause = row.text;
    }
  if (!info) return number == 61 ? kMediumFull : number == 70 ? E_ACCESSDENIED : E_FAIL;
  char reason[128];
  if (!cause) cause = strerror_r(error, reason, sizeof reason);
  const std::string text = std::string(cause) + ": " + (path ? path : "");
  ExcepinfoClear(info);
  info->wCode = number;
  info->bstrSource = source ? SysAllocString(source) : nullptr;
  info->bstrDescription = _bstr_t(text.c_str()).Detach();
  info->scode = E_FAIL;
  return DISP_E_EXCEPTION;
}

}  // extern "C"
