// File descriptions (migdesc.h). The prompt edits a copy: the record's text changes only
// when the prompt is accepted, and a stored description is flushed at the end of the run.
#include "migfiles/migdesc.h"

#include <cstring>
#include <string>

#include "catalog/catalog.h"
#include "catalog/catint.h"
#include "dosfiles/dostags.h"
#include "engine/dbtalk.h"
#include "migfiles/migfiles.h"
#include "migfiles/migfind.h"
#include "migfiles/migtags.h"
#include "migration/filedesc.h"
#include "shell/globals.h"
#include "shell/helpcat.h"
#include "shell/prompts.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"
#include "shell/textwin/wmenu.h"

namespace {

enum Choice { kCurrentFile = 1, kTaggedFiles = 2, kUndescribed = 3 };

bool db_ok(int r) {
  KDB_errno = r;
  if (r == kdb::kOk) return true;
  ReportKDBError();
  return false;
}

// The description prompt over rCatFile's description: true when accepted, the new text
// (all 41 bytes) then in rCatFile; after Esc the record is as it was.
bool AskDescription() {
  char acDesc[sizeof rCatFile.acFileDescription];
  std::memcpy(acDesc, rCatFile.acFileDescription, sizeof acDesc);
  QueryFileDesc(rCatalog.acCatName, rCatFile.acFileName, acDesc);
  if (fVerifyESC) return false;
  std::memcpy(rCatFile.acFileDescription, acDesc, sizeof acDesc);
  return true;
}

// Writes rCatFile, the current record, with its changed description.
bool StoreDescription() {
  rCatFile.fUpdate = 1;
  return db_ok(DbRecordUpdate("rCatFile", &rCatFile));
}

// The current file, read into rCatFile, onto the page with the bar on it; when it lies
// before the page the paging stops at the set's end.
void BringOntoScreen() {
  DbRecordGetCurrency("rCatFile", &HoldCurrency);
  HideBar();
  while (!CurrencyInCurrentList(&iCurrWinPos) && !fEndOfMigList) {
    PgDnMigFileList();
    HideBar();
    DbRecordUpdCurrency("rCatFile", &HoldCurrency);
    DbRecordGetCurrent("rCatFile", &rCatFile);
  }
  ShowBar();
  DisplayFileStats();
}

// The page again from the catalog's first file; the bar keeps its line.
void FromFirstFile() {
  if (DbSetFindFirst("rCatalog", "rCatFile") == kdb::kOk) CurrentMigFileList();
}

bool DescriptionEmpty(const rCatFileType& f) { return FieldText(f.acFileDescription).empty(); }

// Every file of the catalog without a description, in set order, until Esc.
void DescribeUndescribed() {
  FromFirstFile();
  for (int r = DbSetGetFirst("rCatalog", "rCatFile", &rCatFile);;
       r = DbSetGetNext("rCatalog", "rCatFile", &rCatFile)) {
    bool esc = false;
    if (r == kdb::kOk && DescriptionEmpty(rCatFile)) {
      BringOntoScreen();
      esc = !AskDescription();
      if (!esc && !StoreDescription()) return;
    }
    if (r != kdb::kOk && r != kdb::kEnd && r != kdb::kNotFound) {
      db_ok(r);
      return;
    }
    if (r != kdb::kOk || esc) {
      FlushCatalog();
      return;
    }
  }
}

}  // namespace

char AddMigTaggedDesc() {
  if (!fFilesTagged) {
    AttentionBeep();
    VerifyCR("No filenames tagged");
    return 1;
  }
  FromFirstFile();
  for (const rCurrencyList* p = pBeginCurrencyList; p != nullptr; p = p->pNxtCurrency) {
    if (!db_ok(DbRecordUpdCurrency("rCatFile", &p->rCurrency)) ||
        !db_ok(DbRecordGetCurrent("rCatFile", &rCatFile)))
      return 1;
    BringOntoScreen();
    if (!AskDescription()) return 1;
    if (!StoreDescription()) return 0;
  }
  return 1;
}

void AddMigDescMenu() {
  if (wopen(8, 22, 14, 57, BT_DOUBLE, 0x3F, 0x31) == 0) {
    ReportCXLError();
    return;
  }
  fVerifyESC = 0;
  AddShadow();
  whelpush();
  wtitle("Description Menu", TT_LEFT, 0x3F);
  wprints(0, 1, 0x31, "Add file descriptions for:");
  int choice = -1;
  if (wmenubeg(11, 26, 13, 48, BT_NONE, 0x30, 0x30, nullptr) == 0) {
    wmenuitem(0, 0, "Current file", 'C', kCurrentFile, 0, nullptr, help::DescriptionMenu);
    wmenuitem(1, 0, "All Tagged files", 'A', kTaggedFiles, 0, nullptr, help::DescriptionMenu);
    wmenuitem(2, 0, "All files with No desc.", 'N', kUndescribed, 0, nullptr, help::DescriptionMenu);
    wmenuend(kCurrentFile, M_VERT, 23, 0, 0x30, 0x31, 0x30, revsattr(0x30));
    choice = wmenuget();
  }
  if (choice == -1 && winfo.werrno != W_ESCPRESS) ReportCXLError();
  whelpop();
  wclose();

  switch (choice) {
    case kCurrentFile:
      if (!db_ok(DbRecordUpdCurrency("rCatFile", &arCatAndCurr[iCurrWinPos].rCurrency)) ||
          !db_ok(DbRecordGetCurrent("rCatFile", &rCatFile)))
        return;
      if (AskDescription() && StoreDescription()) FlushCatalog();
      break;
    case kTaggedFiles:
      if (AddMigTaggedDesc()) FlushCatalog();
      break;
    case kUndescribed:
      DescribeUndescribed();
      break;
    default:
      break;
  }
}

void UpdateAFileDescription() {
  // The prompt reads the chosen catalog into rCatalog itself: the names get buffers of
  // their own.
  char acCatName[sizeof rCatalog.acCatName] = {};
  char acFileName[sizeof rCatFile.acFileName] = {};
  PromptForCatalogAndFilename(acCatName, acFileName);
  acFileName[sizeof acFileName - 1] = '\0';
  if (!fCatalogPicked || acCatName[0] == '\0' || acFileName[0] == '\0') return;
  std::string path;  // several files of that name: the user says which
  KDB_errno = ChooseFileOfCatalog(acFileName, &path);
  if (KDB_errno == kdb::kNotFound) {
    BeepNoGo();
    VerifyCR("A file by that name was not found\nin the specified database");
    return;
  }
  if (KDB_errno == kFileNotChosen) return;
  if (!db_ok(KDB_errno) || !db_ok(DbRecordGetCurrent("rCatFile", &rCatFile))) return;
  if (AskDescription() && StoreDescription()) FlushCatalog();
}
