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
#include "shell/textwin/textwin.h"

namespace {

// An 80x25 pseudo-terminal whose output is read away by a thread.
struct Pty {
  int master = -1, slave = -1;
  FILE* in = nullptr;
  FILE* out = nullptr;
  std::thread drain;
  bool open() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return false;
    in = fdopen(dup(slave), "r");
    out = fdopen(dup(slave), "w");
    drain = std::thread([this] {
      char buf[65536];
      while (::read(master, buf, sizeof buf) > 0) {
      }
    });
    return in && out;
  }
  ~Pty() {
    kterm::stop();
    if (out) fclose(out);
    if (in) fclose(in);
    if (slave >= 0) close(slave);
    if (drain.joinable()) {
      close(master);
      drain.join();
    }
  }
};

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
