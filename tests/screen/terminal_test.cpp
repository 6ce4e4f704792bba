// The terminal backend on a pseudo-terminal: what a program polling the keyboard in a loop
// costs while nothing is typed, that typed keys still arrive through the poll, and what
// gets through while the terminal is too small.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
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

TEST_F(TerminalBackend, PollingWithNothingTypedYieldsAndTypedKeysStillArrive) {
  // A loop on kbmhit (the pick list's mouse watch) must not spin the processor: each
  // empty poll waits a little for input.
  const int polls = 10;
  int64_t t0 = kclock::monotonic_ms();
  for (int i = 0; i < polls; ++i) EXPECT_EQ(kbmhit(), 0);
  EXPECT_GE(kclock::monotonic_ms() - t0, polls * 5);
  ASSERT_EQ(::write(pty.master, "x", 1), 1);
  int hit = 0;
  for (int i = 0; i < 200 && !hit; ++i) hit = kbmhit();
  EXPECT_EQ(hit, 1);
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
