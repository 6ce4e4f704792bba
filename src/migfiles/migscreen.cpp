// The migrated files screen: its windows, the page of 17 files kept in step with the Files
// window, the moves through the catalog's file set one member at a time, the statistics
// and the key loop. Nothing here walks the whole set: every key reads at most a page.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "dosfiles/dostags.h"
#include "engine/dbtalk.h"
#include "migfiles/migdesc.h"
#include "migfiles/migfiles.h"
#include "migfiles/migloss.h"
#include "migfiles/migsearch.h"
#include "migfiles/migtags.h"
#include "migfiles/restorerun.h"
#include "platform/dosdate.h"
#include "shell/dates.h"
#include "shell/globals.h"
#include "shell/helpcat.h"
#include "shell/prompts.h"
#include "shell/scope.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"

rCatAndCurr arCatAndCurr[kMigPageLines] = {};
int iCurrWinPos = 0;
int iLastWinPos = 0;
char fTopOfMigList = 1;
char fEndOfMigList = 0;
int winMigMain = 0, winMigDisplay = 0, winMigStats = 0;

namespace {

constexpr int kLastLine = kMigPageLines - 1;
constexpr int kLineAttr = 0x70;     // the Files window
constexpr int kStatsAttr = 0x71;    // the statistics window's text
constexpr int kLabelAttr = 0x70;
constexpr int kFrameAttr = 0x7F;
constexpr int kLineCells = 13;      // tag column and a 12-character name
constexpr char kTagMark = 0x10;

constexpr const char* kFileSet[] = {"rCatalog", "rCatFile"};

int set_find_first() { return DbSetFindFirst(kFileSet[0], kFileSet[1]); }
int set_find_last() { return DbSetFindLast(kFileSet[0], kFileSet[1]); }
int set_find_next() { return DbSetFindNext(kFileSet[0], kFileSet[1]); }
int set_find_prev() { return DbSetFindPrev(kFileSet[0], kFileSet[1]); }

// The end of the set, or a failure to report.
bool set_error(int r) { return r != kdb::kOk && r != kdb::kEnd && r != kdb::kStart && r != kdb::kNotFound; }

void report(int r) {
  KDB_errno = r;
  ReportKDBError();
}

// The file just read into rCatFile becomes entry i of the page.
void store_line(int i) {
  DbRecordGetCurrency("rCatFile", &arCatAndCurr[i].rCurrency);
  arCatAndCurr[i].rCatFile = rCatFile;
}

// Line i of the Files window: the tag column and the name, blank-padded over the line.
void write_line(int i) {
  char text[kLineCells + 1];
  std::memset(text, ' ', kLineCells);
  text[kLineCells] = '\0';
  if (CurrencyInTaggedList(i)) text[0] = kTagMark;
  const char* name = arCatAndCurr[i].rCatFile.acFileName;
  std::memcpy(text + 1, name, strnlen(name, kLineCells - 1));
  wprints(i, 0, kLineAttr, text);
}

// The screen cell of line i's first column in the Files window.
bool line_origin(int i, int& row, int& col) {
  const WREC* w = wfindrec(winMigDisplay);
  if (w == nullptr) return false;
  row = w->srow + w->border + i;
  col = w->scol + w->border;
  return true;
}

void paint_bar(int attr) {
  wactiv(winMigDisplay);
  iCurrWinPos = std::clamp(iCurrWinPos, 0, std::max(iLastWinPos, 0));
  int row = 0, col = 0;
  if (line_origin(iCurrWinPos, row, col)) setattr(row, col, attr, kLineCells);
}

// Text at a window position of the statistics window, padded to width; a longer text is
// written whole, never cut into another value.
void put_text(int row, int col, std::string_view text, int width = 0) {
  std::string s(text);
  if (static_cast<int>(s.size()) < width) s.resize(static_cast<size_t>(width), ' ');
  wprints(row, col, kStatsAttr, s.c_str());
}

void put_number(int row, int col, long long value, int width) { put_text(row, col, std::to_string(value), width); }

// Clears a row of the statistics window from col to its right edge.
void clear_from(int row, int col) {
  wtextattr(kStatsAttr);
  wgotoxy(row, col);
  wclreol();
}

// "January 05, 2026"; a date with no month (0, none) shows nothing, one with a month
// out of range shows as invalid.
std::string date_text(unsigned iDate) {
  if (iDate == 0) return "";
  const int month = dosdate::month(iDate);
  if (month < 1 || month > 12) return "(invalid date)";
  char rest[16];
  std::snprintf(rest, sizeof rest, " %02d, %04u", dosdate::day(iDate), PackedDateYear(iDate));
  return std::string(month_name(month)) + rest;
}

std::string time_text(unsigned iTime) {
  char t[8];
  IntToTime(iTime, t);
  return t;
}

// After an operation that moved the rCatFile currency elsewhere: the page again from its
// first line.
void rebuild_from_line0() {
  DbRecordUpdCurrency("rCatFile", &arCatAndCurr[0].rCurrency);
  CurrentMigFileList();
}

}  // namespace

