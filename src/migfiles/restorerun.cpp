// The restore run (see restorerun.h). Each file is read back by RetrieveFileFromMIGDisk,
// which reports its own failures; the run only asks whether to go on. The target path
// buffer holds a directory of 79 characters and a file name beside it.
#include "migfiles/restorerun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "catalog/schema.h"
#include "dosfiles/dirtree.h"
#include "dosfiles/dosscreen.h"
#include "dosfiles/dostags.h"
#include "engine/dbtalk.h"
#include "migfiles/migfiles.h"
#include "migfiles/restoreplan.h"
#include "migration/migdisk.h"
#include "migration/restorelog.h"
#include "migration/retrieve.h"
#include "platform/dos/dos.h"
#include "shell/globals.h"
#include "shell/helpcat.h"
#include "shell/prompts.h"
#include "shell/scope.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"
#include "shell/textwin/wmenu.h"

namespace {

// Tail of the list AddToSortedList is building, so that a node is appended without walking the
// list. It means something only after a call with fFirstTime set.
rCurrencyList* pLastSortedItem = nullptr;

// The values double as the menu's item tags. They start at 1 because choose_target returns 0 for a
// run given up.
enum Dest { kOriginal = 1, kCurrent = 2, kPromptEach = 3, kPromptAll = 4 };

constexpr int kStatusAttr = 0x30, kLabelAttr = 0x31;

// Frees the nodes only. Unlike FreeMigTaggedList it leaves pBeginCurrencyList and the counters
// alone, so the sort can drop the old nodes while the totals stay true for the copies.
void free_list(rCurrencyList* p) {
  while (p != nullptr) {
    rCurrencyList* next = p->pNxtCurrency;
    delete p;
    p = next;
  }
}

// The status window, labelled: its handle, or 0 after the report.
int open_status() {
  int win = wCopen(61, 13, BT_DOUBLE, 0x3F, kStatusAttr);
  if (win == 0) {
    ReportCXLError();
    return 0;
  }
  wshadow(0x08);
  wtitle("File Retrieval Status", TT_LEFT, 0x3F);
  wprints(1, 1, kLabelAttr, "Number of files to retrieve:");
  wprints(2, 1, kLabelAttr, "Remaining files            :");
  whline(3, 1, 57, BT_SINGLE, 0x38);
  wprints(4, 1, kLabelAttr, "Total byte count:");
  wprints(5, 1, kLabelAttr, "Total % complete:0");
  whline(6, 1, 57, BT_SINGLE, 0x38);
  wprints(7, 1, kLabelAttr, "Current file    :");
  wprints(8, 1, kLabelAttr, "Size            :");
  wprints(9, 1, kLabelAttr, "Target directory:");
  return win;
}

// Text at a field of the status window, the rest of its row cleared.
void field(int row, int col, const char* text) {
  wtextattr(kStatusAttr);
  wgotoxy(row, col);
  wclreol();
  wputs(text);
}

// The target choice: its tag, or 0 when the user gave the run up (or it failed).
int choose_target() {
  for (;;) {
    if (wCopen(51, 7, BT_SINGLE, 0x63, 0x67) == 0) {
      ReportCXLError();
      return 0;
    }
    wshadow(0x08);
    wtitle("Target Directory", TT_LEFT, 0x63);
    wprints(0, 1, 0x67, "Specify target directory for file(s)");
    whelppcat(help::RestoreTarget);
    // Stays -1 when a step of building the menu fails. Failure and Esc then take the same path
    // below, and only werrno tells them apart.
    int tag = -1;
    if (wmenubeg(12, 26, 13, 51, BT_NONE, 0x67, 0x67, nullptr) == 0 &&
        wmenuitem(0, 0, "Original", 'O', kOriginal, 0, nullptr, help::RestoreTarget) == 0 &&
        wmenuitem(0, 11, "Prompt for Each", 'E', kPromptEach, 0, nullptr, help::RestoreTarget) == 0 &&
        wmenuitem(1, 0, "Current", 'C', kCurrent, 0, nullptr, help::RestoreTarget) == 0 &&
        wmenuitem(1, 11, "Prompt for All", 'A', kPromptAll, 0, nullptr, help::RestoreTarget) == 0 &&
        wmenuend(kOriginal, M_HORZ | M_VERT, 0, 0, 0x67, 0x6E, 0x67, 0x76) == 0)
      tag = wmenuget();
    int err = winfo.werrno;
    if (tag > 0) {
      whelpop();
      wclose();
      return tag;
    }
    if (err != W_ESCPRESS) {
      ReportCXLError();
      wclose();
      whelpop();
      return 0;
    }
    // On No the loop comes round and builds the window and its menu afresh, which is why both are
    // closed first.
    bool quit = VerifyYN(0, "Do you wish to abort the file retrieval?");
    whelpop();
    wclose();
    if (quit) return 0;
  }
}

// The user left a directory prompt without a choice: 1 to go on with the current
// directory, 0 to give the run up.
char go_on_without_path() {
  // Yes means abort, so the answer is turned round: Yes gives 0, No gives 1.
  return VerifyYN(1, "No path specified. Do you wish to abort?\nIf NO, then current directory will be used.") ? 0
                                                                                                            : 1;
}

// The folder a file given no directory goes to, as the user knows it: "C:\OUT\".
std::string current_folder() {
  char cwd[dos::kMaxCurDir + 4];
  if (dos::getcwd(cwd, sizeof cwd) == nullptr) return "(current)";
  std::string dir = cwd;
  if (dir.back() != '\\') dir += '\\';
  return dir;
}

// If three tagged files are all empty, lTaggedBytes is 0 and remaining runs 2, 1, 0, so the figure
// is drawn after the third file only.
void put_percent(unsigned long done, int remaining) {
  // With nothing tagged the figure means nothing until the last file is through.
  if (lTaggedBytes != 0 || remaining == 0) ShowRetrievedPercent(done);
}

}  // namespace

