// The disk space map (see spacemap.h). Order of steps is chosen so that a failing engine
// call can only lose free space: a record that gives bytes up goes before the record that
// takes them on, and bytes are added to the map only after the extent holding them is gone.
#include "migration/spacemap.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "engine/dbtalk.h"
#include "migration/currency.h"
#include "migration/layout.h"
#include "catalog/schema.h"
#include "migration/placement.h"

uint32_t lFindNxtObjEndPos = 0;
char sFindNxtObjName[25] = "";

namespace {

constexpr const char* kDisk = "rCatDisk";
constexpr const char* kFree = "rSpaceMap";
// No diskette holds more free extents than this; a longer walk is a damaged chain.
constexpr long kMaxWalk = 1L << 22;

bool same_key(const char* a, const char* b) { return std::strncmp(a, b, 8) == 0; }

// Walks the current catalog's diskettes in key order, reading each one's free extents in
// set order; visit(disk, free) returns true to stop there, with the rCatDisk currency on
// that diskette. 0 (stopped or at the end), or the engine result that broke the walk.
template <class Visit>
int walk_catalog_space(Visit visit) {
  rCatDiskType disk{};
  std::vector<place::FreeExtent> free;
  int r = DbRecordGetFirst(kDisk, "acDiskKey", &disk);
  for (long walked = 0; r == kdb::kOk && walked < kMaxWalk; ++walked) {
    if (strncasecmp(disk.acDiskKey, rCatalog.acCatNum, 3) == 0) {
      free.clear();
      rSpaceMapType s{};
      int m = DbSetGetFirst(kDisk, kFree, &s);
      for (long n = 0; m == kdb::kOk && n < kMaxWalk; ++n) {
        free.push_back({s.lOffset, s.lLength});
        m = DbSetGetNext(kDisk, kFree, &s);
      }
      if (m != kdb::kOk && m != kdb::kNotFound && m != kdb::kEnd) return m;
      if (visit(disk, free)) return kdb::kOk;
    }
    r = DbRecordGetNext(kDisk, "acDiskKey", &disk);
  }
  // An empty database answers "not found"; the end of the walk "no next".
  return r == kdb::kOk || r == kdb::kNotFound || r == kdb::kEnd ? kdb::kOk : r;
}

}  // namespace

int FindAvailDiskSpace(rNextDiskInfoType* p) {
  std::memset(p, 0, sizeof *p);
  MakeCatKey(rCatalog.acCatNum, 0, p->acDiskKey);
  int chosen = -1;
  int r = walk_catalog_space([&](const rCatDiskType& disk, const std::vector<place::FreeExtent>& free) {
    rCatDisk = disk;
    chosen = place::FirstUsable(free);
    return chosen >= 0;
  });
  if (r != kdb::kOk || chosen < 0) return r;
  // The chosen free extent becomes current, for the cut that follows.
  int s = DbSetFindFirst(kDisk, kFree);
  for (int i = 0; s == kdb::kOk && i < chosen; ++i) s = DbSetFindNext(kDisk, kFree);
  if (s == kdb::kOk) s = DbRecordGetCurrent(kFree, &rSpaceMap);
  if (s != kdb::kOk) return s;
  std::memcpy(p->acDiskKey, rCatDisk.acDiskKey, sizeof p->acDiskKey);
  p->lSpaceAvail = rSpaceMap.lLength;
  p->lOffset = rSpaceMap.lOffset;
  return kdb::kOk;
}

int LoadSpaceMap(place::SpaceMap* out) {
  out->clear();
  HeldCurrency disk(kDisk), free(kFree);
  return walk_catalog_space([out](const rCatDiskType& d, const std::vector<place::FreeExtent>& f) {
    out->push_back({ParseDiskNum(d.acDiskKey), d.lDiskSize, f});
    return false;
  });
}

int UpdateSpaceMap(const rDiskMapType* e) {
  int64_t taken = int64_t{e->lEndPos} - e->lStartPos + 1;
  int64_t remainder = int64_t{rSpaceMap.lLength} - taken;
  // Only the front of the current free extent can be taken.
  if (e->lStartPos != rSpaceMap.lOffset || taken <= 0 || remainder < 0) return kdb::kNotFound;
  const place::FreeExtent left = place::Remainder({rSpaceMap.lOffset, rSpaceMap.lLength}, taken);
  if (left.lLength == 0) {
    int r = DbSetDelete(kDisk, kFree);
    if (r != kdb::kOk) return r;
    r = DbRecordDelete(kFree);
    // Put it back in the map; if even that fails its bytes stay out of the map for good.
    if (r != kdb::kOk) DbSetAdd(kDisk, kFree);
    return r;
  }
  rSpaceMapType before = rSpaceMap;
  rSpaceMap.lOffset = left.lOffset;
  rSpaceMap.lLength = left.lLength;
  int r = DbRecordUpdate(kFree, &rSpaceMap);
  if (r != kdb::kOk) rSpaceMap = before;
  return r;
}

