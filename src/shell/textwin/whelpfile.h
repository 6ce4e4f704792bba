// The compiled help file (KESTRANE.HLP): its layout, written by tools/khelpc and read by
// the help window. Every read is bounds-checked: a corrupt or truncated file yields an
// error text, never a read outside the bytes that were loaded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace whelpfile {

// File layout. All integers are little-endian; nothing is aligned.
//
// Header, 16 bytes:
//   OFFSET SIZE DESCRIPTION
//        0    8 magic "KHELP\r\n\x1a"
//        8    2 format version, kVersion
//       10    2 number of topics N (0 .. 32768)
//       12    4 length of the whole file in bytes
//
// Index, N entries of 12 bytes right after the header, in strictly ascending category order:
//   OFFSET SIZE DESCRIPTION
//        0    2 help category (0 .. 32767)
//        2    2 reserved, 0
//        4    4 offset of the topic from the start of the file
//        8    4 length of the topic in bytes
//
// Topic, lying wholly inside the file:
//   OFFSET SIZE DESCRIPTION
//        0    1 title length T (0 .. kMaxTitle)
//        1    T title, CP437 (any byte but 0)
//      1+T    2 number of lines L (0 .. kMaxLines)
//      3+T      L lines, each:
//                 1  text length n (0 .. kMaxLineWidth)
//                 n  the text exactly as shown, CP437 (any byte but 0)
//                 1  number of cross-references r (0 .. kMaxRefs)
//               4*r  each: start column (1), length (1, >= 1), category (2);
//                    ascending, not overlapping, inside the text
// Bytes of a topic after its last line are an error, so that every byte is accounted for.

inline constexpr std::array<uint8_t, 8> kMagic = {'K', 'H', 'E', 'L', 'P', '\r', '\n', 0x1a};
inline constexpr uint16_t kVersion = 1;
inline constexpr size_t kHeaderSize = 16;
inline constexpr size_t kIndexEntrySize = 12;
inline constexpr int kMaxCategory = 32767;
inline constexpr int kMaxTitle = 64;
// The help window's inside is 69 columns; one is kept free at the left.
inline constexpr int kMaxLineWidth = 68;
inline constexpr int kMaxLines = 4000;
inline constexpr int kMaxRefs = kMaxLineWidth / 2;  // a reference shows at least one char
// A help file larger than this is refused rather than loaded.
inline constexpr size_t kMaxFileSize = 16u << 20;

struct Ref {
  int column;    // first column of the shown text in its line
  int length;    // shown characters
  int category;  // the topic it leads to
};

struct Line {
  std::string text;  // CP437 bytes, as shown
  std::vector<Ref> refs;
};

struct Topic {
  int category = 0;
  std::string title;
  std::vector<Line> lines;
};

struct IndexEntry {
  int category;
  uint32_t offset;
  uint32_t length;
};

// A loaded file: its bytes and its checked index.
struct File {
  std::vector<uint8_t> bytes;
  std::vector<IndexEntry> index;
};

// Checks the header and the index of bytes (moved into out). 0 on success; otherwise 1
// and a one-line reason in err.
int parse(std::vector<uint8_t> bytes, File& out, std::string& err);

// Finds the index entry of a category; -1 when the file has no topic of it.
int find(const File& f, int category);

// Decodes the topic of index entry i. 0 on success; otherwise 1 and the reason in err.
int topic(const File& f, size_t i, Topic& out, std::string& err);

// Reads and parses the help file at path. When no entry of that exact name exists, the
// entry of its folder whose name differs only in letter case is read. 0 on success;
// otherwise 1 and a message for the user in err.
int load(const char* path, File& out, std::string& err);

// Encoding side, shared with the compiler so both agree on the layout.
void put_u16(std::vector<uint8_t>& v, uint16_t x);
void put_u32(std::vector<uint8_t>& v, uint32_t x);
// Builds a whole file from topics sorted by category without duplicates.
std::vector<uint8_t> build(std::span<const Topic> topics);

}  // namespace whelpfile
