// Directory browsers over the string pick list: wpickfile chooses one file, and the DOS
// files screen's tagging list (ShowFilesForTagging, in dosfiles) is built from the same
// pieces. Each browser keeps its state in its own rPickDir, so a browser opened while
// another is up (the disk view inside disk preparation) leaves the outer one intact. The
// process's current drive and directories are the same after a call as before it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "picklist/wpickstr.h"
#include "platform/dos/dos.h"

// Buffer sizes of the paths (the longest text plus its terminator).
inline constexpr size_t kPickPathSize = 81;

// One browser's state.
struct rPickDir {
  int gtitle;                      // non-zero: fspec goes on the top border
  PickOpenFunc gopen;              // the caller's open function
  int save_drive;                  // the current drive at the start
  char pattern[13];                // the name pattern of the file pattern
  char search_path[kPickPathSize]; // the directory listed, ending with a backslash
  char fspec[kPickPathSize + 12];  // search_path + pattern, upper case
  char dspec[kPickPathSize + 12];  // search_path + "*.*"
  int fTruncated;                  // the last listing had more entries than it shows
};

// The entries of one listing: directories first (ndirs of them), then files; ptrs is the
// null-ended array the pick list reads.
struct rPickEntries {
  std::vector<std::string> lines;
  size_t ndirs = 0;
  std::vector<char*> ptrs;
};

// Makes the text of one entry from what the directory search found.
using PickLineFunc = std::string (*)(const dos::ffblk& ff);

// A browser's start: its title flag and open function, and the file pattern
// resolved into pattern and search_path, the current drive and directory left as they
// were. Returns 0, or the error number (also the library's): notfound when the directory
// does not exist or the pattern cannot be used.
int PickDirStart(rPickDir* p, const char* filespec, int title, PickOpenFunc open, int notfound);
// Lists search_path: directories (dirline) then files matching the pattern (fileline), at
// most winfo.maxfiles entries in all. Returns 0; W_ALLOCERR; or 24 when the first listing
// (firstlisting set) found neither a directory nor a file.
int PickDirRead(rPickDir* p, int firstlisting, PickLineFunc dirline, PickLineFunc fileline,
                rPickEntries* out);
// Builds out->ptrs from out->lines.
void PickEntriesSeal(rPickEntries* out);
// Follows a chosen directory entry ("..\" up, ".\" stays, a name goes down). False when
// the path would grow past what the specifications hold (a refusal beep sounded).
bool PickDirEnter(rPickDir* p, const char* entry);
// Makes p the browser whose title and open function disp_title serves while its list
// runs; returns the one served before, to be put back when the list returns.
rPickDir* PickDirServe(rPickDir* p);
// The open function handed to the pick lists: fspec centred on the top border when the
// title flag is set, a note on the bottom border when the listing was cut short, then the
// caller's open function.
void disp_title();

// Chooses a file. filespec: optional drive, optional directory, name pattern ("A:*.*").
// Returns the full path of the file chosen (in a buffer that the next call overwrites), or
// null: error number 1 after Esc, 2 out of memory, 24 nothing to list, 26 no such
// directory.
char* wpickfile(int srow, int scol, int erow, int ecol, int btype, int bordattr, int winattr,
                int barattr, int title, const char* filespec, PickOpenFunc open);