char DisplayMigWindows() {
  winfo.werrno = 0;
  winMigMain = winMigDisplay = winMigStats = 0;
  winfo.fillch = 0xB0;
  winMigMain = wopen(5, 0, 24, 79, BT_NONE, 0x31, 0x31);
  winfo.fillch = ' ';
  if (winMigMain == 0) return 0;
  std::string legend =
      " F1=Help\xB3" "F2=Clear Tags\xB3" "F3=Restore\xB3" "F4=Search\xB3" "F5=Add Descriptions\xB3" "F6=Delete";
  legend.resize(80, ' ');
  wprints(19, 0, 0x63, legend.c_str());

  winMigDisplay = wopen(5, 1, 23, 16, BT_DOUBLE, kFrameAttr, kLineAttr);
  if (winMigDisplay == 0) {
    ShutDownMigDisplay();
    return 0;
  }
  wtitle("Files", TT_CENTER, kFrameAttr);

  winMigStats = wopen(5, 20, 23, 78, BT_DOUBLE, kFrameAttr, kStatsAttr);
  if (winMigStats == 0) {
    ShutDownMigDisplay();
    return 0;
  }
  wtitle("FILE STATISTICS", TT_CENTER, kFrameAttr);
  whline(8, 0, 57, BT_DOUBLE, kFrameAttr);
  wcenters(8, kFrameAttr, "\xB5" "CATALOG STATISTICS" "\xC6");
  whline(15, 0, 57, BT_DOUBLE, kFrameAttr);
  wvline(15, 6, 2, BT_SINGLE, kFrameAttr);
  wprintc(15, 6, kFrameAttr, 0xD1);
  wbprintc(18, 7, kFrameAttr, 0xCF);
  wprints(16, 0, kFrameAttr, "TAGGED");
  static constexpr struct { int row, col; const char* text; } kLabels[] = {
      {0, 1, "File Name    :"},
      {1, 1, "Size         :"},
      {2, 1, "Original path:"},
      {3, 1, "File date    :"},
      {4, 1, "Archive date :"},
      {5, 1, "Starting disk:      Number of disks:"},
      {6, 1, "Restored     :"},
      {7, 1, "Description  :"},
      {9, 1, "# of Files   :       Disks:      Total bytes:"},
      {10, 1, "Catalog Name :"},
      {11, 1, "Creation date:"},
      {12, 1, "Last Updated :"},
      {13, 1, "Times updated:"},
      {14, 1, "Description  :"},
      {16, 9, "Files tagged:         Total Bytes:"},
  };
  for (const auto& l : kLabels) wprints(l.row, l.col, kLabelAttr, l.text);
  return 1;
}

void ShutDownMigDisplay() {
  for (int* win : {&winMigStats, &winMigDisplay, &winMigMain}) {
    if (*win != 0 && wactiv(*win) == 0) wclose();
    *win = 0;
  }
}

void CurrentMigFileList() {
  // A second pass shows the last page when fewer than 17 files follow the start.
  for (int pass = 0; pass < 2; ++pass) {
    wactiv(winMigDisplay);
    wcclear(kLineAttr);
    fEndOfMigList = 0;
    int r = set_find_prev();
    if (r == kdb::kOk) {
      fTopOfMigList = 0;
      r = set_find_next();
    } else {
      fTopOfMigList = 1;
      r = set_find_first();
    }
    int n = 0;
    if (r == kdb::kOk) r = DbRecordGetCurrent("rCatFile", &rCatFile);
    while (r == kdb::kOk) {
      store_line(n);
      write_line(n);
      if (++n == kMigPageLines) break;
      r = DbSetGetNext(kFileSet[0], kFileSet[1], &rCatFile);
    }
    if (set_error(r)) report(r);
    if (n == kMigPageLines) {
      iLastWinPos = kLastLine;
      break;
    }
    if (fTopOfMigList || n == 0 || pass == 1) {
      // Every file of the set is on the page (or, after a failure, what could be read).
      if (n == 0) arCatAndCurr[0] = rCatAndCurr{};
      iLastWinPos = std::max(n - 1, 0);
      fEndOfMigList = 1;
      break;
    }
    set_find_last();
    for (int k = 0; k < kLastLine && set_find_prev() == kdb::kOk; ++k) {
    }
  }
  ShowBar();
}

