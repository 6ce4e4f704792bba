// The window stack. Invariants: the active window is the top one; each window's `under`
// holds exactly the cells its rectangle covered when it was last put on the screen, and
// `shadow_under` those its shadow covered, so taking windows off top-down restores the
// screen exactly. Bringing a covered window to the top takes the windows above it off,
// and puts them back in order with it last.
#include "shell/textwin/wwin.h"

#include <array>
#include <cstdarg>
#include <string>
#include <cstdio>
#include <cstring>
#include <new>

#include "shell/textwin/wintern.h"
#include "shell/textwin/wkeys.h"
#include "shell/textwin/wmouse.h"
#include "shell/textwin/wvideo.h"

// Keeps text windows as a linked stack of WREC records, with winfo.active on top, and draws them
// straight onto the one shared screen. A window has no stored copy of its contents: capture()
// reads them back from the screen when it has to move or be reordered, and the record keeps only
// what lies beneath. Text and drawing calls work on the active window, so one must be open first,
// and their coordinates are mostly relative to its inside. Results pass through fail() and ok(),
// which also leave them in winfo.werrno for werrmsg().
WINFO winfo{nullptr, 0, 1, ' ', 500, 0};

namespace {

using kvideo::Cell;

// Starts at 1 because 0 means no window, both from a failed wopen() and from whandle() on an empty
// stack. Closing a window does not free its number for reuse; only textwin_reset() starts again.
int g_next_handle = 1;

// Border glyphs: corners top-left, top-right, bottom-left, bottom-right; top, bottom,
// left and right edges.
struct Glyphs {
  uint8_t tl, tr, bl, br, top, bottom, left, right;
};
// Indexed directly by btype, so the rows must stay in the order of the BT_ values. BT_NONE has no
// row, and draw_box() and wtitle() turn it away before indexing.
constexpr std::array<Glyphs, 5> kBorders = {{
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xC4, 0xB3, 0xB3},  // single
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xCD, 0xBA, 0xBA},  // double
    {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xC4, 0xBA, 0xBA},  // single across, double down
    {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xCD, 0xB3, 0xB3},  // double across, single down
    {0xDF, 0xDF, 0xDC, 0xDC, 0xDF, 0xDC, 0xDB, 0xDB},  // half blocks
}};

// Title framing by the weight of the horizontal border line.
void frame_chars(int btype, uint8_t& left, uint8_t& right) {
  if (btype == BT_SINGLE || btype == BT_SINGLE_DV) {
    left = 0xB4;
    right = 0xC3;
  } else if (btype == BT_DOUBLE || btype == BT_DOUBLE_SV) {
    left = 0xB5;
    right = 0xC6;
  } else {
    // Zero tells draw_framed() and wtitle() to leave the framing out and give its room to the
    // text.
    left = right = 0;
  }
}

int fail(int err) {
  winfo.werrno = err;
  return err;
}

int ok() {
  winfo.werrno = W_NOERROR;
  return W_NOERROR;
}

Cell cell(int ch, int attr) { return {static_cast<uint8_t>(ch), static_cast<uint8_t>(attr)}; }

// Both edges belong to the window: columns 10 to 19 are 10 wide.
int width_of(const WREC* w) { return w->ecol - w->scol + 1; }
int height_of(const WREC* w) { return w->erow - w->srow + 1; }

// Cells of the rectangle, row by row.
std::vector<Cell> capture(const WREC* w) {
  // Only the rectangle is read, not the shadow. The order, row by row, is the one paint() writes
  // back in, so the two loops must stay alike.
  std::vector<Cell> v;
  v.reserve(static_cast<size_t>(width_of(w) * height_of(w)));
  for (int r = w->srow; r <= w->erow; ++r)
    for (int c = w->scol; c <= w->ecol; ++c) v.push_back(kvideo::get(r, c));
  return v;
}

void paint(const WREC* w, const std::vector<Cell>& v) {
  size_t i = 0;
  for (int r = w->srow; r <= w->erow; ++r)
    for (int c = w->scol; c <= w->ecol; ++c)
      if (i < v.size()) kvideo::put(r, c, v[i++]);
}

// The shadow's cells: two columns right of the window from its second row to one below
// it, and the row below it from its third column; clipped to the screen.
template <typename F>
void for_shadow(const WREC* w, F f) {
  // For rows 5-8 and columns 10-20 this visits rows 6-9 in columns 21-22, then row 9 in columns
  // 12-20. The strips share no cell; a cell visited twice would have its recoloured form saved as
  // the original.
  for (int r = w->srow + 1; r <= w->erow + 1; ++r)
    for (int c = w->ecol + 1; c <= w->ecol + 2; ++c)
      if (r < kvideo::kRows && c < kvideo::kCols) f(r, c);
  int r = w->erow + 1;
  if (r < kvideo::kRows)
    for (int c = w->scol + 2; c <= w->ecol; ++c) f(r, c);
}

