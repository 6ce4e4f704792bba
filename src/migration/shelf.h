// Migration disk files found on the host, outside any drive: on the shelf of simulated
// diskettes (<home>/diskettes/NAME/) and in folders named on the command line (a mount
// point, or a folder of copied disk files). Inside a folder nothing is followed: a link,
// whether to a file or to a folder, is passed over, so no read leaves the folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One migration disk file, open for reading; or, with fd -1, one found but not opened
// (error says why: ELOOP for a link, EINVAL for no regular file, or the host's own).
struct MigDiskFile {
  unsigned disk;     // its number, from its name "NNN.DDD"
  int fd;
  int64_t size;      // its length when it was opened
  std::string path;  // host path, for messages
  int error;
};

// The folders of the shelf's diskettes, as host paths ending with '/': real folders only,
// in name order. An absent shelf has none. 0, or -1 with errno when the shelf cannot be read.
int ShelfDisketteFolders(const std::string& home, std::vector<std::string>* out);

// Appends the migration disk files of catalog acCatNum in folder (regular files named
// NNN.DDD with digits, no links), opened read-only, in name order. With follow_folder
// false the folder itself must be no link either (a shelf's diskette). 0, or -1 with errno
// when the folder cannot be opened or read (files already appended stay open).
int FindMigDiskFiles(const std::string& folder, bool follow_folder, const char* acCatNum,
                     std::vector<MigDiskFile>* out);

// Closes every file of the list and empties it.
void CloseMigDiskFiles(std::vector<MigDiskFile>* files);
