// Key family of the text-window library: the key reader and its library key buffer, the
// keyboard-wait hook, hot-key tables, timed waits and delays. Key codes are 16-bit BIOS
// codes (scan code high, character low). Every wait shows the screen, runs the hook and
// lets a pending Ctrl-Break be handled (kbreak::poll).
#pragma once

#include <cstdint>

// Key codes the program names.
namespace key {
inline constexpr unsigned Esc = 0x011B, Enter = 0x1C0D, CtrlEnter = 0x1C0A,
                          Backspace = 0x0E08, Tab = 0x0F09, ShiftTab = 0x0F00,
                          Space = 0x3920, F1 = 0x3B00, F2 = 0x3C00, F3 = 0x3D00,
                          F4 = 0x3E00, F5 = 0x3F00, F6 = 0x4000, F7 = 0x4100, F8 = 0x4200,
                          F9 = 0x4300, F10 = 0x4400, Home = 0x4700, Up = 0x4800,
                          PgUp = 0x4900, Left = 0x4B00, Right = 0x4D00, End = 0x4F00,
                          Down = 0x5000, PgDn = 0x5100, Ins = 0x5200, Del = 0x5300,
                          CtrlLeft = 0x7300, CtrlRight = 0x7400, CtrlEnd = 0x7500,
                          CtrlPgDn = 0x7600, CtrlHome = 0x7700, CtrlPgUp = 0x8400,
                          AltS = 0x1F00, AltD = 0x2000, Refresh = 0x7200;
}  // namespace key

// A hot-key table is a list of these, first entry first.
using KeyFunc = void (*)();
struct _onkey_t {
  _onkey_t* prev;    // entry before, null for the first
  _onkey_t* next;    // entry after, null for the last
  unsigned keycode;  // BIOS key code
  KeyFunc func;      // runs inside the key reader when the key is read
  unsigned pass;     // handed to the waiting routine afterwards; 0 = key consumed
};

// The key reader's state.
struct KBINFO {
  _onkey_t* onkey;   // current hot-key table (first entry), null when empty
  KeyFunc kbloop;    // keyboard-wait hook, called repeatedly while a key is awaited
  int inmenu;        // set by a menu or list that reads the mouse itself: the key
                     // reader then makes no keys of mouse clicks
};
extern KBINFO kbinfo;

// Adds keycode to the current hot-key table (at its end), or gives an existing entry the
// new function and pass code; a null func removes the key. Returns 0, or 1 when memory
// runs out (error number W_ALLOCERR).
int setonkey(unsigned keycode, KeyFunc func, unsigned pass);
// Makes table (null: an empty one) current and returns the table it replaces; the
// caller keeps the old table and puts it back later.
_onkey_t* chgonkey(_onkey_t* table);
// Frees every entry of table (the current one when null is passed is left alone).
void freonkey(_onkey_t* table);

// Installs the keyboard-wait hook (null: none); returns the previous one.
KeyFunc kbsethook(KeyFunc hook);

// Waits for a key and returns it. Keys put with kbput come first. A hot key runs its
// function here (with the in-menu flag clear while it runs); with pass code 0 the wait
// goes on, otherwise the pass code is returned.
// While the in-menu flag is clear and a mouse is present, a left click (release) is
// Enter and a right click Esc.
unsigned getxch();
// Same as getxch.
unsigned waitkey();
// Waits at most ticks clock ticks (18.2 a second) for a key; -1 when none came.
int waitkeyt(int ticks);
// Nonzero when a key (or a click that the key reader turns into a key) is waiting, in
// the backend's buffer or the library's. Does not wait and runs no hot key.
int kbmhit();
// Discards every waiting key, in both buffers.
void kbclear();
// Puts a key into the library's buffer (16 keys); 0, or 1 when it is full.
int kbput(unsigned keycode);
// Waits ms milliseconds (virtual time in tests), showing the screen first.
void delay_(unsigned ms);
// Waits at most ms milliseconds for input to come (a key, a click, the mouse moving),
// showing the screen first, and returns as soon as it does: the pause of a loop that
// waits for the user and watches the mouse as it goes.
void kbwait_(unsigned ms);

// Console input without echo, for the critical-error handler: waits for a key straight
// from the keyboard, past the library buffer, hot keys, the hook and mouse; returns its
// character (low byte; 0 for a key without one).
int kbrawgetc();
