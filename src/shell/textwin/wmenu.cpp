// Menus: the builder (wmenubeg / wmenuitem / wmenuiba / wmenuend) and the runner
// (wmenuget). The runner takes the built menu over before it starts, so a select
// function may build and run menus of its own; every window a menu opens is closed before
// its level returns, and the help category in force at the start is put back at the end.
#include "shell/textwin/wmenu.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/textwin/textwin.h"
#include "shell/textwin/whelp.h"
#include "shell/textwin/winput_click.h"

namespace {

struct Menu;

struct Item {
  int wrow = 0, wcol = 0;
  std::string text;
  char schar = 0;
  int tag = 0;
  int flags = 0;
  MenuFunc select = nullptr;
  MenuFunc before = nullptr;
  MenuFunc after = nullptr;
  int help = 0;
  std::unique_ptr<Menu> sub;  // the pull-down of an M_HASPD item

  bool selectable() const { return (flags & M_NOSEL) == 0; }
  // Index of the quick letter in the text, -1 when it has none there.
  int letter_pos() const {
    if (schar == 0) return -1;
    for (size_t i = 0; i < text.size(); ++i)
      if (std::toupper(static_cast<unsigned char>(text[i])) ==
          std::toupper(static_cast<unsigned char>(schar)))
        return static_cast<int>(i);
    return -1;
  }
};

struct Menu {
  int srow = 0, scol = 0, erow = 0, ecol = 0, btype = BT_NONE, battr = 0, wattr = 0;
  MenuFunc open = nullptr;
  std::vector<Item> items;
  int taginit = 0, type = M_HORZ, barwidth = 0, textpos = 0;
  int textattr = 0, scharattr = 0, nonselattr = 0, barattr = 0;
};

// The menu being built: its root and the chain of menus begun but not yet ended.
std::unique_ptr<Menu> g_root;
std::vector<Menu*> g_open;
// The last completed menu, waiting for wmenuget.
std::unique_ptr<Menu> g_built;

int fail(int err) {
  winfo.werrno = err;
  return err;
}

// ---- Running ----

enum class Outcome { kChosen, kEscaped, kClosed, kLeft, kRight, kError };

struct Result {
  Outcome how;
  int tag = -1;
  int err = W_NOERROR;  // kError: the error number where it happened
};

Result error_result(int err) {
  winfo.werrno = err;
  return Result{Outcome::kError, -1, err};
}

struct Run {
  Menu& m;
  bool is_pulldown;  // opened from a bar item; Left/Right go to the neighbours
  int base_help;     // the category in force when wmenuget started
  int handle = 0;
  int cur = -1;

  bool horizontal() const { return (m.type & M_HORZ) != 0; }
  bool vertical() const { return (m.type & (M_VERT | M_PD)) != 0 || !horizontal(); }

  void draw(int i, bool lit) {
    const Item& it = m.items[static_cast<size_t>(i)];
    int width = m.barwidth > 0 ? m.barwidth : m.textpos + static_cast<int>(it.text.size());
    int attr = !it.selectable() ? m.nonselattr : lit ? m.barattr : m.textattr;
    wfill(it.wrow, it.wcol, it.wrow, it.wcol + width - 1, ' ', attr);
    wprints(it.wrow, it.wcol + m.textpos, attr, it.text.c_str());
    int lp = it.letter_pos();
    if (lp >= 0 && it.selectable() && !lit)
      wprintc(it.wrow, it.wcol + m.textpos + lp, m.scharattr,
              static_cast<unsigned char>(it.text[static_cast<size_t>(lp)]));
  }

  // Moves the selection bar to item i, running the leave and enter functions.
  void move_to(int i) {
    if (i == cur) return;
    if (cur >= 0) {
      draw(cur, false);
      if (MenuFunc f = m.items[static_cast<size_t>(cur)].after) f();
    }
    cur = i;
    draw(cur, true);
    const Item& it = m.items[static_cast<size_t>(cur)];
    whelpcat(it.help != 0 ? it.help : base_help);
    if (it.before) it.before();
  }

  // Next selectable item in definition order, wrapping (dir +1 or -1).
  int step(int dir) const {
    int n = static_cast<int>(m.items.size());
    for (int k = 1; k <= n; ++k) {
      int i = ((cur + dir * k) % n + n) % n;
      if (m.items[static_cast<size_t>(i)].selectable()) return i;
    }
    return cur;
  }

  // The selectable item nearest to the current one in the next row up or down, for menus
  // laid out in rows and columns; -1 when no row lies that way.
  int row_neighbour(int dir) const {
    const Item& c = m.items[static_cast<size_t>(cur)];
    int best = -1, best_drow = 0, best_dcol = 0;
    for (size_t i = 0; i < m.items.size(); ++i) {
      const Item& it = m.items[i];
      int drow = (it.wrow - c.wrow) * dir;
      if (!it.selectable() || drow <= 0) continue;
      int dcol = std::abs(it.wcol - c.wcol);
      if (best < 0 || drow < best_drow || (drow == best_drow && dcol < best_dcol)) {
        best = static_cast<int>(i);
        best_drow = drow;
        best_dcol = dcol;
      }
    }
    return best;
  }
  int step_row(int dir) const {
    int best = row_neighbour(dir);
    return best < 0 ? step(dir) : best;
  }

