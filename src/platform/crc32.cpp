// CRC-32 through zlib, whose crc32() is the same CRC with the complement applied on entry
// and exit: the register is its value complemented. Where the processor multiplies without
// carries (PCLMULQDQ), long runs are folded 64 bytes at a time instead, the same CRC at
// several times the speed (and, where it multiplies 512-bit registers so, 256 bytes at a
// time): a check of a whole medium is bounded by the CRC otherwise. The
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

// Folding constants for a distance of d bits, as the pair {lo, hi} a fold multiplies by:
// x^(d+32) mod P and x^(d-32) mod P, reflected and shifted left by one.
constexpr uint64_t kFold128[] = {0x01751997d0, 0x00ccaa009e};
constexpr uint64_t kFold256[] = {0x00f1da05aa, 0x015a546366};
constexpr uint64_t kFold384[] = {0x003db1ecdc, 0x0174359406};
constexpr uint64_t kFold512[] = {0x0154442bd4, 0x01c6e41596};
constexpr uint64_t kFold2048[] = {0x011542778a, 0x01322d1430};

// A run folded to the 128 bits x1, with the last n bytes (a multiple of 16) at p still to
// come: those folded in, then 128 bits to 64 and to 32 (Barrett reduction).
__attribute__((target("pclmul,sse4.1"))) uint32_t finish(__m128i x1, const uint8_t* p, size_t n) {
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};
  __m128i k = _mm_set_epi64x(static_cast<long long>(kFold128[1]), static_cast<long long>(kFold128[0]));
  while (n >= 16) {
    x1 = fold(x1, k, load(p));
    p += 16;
    n -= 16;
  }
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

__attribute__((target("pclmul,sse4.1"))) inline __m128i pair(const uint64_t (&k)[2]) {
  return _mm_set_epi64x(static_cast<long long>(k[1]), static_cast<long long>(k[0]));
}

// The register (zlib's value complemented) over n bytes, n a multiple of
// 16 and at least 64: four lanes of 16 bytes.
__attribute__((target("pclmul,sse4.1"))) uint32_t fold_run(uint32_t reg, const uint8_t* p, size_t n) {
  __m128i x1 = load(p), x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i k = pair(kFold512);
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
  k = pair(kFold128);
  x1 = fold(x1, k, x2);
  x1 = fold(x1, k, x3);
  x1 = fold(x1, k, x4);
  return finish(x1, p, n);
}

bool can_fold() {
  static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return yes;
}

#define KESTRANE_WIDE_TARGET __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))

// The same folding, 64 bytes to a register and four registers at a time, where the
// processor multiplies 512-bit registers without carries: n a multiple of 16 and at
// least 256.
KESTRANE_WIDE_TARGET inline __m512i fold_wide(__m512i x, __m512i k, __m512i next) {
  const __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
  const __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

KESTRANE_WIDE_TARGET inline __m512i load_wide(const uint8_t* q) { return _mm512_loadu_si512(q); }

KESTRANE_WIDE_TARGET inline __m512i every_lane(const uint64_t (&k)[2]) {
  const auto lo = static_cast<long long>(k[0]), hi = static_cast<long long>(k[1]);
  return _mm512_setr_epi64(lo, hi, lo, hi, lo, hi, lo, hi);
}

KESTRANE_WIDE_TARGET uint32_t fold_run_wide(uint32_t reg, const uint8_t* p, size_t n) {
  __m512i x1 = load_wide(p), x2 = load_wide(p + 64), x3 = load_wide(p + 128), x4 = load_wide(p + 192);
  x1 = _mm512_xor_si512(x1, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(reg))));
  __m512i k = every_lane(kFold2048);
  p += 256;
  n -= 256;
  while (n >= 256) {
    x1 = fold_wide(x1, k, load_wide(p));
    x2 = fold_wide(x2, k, load_wide(p + 64));
    x3 = fold_wide(x3, k, load_wide(p + 128));
    x4 = fold_wide(x4, k, load_wide(p + 192));
    p += 256;
    n -= 256;
  }
  k = every_lane(kFold512);
  x1 = fold_wide(x1, k, x2);
  x1 = fold_wide(x1, k, x3);
  x1 = fold_wide(x1, k, x4);
  while (n >= 64) {
    x1 = fold_wide(x1, k, load_wide(p));
    p += 64;
    n -= 64;
  }
  // The four lanes to one: the first carried 384 bits on, the second 256, the third 128,
  // all added to the last.
  const __m512i lanes = _mm512_setr_epi64(
      static_cast<long long>(kFold384[0]), static_cast<long long>(kFold384[1]), static_cast<long long>(kFold256[0]),
      static_cast<long long>(kFold256[1]), static_cast<long long>(kFold128[0]), static_cast<long long>(kFold128[1]), 0, 0);
  const __m512i carried =
      _mm512_xor_si512(_mm512_clmulepi64_epi128(x1, lanes, 0x00), _mm512_clmulepi64_epi128(x1, lanes, 0x11));
  __m128i x = _mm_ternarylogic_epi64(_mm512_maskz_extracti32x4_epi32(0xF, carried, 0), _mm512_maskz_extracti32x4_epi32(0xF, carried, 1),
                                     _mm512_maskz_extracti32x4_epi32(0xF, carried, 2), 0x96);
  x = _mm_xor_si128(x, _mm512_maskz_extracti32x4_epi32(0xF, x1, 3));
  return finish(x, p, n);
}

bool can_fold_wide() {
  static const bool yes = can_fold() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                          __builtin_cpu_supports("vpclmulqdq");
  return yes;
}

#endif

}  // namespace

uint32_t crc32(uint32_t reg, std::span<const uint8_t> data) {
  const uint8_t* p = data.data();
  size_t n = data.size();
#if defined(__x86_64__)
  if (n >= 1024 && can_fold_wide()) {
    const size_t whole = n & ~size_t{15};
    reg = fold_run_wide(reg, p, whole);
    p += whole;
    n -= whole;
  } else if (n >= 256 && can_fold()) {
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
