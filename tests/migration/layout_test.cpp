// The migration disk layout: file names, header sizes and the bytes of a header, read back
// by the one decoder, and the rebuild's stricter check on top of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "migration/layout.h"

namespace {

rCatFileType file(const char* name, const char* path) {
  rCatFileType f{};
  std::strcpy(f.acFileName, name);
  std::strcpy(f.acOrgPath, path);
  return f;
}

TEST(MigLayout, FileNamesComeFromTheDiskKey) {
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
  for (size_t i = sizeof want; i < h.size(); ++i) EXPECT_EQ(h[i], 0) << i;
  auto t = migdisk::EncodeTrailer(0xCBF43926, 3);
  EXPECT_EQ(t, (std::vector<uint8_t>{0x26, 0x39, 0xF4, 0xCB, 3, 0}));
  auto start = migdisk::EncodeFileStart("001-012");
  ASSERT_EQ(start.size(), 30u);
  EXPECT_EQ(std::string(start.begin(), start.begin() + 7), "001-012");
  for (size_t i = 7; i < 30; ++i) EXPECT_EQ(start[i], 0);
}

rCatFileType report() {
  rCatFileType f = file("REPORT.TXT", "C:\\DOCS\\");
  f.lFileSize = 100000;
  f.iFileDate = 0x2C85;
  f.iStartingDisk = 3;
  std::strcpy(f.acFileDescription, "notes");
  return f;
}

// The decoder reads back what the encoder wrote from every prefix that holds the whole
// header; the end position only from one that also reaches its 4 bytes.
TEST(MigLayout, HeadersDecodeFromWhatTheBytesHold) {
  rCatFileType f = report();
  for (bool first : {true, false}) {
    auto b = migdisk::EncodeTrackingHeader(f, first);
    const int size = migdisk::TrackingHeaderSize(f, first);
    for (uint8_t v : {0x10, 0x20, 0x30, 0x00}) b.push_back(v);  // the end position
    for (int cut = 0; cut <= static_cast<int>(b.size()); ++cut) {
      SCOPED_TRACE(testing::Message() << "first " << first << " cut at " << cut);
      migdisk::TrackingHeader h;
      const bool whole = migdisk::DecodeTrackingHeader({b.data(), static_cast<size_t>(cut)}, first, &h);
      ASSERT_EQ(whole, cut >= size);
      EXPECT_EQ(h.name, cut >= 11 ? "REPORT.TXT" : std::string(b.begin(), b.begin() + std::min(cut, 12)));
      if (!whole) continue;
      EXPECT_EQ(h.size, size);
      EXPECT_EQ(h.has_end_pos, cut == size + migdisk::kEndPosSize);
      EXPECT_EQ(h.lEndPos, h.has_end_pos ? 0x302010 : 0);
      EXPECT_EQ(migdisk::EncodeTrackingHeader(migdisk::HeaderRecord(h), first),
                std::vector<uint8_t>(b.begin(), b.begin() + size));
      if (!first) continue;
      EXPECT_EQ(h.path, "C:\\DOCS\\");
      EXPECT_EQ(h.lFileSize, 100000);
      EXPECT_EQ(h.iFileDate, 0x2C85);
      EXPECT_EQ(h.iStartingDisk, 3);
      EXPECT_EQ(std::memcmp(h.desc.data(), f.acFileDescription, migdisk::kDescSize), 0);
    }
  }
}

// Bytes that are no header: a name or path without its NUL within its field. The name the
// field gave stays, at most 12 characters, so a caller can show it.
TEST(MigLayout, TextsWithoutTheirNulAreNoHeader) {
  std::vector<uint8_t> long_path = {'A', 0};
  long_path.insert(long_path.end(), 80, 'P');  // no NUL within the 80 bytes of a path
  long_path.resize(200, 0);
  struct { std::vector<uint8_t> bytes; bool first; const char* name; } cases[] = {
      {std::vector<uint8_t>(40, 'A'), false, "AAAAAAAAAAAA"},
      {std::vector<uint8_t>(200, 'A'), true, "AAAAAAAAAAAA"},
      {{'A', 'B', 'C'}, false, "ABC"},
      {{}, false, ""},
      {long_path, true, "A"},
  };
  for (const auto& c : cases) {
    migdisk::TrackingHeader h;
    EXPECT_FALSE(migdisk::DecodeTrackingHeader(c.bytes, c.first, &h)) << c.name;
    EXPECT_EQ(h.name, c.name);
    EXPECT_EQ(h.size, 0) << c.name;
  }
}

// The rebuild's check refuses what no writer records; the decoder under it keeps every
// such header, for the restore, whose index is the catalog, still reads past it.
TEST(MigLayout, TheStrictCheckRefusesWhatNoWriterRecords) {
  struct { const char* what; bool first; void (*spoil)(rCatFileType&); bool cut_end; bool valid; } cases[] = {
      {"as written", true, [](rCatFileType&) {}, false, true},
      {"a later one as written", false, [](rCatFileType&) {}, false, true},
      {"no end position", true, [](rCatFileType&) {}, true, false},
      {"a later one without its end position", false, [](rCatFileType&) {}, true, false},
      {"a lower-case name", false, [](rCatFileType& f) { std::strcpy(f.acFileName, "report.txt"); }, false, false},
      {"an empty name", false, [](rCatFileType& f) { f.acFileName[0] = 0; }, false, false},
      {"a path without its drive", true, [](rCatFileType& f) { std::strcpy(f.acOrgPath, "DOCS\\"); }, false, false},
      {"a lower-case path", true, [](rCatFileType& f) { std::strcpy(f.acOrgPath, "c:\\docs\\"); }, false, false},
      {"a negative size", true, [](rCatFileType& f) { f.lFileSize = -1; }, false, false},
      {"a description without its NUL", true,
       [](rCatFileType& f) { std::memset(f.acFileDescription, 'd', migdisk::kDescSize); }, false, false},
  };
  for (const auto& c : cases) {
    rCatFileType f = report();
    c.spoil(f);
    auto b = migdisk::EncodeTrackingHeader(f, c.first);
    if (!c.cut_end) b.insert(b.end(), {1, 2, 3, 4});
    migdisk::TrackingHeader h;
    ASSERT_TRUE(migdisk::DecodeTrackingHeader(b, c.first, &h)) << c.what;
    EXPECT_EQ(migdisk::ValidRecordedHeader(h, c.first), c.valid) << c.what;
  }
}

TEST(MigLayout, TrailersDecodeFromSixBytes) {
  const uint8_t t[] = {0x26, 0x39, 0xF4, 0xCB, 3, 0, 0xFF};
  migdisk::Trailer got;
  ASSERT_TRUE(migdisk::DecodeTrailer(t, &got));
  EXPECT_EQ(got.crc, 0xCBF43926u);
  EXPECT_EQ(got.next_disk, 3u);
  EXPECT_FALSE(migdisk::DecodeTrailer({t, 5}, &got));
  EXPECT_EQ(got.crc, 0u);
  EXPECT_EQ(got.next_disk, 0u);
}

}  // namespace
