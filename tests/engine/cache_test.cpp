// Files and the page cache: naming and creation, the 12-file limit in least-recently-used
// order, the 16 buffers and their reuse, what DbFlush and DbClose write, and the error exit
// turning a failed host call into -1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/dbint.h"
#include "engine/fixtures.h"
#include "platform/hostio.h"

using namespace kdb;

namespace {

unsigned writes() { return hostio::count(hostio::kPwrite) + hostio::count(hostio::kWrite); }

std::string key8(int i) { return "K" + std::to_string(i); }

}  // namespace

TEST(Files, CloseRightAfterOpenWritesNothing) {
  TempDb db(catalog_schema(), false);
  hostio::reset();
  ASSERT_EQ(db.open(), 0);
  ASSERT_EQ(DbClose(), 0);
  EXPECT_EQ(writes(), 0u);
  EXPECT_EQ(hostio::count(hostio::kFsync), 0u);
  EXPECT_EQ(db.file_size("KSTR0001.dat"), -1);
}

TEST(Files, EmptyDirectoryMeansTheCurrentOne) {
  TempDb db(small_schema(), false);
  const auto was = std::filesystem::current_path();
  std::filesystem::current_path(db.dir);
  EXPECT_EQ(DbOpen("", "test.dbd"), 0);
  EXPECT_EQ(DbRecordAdd("rOwn", rec_str(13, "x").data()), 0);
  EXPECT_EQ(DbClose(), 0);
  std::filesystem::current_path(was);
  EXPECT_EQ(db.file_size("T0002.dat"), 32 + 2048);
  EXPECT_GT(db.file_size("T0002.key"), 0);
  // A folder given without its trailing separator works as well.
  std::string bare = db.dir.substr(0, db.dir.size() - 1);
  ASSERT_EQ(DbOpen(bare.c_str(), "test.dbd"), 0);
  EXPECT_EQ(DbRecordFindFirst("rOwn", "acName"), 0);
}

TEST(Files, RecordTypeWithoutKeysHasNoKeyFile) {
  TempDb db(catalog_schema());
  std::vector<uint8_t> r(8, 0);
  ASSERT_EQ(DbRecordAdd("rSpaceMap", r.data()), 0);
  ASSERT_EQ(DbFlush(), 0);
  EXPECT_EQ(db.file_size("KSTR0004.dat"), 32 + 2048);
  EXPECT_EQ(db.file_size("KSTR0004.key"), -1);
}

TEST(Files, ThirteenthFileClosesTheLeastRecentlyUsedAfterWritingItsPages) {
  TempDb db(many_schema(7));  // 14 files
  // r0's data and key file are used first, so they are the least recent.
  for (int r = 0; r < 6; ++r)
    ASSERT_EQ(DbRecordAdd(("r" + std::to_string(r)).c_str(), rec_str(8, key8(r)).data()), 0);
  EXPECT_EQ(handlearray[11], bdatahandle[0].handle);  // 12 open, r0's data file last
  EXPECT_EQ(handlearray[10], bkeyhandle[0].handle);
  ASSERT_GE(searchmempages(0, 0, 1), 0);  // r0's key page is cached and dirty
  EXPECT_EQ(db.file_size("M0000.key"), 0);  // even its page zero waits for the commit
  hostio::reset();
  ASSERT_EQ(DbRecordAdd("r6", rec_str(8, key8(6)).data()), 0);
  // The 13th file closed r0's data file; the 14th closed r0's key file, writing its page.
  EXPECT_EQ(bdatahandle[0].handle, -1);
  EXPECT_EQ(bkeyhandle[0].handle, -1);
  EXPECT_EQ(searchmempages(0, 0, 1), -1);
  EXPECT_EQ(db.file_size("M0000.key"), 32 + 512);
  EXPECT_GE(hostio::count(hostio::kFdatasync), 2u);  // each changed file committed before closing
  // Using r0 again reopens it and rereads page zero.
  std::vector<uint8_t> got(8);
  ASSERT_EQ(DbRecordGetFirst("r0", "acKey", got.data()), 0);
  EXPECT_EQ(get_str(got), key8(0));
  EXPECT_EQ(bkeyfile[0].nextpage, 2);
  EXPECT_EQ(bkeyfile[0].keyroot[0], 1);
  EXPECT_NE(bkeyhandle[0].handle, -1);
  EXPECT_EQ(handlearray[0], bdatahandle[0].handle);
}

