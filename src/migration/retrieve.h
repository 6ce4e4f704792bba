// Reading a migrated file back from its migration disks onto the hard disk, checked
// against the CRC-32 recorded when it was migrated. What it keeps true: a file that
// already has the target's name is never truncated while a backup of it can be had; the
// backup (TMP<n>.$$$ in the root of the target's drive) is put back on every failure and
// removed only once the restored file is verified and on the medium; nothing reaches the
// target before the first extent's header agrees with the catalog.
#pragma once

#include <cstddef>

// Path of the backup of the file being overwritten, "" when there is none.
extern char acTmpBkupName[80];

// The target buffer of RetrieveFileFromMIGDisk: a directory of up to 79 characters and a
// file name of up to 12, with its NUL.
inline constexpr std::size_t kTargetPathSize = 80 + 13;

// Restores the current rCatFile (its record in the global buffer) into the directory in
// pPathFilename ("C:\DOCS\", or "" for the current directory); the file name is appended
// there, so it holds the target path on return. lRetrievedBytes: bytes the run restored
// before this file, for "Total % complete" at row 5, column 18 of the active window.
// 1 when the file was restored, verified and counted; 0 after the failure was shown.
char RetrieveFileFromMIGDisk(char* pPathFilename, long lRetrievedBytes);
// Renames the file to a fresh TMP<n>.$$$ in the root of its drive, never over an existing
// file: 1 with the name in acTmpBkupName; 0 (and acTmpBkupName empty) when it failed.
char RenameToBkup(const char* pFilePath);
// Removes whatever is at pFilePath and renames the backup back to it: 1; 0 after the DOS
// error and the backup's name were shown.
char RestoreFromBkup(const char* pFilePath);
// Removes the backup: 1 when it is gone (0 after the DOS error was shown).
char DeleteBkup();
// "Total % complete" for done of the run's lTaggedBytes at row 5, column 18 of the active
// window, rounded to two decimals, except that 100.00% means every byte (99.99% until
// then); 100.00% when nothing was tagged.
void ShowRetrievedPercent(unsigned long done);
