// What a keystroke costs on the screen: a full-screen redraw through the terminal backend
// (curses on a pseudo-terminal whose other end is drained), one changed cell, and opening
// and closing windows over a busy screen.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/term/terminal.h"
#include "pty_terminal.h"
#include "shell/textwin/textwin.h"

namespace {

// Salt shifts both halves of a cell: at row 0, column 0, salt 1 gives attribute 1 and character
// 0xB1. Characters stay within 0xB0 to 0xD7.
void busy_screen(int salt) {
  for (int r = 0; r < kvideo::kRows; ++r)
    for (int c = 0; c < kvideo::kCols; ++c)
      printc(r, c, (r * 7 + c + salt) & 0x7F, 0xB0 + (r + c + salt) % 40);
}

void BM_FullScreenRedraw(benchmark::State& state) {
  setenv("TERM", "xterm-256color", 0);
  Pty pty;
  // The pseudo-terminal must open first, since start_on takes its two descriptors.
  if (!pty.open() || kterm::start_on(pty.in, pty.out) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  int salt = 0;
  for (auto _ : state) {
    busy_screen(++salt);  // every cell changes
    kvideo::show();
  }
}
BENCHMARK(BM_FullScreenRedraw)->Unit(benchmark::kMicrosecond);

void BM_OneCellChanged(benchmark::State& state) {
  setenv("TERM", "xterm-256color", 0);
  Pty pty;
  if (!pty.open() || kterm::start_on(pty.in, pty.out) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  // Drawn and shown before timing, so the first timed show doesn't pay for the whole screen.
  busy_screen(0);
  kvideo::show();
  int n = 0;
  for (auto _ : state) {
    // Pre-increment starts at 'B' and wraps from 'Z' to 'A', so successive letters always differ
    // and each show has a change to send.
    printc(12, 40, 0x1E, 'A' + (++n % 26));
    kvideo::show();
  }
}
BENCHMARK(BM_OneCellChanged)->Unit(benchmark::kMicrosecond);

void BM_WindowOpenCloseOnBusyScreen(benchmark::State& state) {
  textwin_reset();
  busy_screen(0);
  for (auto _ : state) {
    wopen(4, 8, 20, 70, BT_DOUBLE, 0x1E, 0x13);
    wshadow(0x07);
    wtitle("Bench", TT_CENTER, 0x1E);
    // Closing inside the loop keeps windows from piling up between iterations.
    wclose();
  }
}
BENCHMARK(BM_WindowOpenCloseOnBusyScreen)->Unit(benchmark::kMicrosecond);

void BM_ActivateCoveredWindow(benchmark::State& state) {
  textwin_reset();
  busy_screen(0);
  int a = wopen(2, 2, 15, 50, BT_SINGLE, 0x1F, 0x1F);
  wshadow(0x07);
  // Overlaps the first window on rows 8 to 15, columns 30 to 50.
  int b = wopen(8, 30, 22, 77, BT_DOUBLE, 0x2F, 0x2F);
  wshadow(0x07);
  for (auto _ : state) {
    // One iteration is two activations, so the reported time covers both switches.
    wactiv(a);
    wactiv(b);
  }
  wcloseall();
}
BENCHMARK(BM_ActivateCoveredWindow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