TEST(Cache, SeventeenthPageReusesTheLeastRecentlyUsedBuffer) {
  TempDb db(catalog_schema());
  // 17 pages in one key: ascending adds split the last page each time it fills.
  int n = 0;
  char b[16];
  while (bkeyfile[1].nextpage <= 17) {
    std::snprintf(b, sizeof b, "N%07d", n++);
    ASSERT_EQ(DbRecordAdd("rCatFile", rec_str(158, b).data()), 0);
  }
  ASSERT_EQ(DbFlush(), 0);
  // Touch pages 1..16 from the left so that page 1 is the least recently used.
  std::array<bool, 18> cached{};
  for (int i = 0; i < kPageBuffers; ++i)
    if (bpage[static_cast<size_t>(i)].pagenbr) cached[bpage[static_cast<size_t>(i)].pagenbr] = true;
  for (int p = 1; p <= 16; ++p) {
    ASSERT_TRUE(cached[static_cast<size_t>(p)] || p == 1) << p;  // all but page 1 cached after the adds
    getpage(1, 2, p);
  }
  const int lru = pagearray[15];
  EXPECT_EQ(bpage[static_cast<size_t>(lru)].pagenbr, 1);
  mark_dirty(lru);  // as a key change would leave it
  const Transfers before = transfers();
  const int got = getpage(1, 2, 17);
  EXPECT_EQ(got, lru);
  EXPECT_EQ(pagearray[0], lru);
  EXPECT_EQ(transfers().writes - before.writes, 1u);  // the dirty page 1 written on reuse
  EXPECT_EQ(searchmempages(1, 2, 1), -1);
}

TEST(Cache, FlushTwiceWritesNothingTheSecondTime) {
  TempDb db(catalog_schema());
  ASSERT_EQ(DbRecordAdd("rCatFile", rec_str(158, "A.TXT").data()), 0);
  ASSERT_EQ(DbRecordAdd("rCatalog", rec_str(83, "Cat").data()), 0);
  // Nothing reaches the new files before the commit, and the key page is still only in
  // the cache.
  EXPECT_EQ(db.file_size("KSTR0001.key"), 0);
  hostio::reset();
  const Transfers before = transfers();
  ASSERT_EQ(DbFlush(), 0);
  EXPECT_EQ(transfers().writes - before.writes, 2u);  // one dirty page per key file
  // Four changed files committed, then, as they are new, the folder holding them once;
  // the journal held only the names of the new files, so it is only emptied.
  EXPECT_EQ(hostio::count(hostio::kFdatasync), 4u + 1u);
  EXPECT_EQ(hostio::count(hostio::kFsync), 1u);
  EXPECT_EQ(db.file_size("KSTR0001.key"), 32 + 512);
  hostio::reset();
  ASSERT_EQ(DbFlush(), 0);
  EXPECT_EQ(writes(), 0u);
  EXPECT_EQ(hostio::count(hostio::kFsync) + hostio::count(hostio::kFdatasync), 0u);
  EXPECT_EQ(hostio::count(hostio::kOpen) + hostio::count(hostio::kClose), 0u);
}

TEST(Cache, CloseWritesDirtyPagesSoTheyAreFoundAfterReopen) {
  TempDb db(catalog_schema());
  for (const char* s : {"B", "A", "C"}) ASSERT_EQ(DbRecordAdd("rCatFile", rec_str(158, s).data()), 0);
  ASSERT_EQ(DbClose(), 0);
  ASSERT_EQ(db.open(), 0);
  std::vector<uint8_t> got(158);
  ASSERT_EQ(DbRecordGetLast("rCatFile", "acFileName", got.data()), 0);
  EXPECT_EQ(get_str(got), "C");
}

TEST(ErrorExit, FailedHostCallEndsTheCallWithMinusOne) {
  struct Case { const char* what; hostio::Call call; int err; };
  const Case cases[] = {
      {"write at the commit", hostio::kPwrite, ENOSPC},
      {"open", hostio::kOpen, EMFILE},
      {"slot read", hostio::kPread, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDb db(catalog_schema());
    ASSERT_EQ(DbRecordAdd("rCatalog", rec_str(83, "one").data()), 0);
    ASSERT_EQ(DbFlush(), 0);
    ASSERT_EQ(DbClose(), 0);
    ASSERT_EQ(db.open(), 0);
    hostio::reset();
    hostio::fail_call(c.call, 1, c.err);
    std::vector<uint8_t> got(83);
    // A write reaches the host at the commit, so its failure is the flush's.
    int r = c.call == hostio::kPread   ? DbRecordGetFirst("rCatalog", "acCatName", got.data())
            : c.call == hostio::kPwrite ? (DbRecordAdd("rCatalog", rec_str(83, "two").data()) == 0 ? DbFlush() : -9)
                                        : DbRecordAdd("rCatalog", rec_str(83, "two").data());
    EXPECT_EQ(r, -1);
    EXPECT_EQ(errno, c.err);
    hostio::reset();
    // The engine goes on working after the failed call.
    EXPECT_EQ(DbRecordGetFirst("rCatalog", "acCatName", got.data()), 0);
  }
  TempDb db(catalog_schema());
  ASSERT_EQ(DbRecordAdd("rCatalog", rec_str(83, "x").data()), 0);
  hostio::reset();
  hostio::fail_call(hostio::kFdatasync, 1, EIO);
  EXPECT_EQ(DbFlush(), -1);
  EXPECT_EQ(errno, EIO);
  hostio::reset();
}

TEST(Open, FailuresLeaveNoDatabaseOpen) {
  TempDb db(small_schema(), false);
  EXPECT_EQ(DbOpen(db.dir.c_str(), "missing.dbd"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(DbRecordFindFirst("rOwn", "acName"), -1);  // no database open
  ASSERT_EQ(db.open(), 0);
  EXPECT_EQ(db.open(), -1);  // one at a time
  EXPECT_EQ(errno, EBUSY);
}
