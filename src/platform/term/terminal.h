// The terminal backend: shows video memory on an ncursesw terminal (CP437 as Unicode,
// PC attributes as colours, only changed cells redrawn) and turns the terminal's input
// bytes into BIOS key codes and mouse events. The byte decoder is pure, so tests drive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "platform/term/video.h"

namespace kterm {

// Installs the terminal backend on the controlling terminal (stdin/stdout). Returns 0,
// or -1 when stdin or stdout is not a terminal or curses cannot start.
int start();
// The same on other terminal streams (benchmarks drive a pseudo-terminal this way).
int start_on(FILE* in, FILE* out);
// Leaves curses and restores the terminal as it was; uninstalls the backend.
void stop();
bool running();

// ---- Input decoding ----
// Result of decoding the front of a byte buffer.
enum class Decode {
  kEvent,     // ev holds an event (kKey, kMouse or kBreak); `used` bytes consumed
  kControl,   // a byte the backend handles itself (Ctrl-L redraw); `used` consumed
  kNeedMore,  // a sequence has begun but is not complete: wait briefly for more
  kSkip,      // bytes that mean nothing to the program; `used` consumed
};
inline constexpr uint8_t kRedrawByte = 0x0C;  // Ctrl-L

// Decodes one event from the front of in. With final set, an incomplete sequence is
// taken as far as it goes (a lone ESC is Esc; ESC + letter is Alt-letter). Mouse rows
// and columns are 0-based screen positions. ev.buttons is read on entry as the buttons
// held before (mouse reports name only the button that changed) and holds them after.
Decode decode(std::span<const uint8_t> in, bool final, kvideo::Event& ev, size_t& used);

// The BIOS key code of a typed ASCII character (scan code of the US keyboard); 0 when
// none. Used by the decoder and by the headless backend's typing.
uint16_t ascii_key(uint8_t c);
// The BIOS code of Alt + an ASCII letter or digit; 0 when none.
uint16_t alt_key(uint8_t c);

// How the backend paints: the curses attribute for a PC attribute given the terminal's
// colours (exposed so the mapping can be tested without a terminal).
struct ColorPlan {
  int colors;   // colours the terminal has (0 = monochrome)
  int pairs;    // colour pairs it has
};
struct Paint {
  int pair;        // colour pair number (0 with no colour)
  bool bold;       // bright foreground made bold
  bool blink;
  bool reverse;    // monochrome: a light background shown reversed
  bool underline;  // monochrome: a selection bar or a quick letter
  int fg, bg;      // curses colour numbers of the pair
};
Paint paint_for(uint8_t attr, const ColorPlan& plan);

}  // namespace kterm
