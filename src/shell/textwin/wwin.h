// Window family of the text-window library. Windows stack on the 80x25 screen; each one
// keeps what it covers, so closing it (or moving it, or bringing a covered one to the
// top) puts the screen back exactly. Window positions are relative to the inside of the
// border; all drawing clips to the window. Functions returning int give 0 on success or
// an error number (also left in winfo.werrno).
#pragma once

#include <vector>

#include "platform/term/video.h"

// Error numbers (werrmsg gives their texts).
enum : int {
  W_NOERROR = 0,   // no error
  W_ESCPRESS = 1,  // Esc pressed
  W_ALLOCERR = 2,  // out of memory
  W_NOTFOUND = 3,  // no window with that handle
  W_NOACTIVE = 4,  // no window is open
  W_INVCOORD = 5,  // coordinates outside the screen or window
  W_INVBTYPE = 6,  // unknown border type
  W_INVFORMT = 7,  // invalid input format
  W_STRLONG = 8,   // string too long for the window
  W_NOMNUBEG = 9,  // menu item or end without a menu begun
  W_NOITMDEF = 10, // menu has no items
  W_NOSELECT = 11, // menu has no selectable item
  W_NOINPDEF = 12, // form has no fields
  W_NOHELP = 13,   // help file or topic not available
  W_ERRCOUNT = 14
};

// Border types.
enum : int {
  BT_SINGLE = 0,      // ┌─┐│└┘
  BT_DOUBLE = 1,      // ╔═╗║╚╝
  BT_SINGLE_DV = 2,   // ╓─╖║╙╜  single top and bottom, double sides
  BT_DOUBLE_SV = 3,   // ╒═╕│╘╛  double top and bottom, single sides
  BT_HALF = 4,        // ▀▀▀ █ ▄▄▄ half blocks
  BT_NONE = 5
};

// Title positions for wtitle.
enum : int {
  TT_LEFT = 1, TT_CENTER = 2, TT_RIGHT = 3,    // top border
  TB_LEFT = 4, TB_CENTER = 5, TB_RIGHT = 6     // bottom border
};
// Scroll directions for wscroll; borders for wmessage.
enum : int { D_UP = 0, D_DOWN = 1 };
enum : int { WB_TOP = 0, WB_BOTTOM = 1 };

// One open window.
struct WREC {
  WREC* prev;                  // window below (opened earlier), null at the bottom
  WREC* next;                  // window above, null for the top (active) one
  int whandle;                 // handle, never 0
  int srow, scol, erow, ecol;  // screen corners, border included
  int btype;                   // border type
  int border;                  // 1 with a border, 0 for BT_NONE
  int battr, wattr;            // border and window (clearing) attributes
  int attr;                    // text attribute of wprintf and friends
  int row, col;                // window cursor (window-relative)
  int shadattr;                // shadow attribute, -1 without a shadow
  int help;                    // help category of the window (0 none; free for users)
  // Where wtitle last drew on the top [0] and bottom [1] border (column from the window's
  // left corner and cells, frame included; 0 cells: none), so a new title there replaces it.
  int title_col[2], title_len[2];
  // Kept by the library: what the window and its shadow cover.
  std::vector<kvideo::Cell> under;
  std::vector<kvideo::Cell> shadow_under;
};

// The library's shared state.
struct WINFO {
  WREC* active;   // active (top) window, null when none is open
  int werrno;     // error number of the last call (0 none, 1 Esc)
  int esc;        // 1 when Esc may end menus, forms and lists
  int fillch;     // character windows are cleared with (blank)
  int maxfiles;   // most entries the file pick list takes (500)
  int total;      // windows open
};
extern WINFO winfo;

// Opens a window from (srow, scol) to (erow, ecol), screen corners including the
// border, clears it in wattr and makes it active. Returns its handle, or 0 on failure
// (W_INVCOORD off the screen or too small for its border, W_INVBTYPE, W_ALLOCERR).
int wopen(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr);
// Closes the active window, restoring what it covered; the one below becomes active.
int wclose();
int wcloseall();
// Makes window handle active, bringing it on top of any window that covers it.
int wactiv(int handle);
// Handle of the active window, 0 when none.
int whandle();
// The record of handle, null when there is none.
WREC* wfindrec(int handle);
// Forgets the active window without restoring the screen: it stays drawn.
int wunlink();
// Moves the active window so its top-left corner is at (srow, scol).
int wslide(int srow, int scol);

// Title on the border at pos (TT_LEFT...), framed by 0xB4/0xC3 on single horizontal
// borders and 0xB5/0xC6 on double ones; too long a title is cut. A border has one title:
// a new one on the same border replaces the last one. Null or "" removes it.
int wtitle(const char* str, int pos, int attr);
// Text framed like a title on the top or bottom border, `offset` columns from the
// window's left corner.
int wmessage(const char* str, int border, int offset, int attr);
// Shadow in attr to the right (2 columns) and below (1 row) the active window; the
// cells keep their characters. Clipped at the screen's edge.
int wshadow(int attr);
// A character on the border, at a position relative to the window's top-left corner.
int wbprintc(int brow, int bcol, int attr, int ch);

// Draw in the active window (positions relative to its inside).
int wbox(int wsrow, int wscol, int werow, int wecol, int btype, int attr);
int wfill(int wsrow, int wscol, int werow, int wecol, int ch, int attr);
// Clears the inside with the fill character in attr; the cursor goes home.
int wcclear(int attr);
// Clears from the cursor to the end of its row in the text attribute.
int wclreol();
int wgotoxy(int wrow, int wcol);
int wtextattr(int attr);
// Output at the cursor in the text attribute: '\n' starts the next row, '\r' goes to
// column 0, the text wraps at the right edge and scrolls at the bottom.
int wprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int wputs(const char* str);
int wputc(int ch);
// Exactly width cells from the cursor: str cut or padded with blanks.
int wputns(const char* str, int width);
// Output at a position, cut at the right edge.
int wprints(int wrow, int wcol, int attr, const char* str);
int wprintc(int wrow, int wcol, int attr, int ch);
// str formatted by fmt (one %s) at a position.
int wprintsf(int wrow, int wcol, int attr, const char* fmt, const char* str);
// str centred on window row wrow; W_STRLONG (nothing drawn) when it is wider.
int wcenters(int wrow, int attr, const char* str);
// Lines of border type btype (0 single, 1 double) that join the lines and borders they
// meet or end against with the proper junction characters.
int whline(int wrow, int wcol, int count, int btype, int attr);
int wvline(int wrow, int wcol, int count, int btype, int attr);
// Scrolls the inside count rows up (D_UP) or down, blank rows in the text attribute.
int wscroll(int count, int direction);

// Shows message in a small centred error window and waits for a key.
int wperror(const char* message);
// Text of the current error number.
const char* werrmsg();
// Esc allowed in menus, forms and lists (1) or not (0).
void wsetesc(int on);

// Tests: forget every window, hot key, buffered key and flag, as after start.
void textwin_reset();
