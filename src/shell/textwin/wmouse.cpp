// Mouse state fed by the backend's reports: position, buttons held, and press and
// release counts since the last clearing, with where each last happened.
#include "shell/textwin/wmouse.h"

#include <array>

#include "shell/textwin/wintern.h"
#include "shell/textwin/wkeys.h"

// Turns backend mouse reports into a shared pointer state, running press and release counts, and
// sometimes a key code. mouse_event updates the state and counts that the query functions read.
// msinit has to find a mouse first, because both click keys and showing the cursor depend on
// MS_PRESENT. Cursor changes are stored here, then sent to the backend whole.
MOUSE mouse{};

namespace {

struct Counts {
  int presses = 0, releases = 0;
  int press_row = 0, press_col = 0, release_row = 0, release_col = 0;
};
std::array<Counts, 3> g_counts;  // left, right, middle
uint16_t g_smask = 0xFFFF, g_cmask = 0x7700;

// Maps a button bit to its g_counts slot. The bits are 1, 2 and 4, so MS_MIDDLE (4) gives 2;
// anything else, combinations included, gives -1.
int index_of(int button) {
  switch (button) {
    case MS_LEFT: return 0;
    case MS_RIGHT: return 1;
    case MS_MIDDLE: return 2;
    default: return -1;
  }
}

void tell_backend() {
  if (kvideo::Backend* b = kvideo::backend()) b->mouse_cursor(mouse.shown != 0, g_smask, g_cmask);
}

}  // namespace

namespace twin {

unsigned mouse_event(const kvideo::Event& ev) {
  int before = mouse.buttons;
  mouse.row = ev.row;
  mouse.col = ev.col;
  mouse.buttons = ev.buttons & (MS_LEFT | MS_RIGHT | MS_MIDDLE);
  unsigned key = 0;
  for (int b : {MS_LEFT, MS_RIGHT, MS_MIDDLE}) {
    Counts& c = g_counts[static_cast<size_t>(index_of(b))];
    // Only a change between two reports counts: going from buttons 1 to 3 adds one right press and
    // leaves the held left button alone.
    bool was = before & b, is = mouse.buttons & b;
    if (!was && is) {
      ++c.presses;
      c.press_row = ev.row;
      c.press_col = ev.col;
    } else if (was && !is) {
      ++c.releases;
      c.release_row = ev.row;
      c.release_col = ev.col;
      // Counts grow even when no key is made. Left is tested first, so if both buttons go up in
      // one report the result is Enter.
      if (key == 0 && (mouse.state & MS_PRESENT) && !kbinfo.inmenu) {
        if (b == MS_LEFT) key = 0x1C0D;
        if (b == MS_RIGHT) key = 0x011B;
      }
    }
  }
  return key;
}

void reset_mouse() {
  mouse = MOUSE{};
  g_counts = {};
  g_smask = 0xFFFF;
  g_cmask = 0x7700;
}

}  // namespace twin

int msinit() {
  kvideo::Backend* b = kvideo::backend();
  mouse.state = (b && b->has_mouse()) ? (MS_PRESENT | MS_CURSOR) : 0;
  return mouse.state ? 1 : 0;
}

void mssupport(int level) { mouse.level = level < 0 ? 0 : level; }

void msstatus(int* buttons, int* row, int* col) {
  twin::pump(true);
  if (buttons) *buttons = mouse.buttons;
  if (row) *row = mouse.row;
  if (col) *col = mouse.col;
}

int msbreles(int button, int* row, int* col) {
  twin::pump(true);
  int i = index_of(button);
  // An unknown button returns 0 and leaves row and col unwritten.
  if (i < 0) return 0;
  const Counts& c = g_counts[static_cast<size_t>(i)];
  if (row) *row = c.release_row;
  if (col) *col = c.release_col;
  return c.releases;
}

int msbpress(int button, int* row, int* col) {
  twin::pump(true);
  int i = index_of(button);
  if (i < 0) return 0;
  const Counts& c = g_counts[static_cast<size_t>(i)];
  if (row) *row = c.press_row;
  if (col) *col = c.press_col;
  return c.presses;
}

void msbclear() {
  twin::pump(true);
  // Only the counts are zeroed; the last press and release positions stay.
  for (Counts& c : g_counts) c.presses = c.releases = 0;
}

void mscursor(int, unsigned smask, unsigned cmask) {
  g_smask = static_cast<uint16_t>(smask);
  g_cmask = static_cast<uint16_t>(cmask);
  tell_backend();
}

void msshowcur() {
  if (!(mouse.state & MS_PRESENT)) return;
  mouse.shown = 1;
  tell_backend();
}

void mshidecur() {
  mouse.shown = 0;
  tell_backend();
}
