// String pick lists. The layout puts as many entries on a row as fit with even gaps;
// `first` is always the first entry of a row and [first, last] is what the window shows.
// An empty list keeps lastelem at -1: every key but Esc (and the refresh key) leaves it
// alone, so no index below zero is ever drawn or returned.
#include "picklist/wpickstr.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "shell/prompts.h"
#include "shell/textwin/textwin.h"

int winPickStr = 0;

namespace {

constexpr int kTagMark = 0x10;

bool has_backslash(const char* s) { return std::strchr(s, '\\') != nullptr; }

// Window column of the k-th slot of a row, before the shift of pick_entry_col.
int slot_col(const r_t* r, int k) {
  return k * r->maxstrlen + (k + 1) * r->gapspaces + r->xtraspaces;
}

void hide_mouse_cursor() {
  if (mouse.state & MS_CURSOR) mshidecur();
}

void show_mouse_cursor() {
  if (!(mouse.state & MS_CURSOR)) return;
  // The cell under the pointer keeps its character with its colours inverted.
  mscursor(0, 0xFFFF, 0x7700);
  msshowcur();
}

// One entry, padded to maxstrlen cells, at its place in the window.
void draw_entry(char** strarr, const r_t* r, int elem, int attr) {
  const char* s = strarr[elem];
  int wrow = (elem - r->first) / r->strsperline;
  std::string cell(static_cast<size_t>(r->maxstrlen), ' ');
  size_t n = std::min(std::strlen(s), cell.size());
  cell.replace(0, n, s, n);
  wprints(wrow, pick_entry_col(r, elem, s), attr, cell.c_str());
}

void update_curr(char** strarr, const r_t* r, int bar) {
  if (r->numelems == 0) return;
  hide_mouse_cursor();
  draw_entry(strarr, r, r->curr, bar == 1 ? r->barattr : r->winattr);
  show_mouse_cursor();
}

void update_line(char** strarr, const r_t* r, int wrow, int upcurr) {
  int elem = wrow * r->strsperline + r->first;
  for (int k = 0; k < r->strsperline; ++k, ++elem) {
    if (elem <= r->lastelem) {
      draw_entry(strarr, r, elem, (upcurr && elem == r->curr) ? r->barattr : r->winattr);
    } else {
      std::string blanks(static_cast<size_t>(r->maxstrlen), ' ');
      wprints(wrow, slot_col(r, k), r->winattr, blanks.c_str());
    }
  }
}

void update_window(char** strarr, const r_t* r) {
  hide_mouse_cursor();
  wcclear(r->winattr);
  for (int i = 0; i < r->wheight; ++i) update_line(strarr, r, i, 1);
  show_mouse_cursor();
}

void goto_item(r_t* r, char** strarr, int elem) {
  if (elem < 0 || elem > r->lastelem) elem = 0;
  if (elem >= r->first && elem <= r->last) {
    update_curr(strarr, r, 0);
    r->curr = elem;
    update_curr(strarr, r, 1);
  } else {
    r->curr = elem;
    r->last = e_endwin(r, e_begline(r, elem));
    r->first = e_begwin(r, r->last);
    update_window(strarr, r);
  }
}

// upcurr: 0 the bar stays where it is (the caller handles it); 2 it moves with the text
// and stays highlighted (keys); 3 it moves and nothing is highlighted (mouse scrolling).
void scroll_down(char** strarr, r_t* r, int upcurr) {
  if (r->first == 0) return;
  hide_mouse_cursor();
  if (upcurr) update_curr(strarr, r, 0);
  r->first -= r->strsperline;
  r->last = e_endline(r, r->last - r->strsperline);
  if (upcurr > 1) r->curr -= r->strsperline;
  if (e_begline(r, r->last) != r->first) wscroll(1, D_DOWN);
  update_line(strarr, r, 0, upcurr == 3 ? 0 : upcurr);
  show_mouse_cursor();
}

void scroll_up(char** strarr, r_t* r, int upcurr) {
  if (r->last == r->lastelem) return;
  hide_mouse_cursor();
  if (upcurr) update_curr(strarr, r, 0);
  r->first += r->strsperline;
  r->last = e_endline(r, r->last + 1);
  if (upcurr > 1 && r->curr + r->strsperline <= r->last) r->curr += r->strsperline;
  if (e_begline(r, r->last) != r->first) wscroll(1, D_UP);
  update_line(strarr, r, r->wheight - 1, upcurr == 3 ? 0 : upcurr);
  show_mouse_cursor();
}

void page_down(char** strarr, r_t* r) {
  if (r->last == r->lastelem) return;
  int d = r->curr - r->first;
  r->last = e_endwin(r, r->last + 1);
  r->first = e_begwin(r, r->last);
  r->curr = r->first + d;
  if (r->curr > r->lastelem) {
    // A one-row window has no row above inside it: the bar goes to the last entry.
    r->curr = r->curr - r->strsperline >= r->first ? r->curr - r->strsperline : r->lastelem;
  }
  update_window(strarr, r);
}

void page_up(char** strarr, r_t* r) {
  if (r->first == 0) return;
  int d = r->curr - r->first;
  r->first = e_begwin(r, r->first - 1);
  r->last = e_endwin(r, r->first);
  r->curr = std::min(r->first + d, r->last);
  update_window(strarr, r);
}

// The character the letter jump compares: a line of the DOS file list carries its tag
// column first unless it is a directory line ("<DIR>" from column 29).
int jump_char(const char* s, bool filelist) {
  if (filelist && !(std::strlen(s) > 29 && s[29] == '<')) return s[0] ? s[1] : 0;
  return s[0];
}

void letter_jump(r_t* r, char** strarr, unsigned key, bool filelist) {
  int c = std::toupper(static_cast<unsigned char>(key & 0xFF));
  if (c == 0) return;
  auto matches = [&](int i) {
    return std::toupper(static_cast<unsigned char>(jump_char(strarr[i], filelist))) == c;
  };
  for (int i = r->curr + 1; i <= r->lastelem; ++i)
    if (matches(i)) return goto_item(r, strarr, i);
  for (int i = 0; i <= r->curr && i <= r->lastelem; ++i)
    if (matches(i)) return goto_item(r, strarr, i);
}

void key_down(char** strarr, r_t* r) {
  int spl = r->strsperline;
  if (r->curr + spl > r->last) {
    scroll_up(strarr, r, r->curr + spl > r->lastelem ? 0 : 2);
  } else {
    update_curr(strarr, r, 0);
    r->curr += spl;
    update_curr(strarr, r, 1);
  }
}

// The keys both lists share. Returns true when key was one of them.
bool common_key(char** strarr, r_t* r, unsigned key, bool filelist) {
  int spl = r->strsperline;
  switch (key) {
    case key::Left:
      if (r->curr > 0) {
        update_curr(strarr, r, 0);
        if (r->curr == r->first) scroll_down(strarr, r, 0);
        --r->curr;
        update_curr(strarr, r, 1);
      }
      return true;
    case key::Right:
      if (r->curr < r->lastelem) {
        update_curr(strarr, r, 0);
        if (r->curr == r->last) scroll_up(strarr, r, 0);
        ++r->curr;
        update_curr(strarr, r, 1);
      }
      return true;
    case key::Up:
      if (r->numelems == 0) return true;
      if (r->curr - spl < r->first) {
        scroll_down(strarr, r, 2);
      } else {
        update_curr(strarr, r, 0);
        r->curr -= spl;
        update_curr(strarr, r, 1);
      }
      return true;
    case key::Down:
      if (r->numelems != 0) key_down(strarr, r);
      return true;
    case key::PgUp: page_up(strarr, r); return true;
    case key::PgDn: page_down(strarr, r); return true;
    case key::Home:
      if (r->curr != 0) {
        if (r->first != 0) {
          r->curr = r->first = 0;
          r->last = e_endwin(r, 0);
          update_window(strarr, r);
        } else {
          update_curr(strarr, r, 0);
          r->curr = 0;
          update_curr(strarr, r, 1);
        }
      }
      return true;
    case key::End:
      if (r->numelems != 0 && r->curr != r->lastelem) {
        if (r->last < r->lastelem) {
          r->curr = r->last = r->lastelem;
          r->first = e_begwin(r, r->lastelem);
          update_window(strarr, r);
        } else {
          update_curr(strarr, r, 0);
          r->curr = r->lastelem;
          update_curr(strarr, r, 1);
        }
      }
      return true;
    case key::Esc: return false;
    default:
      if (r->numelems != 0) letter_jump(r, strarr, key, filelist);
      return true;
  }
}

// Steps shared by both variants up to the open window. Returns the window's handle, or 0
// with the error number set.
int open_list(r_t* r, char** strarr, int srow, int scol, int erow, int ecol, int btype,
              int bordattr, int winattr, int barattr) {
  *r = r_t{};
  int longest = 0, n = 0;
  for (; strarr[n]; ++n) longest = std::max(longest, static_cast<int>(std::strlen(strarr[n])));
  r->numelems = n;
  r->lastelem = n - 1;
  r->maxstrlen = longest;
  r->winattr = winattr;
  r->barattr = vinfo.mapattr ? revsattr(winattr) : barattr;
  int b = btype == BT_NONE ? 0 : 1;
  if (ecol == -1) ecol = scol + b + longest + b - 1;
  int wwidth = (ecol - b) - (scol + b) + 1;
  int wheight = (erow - b) - (srow + b) + 1;
  if (longest > wwidth) {
    winfo.werrno = W_STRLONG;
    return 0;
  }
  hide_mouse_cursor();
  int handle = wopen(srow, scol, erow, ecol, btype, bordattr, winattr);
  if (handle == 0) return 0;
  if ((mouse.state & MS_CURSOR) && b && srow + 2 < erow) {
    printc(srow + 1, ecol, bordattr, 0x18);
    printc(erow - 1, ecol, bordattr, 0x19);
    r->scrollbar = 1;
  }
  pick_layout(r, wwidth, wheight, longest);
  return handle;
}

void start_list(r_t* r, char** strarr, int initelem) {
  r->first = r->curr = 0;
  r->last = r->numelems < r->strsperwin ? r->lastelem : r->strsperwin - 1;
  goto_item(r, strarr, initelem);
  update_window(strarr, r);
}

int close_list(int werrno, int result) {
  hide_mouse_cursor();
  wclose();
  winfo.werrno = werrno;
  return result;
}

int mouse_on_item(const r_t* r, int mcrow, int mccol) {
  const WREC* w = winfo.active;
  if (!w) return -1;
  int b = w->border;
  for (int i = r->first; i <= r->last && i <= r->lastelem; ++i) {
    int s = w->scol + b + slot_col(r, i % r->strsperline);
    if (mcrow == w->srow + b + (i - r->first) / r->strsperline && mccol >= s &&
        mccol <= s + r->maxstrlen - 1)
      return i;
  }
  if (r->scrollbar && mccol == w->ecol) {
    if (mcrow == w->srow + 1) return -2;
    if (mcrow == w->erow - 1) return -3;
  }
  return -1;
}

// The mouse as keys: a released left button on an entry chooses it (Enter), a released
// right button anywhere is Esc, the left button held on an arrow scrolls. 0 once a key is
// waiting.
constexpr unsigned kMouseWatchMs = 10;

unsigned read_mouse(char** strarr, r_t* r) {
  if (!(mouse.state & MS_CURSOR)) return 0;
  msbclear();
  while (!kbmhit()) {
    if (kbinfo.kbloop) kbinfo.kbloop();
    if (msbreles(MS_RIGHT)) return key::Esc;
    int buttons = 0, row = 0, col = 0;
    msstatus(&buttons, &row, &col);
    int item = mouse_on_item(r, row, col);
    if ((item == -2 || item == -3) && (buttons & MS_LEFT)) {
      if (item == -2) scroll_down(strarr, r, 3);
      else scroll_up(strarr, r, 3);
      if (!vinfo.usebios) delay_(55);
      msbclear();
      delay_(kMouseWatchMs);  // the pace of the scroll while the button is held
      continue;
    } else if (item < 0) {
      msbclear();
    } else if (msbreles(MS_LEFT)) {
      update_curr(strarr, r, 0);
      r->curr = item;
      return key::Enter;
    }
    // This loop waits for the user: it, not the keyboard check, gives the processor up,
    // until input comes or the mouse is due to be looked at again.
    kbwait_(kMouseWatchMs);
  }
  return 0;
}

}  // namespace

