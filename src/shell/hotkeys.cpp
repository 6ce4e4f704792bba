// The hot-key tables' storage; their contents come from the program's top.
#include "shell/hotkeys.h"

#include "shell/scope.h"
#include "shell/textwin/whelp.h"

#include <initializer_list>

_onkey_t* HelpKey = nullptr;
_onkey_t* MainKeys = nullptr;
_onkey_t* DosFileKeys = nullptr;

void FreeFuncKeys() {
  chgonkey(nullptr);
  for (_onkey_t** t : {&HelpKey, &MainKeys, &DosFileKeys}) {
    freonkey(*t);
    *t = nullptr;
  }
}

HelpKeyScope::HelpKeyScope() : previous_(chgonkey(HelpKey)) { whelpush(); }

HelpKeyScope::~HelpKeyScope() {
  whelpop();
  HelpKey = chgonkey(previous_);
}
