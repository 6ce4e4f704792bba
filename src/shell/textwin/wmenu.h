// Menus of the text-window library: bar (horizontal), vertical and pull-down menus built
// item by item and run by wmenuget. A menu under construction is only a description; no
// window exists until wmenuget runs it, and every window it opens is closed again before
// wmenuget returns, on every path.
#pragma once

// Menu types (wmenuend). M_HORZ and M_VERT may be combined: arrows then move both ways.
inline constexpr int M_HORZ = 1;  // a bar: Left/Right move between items
inline constexpr int M_VERT = 2;  // a column: Up/Down move between items
inline constexpr int M_PD = 8;    // a pull-down of the bar item defined just before it

// Item flags (wmenuitem).
inline constexpr int M_HASPD = 0x01;  // the item has a pull-down (defined right after it)
inline constexpr int M_NOSEL = 0x02;  // shown but cannot be selected
// Close this menu's window before the select function runs; when it returns, go back to
// the menu above (no pull-down open) or, at the top, end wmenuget with the item's tag.
inline constexpr int M_CLOSE = 0x10;

using MenuFunc = void (*)();

// Begins a menu: its window (screen positions, border type of wopen, 5 none), border and
// window attributes, and the function run right after its window opens (a shadow; null
// for none). A menu begun while the last item defined has M_HASPD is that item's
// pull-down. 0 on success, otherwise an error number (also set as the library's).
int wmenubeg(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr,
             MenuFunc open);

// Adds an item to the menu being built: window row and column, text, quick-select letter
// (0 none; matched without regard to case), tag (returned by wmenuget), flags, select
// function (null: choosing the item ends wmenuget with its tag) and help category (0:
// none of its own). The text is copied.
int wmenuitem(int wrow, int wcol, const char* str, char schar, int tagid, int fmask,
              MenuFunc select, int help);

// Gives the last item defined a function run whenever the selection bar moves onto it
// (before) and one run whenever it leaves it (after); either may be null.
int wmenuiba(MenuFunc before, MenuFunc after);

// Ends the menu begun last: tag of the item selected first (its first selectable item
// when no item has it), type, selection-bar width (0: as wide as the item's text), offset
// of the text inside the bar, and the attributes of item text, quick letter,
// non-selectable items and the selection bar.
int wmenuend(int taginit, int menutype, int barwidth, int textpos, int textattr,
             int scharattr, int nonselattr, int barattr);

// Runs the menu built last. Returns the tag of the item chosen (error number 0), or -1:
// with error number W_ESCPRESS when Esc left the top menu, another error number when the
// menu is not complete or a window cannot be opened. The built menu is freed either way.
int wmenuget();
