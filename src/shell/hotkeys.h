// The program's three hot-key tables. The program's top builds them once at start-up
// (DefineFuncKeys); a screen installs the one it needs with chgonkey and puts the previous
// one back on every way out. Nothing else builds or frees them.
#pragma once

#include "shell/textwin/wkeys.h"

extern _onkey_t* HelpKey;      // F1 only: prompts and modal runs
extern _onkey_t* MainKeys;     // the main menu's
extern _onkey_t* DosFileKeys;  // the DOS files screen's

// Frees the three tables and leaves none installed (the end of a run, and tests).
void FreeFuncKeys();
