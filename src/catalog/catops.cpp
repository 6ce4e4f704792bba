// The Catalogs menu's changes: Add catalog (with the number rule), Update description
// and Delete catalog. Each leaves the database sound on every path: a failed step is
// reported where it happened and nothing that depends on it is done.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/catalog.h"
#include "catalog/ledger.h"
#include "catalog/catint.h"
#include "shell/dates.h"
#include "shell/globals.h"
#include "shell/helpcat.h"
#include "shell/prompts.h"
#include "shell/strtrunc.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/winput.h"

namespace {

// The number a catalog record carries: the decimal value of the digits acCatNum starts
// with (0 when it starts with none).
unsigned CatalogNumber(const rCatalogType& cat) {
  unsigned v = 0;
  for (char c : FieldText(cat.acCatNum)) {
    if (c < '0' || c > '9') break;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

// One higher than the highest number among the catalogs, 1 for the first. The scan must
// see every catalog: a number handed out twice would give two catalogs the same disk keys.
// So only the end of the catalogs ends it; any other result is reported and gives false.
bool NextCatalogNumber(unsigned& next) {
  rCatalogType work{};
  unsigned highest = 0;
  int r = DbRecordGetFirst("rCatalog", "acCatName", &work);
  while (r == 0) {
    highest = std::max(highest, CatalogNumber(work));
    r = DbRecordGetNext("rCatalog", "acCatName", &work);
  }
  if (r != kdb::kNotFound && r != kdb::kEnd) {
    KDB_errno = r;
    ReportKDBError();
    return false;
  }
  next = highest + 1;
  return true;
}

// A step of the deletion: true when it succeeded, otherwise reported.
bool Done(int r) {
  if (r == 0) return true;
  KDB_errno = r;
  ReportKDBError();
  return false;
}

// Disconnects and deletes every free extent of the current diskette.
bool DeleteFreeExtents() {
  rSpaceMapType extent{};
  for (;;) {
    int r = DbSetGetFirst("rCatDisk", "rSpaceMap", &extent);
    if (r == kdb::kNotFound) return true;
    if (!Done(r) || !Done(DbSetDelete("rCatDisk", "rSpaceMap")) ||
        !Done(DbRecordDelete("rSpaceMap")))
      return false;
  }
}

// Finds a diskette by its key: 1 found (current), 0 absent, -1 failed (reported).
int FindDiskette(const char* acDiskKey) {
  char key[sizeof rCatDiskType::acDiskKey] = {};
  std::memcpy(key, acDiskKey, sizeof key - 1);
  int r = DbRecordFindByKey("rCatDisk", "acDiskKey", key);
  if (r == 0) return 1;
  // A next guess is a neighbour, maybe another catalog's diskette: not this one.
  if (r == kdb::kNotFound || r == kdb::kNeighbour) return 0;
  Done(r);
  return -1;
}

// Every record of the current catalog but the catalog itself: its files with their
// extents, and its diskettes 1 .. uNumOfDisks (a missing one is skipped) with their free
// extents. Each loop deletes one record a turn or stops at the first failure.
bool DeleteCatalogContents() {
  rCatFileType file{};
  rDiskMapType extent{};
  for (;;) {
    int r = DbSetGetFirst("rCatalog", "rCatFile", &file);
    if (r == kdb::kNotFound) break;
    if (!Done(r)) return false;
    for (;;) {
      r = DbSetGetFirst("rCatFile", "rDiskMap", &extent);
      if (r == kdb::kNotFound) break;
      if (!Done(r)) return false;
      int disk = FindDiskette(extent.acDiskKey);
      if (disk < 0 || (disk == 1 && !DeleteFreeExtents())) return false;
      if (!Done(DbSetDelete("rCatFile", "rDiskMap")) || !Done(DbRecordDelete("rDiskMap")))
        return false;
    }
    if (!Done(DbSetDelete("rCatalog", "rCatFile")) || !Done(DbRecordDelete("rCatFile")))
      return false;
  }
  // Disk keys have three digits: no catalog has a diskette above 999.
  unsigned disks = std::min<unsigned>(rCatalog.uNumOfDisks, 999);
  for (unsigned n = 1; n <= disks; ++n) {
    char key[sizeof rCatDiskType::acDiskKey];
    MakeCatKey(rCatalog.acCatNum, n, key);
    int disk = FindDiskette(key);
    if (disk < 0) return false;
    if (disk == 1 && (!DeleteFreeExtents() || !Done(DbRecordDelete("rCatDisk")))) return false;
  }
  return true;
}

// Makes the newest notice's window active; false when it is not up.
bool NoticeActive() {
  return pNotice != nullptr && pNotice->winNotice != 0 && wactiv(pNotice->winNotice) == 0;
}

void NoticePrint(const std::string& text) {
  if (NoticeActive()) wputs(text.c_str());
}

}  // namespace

char PromptAndCreateCatalog() {
  if (!OpenCatWindow(65, 8, "Create Catalog",
                     "\n Catalog name:\n Catalog description:\n\n Floppy drive:"))
    return 0;

  unsigned number = 0;
  if (!NextCatalogNumber(number)) {
    VerifyCR("Due to previous error, the new catalog was not added!");
    wclose();
    return 0;
  }
  if (number > static_cast<unsigned>(kMaxCatalogs)) {
    BeepNoGo();
    VerifyCR("Kestrane holds at most 999 catalogs: the new catalog was not added.");
    wclose();
    return 0;
  }

  char acName[sizeof rCatalogType::acCatName] = "";
  char acDescription[sizeof rCatalogType::acCatDescription] = "";
  char acDrive[2] = "A";
  showcur();
  winpbeg(0x3F, 0x0F);
  winpdef(1, 14, acName, "********************", 0, 0, nullptr, help::CatalogName);
  winpdef(2, 21, acDescription, "****************************************", 0, 0, nullptr,
          help::CatalogDescription);
  winpdef(4, 14, acDrive, "<AB>", 'U', 1, nullptr, help::FloppyDrive);
  if (winpread() != 0) {
    hidecur();
    if (winfo.werrno != W_ESCPRESS) ReportCXLError();
    wclose();
    return 0;
  }
  hidecur();
  strtrunc(acName);
  strtrunc(acDescription);
  strtrunc(acDrive);
  if (acName[0] == '\0' || acDrive[0] == '\0') {
    wclose();
    return 0;
  }
  if (CatalogExists(acName)) {
    VerifyCR("A catalog by that name already exists");
    wclose();
    return 0;
  }

  rCatalog = rCatalogType{};
  std::memcpy(rCatalog.acCatName, acName, sizeof acName);
  std::memcpy(rCatalog.acCatDescription, acDescription, sizeof acDescription);
  std::snprintf(rCatalog.acCatNum, sizeof rCatalog.acCatNum, "%03u", number);
  rCatalog.iCreationDate = static_cast<uint16_t>(CurrentDateToInt());
  rCatalog.iLastUpDate = rCatalog.iCreationDate;
  rCatalog.cMigFloppyId = acDrive[0];
  rCatalog.iMigFloppyId = static_cast<int16_t>(acDrive[0] - 'A');
  wclose();
  return 1;
}

void CreateNewCatalog() {
  SaveCatCurrency();
  if (PromptAndCreateCatalog()) {
    fCatListMade = 0;
    KDB_errno = DbRecordAdd("rCatalog", &rCatalog);
    if (KDB_errno != 0) {
      ReportKDBError();
      VerifyCR("Due to previous error, the new catalog was not added!");
      fCatalogPicked = 0;
    } else {
      // The add made it the engine's current record, and rCatalog holds it.
      FlushCatalog();
      fCatalogPicked = 1;
    }
  } else {
    RestoreCatCurrency();
  }
  DispCurrCatalog();
}

void ChangeCatNameDesc() {
  if (!OpenCatWindow(65, 7, "Update Catalog Description", "\n Catalog:\n\n Catalog description:"))
    return;
  if (!fCatalogPicked) DoPickCatalog();
  if (!fCatalogPicked) {
    wclose();
    return;
  }
  // Saved after the pick, so that leaving the form puts back the catalog just picked.
  SaveCatCurrency();
  wprintsf(1, 9, 0x31, "%s", std::string(FieldText(rCatalog.acCatName)).c_str());
  showcur();
  winpbeg(0x3F, 0x0F);
  winpdef(3, 21, rCatalog.acCatDescription, "****************************************", 0, 1,
          nullptr, help::CatalogDescription);
  int r = winpread();
  hidecur();
  if (r != 0) {
    if (winfo.werrno != W_ESCPRESS) ReportCXLError();
    wclose();
    // Rereads the record: no edited text survives in rCatalog.
    RestoreCatCurrency();
    return;
  }
  strtrunc(rCatalog.acCatDescription);
  KDB_errno = DbRecordUpdate("rCatalog", &rCatalog);
  if (KDB_errno != 0) {
    ReportKDBError();
    RestoreCatCurrency();
  } else {
    FlushCatalog();
    DispCurrCatalog();
  }
  wclose();
}

void DeleteCatalog() {
  if (!fCatalogPicked) DoPickCatalog();
  if (!fCatalogPicked) return;
  std::string name(FieldText(rCatalog.acCatName));
  std::string question = "Deleting this catalog will release all\ndiskettes allocated to it.\n"
                         "Are you sure you wish to delete " + name + " ?";
  if (!VerifyYN(0, question.c_str())) {
    AttentionBeep();
    OpenNotice("Catalog delete function aborted");
    waitkeyt(36);
    CloseNotice();
    return;
  }

  std::string line = "  Deleting catalog " + name + ". Please wait ...";
  // Room for the line and the "Done." that follows it.
  OpenNotice(("\n\n\n" + std::string(std::max<size_t>(45, line.size() + 6), ' ')).c_str());
  if (NoticeActive()) wcclear(winfo.active->wattr);
  NoticePrint("\n" + line);

  bool deleted = DeleteCatalogContents();
  if (deleted) deleted = Done(DbRecordDelete("rCatalog"));
  bool flushed = FlushCatalog();
  // The ledger goes only with the catalog itself: a later catalog may get its number.
  std::string ledger_problem;
  const bool ledger_gone = !(deleted && flushed) || RemoveLedger(rCatalog.acCatNum, &ledger_problem);
  if (deleted && flushed) {
    NoticePrint("Done.\n  Press a key ...");
    getxch();
  }
  CloseNotice();
  if (!deleted)
    VerifyCR(("Due to previous error, catalog " + name + " was not completely deleted!").c_str());
  if (!ledger_gone) VerifyCR(("The volume ledger of the catalog could not be removed:\n" + ledger_problem).c_str());
  rCatalog.acCatName[0] = '\0';
  fCatalogPicked = 0;
  fCatListMade = 0;
  DispCurrCatalog();
}
