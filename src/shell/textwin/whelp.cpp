// Help: the current category and its stack, and the help window. The window runs with
// an empty hot-key table (no other hot key, nor the help key again, can fire inside it)
// and puts back the table, the cursor and the screen it found. A missing file or topic is
// said in the window itself.
#include "shell/textwin/whelp.h"
#include "shell/textwin/wstr.h"

#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "shell/textwin/textwin.h"
#include "shell/textwin/whelpfile.h"

namespace {

struct HelpSetup {
  char* file = nullptr;
  unsigned key = 0;
  int winattr = 0x70, textattr = 0x70, selattr = 0x7F, barattr = 0x07;
  void (*open)() = nullptr;
  int srow = 5, scol = 5, erow = 21, ecol = 75, btype = BT_SINGLE, title = 1;
};

HelpSetup g_help;
int g_current = 0;
constexpr size_t kStackSize = 64;
std::array<int, kStackSize> g_stack{};
size_t g_depth = 0;
bool g_showing = false;
constexpr size_t kMaxHistory = 100;  // topics Backspace can go back through

// One topic on screen: where it is scrolled to and which cross-reference is chosen.
struct View {
  whelpfile::Topic topic;
  int top = 0;
  int sel = -1;  // index into refs, -1 none
  struct RefAt { int line; size_t ref; };
  std::vector<RefAt> refs;

  void index_refs() {
    refs.clear();
    for (size_t l = 0; l < topic.lines.size(); ++l)
      for (size_t k = 0; k < topic.lines[l].refs.size(); ++k)
        refs.push_back({static_cast<int>(l), k});
  }
};

whelpfile::Topic message_topic(int category, const std::string& message, size_t width) {
  whelpfile::Topic t;
  t.category = category;
  t.title = "Help";
  t.lines.push_back({});
  for (auto& l : wordwrap(message, width)) t.lines.push_back({l, {}});
  t.lines.push_back({});
  t.lines.push_back({"Press Esc to close.", {}});
  return t;
}

struct HelpWindow {
  whelpfile::File file;
  bool file_ok = false;
  std::string file_error;
  int rows = 0, cols = 0;
  int border_char = 0;  // the right border's own character, where no arrow is shown

  View open_topic(int category) {
    View v;
    std::string err;
    int i = file_ok ? whelpfile::find(file, category) : -1;
    if (!file_ok) {
      v.topic = message_topic(category, file_error, static_cast<size_t>(cols - 2));
    } else if (i < 0) {
      v.topic = message_topic(category,
                              "No help is available for this subject (help category " +
                                  std::to_string(category) + ").",
                              static_cast<size_t>(cols - 2));
    } else if (whelpfile::topic(file, static_cast<size_t>(i), v.topic, err) != 0) {
      v.topic = message_topic(category, "The help file is damaged: " + err + ".",
                              static_cast<size_t>(cols - 2));
    }
    v.index_refs();
    sel_visible(v);
    return v;
  }

  int max_top(const View& v) const {
    return std::max(0, static_cast<int>(v.topic.lines.size()) - rows);
  }

  void show_sel(View& v) {
    if (v.sel < 0) return;
    int line = v.refs[static_cast<size_t>(v.sel)].line;
    if (line < v.top) v.top = line;
    if (line >= v.top + rows) v.top = line - rows + 1;
  }

  // After scrolling, a chosen reference that left the window gives way to a visible one.
  void sel_visible(View& v) {
    if (v.sel >= 0) {
      int line = v.refs[static_cast<size_t>(v.sel)].line;
      if (line >= v.top && line < v.top + rows) return;
    }
    v.sel = -1;
    for (size_t k = 0; k < v.refs.size(); ++k)
      if (v.refs[k].line >= v.top && v.refs[k].line < v.top + rows) {
        v.sel = static_cast<int>(k);
        break;
      }
  }

  // Tab and Shift-Tab: the next or previous cross-reference; with none chosen, the first
  // one from the top of the window on (or the last one above its bottom).
  void step_sel(View& v, int dir) {
    int n = static_cast<int>(v.refs.size());
    if (n == 0) return;
    if (v.sel >= 0) {
      v.sel = (v.sel + dir + n) % n;
    } else if (dir > 0) {
      v.sel = 0;
      for (int k = 0; k < n; ++k)
        if (v.refs[static_cast<size_t>(k)].line >= v.top) { v.sel = k; break; }
    } else {
      v.sel = n - 1;
      for (int k = n - 1; k >= 0; --k)
        if (v.refs[static_cast<size_t>(k)].line < v.top + rows) { v.sel = k; break; }
    }
    show_sel(v);
  }

  // Arrows on the right border tell that the text goes on above or below.
  void draw_marks(const View& v) {
    WREC* w = winfo.active;
    if (!w || !w->border || rows < 2) return;
    int right = w->ecol - w->scol;
    wbprintc(1, right, g_help.winattr, v.top > 0 ? 0x18 : border_char);
    wbprintc(rows, right, g_help.winattr, v.top < max_top(v) ? 0x19 : border_char);
  }

  void draw(const View& v) {
    if (g_help.title) wtitle(v.topic.title.empty() ? nullptr : v.topic.title.c_str(),
                             TT_CENTER, g_help.winattr);
    for (int r = 0; r < rows; ++r) {
      wfill(r, 0, r, cols - 1, ' ', g_help.textattr);
      size_t l = static_cast<size_t>(v.top + r);
      if (l >= v.topic.lines.size()) continue;
      const whelpfile::Line& line = v.topic.lines[l];
      for (size_t c = 0; c < line.text.size(); ++c)
        wprintc(r, 1 + static_cast<int>(c), g_help.textattr,
                static_cast<unsigned char>(line.text[c]));
      for (size_t k = 0; k < line.refs.size(); ++k) {
        bool chosen = v.sel >= 0 && v.refs[static_cast<size_t>(v.sel)].line == static_cast<int>(l) &&
                      v.refs[static_cast<size_t>(v.sel)].ref == k;
        const whelpfile::Ref& ref = line.refs[k];
        for (int c = ref.column; c < ref.column + ref.length; ++c)
          wprintc(r, 1 + c, chosen ? g_help.barattr : g_help.selattr,
                  static_cast<unsigned char>(line.text[static_cast<size_t>(c)]));
      }
    }
  }

