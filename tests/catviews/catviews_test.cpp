// The catalog views: the objects of the disk map as FindNextMapObject walks them (free,
// dead and file extents, diskettes without a record, damaged maps that must still end),
// the map's screen with its paging, and the status window's figures.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/ledger.h"
#include "catviews/catviews.h"
#include "engine/dbtalk.h"
#include "migfiles/migfixture.h"
#include "shell/textwin/textwin.h"

namespace {

constexpr int32_t kSize = 1457664;  // a 1.44 MB diskette's migration disk file

struct Object {
  int32_t start, end;
  std::string name;
  friend bool operator==(const Object&, const Object&) = default;
};
std::ostream& operator<<(std::ostream& o, const Object& x) { return o << "{" << x.start << ", " << x.end << ", " << x.name << "}"; }

using Map = MigTest;

// The objects of one diskette as the map walks them; a walk that does not end within a
// thousand steps is cut off with a marker.
std::vector<Object> walk(int disk) {
  std::vector<Object> out;
  int32_t pos = 30;
  for (int n = 0; n < 1000; ++n) {
    int32_t end = 0;
    char name[50];
    if (!FindNextMapObject(disk, &pos, &end, name)) return out;
    out.push_back({pos, end, name});
    const int64_t next = NextMapOffset(pos, end);
    if (next < 0) return out;
    pos = static_cast<int32_t>(next);
  }
  out.push_back({0, 0, "NEVER ENDS"});
  return out;
}

void add_free(const char* key, int32_t offset, int32_t length) {
  ASSERT_EQ(DbRecordFindByKey("rCatDisk", "acDiskKey", key), 0);
  rSpaceMapType s{offset, length};
  ASSERT_EQ(DbRecordAdd("rSpaceMap", &s), 0);
  ASSERT_EQ(DbSetAdd("rCatDisk", "rSpaceMap"), 0);
}

TEST_F(Map, ObjectsOfADiskette) {
  add_catalog("Letters", "001");
  add_disk(1, kSize);  // fresh: one free extent
  add_disk(2, kSize);  // a file, then free space
  add_disk(3, kSize);  // free, nothing recorded, free
  next_free["001-001"] = next_free["001-003"] = kSize;  // their free extents are planted below
  add_file("REPORT.TXT", 1000, {2});
  finish_disks();
  add_free("001-001", 30, kSize - 30);
  add_free("001-003", 30, 70);
  add_free("001-003", 200, kSize - 200);
  EXPECT_EQ(walk(1), (std::vector<Object>{{30, kSize - 1, "*** FREE SPACE ***"}}));
  EXPECT_EQ(walk(2), (std::vector<Object>{{30, 1029, "REPORT.TXT"}, {1030, kSize - 1, "*** FREE SPACE ***"}}));
  EXPECT_EQ(walk(3), (std::vector<Object>{{30, 99, "*** FREE SPACE ***"},
                                         {100, 199, "*** DEAD SPACE ***"},
                                         {200, kSize - 1, "*** FREE SPACE ***"}}));
  EXPECT_TRUE(walk(4).empty()) << "no diskette 4";
}

TEST_F(Map, DamagedMapsStillEnd) {
  add_catalog("Letters", "001");
  add_disk(1, 5000);
  // An extent whose end lies below its start, one that overlaps free space, and one that
  // runs past the diskette's end.
  add_file("GOOD.TXT", 100, {});
  for (const rDiskMapType e : {rDiskMapType{"001-001", 500, 100}, rDiskMapType{"001-001", 700, 900},
                               rDiskMapType{"001-001", 4000, 2147483647}}) {
    ASSERT_EQ(DbRecordAdd("rDiskMap", &e), 0);
    ASSERT_EQ(DbSetAdd("rCatFile", "rDiskMap"), 0);
  }
  add_free("001-001", 600, 200);
  const std::vector<Object> objects = walk(1);
  ASSERT_FALSE(objects.empty());
  EXPECT_NE(objects.back().name, "NEVER ENDS");
  for (size_t i = 1; i < objects.size(); ++i) EXPECT_GT(objects[i].start, objects[i - 1].start) << i;
  EXPECT_EQ(objects.back(), (Object{4000, 2147483647, "GOOD.TXT"}));
}

TEST_F(Map, ADisketteWithoutARecordShowsNothingOfAnother) {
  add_catalog("Letters", "001");
  add_disk(1, 3000);
  rCatalog.uNumOfDisks = 3;  // disk 2's record is missing
  add_disk(3, 2000);
  finish_disks();
  // The record read last (disk 3) must not stand in for disk 2.
  ASSERT_EQ(DbRecordFindByKey("rCatDisk", "acDiskKey", "001-003"), 0);
  EXPECT_TRUE(walk(2).empty());
  EXPECT_EQ(walk(3), (std::vector<Object>{{30, 1999, "*** FREE SPACE ***"}}));
}

// ---- The map's screen ----

constexpr int kListRow = 8, kListCol = 6;

std::string list_line(int i) {
  std::string s = headless::text(kListRow + i, kListCol, 66);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}
std::string map_line(int disk, int32_t start, int32_t end, const std::string& name) {
  std::string s(66, ' ');
  auto put = [&s](size_t col, const std::string& t) { s.replace(col, t.size(), t); };
  put(2, std::to_string(disk));
  put(13, std::to_string(start));
  put(29, std::to_string(end));
  put(48, name.substr(0, 18));
  return s.substr(0, s.find_last_not_of(' ') + 1);
}
void start_at(const char* disk) {
  headless::then([disk] {
    EXPECT_NE(headless::find("Enter starting disk number:").first, -1) << headless::dump();
    headless::keys({key::Home});
    headless::type(disk);
    headless::key(key::Enter);
  });
}
bool shown(const char* text) { return headless::find(text).first != -1; }

TEST_F(Map, TheScreenPagesByElevenLines) {
  add_catalog("Letters", "001");
  add_disk(1, 100000);
  add_disk(2, 100000);
  for (int i = 0; i < 13; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.TXT", i);
    add_file(name, 100, {1});
  }
  finish_disks();
  // Disk 1: 13 files and the free tail; disk 2: its free space. 15 lines in all.
  start_at("0");  // below 1: from disk 1
  headless::then([] {
    EXPECT_TRUE(shown("Press ENTER for more.  ESC to stop")) << headless::dump();
    EXPECT_EQ(list_line(0), map_line(1, 30, 129, "F00.TXT"));
    EXPECT_EQ(list_line(10), map_line(1, 1030, 1129, "F10.TXT"));
    headless::key(key::Space);  // ignored
  });
  headless::then([] {
    EXPECT_TRUE(shown("Press ENTER for more.")) << "still waiting";
    headless::key(key::Enter);
  });
  headless::then([] {
    EXPECT_TRUE(shown("End of list. Press a key ...")) << headless::dump();
    EXPECT_FALSE(shown("Press ENTER for more."));
    EXPECT_EQ(list_line(6), map_line(1, 1130, 1229, "F11.TXT"));
    EXPECT_EQ(list_line(8), map_line(1, 1330, 99999, "*** FREE SPACE ***"));
    EXPECT_EQ(list_line(9), map_line(2, 30, 99999, "*** FREE SPACE ***"));
    headless::key(key::Enter);
  });
  ViewCatalogMap();
  EXPECT_EQ(whandle(), 0) << "both windows closed";

  start_at("1");
  headless::then([] { headless::key(key::Esc); });  // at the first page: ends at once
  ViewCatalogMap();
  start_at("3");  // above the catalog's diskettes
  headless::then([] {
    EXPECT_TRUE(shown("End of list. Press a key ...")) << headless::dump();
    EXPECT_EQ(list_line(0), "");
    headless::key(key::Enter);
  });
  ViewCatalogMap();
}

TEST_F(Map, LShowsWhatTheDisketteOfThePageHoldsAndItsLoss) {
  add_catalog("Letters", "001");
  for (unsigned d = 1; d <= 3; ++d) add_disk(d, 100000);
  add_file("BIG.DAT", 30000, {1, 2, 3});
  add_file("AFTER.TXT", 500, {3});
  finish_disks();
  start_at("3");
  headless::then([] {
    EXPECT_TRUE(shown("End of list. Press a key ...")) << headless::dump();
    EXPECT_TRUE(shown("L=Loss view"));
    headless::type("l");
  });
  headless::then([] {
    EXPECT_TRUE(shown("What disk 001-003 holds")) << headless::dump();
    EXPECT_TRUE(shown("9,982 of 30,000 bytes, partly on it (also on")) << headless::dump();
    EXPECT_TRUE(shown("       001-001, 001-002)")) << headless::dump();
    EXPECT_TRUE(shown("AFTER.TXT")) << headless::dump();
    EXPECT_TRUE(shown("Without it 2 files could not be restored: 30,500 bytes")) << headless::dump();
    headless::key(key::Esc);
  });
  headless::then([] {
    EXPECT_FALSE(shown("What disk 001-003 holds"));
    EXPECT_TRUE(shown("End of list. Press a key ...")) << "back at the map";
    headless::key(key::Enter);
  });
  ViewCatalogMap();
  EXPECT_EQ(whandle(), 0) << "every window closed";
}

TEST_F(Map, TheStatusWindowShowsUnsignedFiguresAndFourDigitYears) {
  add_catalog("A long catalog name!", "042");
  rCatalog.uNumOfFiles = 40000;
  rCatalog.uNumOfDisks = 33000;
  rCatalog.lTotalCatBytes = 3000000000u;
  rCatalog.uNumTimesUpdated = 65535;
  rCatalog.iLastUpDate = (64u << 9) | (12u << 5) | 31u;  // December 31, 2044
  std::strcpy(rCatalog.acCatDescription, "Letters to the bank");
  headless::then([] {
    for (const char* want : {"Catalog Statistics", " Name       : A long catalog name!", " Number     : 042",
                             " Description: Letters to the bank", " Creation Date: 01/15/2026",
                             " Last Update  : 12/31/2044", " Times Updated: 65535", " Number of files    : 40000",
                             " Number of disks    : 33000", " Total catalog bytes: 3000000000",
                             " Catalog floppy drive: A", "Press a key ..."})
      EXPECT_TRUE(shown(want)) << want << "\n" << headless::dump();
    headless::key(key::Space);
  });
  ViewCatalogStatus();
  EXPECT_EQ(whandle(), 0);
}

// The volume ledger below the figures: a line per diskette while they fit, a summary when
// they do not.
TEST_F(Map, TheStatusWindowShowsTheLedger) {
  add_catalog("Letters", "001");
  rCatalog.uNumOfDisks = 2;
  LedgerEntry e{1, "damaged", 1, 3000, (47u << 9) | (3u << 5) | 4u, (13u << 11) | (5u << 5), 0, 0};
  std::string problem;
  ASSERT_EQ(StoreLedgerEntries("001", std::span(&e, 1), &problem), 1) << problem;
  headless::then([] {
    for (const char* want : {" Catalog floppy drive: A", " Disk     Verdict    Last verified",
                             " 001-001  damaged    03/04/2027 13:05", " 001-002  -          never"})
      EXPECT_TRUE(shown(want)) << want << "\n" << headless::dump();
    headless::key(key::Space);
  });
  ViewCatalogStatus();
  rCatalog.uNumOfDisks = 30;
  headless::then([] {
    EXPECT_TRUE(shown(" Verified 1 of 30 disks, 1 not sound")) << headless::dump();
    headless::key(key::Space);
  });
  ViewCatalogStatus();
  EXPECT_EQ(whandle(), 0);
}

}  // namespace