void pick_layout(r_t* r, int wwidth, int wheight, int maxstrlen) {
  r->wwidth = wwidth;
  r->wheight = std::max(wheight, 1);
  r->maxstrlen = maxstrlen;
  r->strsperline = std::max((wwidth - 2) / (maxstrlen + 2), 1);
  r->fillspaces = wwidth - r->strsperline * maxstrlen;
  r->gapspaces = r->fillspaces / (r->strsperline + 1);
  r->xtraspaces = (r->fillspaces % (r->strsperline + 1)) / 2;
  r->strsperwin = r->strsperline * r->wheight;
}

int e_begline(const r_t* r, int elem) { return elem / r->strsperline * r->strsperline; }

int e_endline(const r_t* r, int elem) {
  int end = (elem / r->strsperline + 1) * r->strsperline - 1;
  return end < r->numelems ? end : r->lastelem;
}

int e_begwin(const r_t* r, int lelem) {
  return std::max(e_begline(r, lelem) + r->strsperline - r->strsperwin, 0);
}

int e_endwin(const r_t* r, int felem) { return std::min(felem + r->strsperwin - 1, r->lastelem); }

int pick_entry_col(const r_t* r, int elem, const char* str) {
  int col = slot_col(r, (elem - r->first) % r->strsperline);
  // Strings without a backslash sit one column left, so that file lines (tag column
  // first) line their names up with directory lines. A window with no gap has no column
  // to spare on its left.
  if (!has_backslash(str)) --col;
  return std::max(col, 0);
}

