// Rebuilding a lost catalog from its migration disks. The diskettes hold no directory,
// but every extent carries enough to find its file again: the scan walks each migration
// disk file, believes a file only when its whole chain of extents checks out and its data
// gives the CRC-32 of its last trailer, and the writer records what was found as a new
// catalog. What it keeps true: no byte that may belong to a file is ever offered as free
// space; bytes whose chain runs through a diskette that was not supplied stay used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/schema.h"
#include "migration/shelf.h"

// One file the scan found, with its extents in the order of its data.
struct RebuiltFile {
  rCatFileType file;
  std::vector<rDiskMapType> extents;
  // An older copy of a file (same directory and name) found beside a newer one: the
  // catalog holds one file per path, so this one was deleted, or replaced, since.
  bool found_again;
};

// Bytes kept out of the free space, neither free nor a file: an extent whose chain runs
// through a diskette that was not supplied, or (when any diskette is missing) an extent
// that continues a file whose earlier extents may be on one.
struct KeptStretch {
  unsigned disk;
  int32_t start, end;  // inclusive
  std::string name;    // the file name in its header
  unsigned missing;    // the diskette the chain needs; 0 when not known
};

struct ScannedDisk {
  unsigned disk;
  std::string path;
  int32_t size = 0;                    // lDiskSize: the file's length
  std::string fault;                   // why it was not read whole; "" when it was
  std::vector<rSpaceMapType> free;     // ascending, never touching; none when not read whole
  unsigned files = 0;                  // files with an extent here
  int64_t bytes = 0;                   // their data bytes here
};

struct RebuildScan {
  std::vector<ScannedDisk> disks;   // every file found, in disk order (a second copy of a
                                    // disk stands after the first, with its fault)
  std::vector<RebuiltFile> files;   // in the order they were migrated
  std::vector<KeptStretch> kept;
  unsigned incomplete = 0;          // chains that run through a missing diskette
  unsigned highest_disk = 0;        // highest disk number found or named by a chain
};

// Scans the migration disk files of catalog acCatNum. The files are only read.
void ScanMigDisks(const char* acCatNum, const std::vector<MigDiskFile>& files, RebuildScan* out);

// Records the scan as catalog acCatNum named name on floppy drive cDrive ('A' or 'B'):
// the catalog, a diskette for every disk read with its free extents, every file with its
// extents. The caller has made sure that neither the name nor the number is in use.
// 0, or the engine result that stopped it (what was added before stays).
int WriteRebuiltCatalog(const RebuildScan& scan, const char* name, const char* acCatNum, char cDrive);
