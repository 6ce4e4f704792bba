// The one codec for bytes that lie in files: little-endian integers of every width the
// formats use, a cursor that never reads past its end, appenders for encoders, and the
// CRC-32 that guards migrated data. Every reader of outside bytes goes through these, so a
// layout reads the same on any host, no access is ever misaligned and no read overruns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bytes {

// ---- Loads and stores ----------------------------------------------------------------

// An unsigned little-endian integer of n bytes (1..8).
constexpr uint64_t load_le(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
constexpr uint16_t load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
constexpr uint32_t load32(const uint8_t* p) { return static_cast<uint32_t>(load_le(p, 4)); }

constexpr void store_le(uint8_t* p, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
constexpr void store16(uint8_t* p, uint16_t v) { store_le(p, v, 2); }
constexpr void store32(uint8_t* p, uint32_t v) { store_le(p, v, 4); }

// Appenders for encoders that build a file image in a vector.
inline void put_le(std::vector<uint8_t>& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void put16(std::vector<uint8_t>& out, uint16_t v) { put_le(out, v, 2); }
inline void put32(std::vector<uint8_t>& out, uint32_t v) { put_le(out, v, 4); }

// ---- Fields of an on-disk struct -----------------------------------------------------
// Byte arrays with conversions: a packed struct made of these has alignment 1 and may
// overlay any byte buffer.

struct le16 {
  uint8_t b[2];
  constexpr uint16_t get() const { return load16(b); }
  constexpr void set(uint16_t v) { store16(b, v); }
  constexpr operator uint16_t() const { return get(); }
  constexpr le16& operator=(uint16_t v) { set(v); return *this; }
};

struct le32 {
  uint8_t b[4];
  constexpr uint32_t get() const { return load32(b); }
  constexpr void set(uint32_t v) { store32(b, v); }
  constexpr operator uint32_t() const { return get(); }
  constexpr le32& operator=(uint32_t v) { set(v); return *this; }
};

static_assert(sizeof(le16) == 2 && alignof(le16) == 1);
static_assert(sizeof(le32) == 4 && alignof(le32) == 1);

// ---- A bounds-checked reader ---------------------------------------------------------
// Reads fields in order; a read past the end yields zeros and clears ok for good, so a
// decoder reads all its fields and tests ok once.

struct Reader {
  std::span<const uint8_t> b;
  size_t pos = 0;
  bool ok = true;

  explicit Reader(std::span<const uint8_t> data) : b(data) {}

  size_t left() const { return b.size() - pos; }
  bool has(size_t n) const { return ok && n <= left(); }
  // The next n bytes, or an empty span (and ok cleared) when fewer are left.
  std::span<const uint8_t> take(size_t n) {
    if (!has(n)) {
      ok = false;
      return {};
    }
    auto s = b.subspan(pos, n);
    pos += n;
    return s;
  }
  uint8_t u8() {
    auto s = take(1);
    return s.empty() ? 0 : s[0];
  }
  uint16_t u16() {
    auto s = take(2);
    return s.empty() ? 0 : load16(s.data());
  }
  uint32_t u32() {
    auto s = take(4);
    return s.empty() ? 0 : load32(s.data());
  }
  std::string text(size_t n) {
    auto s = take(n);
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
  }
};

}  // namespace bytes

// ---- CRC-32 --------------------------------------------------------------------------
// ISO 3309 / ITU-T V.42, reflected polynomial 0xEDB88320 (zlib's). A transfer keeps the
// running register, preset to kInit and never complemented; the value stored for a file
// is the complement of its final register: "123456789" gives 0xCBF43926, no bytes 0.

namespace crc {

inline constexpr uint32_t kInit = 0xFFFFFFFF;

// Runs bytes through the register and returns the new register.
uint32_t crc32(uint32_t reg, std::span<const uint8_t> data);
// The stored value of a file whose bytes left the register at reg.
constexpr uint32_t crc32_value(uint32_t reg) { return ~reg; }
// The stored value of A followed by B, from the stored values of A and of B (b_len bytes
// long): pieces checked in any order are judged as the whole they make in data order.
uint32_t crc32_combine(uint32_t a_value, uint32_t b_value, int64_t b_len);

}  // namespace crc
