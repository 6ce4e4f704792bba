// Encoders of the migration disk layout (see layout.h). The one reader of these bytes in
// the program is ReadMigFileDiskHeader, which skips what is written here.
#include "migration/layout.h"

#include <cstring>

#include "platform/bytes.h"

namespace migdisk {

// Must count exactly the bytes EncodeTrackingHeader emits, as the header refresh compares this
// with the size read from disk. "A.TXT" from "C:\DOS\" gives 6 + 8 + 55 = 69 first, 6 later.
int TrackingHeaderSize(const rCatFileType& r, bool first) {
  int n = static_cast<int>(strnlen(r.acFileName, sizeof r.acFileName - 1)) + 1;
  if (!first) return n;
  return n + static_cast<int>(strnlen(r.acOrgPath, sizeof r.acOrgPath - 1)) + 1 + kFirstHeaderFixed;
}

std::vector<uint8_t> EncodeTrackingHeader(const rCatFileType& r, bool first) {
  std::vector<uint8_t> out;
  auto put_text = [&](const char* s, size_t cap) {
    // Stopping at cap - 1 keeps a field without a NUL inside its bounds and matches the lengths
    // TrackingHeaderSize counts.
    size_t n = strnlen(s, cap - 1);
    out.insert(out.end(), s, s + n);
    out.push_back(0);
  };
  put_text(r.acFileName, sizeof r.acFileName);
  if (first) {
    put_text(r.acOrgPath, sizeof r.acOrgPath);
    // From here on the size is fixed: 4 + 5 * 2 + 41 = 55, kFirstHeaderFixed.
    bytes::put32(out, static_cast<uint32_t>(r.lFileSize));
    bytes::put16(out, r.iFileTime);
    bytes::put16(out, r.iFileDate);
    bytes::put16(out, r.iFileArchTime);
    bytes::put16(out, r.iFileArchDate);
    bytes::put16(out, static_cast<uint16_t>(r.iStartingDisk));
    // Copied whole, so a changed description never alters the header's length and can be rewritten
    // in place.
    out.insert(out.end(), r.acFileDescription, r.acFileDescription + kDescSize);
  }
  return out;
}

std::vector<uint8_t> EncodeTrailer(uint32_t crc, uint16_t next_disk) {
  std::vector<uint8_t> out;
  bytes::put32(out, crc);
  bytes::put16(out, next_disk);
  return out;
}

std::vector<uint8_t> EncodeFileStart(const char* acDiskKey) {
  // Zero filling supplies the reserved bytes 7 to 29.
  std::vector<uint8_t> out(kExtentArea, 0);
  std::memcpy(out.data(), acDiskKey, strnlen(acDiskKey, kKeySize));
  return out;
}

std::string MigFileName(const char* acDiskKey) {
  std::string name(acDiskKey, strnlen(acDiskKey, kKeySize));
  // The size test guards the index; "001-002" becomes "001.002".
  if (name.size() > 3 && name[3] == '-') name[3] = '.';
  return name;
}

std::string MigFilePath(char cDrive, const char* acDiskKey) {
  return std::string(1, cDrive) + ":\\" + MigFileName(acDiskKey);
}

}  // namespace migdisk
