// Help of the text-window library: the help file and key, the current help category and
// its stack, and the help window that the help key opens while any routine waits for a
// key. The help window puts back the screen, the hot-key table and the active window it
// found.
#pragma once

// Defines help: the help file's name (the pointer is kept, so the storage must live as
// long as help is used; the file-name part is upper-cased in place and the file is found
// whatever the case of its name on disk), the help key (installed as a hot key of the
// current table), the attributes of the help window, its text, a cross-reference and the
// selection bar on the cross-reference chosen, and the function run after the help window
// opens (a shadow; null for none). 0, or an error number.
int whelpdef(char* file, unsigned key, int winattr, int textattr, int selattr, int barattr,
             void (*open)());

// Position and border type of the help window; with title nonzero the topic's title is
// shown centred on its top border. Default: rows 5-21, columns 5-75, single border, title.
// 0, or W_INVCOORD when it does not fit the screen or is too small.
int whelpwin(int srow, int scol, int erow, int ecol, int btype, int title);

// The current help category: set it; push the current one and set a new one; push the
// current one; pop the last pushed into the current one. The stack holds 64 categories;
// the push functions return W_HLPSTKOV when it is full, whelpop W_HLPSTKUN when it is
// empty (the current category then stays), otherwise 0.
void whelpcat(int cat);
int whelppcat(int cat);
int whelpush();
int whelpop();
// The current help category.
int whelpcurr();

// Opens the help window on the current category and runs it until it is closed; the
// function the help key runs.
void whelpshow();