void ScrollUpMigFileList() {
  if (fEndOfMigList) {
    iCurrWinPos = iLastWinPos;
    BeepNoGo();
    return;
  }
  wactiv(winMigDisplay);
  if (int r = DbRecordUpdCurrency("rCatFile", &arCatAndCurr[iLastWinPos].rCurrency)) return report(r);
  const int r = DbSetGetNext(kFileSet[0], kFileSet[1], &rCatFile);
  if (r == kdb::kEnd) {
    fEndOfMigList = 1;
    iCurrWinPos = iLastWinPos;
    return;
  }
  if (r != kdb::kOk) return report(r);
  fTopOfMigList = 0;
  if (iLastWinPos < kLastLine) {
    // A short page grows; nothing scrolls off.
    ++iLastWinPos;
  } else {
    std::memmove(&arCatAndCurr[0], &arCatAndCurr[1], sizeof(rCatAndCurr) * kLastLine);
    wscroll(1, D_UP);
  }
  store_line(iLastWinPos);
  write_line(iLastWinPos);
}

void ScrollDnMigFileList() {
  if (fTopOfMigList) {
    BeepNoGo();
    iCurrWinPos = 0;
    return;
  }
  wactiv(winMigDisplay);
  if (int r = DbRecordUpdCurrency("rCatFile", &arCatAndCurr[0].rCurrency)) return report(r);
  const int r = DbSetGetPrev(kFileSet[0], kFileSet[1], &rCatFile);
  if (r == kdb::kStart) {
    fTopOfMigList = 1;
    return;
  }
  if (r != kdb::kOk) return report(r);
  // Only a full page loses its last file; a short one still ends at the set's end.
  if (iLastWinPos == kLastLine) fEndOfMigList = 0;
  wscroll(1, D_DOWN);
  const int kept = std::min(iLastWinPos, kLastLine - 1);
  std::memmove(&arCatAndCurr[1], &arCatAndCurr[0], sizeof(rCatAndCurr) * static_cast<size_t>(kept + 1));
  iLastWinPos = kept + 1;
  store_line(0);
  write_line(0);
}

void ShowBar() { paint_bar(revsattr(kLineAttr)); }
void HideBar() { paint_bar(kLineAttr); }

void ScrollUp() {
  HideBar();
  if (iCurrWinPos > 0)
    --iCurrWinPos;
  else
    ScrollDnMigFileList();
  ShowBar();
}

void ScrollDn() {
  HideBar();
  if (iCurrWinPos < iLastWinPos) {
    ++iCurrWinPos;
  } else {
    iCurrWinPos = iLastWinPos;
    ScrollUpMigFileList();
  }
  ShowBar();
}

void PgUpMigFileList() {
  HideBar();
  if (fTopOfMigList) BeepNoGo();
  for (int k = 0; k < kLastLine && !fTopOfMigList; ++k) ScrollDnMigFileList();
  if (fTopOfMigList) iCurrWinPos = 0;
  ShowBar();
}

void PgDnMigFileList() {
  HideBar();
  if (fEndOfMigList) BeepNoGo();
  for (int k = 0; k < kLastLine && !fEndOfMigList; ++k) ScrollUpMigFileList();
  ShowBar();
}

void GotoLastMigPage() {
  set_find_last();
  for (int k = 0; k < kLastLine && set_find_prev() == kdb::kOk; ++k) {
  }
  iCurrWinPos = 0;
  CurrentMigFileList();
}

void DisplayCatStats() {
  wactiv(winMigStats);
  put_number(9, 15, rCatalog.uNumOfFiles, 7);
  put_number(9, 28, rCatalog.uNumOfDisks, 5);
  put_number(9, 46, rCatalog.lTotalCatBytes, 10);
  clear_from(10, 15);
  put_text(10, 15, FieldText(rCatalog.acCatName));
  clear_from(11, 15);
  put_text(11, 15, date_text(rCatalog.iCreationDate));
  clear_from(12, 15);
  put_text(12, 15, date_text(rCatalog.iLastUpDate));
  put_number(13, 15, rCatalog.uNumTimesUpdated, 6);
  put_text(14, 15, FieldText(rCatalog.acCatDescription), 40);
}

