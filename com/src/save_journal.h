// Hidden files of saves cut short by a crash. A save writes its bytes to a
// hidden file beside its target (file_save.cpp); a process killed meanwhile
// leaves that file behind. Each hidden file is named after the process that
// writes it (boot, pid namespace, pid and start time), and before a process
// makes the first one in a folder it notes the folder in a journal of its
// own. A later start reads the journals of processes no longer running and
// removes, in the folders they name, the regular files of this user named
// after those processes: nothing else is ever removed.
#pragma once

#include <cstddef>
#include <string>

namespace kel_saves {

// Writes all `size` bytes; false with errno set (EIO for a write that took
// none).
bool write_all(int fd, const void* data, size_t size);
// Flushes the folder's entry list, so that a file made or renamed there
// outlives a crash.
void flush_folder(const std::string& folder);

// The name prefix of this process's hidden files: ".halv-save-<writer>-", or
// ".halv-save-" alone where the process cannot be named (no /proc), whose
// files a start then never removes.
const std::string& hidden_prefix();

// Notes `folder` in this process's journal, flushed to the disk, before the
// first hidden file is made there. Without a journal folder (no host set
// one) nothing is noted.
void note_folder(const std::string& folder);

}  // namespace kel_saves
