// F7 on the migrated files screen: a diskette's loss view, and on Enter its files join the
// tag list, ready for F3 while the diskette still reads. Files already tagged stay tagged.
#include "migfiles/migloss.h"

#include <algorithm>
#include <climits>

#include "engine/dbtalk.h"
#include "migfiles/migfiles.h"
#include "migfiles/migtags.h"
#include "migration/diskloss.h"
#include "shell/prompts.h"

void TagDiskFiles() {
  const int16_t start = arCatAndCurr[std::clamp(iCurrWinPos, 0, kMigPageLines - 1)].rCatFile.iStartingDisk;
  const unsigned disk = AskDiskNumber(start > 0 ? static_cast<unsigned>(start) : 1u);
  DiskLoss loss;
  if (disk == 0 || !ShowDiskLoss(disk, 1, &loss)) return;
  for (const LossFile& f : loss.files) {
    if (FindTaggedNode(f.rCurrency) != nullptr) continue;
    if (InsertTaggedNode(f.rCurrency, f.name.c_str(), static_cast<int32_t>(std::min<long long>(f.lSize, INT32_MAX))) ==
        nullptr) {
      VerifyCR("Not enough memory to tag every file of the diskette.");
      break;
    }
  }
  // The page again, with the new tag marks.
  DbRecordUpdCurrency("rCatFile", &arCatAndCurr[0].rCurrency);
  CurrentMigFileList();
  DisplayTaggedStats();
  DisplayFileStats();
}