  int find_letter(unsigned key) const {
    int ch = static_cast<int>(key & 0xFF);
    if (ch < 0x21) return -1;
    for (size_t i = 0; i < m.items.size(); ++i) {
      const Item& it = m.items[i];
      if (it.selectable() && it.schar != 0 &&
          std::toupper(static_cast<unsigned char>(it.schar)) == std::toupper(ch))
        return static_cast<int>(i);
    }
    return -1;
  }

  // The selectable item whose bar covers screen (row, col), -1 for none.
  int item_at(int row, int col) const {
    const WREC* w = wfindrec(handle);
    if (!w) return -1;
    for (size_t i = 0; i < m.items.size(); ++i) {
      const Item& it = m.items[i];
      int width = m.barwidth > 0 ? m.barwidth : m.textpos + static_cast<int>(it.text.size());
      int r = w->srow + w->border + it.wrow;
      int c = w->scol + w->border + it.wcol;
      if (it.selectable() && row == r && col >= c && col < c + width)
        return static_cast<int>(i);
    }
    return -1;
  }

  bool open_window() {
    handle = wopen(m.srow, m.scol, m.erow, m.ecol, m.btype, m.battr, m.wattr);
    if (handle == 0) return false;
    if (m.open) m.open();
    for (size_t i = 0; i < m.items.size(); ++i) draw(static_cast<int>(i), false);
    return true;
  }

  void close_window() {
    if (handle == 0) return;
    if (wactiv(handle) == 0) wclose();
    handle = 0;
  }

  // Runs the chosen item; the result is what this level does next (nothing: go on).
  std::optional<Result> choose() {
    for (;;) {
      Item& it = m.items[static_cast<size_t>(cur)];
      if (it.flags & M_HASPD) {
        if (!it.sub) return error_result(W_NOITMDEF);
        Result r = run_sub(*it.sub);
        if (r.how == Outcome::kLeft || r.how == Outcome::kRight) {
          // Left/Right in a pull-down: the neighbouring bar item, and its pull-down.
          move_to(step(r.how == Outcome::kLeft ? -1 : 1));
          const Item& next = m.items[static_cast<size_t>(cur)];
          if ((next.flags & M_HASPD) && next.sub) continue;
          return std::nullopt;
        }
        if (r.how == Outcome::kEscaped || r.how == Outcome::kClosed) return std::nullopt;
        return r;
      }
      if (!it.select) return Result{Outcome::kChosen, it.tag};
      if (it.flags & M_CLOSE) {
        int tag = it.tag;
        MenuFunc f = it.select;
        close_window();
        f();
        return is_pulldown ? Result{Outcome::kClosed} : Result{Outcome::kChosen, tag};
      }
      it.select();
      // The function closed what it opened; make sure this menu is on top again.
      if (wactiv(handle) != 0) return error_result(W_NOTFOUND);
      whelpcat(it.help != 0 ? it.help : base_help);
      return std::nullopt;
    }
  }

  Result run_sub(Menu& sub);

