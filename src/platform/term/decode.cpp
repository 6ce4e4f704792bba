// Terminal input bytes to BIOS key codes and mouse events. Pure functions over a byte
// buffer: nothing here reads the terminal, so every sequence can be tested as a table.
#include <algorithm>
#include <array>
#include <string_view>

#include "platform/term/cp437.h"
#include "platform/term/terminal.h"

namespace kterm {
namespace {

using kvideo::Event;

// Scan codes of the US keyboard for ASCII 0x20-0x7E.
constexpr std::array<uint8_t, 95> kScan = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34,
    0x35,                                                                    // ' '-'/'
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,              // 0-9
    0x27, 0x27, 0x33, 0x0D, 0x34, 0x35, 0x03,                                // :;<=>?@
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // A-Z
    0x1A, 0x2B, 0x1B, 0x07, 0x0C, 0x29,                                      // [\]^_`
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // a-z
    0x1A, 0x2B, 0x1B, 0x29,                                                  // {|}~
};

// Modifier bits of an xterm parameter (value - 1).
enum : int { kShift = 1, kAlt = 2, kCtrl = 4 };

struct Special {
  uint8_t plain, shift, ctrl, alt;
};
// Function keys F1-F12 and the cursor block.
constexpr std::array<Special, 12> kFkeys = {{
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
}};
enum Cursor { kHome, kUp, kPgUp, kLeft, kRight, kEnd, kDown, kPgDn, kIns, kDel };
constexpr std::array<Special, 10> kCursor = {{
    {0x47, 0x47, 0x77, 0x97}, {0x48, 0x48, 0x8D, 0x98}, {0x49, 0x49, 0x84, 0x99},
    {0x4B, 0x4B, 0x73, 0x9B}, {0x4D, 0x4D, 0x74, 0x9D}, {0x4F, 0x4F, 0x75, 0x9F},
    {0x50, 0x50, 0x91, 0xA0}, {0x51, 0x51, 0x76, 0xA1}, {0x52, 0x52, 0x92, 0xA2},
    {0x53, 0x53, 0x93, 0xA3},
}};

uint16_t special(const Special& s, int mods) {
  uint8_t scan = (mods & kCtrl) ? s.ctrl : (mods & kAlt) ? s.alt : (mods & kShift) ? s.shift : s.plain;
  return static_cast<uint16_t>(scan << 8);
}

Decode key_event(Event& ev, uint16_t code, size_t n, size_t& used) {
  ev.kind = Event::kKey;
  ev.key = code;
  used = n;
  return Decode::kEvent;
}

Decode skip(size_t n, size_t& used) {
  used = n;
  return Decode::kSkip;
}

// Mouse report: button b (0 left, 1 middle, 2 right, 3 none) pressed, released or moved.
Decode mouse_event(Event& ev, int b, bool press, bool release, bool motion, int x, int y,
                   size_t n, size_t& used) {
  used = n;
  if (b >= 64) return Decode::kSkip;  // wheel
  uint8_t held = ev.buttons;
  uint8_t bit = b == 0 ? kvideo::kLeftButton : b == 1 ? kvideo::kMiddleButton
                : b == 2 ? kvideo::kRightButton : 0;
  if (release) {
    held = bit ? static_cast<uint8_t>(held & ~bit) : 0;
  } else if (press && !motion) {
    held = static_cast<uint8_t>(held | bit);
  }
  ev.kind = Event::kMouse;
  ev.buttons = held;
  // A terminal larger than the screen reports positions beyond it: they are clamped to the
  // edge rather than dropped, so a release out there still lets the button go.
  ev.row = std::clamp(y, 0, kvideo::kRows - 1);
  ev.col = std::clamp(x, 0, kvideo::kCols - 1);
  return Decode::kEvent;
}

// ESC [ ... : the bytes after the bracket.
Decode decode_csi(std::span<const uint8_t> in, bool final, Event& ev, size_t& used) {
  // in[0] = ESC, in[1] = '['
  if (in.size() < 3) return final ? key_event(ev, 0x011B, 1, used) : Decode::kNeedMore;
  if (in[2] == 'M') {  // X10 mouse: three bytes follow
    if (in.size() < 6) return final ? skip(in.size(), used) : Decode::kNeedMore;
    int b = in[3] - 32, x = in[4] - 33, y = in[5] - 33;
    bool motion = (b & 32) != 0;
    int btn = b & 3;
    if (b & 64) return skip(6, used);
    return mouse_event(ev, btn, btn != 3, btn == 3, motion, x, y, 6, used);
  }
  if (in[2] == '[') {  // Linux console F1-F5: ESC [ [ A..E
    if (in.size() < 4) return final ? skip(in.size(), used) : Decode::kNeedMore;
    if (in[3] >= 'A' && in[3] <= 'E') return key_event(ev, special(kFkeys[in[3] - 'A'], 0), 4, used);
    return skip(4, used);
  }
  size_t i = 2;
  bool sgr = false;
  if (in[i] == '<') {
    sgr = true;
    ++i;
  }
  std::array<int, 4> p{0, 0, 0, 0};
  int np = 0;
  bool any = false;
  for (; i < in.size(); ++i) {
    uint8_t c = in[i];
    if (c >= '0' && c <= '9') {
      if (np < 4 && p[np] < 100000) p[np] = p[np] * 10 + (c - '0');
      any = true;
    } else if (c == ';') {
      if (np < 4) ++np;
    } else if (c >= 0x20 && c <= 0x3F) {
      // other parameter or intermediate bytes: carry on to the final byte
    } else {
      break;
    }
    if (i > 32) return skip(i + 1, used);  // runaway sequence
  }
  if (i >= in.size()) return final ? skip(in.size(), used) : Decode::kNeedMore;
  uint8_t fin = in[i];
  size_t n = i + 1;
  if (fin < 0x40 || fin > 0x7E) return skip(n, used);  // not a sequence after all
  if (sgr) {
    if (fin != 'M' && fin != 'm') return skip(n, used);
    int b = p[0];
    bool motion = (b & 32) != 0;
    return mouse_event(ev, b & ~(32 | 4 | 8 | 16), fin == 'M', fin == 'm', motion, p[1] - 1,
                       p[2] - 1, n, used);
  }
  int mods = (np >= 1 && p[1] > 1) ? p[1] - 1 : 0;
  switch (fin) {
    case 'A': return key_event(ev, special(kCursor[kUp], mods), n, used);
    case 'B': return key_event(ev, special(kCursor[kDown], mods), n, used);
    case 'C': return key_event(ev, special(kCursor[kRight], mods), n, used);
    case 'D': return key_event(ev, special(kCursor[kLeft], mods), n, used);
    case 'H': return key_event(ev, special(kCursor[kHome], mods), n, used);
    case 'F': return key_event(ev, special(kCursor[kEnd], mods), n, used);
    case 'P': case 'Q': case 'R': case 'S':
      return key_event(ev, special(kFkeys[fin - 'P'], mods), n, used);
    case 'Z': return key_event(ev, 0x0F00, n, used);
    case '~': break;
    default: return skip(n, used);
  }
  if (!any) return skip(n, used);
  switch (p[0]) {
    case 1: case 7: return key_event(ev, special(kCursor[kHome], mods), n, used);
    case 2: return key_event(ev, special(kCursor[kIns], mods), n, used);
    case 3: return key_event(ev, special(kCursor[kDel], mods), n, used);
    case 4: case 8: return key_event(ev, special(kCursor[kEnd], mods), n, used);
    case 5: return key_event(ev, special(kCursor[kPgUp], mods), n, used);
    case 6: return key_event(ev, special(kCursor[kPgDn], mods), n, used);
    case 11: case 12: case 13: case 14: case 15:
      return key_event(ev, special(kFkeys[p[0] - 11], mods), n, used);
    case 17: case 18: case 19: case 20: case 21:
      return key_event(ev, special(kFkeys[p[0] - 12], mods), n, used);
    case 23: case 24: return key_event(ev, special(kFkeys[p[0] - 13], mods), n, used);
    default: return skip(n, used);
  }
}

// ESC O x: application-mode cursor keys and F1-F4.
Decode decode_ss3(std::span<const uint8_t> in, bool final, Event& ev, size_t& used) {
  if (in.size() < 3) return final ? key_event(ev, alt_key('O'), 2, used) : Decode::kNeedMore;
  switch (in[2]) {
    case 'A': return key_event(ev, special(kCursor[kUp], 0), 3, used);
    case 'B': return key_event(ev, special(kCursor[kDown], 0), 3, used);
    case 'C': return key_event(ev, special(kCursor[kRight], 0), 3, used);
    case 'D': return key_event(ev, special(kCursor[kLeft], 0), 3, used);
    case 'H': return key_event(ev, special(kCursor[kHome], 0), 3, used);
    case 'F': return key_event(ev, special(kCursor[kEnd], 0), 3, used);
    case 'M': return key_event(ev, 0x1C0D, 3, used);  // keypad Enter
    case 'P': case 'Q': case 'R': case 'S':
      return key_event(ev, special(kFkeys[in[2] - 'P'], 0), 3, used);
    default: return skip(3, used);
  }
}

// A UTF-8 character typed: its CP437 byte, if it has one.
Decode decode_utf8(std::span<const uint8_t> in, bool final, Event& ev, size_t& used) {
  uint8_t b = in[0];
  size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (len == 1 || b >= 0xF8) return skip(1, used);  // stray continuation byte
  if (in.size() < len) return final ? skip(in.size(), used) : Decode::kNeedMore;
  char32_t u = b & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((in[i] & 0xC0) != 0x80) return skip(i, used);
    u = (u << 6) | (in[i] & 0x3F);
  }
  uint8_t c = cp437::from_unicode(u);
  if (c < 0x80) return skip(len, used);
  return key_event(ev, c, len, used);
}

}  // namespace

