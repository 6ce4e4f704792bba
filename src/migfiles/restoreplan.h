// The restore plan: before F3 asks for its first diskette, the diskettes the run will ask
// for, in the order it will ask, with the files and bytes it reads from each. It reads the
// tag list the run has just put in restore order, so it is the run's own order; it reads
// the catalog only.
#pragma once

#include <string>
#include <vector>

// One file of the tag list: its extents' diskettes and the file bytes each holds.
struct RestoreFile {
  std::string name;
  long long lSize;
  std::vector<std::pair<std::string, long long>> extents;  // disk key, data bytes
};

// One time the run asks for a diskette (the same diskette can be asked for again, when a
// file that continues elsewhere comes between).
struct RestoreVisit {
  std::string acDiskKey;
  int iFiles = 0;
  long long lBytes = 0;
  bool fAgain = false;  // asked for earlier in the run too
  // The diskette's last verification verdict, from the ledger of verified diskettes once
  // that ledger exists; empty until then, and the lines show none.
  std::string verdict;
};

// The files of the tag list in its order, read from the catalog: 0, or the engine result
// that stopped it. Moves the rCatFile and rDiskMap currencies.
int ReadRestoreFiles(std::vector<RestoreFile>* out);
// The diskettes in the order the run asks for them, the drive taken to be empty at the
// start and each file restored in turn; files without extents need none.
std::vector<RestoreVisit> RestoreVisits(const std::vector<RestoreFile>& files);
// The plan's lines, the total last ("3 diskettes, 37 files, 12,345,678 bytes").
std::vector<std::string> RestorePlanLines(const std::vector<RestoreVisit>& visits,
                                          const std::vector<RestoreFile>& files);
// The plan window over the tag list as it stands: 1 when the user starts the run (Enter),
// 0 when he leaves it (Esc) or the catalog could not be read (reported).
char RestorePlanAccepted();
