// The terminal backend on a pseudo-terminal: a busy loop's key check neither waits on the
// terminal nor redraws it per call, typed keys still arrive through it, and what gets
// through while the terminal is too small.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/term/terminal.h"
#include "pty_terminal.h"
#include "shell/textwin/textwin.h"

namespace {

// The backend started on an 80x25 pseudo-terminal, stopped with it.
struct TerminalBackend : ::testing::Test {
  Pty pty;
  void SetUp() override {
    setenv("TERM", "xterm-256color", 1);
    kclock::set_real();
    textwin_reset();
    pty.keep = true;
    ASSERT_TRUE(pty.open());
    ASSERT_EQ(kterm::start_on(pty.in, pty.out), 0);
  }
  void TearDown() override { textwin_reset(); }
};

// The installed backend, counting the times the screen is brought up to date.
struct CountingShows final : kvideo::Backend {
  kvideo::Backend* real;
  int shows = 0;
  explicit CountingShows(kvideo::Backend* b) : real(b) {}
  void show() override {
    ++shows;
    real->show();
  }
  bool poll(kvideo::Event& ev) override { return real->poll(ev); }
  void wait(int ms) override { real->wait(ms); }
  void idle() override { real->idle(); }
  void suspend() override { real->suspend(); }
  void resume() override { real->resume(); }
  bool suspended() const override { return real->suspended(); }
  void tone(unsigned hz) override { real->tone(hz); }
  void play(std::span<const kvideo::Note> n) override { real->play(n); }
  int input_check_ms() const override { return real->input_check_ms(); }
  bool has_mouse() override { return real->has_mouse(); }
  void mouse_cursor(bool on, uint16_t s, uint16_t c) override { real->mouse_cursor(on, s, c); }
};

// Times this thread gave the processor up of its own accord (a sleep, a blocking poll).
long voluntary_waits() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_nvcsw;
}

// A copy loop draws its meter and asks for a key after every chunk. Asking must not wait
// on the terminal, nor redraw it, per chunk; a key typed is still seen within 0.1 s.
TEST_F(TerminalBackend, ACopyLoopsKeyCheckNeverWaitsAndStillSeesTheKey) {
  const int chunks = 400;
  CountingShows counted(kvideo::backend());
  kvideo::install(&counted);
  const long waits = voluntary_waits();
  for (int i = 0; i < chunks; ++i) {
    wprints(0, 0, 0x07, std::to_string(i).c_str());
    EXPECT_EQ(kbmhit(), 0) << i;
  }
  EXPECT_LT(voluntary_waits() - waits, chunks / 10) << "the key check waited per chunk";
  EXPECT_LT(counted.shows, chunks / 10) << "the key check redrew the screen per chunk";
  ASSERT_EQ(::write(pty.master, "x", 1), 1);
  kclock::sleep_ms(100);
  EXPECT_EQ(kbmhit(), 1);
  EXPECT_EQ(getxch(), 0x2D78u);
  kvideo::install(counted.real);
}

// A loop that waits for the user between key checks (the pick list watching the mouse):
// the key that ends its wait is seen by the very next check, not once the checks' own
// pace allows another look at the terminal.
TEST_F(TerminalBackend, TheKeyThatEndsAWaitIsSeenByTheNextKeyCheck) {
  EXPECT_EQ(kbmhit(), 0);
  ASSERT_EQ(::write(pty.master, "x", 1), 1);
  kbwait_(1000);
  EXPECT_EQ(kbmhit(), 1) << "the key waited for the next look at the terminal";
  EXPECT_EQ(getxch(), 0x2D78u);
}

// What is drawn reaches the terminal whole before the program waits for a key, even when
// keys are already waiting to be read: curses must not break the update off for them,
// as nothing would ever send the rest (the screen is then up to date in our eyes).
TEST_F(TerminalBackend, AWholeWindowReachesTheTerminalBeforeAKeyWaitWhateverIsTypedAhead) {
  const char typed[] = "xyz";
  ASSERT_EQ(::write(pty.master, typed, 3), 3);
  kclock::sleep_ms(50);  // the keys are there before the window is drawn
  wopen(2, 10, 22, 70, BT_DOUBLE, 0x1E, 0x1E);
  for (int row = 0; row < 19; ++row) wprints(row, 2, 0x1E, ("Line " + std::to_string(100 + row)).c_str());
  // The key wait of a prompt: the first typed key is read at once.
  EXPECT_EQ(waitkeyt(2), 0x2D78);
  std::string seen;
  for (int i = 0; i < 100 && seen.find("Line 118") == std::string::npos; ++i) {
    kclock::sleep_ms(10);
    seen = pty.output();
  }
  for (int row = 0; row < 19; ++row)
    EXPECT_NE(seen.find("Line " + std::to_string(100 + row)), std::string::npos) << "row " << row;
}

// Under the "needs 80x25" notice nothing the program draws is seen: keys and clicks are
// dropped, Ctrl-C still arrives, and once the terminal is large enough keys work again.
TEST_F(TerminalBackend, UnderTheSizeNoticeOnlyCtrlCGetsThrough) {
  auto resize = [&](int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(::ioctl(pty.master, TIOCSWINSZ, &ws), 0);
    ::raise(SIGWINCH);
    kvideo::show();
  };
  // Everything that arrives within a while, as kinds and keys.
  auto events = [] {
    std::string got;
    for (int i = 0; i < 30; ++i) {
      kvideo::Event ev;
      while (kvideo::poll(ev))
        got += ev.kind == kvideo::Event::kBreak ? std::string("break ")
               : ev.kind == kvideo::Event::kMouse ? std::string("mouse ")
                                                  : std::to_string(ev.key) + " ";
      kvideo::wait(10);
    }
    return got;
  };
  resize(70, 20);
  // Esc, y, Enter, a click, Ctrl-L, Ctrl-C.
  const char typed[] = "\x1b" "y\r\x1b[<0;5;5M\x1b[<0;5;5m\x0c\x03";
  ASSERT_EQ(::write(pty.master, typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
  EXPECT_EQ(events(), "break ");
  resize(80, 25);
  ASSERT_EQ(::write(pty.master, "y", 1), 1);
  EXPECT_EQ(events(), std::to_string(0x1579) + " ");
}

}  // namespace