uint16_t ascii_key(uint8_t c) {
  switch (c) {
    case 0x1B: return 0x011B;
    case 0x0D: return 0x1C0D;
    case 0x0A: return 0x1C0A;
    case 0x08: case 0x7F: return 0x0E08;
    case 0x09: return 0x0F09;
    case 0x1C: return 0x2B1C;
    case 0x1D: return 0x1B1D;
    case 0x1E: return 0x071E;
    case 0x1F: return 0x0C1F;
    default: break;
  }
  if (c >= 0x01 && c <= 0x1A) return static_cast<uint16_t>(kScan['a' + c - 1 - 0x20] << 8 | c);
  if (c >= 0x20 && c <= 0x7E) return static_cast<uint16_t>(kScan[c - 0x20] << 8 | c);
  return 0;
}

uint16_t alt_key(uint8_t c) {
  if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(kScan[c - 0x20] << 8);
  if (c >= '1' && c <= '9') return static_cast<uint16_t>((0x78 + c - '1') << 8);
  if (c == '0') return 0x8100;
  if (c == '-') return 0x8200;
  if (c == '=') return 0x8300;
  return 0;
}

Decode decode(std::span<const uint8_t> in, bool final, kvideo::Event& ev, size_t& used) {
  used = 0;
  ev.kind = Event::kNone;
  ev.key = 0;
  if (in.empty()) return Decode::kNeedMore;
  uint8_t c = in[0];
  if (c == 0x1B) {
    if (in.size() < 2) return final ? key_event(ev, 0x011B, 1, used) : Decode::kNeedMore;
    if (in[1] == '[') return decode_csi(in, final, ev, used);
    if (in[1] == 'O') return decode_ss3(in, final, ev, used);
    if (uint16_t a = alt_key(in[1])) return key_event(ev, a, 2, used);
    return key_event(ev, 0x011B, 1, used);  // Esc, then whatever followed on its own
  }
  if (c == 0x03) {
    ev.kind = Event::kBreak;
    used = 1;
    return Decode::kEvent;
  }
  if (c == kRedrawByte) {
    used = 1;
    return Decode::kControl;
  }
  if (c >= 0x80) return decode_utf8(in, final, ev, used);
  if (uint16_t k = ascii_key(c)) return key_event(ev, k, 1, used);
  return skip(1, used);
}