  void run(int category) {
    std::string path = g_help.file ? g_help.file : "";
    file_ok = whelpfile::load(path.c_str(), file, file_error) == 0;
    int handle = wopen(g_help.srow, g_help.scol, g_help.erow, g_help.ecol, g_help.btype,
                       g_help.winattr, g_help.winattr);
    if (handle == 0) return;
    if (g_help.open) g_help.open();
    WREC* w = winfo.active;
    rows = w->erow - w->srow + 1 - 2 * w->border;
    cols = w->ecol - w->scol + 1 - 2 * w->border;
    if (w->border) border_char = readchat(w->srow + 1, w->ecol) & 0xFF;
    wmessage(" Esc=Back  Tab=Next  Enter=Go to ", WB_BOTTOM, 2, g_help.winattr);
    std::vector<View> history;
    View v = open_topic(category);
    for (;;) {
      draw(v);
      draw_marks(v);
      unsigned key = getxch();
      if (wactiv(handle) != 0) return;
      int page = std::max(1, rows - 1);
      switch (key) {
        case key::Esc:
        case key::Backspace:
          if (!history.empty()) {
            v = std::move(history.back());
            history.pop_back();
          } else if (key == key::Esc) {
            wclose();
            return;
          }
          break;
        case key::Enter:
          if (v.sel >= 0) {
            const auto& at = v.refs[static_cast<size_t>(v.sel)];
            int target = v.topic.lines[static_cast<size_t>(at.line)].refs[at.ref].category;
            // Going round in circles must not grow without end: the oldest step goes.
            if (history.size() == kMaxHistory) history.erase(history.begin());
            history.push_back(std::move(v));
            v = open_topic(target);
          }
          break;
        case key::Tab:
        case key::Right:
          step_sel(v, +1);
          break;
        case key::ShiftTab:
        case key::Left:
          step_sel(v, -1);
          break;
        case key::Up: v.top = std::max(0, v.top - 1); sel_visible(v); break;
        case key::Down: v.top = std::min(max_top(v), v.top + 1); sel_visible(v); break;
        case key::PgUp: v.top = std::max(0, v.top - page); sel_visible(v); break;
        case key::PgDn: v.top = std::min(max_top(v), v.top + page); sel_visible(v); break;
        case key::Home: v.top = 0; sel_visible(v); break;
        case key::End: v.top = max_top(v); sel_visible(v); break;
        default: break;
      }
    }
  }
};

}  // namespace

int whelpdef(char* file, unsigned key, int winattr, int textattr, int selattr, int barattr,
             void (*open)()) {
  if (file) {
    // Upper-case the name itself, never the folders above it: those are host folders.
    char* name = std::strrchr(file, '/');
    for (char* p = name ? name + 1 : file; *p; ++p)
      *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  g_help.file = file;
  g_help.winattr = winattr;
  g_help.textattr = textattr;
  g_help.selattr = selattr;
  g_help.barattr = barattr;
  g_help.open = open;
  if (key != 0) {
    if (setonkey(key, whelpshow, 0) != 0) return winfo.werrno;
    g_help.key = key;
  }
  winfo.werrno = W_NOERROR;
  return 0;
}

int whelpwin(int srow, int scol, int erow, int ecol, int btype, int title) {
  int border = btype == BT_NONE ? 0 : 1;
  // The inside needs a row of text and room for a short line.
  if (srow < 0 || scol < 0 || erow >= kvideo::kRows || ecol >= kvideo::kCols ||
      erow - srow + 1 - 2 * border < 1 || ecol - scol + 1 - 2 * border < 20) {
    winfo.werrno = W_INVCOORD;
    return W_INVCOORD;
  }
  g_help.srow = srow;
  g_help.scol = scol;
  g_help.erow = erow;
  g_help.ecol = ecol;
  g_help.btype = btype;
  g_help.title = title;
  winfo.werrno = W_NOERROR;
  return 0;
}

void whelpcat(int cat) { g_current = cat; }

int whelpush() {
  if (g_depth == kStackSize) {
    winfo.werrno = W_ALLOCERR;
    return W_ALLOCERR;
  }
  g_stack[g_depth++] = g_current;
  return 0;
}

int whelppcat(int cat) {
  int r = whelpush();
  if (r == 0) g_current = cat;
  return r;
}

int whelpop() {
  if (g_depth == 0) {
    winfo.werrno = W_NOHELP;
    return W_NOHELP;
  }
  g_current = g_stack[--g_depth];
  return 0;
}

int whelpcurr() { return g_current; }

void whelpshow() {
  if (g_showing) return;
  g_showing = true;
  int saved_err = winfo.werrno;
  _onkey_t* keys = chgonkey(nullptr);
  bool cursor_was = kvideo::cursor_visible();
  int crow = kvideo::cursor_row(), ccol = kvideo::cursor_col();
  hidecur();
  HelpWindow hw;
  hw.run(g_current);
  gotoxy_(crow, ccol);
  if (cursor_was) showcur();
  chgonkey(keys);
  winfo.werrno = saved_err;
  g_showing = false;
}
