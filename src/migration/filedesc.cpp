// The description prompt (see filedesc.h). It only edits the buffer; storing the record is
// the caller's business.
#include "migration/filedesc.h"

#include <cstring>

#include "shell/helpcat.h"
#include "shell/prompts.h"
#include "shell/strtrunc.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"
#include "shell/textwin/winput.h"

void QueryFileDesc(const char* acCatName, const char* acFName, char* acFDesc) {
  constexpr int kDesc = 41;
  fVerifyESC = 0;
  if (acFName == nullptr || acFName[0] == '\0') return;
  if (wopen(14, 12, 22, 68, BT_DOUBLE, 0x2F, 0x2E) == 0) {
    ReportCXLError();
    return;
  }
  AddShadow();
  wtitle("Description Prompt", TT_LEFT, 0x2F);
  wputs("\n Catalog : \n Filename: \n\n Description:");
  wprints(1, 11, 0x2F, acCatName);
  wprints(2, 11, 0x2F, acFName);
  showcur();
  whelpush();
  // The form reads at most 40 characters and a NUL: make sure the text ends in the buffer.
  acFDesc[kDesc - 1] = '\0';
  int result = winpbeg(0x0F, 0x0F);
  if (result == 0)
    result = winpdef(4, 14, acFDesc, "****************************************", 0, 1, nullptr,
                     help::DescriptionPrompt);
  if (result == 0) result = winpread();
  if (result != 0) {
    hidecur();
    if (result == W_ESCPRESS) fVerifyESC = 1;
    else ReportCXLError();
    acFDesc[0] = '\0';
  }
  strtrunc(acFDesc);
  // The whole field lies on the diskette's header: nothing of an older text may follow.
  size_t n = strnlen(acFDesc, kDesc);
  std::memset(acFDesc + n, 0, kDesc - n);
  whelpop();
  wclose();
  hidecur();
}
