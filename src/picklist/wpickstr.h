// String pick lists: an array of strings shown as many per row as fit, with a highlight
// bar, paging, a letter jump and the mouse. wpickstr chooses one string; wModPickStr is
// the DOS files screen's list of directory and file lines, whose file lines it tags.
// Neither owns the strings; both close their window before they return.
#pragma once

// The state of one open pick list.
struct r_t {
  int numelems;     // strings
  int lastelem;     // numelems - 1 (-1 for an empty list)
  int curr;         // highlighted entry
  int first;        // first entry shown, always the first of a row
  int last;         // last entry shown
  int strsperline;  // entries per window row, at least 1
  int strsperwin;   // strsperline x wheight
  int maxstrlen;    // longest string: every entry is drawn this wide
  int wwidth, wheight;  // inside of the window
  int fillspaces;   // columns not taken by entries
  int gapspaces;    // blanks before each entry of a row
  int xtraspaces;   // extra blanks at the start of each row
  int winattr;      // ordinary entries
  int barattr;      // the highlighted entry
  int scrollbar;    // 1 while the scroll arrows are on the right border
};

// The handle of the open wModPickStr list, 0 when none is open. Operations started while
// the file list is up test it to know whether the list is on the screen.
extern int winPickStr;

using PickOpenFunc = void (*)();

// The window's corners are screen positions (ecol -1: just wide enough for the longest
// string), btype a border type of wopen (5 none). strarr ends with a null pointer; initelem
// is the entry highlighted first. Returns the chosen index (error number 0), or -1: error
// number 1 after Esc or a right click, 8 when the longest string is wider than the window,
// or the error of a window that could not open. An empty list is shown and can only be
// left.
int wpickstr(int srow, int scol, int erow, int ecol, int btype, int bordattr, int winattr,
             int barattr, char** strarr, int initelem, PickOpenFunc open);

// Toggles the tag of the file named by a line (its first character is the tag column,
// which the toggle rewrites): 1 done, 0 out of memory, 2 refused (the refusal has already
// been shown; the list stays).
using PickTagFunc = int (*)(char* search_path, char* line);

// The DOS file list. Lines holding a backslash are directories: Enter returns their index.
// Enter on a file line toggles its tag through tag; Space toggles and moves down. The
// refresh key (key::Refresh) closes the list with -2, leaving the error number as it was.
// -1 on Esc (error 1), when tagging ran out of memory (error 2) or on the errors of
// wpickstr. winPickStr is 0 after every return.
int wModPickStr(int srow, int scol, int erow, int ecol, int btype, int bordattr, int winattr,
                int barattr, char** strarr, int initelem, PickOpenFunc open,
                char* search_path, PickTagFunc tag);

// The layout and row arithmetic, for tests and the file lists.
void pick_layout(r_t* r, int wwidth, int wheight, int maxstrlen);
int e_begline(const r_t* r, int elem);
int e_endline(const r_t* r, int elem);
int e_begwin(const r_t* r, int lelem);
int e_endwin(const r_t* r, int felem);
// Window column where entry elem is drawn (its row is (elem - first) / strsperline).
int pick_entry_col(const r_t* r, int elem, const char* str);