void shadow_on(WREC* w) {
  // Each cell is saved before its attribute changes, and its character stays visible in the
  // shadow. The saved order is the visiting order of for_shadow(), which depends only on the
  // rectangle.
  w->shadow_under.clear();
  for_shadow(w, [&](int r, int c) {
    Cell x = kvideo::get(r, c);
    w->shadow_under.push_back(x);
    x.attr = static_cast<uint8_t>(w->shadattr);
    kvideo::put(r, c, x);
  });
}

void shadow_off(WREC* w) {
  // Cells are matched to places by order alone, so the rectangle must be the same as when
  // shadow_on() ran. Change the coordinates only after this.
  size_t i = 0;
  for_shadow(w, [&](int r, int c) {
    if (i < w->shadow_under.size()) kvideo::put(r, c, w->shadow_under[i++]);
  });
  w->shadow_under.clear();
}

// Takes w off the screen, restoring what it covered.
void take_off(WREC* w) {
  // A negative shadattr means no shadow; 0 is a usable attribute, hence the test for >= 0.
  if (w->shadattr >= 0) shadow_off(w);
  paint(w, w->under);
}

// Puts w on the screen showing image.
void put_on(WREC* w, const std::vector<Cell>& image) {
  // Must come before the painting, or under would hold the window's own image and closing would
  // restore nothing.
  w->under = capture(w);
  paint(w, image);
  if (w->shadattr >= 0) shadow_on(w);
}

void draw_box(int sr, int sc, int er, int ec, int btype, int attr, int clip_sr, int clip_sc,
              int clip_er, int clip_ec) {
  if (btype < 0 || btype >= BT_NONE) return;
  const Glyphs& g = kBorders[static_cast<size_t>(btype)];
  auto put = [&](int r, int c, uint8_t ch) {
    // Parts outside the clip rectangle are dropped, not moved to its edge, so a box reaching too
    // far is left open on that side.
    if (r >= clip_sr && r <= clip_er && c >= clip_sc && c <= clip_ec) kvideo::put(r, c, cell(ch, attr));
  };
  for (int c = sc + 1; c < ec; ++c) {
    put(sr, c, g.top);
    put(er, c, g.bottom);
  }
  for (int r = sr + 1; r < er; ++r) {
    put(r, sc, g.left);
    put(r, ec, g.right);
  }
  // The loops above skip the corners. When a box is one row high, sr equals er and the bottom
  // glyphs overwrite the top ones.
  put(sr, sc, g.tl);
  put(sr, ec, g.tr);
  put(er, sc, g.bl);
  put(er, ec, g.br);
}

void draw_border(const WREC* w) {
  draw_box(w->srow, w->scol, w->erow, w->ecol, w->btype, w->battr, 0, 0, kvideo::kRows - 1,
           kvideo::kCols - 1);
}

// Inside of the active window in screen terms.
struct Inside {
  int r0, c0, rows, cols;
};
// With a border, rows 5-10 give r0 6 and 4 rows. A bordered window two rows high has 0 rows
// inside, so callers must cope with an empty inside.
Inside inside(const WREC* w) {
  return {w->srow + w->border, w->scol + w->border, height_of(w) - 2 * w->border,
          width_of(w) - 2 * w->border};
}

bool in_inside(const WREC* w, int wrow, int wcol) {
  Inside in = inside(w);
  return wrow >= 0 && wrow < in.rows && wcol >= 0 && wcol < in.cols;
}

void put_inside(const WREC* w, int wrow, int wcol, Cell c) {
  // Cells outside are dropped silently; wfill() relies on this to clip its far edges.
  if (!in_inside(w, wrow, wcol)) return;
  Inside in = inside(w);
  kvideo::put(in.r0 + wrow, in.c0 + wcol, c);
}

void sync_cursor(const WREC* w) {
  Inside in = inside(w);
  // After a character in the last column w->col equals in.cols. The visible cursor then stays on
  // the last column while w->col keeps the pending wrap. With an empty inside the limit is -1,
  // which the next step raises to 0.
  int r = w->row < in.rows ? w->row : in.rows - 1;
  int c = w->col < in.cols ? w->col : in.cols - 1;
  kvideo::set_cursor(in.r0 + (r < 0 ? 0 : r), in.c0 + (c < 0 ? 0 : c));
}

