// The screen's side of the migrated-file tag list: a page line and a node stand for the
// same file when their currencies name the same record; the tag mark of a line follows
// the list whenever the line is drawn.
#include <cstdio>
#include <cstdint>

#include "dosfiles/dostags.h"
#include "engine/dbtalk.h"
#include "migfiles/migfiles.h"
#include "migfiles/migtags.h"
#include "shell/textwin/textwin.h"

namespace {

constexpr int kBarAttr = 0x07;  // the reverse of the Files window's 0x70
constexpr char kTagMark = 0x10;

bool on_page(int i) { return i >= 0 && i <= iLastWinPos && i < kMigPageLines; }

}  // namespace

char CurrencyInTaggedList(int iArrayPos) {
  if (pBeginCurrencyList == nullptr || !on_page(iArrayPos)) return 0;
  return FindTaggedNode(arCatAndCurr[iArrayPos].rCurrency) != nullptr ? 1 : 0;
}

char CurrencyInCurrentList(int* iWinPos) {
  kdb::currency_index now{};
  if (DbRecordGetCurrency("rCatFile", &now) != kdb::kOk) return 0;
  for (int i = 0; i <= iLastWinPos && i < kMigPageLines; ++i)
    if (SameRecord(arCatAndCurr[i].rCurrency, now)) {
      *iWinPos = i;
      return 1;
    }
  return 0;
}

void RemoveItemFromTaggedList(int iArrayPos) {
  if (!on_page(iArrayPos)) return;
  RemoveTaggedNode(arCatAndCurr[iArrayPos].rCurrency, arCatAndCurr[iArrayPos].rCatFile.lFileSize);
}

void AddItemToTaggedList() {
  const int i = iCurrWinPos;
  // A page left empty by a failed read has no file to tag.
  if (!on_page(i) || static_cast<uint32_t>(arCatAndCurr[i].rCurrency.datadba) == 0) return;
  wactiv(winMigDisplay);
  const rCatAndCurr& line = arCatAndCurr[i];
  if (CurrencyInTaggedList(i)) {
    RemoveItemFromTaggedList(i);
    wprintc(i, 0, kBarAttr, ' ');
    DisplayTaggedStats();
    return;
  }
  if (InsertTaggedNode(line.rCurrency, line.rCatFile.acFileName, line.rCatFile.lFileSize) == nullptr) {
    wperror("Out of memory!");
    return;
  }
  wprintc(i, 0, kBarAttr, kTagMark);
  DisplayTaggedStats();
}

void ClearMigTaggedList() {
  FreeMigTaggedList();
  DbRecordUpdCurrency("rCatFile", &arCatAndCurr[0].rCurrency);
  CurrentMigFileList();
}
