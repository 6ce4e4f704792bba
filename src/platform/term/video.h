// The program's video memory: the 80x25 text screen as cells of a CP437 character and a
// PC attribute byte, the hardware cursor and the speaker. Everything that draws writes
// here; the installed backend (terminal or headless) shows it and supplies input events.
#pragma once

#include <cstdint>
#include <span>

namespace kvideo {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;
inline constexpr int kCells = kRows * kCols;

// One cell as the PC lays it out in video memory: character byte, then attribute byte
// (high nibble background with blink in bit 7, low nibble foreground).
struct Cell {
  uint8_t ch;
  uint8_t attr;
  friend bool operator==(const Cell&, const Cell&) = default;
};
static_assert(sizeof(Cell) == 2);

inline constexpr Cell kBlank{' ', 0x07};

// The 2000 cells, row-major. Direct writes are allowed (the archiver output hook does
// them); the backend notices changes when it next shows the screen.
std::span<Cell, kCells> memory();
// Clipped accessors: a position off the screen reads as kBlank and writes nothing.
Cell get(int row, int col);
void put(int row, int col, Cell c);
// Fills the whole screen with c.
void fill(Cell c);

// Hardware cursor (screen position; off-screen positions are kept but not shown).
void set_cursor(int row, int col);
int cursor_row();
int cursor_col();
void set_cursor_visible(bool on);
bool cursor_visible();

// ---- Input events the backends deliver ----
enum : uint8_t { kLeftButton = 1, kRightButton = 2, kMiddleButton = 4 };

struct Event {
  enum Kind : uint8_t { kNone, kKey, kMouse, kBreak } kind = kNone;
  uint16_t key = 0;     // kKey: BIOS key code (scan code high, character low)
  uint8_t buttons = 0;  // kMouse: buttons held after this event (kLeftButton...)
  int row = 0;          // kMouse: screen position of the pointer
  int col = 0;
};

// One tone of a sequence the speaker plays: hz for ms milliseconds.
struct Note {
  unsigned hz;
  unsigned ms;
};

// ---- Backend ----
// A backend shows video memory and reads input. Exactly one is installed at a time.
struct Backend {
  virtual ~Backend() = default;
  // Brings what the user sees up to date with video memory and the cursor.
  virtual void show() = 0;
  // Next input event without waiting; false when none is ready.
  virtual bool poll(Event& ev) = 0;
  // Waits until input may be ready or timeout_ms passed (-1: no limit). The headless
  // backend runs its script's next step here.
  virtual void wait(int timeout_ms) = 0;
  // The program polled for input and found none (a busy wait may follow).
  virtual void idle() {}
  // Gives the terminal back to the user / takes it again with a full redraw.
  virtual void suspend() = 0;
  virtual void resume() = 0;
  // True between suspend() and resume(): the terminal belongs to someone else.
  virtual bool suspended() const = 0;
  // Speaker: start a tone of hz (0 = silence).
  virtual void tone(unsigned hz) = 0;
  // Speaker: a whole sequence, then silence. This default plays it note by note on the
  // program's clock (in virtual time that costs nothing); a terminal, which has only its
  // bell, rings it and returns at once, so a beep never holds the program up.
  virtual void play(std::span<const Note> notes);
  // How often a program that is busy need look for input, in milliseconds (0: every time
  // it asks). A terminal is looked at a few times a second; a test script at every check.
  virtual int input_check_ms() const { return 0; }
  // Whether a pointing device reports to the program.
  virtual bool has_mouse() = 0;
  // Software mouse cursor drawn over the cell under the pointer: shown when on, the cell
  // shown as ((attr << 8 | ch) & smask) ^ cmask.
  virtual void mouse_cursor(bool on, uint16_t smask, uint16_t cmask) = 0;
};

// Installs b (not owned; null uninstalls). Returns the previous one.
Backend* install(Backend* b);
Backend* backend();

// Whether what is drawn can be seen: a backend is installed and holds the terminal.
bool showing();

// Shorthands that do nothing when no backend is installed.
void show();
bool poll(Event& ev);
void wait(int timeout_ms);
void tone(unsigned hz);
void play(std::span<const Note> notes);

}  // namespace kvideo
