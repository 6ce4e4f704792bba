// The byte layout of a migration disk: one file per diskette, named by its disk key, that
// fills the diskette and holds the extents of migrated files. The diskette has no directory
// of its own: the catalog is its index, and a tracking header is written for the record.
// Every integer is little-endian (src/platform/bytes.h), signed unless said otherwise.
//
// Migration disk file "NNN.DDD" in the diskette's root (NNN catalog, DDD disk number):
//   OFFSET  SIZE            DESCRIPTION
//      0      7             the disk key "NNN-DDD", ASCII, no NUL
//      7     23             reserved, zero
//     30     lDiskSize-30   extent area: file extents and free extents (free bytes are zero
//                           until an extent is written there)
// lDiskSize, the file's length, is the diskette's free space when it joined the catalog.
//
// Extent, offsets from its lStartPos (N = strlen(acFileName) + 1, 2..13; P =
// strlen(acOrgPath) + 1, at most 80; "first" = only in a file's first extent):
//   OFFSET    SIZE  DESCRIPTION
//      0       N    acFileName, NUL-terminated                          every extent
//      N       P    acOrgPath, NUL-terminated, ending with '\'          first
//    N+P       4    lFileSize                                           first
//    N+P+4     2    iFileTime (packed)                                  first
//    N+P+6     2    iFileDate (packed)                                  first
//    N+P+8     2    iFileArchTime (packed)                              first
//    N+P+10    2    iFileArchDate (packed)                              first
//    N+P+12    2    iStartingDisk                                       first
//    N+P+14   41    acFileDescription: the text, its NUL, zeros         first
//      H       4    the extent's own lEndPos                            every extent
//     H+4      D    file data                                           every extent
//    H+4+D     4    CRC: the file's CRC32 in its last extent, else 0    every extent
//    H+8+D     2    next disk: the disk of the file's next extent, 0 in the last
// H, the tracking header, is N + P + 55 in a first extent and N in every later one; the
// last 6 bytes are the extent trailer; D = extent length - H - 10.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/schema.h"

