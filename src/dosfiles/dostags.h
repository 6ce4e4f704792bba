// The DOS tag list: the hard-disk files tagged on the DOS files screen for migration or
// compression, in the order of tagging, with the running totals the statistics window
// shows. Plain data: nothing here draws; the screen that shows the figures is told of
// every change through pfnDosTagsChanged.
#pragma once

// One tagged file.
struct rDosFilesList {
  char acPathFilename[80];       // "X:\DIR\NAME.EXT" as the directory search gives it
  char fInCompressList;          // 1: tagged while compress tagging was on
  unsigned long lFileSize;       // the size it had when tagged; untagging takes this off
  rDosFilesList* pNxtFilename;   // next entry, null at the end
};

extern rDosFilesList* pBeginDosFiles;  // the list, null when empty
// These three also serve the migrated-file tag list (the two screens never run together).
extern char fFilesTagged;              // 1 while a list is not empty
extern int iNumOfFilesTagged;
extern unsigned long lTaggedBytes;     // sizes of every entry, every drive
extern char fTaggingForCompress;       // new entries join the compression list
extern unsigned long lDriveTaggedBytes;  // sizes of the entries on the current drive
extern unsigned long lActualBytesInUse;  // the clusters those entries take
extern unsigned long lDiskTotalSpace, lDiskUsedSpace, lDiskFreeSpace;
extern unsigned iUnitSize;             // bytes per cluster of the current drive
extern unsigned long lDirSize;         // the listed directory's files (the file list's)
extern int iCurDrive;                  // the DOS files screen's drive, 1 = A: (0 none yet)

// Called after every toggle (fCleared 0) and when the list is cleared (1), when set.
extern void (*pfnDosTagsChanged)(int fCleared);

// Results of AddDosFileToList.
inline constexpr int kTagNoMemory = 0, kTagDone = 1, kTagRefused = 2;

// Toggles one file: the path is searchpath (ending with a backslash) followed by filename
// from its second character up to its first blank; filename's first character (the tag
// column of a file line) becomes the tag mark 0x10 or a blank. kTagRefused, with nothing
// changed, when the path would not survive as an entry: longer than an entry holds, or
// with a blank inside the directory (the name would be cut into another file's).
int AddDosFileToList(const char* searchpath, char* filename);
// 1 when the file named by probe (up to its first blank) is in the list, whole name.
char DosFileInTagList(const char* pPathFilename);
// iDrvId a drive letter, 0 every drive: recomputes lActualBytesInUse for those entries
// with the iUnitSize in force and returns the sum of their sizes.
unsigned long SumDriveTaggedFiles(int iDrvId);
// Empties the list and its totals, and compress tagging ends.
void ClearDOSTags();
// iDrvId 0 the current drive, 1 A:...: sets the disk figures and iUnitSize (all 0 when the
// drive cannot tell).
void GetDiskUsedFreeStats(int iDrvId);
// Length of the file named up to the first blank of pPathFilename; 0 when it cannot be
// opened.
long FileSize(const char* pPathFilename);
// A size rounded to the clusters it takes: (size div unit) x unit + unit; the size itself
// when the unit is unknown (0).
unsigned long UnitRoundedSize(unsigned long size);