// Footprint: the rectangle and, when it has one, its shadow.
bool overlaps(const WREC* a, const WREC* b) {
  // A shadow adds one row and two columns. The footprint is a full rectangle, including corner
  // cells the shadow leaves alone, so a near miss may count as overlap; that costs wactiv() a
  // redraw but never a wrong picture.
  int ae = a->erow + (a->shadattr >= 0), ac = a->ecol + (a->shadattr >= 0 ? 2 : 0);
  int be = b->erow + (b->shadattr >= 0), bc = b->ecol + (b->shadattr >= 0 ? 2 : 0);
  return a->srow <= be && b->srow <= ae && a->scol <= bc && b->scol <= ac;
}

void unlink_rec(WREC* w) {
  // Changes the list only: the screen, winfo.total and the record's memory are left to the caller.
  // Removing a window below the top leaves winfo.active as it is.
  if (w->prev) w->prev->next = w->next;
  if (w->next) w->next->prev = w->prev;
  if (winfo.active == w) winfo.active = w->prev;
  w->prev = w->next = nullptr;
}

void link_top(WREC* w) {
  // Expects w to be out of the list already; its old links are overwritten here without mending
  // its neighbours.
  w->prev = winfo.active;
  w->next = nullptr;
  if (winfo.active) winfo.active->next = w;
  winfo.active = w;
}

// Scrolls rows [top, bottom] of the inside by n (positive: up).
void scroll_inside(const WREC* w, int n, int attr) {
  Inside in = inside(w);
  if (in.rows <= 0 || in.cols <= 0) return;
  // A larger count blanks everything: 9 in a 4-row inside becomes 4, and no row then has a source
  // left.
  if (n >= in.rows || -n >= in.rows) n = n > 0 ? in.rows : -in.rows;
  Cell blank = cell(winfo.fillch, attr);
  if (n > 0) {
    // Going up, each row is read from below, so rows are handled from the top and a source is read
    // before it is overwritten. The downward branch runs from the bottom for the same reason.
    for (int r = 0; r < in.rows; ++r)
      for (int c = 0; c < in.cols; ++c)
        kvideo::put(in.r0 + r, in.c0 + c,
                    r + n < in.rows ? kvideo::get(in.r0 + r + n, in.c0 + c) : blank);
  } else if (n < 0) {
    for (int r = in.rows - 1; r >= 0; --r)
      for (int c = 0; c < in.cols; ++c)
        kvideo::put(in.r0 + r, in.c0 + c,
                    r + n >= 0 ? kvideo::get(in.r0 + r + n, in.c0 + c) : blank);
  }
}

// Writes one character at the cursor, wrapping and scrolling.
void put_char(WREC* w, uint8_t ch) {
  Inside in = inside(w);
  if (in.rows <= 0 || in.cols <= 0) return;
  auto newline = [&] {
    w->col = 0;
    if (++w->row >= in.rows) {
      scroll_inside(w, 1, w->attr);
      w->row = in.rows - 1;
    }
  };
  switch (ch) {
    // After a line that fills the width the wrap is still pending, so this newline makes the only
    // break and no empty line follows.
    case '\n': newline(); return;
    case '\r': w->col = 0; return;
    // Moves back without erasing, and stops at column 0 rather than going up a row.
    case '\b':
      if (w->col > 0) --w->col;
      return;
    case '\t': {
      // Stops lie at every eighth column: 3 goes to 8, and 8 goes to 16. The blanks end at the
      // right edge and do not wrap.
      int to = (w->col / 8 + 1) * 8;
      while (w->col < to && w->col < in.cols) put_inside(w, w->row, w->col++, cell(' ', w->attr));
      return;
    }
    default: break;
  }
  if (w->col >= in.cols) newline();  // a wrap held back until something follows
  put_inside(w, w->row, w->col, cell(ch, w->attr));
  ++w->col;
}

int draw_framed(WREC* w, int row, int col, int limit, const char* str, int attr) {
  uint8_t fl, fr;
  frame_chars(w->btype, fl, fr);
  int c = col;
  if (fl && c <= limit) kvideo::put(row, c++, cell(fl, attr));
  // The text stops one column early when a right frame character is due, so that still fits at
  // limit. The returned column is one past the last cell written, from which wtitle() gets the
  // title's length.
  for (const char* p = str; *p && c <= limit - (fr ? 1 : 0); ++p) kvideo::put(row, c++, cell(static_cast<uint8_t>(*p), attr));
  if (fr && c <= limit) kvideo::put(row, c++, cell(fr, attr));
  return c;
}

