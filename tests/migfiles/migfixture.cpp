// The catalog builder and soundness checks of migfixture.h.
#include "migfiles/migfixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "catalog/catalog.h"
#include "engine/dbtalk.h"
#include "kdbcheck/check.h"
#include "migfiles/migtags.h"
#include "migfiles/screen_steps.h"

// Builds small catalog databases through the engine and reads them back for verification. The
// builders share the global rCatalog as a working copy of the current catalog, plus two maps keyed
// by disk key that record where the next file byte goes and how large each diskette is. A catalog
// must be current before diskettes or files are added, a diskette must exist before a file names
// it, and finish_disks comes last because it turns the unused tail into free space. The readers
// then list what is stored, and check and overlaps return an empty string when they find nothing
// wrong.
void MigTest::SetUp() {
  ProgramTest::SetUp();
  video_only();
  dir = home.string() + "/";
  ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
  fCatalogPicked = 0;
  FreeMigTaggedList();
}

// The tag list and the picked flag are globals that outlive the fixture object, so they are reset
// here as well as in SetUp.
void MigTest::TearDown() {
  FreeMigTaggedList();
  fCatalogPicked = 0;
  DbClose();
  ProgramTest::TearDown();
}

void MigTest::fresh_catalog() {
  FreeMigTaggedList();
  fCatalogPicked = 0;
  // Both maps describe diskettes of the database about to be deleted; stale positions would shift
  // the extents of the next one.
  next_free.clear();
  disk_size.clear();
  DbClose();
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // The schema kestrane.dbd also has twelve characters and the same prefix, so it is excluded by
    // name: DbOpen below needs it.
    if (name.size() == 12 && name.rfind("kest", 0) == 0 && name != "kestrane.dbd") std::filesystem::remove(e.path());
  }
  ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
}

std::string disk_key(const char* num, unsigned n) {
  char key[8];
  MakeCatKey(num, n, key);
  return key;
}

kdb::currency_index MigTest::add_catalog(const char* name, const char* num) {
  rCatalogType c{};
  std::snprintf(c.acCatName, sizeof c.acCatName, "%s", name);
  std::snprintf(c.acCatNum, sizeof c.acCatNum, "%s", num);
  // Packed DOS date: years since 1980 from bit 9, month from bit 5, day in the low five bits, so
  // 46 gives 2026.
  c.iCreationDate = (46u << 9) | (1u << 5) | 15u;  // January 15, 2026
  c.iLastUpDate = c.iCreationDate;
  c.cMigFloppyId = 'A';
  EXPECT_EQ(DbRecordAdd("rCatalog", &c), 0);
  rCatalog = c;
  fCatalogPicked = 1;
  kdb::currency_index cur{};
  DbRecordGetCurrency("rCatalog", &cur);
  return cur;
}

void MigTest::use_catalog(const kdb::currency_index& catalog) {
  ASSERT_EQ(DbRecordUpdCurrency("rCatalog", &catalog), 0);
  // Reloading the record replaces the previous catalog's counters, which later add_disk and
  // add_file calls would otherwise write into this one.
  ASSERT_EQ(DbRecordGetCurrent("rCatalog", &rCatalog), 0);
  fCatalogPicked = 1;
}

void MigTest::add_disk(unsigned n, int32_t size) {
  rCatDiskType d{};
  const std::string key = disk_key(rCatalog.acCatNum, n);
  // Eight bytes are the seven key characters, such as 001-001, and the terminating zero.
  std::memcpy(d.acDiskKey, key.c_str(), 8);
  d.lDiskSize = size;
  ASSERT_EQ(DbRecordAdd("rCatDisk", &d), 0);
  next_free[key] = 30;
  disk_size[key] = size;
  ++rCatalog.uNumOfDisks;
  ASSERT_EQ(DbRecordUpdate("rCatalog", &rCatalog), 0);
}

kdb::currency_index MigTest::add_file(const char* name, int32_t size, const std::vector<unsigned>& disks,
                                      const char* path) {
  rCatFileType f{};
  std::snprintf(f.acFileName, sizeof f.acFileName, "%s", name);
  std::snprintf(f.acOrgPath, sizeof f.acOrgPath, "%s", path);
  f.lFileSize = size;
  f.iFileDate = (45u << 9) | (7u << 5) | 4u;       // July 4, 2025
  f.iFileTime = (13u << 11) | (30u << 5);          // 1:30 pm
  f.iFileArchDate = (46u << 9) | (1u << 5) | 15u;  // January 15, 2026
  f.iNumOfDisks = static_cast<int16_t>(disks.size());
  // With no diskettes listed the file gets starting disk 0 and no extents, which suits tests that
  // need only names and sizes.
  f.iStartingDisk = disks.empty() ? 0 : static_cast<int16_t>(disks[0]);
  EXPECT_EQ(DbRecordAdd("rCatFile", &f), 0);
  EXPECT_EQ(DbSetAdd("rCatalog", "rCatFile"), 0);
  kdb::currency_index file{};
  DbRecordGetCurrency("rCatFile", &file);
  int32_t left = size;
  for (size_t i = 0; i < disks.size(); ++i) {
    // The last extent takes the division's remainder: 100 bytes over three diskettes become 33, 33
    // and 34.
    const int32_t part = i + 1 == disks.size() ? left : size / static_cast<int32_t>(disks.size());
    left -= part;
    const std::string key = disk_key(rCatalog.acCatNum, disks[i]);
    rDiskMapType e{};
    std::memcpy(e.acDiskKey, key.c_str(), 8);
    e.lStartPos = next_free[key];
    // End positions are inclusive: 1000 bytes from 30 end at 1029, and the next extent starts at
    // 1030.
    e.lEndPos = e.lStartPos + part - 1;
    next_free[key] = e.lEndPos + 1;
    EXPECT_EQ(DbRecordAdd("rDiskMap", &e), 0);
    EXPECT_EQ(DbSetAdd("rCatFile", "rDiskMap"), 0);
  }
  ++rCatalog.uNumOfFiles;
  // The total is unsigned because two files near two gigabytes each already exceed a signed 32-bit
  // value.
  rCatalog.lTotalCatBytes += static_cast<uint32_t>(size);
  EXPECT_EQ(DbRecordUpdate("rCatalog", &rCatalog), 0);
  return file;
}

