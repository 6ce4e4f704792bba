// The DOS statistics window. Each value is written over a blanked field of its width, so
// a shorter number never leaves digits of a longer one behind.
#include "dosfiles/dosstats.h"

#include <algorithm>
#include <cstdio>

#include "dosfiles/dostags.h"
#include "picklist/wpickstr.h"
#include "shell/textwin/textwin.h"

int winFilesStats = 0;

namespace {

constexpr int kAttr = 0x1D, kBorderAttr = 0x3E;
constexpr const char* kLabels[3] = {
    "Files tagged:           Drive Id   :            Drive used space    :",
    "Total bytes :           Drive size :            Drive free space    :",
    "Drive bytes :           Dir size   :            Projected free space:",
};

// A value too wide for its field shows as the field's largest number, never as its first
// digits (which would read as a far smaller figure).
void field(int row, int col, int width, unsigned long value) {
  unsigned long most = 1;
  for (int i = 0; i < width; ++i) most *= 10;
  char buf[24];
  std::snprintf(buf, sizeof buf, "%-*lu", width, value < most ? value : most - 1);
  wprints(row, col, kAttr, buf);
}

// Runs draw with the statistics window active, then gives the activity back. The library's
// error number is left as it was: it may be telling how a list just ended.
template <class F>
void in_stats_window(F draw) {
  if (winFilesStats == 0 || !wfindrec(winFilesStats)) return;
  int werrno = winfo.werrno;
  int before = whandle();
  wactiv(winFilesStats);
  draw();
  if (before && before != winFilesStats) wactiv(before);
  winfo.werrno = werrno;
}

void tag_fields() {
  field(0, 13, 6, static_cast<unsigned long>(iNumOfFilesTagged));
  field(1, 13, 10, lTaggedBytes);
  field(2, 13, 10, lDriveTaggedBytes);
  // What the tagged files give back frees no more than the whole drive.
  field(2, 69, 10, std::min(lDiskFreeSpace + lActualBytesInUse, lDiskTotalSpace));
}

// The screen's side of a change of the tag list.
void tags_changed(int cleared) {
  if (cleared) {
    prints(3, 1, 0x13, "               ");  // the "Compress Tag On" indicator
    // The file list on the screen shows tag marks that are gone: have it rebuilt.
    if (winPickStr && whandle() == winPickStr) kbput(key::Refresh);
  }
  DisplayDOSTagged();
}

}  // namespace

int OpenDOSStatsWindow() {
  int before = whandle();
  winFilesStats = wopen(21, 0, 23, 79, BT_NONE, kBorderAttr, kAttr);
  if (winFilesStats == 0) return 0;
  for (int row = 0; row < 3; ++row) wprints(row, 0, kAttr, kLabels[row]);
  pfnDosTagsChanged = tags_changed;
  if (before) wactiv(before);
  DisplayDOSStats();
  return winFilesStats;
}

void CloseDOSStatsWindow() {
  if (winFilesStats && wfindrec(winFilesStats)) {
    int before = whandle();
    wactiv(winFilesStats);
    wclose();
    if (before && before != winFilesStats) wactiv(before);
  }
  winFilesStats = 0;
}

void DisplayDOSStats() {
  in_stats_window([] {
    GetDiskUsedFreeStats(iCurDrive);
    char letter[2] = {static_cast<char>('@' + iCurDrive), '\0'};
    wprints(0, 36, kAttr, letter);
    field(0, 69, 10, lDiskUsedSpace);
    field(1, 36, 10, lDiskTotalSpace);
    field(1, 69, 10, lDiskFreeSpace);
    tag_fields();
  });
}

void DisplayDOSTagged() { in_stats_window(tag_fields); }

void DisplayDirSize(int fShow) {
  in_stats_window([fShow] {
    if (fShow) field(2, 36, 10, lDirSize);
    else wprints(2, 36, kAttr, "          ");
  });
}
