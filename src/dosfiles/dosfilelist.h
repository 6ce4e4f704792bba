// The file list of the DOS files screen: a directory's subdirectories and files as lines
// of name, time, date and size, with a tag column that marks the files in the DOS tag
// list. The user walks the directories and tags files until leaving with Esc.
#pragma once

#include <string>

#include "picklist/wpickstr.h"
#include "platform/dos/dos.h"

// The lines, columns from 0. Directory: name and backslash padded to 13, the six-character
// time from 13, the date MM-DD-YY from 20, "<DIR>" from 29. File: the same built for the
// name and size (size from 29, as long as it is), then shifted right by one for the tag
// column, which ShowFilesForTagging fills.
std::string DosDirLine(const dos::ffblk& ff);
std::string DosFileLine(const dos::ffblk& ff);

// The window as for wpickstr; title non-zero puts the file pattern on the top
// border; filespec: optional drive, optional directory, name pattern. Ends with Esc (error
// number 1) or an error: 2 out of memory, 23 no such directory, 24 nothing to list. The
// Dir size field of the statistics window shows the listed files' total while it runs.
void ShowFilesForTagging(int srow, int scol, int erow, int ecol, int btype, int bordattr,
                         int winattr, int barattr, int title, const char* filespec,
                         PickOpenFunc open);
