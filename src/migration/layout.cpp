// Encoders of the migration disk layout (see layout.h), and the one decoder of a tracking
// header, which finds its size and name and skips the rest.
#include "migration/layout.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace migdisk {

int TrackingHeaderSize(const rCatFileType& r, bool first) {
  int n = static_cast<int>(strnlen(r.acFileName, sizeof r.acFileName - 1)) + 1;
  if (!first) return n;
  return n + static_cast<int>(strnlen(r.acOrgPath, sizeof r.acOrgPath - 1)) + 1 + kFirstHeaderFixed;
}

std::vector<uint8_t> EncodeTrackingHeader(const rCatFileType& r, bool first) {
  std::vector<uint8_t> out;
  auto put_text = [&](const char* s, size_t cap) {
    size_t n = strnlen(s, cap - 1);
    out.insert(out.end(), s, s + n);
    out.push_back(0);
  };
  put_text(r.acFileName, sizeof r.acFileName);
  if (first) {
    put_text(r.acOrgPath, sizeof r.acOrgPath);
    bytes::put32(out, static_cast<uint32_t>(r.lFileSize));
    bytes::put16(out, r.iFileTime);
    bytes::put16(out, r.iFileDate);
    bytes::put16(out, r.iFileArchTime);
    bytes::put16(out, r.iFileArchDate);
    bytes::put16(out, static_cast<uint16_t>(r.iStartingDisk));
    out.insert(out.end(), r.acFileDescription, r.acFileDescription + kDescSize);
  }
  return out;
}

int DecodeTrackingHeader(std::span<const uint8_t> bytes, bool first, char* acFName) {
  // A NUL-terminated text of at most cap bytes at offset at: its length with the NUL, or 0.
  auto text = [&](size_t at, size_t cap) -> size_t {
    if (at >= bytes.size()) return 0;
    std::span<const uint8_t> field = bytes.subspan(at, std::min(cap, bytes.size() - at));
    const uint8_t* nul = std::find(field.begin(), field.end(), uint8_t{0}).base();
    return nul == field.data() + field.size() ? 0 : static_cast<size_t>(nul - field.data()) + 1;
  };
  std::memset(acFName, 0, kMaxNameField);
  size_t name = text(0, kMaxNameField);
  std::memcpy(acFName, bytes.data(), std::min(name != 0 ? name : kMaxNameField - 1, bytes.size()));
  if (name == 0) return 0;
  if (!first) return static_cast<int>(name);
  size_t path = text(name, kMaxPathField);
  if (path == 0 || bytes.size() - name - path < static_cast<size_t>(kFirstHeaderFixed)) return 0;
  return static_cast<int>(name + path) + kFirstHeaderFixed;
}

std::vector<uint8_t> EncodeTrailer(uint32_t crc, uint16_t next_disk) {
  std::vector<uint8_t> out;
  bytes::put32(out, crc);
  bytes::put16(out, next_disk);
  return out;
}

std::vector<uint8_t> EncodeFileStart(const char* acDiskKey) {
  std::vector<uint8_t> out(kExtentArea, 0);
  std::memcpy(out.data(), acDiskKey, strnlen(acDiskKey, kKeySize));
  return out;
}

std::string MigFileName(const char* acDiskKey) {
  std::string name(acDiskKey, strnlen(acDiskKey, kKeySize));
  if (name.size() > 3 && name[3] == '-') name[3] = '.';
  return name;
}

std::string MigFilePath(char cDrive, const char* acDiskKey) {
  return std::string(1, cDrive) + ":\\" + MigFileName(acDiskKey);
}

}  // namespace migdisk
