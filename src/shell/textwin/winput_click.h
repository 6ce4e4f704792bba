// Shared by menus and forms: their key read, which keeps clicks from becoming keys while
// mouse support is off (and only while they wait, so the functions they run see the mouse
// as before), and a watch that tells an Enter made of a left click from one typed, so a
// click can choose what is under the pointer. The release counts are never cleared here.
#pragma once

#include "shell/textwin/wkeys.h"
#include "shell/textwin/wmouse.h"

inline unsigned menu_getxch() {
  int saved = kbinfo.inmenu;
  if (mouse.level == 0) kbinfo.inmenu = 1;
  unsigned key = getxch();
  kbinfo.inmenu = saved;
  return key;
}

struct ClickWatch {
  int seen = 0;

  // Reading the counts takes in waiting input, which must not happen with support off:
  // the clicks would become keys outside menu_getxch.
  void start() {
    if (mouse.level > 0) seen = msbreles(MS_LEFT);
  }
  // After each key read: true when key is the Enter of a new left click at (row, col).
  bool clicked(unsigned key, int& row, int& col) {
    if (mouse.level == 0) return false;
    int n = msbreles(MS_LEFT, &row, &col);
    bool click = key == key::Enter && n != seen;
    seen = n;
    return click;
  }
};