void MigTest::add_files(int n, int32_t size) {
  // Highest name first: a sorted set takes each new smallest member at its front.
  for (int i = n; i >= 1; --i) add_file(file(i).c_str(), size, {});
}

void MigTest::finish_disks() {
  for (const auto& [key, next] : next_free) {
    // A full diskette gets no free extent, rather than one of zero length.
    if (next >= disk_size[key]) continue;
    ASSERT_EQ(DbRecordFindByKey("rCatDisk", "acDiskKey", key.c_str()), 0);
    // On a 2000-byte diskette filled up to 1029, this gives offset 1030 and length 970.
    rSpaceMapType s{next, disk_size[key] - next};
    ASSERT_EQ(DbRecordAdd("rSpaceMap", &s), 0);
    ASSERT_EQ(DbSetAdd("rCatDisk", "rSpaceMap"), 0);
  }
}

std::vector<FreeExtent> MigTest::free_extents(const char* diskkey) {
  std::vector<FreeExtent> out;
  char key[8] = {};
  // Copying at most seven bytes leaves the last one zero, so the key stays terminated.
  std::memcpy(key, diskkey, std::min<size_t>(std::strlen(diskkey), 7));
  // An unknown diskette yields the same empty list as one without free space.
  if (DbRecordFindByKey("rCatDisk", "acDiskKey", key) != 0) return out;
  rSpaceMapType s{};
  for (int r = DbSetGetFirst("rCatDisk", "rSpaceMap", &s); r == 0; r = DbSetGetNext("rCatDisk", "rSpaceMap", &s))
    out.push_back({s.lOffset, s.lLength});
  return out;
}

rCatalogType MigTest::stored_catalog(const kdb::currency_index& catalog) {
  // The current catalog is saved and put back around the read, and the result goes to a local, so
  // neither the caller's position nor rCatalog changes.
  kdb::currency_index saved{};
  DbRecordGetCurrency("rCatalog", &saved);
  DbRecordUpdCurrency("rCatalog", &catalog);
  rCatalogType c{};
  EXPECT_EQ(DbRecordGetCurrent("rCatalog", &c), 0);
  DbRecordUpdCurrency("rCatalog", &saved);
  return c;
}

std::vector<std::string> MigTest::file_names() {
  std::vector<std::string> out;
  rCatFileType f{};
  for (int r = DbSetGetFirst("rCatalog", "rCatFile", &f); r == 0; r = DbSetGetNext("rCatalog", "rCatFile", &f))
    out.emplace_back(f.acFileName, strnlen(f.acFileName, 12));
  return out;
}

std::string MigTest::check() {
  // The check works from the database directory, so pending changes must be written out first.
  if (int r = DbFlush()) return "flush failed: " + std::to_string(r);
  std::vector<kdbcheck::Violation> vs;
  std::string err;
  const int rc = kdbcheck::check(dir, dir + "kestrane.dbd", vs, err);
  std::string out = rc == kdbcheck::kUnreadable ? err : "";
  for (const auto& v : vs) out += kdbcheck::format(v) + "\n";
  return out;
}

std::string MigTest::overlaps() {
  // Every byte range per diskette: free extents, and extents still connected to a file.
  std::map<std::string, std::vector<std::pair<int32_t, int32_t>>> used;  // [first, last]
  rCatDiskType d{};
  for (int r = DbRecordGetFirst("rCatDisk", "acDiskKey", &d); r == 0; r = DbRecordGetNext("rCatDisk", "acDiskKey", &d)) {
    const std::string key(d.acDiskKey, strnlen(d.acDiskKey, 7));
    rSpaceMapType s{};
    for (int q = DbSetGetFirst("rCatDisk", "rSpaceMap", &s); q == 0; q = DbSetGetNext("rCatDisk", "rSpaceMap", &s))
      used[key].push_back({s.lOffset, s.lOffset + s.lLength - 1});
  }
  rDiskMapType e{};
  for (int r = DbRecordGetFirst("rDiskMap", "acDiskKey", &e); r == 0; r = DbRecordGetNext("rDiskMap", "acDiskKey", &e)) {
    rCatFileType owner{};
    if (DbSetGetOwner("rCatFile", "rDiskMap", &owner) != 0) continue;  // an orphan holds nothing
    used[std::string(e.acDiskKey, strnlen(e.acDiskKey, 7))].push_back({e.lStartPos, e.lEndPos});
  }
  std::string out;
  for (auto& [key, ranges] : used) {
    // Once sorted by first byte, comparing neighbours is enough: a range that reaches a later one
    // also reaches the one right after it. Ranges that merely touch, such as 30..1029 and
    // 1030..2029, pass.
    std::sort(ranges.begin(), ranges.end());
    for (size_t i = 1; i < ranges.size(); ++i)
      if (ranges[i].first <= ranges[i - 1].second)
        out += key + ": " + std::to_string(ranges[i - 1].first) + ".." + std::to_string(ranges[i - 1].second) +
               " overlaps " + std::to_string(ranges[i].first) + ".." + std::to_string(ranges[i].second) + "\n";
  }
  return out;
}
