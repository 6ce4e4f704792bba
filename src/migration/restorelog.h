// The record of restores in progress, kestrane.rst in the program's home: the folders a
// restore makes its scratch copies in and the backups it is about to make, written before
// either can exist, so that whatever a restore cut short leaves on the hard disk is found
// and named to the user at the next start, once. The record goes when the restore ends.
//
// The record is text, one entry a line, at most kMaxRestoreLog bytes:
//   kestrane restores 1           first line
//   F <folder>                    scratch copies KR<n>.$$$ may lie in this folder
//   B <backup> <target>           the backup holds, or is about to hold, the earlier target
// Folders and files are canonical DOS paths ("C:\DATA", "C:\TMP3.$$$"); DOS names hold no
// blank, so a blank separates them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr std::size_t kMaxRestoreLog = 1 << 20;
// The scratch copy of a file being restored: "KR" and six digits, extension "$$$".
inline constexpr const char* kScratchPattern = "KR??????.$$$";

struct RestoreLog {
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, std::string>> backups;  // backup, target
};

// Reads the record's text: 1 with its entries; 0 when it is not a record (a wrong first
// line, an unknown or malformed entry, a path that is no DOS path), entries then left out.
char ParseRestoreLog(std::string_view text, RestoreLog* out);
std::string FormatRestoreLog(const RestoreLog& log);

// The folder is named in the record before a scratch copy is made in it (written only when
// it is new to this restore). 1; 0 after the failure to write the record was shown, once a
// restore.
char RestoreLogFolder(const std::string& folder);
// The backups about to be made, with their targets, replace those the record named.
char RestoreLogBackups(const std::vector<std::pair<std::string, std::string>>& backups);
// The restore is over, its leftovers gone or named to the user: the record goes.
void RestoreLogDone();

// What an interrupted restore left, one line pair each: the path and what it holds.
struct RestoreLeftover {
  std::string path;
  std::string what;
};
// The leftovers the record names that are still there; damaged is set when the record
// could not be read whole.
std::vector<RestoreLeftover> FindRestoreLeftovers(bool* damaged);
// At start-up: when the record is there, the user is told what it names that is still on
// the hard disk, and the record goes.
void ReportRestoreLeftovers();