Paint paint_for(uint8_t attr, const ColorPlan& plan) {
  // PC colour order (black, blue, green, cyan, red, magenta, brown, grey) to curses'.
  static constexpr std::array<int, 8> kCurses = {0, 4, 2, 6, 1, 5, 3, 7};
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  Paint p{};
  p.blink = (attr & 0x80) != 0;
  if (plan.colors >= 16 && plan.pairs >= 129) {
    p.fg = (fg & 8) ? kCurses[fg & 7] + 8 : kCurses[fg];
    p.bg = kCurses[bg];
    p.pair = bg * 16 + fg + 1;
  } else if (plan.colors >= 8 && plan.pairs >= 64) {
    // Bright foregrounds become bold; pair 0 is the terminal's own grey on black.
    p.fg = kCurses[fg & 7];
    p.bg = kCurses[bg];
    p.bold = (fg & 8) != 0;
    p.pair = bg * 8 + (7 - (fg & 7));
  } else {
    // No colours: renditions that keep every selection bar apart from what it moves over.
    // Light grey and cyan (menus, the main screen) are reversed; green, the selection
    // bars' own background, is underlined and not reversed, so a bar differs from the
    // reversed items of a menu and from the plain text of a prompt alike. On a reversed
    // cell a blue or red foreground (the quick letters) is underlined. Bright foregrounds
    // are bold, except dark grey, which is dimmer than the grey it stands on.
    p.reverse = bg == 7 || bg == 3;
    p.underline = bg == 2 || (p.reverse && ((fg & 7) == 1 || (fg & 7) == 4));
    p.bold = (fg & 8) != 0 && fg != 8;
    p.fg = p.bg = -1;
  }
  return p;
}

}  // namespace kterm
