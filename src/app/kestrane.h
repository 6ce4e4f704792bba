// The program's spine: start-up, the main screen and menu, the hot-key tables, the DOS
// shell, the critical-error and Ctrl-Break handlers, and shutdown.
#pragma once

extern char acOrigPath[80];  // current DOS directory at start-up; the DOS shell returns to it
extern int iSaveVidMode;     // video mode at start-up, restored on every way out

// Runs the whole program; the result is the exit status.
int KestraneMain(int argc, char** argv);

void InitializeKestrane();
char DefineFuncKeys();
// Draws the main screen, opens the database, reads the settings and runs the menu until
// the user confirms the exit. Returns 0, or 1 when the database could not be opened.
int Main_Menu();
// Keyboard-wait hook: keeps the time, date and free-memory figure of the header current.
void UpdateDisplay();

// DOS critical-error handler: 0 ignore, 1 retry, 2 abort (after shutting down).
int handler(int deverr, int errval);
// Ctrl-Break handler: 1 resume, 0 abort (after shutting down).
int c_break();
// Shows a critical error the handler had to fail unasked while the screen was handed
// over; nothing when there is none.
void ReportHeldCriticalError();

// The figure shown before "Kb free": the memory the program can still have, in Kb,
// capped to the three columns it has.
unsigned FreeMemoryKb();