// ---- Line junctions ----
// Each box-drawing character as the weights (0 none, 1 single, 2 double) of its arms
// up, down, left and right.
struct Arms {
  uint8_t up, down, left, right;
};
constexpr uint8_t kBoxFirst = 0xB3, kBoxLast = 0xDA;
constexpr std::array<Arms, kBoxLast - kBoxFirst + 1> kArms = {{
    {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0}, {0, 2, 1, 0}, {0, 1, 2, 0},  // B3-B8
    {2, 2, 2, 0}, {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 0, 2, 0}, {2, 0, 1, 0}, {1, 0, 2, 0},  // B9-BE
    {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 0, 1}, {0, 0, 1, 1},  // BF-C4
    {1, 1, 1, 1}, {1, 1, 0, 2}, {2, 2, 0, 1}, {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2},  // C5-CA
    {0, 2, 2, 2}, {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2}, {1, 0, 2, 2}, {2, 0, 1, 1},  // CB-D0
    {0, 1, 2, 2}, {0, 2, 1, 1}, {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2}, {0, 2, 0, 1},  // D1-D6
    {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},                              // D7-DA
}};

Arms arms_of(uint8_t ch) {
  // Letters, blanks and other characters count as having no arms, so a line drawn over them simply
  // replaces them.
  if (ch < kBoxFirst || ch > kBoxLast) return {0, 0, 0, 0};
  return kArms[ch - kBoxFirst];
}

// The character with exactly these arms; 0 when code page 437 has none.
uint8_t glyph_of(Arms a) {
  // Some combinations have no character, such as {0,0,0,1} with a lone arm or {1,1,1,2} with mixed
  // weights. Callers must handle the 0.
  for (size_t i = 0; i < kArms.size(); ++i) {
    const Arms& b = kArms[i];
    if (b.up == a.up && b.down == a.down && b.left == a.left && b.right == a.right)
      return static_cast<uint8_t>(kBoxFirst + i);
  }
  return 0;
}

bool in_rect(const WREC* w, int r, int c) {
  return r >= w->srow && r <= w->erow && c >= w->scol && c <= w->ecol;
}

// Gives the box character at (r, c) one more arm, when a character with it exists.
void add_arm(int r, int c, uint8_t Arms::*arm, uint8_t weight) {
  // A single vertical edge 0xB3, {1,1,0,0}, given a single right arm becomes {1,1,0,1}, which is
  // 0xC3. The cell keeps its own attribute, so a border joined by a line does not change colour.
  Cell x = kvideo::get(r, c);
  Arms a = arms_of(x.ch);
  a.*arm = weight;
  if (uint8_t g = glyph_of(a)) {
    x.ch = g;
    kvideo::put(r, c, x);
  }
}

// Draws a line of count cells from (wrow, wcol), across or down.
int draw_line(int wrow, int wcol, int count, int btype, int attr, bool across) {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  if (btype != 0 && btype != 1) return fail(W_INVBTYPE);
  if (!in_inside(w, wrow, wcol) || count <= 0) return fail(W_INVCOORD);
  Inside in = inside(w);
  // At column 15 of a 20-column inside, a count of 10 is cut to 5.
  int room = across ? in.cols - wcol : in.rows - wrow;
  if (count > room) count = room;
  const uint8_t weight = btype == 1 ? 2 : 1;
  // Member pointers let one loop serve both directions: back points to where the line came from,
  // fwd to where it goes.
  uint8_t Arms::*back = across ? &Arms::left : &Arms::up;
  uint8_t Arms::*fwd = across ? &Arms::right : &Arms::down;
  // A neighbour beyond an end joins when it is a line running the other way.
  auto crosses = [&](int r, int c) {
    // The test uses the whole rectangle, so a line can join the window's own border but not
    // anything outside the window.
    if (!in_rect(w, r, c)) return false;
    Arms a = arms_of(kvideo::get(r, c).ch);
    return across ? (a.up || a.down) : (a.left || a.right);
  };
  int r0 = in.r0 + wrow, c0 = in.c0 + wcol;
  int dr = across ? 0 : 1, dc = across ? 1 : 0;
  bool join_start = crosses(r0 - dr, c0 - dc);
  bool join_end = crosses(r0 + dr * count, c0 + dc * count);
  for (int i = 0; i < count; ++i) {
    int r = r0 + dr * i, c = c0 + dc * i;
    // Arms already in the cell are kept, so crossing an earlier line makes a junction: a single
    // line across 0xB3 gives {1,1,1,1}, or 0xC5. An end that joins nothing gets no outward arm.
    Arms a = arms_of(kvideo::get(r, c).ch);
    if (i > 0 || join_start) a.*back = weight;
    if (i < count - 1 || join_end) a.*fwd = weight;
    // A line end with nothing to meet is a plain line.
    uint8_t g = glyph_of(a);
    if (!g) {
      // Also reached when weights cannot mix: a double line starting on 0xC4 with no join gives
      // {0,0,1,2}, which has no character, so the cell becomes the plain 0xCD.
      Arms plain{0, 0, 0, 0};
      plain.*back = plain.*fwd = weight;
      g = glyph_of(plain);
    }
    kvideo::put(r, c, cell(g, attr));
  }
  // The neighbour's new arm must point towards the line, so the one before the start gets fwd and
  // the one after the end gets back.
  if (join_start) add_arm(r0 - dr, c0 - dc, fwd, weight);
  if (join_end) add_arm(r0 + dr * count, c0 + dc * count, back, weight);
  return ok();
}

