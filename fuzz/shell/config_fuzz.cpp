// kestrane.cfg with any contents: taken whole, with every value in range, or refused with
// the settings unchanged; what is taken encodes back to the same fields.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "shell/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetConfigDefaults();
  std::vector<uint8_t> defaults = EncodeConfig();
  if (!DecodeConfig(std::span<const uint8_t>(data, size))) {
    if (EncodeConfig() != defaults) std::abort();
    return 0;
  }
  if (bCmd > 4 || iNewArchiveFile < 0 || iNewArchiveFile > 2) std::abort();
  std::vector<uint8_t> encoded = EncodeConfig();
  if (encoded.size() > size || std::memcmp(encoded.data(), data, encoded.size()) != 0) std::abort();
  return 0;
}
