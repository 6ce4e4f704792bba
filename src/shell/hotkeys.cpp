// The hot-key tables' storage; their contents come from the program's top.
#include "shell/hotkeys.h"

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
