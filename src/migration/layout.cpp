// Encoders and decoders of the migration disk layout (see layout.h). A decoder reads bytes
// already in memory through the bounds-checked reader, so a damaged diskette can give a
// wrong header but never a read past what was read from it.
#include "migration/layout.h"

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

bool DecodeTrackingHeader(std::span<const uint8_t> bytes, bool first, TrackingHeader* out) {
  bytes::Reader in(bytes);
  // A NUL-terminated text of at most cap bytes with its NUL.
  auto text = [&in](size_t cap, std::string* s) {
    s->clear();
    for (size_t n = 0; n < cap && in.ok; ++n) {
      char c = static_cast<char>(in.u8());
      if (!in.ok) return false;
      if (c == '\0') return true;
      s->push_back(c);
    }
    return false;
  };
  *out = TrackingHeader{};
  if (!text(sizeof rCatFileType::acFileName, &out->name)) return false;
  if (first) {
    if (!text(sizeof rCatFileType::acOrgPath, &out->path)) return false;
    out->lFileSize = static_cast<int32_t>(in.u32());
    out->iFileTime = in.u16();
    out->iFileDate = in.u16();
    out->iFileArchTime = in.u16();
    out->iFileArchDate = in.u16();
    out->iStartingDisk = static_cast<int16_t>(in.u16());
    auto d = in.take(kDescSize);
    if (!d.empty()) std::memcpy(out->desc.data(), d.data(), kDescSize);
  }
  out->size = static_cast<int>(in.pos);
  out->lEndPos = static_cast<int32_t>(in.u32());
  return in.ok;
}

Trailer DecodeTrailer(std::span<const uint8_t, kTrailerSize> b) {
  return Trailer{bytes::load32(b.data()), bytes::load16(b.data() + 4)};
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
