// twdemo: opens a few windows on the terminal and shows every key code and mouse click
// it reads, so the terminal backend can be checked by eye or by the end-to-end test.
// 'q' ends it and gives the terminal back as it was.
#include <cstdio>
#include <string>

#include "platform/brk.h"
#include "shell/textwin/textwin.h"

namespace {

std::string g_keys;  // codes read so far, newest last

void show_keys(unsigned k) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X ", k & 0xFFFF);
  g_keys += buf;
  if (g_keys.size() > 5 * 12) g_keys.erase(0, g_keys.size() - 5 * 12);
  wprints(2, 1, 0x1F, "Keys:                                                              ");
  wprints(2, 7, 0x1F, g_keys.c_str());
}

}  // namespace

int main() {
  int saved_mode = vidmode();
  if (videoinit() != 0) {
    std::fputs("twdemo: needs a terminal\n", stderr);
    return 1;
  }
  msinit();
  hidecur();
  wopen(0, 0, 24, 79, BT_NONE, 0x07, 0x17);
  wcclear(0x17);
  wopen(3, 4, 12, 75, BT_DOUBLE, 0x1E, 0x1F);
  wtitle("Text-window demo", TT_CENTER, 0x1E);
  wshadow(0x07);
  wprints(0, 1, 0x1F, "Press keys to see their codes; click the mouse; q ends.");
  whline(4, 0, 70, BT_SINGLE, 0x1E);
  wprints(5, 1, 0x1F, "Shades \xB0\xB1\xB2 blocks \xDB\xDC\xDF tag \x10 mark \xFE arrows \x18\x19\x1A\x1B");
  wprints(6, 1, 0x1B, "Click:");
  for (;;) {
    unsigned k = getxch();
    int row = 0, col = 0;
    if (msbreles(MS_LEFT, &row, &col) > 0) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "Click: %d,%d   ", row, col);
      wprints(6, 1, 0x1B, buf);
      msbclear();
    }
    show_keys(k);
    if ((k & 0xFF) == 'q') break;
  }
  wcloseall();
  mode(saved_mode);
  std::puts("twdemo ended");
  return 0;
}
