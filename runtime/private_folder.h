// Folders and files of the server's own (the disk template cache, the session
// file): whoever else could write them could plant what the server then
// takes for its own.
#pragma once

#include <sys/stat.h>

#include <string>

namespace ombrisa {

// Makes the folder (mode 0700, the last level only) when it is missing. True
// when it is then a real folder (no link) of this user that neither group
// nor others may write.
bool own_private_folder(const std::string& folder);

// Opens a file of the server's own for reading, never through a symbolic
// link: -1 (errno set) unless it is a regular file of this user that
// neither group nor others may write (EPERM then). `st` gets its status.
int open_own_file(const std::string& path, struct stat* st);

}  // namespace ombrisa
