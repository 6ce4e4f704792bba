// Encoders and decoders of the migration disk layout (see layout.h). A decoder reads bytes
// already in memory through the bounds-checked reader, so a damaged diskette can give a
// wrong header but never a read past what was read from it.
#include "migration/layout.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "platform/dos/dos.h"

namespace migdisk {

// Counts exactly the bytes EncodeTrackingHeader writes for the same record and flag, so the two
// must change together. Name "A.TXT" with path "C:\" gives 6 + 4 + 55 = 65 in a first extent and 6
// in a later one.
int TrackingHeaderSize(const rCatFileType& r, bool first) {
  int n = static_cast<int>(strnlen(r.acFileName, sizeof r.acFileName - 1)) + 1;
  if (!first) return n;
  return n + static_cast<int>(strnlen(r.acOrgPath, sizeof r.acOrgPath - 1)) + 1 + kFirstHeaderFixed;
}

// The end position is not part of the result and has to be written after it. Past the two texts a
// first header adds 4 + 5 * 2 + 41 = 55 bytes, which is kFirstHeaderFixed.
std::vector<uint8_t> EncodeTrackingHeader(const rCatFileType& r, bool first) {
  std::vector<uint8_t> out;
  auto put_text = [&](const char* s, size_t cap) {
    // Stopping one short of the field keeps a text without its NUL inside the field and matches
    // the count in TrackingHeaderSize.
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
    // Copied at full width rather than up to its NUL, because the header's size counts all 41
    // bytes whatever the text's length.
    out.insert(out.end(), r.acFileDescription, r.acFileDescription + kDescSize);
  }
  return out;
}

bool DecodeTrackingHeader(std::span<const uint8_t> bytes, bool first, TrackingHeader* out) {
  bytes::Reader in(bytes);
  // A NUL-terminated text of at most cap bytes with its NUL.
  auto text = [&in](size_t cap, std::string* s) {
    s->clear();
    // cap includes the NUL, so a 13-byte name field accepts 12 characters; 13 bytes without a NUL
    // are refused.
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
  // Taken before the end position is read, so size is H alone and leaves out the 4 bytes that
  // follow.
  out->size = static_cast<int>(in.pos);
  out->lEndPos = static_cast<int32_t>(in.u32());
  return in.ok;
}

Trailer DecodeTrailer(std::span<const uint8_t, kTrailerSize> b) {
  return Trailer{bytes::load32(b.data()), bytes::load16(b.data() + 4)};
}

int DecodeTrackingHeader(std::span<const uint8_t> bytes, bool first, char* acFName) {
  // A NUL-terminated text of at most cap bytes at offset at: its length with the NUL, or 0.
  auto text = [&](size_t at, size_t cap) -> size_t {
    if (at >= bytes.size()) return 0;
    // Clipped to the bytes at hand, so a field cut off by the end of the input counts as one
    // without its NUL.
    std::span<const uint8_t> field = bytes.subspan(at, std::min(cap, bytes.size() - at));
    const uint8_t* nul = std::find(field.begin(), field.end(), uint8_t{0}).base();
    return nul == field.data() + field.size() ? 0 : static_cast<size_t>(nul - field.data()) + 1;
  };
  std::memset(acFName, 0, kMaxNameField);
  size_t name = text(0, kMaxNameField);
  // Without a NUL at most 12 bytes are copied, so the cleared 13th still ends the string; the
  // caller gets that partial name along with the 0.
  std::memcpy(acFName, bytes.data(), std::min(name != 0 ? name : kMaxNameField - 1, bytes.size()));
  if (name == 0) return 0;
  if (!first) return static_cast<int>(name);
  size_t path = text(name, kMaxPathField);
  // The subtraction cannot wrap: both texts were found inside bytes, so name + path is at most its
  // size.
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
  // The key goes in without a NUL; the zeros already in the buffer fill the reserved bytes up to
  // offset 30.
  std::memcpy(out.data(), acDiskKey, strnlen(acDiskKey, kKeySize));
  return out;
}

std::string MigFileName(const char* acDiskKey) {
  std::string name(acDiskKey, strnlen(acDiskKey, kKeySize));
  // Key "001-003" becomes "001.003"; a key too short or without the dash is returned unchanged.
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

// A NUL-terminated text of at most cap bytes with its NUL, taken from the reader: its
// length without the NUL, or -1 (the reader's ok cleared) when it is cut off.
int take_text(bytes::Reader& r, size_t cap, char* out) {
  // Bounded by the field as well as by what is left, so the n + 1 bytes copied below, NUL
  // included, fit in out.
  size_t avail = std::min(cap, r.left());
  const uint8_t* p = r.b.data() + r.pos;
  const void* nul = std::memchr(p, 0, avail);
  if (nul == nullptr) {
    r.ok = false;
    return -1;
  }
  size_t n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - p);
  std::memcpy(out, p, n + 1);
  r.take(n + 1);
  return static_cast<int>(n);
}

}  // namespace

bool ValidRecordedName(std::string_view name) { return name.size() <= 12 && upper_83(name); }

bool ValidRecordedPath(std::string_view path) {
  // A bare root such as "C:\" is the shortest path accepted; 79 characters leave room for the NUL
  // in the 80-byte field.
  if (path.size() < 3 || path.size() > 79 || path[0] < 'A' || path[0] > 'Z' || path[1] != ':' || path[2] != '\\')
    return false;
  std::string_view rest = path.substr(3);
  while (!rest.empty()) {
    size_t cut = rest.find('\\');
    // Each folder needs its closing backslash: "C:\DOS\" passes with "DOS" checked and nothing
    // left over, while "C:\DOS" finds no separator and is refused.
    if (cut == std::string_view::npos || !upper_83(rest.substr(0, cut))) return false;
    rest.remove_prefix(cut + 1);
  }
  return true;
}

int DecodeExtentHead(std::span<const uint8_t> b, bool first, ExtentHead* out) {
  *out = ExtentHead{};
  rCatFileType& rec = out->rec;
  bytes::Reader r(b);
  int n = take_text(r, sizeof rec.acFileName, rec.acFileName);
  if (n < 0 || !ValidRecordedName({rec.acFileName, static_cast<size_t>(n)})) return 0;
  if (first) {
    int p = take_text(r, sizeof rec.acOrgPath, rec.acOrgPath);
    if (p < 0 || !ValidRecordedPath({rec.acOrgPath, static_cast<size_t>(p)})) return 0;
    rec.lFileSize = static_cast<int32_t>(r.u32());
    rec.iFileTime = r.u16();
    rec.iFileDate = r.u16();
    rec.iFileArchTime = r.u16();
    rec.iFileArchDate = r.u16();
    rec.iStartingDisk = static_cast<int16_t>(r.u16());
    auto desc = r.take(kDescSize);
    // One test of ok covers all the fixed fields read above, and it must come first: desc is
    // searched only once it is known to be whole.
    if (!r.ok || rec.lFileSize < 0 || std::memchr(desc.data(), 0, desc.size()) == nullptr) return 0;
    std::memcpy(rec.acFileDescription, desc.data(), desc.size());
  }
  out->size = static_cast<int>(r.pos);
  out->end_pos = static_cast<int32_t>(r.u32());
  // Only a cut-off end position is caught here. The earlier returns can leave part of the record
  // in out, so callers must go by the result.
  if (!r.ok) {
    *out = ExtentHead{};
    return 0;
  }
  return 1;
}

int DecodeTrailer(std::span<const uint8_t> b, ExtentTrailer* out) {
  bytes::Reader r(b);
  out->crc = r.u32();
  out->next_disk = r.u16();
  // out is assigned even when the bytes run short, so its values count only when the result is 1.
  return r.ok ? 1 : 0;
}

int DecodeFileStart(std::span<const uint8_t> b, char* acDiskKey) {
  // Clears all 8 bytes first: a refused header leaves an empty key, and an accepted one has its
  // NUL after the 7 characters.
  std::memset(acDiskKey, 0, kKeySize + 1);
  if (b.size() < static_cast<size_t>(kExtentArea)) return 0;
  const char* k = reinterpret_cast<const char*>(b.data());
  if (!digits(k, 3) || k[3] != '-' || !digits(k + 4, 3)) return 0;
  std::memcpy(acDiskKey, k, kKeySize);
  return 1;
}

}  // namespace migdisk