// Indexed by the W_ codes, so the order must match theirs. A code added without a text would leave
// a null pointer for werrmsg() to return.
constexpr std::array<const char*, W_ERRCOUNT> kErrText = {
    "No error",
    "Escape key pressed",
    "Out of memory",
    "Window not found",
    "No active window",
    "Invalid coordinates",
    "Invalid border type",
    "Invalid format string",
    "String too long for window",
    "Menu not begun",
    "Menu has no items",
    "Menu has no selectable items",
    "Form has no fields",
    "Help not available",
};

}  // namespace

int wopen(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr) {
  if (btype < BT_SINGLE || btype > BT_NONE) {
    fail(W_INVBTYPE);
    return 0;
  }
  int border = btype == BT_NONE ? 0 : 1;
  // With a border the difference must be at least 1, so the smallest window is 2 by 2 and has no
  // inside. Without one the limit is -1, and the last two tests allow a single cell.
  if (srow < 0 || scol < 0 || erow >= kvideo::kRows || ecol >= kvideo::kCols ||
      erow - srow < 2 * border - 1 || ecol - scol < 2 * border - 1 || erow < srow || ecol < scol) {
    fail(W_INVCOORD);
    return 0;
  }
  auto* w = new (std::nothrow) WREC{};
  if (!w) {
    fail(W_ALLOCERR);
    return 0;
  }
  w->whandle = g_next_handle++;
  w->srow = srow;
  w->scol = scol;
  w->erow = erow;
  w->ecol = ecol;
  w->btype = btype;
  w->border = border;
  w->battr = battr & 0xFF;
  w->wattr = wattr & 0xFF;
  w->attr = wattr & 0xFF;
  w->shadattr = -1;
  // Saved before anything is drawn, since this is what closing will put back.
  w->under = capture(w);
  link_top(w);
  ++winfo.total;
  Inside in = inside(w);
  for (int r = 0; r < in.rows; ++r)
    for (int c = 0; c < in.cols; ++c) put_inside(w, r, c, cell(winfo.fillch, wattr));
  draw_border(w);
  sync_cursor(w);
  ok();
  return w->whandle;
}

int wclose() {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  // Only the top window can be closed, which keeps removal top-down. Its cells must be restored
  // before the record holding them is deleted.
  take_off(w);
  unlink_rec(w);
  delete w;
  --winfo.total;
  // The window below gets the cursor back at its own remembered position.
  if (winfo.active) sync_cursor(winfo.active);
  return ok();
}

int wcloseall() {
  if (!winfo.active) return fail(W_NOACTIVE);
  while (winfo.active) wclose();
  return ok();
}

WREC* wfindrec(int handle) {
  for (WREC* w = winfo.active; w; w = w->prev)
    if (w->whandle == handle) return w;
  return nullptr;
}

int wactiv(int handle) {
  WREC* w = wfindrec(handle);
  // Handle 0 or an empty stack reports that no window is active; any other unknown handle is not
  // found.
  if (!w) return fail(handle == 0 || !winfo.active ? W_NOACTIVE : W_NOTFOUND);
  if (w == winfo.active) return ok();
  bool covered = false;
  // Without an overlap the window already shows in full, so only its place in the list changes.
  for (WREC* x = w->next; x; x = x->next) covered = covered || overlaps(w, x);
  if (covered) {
    // Take the windows above off top-down, then w; put them back in order, w last.
    std::vector<WREC*> above;
    for (WREC* x = w->next; x; x = x->next) above.push_back(x);
    std::vector<std::vector<Cell>> images(above.size());
    for (size_t i = above.size(); i-- > 0;) {
      // At this point everything above this window is gone, so the screen shows its full image. It
      // must be read before take_off() replaces it.
      images[i] = capture(above[i]);
      take_off(above[i]);
    }
    std::vector<Cell> mine = capture(w);
    take_off(w);
    // Putting each one back saves fresh cells beneath it. The old ones could include parts of w,
    // which is no longer below them.
    for (size_t i = 0; i < above.size(); ++i) put_on(above[i], images[i]);
    put_on(w, mine);
  }
  unlink_rec(w);
  link_top(w);
  sync_cursor(w);
  return ok();
}

