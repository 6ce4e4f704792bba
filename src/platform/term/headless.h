// The headless backend for screen tests: no terminal; input comes from a script. When the
// program waits for a key and none is queued, the script's next step runs (it may look at
// the screen, assert and queue keys). If the script has run out while the program still
// waits, the test has failed: failure() holds a dump of the screen, and the program is
// fed Esc keys so that it can unwind (and is aborted if it never does). Time is virtual:
// timed waits and delays advance the clock instead of sleeping. Speaker tones are
// recorded.
//
//   headless::start();
//   headless::keys({key::Down, key::Enter});
//   headless::then([] { EXPECT_EQ(headless::text(5, 11, 8), "Catalogs"); });
//   headless::then([] { headless::key(key::Esc); });
//   run_the_screen();
//   EXPECT_FALSE(headless::failed()) << headless::failure();
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace headless {

using Step = std::function<void()>;

struct Tone {
  unsigned hz;   // 0 never appears: a tone lasts until the next sound call or silence
  int64_t ms;    // its length in (virtual) milliseconds
  friend bool operator==(const Tone&, const Tone&) = default;
};

// Installs the headless backend: a blank screen (blanks in 0x07), cursor at 0,0, no
// input, no steps, no tones, a mouse present, and the virtual clock at `at` (default
// Thursday 2026-01-15 10:00:00.00). Any previous headless state is dropped.
void start(const kclock::DateTime* at = nullptr);
// Uninstalls it and puts the host clock back.
void stop();

// ---- Input ----
void key(uint16_t code);
void keys(std::initializer_list<uint16_t> codes);
// Each character as the key a US keyboard gives for it ('\r' Enter, '\x1b' Esc...).
void type(std::string_view text);
// Mouse: pointer to (row, col) with the buttons held (kvideo::kLeftButton...).
void mouse(int row, int col, uint8_t buttons);
// A click: press and release of button at (row, col).
void click(int row, int col, uint8_t button = 1);
// Ctrl-C typed at the keyboard (a break, not a key).
void ctrl_c();
// Queued input not yet read by the program.
size_t pending();

// ---- Script ----
void then(Step s);
void steps(std::initializer_list<Step> s);
size_t steps_left();
// Waits the program made that found no input queued (each ran a step, or failed).
int waits();
// Consecutive empty input polls (kbmhit) on an unchanged screen that count as a wait
// (default 1000): a program busy-waiting on the keyboard also moves the script on.
void set_poll_patience(int polls);

// True once the program waited with the script finished; failure() says where.
bool failed();
const std::string& failure();

// ---- Screen ----
// The whole screen as 25 lines of UTF-8 (trailing blanks kept), each ending in '\n'.
std::string screen();
// Row `row` (80 characters) or `len` characters of it from `col`, as UTF-8.
std::string line(int row);
std::string text(int row, int col, int len);
uint8_t ch(int row, int col);
uint8_t attr(int row, int col);
// Attributes as two hex digits a cell: the whole screen (25 lines of 160 digits), or
// `len` cells of one row.
std::string attrs();
std::string attrs(int row, int col, int len);
// Screen, attributes and cursor, for failure messages.
std::string dump();
// Where `needle` (UTF-8) first appears on the screen: {row, col}, or {-1, -1}.
std::pair<int, int> find(std::string_view needle);

int cursor_row();
int cursor_col();
bool cursor_visible();
// True while the program has given the terminal back (video mode set for a child).
bool suspended();
// Times the program has shown the screen (flushes).
int shows();

// ---- Speaker ----
// Tone sequences, each ended by silence, oldest first.
std::vector<std::vector<Tone>> beeps();
void clear_beeps();

}  // namespace headless
