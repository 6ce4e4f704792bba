// CRC-32 through zlib, whose crc32() is the same CRC with the complement applied on entry
// and exit: the register is its value complemented. Where the processor multiplies without
// carries (PCLMULQDQ), long runs are folded 64 bytes at a time instead, the same CRC at
// several times the speed: a check of a whole medium is bounded by the CRC otherwise. The
// folding constants are x^(k) mod P for the reflected polynomial, as the method defines
// them; every result is compared with zlib's in the tests.
#include <zlib.h>

#include <climits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/bytes.h"

namespace crc {

namespace {

uint32_t zlib_run(uint32_t reg, const uint8_t* p, size_t n) {
  uLong z = ~reg & 0xFFFFFFFFu;
  while (n > 0) {
    uInt step = n > UINT_MAX ? UINT_MAX : static_cast<uInt>(n);
    z = ::crc32(z, p, step);
    p += step;
    n -= step;
  }
  return ~static_cast<uint32_t>(z);
}

#if defined(__x86_64__)

// One fold: x carried 128 bits on by the constants k, with the next 16 bytes added.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load(const uint8_t* q) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// The register (zlib's value complemented) over n bytes, n a multiple of
// 16 and at least 64.
__attribute__((target("pclmul,sse4.1"))) uint32_t fold_run(uint32_t reg, const uint8_t* p, size_t n) {
  alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};
  __m128i x1 = load(p), x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  p += 64;
  n -= 64;
  while (n >= 64) {
    x1 = fold(x1, k, load(p));
    x2 = fold(x2, k, load(p + 16));
    x3 = fold(x3, k, load(p + 32));
    x4 = fold(x4, k, load(p + 48));
    p += 64;
    n -= 64;
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x1 = fold(x1, k, x2);
  x1 = fold(x1, k, x3);
  x1 = fold(x1, k, x4);
  while (n >= 16) {
    x1 = fold(x1, k, load(p));
    p += 16;
    n -= 16;
  }
  // 128 bits to 64, then to 32 (Barrett reduction).
  __m128i x0 = _mm_clmulepi64_si128(x1, k, 0x10);
  const __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x0);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x0 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask), k, 0x00), x0);
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x0 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask), k, 0x10);
  x0 = _mm_clmulepi64_si128(_mm_and_si128(x0, mask), k, 0x00);
  x1 = _mm_xor_si128(x1, x0);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool can_fold() {
  static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return yes;
}

#endif

}  // namespace

uint32_t crc32(uint32_t reg, std::span<const uint8_t> data) {
  const uint8_t* p = data.data();
  size_t n = data.size();
#if defined(__x86_64__)
  if (n >= 256 && can_fold()) {
    const size_t whole = n & ~size_t{15};
    reg = fold_run(reg, p, whole);
    p += whole;
    n -= whole;
  }
#endif
  return zlib_run(reg, p, n);
}

uint32_t crc32_combine(uint32_t a_value, uint32_t b_value, int64_t b_len) {
  return static_cast<uint32_t>(::crc32_combine64(a_value, b_value, b_len));
}

}  // namespace crc
