// Mouse family of the text-window library: the pointer's position, buttons and press and
// release counts, fed by the backend's mouse reports, and the software mouse cursor.
#pragma once

// Buttons as msstatus reports them and msbreles takes them.
inline constexpr int MS_LEFT = 1, MS_RIGHT = 2, MS_MIDDLE = 4;
// Bits of mouse.state.
inline constexpr int MS_PRESENT = 1, MS_CURSOR = 2;

struct MOUSE {
  int state;    // MS_PRESENT once msinit found a mouse; MS_CURSOR: the cursor is in use
  int level;    // mssupport level: 0 menus and forms ignore the mouse
  int row, col; // pointer position (screen)
  int buttons;  // buttons held now
  int shown;    // the mouse cursor is drawn
};
extern MOUSE mouse;

// Looks for a mouse; returns 1 (state gets MS_PRESENT | MS_CURSOR) or 0 (state 0).
int msinit();
// Sets how far menus and input forms use the mouse: 0 not at all, 1 clicks, 2 clicks
// and the bar following the pointer.
void mssupport(int level);
// Buttons held now and the pointer's position (any pointer may be null).
void msstatus(int* buttons, int* row, int* col);
// Releases / presses of button (MS_LEFT...) since msbclear, and where the last one was
// (row and col may be null).
int msbreles(int button, int* row = nullptr, int* col = nullptr);
int msbpress(int button, int* row = nullptr, int* col = nullptr);
// Clears the press and release counts.
void msbclear();
// Software text cursor: the cell under the pointer shows ((attr << 8 | ch) & smask) ^
// cmask (type 0 software; other types are taken as software too).
void mscursor(int type, unsigned smask, unsigned cmask);
void msshowcur();
void mshidecur();
