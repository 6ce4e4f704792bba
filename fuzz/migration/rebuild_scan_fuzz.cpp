// Fuzz target: any bytes as the extent areas of up to three migration disk files of
// catalog 001. The input is chunks, each a 2-byte little-endian length and that many
// bytes; chunk n becomes disk n's file after its 30 bytes of disk key and reserved area.
// The scan must end, and what it says must hold: files only with valid names and paths,
// extents inside their files, and every byte of an extent area exactly one of free, a
// file's or kept used.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../engine/fuzz_util.h"
#include "migration/layout.h"
#include "migration/rebuild.h"
#include "migration/shelf.h"
#include "platform/bytes.h"

namespace {

void check(const RebuildScan& s) {
  for (const RebuiltFile& f : s.files) {
    if (!migdisk::ValidRecordedName(f.file.acFileName) || !migdisk::ValidRecordedPath(f.file.acOrgPath))
      __builtin_trap();
    if (f.extents.empty() || f.extents.size() > static_cast<size_t>(migdisk::kMaxExtents)) __builtin_trap();
  }
  for (const ScannedDisk& d : s.disks) {
    if (d.size == 0 || !d.fault.empty()) continue;
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (const rSpaceMapType& f : d.free) spans.push_back({f.lOffset, int64_t{f.lOffset} + f.lLength - 1});
    char key[8];
    MakeCatKey("001", d.disk, key);
    for (const RebuiltFile& f : s.files)
      for (const rDiskMapType& e : f.extents)
        if (std::strcmp(e.acDiskKey, key) == 0) spans.push_back({e.lStartPos, e.lEndPos});
    for (const KeptStretch& k : s.kept)
      if (k.disk == d.disk) spans.push_back({k.start, k.end});
    std::sort(spans.begin(), spans.end());
    int64_t at = migdisk::kExtentArea;
    for (const auto& [a, b] : spans) {
      if (a != at || b < a) __builtin_trap();
      at = b + 1;
    }
    if (at != d.size) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzutil::empty_scratch();
  size_t off = 0;
  for (unsigned disk = 1; disk <= 3 && size - off >= 2; ++disk) {
    size_t len = std::min<size_t>(bytes::load16(data + off), size - off - 2);
    off += 2;
    char key[8], name[8];
    MakeCatKey("001", disk, key);
    std::vector<uint8_t> file = migdisk::EncodeFileStart(key);
    file.insert(file.end(), data + off, data + off + len);
    off += len;
    std::snprintf(name, sizeof name, "001.%03u", disk);
    fuzzutil::write_file(name, file.data(), file.size());
  }
  std::vector<MigDiskFile> files;
  if (FindMigDiskFiles(fuzzutil::scratch_dir(), true, "001", &files) != 0) __builtin_trap();
  RebuildScan s;
  ScanMigDisks("001", files, &s);
  CloseMigDiskFiles(&files);
  check(s);
  return 0;
}
