// CRC-32 through zlib, whose crc32() is the same CRC with the complement applied on entry
// and exit: the register is its value complemented.
#include <zlib.h>

#include <climits>

#include "platform/bytes.h"

namespace crc {

uint32_t crc32(uint32_t reg, std::span<const uint8_t> data) {
  uLong z = ~reg & 0xFFFFFFFFu;
  const uint8_t* p = data.data();
  size_t n = data.size();
  while (n > 0) {
    uInt step = n > UINT_MAX ? UINT_MAX : static_cast<uInt>(n);
    z = ::crc32(z, p, step);
    p += step;
    n -= step;
  }
  return ~static_cast<uint32_t>(z);
}

uint32_t crc32_combine(uint32_t a_value, uint32_t b_value, int64_t b_len) {
  return static_cast<uint32_t>(::crc32_combine64(a_value, b_value, b_len));
}

}  // namespace crc