int whandle() { return winfo.active ? winfo.active->whandle : 0; }

int wunlink() {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  // The image and any shadow stay on the screen, and the saved cells go with the record, so what
  // was covered cannot be restored afterwards.
  unlink_rec(w);
  delete w;
  --winfo.total;
  return ok();
}

int wslide(int srow, int scol) {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  int h = height_of(w), wd = width_of(w);
  // A window 5 rows high can start no lower than row 20. The shadow is not counted, as
  // for_shadow() clips it.
  if (srow < 0 || scol < 0 || srow + h > kvideo::kRows || scol + wd > kvideo::kCols)
    return fail(W_INVCOORD);
  std::vector<Cell> image = capture(w);
  // Restoring uses the old coordinates, so it must come before they change; the image has to be
  // read before that again.
  take_off(w);
  w->srow = srow;
  w->scol = scol;
  w->erow = srow + h - 1;
  w->ecol = scol + wd - 1;
  put_on(w, image);
  sync_cursor(w);
  return ok();
}

int wtitle(const char* str, int pos, int attr) {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  if (!w->border) return fail(W_INVBTYPE);
  if (pos < TT_LEFT || pos > TB_RIGHT) return fail(W_INVCOORD);
  // Relies on the TT_ values coming before the TB_ ones.
  const bool top = pos <= TT_RIGHT;
  const size_t side = top ? 0 : 1;
  int row = top ? w->srow : w->erow;
  const Glyphs& g = kBorders[static_cast<size_t>(w->btype)];
  const uint8_t line = top ? g.top : g.bottom;
  if (!str || !*str) {
    // Redraw the plain border line.
    for (int c = w->scol + 1; c < w->ecol; ++c) kvideo::put(row, c, cell(line, w->battr));
    w->title_len[side] = 0;
    return ok();
  }
  uint8_t fl, fr;
  frame_chars(w->btype, fl, fr);
  int frame = (fl ? 1 : 0) + (fr ? 1 : 0);
  int room = width_of(w) - 2;  // between the corners
  int len = static_cast<int>(std::strlen(str));
  // In a window 20 wide the room is 18, so a framed title of 30 characters is cut to 16. A window
  // 4 wide has no room left beside the two frame characters and gets W_STRLONG.
  if (len + frame > room) len = room - frame;
  if (len <= 0) return fail(W_STRLONG);
  // The title this border had goes first, so nothing of a longer one is left beside it.
  for (int k = 0; k < w->title_len[side]; ++k) {
    int c = w->scol + w->title_col[side] + k;
    if (c > w->scol && c < w->ecol) kvideo::put(row, c, cell(line, w->battr));
  }
  std::string text(str, static_cast<size_t>(len));
  int start;
  switch (pos) {
    // With room 18, 5 letters and 2 frame characters, 11 cells are free: 5 go to the left and 6 to
    // the right.
    case TT_CENTER: case TB_CENTER: start = w->scol + 1 + (room - len - frame) / 2; break;
    case TT_RIGHT: case TB_RIGHT: start = w->ecol - (len + frame); break;
    default: start = w->scol + 1; break;
  }
  int end = draw_framed(w, row, start, w->ecol - 1, text.c_str(), attr);
  // Kept relative to the window's left edge, so it still holds after wslide().
  w->title_col[side] = start - w->scol;
  w->title_len[side] = end - start;
  return ok();
}

int wmessage(const char* str, int border, int offset, int attr) {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  if (!w->border) return fail(W_INVBTYPE);
  if (!str || offset < 1 || offset >= width_of(w) - 1) return fail(W_INVCOORD);
  int row = border == WB_BOTTOM ? w->erow : w->srow;
  // The place is not recorded as a title is. A later title clears only the old title's cells,
  // while an empty one redraws the whole border line and removes the message too.
  draw_framed(w, row, w->scol + offset, w->ecol - 1, str, attr);
  return ok();
}

int wshadow(int attr) {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  // The old shadow goes first, or the new one would save cells already recoloured and leave them
  // behind on closing.
  if (w->shadattr >= 0) shadow_off(w);
  w->shadattr = attr & 0xFF;
  shadow_on(w);
  return ok();
}

