// Encoders and decoders of the migration disk layout (see layout.h). A decoder reads bytes
// already in memory through the bounds-checked reader, so a damaged diskette can give a
// wrong header but never a read past what was read from it.
#include "migration/layout.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "platform/bytes.h"
#include "platform/dos/dos.h"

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

namespace {

bool upper_83(std::string_view name) {
  return dos::valid_83(name) && std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool digits(const char* s, int n) {
  return std::all_of(s, s + n, [](char c) { return c >= '0' && c <= '9'; });
}

// A NUL-terminated text of at most cap bytes with its NUL, taken from the reader into s
// without the NUL: true, or false (the reader's ok cleared) when there is no NUL within
// cap bytes of what is left; s then holds the bytes there were, at most cap - 1.
bool take_text(bytes::Reader& r, size_t cap, std::string* s) {
  size_t avail = std::min(cap, r.left());
  const char* p = reinterpret_cast<const char*>(r.b.data() + r.pos);
  const void* nul = avail == 0 ? nullptr : std::memchr(p, 0, avail);
  if (nul == nullptr) {
    s->assign(p, avail == 0 ? 0 : std::min(avail, cap - 1));
    r.ok = false;
    return false;
  }
  s->assign(p, static_cast<size_t>(static_cast<const char*>(nul) - p));
  r.take(s->size() + 1);
  return true;
}

}  // namespace

bool ValidRecordedName(std::string_view name) { return name.size() <= 12 && upper_83(name); }

bool ValidRecordedPath(std::string_view path) {
  if (path.size() < 3 || path.size() > 79 || path[0] < 'A' || path[0] > 'Z' || path[1] != ':' || path[2] != '\\')
    return false;
  std::string_view rest = path.substr(3);
  while (!rest.empty()) {
    size_t cut = rest.find('\\');
    if (cut == std::string_view::npos || !upper_83(rest.substr(0, cut))) return false;
    rest.remove_prefix(cut + 1);
  }
  return true;
}

bool DecodeTrackingHeader(std::span<const uint8_t> bytes, bool first, TrackingHeader* out) {
  *out = TrackingHeader{};
  // Only the name outlives a failure.
  auto fail = [out] {
    std::string name = std::move(out->name);
    *out = TrackingHeader{};
    out->name = std::move(name);
    return false;
  };
  bytes::Reader in(bytes);
  if (!take_text(in, kMaxNameField, &out->name)) return false;
  if (first) {
    if (!take_text(in, kMaxPathField, &out->path)) return fail();
    out->lFileSize = static_cast<int32_t>(in.u32());
    out->iFileTime = in.u16();
    out->iFileDate = in.u16();
    out->iFileArchTime = in.u16();
    out->iFileArchDate = in.u16();
    out->iStartingDisk = static_cast<int16_t>(in.u16());
    auto d = in.take(kDescSize);
    if (!in.ok) return fail();
    std::memcpy(out->desc.data(), d.data(), kDescSize);
  }
  out->size = static_cast<int>(in.pos);
  // The end position only when the bytes reach it: the restore's header read stops short.
  if (in.has(kEndPosSize)) {
    out->has_end_pos = true;
    out->lEndPos = static_cast<int32_t>(in.u32());
  }
  return true;
}

rCatFileType HeaderRecord(const TrackingHeader& h) {
  rCatFileType r{};
  std::memcpy(r.acFileName, h.name.data(), std::min(h.name.size(), sizeof r.acFileName - 1));
  std::memcpy(r.acOrgPath, h.path.data(), std::min(h.path.size(), sizeof r.acOrgPath - 1));
  r.lFileSize = h.lFileSize;
  r.iFileTime = h.iFileTime;
  r.iFileDate = h.iFileDate;
  r.iFileArchTime = h.iFileArchTime;
  r.iFileArchDate = h.iFileArchDate;
  r.iStartingDisk = h.iStartingDisk;
  std::memcpy(r.acFileDescription, h.desc.data(), kDescSize);
  return r;
}

bool ValidRecordedHeader(const TrackingHeader& h, bool first) {
  if (!h.has_end_pos || !ValidRecordedName(h.name)) return false;
  if (!first) return true;
  return ValidRecordedPath(h.path) && h.lFileSize >= 0 && std::memchr(h.desc.data(), 0, h.desc.size()) != nullptr;
}

bool DecodeTrailer(std::span<const uint8_t> bytes, Trailer* out) {
  bytes::Reader in(bytes);
  Trailer t;
  t.crc = in.u32();
  t.next_disk = in.u16();
  *out = in.ok ? t : Trailer{};
  return in.ok;
}

int DecodeFileStart(std::span<const uint8_t> b, char* acDiskKey) {
  std::memset(acDiskKey, 0, kKeySize + 1);
  if (b.size() < static_cast<size_t>(kExtentArea)) return 0;
  const char* k = reinterpret_cast<const char*>(b.data());
  if (!digits(k, 3) || k[3] != '-' || !digits(k + 4, 3)) return 0;
  std::memcpy(acDiskKey, k, kKeySize);
  return 1;
}

}  // namespace migdisk
