// Storage of the shell's globals (see globals.h).
#include "shell/globals.h"

#include "shell/hotkeys.h"
#include "shell/prompts.h"

// Holds shared shell state; the reset below leaves this path unchanged.
char acKestranePath[4096] = "";
int KDB_errno = 0;
int DOS_errno = 0;

void shell_reset() {
  while (pNotice != nullptr) {
    rNoticeWindows* old = pNotice;
    // Advance before the delete, because the link lives inside the freed record.
    pNotice = old->pPrevRec;
    delete old;
  }
  fVerifyESC = 0;
  iVerifyLine = 0;
  FreeFuncKeys();
  KDB_errno = 0;
  DOS_errno = 0;
}