// The first call must set fFirstTime. It overwrites pBeginCurrencyList without freeing anything,
// so the caller has to keep the old head itself.
char AddToSortedList(rCurrencyList* pCurr, char fFirstTime) {
  auto* node = new (std::nothrow) rCurrencyList;
  if (node == nullptr) {
    // On the first call pBeginCurrencyList still heads the caller's old list, which must survive.
    // Later it heads the partial copy, which is freed here.
    if (!fFirstTime) free_list(pBeginCurrencyList);
    pBeginCurrencyList = nullptr;
    pLastSortedItem = nullptr;
    return 0;
  }
  *node = *pCurr;
  // The copy brought along the link into the old list. Left in place, it would lead the new list
  // into nodes that are freed after the sort.
  node->pNxtCurrency = nullptr;
  if (fFirstTime)
    pBeginCurrencyList = node;
  else
    pLastSortedItem->pNxtCurrency = node;
  pLastSortedItem = node;
  return 1;
}

// Makes the node's file current, takes the disk from its first rDiskMap member and then looks for
// a second. A failed lookup gives 0 as well, with *fMultiId 0.
int CurrDiskID(rCurrencyList* pCurr, char* fMultiId) {
  *fMultiId = 0;
  if (DbRecordUpdCurrency("rCatFile", &pCurr->rCurrency) != kdb::kOk) return 0;
  if (DbSetGetFirst("rCatFile", "rDiskMap", &rDiskMap) != kdb::kOk) return 0;
  // One byte longer than the 7 copied, so the key always ends in a NUL.
  char key[8] = {};
  std::memcpy(key, rDiskMap.acDiskKey, 7);
  if (DbSetFindNext("rCatFile", "rDiskMap") == kdb::kOk) *fMultiId = 1;
  int disk = ParseDiskNum(key);
  return disk > 0 ? disk : 0;
}

// With A on disk 2 and continuing, B on disk 1, C wholly on disk 2 and D without an extent, the
// order becomes B, D, C, A. The counters need no change, as the number of nodes is the same.
void SortTagListByDiskId() {
  rCurrencyList* old = pBeginCurrencyList;
  if (old == nullptr) return;
  // Each file's place is looked up once; a stable sort on (starting disk, continues)
  // keeps name order within a group, as passes over the list by ascending disk would.
  struct Place {
    rCurrencyList* node;
    int disk;
    char multi;
  };
  std::vector<Place> places;
  for (rCurrencyList* p = old; p != nullptr; p = p->pNxtCurrency) {
    char multi = 0;
    int disk = CurrDiskID(p, &multi);
    // A disk of 0 is raised to 1, so a file without an extent sorts by name among the files wholly
    // on disk 1.
    places.push_back({p, std::max(disk, 1), multi});
  }
  std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
    return a.disk != b.disk ? a.disk < b.disk : a.multi < b.multi;
  });
  bool first = true;
  for (const Place& p : places) {
    if (!AddToSortedList(p.node, first ? 1 : 0)) {
      // AddToSortedList has already freed its partial copy, and the old nodes were only read, so
      // putting the head back restores the list whole.
      pBeginCurrencyList = old;
      return;
    }
    first = false;
  }
  // Must wait until the last copy is made, since places points into these nodes.
  free_list(old);
}

