// Video family of the text-window library: start-up of the screen, the BIOS video mode,
// the text cursor, absolute-position output, attribute helpers, the speaker, and the
// system date and time as strings. Absolute output clips at the screen's edges.
#pragma once

#include "platform/term/video.h"

// What the library knows of the display.
struct VIDEO {
  int adapter;     // 0 none yet, 1 colour, 2 monochrome
  int mapattr;     // 1 when attributes are mapped for monochrome: use reverse for bars
  int usebios;     // 1 when output goes through the BIOS (never here: direct writes)
  int mode;        // current BIOS video mode (3 = 80x25 colour, 7 = monochrome)
  int rows, cols;  // 25, 80
  kvideo::Cell* videoseg;  // start of video memory, for direct writes
};
extern VIDEO vinfo;

// Initialises the video services: installs the terminal backend when no backend is
// installed (a test installs the headless one first), or takes the terminal back after
// a child program ran. Returns 0, or 1 when no display can be had.
int videoinit();
// Current BIOS video mode.
int vidmode();
// Sets the video mode: clears the screen, homes and shows the cursor, and gives the
// terminal back to the user (what a child program or the exit needs); videoinit()
// takes it again.
void mode(int m);
void hidecur();
void showcur();
// Hardware cursor at an absolute position / where it is.
void gotoxy_(int row, int col);
void readcur(int* row, int* col);

// Absolute output (row 0-24, column 0-79); characters past the screen edge are dropped.
void prints(int row, int col, int attr, const char* str);
void printc(int row, int col, int attr, int ch);
// Character and attribute of a cell: (attr << 8) | ch.
int readchat(int row, int col);
// Reverse video of an attribute: foreground and background nibbles swapped (0x13 -> 0x31).
int revsattr(int attr);
// Reverses the attributes of count cells from (row, col) on the screen, in place.
void revattr(int row, int col, int count);
// Sets the attribute of count cells from (row, col), characters untouched.
void setattr(int row, int col, int attr, int count);

// Speaker: starts a tone of hz until the next call or nosound_().
void sound_(unsigned hz);
void nosound_();
// Speaker: the whole sequence, without holding the program up where the speaker allows.
void playtones(std::span<const kvideo::Note> tones);

// The system time and date as text, in a static buffer overwritten by the next call.
// systime: 0 "HH:MM:SS" (24 h), 1 "HH:MM" (24 h), 2 "h:MM AM" (12 h, 0 as 12),
//          3 "h:MM:SS PM".
// sysdate: 0 "MM/DD/YYYY", 1 "January 5, 2026", 2 "YYYY-MM-DD",
//          3 "Thursday, January 15, 2026".
const char* systime(int type);
const char* sysdate(int type);
// The English name of month m (1 January .. 12 December); "?" for any other m.
const char* month_name(int m);
