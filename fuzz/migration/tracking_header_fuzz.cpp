// An extent's first bytes, whatever they hold: a header is decoded only from bytes that are
// there, its texts within their fields, the end position only when the bytes reach it; a
// header that decodes encodes back to the same bytes; a refused one leaves a name of at
// most 12 characters; the strict check only ever refuses what the decoder took; and the
// trailer is read only from 6 bytes that are there.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "migration/layout.h"
#include "platform/bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  for (bool first : {false, true}) {
    migdisk::TrackingHeader h;
    bool whole = migdisk::DecodeTrackingHeader(bytes, first, &h);
    if (h.name.size() > 12) std::abort();
    if (!whole) {
      if (h.size != 0 || h.has_end_pos || migdisk::ValidRecordedHeader(h, first)) std::abort();
      continue;
    }
    // An empty name is a header (the restore finds it no match for the catalog's).
    if (h.size < 1 || static_cast<size_t>(h.size) > size || h.size > migdisk::kMaxTrackingHeader) std::abort();
    if (!first && h.size > migdisk::kMaxNameField) std::abort();
    if (h.path.size() > 79 || h.has_end_pos != (static_cast<size_t>(h.size) + migdisk::kEndPosSize <= size)) std::abort();
    if (h.has_end_pos && h.lEndPos != static_cast<int32_t>(bytes::load32(data + h.size))) std::abort();
    std::vector<uint8_t> again = migdisk::EncodeTrackingHeader(migdisk::HeaderRecord(h), first);
    if (again.size() != static_cast<size_t>(h.size) || std::memcmp(again.data(), data, again.size()) != 0) std::abort();
  }
  migdisk::Trailer t;
  bool got = migdisk::DecodeTrailer(bytes, &t);
  if (got != (size >= static_cast<size_t>(migdisk::kTrailerSize))) std::abort();
  if (got && (t.crc != bytes::load32(data) || t.next_disk != bytes::load16(data + 4))) std::abort();
  if (!got && (t.crc != 0 || t.next_disk != 0)) std::abort();
  return 0;
}