void RestoreTaggedFiles() {
  HelpKeyScope keys;
  unsigned long lRetrievedBytes = 0;
  char fFilesRestored = 0;
  if (!fFilesTagged) AddItemToTaggedList();
  if (pBeginCurrencyList == nullptr) return;

  int winRestore = open_status();
  if (winRestore == 0) return;
  auto close_status = [&] {
    wactiv(winRestore);
    wclose();
  };
  int iDest = choose_target();
  if (iDest == 0) {
    close_status();
    return;
  }
  wactiv(winRestore);
  char line[64];
  std::snprintf(line, sizeof line, "%d", iNumOfFilesTagged);
  field(1, 29, line);
  std::snprintf(line, sizeof line, "%lu", lTaggedBytes);
  field(4, 18, line);
  int iRemainingTagged = iNumOfFilesTagged;
  acDiskKeyLoaded[0] = '\0';
  char acAllPath[kDirPathLen] = "";
  if (iDest == kPromptAll) {
    PromptForPath(acAllPath);
    if (acAllPath[0] == '\0' && !go_on_without_path()) {
      close_status();
      return;
    }
  }

  OpenNotice("Sorting list ...");
  SortTagListByDiskId();
  CloseNotice();
  if (!RestorePlanAccepted()) {
    close_status();
    return;
  }

  // The run holds the durability points from here: the restored copies are committed and
  // put in place together, a group at a time, and whatever is waiting when the run ends,
  // on any path, at its last point. Then the record of the restore goes.
  fGroupedRestore = 1;
  dos::defer_commits(true);
  ReleaseRestoreDisk();
  ScopeExit last_point([] {
    ReleaseRestoreDisk();
    RestorePoint();
    fGroupedRestore = 0;
    dos::defer_commits(false);
    RestoreLogDone();
  });

  for (rCurrencyList* p = pBeginCurrencyList; p != nullptr; p = p->pNxtCurrency) {
    errno = 0;
    KDB_errno = DbRecordUpdCurrency("rCatFile", &p->rCurrency);
    if (KDB_errno == kdb::kOk) KDB_errno = DbRecordGetCurrent("rCatFile", &rCatFile);
    if (KDB_errno != kdb::kOk) {
      ReportKDBError();
      close_status();
      return;
    }
    std::string name(rCatFile.acFileName, strnlen(rCatFile.acFileName, sizeof rCatFile.acFileName - 1));
    char acPath[kTargetPathSize] = "";
    if (iDest == kOriginal) {
      std::snprintf(acPath, sizeof acPath, "%.*s", static_cast<int>(strnlen(rCatFile.acOrgPath, 79)),
                    rCatFile.acOrgPath);
    } else if (iDest == kPromptAll) {
      std::snprintf(acPath, sizeof acPath, "%s", acAllPath);
    } else if (iDest == kPromptEach) {
      // The user may turn to the floppy drive in the tree: its diskette's file is let go.
      ReleaseRestoreDisk();
      OpenNotice(("Select target location for file:\n" + name).c_str());
      if (pNotice != nullptr && pNotice->winNotice != 0 && wactiv(pNotice->winNotice) == 0) wslide(21, 21);
      char acEach[kDirPathLen] = "";
      PromptForPath(acEach);
      CloseNotice();
      if (acEach[0] == '\0' && !go_on_without_path()) {
        close_status();
        return;
      }
      std::snprintf(acPath, sizeof acPath, "%s", acEach);
    }
    wactiv(winRestore);
    std::snprintf(line, sizeof line, "%d", --iRemainingTagged);
    field(2, 29, line);
    field(7, 18, name.c_str());
    std::snprintf(line, sizeof line, "%ld", static_cast<long>(rCatFile.lFileSize));
    field(8, 18, line);
    field(10, 1, "");
    field(9, 18, acPath[0] != '\0' ? acPath : current_folder().c_str());
    long size = rCatFile.lFileSize;
    char restored = RetrieveFileFromMIGDisk(acPath, static_cast<long>(lRetrievedBytes));
    if (RestoreGroupIsFull()) RestorePoint();
    if (restored) {
      lRetrievedBytes += static_cast<unsigned long>(std::max(size, 0L));
      wactiv(winRestore);
      put_percent(lRetrievedBytes, iRemainingTagged);
      fFilesRestored = 1;
      continue;
    }
    if (!VerifyYN(1, "Do you wish to keep trying with the\nrest  of the files?")) break;
    fFilesRestored = 1;
  }
  ReleaseRestoreDisk();
  RestorePoint();

  if (fFilesRestored) {
    KDB_errno = DbFlush();
    if (KDB_errno != kdb::kOk) ReportKDBError();
    AttentionBeep();
    OpenNotice("File restoration complete");
    waitkeyt(55);
    CloseNotice();
  }
  close_status();
  ClearMigTaggedList();
  DisplayTaggedStats();
}
