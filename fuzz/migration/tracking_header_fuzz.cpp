// An extent's first bytes, whatever they hold: a header is decoded only from bytes that are
// there, its texts within their fields, and a header that decodes encodes back to the same
// bytes when its texts hold no NUL; the restore's decoder finds a header only inside the
// bytes, with a NUL-terminated name of at most 12 characters.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "migration/layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool first : {false, true}) {
    migdisk::TrackingHeader h;
    if (!migdisk::DecodeTrackingHeader(std::span<const uint8_t>(data, size), first, &h)) continue;
    if (h.size < 2 || static_cast<size_t>(h.size) + migdisk::kEndPosSize > size) std::abort();
    if (h.name.size() > 12 || h.path.size() > 79 || h.size > migdisk::kMaxHeaderSize) std::abort();
    rCatFileType r{};
    std::memcpy(r.acFileName, h.name.data(), h.name.size());
    std::memcpy(r.acOrgPath, h.path.data(), h.path.size());
    r.lFileSize = h.lFileSize;
    r.iFileTime = h.iFileTime;
    r.iFileDate = h.iFileDate;
    r.iFileArchTime = h.iFileArchTime;
    r.iFileArchDate = h.iFileArchDate;
    r.iStartingDisk = h.iStartingDisk;
    std::memcpy(r.acFileDescription, h.desc.data(), migdisk::kDescSize);
    std::vector<uint8_t> again = migdisk::EncodeTrackingHeader(r, first);
    if (again.size() != static_cast<size_t>(h.size) || std::memcmp(again.data(), data, again.size()) != 0) std::abort();
  }
  for (bool first : {true, false}) {
    char name[migdisk::kMaxNameField];
    int h = migdisk::DecodeTrackingHeader(std::span<const uint8_t>(data, size), first, name);
    if (h < 0 || static_cast<size_t>(h) > size || h > migdisk::kMaxTrackingHeader) std::abort();
    if (strnlen(name, sizeof name) >= sizeof name) std::abort();
    if (h != 0 && (strnlen(name, sizeof name) + 1 > static_cast<size_t>(h) || (!first && h > 13))) std::abort();
  }
  return 0;
}
