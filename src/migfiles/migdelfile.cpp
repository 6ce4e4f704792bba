// The two ways a user deletes migrated files: F6 on the migrated files screen (the tagged
// files, or the highlighted one) and "Delete a file" from the main menu (one file by
// name, again and again). Both flush the catalog after a deletion and report a flush that
// failed.
#include <cstring>
#include <string>

#include "catalog/catalog.h"
#include "dosfiles/dostags.h"
#include "engine/dbtalk.h"
#include "migfiles/migdelete.h"
#include "migfiles/migfiles.h"
#include "migfiles/migfind.h"
#include "migfiles/migtags.h"
#include "shell/globals.h"
#include "shell/prompts.h"
#include "shell/textwin/textwin.h"

namespace {

void delete_and_flush() {
  if (!DeleteMigTaggedItems()) return;
  KDB_errno = DbFlush();
  if (KDB_errno != kdb::kOk) ReportKDBError();
}

}  // namespace

int DeleteMigTagged() {
  const bool tagged_here = !fFilesTagged;
  if (tagged_here) AddItemToTaggedList();
  const char* question = tagged_here ? "Please confirm.\nDelete current highlighted file?"
                                     : "Please confirm.\nDelete all tagged migrated files?";
  if (!VerifyYN(1, question)) {
    if (tagged_here) {
      ClearMigTaggedList();
      DisplayTaggedStats();
    }
    return 0;
  }
  delete_and_flush();
  // The old first line may be gone: the page is rebuilt from the catalog's first file.
  FreeMigTaggedList();
  KDB_errno = DbSetFindFirst("rCatalog", "rCatFile");
  if (KDB_errno == kdb::kNotFound) return 1;
  if (KDB_errno != kdb::kOk) {
    ReportKDBError();
    return 1;
  }
  iCurrWinPos = 0;
  CurrentMigFileList();
  DisplayFileStats();
  DisplayCatStats();
  DisplayTaggedStats();
  return 0;
}

void DeleteFileFromCatalog() {
  FreeMigTaggedList();
  for (;;) {
    // The prompt reads the chosen catalog into rCatalog itself; its name is copied into a
    // buffer of its own, never over the record it is copied from.
    char acCatName[sizeof rCatalog.acCatName] = {};
    char acFileName[sizeof rCatFile.acFileName] = {};
    PromptForCatalogAndFilename(acCatName, acFileName);
    acFileName[sizeof acFileName - 1] = '\0';
    if (!fCatalogPicked || acFileName[0] == '\0') return;
    // Several files of that name (from different folders): the user says which, and the
    // question names its path.
    std::string path;
    KDB_errno = ChooseFileOfCatalog(acFileName, &path);
    if (KDB_errno == kdb::kNotFound) {
      BeepNoGo();
      VerifyCR("A file by that name was not found\nin this catalog");
      continue;
    }
    if (KDB_errno == kFileNotChosen) continue;
    if (KDB_errno != kdb::kOk) {
      ReportKDBError();
      return;
    }
    kdb::currency_index found{};
    DbRecordGetCurrency("rCatFile", &found);
    if (InsertTaggedNode(found, acFileName, 0) == nullptr) {
      wperror("Out of memory!");
      return;
    }
    const std::string named = path.empty() ? std::string(acFileName) : FitHostPath(path, 70);
    if (VerifyYN(1, (std::string("Please verify, you wish to delete this file...\n") + named).c_str()))
      delete_and_flush();
    FreeMigTaggedList();
  }
}
