// The terminal backend on a pseudo-terminal: what a program polling the keyboard in a loop
// costs while nothing is typed, and that typed keys still arrive through the poll.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/clock.h"
#include "platform/term/terminal.h"
#include "pty_terminal.h"
#include "shell/textwin/textwin.h"

namespace {

TEST(TerminalBackend, PollingWithNothingTypedYieldsAndTypedKeysStillArrive) {
  setenv("TERM", "xterm-256color", 1);
  kclock::set_real();
  textwin_reset();
  Pty pty;
  ASSERT_TRUE(pty.open());
  ASSERT_EQ(kterm::start_on(pty.in, pty.out), 0);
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
  textwin_reset();
}

}  // namespace
