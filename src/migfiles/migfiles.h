// The migrated files screen: the current catalog's files seventeen at a time, in the order
// of the catalog's file set, with the details of the highlighted file, the catalog's
// figures and the tagged totals. Only the visible page is held in memory; each line keeps
// the currency that leads back to its file. Entries 0 .. iLastWinPos of the page are
// consecutive members of the set and match the Files window's text.
#pragma once

#include "catalog/schema.h"
#include "engine/dblayout.h"

inline constexpr int kMigPageLines = 17;

// One line of the page.
struct rCatAndCurr {
  kdb::currency_index rCurrency;  // the file's rCatFile currency, taken right after reading it
  rCatFileType rCatFile;          // the file's record as read
};

extern rCatAndCurr arCatAndCurr[kMigPageLines];
extern int iCurrWinPos;     // line of the highlight bar, never above iLastWinPos once drawn
extern int iLastWinPos;     // last filled line
extern char fTopOfMigList;  // 1 when line 0 holds the set's first file
extern char fEndOfMigList;  // 1 when the last filled line is known to hold its last file
extern int winMigMain, winMigDisplay, winMigStats;

// The screen (main menu: View/Search/Restore).
void MigFilesMainLoop();
// Acts on one key of the screen's table (others are ignored): 1 when the screen is to be
// left.
char MigFilesKey(unsigned uKey);
// Opens and labels the three windows: 1, or 0 (with none left open) when one cannot open.
char DisplayMigWindows();
// Closes winMigStats, winMigDisplay and winMigMain.
void ShutDownMigDisplay();
// Rebuilds the page from the current rCatFile (the last page when fewer than 17 files
// follow it) and redraws the Files window and the bar.
void CurrentMigFileList();
// The page one file forward / back; the text moves by one line.
void ScrollUpMigFileList();
void ScrollDnMigFileList();
// The bar one line up / down, moving the page at its edges.
void ScrollUp();
void ScrollDn();
// The page back / forward by up to 16 files.
void PgUpMigFileList();
void PgDnMigFileList();
// The last page with the bar on its first line.
void GotoLastMigPage();
void ShowBar();
void HideBar();
// The three parts of the statistics window.
void DisplayCatStats();
void DisplayFileStats();
void DisplayTaggedStats();

// The screen's side of the tag list: toggling the highlighted file (with its mark and the
// totals), membership of page lines, clearing with a redraw.
void AddItemToTaggedList();
void RemoveItemFromTaggedList(int iArrayPos);
void ClearMigTaggedList();
char CurrencyInTaggedList(int iArrayPos);
// 1 when the current rCatFile is on the page, its line then in *iWinPos (else unchanged).
char CurrencyInCurrentList(int* iWinPos);

// Deleting migrated files (DeleteMigTaggedItems: migfiles/migdelete.h).
// F6 on the screen: 1 when the catalog has no file left (the screen then closes).
int DeleteMigTagged();
// Main menu: Delete a file.
void DeleteFileFromCatalog();
