// Terminal input with any bytes: the decoder always makes progress and never reads past
// what it was given.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/term/terminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  kvideo::Event ev;
  while (!in.empty()) {
    size_t used = 0;
    kterm::decode(in, true, ev, used);
    if (used == 0 || used > in.size()) std::abort();
    in = in.subspan(used);
  }
  return 0;
}
