// The migration disk layout: file names, header sizes and the bytes of a header, read back
// by the independent reader's rules.
#include <gtest/gtest.h>

#include <cstring>

#include "migration/layout.h"

namespace {

// The record starts zeroed, so fields a test leaves alone are zeros, which the description
// comparison below counts on. Both copies are unbounded: name and path must fit their fields
// together with the NUL.
rCatFileType file(const char* name, const char* path) {
  rCatFileType f{};
  std::strcpy(f.acFileName, name);
  std::strcpy(f.acOrgPath, path);
  return f;
}

TEST(MigLayout, FileNamesComeFromTheDiskKey) {
  // A key is seven characters and a NUL, such as 001-007. The file name has a dot where the key
  // has a dash, so disk 7 gets the extension 007.
  struct { unsigned disk; const char* name; } cases[] = {{7, "001.007"}, {12, "001.012"}, {345, "001.345"}};
  for (const auto& c : cases) {
    char key[8];
    MakeCatKey("001", c.disk, key);
    EXPECT_EQ(migdisk::MigFileName(key), c.name);
    EXPECT_EQ(migdisk::MigFilePath('B', key), std::string("B:\\") + c.name);
  }
}

TEST(MigLayout, HeaderSizes) {
  struct { const char* name; const char* path; bool first; int size; } cases[] = {
      {"A.B", "C:\\X\\", true, 65}, {"A.B", "C:\\X\\", false, 4},
      {"REPORT.TXT", "C:\\DOCS\\", true, 75}, {"REPORT.TXT", "C:\\DOCS\\", false, 11},
  };
  for (const auto& c : cases) {
    rCatFileType f = file(c.name, c.path);
    EXPECT_EQ(migdisk::TrackingHeaderSize(f, c.first), c.size) << c.name << c.first;
    EXPECT_EQ(migdisk::EncodeTrackingHeader(f, c.first).size(), static_cast<size_t>(c.size));
  }
}

TEST(MigLayout, AFirstHeaderHoldsEveryFieldAtItsOffset) {
  rCatFileType f = file("A.B", "C:\\X\\");
  // No byte value occurs twice in these numbers, so a swapped field or a wrong byte order shows up
  // in the comparison.
  f.lFileSize = 0x01020304;
  f.iFileTime = 0x1112;
  f.iFileDate = 0x2122;
  f.iFileArchTime = 0x3132;
  f.iFileArchDate = 0x4142;
  f.iStartingDisk = 0x0507;
  std::strcpy(f.acFileDescription, "notes");
  auto h = migdisk::EncodeTrackingHeader(f, true);
  const uint8_t want[] = {'A', '.', 'B', 0, 'C', ':', '\\', 'X', '\\', 0, 4, 3, 2, 1,
                          0x12, 0x11, 0x22, 0x21, 0x32, 0x31, 0x42, 0x41, 7, 5,
                          'n', 'o', 't', 'e', 's'};
  ASSERT_EQ(h.size(), 65u);
  EXPECT_EQ(std::memcmp(h.data(), want, sizeof want), 0);
  // The 29 bytes compared above end with the text of the description; the remaining 36 up to 65
  // are its padding and must be zero.
  for (size_t i = sizeof want; i < h.size(); ++i) EXPECT_EQ(h[i], 0) << i;
  auto t = migdisk::EncodeTrailer(0xCBF43926, 3);
  EXPECT_EQ(t, (std::vector<uint8_t>{0x26, 0x39, 0xF4, 0xCB, 3, 0}));
  auto start = migdisk::EncodeFileStart("001-012");
  ASSERT_EQ(start.size(), 30u);
  EXPECT_EQ(std::string(start.begin(), start.begin() + 7), "001-012");
  for (size_t i = 7; i < 30; ++i) EXPECT_EQ(start[i], 0);
}

// The decoder reads back what the encoder wrote, and refuses every cut-off prefix and a
// name that runs past its field without its NUL.
TEST(MigLayout, HeadersDecodeFromMemory) {
  rCatFileType f = file("REPORT.TXT", "C:\\DOCS\\");
  f.lFileSize = 100000;
  f.iFileDate = 0x2C85;
  f.iStartingDisk = 3;
  std::strcpy(f.acFileDescription, "notes");
  for (bool first : {true, false}) {
    auto b = migdisk::EncodeTrackingHeader(f, first);
    // These four bytes play the end position that follows a header, low byte first: 10 20 30 00
    // reads as 0x302010. They are not counted in h.size.
    for (uint8_t v : {0x10, 0x20, 0x30, 0x00}) b.push_back(v);
    migdisk::TrackingHeader h;
    ASSERT_TRUE(migdisk::DecodeTrackingHeader(b, first, &h)) << first;
    EXPECT_EQ(h.size, migdisk::TrackingHeaderSize(f, first));
    EXPECT_EQ(h.name, "REPORT.TXT");
    EXPECT_EQ(h.lEndPos, 0x302010);
    if (first) {
      EXPECT_EQ(h.path, "C:\\DOCS\\");
      EXPECT_EQ(h.lFileSize, 100000);
      EXPECT_EQ(h.iFileDate, 0x2C85);
      EXPECT_EQ(h.iStartingDisk, 3);
      EXPECT_EQ(std::memcmp(h.desc.data(), f.acFileDescription, migdisk::kDescSize), 0);
    }
    // b includes the four bytes of the end position, so a buffer with the whole header but only
    // part of that position must fail too.
    for (size_t cut = 0; cut < b.size(); ++cut)
      EXPECT_FALSE(migdisk::DecodeTrackingHeader(std::span(b.data(), cut), first, &h)) << first << " " << cut;
  }
  std::vector<uint8_t> long_name(40, 'A');
  migdisk::TrackingHeader h;
  EXPECT_FALSE(migdisk::DecodeTrackingHeader(long_name, false, &h));
  const uint8_t t[] = {0x26, 0x39, 0xF4, 0xCB, 3, 0};
  EXPECT_EQ(migdisk::DecodeTrailer(t).crc, 0xCBF43926u);
  EXPECT_EQ(migdisk::DecodeTrailer(t).next_disk, 3u);
}

// The decoder finds a header's size and name only in bytes that hold all of it: every
// shorter cut, a name or path without its NUL, fails.
TEST(MigLayout, TheHeaderDecoderNeedsTheWholeHeader) {
  rCatFileType f = file("REPORT.TXT", "C:\\DOCS\\");
  for (bool first : {true, false}) {
    auto h = migdisk::EncodeTrackingHeader(f, first);
    h.insert(h.end(), {1, 2, 3, 4});  // what follows: the end position
    int size = migdisk::TrackingHeaderSize(f, first);
    char name[13];
    for (int cut = 0; cut <= size; ++cut) {
      // This overload, which fills a plain name buffer, does not need the end position: it returns
      // the size as soon as the cut reaches it, and 0 for anything shorter.
      int want = cut == size ? size : 0;
      EXPECT_EQ(migdisk::DecodeTrackingHeader({h.data(), static_cast<size_t>(cut)}, first, name), want)
          << first << " cut at " << cut;
    }
    EXPECT_EQ(migdisk::DecodeTrackingHeader(h, first, name), size);
    EXPECT_STREQ(name, "REPORT.TXT");
  }
  std::vector<uint8_t> no_nul(200, 'A');
  char name[13];
  EXPECT_EQ(migdisk::DecodeTrackingHeader(no_nul, false, name), 0);
  // Even after a failure the buffer holds a terminated string: 12 characters and a NUL in its 13
  // bytes.
  EXPECT_EQ(strnlen(name, 13), 12u);
  std::vector<uint8_t> long_path = {'A', 0};
  // The path starts at offset 2 and its 80 bytes end at offset 81, so the first zero, at 82, comes
  // one byte too late to end it.
  long_path.insert(long_path.end(), 80, 'P');  // no NUL within the 80 bytes of a path
  long_path.resize(200, 0);
  EXPECT_EQ(migdisk::DecodeTrackingHeader(long_path, true, name), 0);
}

}  // namespace
