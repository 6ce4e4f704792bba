// Deleting one file from the current catalog. Each extent is taken out of its file before
// its bytes are offered again, so a failure at any step leaves at worst bytes that are
// neither free nor referenced, never both; the catalog's counters drop only for a file
// whose records are gone. No screen here: the migrated files screen and the migration run
// both call this and report a failure themselves.
#include "migration/catfiledel.h"

#include <algorithm>

#include <strings.h>

#include "catalog/schema.h"
#include "engine/dbtalk.h"
#include "migration/spacemap.h"
#include "shell/globals.h"

namespace {

// Extents and free extents start after the migration disk file's 30-byte header.
constexpr int32_t kFirstDataByte = 30;

// The extent in rDiskMap lies inside the diskette just found (rCatDisk current).
bool extent_fits_diskette(const rDiskMapType& e, const rCatDiskType& d) {
  return e.lStartPos >= kFirstDataByte && e.lEndPos >= e.lStartPos && e.lEndPos < d.lDiskSize;
}

// Takes the file's first extent out and gives its bytes back to its diskette, merging.
// kNotFound when the file has no extent left, 0 when one went, else the failing result.
int delete_first_extent() {
  int r = DbSetGetFirst("rCatFile", "rDiskMap", &rDiskMap);
  if (r != kdb::kOk) return r;
  // The diskette must be the extent's own: without its record, or when the extent does
  // not lie on it, the bytes are not given back to any diskette.
  bool give_back = false;
  r = DbRecordFindByKey("rCatDisk", "acDiskKey", rDiskMap.acDiskKey);
  if (r < 0) return r;
  if (r == kdb::kOk) {
    if ((r = DbRecordGetCurrent("rCatDisk", &rCatDisk)) != kdb::kOk) return r;
    give_back = extent_fits_diskette(rDiskMap, rCatDisk);
  }
  if ((r = DbSetDelete("rCatFile", "rDiskMap")) != kdb::kOk) return r;
  if ((r = DbRecordDelete("rDiskMap")) != kdb::kOk) return r;
  if (!give_back) return kdb::kOk;
  rSpaceMap.lOffset = rDiskMap.lStartPos;
  rSpaceMap.lLength = rDiskMap.lEndPos - rDiskMap.lStartPos + 1;
  if ((r = DbRecordAdd("rSpaceMap", &rSpaceMap)) != kdb::kOk) return r;
  if ((r = DbSetAdd("rCatDisk", "rSpaceMap")) != kdb::kOk) return r;
  return CheckForFragmentation();
}

// Deletes the file that is the current rCatFile (its record read into rCatFile) with its
// extents, and counts it out of rCatalog.
int delete_current_file() {
  int r;
  while ((r = delete_first_extent()) == kdb::kOk) {
  }
  if (r != kdb::kNotFound) return r;
  if ((r = DbSetDelete("rCatalog", "rCatFile")) != kdb::kOk) return r;
  if ((r = DbRecordDelete("rCatFile")) != kdb::kOk) return r;
  if (rCatalog.uNumOfFiles > 0) --rCatalog.uNumOfFiles;
  const uint32_t size = rCatFile.lFileSize > 0 ? static_cast<uint32_t>(rCatFile.lFileSize) : 0;
  rCatalog.lTotalCatBytes -= std::min(size, static_cast<uint32_t>(rCatalog.lTotalCatBytes));
  return DbRecordUpdate("rCatalog", &rCatalog);
}

}  // namespace

int FileOwnedByCurrentCatalog(bool& owned) {
  owned = false;
  kdb::currency_index catalog{};
  if (int r = DbRecordGetCurrency("rCatalog", &catalog)) return r;
  if (static_cast<uint32_t>(catalog.datadba) == 0) return kdb::kNoCurrent;
  rCatalogType owner{};
  const int r = DbSetGetOwner("rCatalog", "rCatFile", &owner);
  kdb::currency_index found{};
  DbRecordGetCurrency("rCatalog", &found);
  DbRecordUpdCurrency("rCatalog", &catalog);
  if (r == kdb::kNoOwner) return kdb::kOk;
  if (r != kdb::kOk) return r;
  owned = found.datadba == catalog.datadba;
  return kdb::kOk;
}

int DeleteCatalogFile(const kdb::currency_index& rCurrency, const char* acFileName) {
  int r;
  if ((r = DbRecordUpdCurrency("rCatFile", &rCurrency)) != kdb::kOk) return r;
  if ((r = DbRecordGetCurrent("rCatFile", &rCatFile)) != kdb::kOk) return r;
  // A currency that no longer leads to the file named (its slot reused by another file)
  // must not delete that other file.
  if (strncasecmp(rCatFile.acFileName, acFileName, sizeof rCatFile.acFileName - 1) != 0) return kdb::kNotFound;
  // Only a file of this catalog is deleted, and counted out of it.
  bool owned = false;
  if ((r = FileOwnedByCurrentCatalog(owned)) != kdb::kOk) return r;
  if (!owned) return kdb::kNoOwner;
  return delete_current_file();
}