int ReclaimSpaceMap(const rDiskMapType* table) {
  for (int i = 0; i <= migdisk::kMaxExtents && ParseDiskNum(table[i].acDiskKey) > 0; ++i) {
    const rDiskMapType& e = table[i];
    int r = DbRecordFindByKey(kDisk, "acDiskKey", e.acDiskKey);
    if (r == kdb::kNotFound || r == kdb::kNeighbour) continue;  // that diskette has gone
    if (r != kdb::kOk) return r;
    rSpaceMapType s{e.lStartPos, e.lEndPos - e.lStartPos + 1};
    r = DbRecordAdd(kFree, &s);
    if (r != kdb::kOk) return r;
    r = DbSetAdd(kDisk, kFree);
    if (r != kdb::kOk) {
      DbRecordDelete(kFree);
      return r;
    }
    rSpaceMap = s;
    r = CheckForFragmentation();
    if (r != kdb::kOk) return r;
  }
  return kdb::kOk;
}

int DeleteSpaceMap(const char* acDiskKey) {
  char key[8] = {};
  std::memcpy(key, acDiskKey, strnlen(acDiskKey, 7));
  int r = DbRecordFindByKey(kDisk, "acDiskKey", key);
  if (r == kdb::kNotFound || r == kdb::kNeighbour) return kdb::kOk;
  if (r != kdb::kOk) return r;
  for (long n = 0; n < kMaxWalk; ++n) {
    r = DbSetFindFirst(kDisk, kFree);
    if (r == kdb::kNotFound) return kdb::kOk;
    if (r != kdb::kOk) return r;
    if ((r = DbSetDelete(kDisk, kFree)) != kdb::kOk) return r;
    if ((r = DbRecordDelete(kFree)) != kdb::kOk) return r;
  }
  return kdb::kOk;
}

int CheckForFragmentation() {
  rSpaceMapType a{}, b{};
  kdb::currency_index at{};
  int r = DbSetGetFirst(kDisk, kFree, &a);
  if (r == kdb::kNotFound) return kdb::kOk;
  if (r != kdb::kOk) return r;
  if ((r = DbRecordGetCurrency(kFree, &at)) != kdb::kOk) return r;
  for (long n = 0; n < kMaxWalk; ++n) {
    r = DbSetGetNext(kDisk, kFree, &b);
    if (r == kdb::kEnd) return kdb::kOk;
    if (r != kdb::kOk) return r;
    if (int64_t{a.lOffset} + a.lLength == b.lOffset) {
      // B leaves first: should what follows fail, its bytes are lost, not offered twice.
      if ((r = DbSetDelete(kDisk, kFree)) != kdb::kOk) return r;
      if ((r = DbRecordDelete(kFree)) != kdb::kOk) return r;
      if ((r = DbRecordUpdCurrency(kFree, &at)) != kdb::kOk) return r;
      a.lLength += b.lLength;
      if ((r = DbRecordUpdate(kFree, &a)) != kdb::kOk) return r;
      continue;  // A now links to B's old neighbour
    }
    a = b;
    if ((r = DbRecordGetCurrency(kFree, &at)) != kdb::kOk) return r;
  }
  return kdb::kOk;
}

int32_t FindNxtSpaceMap(const char* acDiskKey, int32_t lDiskPos) {
  HeldCurrency disk(kDisk), free(kFree);
  char key[8] = {};
  std::memcpy(key, acDiskKey, strnlen(acDiskKey, 7));
  if (DbRecordFindByKey(kDisk, "acDiskKey", key) != kdb::kOk) return 0;
  int32_t best = 0;
  rSpaceMapType s{};
  int r = DbSetGetFirst(kDisk, kFree, &s);
  for (long n = 0; r == kdb::kOk && n < kMaxWalk; ++n) {
    if (s.lOffset >= lDiskPos && (best == 0 || s.lOffset < best)) {
      best = s.lOffset;
      lFindNxtObjEndPos = static_cast<uint32_t>(int64_t{s.lOffset} + s.lLength - 1);
    }
    r = DbSetGetNext(kDisk, kFree, &s);
  }
  return best;
}

int32_t FindNxtCatFilePos(const char* acDiskKey, int32_t lDiskPos) {
  HeldCurrency map("rDiskMap"), file("rCatFile");
  char key[8] = {};
  std::memcpy(key, acDiskKey, strnlen(acDiskKey, 7));
  rDiskMapType e{};
  int32_t best = 0;
  int r = DbRecordGetByKey("rDiskMap", "acDiskKey", &e, key);
  for (long n = 0; r == kdb::kOk && same_key(e.acDiskKey, key) && n < kMaxWalk; ++n) {
    if (e.lStartPos >= lDiskPos && (best == 0 || e.lStartPos < best)) {
      best = e.lStartPos;
      lFindNxtObjEndPos = static_cast<uint32_t>(e.lEndPos);
      rCatFileType owner{};
      if (DbSetGetOwner("rCatFile", "rDiskMap", &owner) == kdb::kOk) {
        std::memset(sFindNxtObjName, 0, sizeof sFindNxtObjName);
        std::memcpy(sFindNxtObjName, owner.acFileName, strnlen(owner.acFileName, 12));
      }
    }
    r = DbRecordGetNext("rDiskMap", "acDiskKey", &e);
  }
  return best;
}
