// The directory tree of one drive: read depth first into raw lines, turned into display
// lines with box characters, and walked in a window that picks a directory. The tree is
// kept between visits (fDirsRead) until the user changes drive.
#pragma once

#include <cstddef>

// One raw tree line while the tree is read.
struct rDirNameType {
  char* DName;            // heap copy of the line
  rDirNameType* NxtDir;   // next line, null at the end
};

extern rDirNameType* pBeginDirList;  // first raw line, null when none
extern rDirNameType* pDir;           // append point while reading
extern char dirline[255];            // the line being built
// The finished display lines followed by a null entry; null when the drive has no
// subdirectory.
extern char** apDirDisplay;
extern char fDirsRead;   // 1 while apDirDisplay holds the tree of iCurDrive
extern int winDirs;      // the tree window
extern int iCurDrive;    // drive of the DOS files screen, 1 = A: (kept with the tag list)

// Geometry of a tree line: every directory has a cell of 14 columns; names start at
// column 4 + 14 x (depth - 1). The display shows at most 76 columns of a line.
inline constexpr int kTreeCell = 14;
inline constexpr int kTreeShown = 76;
// The longest relative path the reader walks (".\DIR\..."), as DOS bounds a path.
inline constexpr size_t kTreePathMax = 66;
// A picked search path: drive, colon, path from the root, "\*.*", and the terminator.
inline constexpr size_t kDirPathLen = 80;

// Reads the tree of drive iDrvId (1 = A:) into the raw list. 0 success, 1 the current
// directory cannot be read (or memory ran out; errno says which), 2 the drive cannot be
// selected. The current drive and directory are put back; the scanned drive is left at
// its root.
int GetDirNames(int iDrvId);
// The recursive reader below GetDirNames: 0, or -1 (ENOMEM) when a line cannot be kept.
int do_dir(const char* path);
// Turns the raw list into apDirDisplay and frees it. 1 success (also for an empty tree,
// apDirDisplay then null), 0 out of memory (reported).
char CreateDirDisplay();
void FreeDirList();
void FreeDirDisplay();

// Runs the tree window over page (apDirDisplay). iLvl, iRow and startline carry the cursor
// column, the cursor row and the first shown line in and, with fUnlink 1, out; fUnlink 1
// leaves both windows drawn (unlinked), 0 closes them. Returns 0 (a directory picked: acPath
// holds "X:\DIR\*.*"; or Esc: acPath empty and the error number 1), 3 (Alt-D: the tree is
// forgotten), -1 (the window cannot be built; the library's error number says why).
int DisplayDirs(int srow, int scol, int erow, int ecol, int btype, int bordattr, int winattr,
                char** page, char (&acPath)[kDirPathLen], int* iLvl, int* iRow, int* startline,
                char fUnlink);
