// Video memory, cursor and the installed backend. Writes never reach outside the 2000
// cells; the backend is told nothing until it is asked to show the screen.
#include "platform/term/video.h"

#include <array>

#include "platform/clock.h"

namespace kvideo {
namespace {

// Starts as kBlank cells because a zeroed cell would be character 0 with attribute 0, not a blank
// in 0x07.
std::array<Cell, kCells> g_cells = [] {
  std::array<Cell, kCells> a{};
  a.fill(kBlank);
  return a;
}();
int g_cur_row = 0;
int g_cur_col = 0;
bool g_cur_on = true;
Backend* g_backend = nullptr;

// Both axes are tested because an index alone would let column 80 of row 0 land on row 1, column 0
// (cell 80).
bool on_screen(int row, int col) { return row >= 0 && row < kRows && col >= 0 && col < kCols; }

}  // namespace

std::span<Cell, kCells> memory() { return std::span<Cell, kCells>(g_cells); }

Cell get(int row, int col) { return on_screen(row, col) ? g_cells[row * kCols + col] : kBlank; }

void put(int row, int col, Cell c) {
  if (on_screen(row, col)) g_cells[row * kCols + col] = c;
}

void fill(Cell c) { g_cells.fill(c); }

void set_cursor(int row, int col) {
  g_cur_row = row;
  g_cur_col = col;
}
int cursor_row() { return g_cur_row; }
int cursor_col() { return g_cur_col; }
void set_cursor_visible(bool on) { g_cur_on = on; }
bool cursor_visible() { return g_cur_on; }

// Only swaps the pointer: neither backend is shown, suspended or deleted here, so the caller does
// that.
Backend* install(Backend* b) {
  Backend* old = g_backend;
  g_backend = b;
  return old;
}
Backend* backend() { return g_backend; }

bool showing() { return g_backend != nullptr && !g_backend->suspended(); }

void show() {
  if (g_backend) g_backend->show();
}
// With no backend this returns false and leaves ev untouched.
bool poll(Event& ev) { return g_backend && g_backend->poll(ev); }
void wait(int timeout_ms) {
  // With no backend this returns at once, whatever the timeout, so a poll-and-wait loop would
  // spin.
  if (g_backend) g_backend->wait(timeout_ms);
}
void tone(unsigned hz) {
  if (g_backend) g_backend->tone(hz);
}
void play(std::span<const Note> notes) {
  if (g_backend) g_backend->play(notes);
}

// Blocks for the sum of the lengths: {440, 100}, {880, 50} calls tone(440), tone(880), tone(0)
// over 150 ms.
void Backend::play(std::span<const Note> notes) {
  for (const Note& n : notes) {
    tone(n.hz);
    kclock::sleep_ms(n.ms);
  }
  // A tone has no length of its own, so the last would sound on without this.
  tone(0);
}

}  // namespace kvideo
