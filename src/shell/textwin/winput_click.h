// Shared by menus and forms: tells an Enter that the key reader made of a left click from
// one typed at the keyboard, so a click can choose what is under the pointer. It keeps
// the release count seen after each key; the counts themselves are never cleared here.
#pragma once

#include "shell/textwin/wkeys.h"
#include "shell/textwin/wmouse.h"

struct ClickWatch {
  int seen = 0;

  void start() { seen = msbreles(MS_LEFT); }
  // After each key read: true when key is the Enter of a new left click at (row, col).
  bool clicked(unsigned key, int& row, int& col) {
    int n = msbreles(MS_LEFT, &row, &col);
    bool click = key == key::Enter && mouse.level > 0 && n != seen;
    seen = n;
    return click;
  }
};