int wpickstr(int srow, int scol, int erow, int ecol, int btype, int bordattr, int winattr,
             int barattr, char** strarr, int initelem, PickOpenFunc open) {
  r_t r;
  if (open_list(&r, strarr, srow, scol, erow, ecol, btype, bordattr, winattr, barattr) == 0)
    return -1;
  show_mouse_cursor();
  if (open) open();
  show_mouse_cursor();
  start_list(&r, strarr, initelem);
  for (;;) {
    kbinfo.inmenu = 1;
    unsigned key = read_mouse(strarr, &r);
    if (key == 0) key = getxch();
    kbinfo.inmenu = 0;
    if (key == key::Enter) {
      if (r.numelems != 0) return close_list(W_NOERROR, r.curr);
    } else if (key == key::Esc) {
      if (winfo.esc) return close_list(W_ESCPRESS, -1);
    } else {
      common_key(strarr, &r, key, false);
    }
  }
}

int wModPickStr(int srow, int scol, int erow, int ecol, int btype, int bordattr, int winattr,
                int barattr, char** strarr, int initelem, PickOpenFunc open,
                char* search_path, PickTagFunc tag) {
  r_t r;
  winPickStr = open_list(&r, strarr, srow, scol, erow, ecol, btype, bordattr, winattr, barattr);
  if (winPickStr == 0) return -1;
  auto leave = [](int werrno, int result) {
    winPickStr = 0;
    return close_list(werrno, result);
  };
  wtitle(search_path, TT_LEFT, bordattr);
  if (open) open();
  show_mouse_cursor();
  start_list(&r, strarr, initelem);
  for (;;) {
    // Type-ahead is dropped so that held keys cannot run on past a tag; keys put into the
    // library's buffer during the wait (the refresh key) still arrive.
    kbclear();
    unsigned key = getxch();
    kbinfo.inmenu = 0;
    // A hot key run inside the key reader may have activated another window.
    wactiv(winPickStr);
    if (key == key::Refresh) {
      winPickStr = 0;
      hide_mouse_cursor();
      wclose();
      return -2;
    }
    if (key == key::Esc) {
      if (winfo.esc) return leave(W_ESCPRESS, -1);
      continue;
    }
    if (key != key::Enter && key != key::Space) {
      common_key(strarr, &r, key, true);
      continue;
    }
    if (r.numelems == 0) continue;
    char* line = strarr[r.curr];
    bool dir = has_backslash(line);
    if (key == key::Enter && dir) return leave(W_NOERROR, r.curr);
    if (!dir && tag(search_path, line) == 0) return leave(W_ALLOCERR, -1);
    update_curr(strarr, &r, 1);
    if (key == key::Space) {
      if (static_cast<unsigned char>(line[0]) == kTagMark && r.curr == r.lastelem) BeepNoGo();
      key_down(strarr, &r);
    }
  }
}