namespace migdisk {

inline constexpr int kKeySize = 7;
inline constexpr int kReservedSize = 23;
inline constexpr int32_t kExtentArea = 30;       // first byte any extent may use
inline constexpr int kFirstHeaderFixed = 55;     // a first header's bytes after name and path
inline constexpr int kDescSize = 41;
inline constexpr int kEndPosSize = 4;
inline constexpr int kTrailerSize = 6;
inline constexpr int kExtentOverhead = kEndPosSize + kTrailerSize;  // 10
// A free extent smaller than this is dead space: never handed out.
inline constexpr int32_t kMinFreeExtent = 1000;
// A remainder this small is dropped from the map when an extent is cut from a free extent.
inline constexpr int32_t kDropRemainder = 2;
// A file's extents and the null entry that ends their table.
inline constexpr int kMaxExtents = 24;
// What an extent gives back when the data would fit but its 10 closing bytes would not.
inline constexpr int32_t kStub = 50;

// The longest tracking header: a name of 12 characters, a path of 79, their NULs and the
// fixed part.
inline constexpr int kMaxHeaderSize = 13 + 80 + kFirstHeaderFixed;

// A tracking header and the end position that follows it, decoded from an extent's bytes.
struct TrackingHeader {
  int size = 0;      // H
  std::string name;  // acFileName
  // First extent only.
  std::string path;  // acOrgPath
  int32_t lFileSize = 0;
  uint16_t iFileTime = 0, iFileDate = 0, iFileArchTime = 0, iFileArchDate = 0;
  int16_t iStartingDisk = 0;
  std::array<char, kDescSize> desc{};
  int32_t lEndPos = 0;
};
// Decodes the header (a first extent's when first) and the end position from the start of
// an extent's bytes: true, or false when they are cut off or are no header (a name or path
// without its NUL within its field's length).
bool DecodeTrackingHeader(std::span<const uint8_t> bytes, bool first, TrackingHeader* out);

struct Trailer {
  uint32_t crc;        // the file's CRC32 in its last extent, else 0
  uint16_t next_disk;  // the disk of the file's next extent, 0 in the last
};
// The 6 bytes that close an extent.
Trailer DecodeTrailer(std::span<const uint8_t, kTrailerSize> bytes);

// H: the tracking header's size for the record's file, first extent or later one.
int TrackingHeaderSize(const rCatFileType& r, bool first);
// The tracking header's bytes.
std::vector<uint8_t> EncodeTrackingHeader(const rCatFileType& r, bool first);
// The 6-byte extent trailer.
std::vector<uint8_t> EncodeTrailer(uint32_t crc, uint16_t next_disk);
// The first 30 bytes of a new migration disk file: the key and zeros.
std::vector<uint8_t> EncodeFileStart(const char* acDiskKey);
// "NNN.DDD" for a disk key "NNN-DDD".
std::string MigFileName(const char* acDiskKey);
// "X:\NNN.DDD" on floppy drive letter cDrive.
std::string MigFilePath(char cDrive, const char* acDiskKey);

// ---- Decoders ----
// Bytes read back from a medium are outside bytes: every field is checked before it is
// believed, and a decoder that says 0 has filled nothing a caller may use.

// The name and path fields of a tracking header, and the most bytes a header and the end
// position after it can take.
inline constexpr int kMaxNameField = 13;
inline constexpr int kMaxPathField = 80;
inline constexpr int kMaxTrackingHeader = kMaxNameField + kMaxPathField + kFirstHeaderFixed;
inline constexpr int kMaxHeadBytes = kMaxTrackingHeader + kEndPosSize;

// Reading a file back skips what a tracking header holds for the record (the catalog is
// the index, and the restore checks the name and the end position against it):
// the tracking header at the start of bytes (an extent's first bytes, fewer than the
// largest header when the file ends sooner): its size H, with the name and its NUL in
// acFName[13]; 0 when the bytes hold no whole header (a name or path without its NUL in
// its field, or fixed fields cut off). The fields after the name are skipped, as a header
// is written for the record only.
int DecodeTrackingHeader(std::span<const uint8_t> bytes, bool first, char* acFName);
// The rebuild, which believes what a header says, decodes it whole, below.

// A file name as the writer records it: a valid 8.3 name in upper case.
bool ValidRecordedName(std::string_view name);
// An original directory as the writer records it: "X:\" and upper-case 8.3 folders,
// each followed by '\', at most 79 characters.
bool ValidRecordedPath(std::string_view path);

// What the start of an extent says: its tracking header and the end position after it.
struct ExtentHead {
  rCatFileType rec;  // acFileName; for a first header also acOrgPath, lFileSize, the four
                     // packed dates and times, iStartingDisk and all 41 description bytes
  int size;          // H
  int32_t end_pos;   // the lEndPos written after the header
};
// Decodes the extent that starts at b[0]: 1 when the name is a recorded name with its NUL
// and, for a first header, the path a recorded path with its NUL, the size not negative,
// the description NUL-terminated within its 41 bytes; and the end position is there. 0
// otherwise. The end position itself is left to the caller, who knows the medium.
int DecodeExtentHead(std::span<const uint8_t> b, bool first, ExtentHead* out);

struct ExtentTrailer {
  uint32_t crc;        // the file's CRC32 in its last extent, else 0
  uint16_t next_disk;  // 0 in the last extent
};
// The 6 bytes of an extent trailer; 0 when fewer are given.
int DecodeTrailer(std::span<const uint8_t> b, ExtentTrailer* out);
// The disk key at the start of a migration disk file into acDiskKey[8]: 1, or 0 when the
// file is shorter than the extent area or the key is no "NNN-DDD".
int DecodeFileStart(std::span<const uint8_t> b, char* acDiskKey);

}  // namespace migdisk