void DisplayFileStats() {
  wactiv(winMigStats);
  const rCatFileType& f = arCatAndCurr[std::clamp(iCurrWinPos, 0, kLastLine)].rCatFile;
  put_text(0, 15, FieldText(f.acFileName), 12);
  put_number(1, 15, f.lFileSize, 11);
  clear_from(2, 15);
  put_text(2, 15, FieldText(f.acOrgPath));
  clear_from(3, 15);
  put_text(3, 15, time_text(f.iFileTime), 6);
  put_text(3, 26, date_text(f.iFileDate));
  clear_from(4, 15);
  put_text(4, 15, time_text(f.iFileArchTime), 6);
  put_text(4, 26, date_text(f.iFileArchDate));
  put_number(5, 15, f.iStartingDisk, 6);
  put_number(5, 37, f.iNumOfDisks, 6);
  put_number(6, 15, f.iNumTimesRetrieved, 6);
  clear_from(7, 15);
  put_text(7, 15, FieldText(f.acFileDescription), 40);
}

void DisplayTaggedStats() {
  wactiv(winMigStats);
  put_number(16, 22, iNumOfFilesTagged, 9);
  put_text(16, 43, std::to_string(lTaggedBytes), 14);
}

char MigFilesKey(unsigned uKey) {
  switch (uKey) {
    case key::Esc:
      return !fFilesTagged || VerifyYN(0, "You have files Tagged.\nAre you sure you want to leave?");
    case key::Enter:
      AddItemToTaggedList();
      DisplayFileStats();
      break;
    case key::Space:
      AddItemToTaggedList();
      ScrollDn();
      DisplayFileStats();
      break;
    case key::Down:
      ScrollDn();
      DisplayFileStats();
      break;
    case key::Up:
      ScrollUp();
      DisplayFileStats();
      break;
    case key::PgDn:
      PgDnMigFileList();
      DisplayFileStats();
      break;
    case key::PgUp:
      PgUpMigFileList();
      DisplayFileStats();
      break;
    case key::Home:
      iCurrWinPos = 0;
      set_find_first();
      CurrentMigFileList();
      DisplayFileStats();
      break;
    case key::End:
      GotoLastMigPage();
      DisplayFileStats();
      break;
    case key::F2:
      if (fFilesTagged && VerifyYN(1, "Please confirm. You wish to clear current tags?")) {
        ClearMigTaggedList();
        DisplayTaggedStats();
        DisplayFileStats();
      }
      break;
    case key::F3:
      RestoreTaggedFiles();
      rebuild_from_line0();
      DisplayFileStats();
      break;
    case key::F4:
      MigListSearch();
      DisplayFileStats();
      break;
    case key::F5:
      AddMigDescMenu();
      rebuild_from_line0();
      DisplayFileStats();
      break;
    case key::F6:
      return DeleteMigTagged() == 1 ? 1 : 0;
    case key::F7:
      TagDiskFiles();
      break;
    default:
      break;
  }
  return 0;
}

void MigFilesMainLoop() {
  hidecur();
  if (!DisplayMigWindows()) return;
  iCurrWinPos = 0;
  // Whatever a previous screen left, the list starts empty.
  FreeMigTaggedList();
  fTopOfMigList = 1;
  if (!fCatalogPicked) {
    VerifyCR("No active catalog");
    ShutDownMigDisplay();
    return;
  }
  KDB_errno = set_find_first();
  if (KDB_errno != kdb::kOk) {
    if (KDB_errno == kdb::kNotFound)
      VerifyCR("This catalog is empty");
    else
      ReportKDBError();
    ShutDownMigDisplay();
    return;
  }

  whelppcat(help::MigratedFiles);
  ScopeExit pop_help([] { whelpop(); });
  CurrentMigFileList();
  DisplayCatStats();
  DisplayTaggedStats();
  DisplayFileStats();
  ShowBar();

  for (;;) {
    // Type-ahead is dropped: each key acts on the screen as the user saw it.
    kbclear();
    if (MigFilesKey(getxch())) break;
  }
  // The page is not redrawn: the screen closes.
  FreeMigTaggedList();
  ShutDownMigDisplay();
}
