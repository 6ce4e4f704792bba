// The DOS statistics window (screen rows 21-23): the tag list's totals, the current
// drive's figures, the listed directory's size and the free space the drive would have
// once the tagged files are migrated.
#pragma once

extern int winFilesStats;  // its handle, 0 while it is closed

// Opens the window with its labels and the figures of drive iCurDrive, and from then on
// keeps its tag fields current on every change of the tag list. Returns the handle, 0
// when it cannot open. The window it opens is closed by CloseDOSStatsWindow.
int OpenDOSStatsWindow();
void CloseDOSStatsWindow();

// Every field / the tag fields and the projected free space; the window active before
// stays active. Nothing while the window is closed.
void DisplayDOSStats();
void DisplayDOSTagged();
// The listed directory's size (lDirSize) in the Dir size field, or blanks when fShow is 0.
void DisplayDirSize(int fShow);
