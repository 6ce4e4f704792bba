// Reading a migrated file back from its migration disks onto the hard disk, checked
// against the CRC-32 recorded when it was migrated. What it keeps true: the target's name
// holds the earlier file or the whole verified copy at every instant (the data go into a
// scratch copy beside it, which takes its place in one step, keeping the host name of the
// file it replaces); the earlier file is kept as its backup (TMP<n>.$$$ in the root of the
// target's drive) until the copy in its place is on the medium; nothing reaches the hard
// disk before the first extent's header agrees with the catalog; every scratch copy and
// backup is named in the record of restores in progress (restorelog.h) before it exists.
#pragma once

#include <cstddef>

#include "engine/dbtalk.h"

// Path of the backup of the file being overwritten, "" when there is none (in a grouped
// run, the last one made).
extern char acTmpBkupName[80];
// Set by the restore run while it holds the durability points (dos::defer_commits on): a
// verified copy is closed with its commit deferred and waits as its scratch file for the
// next RestorePoint. Off, each file is in its place and durable when its retrieval returns.
extern char fGroupedRestore;
// When the copies waiting are made durable and put in place: after this many files, bytes
// or seconds since the last point, and always at the end of the run. A group of files
// closes only once min_seconds have passed as well: 32 small files are restored in a few
// milliseconds, and a point (a sync of the drive, the renames and the folders' syncs)
// costs about as much again.
struct RestoreGrouping {
  int files = 32;
  unsigned long long bytes = 64ull << 20;
  double seconds = 2.0;
  double min_seconds = 0.05;
};
extern RestoreGrouping gRestoreGrouping;

// The target buffer of RetrieveFileFromMIGDisk: a directory of up to 79 characters and a
// file name of up to 12, with its NUL.
inline constexpr std::size_t kTargetPathSize = 80 + 13;

// Restores the current rCatFile (its record in the global buffer) into the directory in
// pPathFilename ("C:\DOCS\", or "" for the current directory); the file name is appended
// there, so it holds the target path on return. lRetrievedBytes: bytes the run restored
// before this file, for "Total % complete" at row 5, column 18 of the active window.
// 1 when the file was restored, verified and counted; 0 after the failure was shown.
char RetrieveFileFromMIGDisk(char* pPathFilename, long lRetrievedBytes);
// In a grouped run the migration disk file of the diskette in the drive stays open from
// one file to the next (each read through it checked against the diskette it was opened
// on): closed before another diskette is asked for, after a file that failed, and here,
// which the run calls before anything else may ask for a diskette and at its end.
void ReleaseRestoreDisk();
// The durability point: the copies waiting and their folders committed together, each put
// in its target's place (the earlier file kept as its backup), the folders committed again,
// and only then the backups removed and the retrievals counted. 1; 0 after each failure
// was shown (a copy that could not be placed is dropped, its target as it was).
char RestorePoint();
// Whether the copies waiting fill a group (gRestoreGrouping).
bool RestoreGroupIsFull();
// Renames the file to a fresh TMP<n>.$$$ in the root of its drive, never over an existing
// file: 1 with the name in acTmpBkupName; 0 (and acTmpBkupName empty) when it failed.
char RenameToBkup(const char* pFilePath);
// Puts the backup back in one step over whatever is at pFilePath (whose host name stays):
// 1; 0 after the DOS error and the backup's name were shown.
char RestoreFromBkup(const char* pFilePath);
// Removes the backup: 1 when it is gone (0 after the DOS error was shown).
char DeleteBkup();
// "Total % complete" for done of the run's lTaggedBytes at row 5, column 18 of the active
// window, rounded to two decimals, except that 100.00% means every byte (99.99% until
// then); 100.00% when nothing was tagged.
void ShowRetrievedPercent(unsigned long done);
