// Terminal input bytes to BIOS key codes and mouse events (placeholder until the decoder lands).
#include "platform/term/terminal.h"

namespace kterm {
Decode decode(std::span<const uint8_t> in, bool, kvideo::Event& ev, size_t& used) {
  used = in.empty() ? 0 : 1;
  ev = {};
  return Decode::kSkip;
}
uint16_t ascii_key(uint8_t c) { return c; }
uint16_t alt_key(uint8_t) { return 0; }
Paint paint_for(uint8_t, const ColorPlan&) { return Paint{}; }
}  // namespace kterm