int wbprintc(int brow, int bcol, int attr, int ch) {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  // Counted from the window's outer corner, so 0,0 is the border's corner and not the first cell
  // inside.
  if (brow < 0 || bcol < 0 || brow >= height_of(w) || bcol >= width_of(w)) return fail(W_INVCOORD);
  kvideo::put(w->srow + brow, w->scol + bcol, cell(ch, attr));
  return ok();
}

int wbox(int wsrow, int wscol, int werow, int wecol, int btype, int attr) {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  if (btype < BT_SINGLE || btype >= BT_NONE) return fail(W_INVBTYPE);
  // Only the starting corner must lie inside; edges beyond the inside are clipped away by
  // draw_box().
  if (wsrow > werow || wscol > wecol || !in_inside(w, wsrow, wscol)) return fail(W_INVCOORD);
  Inside in = inside(w);
  draw_box(in.r0 + wsrow, in.c0 + wscol, in.r0 + werow, in.c0 + wecol, btype, attr, in.r0, in.c0,
           in.r0 + in.rows - 1, in.c0 + in.cols - 1);
  return ok();
}

int wfill(int wsrow, int wscol, int werow, int wecol, int ch, int attr) {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  if (wsrow > werow || wscol > wecol || !in_inside(w, wsrow, wscol)) return fail(W_INVCOORD);
  for (int r = wsrow; r <= werow; ++r)
    for (int c = wscol; c <= wecol; ++c) put_inside(w, r, c, cell(ch, attr));
  return ok();
}

int wcclear(int attr) {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  Inside in = inside(w);
  for (int r = 0; r < in.rows; ++r)
    for (int c = 0; c < in.cols; ++c) put_inside(w, r, c, cell(winfo.fillch, attr));
  // The cursor goes home, but the attribute for later text stays as it was; attr applies only to
  // this clearing.
  w->row = w->col = 0;
  sync_cursor(w);
  return ok();
}

int wclreol() {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  // With a wrap pending the column is already past the edge and nothing is cleared.
  for (int c = w->col; c < inside(w).cols; ++c) put_inside(w, w->row, c, cell(winfo.fillch, w->attr));
  return ok();
}

int wgotoxy(int wrow, int wcol) {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  if (!in_inside(w, wrow, wcol)) return fail(W_INVCOORD);
  w->row = wrow;
  w->col = wcol;
  sync_cursor(w);
  return ok();
}

int wtextattr(int attr) {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  w->attr = attr & 0xFF;
  return ok();
}

int wputs(const char* str) {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  // A null string writes nothing and still succeeds. The cursor is moved once after the loop, not
  // per character.
  for (const char* p = str; p && *p; ++p) put_char(w, static_cast<uint8_t>(*p));
  sync_cursor(w);
  return ok();
}

int wputc(int ch) {
  char s[2] = {static_cast<char>(ch), 0};
  // Zero would end the string in s at once, so it is accepted without writing, even when no window
  // is open.
  if (ch == 0) return ok();
  return wputs(s);
}

int wprintf(const char* fmt, ...) {
  if (!winfo.active) return fail(W_NOACTIVE);
  va_list ap;
  va_start(ap, fmt);
  // The measuring pass uses up ap, so the writing pass needs its own copy. Each must be ended on
  // every path, including the failing one.
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  if (n < 0) {
    va_end(ap2);
    return fail(W_INVFORMT);
  }
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), fmt, ap2);
  va_end(ap2);
  return wputs(buf.data());
}

int wputns(const char* str, int width) {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  Inside in = inside(w);
  const char* p = str ? str : "";
  for (int i = 0; i < width && w->col < in.cols; ++i) {
    // Once the text ends p stays on its terminator and blanks follow: "ab" in width 5 gets three.
    // Control characters are written as cells here, since put_char() is not used.
    uint8_t ch = *p ? static_cast<uint8_t>(*p++) : ' ';
    put_inside(w, w->row, w->col++, cell(ch, w->attr));
  }
  sync_cursor(w);
  return ok();
}

int wprints(int wrow, int wcol, int attr, const char* str) {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  if (!in_inside(w, wrow, wcol)) return fail(W_INVCOORD);
  int cols = inside(w).cols;
  // The text cursor does not move, and text past the right edge is cut, not wrapped.
  for (int c = wcol; str && *str && c < cols; ++c, ++str)
    put_inside(w, wrow, c, cell(static_cast<uint8_t>(*str), attr));
  return ok();
}

