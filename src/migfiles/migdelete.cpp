// Deleting the files of the tag list from the current catalog, one after the other, under
// the notice; the first failure stops the list and is reported.
#include "migfiles/migdelete.h"

#include <algorithm>
#include <vector>

#include "engine/dbtalk.h"
#include "migfiles/migtags.h"
#include "migration/catfiledel.h"
#include "shell/globals.h"
#include "shell/prompts.h"

char DeleteMigTaggedItems() {
  if (pBeginCurrencyList == nullptr) return 1;
  OpenNotice("     Deleting files.  One moment please ...    ");
  // Records deleted in this run: two nodes for one file delete it once.
  std::vector<uint32_t> deleted;
  int r = kdb::kOk;
  for (const rCurrencyList* p = pBeginCurrencyList; p != nullptr && r == kdb::kOk; p = p->pNxtCurrency) {
    const uint32_t addr = p->rCurrency.datadba;
    if (std::find(deleted.begin(), deleted.end(), addr) != deleted.end()) continue;
    if ((r = DeleteCatalogFile(p->rCurrency, p->acFileName)) == kdb::kOk) deleted.push_back(addr);
  }
  CloseNotice();
  if (r == kdb::kOk) return 1;
  KDB_errno = r;
  ReportKDBError();
  return 0;
}
