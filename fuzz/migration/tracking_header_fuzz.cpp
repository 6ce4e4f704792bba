// An extent's first bytes, whatever they hold: the decoder finds a header only inside the
// bytes, with a NUL-terminated name of at most 12 characters, for a first and a later extent.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "migration/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool first : {true, false}) {
    char name[migdisk::kMaxNameField];
    int h = migdisk::DecodeTrackingHeader(std::span<const uint8_t>(data, size), first, name);
    if (h < 0 || static_cast<size_t>(h) > size || h > migdisk::kMaxTrackingHeader) std::abort();
    if (strnlen(name, sizeof name) >= sizeof name) std::abort();
    if (h != 0 && (strnlen(name, sizeof name) + 1 > static_cast<size_t>(h) || (!first && h > 13))) std::abort();
  }
  return 0;
}