  Result loop() {
    if (m.items.empty()) return error_result(W_NOITMDEF);
    int first = -1;
    for (size_t i = 0; i < m.items.size(); ++i) {
      const Item& it = m.items[i];
      if (!it.selectable()) continue;
      if (first < 0) first = static_cast<int>(i);
      if (it.tag == m.taginit) {
        first = static_cast<int>(i);
        break;
      }
    }
    if (first < 0) return error_result(W_NOSELECT);
    if (!open_window()) return error_result(winfo.werrno != 0 ? winfo.werrno : W_INVCOORD);
    move_to(first);
    ClickWatch clicks;
    clicks.start();
    for (;;) {
      unsigned key = menu_getxch();
      // A hot key may have left another window on top.
      if (wactiv(handle) != 0) return error_result(W_NOTFOUND);
      // With mouse support a left click arrives as Enter: it chooses the item clicked.
      int mrow = 0, mcol = 0;
      if (clicks.clicked(key, mrow, mcol)) {
        int hit = item_at(mrow, mcol);
        if (hit < 0) continue;
        move_to(hit);
      }
      std::optional<Result> r;
      int target = -1;
      switch (key) {
        case key::Esc:
          if (!winfo.esc) break;
          close_window();
          return Result{Outcome::kEscaped};
        case key::Enter:
          r = choose();
          break;
        case key::Left:
        case key::Right:
          if (is_pulldown) {
            close_window();
            return Result{key == key::Left ? Outcome::kLeft : Outcome::kRight};
          }
          if (horizontal()) target = step(key == key::Left ? -1 : 1);
          break;
        case key::Up:
        case key::Down:
          if (horizontal() && !vertical()) {
            // Down on a bar item opens its pull-down; a bar laid out in more than one row
            // moves between its rows.
            if (key == key::Down && (m.items[static_cast<size_t>(cur)].flags & M_HASPD))
              r = choose();
            else
              target = row_neighbour(key == key::Up ? -1 : 1);
            break;
          }
          target = horizontal() ? step_row(key == key::Up ? -1 : 1)
                                : step(key == key::Up ? -1 : 1);
          break;
        case key::Home:
          target = cur;
          for (size_t i = 0; i < m.items.size(); ++i)
            if (m.items[i].selectable()) { target = static_cast<int>(i); break; }
          break;
        case key::End:
          target = cur;
          for (size_t i = m.items.size(); i-- > 0;)
            if (m.items[i].selectable()) { target = static_cast<int>(i); break; }
          break;
        default: {
          int l = find_letter(key);
          if (l >= 0) {
            move_to(l);
            r = choose();
          }
        }
      }
      if (target >= 0) move_to(target);
      if (r) {
        close_window();
        return *r;
      }
    }
  }
};

Result Run::run_sub(Menu& sub) {
  Run child{sub, true, base_help};
  Result r = child.loop();
  child.close_window();
  // Back on this level: its item's category is current again.
  if (cur >= 0) {
    const Item& it = m.items[static_cast<size_t>(cur)];
    whelpcat(it.help != 0 ? it.help : base_help);
  }
  return r;
}

}  // namespace

int wmenubeg(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr,
             MenuFunc open) {
  auto menu = std::make_unique<Menu>();
  menu->srow = srow;
  menu->scol = scol;
  menu->erow = erow;
  menu->ecol = ecol;
  menu->btype = btype;
  menu->battr = battr;
  menu->wattr = wattr;
  menu->open = open;
  Menu* parent = g_open.empty() ? nullptr : g_open.back();
  if (parent && !parent->items.empty() && (parent->items.back().flags & M_HASPD) &&
      !parent->items.back().sub) {
    g_open.push_back(menu.get());
    parent->items.back().sub = std::move(menu);
  } else {
    // A new menu; one left unfinished by an earlier failure is dropped.
    g_open.clear();
    g_root = std::move(menu);
    g_open.push_back(g_root.get());
  }
  winfo.werrno = W_NOERROR;
  return 0;
}

int wmenuitem(int wrow, int wcol, const char* str, char schar, int tagid, int fmask,
              MenuFunc select, int help) {
  if (g_open.empty()) return fail(W_NOMNUBEG);
  Item it;
  it.wrow = wrow;
  it.wcol = wcol;
  it.text = str ? str : "";
  it.schar = schar;
  it.tag = tagid;
  it.flags = fmask;
  it.select = select;
  it.help = help;
  g_open.back()->items.push_back(std::move(it));
  winfo.werrno = W_NOERROR;
  return 0;
}

int wmenuiba(MenuFunc before, MenuFunc after) {
  if (g_open.empty()) return fail(W_NOMNUBEG);
  if (g_open.back()->items.empty()) return fail(W_NOITMDEF);
  Item& it = g_open.back()->items.back();
  it.before = before;
  it.after = after;
  winfo.werrno = W_NOERROR;
  return 0;
}

int wmenuend(int taginit, int menutype, int barwidth, int textpos, int textattr,
             int scharattr, int nonselattr, int barattr) {
  if (g_open.empty()) return fail(W_NOMNUBEG);
  Menu* m = g_open.back();
  if (m->items.empty()) return fail(W_NOITMDEF);
  m->taginit = taginit;
  m->type = menutype;
  m->barwidth = barwidth < 0 ? 0 : barwidth;
  m->textpos = textpos < 0 ? 0 : textpos;
  m->textattr = textattr;
  m->scharattr = scharattr;
  m->nonselattr = nonselattr;
  m->barattr = barattr;
  g_open.pop_back();
  if (g_open.empty()) g_built = std::move(g_root);
  winfo.werrno = W_NOERROR;
  return 0;
}

int wmenuget() {
  std::unique_ptr<Menu> menu = std::move(g_built);
  if (!menu) {
    fail(W_NOMNUBEG);
    return -1;
  }
  int base_help = whelpcurr();
  Run top{*menu, false, base_help};
  Result r = top.loop();
  top.close_window();
  whelpcat(base_help);
  switch (r.how) {
    case Outcome::kChosen:
      winfo.werrno = W_NOERROR;
      return r.tag;
    case Outcome::kEscaped:
      winfo.werrno = W_ESCPRESS;
      return -1;
    default:
      winfo.werrno = r.err != W_NOERROR ? r.err : W_NOACTIVE;
      return -1;
  }
}
