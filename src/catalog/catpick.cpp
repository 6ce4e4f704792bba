// Making a catalog current: the pick list of catalogs, Select catalog, and the prompt
// that asks for a catalog (typed, or picked when left blank) and a file name.
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/catalog.h"
#include "catalog/catint.h"
#include "picklist/wpickstr.h"
#include "shell/globals.h"
#include "shell/helpcat.h"
#include "shell/prompts.h"
#include "shell/strtrunc.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"
#include "shell/textwin/winput.h"

void PickCatalog(char* name) {
  if (!fCatListMade && !MakeCatList()) {
    fCatalogPicked = 0;
    DispCurrCatalog();
    return;
  }
  whelppcat(help::SelectCatalog);
  int i = wpickstr(6, 3, 20, 28, BT_SINGLE, 0x76, 0x76, 0x20, apCatList, 0, AddShadow);
  int werr = winfo.werrno;
  whelpop();
  if (i >= 0) {
    std::snprintf(name, sizeof rCatalogType::acCatName, "%s", apCatList[i]);
  } else if (werr != W_ESCPRESS) {
    winfo.werrno = werr;
    ReportCXLError();
  }
}

void DoPickCatalog() {
  rCatalog.acCatName[0] = '\0';
  PickCatalog(rCatalog.acCatName);
  if (rCatalog.acCatName[0] == '\0') {
    // Leaving the list drops the current catalog.
    fCatalogPicked = 0;
  } else {
    char key[sizeof rCatalogType::acCatName];
    CatNameKey(rCatalog.acCatName, key);
    KDB_errno = DbRecordGetByKey("rCatalog", "acCatName", &rCatalog, key);
    if (KDB_errno != 0) {
      fCatalogPicked = 0;
      DispCurrCatalog();
      ReportKDBError();
      return;
    }
    fCatalogPicked = 1;
  }
  DispCurrCatalog();
}

int ChkAndPickCat(char* field) {
  strtrunc(field);
  if (field[0] == '\0') PickCatalog(field);
  return 0;
}

void PromptForCatalogAndFilename(char* catname, char* filename) {
  filename[0] = '\0';
  char acCatalog[sizeof rCatalogType::acCatName] = "";
  char acFile[13] = "";
  if (!OpenCatWindow(35, 9, "Catalog/Filename Prompt", "\n Leave CATALOG blank to get\n a list."))
    return;
  wprints(4, 2, 0x31, "Catalog:");
  wprints(6, 2, 0x31, "File name:");
  showcur();
  for (;;) {
    if (fCatalogPicked) CatNameKey(FieldText(rCatalog.acCatName), acCatalog);
    whelpush();
    winpbeg(0x3F, 0x0F);
    winpdef(4, 10, acCatalog, "********************", 0, 1, ChkAndPickCat, help::CatalogName);
    winpdef(6, 12, acFile, "FFFFFFFFFFFF", 0, 0, nullptr, help::FileName);
    if (winpread() != 0) {
      if (winfo.werrno != W_ESCPRESS) ReportCXLError();
      hidecur();
      wclose();
      filename[0] = '\0';
      whelpop();
      return;
    }
    whelpop();
    strtrunc(acCatalog);
    strtrunc(acFile);

    char key[sizeof rCatalogType::acCatName];
    CatNameKey(acCatalog, key);
    KDB_errno = DbRecordFindByKey("rCatalog", "acCatName", key);
    if (KDB_errno == 0) KDB_errno = DbRecordGetCurrent("rCatalog", &rCatalog);
    if (KDB_errno == 0) break;
    if (KDB_errno == kdb::kNotFound || KDB_errno == kdb::kNeighbour) {
      BeepNoGo();
      VerifyCR("A catalog by that name was not found");
      acCatalog[0] = '\0';
    } else {
      ReportKDBError();
    }
    fCatalogPicked = 0;
    DispCurrCatalog();
  }
  // The whole record of the typed catalog is current now, not only its name.
  // Callers may hand rCatalog.acCatName itself as catname: copy through a local, never
  // onto the source.
  char stored[sizeof rCatalogType::acCatName];
  std::snprintf(stored, sizeof stored, "%.20s", rCatalog.acCatName);
  std::memcpy(catname, stored, sizeof stored);
  std::snprintf(filename, sizeof acFile, "%s", acFile);
  fCatalogPicked = 1;
  DispCurrCatalog();
  hidecur();
  wclose();
}
