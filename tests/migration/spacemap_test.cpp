// The disk space map: first fit, cutting extents, the merge, giving space back, the two
// searches of the map view; and a failing engine that may lose space but never offers a
// byte twice.
#include <algorithm>

#include "migration/layout.h"
#include "migration/mig_fixture.h"

namespace migtest {
namespace {

using SpaceMap = MigTest;

// Both positions are inclusive: extent(1, 130, 329) covers 200 bytes.
rDiskMapType extent(int disk, int32_t start, int32_t end) {
  rDiskMapType e{};
  MakeCatKey("001", static_cast<unsigned>(disk), e.acDiskKey);
  e.lStartPos = start;
  e.lEndPos = end;
  return e;
}

// A table of extents ended by the null disk key.
std::vector<rDiskMapType> table(std::vector<rDiskMapType> v) {
  v.push_back(extent(0, 0, 0));
  return v;
}

// Makes the disk's record the current one, for calls that take no disk key and work on the current
// record.
void select_disk(int n) {
  char key[8];
  MakeCatKey("001", static_cast<unsigned>(n), key);
  ASSERT_EQ(DbRecordFindByKey("rCatDisk", "acDiskKey", key), 0);
}

// Disk 1 has no free extent at all, so each search must get past it. The third case shows that a
// small extent doesn't rule out its disk: the 10 bytes at 30 are skipped and 500 on the same disk
// is found, ahead of disk 3.
TEST_F(SpaceMap, FirstFitAnswersTheLowestDiskWithAUsableExtent) {
  struct Case {
    std::vector<Span> disk2, disk3;
    int disk;
    Span found;  // {offset, length}
  } cases[] = {
      {{{30, 999}}, {{30, 2000}}, 3, {30, 2000}},           // 999 bytes are dead space
      {{{30, 1000}}, {{30, 2000}}, 2, {30, 1000}},          // 1000 are handed out
      {{{30, 10}, {500, 5000}}, {{30, 2000}}, 2, {500, 5000}},
      {{{30, 999}}, {{30, 12}}, 0, {0, 0}},                 // all full: the null key
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    add_disk_record(1, 1457664, {});
    add_disk_record(2, 1457664, c.disk2);
    add_disk_record(3, 1457664, c.disk3);
    current_catalog();
    rNextDiskInfoType info{};
    ASSERT_EQ(FindAvailDiskSpace(&info), 0);
    char key[8];
    MakeCatKey("001", static_cast<unsigned>(c.disk), key);
    EXPECT_STREQ(info.acDiskKey, key);
    EXPECT_EQ((Span{info.lOffset, info.lSpaceAvail}), c.found) << key;
    if (c.disk != 0) {
      // The found extent also has to be left in the global rSpaceMap, not just copied to info.
      EXPECT_EQ((Span{rSpaceMap.lOffset, rSpaceMap.lLength}), c.found);
    }
  }
}

// Key 000-001 sorts before 001-001 and its diskette is entirely free (1457664 - 30 = 1457634), so
// a search that ignored the catalog part of the key would answer it first.
TEST_F(SpaceMap, FirstFitPassesOverOtherCatalogs) {
  rCatDiskType other{};
  std::strcpy(other.acDiskKey, "000-001");
  other.lDiskSize = 1457664;
  ASSERT_EQ(DbRecordAdd("rCatDisk", &other), 0);
  rSpaceMapType s{30, 1457634};
  ASSERT_EQ(DbRecordAdd("rSpaceMap", &s), 0);
  // The call names only record types; it links the two records just added, so it has to follow
  // them directly.
  ASSERT_EQ(DbSetAdd("rCatDisk", "rSpaceMap"), 0);
  add_disk_record(1, 1457664, {{30, 1457634}});
  rNextDiskInfoType info{};
  ASSERT_EQ(FindAvailDiskSpace(&info), 0);
  EXPECT_STREQ(info.acDiskKey, "001-001");
  EXPECT_EQ(+info.lSpaceAvail, 1457634);
  EXPECT_EQ(+info.lOffset, 30);
}

// Taking 1000 bytes at 30 moves the start to 1030 and leaves 1456634. The second free extent in
// each case must come through untouched, including when the first one vanishes.
TEST_F(SpaceMap, TakingAnExtentCutsTheFrontOffOrDropsASmallRemainder) {
  struct Case {
    Span free;
    int32_t take;
    std::vector<Span> after;
  } cases[] = {
      {{30, 1457634}, 1000, {{1030, 1456634}}},
      {{30, 1000}, 999, {}},           // a 1-byte remainder is dropped
      {{30, 1000}, 1000, {}},
      {{30, 1000}, 998, {{1028, 2}}},  // 2 bytes stay as dead space
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    add_disk_record(1, 1457664, {c.free, {1500000, 5000}});
    current_catalog();
    rNextDiskInfoType info{};
    ASSERT_EQ(FindAvailDiskSpace(&info), 0);
    // The end is inclusive, hence the - 1: taking 999 bytes from 30 ends at 1028.
    rDiskMapType e = extent(1, info.lOffset, info.lOffset + c.take - 1);
    ASSERT_EQ(UpdateSpaceMap(&e), 0);
    std::vector<Span> want = c.after;
    want.push_back({1500000, 5000});
    EXPECT_EQ(free_of(1), want) << "take " << c.take;
  }
}

// One extent starts 10 bytes behind the front; the other runs from 30 to 2030, which is 2001 bytes
// and one more than is free. Both refusals must leave the map as it was.
TEST_F(SpaceMap, UpdateRefusesAnExtentThatIsNotTheFrontOfTheFreeExtent) {
  add_disk_record(1, 1457664, {{30, 2000}});
  current_catalog();
  rNextDiskInfoType info{};
  ASSERT_EQ(FindAvailDiskSpace(&info), 0);
  rDiskMapType late = extent(1, 40, 100);
  rDiskMapType too_long = extent(1, 30, 30 + 2000);
  EXPECT_NE(UpdateSpaceMap(&late), 0);
  EXPECT_NE(UpdateSpaceMap(&too_long), 0);
  EXPECT_EQ(free_of(1), (std::vector<Span>{{30, 2000}}));
}

// Extents touch when offset + length equals the next offset: 30 + 100 meets 130, while 131 leaves
// one used byte between. In the last case three in a row collapse to 100 + 10 + 5 = 115 bytes, and
// a separate pair further on merges in the same pass.
TEST_F(SpaceMap, TouchingFreeExtentsMergeOthersStayApart) {
  struct Case {
    std::vector<Span> before, after;
  } cases[] = {
      {{{30, 100}, {130, 500}}, {{30, 600}}},
      {{{30, 100}, {131, 500}}, {{30, 100}, {131, 500}}},
      {{{30, 100}, {130, 10}, {140, 5}, {200, 7}, {207, 3}}, {{30, 115}, {200, 10}}},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    add_disk_record(1, 1457664, c.before);
    // CheckForFragmentation takes no key, so the disk must be current before the call.
    select_disk(1);
    EXPECT_EQ(CheckForFragmentation(), 0);
    EXPECT_EQ(free_of(1), c.after);
  }
}

TEST_F(SpaceMap, ThreeAdjacentExtentsGivenBackOneByOneBecomeOne) {
  add_disk_record(1, 1457664, {{30, 100}, {10000, 500}});
  // The order matters: 330 touches nothing when it comes back, 130 then joins both neighbours, and
  // 530 to 9999 closes the gap to 10000. The result runs from 30 to 10499, 10470 bytes.
  for (auto e : {extent(1, 330, 529), extent(1, 130, 329), extent(1, 530, 9999)})
    ASSERT_EQ(ReclaimSpaceMap(table({e}).data()), 0);
  EXPECT_EQ(free_of(1), (std::vector<Span>{{30, 10470}}));
}

TEST_F(SpaceMap, ReclaimSkipsAGoneDisketteAndStopsAtTheNullKey) {
  add_disk_record(1, 1457664, {{5000, 100}});
  // Disk 7 has no record; its entry must be passed over without an error so that the one for disk
  // 1 is still given back.
  auto t = table({extent(7, 30, 99), extent(1, 30, 99)});
  t.push_back(extent(1, 200, 299));  // after the end entry: not given back
  ASSERT_EQ(ReclaimSpaceMap(t.data()), 0);
  EXPECT_EQ(free_of(1), (std::vector<Span>{{30, 70}, {5000, 100}}));
}

TEST_F(SpaceMap, DeleteSpaceMapRemovesEveryFreeExtentOfTheDiskette) {
  add_disk_record(1, 1457664, {{30, 100}, {300, 100}, {900, 5000}});
  // Same offset and length as an extent on disk 1, so a delete that went by position instead of by
  // disk would show.
  add_disk_record(2, 1457664, {{30, 100}});
  ASSERT_EQ(DeleteSpaceMap("001-001"), 0);
  EXPECT_TRUE(free_of(1).empty());
  EXPECT_EQ(free_of(2), (std::vector<Span>{{30, 100}}));
}

// Files and free extents alternate without a gap from 30 to 2049. Both searches answer the first
// start at or after the given position, so asking one byte past a start finds the next object, and
// 0 means there is none.
TEST_F(SpaceMap, TheMapViewSearchesFindTheNextObjectAndLeaveCurrenciesAlone) {
  add_disk_record(1, 1457664, {{500, 100}, {2000, 50}});
  // Two files with extents on disk 1, made directly.
  for (auto [name, start, end] : {std::tuple{"A.TXT", 30, 499}, std::tuple{"B.TXT", 600, 1999}}) {
    rCatFileType f{};
    std::strcpy(f.acFileName, name);
    ASSERT_EQ(DbRecordAdd("rCatFile", &f), 0);
    rDiskMapType e = extent(1, start, end);
    ASSERT_EQ(DbRecordAdd("rDiskMap", &e), 0);
    // Links the extent to the file added just above, so each file's records are stored together
    // before the next file.
    ASSERT_EQ(DbSetAdd("rCatFile", "rDiskMap"), 0);
  }
  kdb::currency_index disk{}, file{};
  // Gives the disk currency a known value; the file currency is still the last file added. Both
  // are saved here and compared byte for byte after the searches.
  select_disk(1);
  ASSERT_EQ(DbRecordGetCurrency("rCatDisk", &disk), 0);
  ASSERT_EQ(DbRecordGetCurrency("rCatFile", &file), 0);

  EXPECT_EQ(FindNxtSpaceMap("001-001", 31), 500);
  EXPECT_EQ(lFindNxtObjEndPos, 599u);
  EXPECT_EQ(FindNxtSpaceMap("001-001", 501), 2000);
  EXPECT_EQ(lFindNxtObjEndPos, 2049u);
  EXPECT_EQ(FindNxtSpaceMap("001-001", 2001), 0);
  EXPECT_EQ(lFindNxtObjEndPos, 2049u);  // unchanged
  EXPECT_EQ(FindNxtCatFilePos("001-001", 30), 30);
  EXPECT_STREQ(sFindNxtObjName, "A.TXT");
  EXPECT_EQ(lFindNxtObjEndPos, 499u);
  EXPECT_EQ(FindNxtCatFilePos("001-001", 31), 600);
  EXPECT_STREQ(sFindNxtObjName, "B.TXT");
  EXPECT_EQ(FindNxtCatFilePos("001-001", 601), 0);
  EXPECT_EQ(FindNxtCatFilePos("001-002", 0), 0);

  kdb::currency_index d2{}, f2{};
  ASSERT_EQ(DbRecordGetCurrency("rCatDisk", &d2), 0);
  ASSERT_EQ(DbRecordGetCurrency("rCatFile", &f2), 0);
  EXPECT_EQ(std::memcmp(&disk, &d2, sizeof disk), 0);
  EXPECT_EQ(std::memcmp(&file, &f2, sizeof file), 0);
}

// A write of the engine fails at every point of a reclaim in turn: whatever was done, the
// free extents never overlap, and none covers bytes that are not free.
TEST_F(SpaceMap, AFailingEngineLosesSpaceButNeverOffersItTwice) {
  const std::vector<Span> before = {{30, 100}, {330, 100}};
  bool completed = false;
  for (unsigned n = 1; n < 200 && !completed; ++n) {
    TearDown();
    SetUp();
    check_on_teardown = false;
    add_disk_record(1, 1457664, before);
    // Flushed before the fault is set, so that pending writes of the set-up don't run into it.
    ASSERT_EQ(DbFlush(), 0);
    hostio::fail_call(hostio::kPwrite, n, EIO, true);
    completed = ReclaimSpaceMap(table({extent(1, 130, 329)}).data()) == 0;
    // The fault is lifted before the map is read back.
    hostio::reset();
    std::vector<Span> after = free_of(1);
    // Written as i + 1 < size because size() - 1 would wrap around when no free extent is left.
    for (size_t i = 0; i + 1 < after.size(); ++i)
      EXPECT_LE(after[i].offset + after[i].length, after[i + 1].offset) << "write " << n << " overlaps";
    for (const Span& s : after)
      EXPECT_TRUE(s.offset >= 30 && s.offset + s.length <= 430) << "write " << n << ": " << s;
    // With no fault met, all three pieces must be one: 100 + 200 + 100 bytes from 30.
    if (completed) {
      EXPECT_EQ(after, (std::vector<Span>{{30, 400}}));
    }
  }
  // Fails if the loop ran out of its 199 rounds without one complete reclaim.
  EXPECT_TRUE(completed);
}

}  // namespace
}  // namespace migtest