int wprintc(int wrow, int wcol, int attr, int ch) {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  if (!in_inside(w, wrow, wcol)) return fail(W_INVCOORD);
  put_inside(w, wrow, wcol, cell(ch, attr));
  return ok();
}

int wprintsf(int wrow, int wcol, int attr, const char* fmt, const char* str) {
  if (!winfo.active) return fail(W_NOACTIVE);
  // Only one conversion is taken: %s with optional '-', width and precision; %% is a
  // percent sign. Anything else is refused, so a format can never read beyond str.
  std::string out;
  int conversions = 0;
  for (const char* p = fmt ? fmt : ""; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    const char* directive = p++;
    if (*p == '-') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    // A '%' at the end of the format stops on the terminator, which is not 's', and is refused
    // too. The count rises only for an 's', so the second one fails.
    if (*p != 's' || ++conversions > 1) return fail(W_INVFORMT);
    // p rests on the 's', so the length includes it: for "%-10s" it is 4 + 1 = 5.
    std::string one(directive, static_cast<size_t>(p - directive + 1));
    int n = std::snprintf(nullptr, 0, one.c_str(), str ? str : "");
    if (n < 0 || n > 4096) return fail(W_INVFORMT);
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::snprintf(buf.data(), buf.size(), one.c_str(), str ? str : "");
    out += buf.data();
  }
  return wprints(wrow, wcol, attr, out.c_str());
}

int wcenters(int wrow, int attr, const char* str) {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  Inside in = inside(w);
  if (wrow < 0 || wrow >= in.rows) return fail(W_INVCOORD);
  int len = str ? static_cast<int>(std::strlen(str)) : 0;
  // Longer text is refused, not cut. When it fits, an odd gap leaves the extra column on the
  // right: 5 letters in 20 columns start at 7.
  if (len > in.cols) return fail(W_STRLONG);
  if (len == 0) return ok();
  return wprints(wrow, (in.cols - len) / 2, attr, str);
}

int whline(int wrow, int wcol, int count, int btype, int attr) {
  return draw_line(wrow, wcol, count, btype, attr, true);
}

int wvline(int wrow, int wcol, int count, int btype, int attr) {
  return draw_line(wrow, wcol, count, btype, attr, false);
}

int wscroll(int count, int direction) {
  WREC* w = winfo.active;
  if (!w) return fail(W_NOACTIVE);
  if (count <= 0) return ok();
  // scroll_inside() takes a negative count as down. The text cursor stays where it is.
  scroll_inside(w, direction == D_DOWN ? -count : count, w->attr);
  return ok();
}

int wperror(const char* message) {
  // The calls below overwrite werrno, so the caller's error is kept and put back on both ways out.
  int saved = winfo.werrno;
  std::string msg = message ? message : "";
  // 70 characters give a width of 74, which still fits the 80 columns. The least width of 22
  // leaves room for the 13 cells of the framed key prompt.
  if (msg.size() > 70) msg.resize(70);
  int width = static_cast<int>(msg.size()) + 4;
  if (width < 22) width = 22;
  int scol = (kvideo::kCols - width) / 2, srow = 10;
  int h = wopen(srow, scol, srow + 2, scol + width - 1, BT_DOUBLE, 0x4F, 0x4F);
  if (h == 0) {
    std::printf("\n%s", msg.c_str());
    std::fflush(stdout);
    kbrawgetc();
    winfo.werrno = saved;
    return W_ALLOCERR;
  }
  wshadow(0x07);
  wtitle("Error", TT_CENTER, 0x4F);
  wcenters(0, 0x4F, msg.c_str());
  wmessage("Press a key", WB_BOTTOM, (width - 13) / 2, 0x4F);
  int cursor = kvideo::cursor_visible();
  hidecur();
  getxch();
  if (cursor) showcur();
  // wclose() closes whatever is on top, so the message window is brought there first.
  wactiv(h);
  wclose();
  winfo.werrno = saved;
  return W_NOERROR;
}

const char* werrmsg() {
  int e = winfo.werrno;
  return (e >= 0 && e < W_ERRCOUNT) ? kErrText[static_cast<size_t>(e)] : "Unknown error";
}

void wsetesc(int on) { winfo.esc = on ? 1 : 0; }

void textwin_reset() {
  // Frees the records without restoring the screen. This must come before winfo is overwritten, as
  // the list can be reached only through it.
  while (WREC* w = winfo.active) {
    unlink_rec(w);
    delete w;
  }
  winfo = WINFO{nullptr, 0, 1, ' ', 500, 0};
  g_next_handle = 1;
  twin::reset_keys();
  twin::reset_mouse();
  twin::reset_video();
}
