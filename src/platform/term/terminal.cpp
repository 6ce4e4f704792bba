// The ncursesw backend. It keeps a copy of what the terminal shows and sends only the
// cells that differ from video memory; curses is only the adapter that puts characters
// at places. Input is read from stdin as bytes and decoded here (decode.cpp), so the
// BIOS key codes do not depend on the terminal's key database.
#include "platform/term/terminal.h"

#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/term/cp437.h"

namespace kterm {
namespace {

using kvideo::Cell;

// How long a lone ESC waits for the rest of a sequence before it counts as Esc.
constexpr int64_t kEscDelayMs = 40;
// A wait with no limit still returns this often, so the keyboard-wait hook runs.
constexpr int kWaitSliceMs = 50;
// A busy program (a copy) looks at the keyboard and redraws the screen this often: Esc is
// still answered well within a tenth of a second, and the work is not slowed by the look.
constexpr int kInputCheckMs = 50;
constexpr const char* kMouseOn = "\033[?1003h\033[?1006h";
constexpr const char* kMouseOff = "\033[?1003l\033[?1006l";

volatile std::sig_atomic_t g_resized = 0;
int g_in_fd = STDIN_FILENO;
FILE* g_out = stdout;
void on_winch(int) { g_resized = 1; }

// What gives the terminal back when the program is ended by a signal, made at start so
// the signal handler only writes bytes: mouse off, plain attributes, the cursor shown, and
// the alternate screen left (or, on a terminal without one, the screen cleared).
std::string g_leave;
struct termios g_modes{};  // the terminal's modes before curses took it
bool g_have_modes = false;
volatile std::sig_atomic_t g_holding = 0;  // the program, not a child, has the terminal
constexpr int kEndSignals[] = {SIGTERM, SIGHUP};
struct sigaction g_prev_end[std::size(kEndSignals)];

void on_end_signal(int sig) {
  if (g_holding) {
    ssize_t ignored = ::write(fileno(g_out), g_leave.data(), g_leave.size());
    (void)ignored;
    if (g_have_modes) ::tcsetattr(g_in_fd, TCSANOW, &g_modes);
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// A terminfo string without its padding ("$<5>"): emulators need none, and the bytes are
// written directly, not through tputs.
std::string capability(const char* name) {
  char* v = tigetstr(name);
  if (v == nullptr || v == reinterpret_cast<char*>(-1)) return "";
  std::string out;
  for (const char* p = v; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

struct Terminal final : kvideo::Backend {
  SCREEN* screen = nullptr;
  bool lent = false;  // suspended: the terminal is the user's (or a child's)
  bool too_small = false;
  // A terminal without an alternate screen keeps the program's screen after endwin:
  // giving the terminal back clears it, as setting the video mode cleared a PC's.
  std::string clear_after_end;
  bool shown_valid = false;
  std::array<Cell, kvideo::kCells> shown{};
  int shown_cur_row = -1, shown_cur_col = -1;
  bool shown_cur_on = false;
  ColorPlan plan{};
  std::vector<uint8_t> in;
  int64_t last_byte_ms = 0;
  uint8_t held = 0;
  int mouse_row = 0, mouse_col = 0;
  bool mcur = false;
  uint16_t smask = 0xFFFF, cmask = 0x7700;
  bool tone_on = false;

  void mouse_reporting(bool on) {
    std::fputs(on ? kMouseOn : kMouseOff, g_out);
    std::fflush(g_out);
  }

  void check_resize() {
    if (!g_resized) return;
    g_resized = 0;
    winsize ws{};
    if (ioctl(fileno(g_out), TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
      resize_term(ws.ws_row, ws.ws_col);
    redraw_all();
  }

  static bool small() { return LINES < kvideo::kRows || COLS < kvideo::kCols; }

  void redraw_all() {
    shown_valid = false;
    clearok(curscr, TRUE);
  }

  Cell visible(int i) const {
    Cell c = kvideo::memory()[static_cast<size_t>(i)];
    if (mcur && i == mouse_row * kvideo::kCols + mouse_col) {
      uint16_t v = static_cast<uint16_t>(((c.attr << 8 | c.ch) & smask) ^ cmask);
      c = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
    }
    return c;
  }

  void draw_cell(int row, int col, Cell c) {
    Paint p = paint_for(c.attr, plan);
    attr_t a = A_NORMAL;
    if (p.bold) a |= A_BOLD;
    if (p.blink) a |= A_BLINK;
    if (p.reverse) a |= A_REVERSE;
    if (p.underline) a |= A_UNDERLINE;
    wchar_t wc[2] = {static_cast<wchar_t>(cp437::to_unicode(c.ch)), 0};
    cchar_t cc;
    setcchar(&cc, wc, a, static_cast<short>(p.pair), nullptr);
    mvadd_wch(row, col, &cc);
  }

  void show() override {
    if (!screen || lent) return;
    check_resize();
    if (small()) {
      if (!too_small) {
        too_small = true;
        attrset(A_NORMAL);
        erase();
        char msg[64];
        std::snprintf(msg, sizeof msg, "This terminal is %dx%d.", COLS, LINES);
        mvaddnstr(0, 0, "Kestrane needs 80x25.", COLS);
        mvaddnstr(1, 0, msg, COLS);
        mvaddnstr(2, 0, "Enlarge it to go on.", COLS);
        curs_set(0);
        refresh();
      }
      return;
    }
    if (too_small) {
      too_small = false;
      erase();
      redraw_all();
    }
    bool changed = false;
    for (int i = 0; i < kvideo::kCells; ++i) {
      Cell c = visible(i);
      if (shown_valid && shown[static_cast<size_t>(i)] == c) continue;
      draw_cell(i / kvideo::kCols, i % kvideo::kCols, c);
      shown[static_cast<size_t>(i)] = c;
      changed = true;
    }
    shown_valid = true;
    int cr = kvideo::cursor_row(), cc = kvideo::cursor_col();
    bool on = kvideo::cursor_visible() && cr >= 0 && cr < kvideo::kRows && cc >= 0 && cc < kvideo::kCols;
    if (changed || on != shown_cur_on || cr != shown_cur_row || cc != shown_cur_col) {
      curs_set(on ? 1 : 0);
      if (on) move(cr, cc);
      else move(kvideo::kRows - 1, kvideo::kCols - 1);
      shown_cur_on = on;
      shown_cur_row = cr;
      shown_cur_col = cc;
      refresh();
    }
  }

  void read_bytes() {
    uint8_t buf[256];
    for (;;) {
      pollfd p{g_in_fd, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
      ssize_t n = ::read(g_in_fd, buf, sizeof buf);
      if (n <= 0) return;
      in.insert(in.end(), buf, buf + n);
      last_byte_ms = kclock::monotonic_ms();
      if (in.size() > 4096) in.erase(in.begin(), in.end() - 4096);  // runaway input
    }
  }

  bool poll(kvideo::Event& ev) override {
    if (!screen || lent) return false;
    check_resize();
    read_bytes();
    while (!in.empty()) {
      bool final = kclock::monotonic_ms() - last_byte_ms >= kEscDelayMs;
      size_t used = 0;
      ev = kvideo::Event{};
      ev.buttons = held;
      Decode d = decode(std::span<const uint8_t>(in.data(), in.size()), final, ev, used);
      if (d == Decode::kNeedMore) return false;
      if (used == 0) used = 1;
      in.erase(in.begin(), in.begin() + static_cast<long>(used < in.size() ? used : in.size()));
      if (d == Decode::kControl) {
        redraw_all();
        show();
        continue;
      }
      if (d != Decode::kEvent) continue;
      // Under the size notice nothing the program draws can be seen: keys and clicks
      // would act blind. Ctrl-L (above) and Ctrl-C still work.
      if (ev.kind != kvideo::Event::kBreak && small()) continue;
      if (ev.kind == kvideo::Event::kMouse) {
        held = ev.buttons;
        mouse_row = ev.row;
        mouse_col = ev.col;
      }
      return true;
    }
    return false;
  }

  void wait(int timeout_ms) override {
    if (!screen || lent) {
      kclock::sleep_ms(timeout_ms < 0 ? kWaitSliceMs : timeout_ms);
      return;
    }
    int t = timeout_ms < 0 || timeout_ms > kWaitSliceMs ? kWaitSliceMs : timeout_ms;
    if (!in.empty()) t = static_cast<int>(kEscDelayMs);  // finish a pending sequence
    pollfd p{g_in_fd, POLLIN, 0};
    ::poll(&p, 1, t);
  }

  int input_check_ms() const override { return kInputCheckMs; }

  void suspend() override {
    if (!screen || lent) return;
    g_holding = 0;
    mouse_reporting(false);
    endwin();
    if (!clear_after_end.empty()) {
      std::fputs(clear_after_end.c_str(), g_out);
      std::fflush(g_out);
    }
    lent = true;
  }

  void resume() override {
    if (!screen || !lent) return;
    lent = false;
    g_holding = 1;
    refresh();
    mouse_reporting(true);
    redraw_all();
    show();
  }

  // The bell is the only sound a terminal has: the sequence is one ring, and no wait.
  void play(std::span<const kvideo::Note>) override {
    if (screen && !lent) beep();
  }

  void tone(unsigned hz) override {
    if (hz != 0) {
      tone_on = true;
    } else if (tone_on) {
      tone_on = false;
      if (screen && !lent) beep();
    }
  }

  bool suspended() const override { return lent; }

  bool has_mouse() override { return true; }

  void mouse_cursor(bool on, uint16_t s, uint16_t c) override {
    mcur = on;
    smask = s;
    cmask = c;
  }
};

Terminal* g_term = nullptr;

void init_colors(ColorPlan& plan) {
  plan = {0, 0};
  if (!has_colors() || start_color() == ERR) return;
  plan = {COLORS, COLOR_PAIRS};
  // Every pair the plan can name.
  for (int attr = 0; attr < 128; ++attr) {
    Paint p = paint_for(static_cast<uint8_t>(attr), plan);
    if (p.pair > 0 && p.pair < COLOR_PAIRS) init_pair(static_cast<short>(p.pair), static_cast<short>(p.fg), static_cast<short>(p.bg));
  }
}

}  // namespace

int start() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return -1;
  return start_on(stdin, stdout);
}

int start_on(FILE* in_stream, FILE* out_stream) {
  if (g_term) return 0;
  g_in_fd = fileno(in_stream);
  g_out = out_stream;
  // Box drawing needs a UTF-8 locale for its wide characters.
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  struct sigaction sa{};
  sa.sa_handler = on_winch;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);
  g_have_modes = ::tcgetattr(g_in_fd, &g_modes) == 0;
  // Before curses starts, so that it leaves these signals to us.
  struct sigaction end{};
  end.sa_handler = on_end_signal;
  sigemptyset(&end.sa_mask);
  for (size_t i = 0; i < std::size(kEndSignals); ++i) sigaction(kEndSignals[i], &end, &g_prev_end[i]);
  auto* t = new Terminal;
  t->screen = newterm(nullptr, out_stream, in_stream);
  if (!t->screen) {
    delete t;
    for (size_t i = 0; i < std::size(kEndSignals); ++i) sigaction(kEndSignals[i], &g_prev_end[i], nullptr);
    return -1;
  }
  set_term(t->screen);
  std::string rmcup = capability("rmcup");
  if (rmcup.empty()) t->clear_after_end = capability("clear");
  g_leave = std::string(kMouseOff) + capability("sgr0") + capability("cnorm") +
            (rmcup.empty() ? t->clear_after_end : rmcup);
  // Never break an update off for typed-ahead input: the copy of what the terminal shows
  // is taken as sent in full, so an update left half done would stay so.
  typeahead(-1);
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);
  intrflush(stdscr, FALSE);
  init_colors(t->plan);
  t->mouse_reporting(true);
  g_term = t;
  g_holding = 1;
  kvideo::install(t);
  t->show();
  return 0;
}

void stop() {
  if (!g_term) return;
  g_term->suspend();
  delscreen(g_term->screen);
  for (size_t i = 0; i < std::size(kEndSignals); ++i) sigaction(kEndSignals[i], &g_prev_end[i], nullptr);
  if (kvideo::backend() == g_term) kvideo::install(nullptr);
  delete g_term;
  g_term = nullptr;
}

bool running() { return g_term != nullptr; }

}  // namespace kterm
