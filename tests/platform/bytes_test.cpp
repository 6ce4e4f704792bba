// The byte codec and CRC-32: the values migrated data is checked against, and a reader
// that never steps past its bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string_view>
#include <vector>

#include "platform/bytes.h"

namespace {

std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(Crc32, KnownValues) {
  struct Case {
    std::string_view text;
    uint32_t value;
  } cases[] = {
      {"123456789", 0xCBF43926u},
      {"", 0u},
      {"a", 0xE8B7BE43u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(crc::crc32_value(crc::crc32(crc::kInit, as_bytes(c.text))), c.value) << c.text;
}

TEST(Crc32, RunningRegisterOverChunksEqualsOneRun) {
  std::vector<uint8_t> data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  uint32_t whole = crc::crc32(crc::kInit, data);
  for (size_t chunk : {1u, 7u, 512u, 32768u}) {
    uint32_t reg = crc::kInit;
    for (size_t pos = 0; pos < data.size(); pos += chunk)
      reg = crc::crc32(reg, std::span<const uint8_t>(data).subspan(pos, std::min(chunk, data.size() - pos)));
    EXPECT_EQ(reg, whole) << "chunks of " << chunk;
  }
  // The register is never complemented on the way: no bytes leave it as it was.
  EXPECT_EQ(crc::crc32(crc::kInit, {}), crc::kInit);
}

// Every length and alignment gives zlib's own CRC, whichever way the codec computes it.
TEST(Crc32, SameAsZlibForEveryLengthAndAlignment) {
  std::vector<uint8_t> data(70000);
  uint32_t x = 12345;
  for (auto& b : data) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
  for (size_t at : {size_t{0}, size_t{1}, size_t{7}, size_t{15}})
    for (size_t n : {size_t{0}, size_t{63}, size_t{64}, size_t{255}, size_t{256}, size_t{257}, size_t{271},
                     size_t{1000}, size_t{1023}, size_t{1024},
                     size_t{1343}, size_t{2000}, size_t{4096}, size_t{65537}}) {
      const uLong want = ::crc32(0, data.data() + at, static_cast<uInt>(n));
      EXPECT_EQ(crc::crc32_value(crc::crc32(crc::kInit, std::span(data.data() + at, n))), want) << at << " " << n;
      // From a register in the middle of a run, as a transfer keeps it.
      uint32_t reg = crc::crc32(crc::kInit, std::span(data.data(), at + 3));
      const uLong whole = ::crc32(0, data.data(), static_cast<uInt>(at + 3 + n));
      EXPECT_EQ(crc::crc32_value(crc::crc32(reg, std::span(data.data() + at + 3, n))), whole) << at << " " << n;
    }
}

// Pieces checked apart, in any order, combine into the value of the whole.
TEST(Crc32, PiecesCombineInDataOrder) {
  const std::string_view text = "The quick brown fox jumps over the lazy dog";
  const uint32_t whole = crc::crc32_value(crc::crc32(crc::kInit, as_bytes(text)));
  for (size_t cut : {size_t{0}, size_t{1}, size_t{20}, text.size()}) {
    uint32_t a = crc::crc32_value(crc::crc32(crc::kInit, as_bytes(text.substr(0, cut))));
    uint32_t b = crc::crc32_value(crc::crc32(crc::kInit, as_bytes(text.substr(cut))));
    EXPECT_EQ(crc::crc32_combine(a, b, static_cast<int64_t>(text.size() - cut)), whole) << cut;
    if (cut > 0 && cut < text.size()) {
      EXPECT_NE(crc::crc32_combine(b, a, static_cast<int64_t>(cut)), whole) << cut;
    }
  }
}

TEST(Bytes, LittleEndianWhateverTheHost) {
  uint8_t b[8] = {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A};
  EXPECT_EQ(bytes::load16(b), 0x5678u);
  EXPECT_EQ(bytes::load32(b), 0x12345678u);
  EXPECT_EQ(bytes::load_le(b, 8), 0x9ABCDEF012345678ull);
  std::vector<uint8_t> out;
  bytes::put16(out, 0x5678);
  bytes::put32(out, 0x9ABCDEF0u);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x78, 0x56, 0xF0, 0xDE, 0xBC, 0x9A}));
}

TEST(Bytes, ReaderStopsAtTheEndAndStaysStopped) {
  const uint8_t b[5] = {1, 2, 3, 4, 5};
  bytes::Reader r(b);
  EXPECT_EQ(r.u16(), 0x0201u);
  EXPECT_EQ(r.u32(), 0u);  // only three bytes left
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.u8(), 0u);  // a failed reader reads nothing more
  EXPECT_EQ(r.pos, 2u);
}

}  // namespace
