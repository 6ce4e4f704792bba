// Small helpers of the migrated files screen tests: the numbered file names the catalogs
// hold, a script step, and whether a text is on the screen.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "platform/term/headless.h"

// FILE0001.DAT and so on.
inline std::string file(int n) {
  char s[16];
  std::snprintf(s, sizeof s, "FILE%04d.DAT", n % 10000);
  return s;
}
// Runs when the program next waits for a key.
inline void step(std::function<void()> f) { headless::then(std::move(f)); }
inline bool shown(const char* text) { return headless::find(text).first != -1; }
