// The check tool on a database the engine wrote with the program's own dictionary: a
// catalog with enough files to split key pages, extents and free extents in their sets,
// deletions that release slots and pages, key updates. The engine's files must pass, after
// a flush and after close; then damage planted in them must be found.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dbtalk.h"
#include "kdbcheck/check.h"
#include "tools/dbfixture.h"

namespace {

std::string joined(const std::vector<kdbcheck::Violation>& vs) {
  std::string s;
  for (const auto& v : vs) s += kdbcheck::format(v) + "\n";
  return s;
}

// Record images of the catalog schema: only the fields this test sets.
struct CatFile {
  uint8_t b[158] = {};
  explicit CatFile(const std::string& name) { std::memcpy(b, name.data(), std::min<std::size_t>(name.size(), 12)); }
};
struct DiskMap {
  uint8_t b[16] = {};
  DiskMap(const char* key, uint32_t start) {
    std::memcpy(b, key, 7);
    kdb::le32 v;
    v = start;
    std::memcpy(b + 8, &v, 4);
  }
};
struct SpaceMap {
  uint8_t b[8] = {};
  explicit SpaceMap(uint32_t offset) {
    kdb::le32 v;
    v = offset;
    std::memcpy(b, &v, 4);
  }
};

uint32_t current(const char* rec) {
  kdb::currency_index c{};
  DbRecordGetCurrency(rec, &c);
  return c.datadba;
}

struct EngineCheck : ::testing::Test {
  std::string dir, dict;
  std::vector<uint32_t> files;  // rCatFile addresses still live
  std::vector<std::string> names;

  void SetUp() override {
    char tmpl[] = "/tmp/kdbengXXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
    dict = dir + "kestrane.dbd";
    const char* build = std::getenv("KESTRANE_BUILD");
    std::filesystem::copy_file(std::string(build ? build : ".") + "/kestrane.dbd", dict);
    ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
    populate();
  }
  void TearDown() override {
    DbClose();
    std::filesystem::remove_all(dir);
  }

  void populate() {
    uint8_t cat[83] = {};
    std::memcpy(cat, "Letters", 7);
    ASSERT_EQ(DbRecordAdd("rCatalog", cat), 0);
    // 80 files in a scrambled order: three or more pages of 29 entries, splits mid-chain.
    for (int i = 0; i < 80; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%c%02d.TXT", 'A' + (i * 37) % 26, (i * 53) % 100);
      ASSERT_EQ(DbRecordAdd("rCatFile", CatFile(name).b), 0);
      files.push_back(current("rCatFile"));
      names.push_back(name);
      ASSERT_EQ(DbSetAdd("rCatalog", "rCatFile"), 0);
      for (int e = 0; e < 1 + i % 3; ++e) {
        ASSERT_EQ(DbRecordAdd("rDiskMap", DiskMap(i % 2 ? "001-002" : "001-001", 1000u * e).b), 0);
        ASSERT_EQ(DbSetAdd("rCatFile", "rDiskMap"), 0);
      }
    }
    uint8_t disk[12] = {};
    std::memcpy(disk, "001-001", 7);
    ASSERT_EQ(DbRecordAdd("rCatDisk", disk), 0);
    for (uint32_t off : {5000u, 100u, 9000u, 100u, 2000u}) {
      ASSERT_EQ(DbRecordAdd("rSpaceMap", SpaceMap(off).b), 0);
      ASSERT_EQ(DbSetAdd("rCatDisk", "rSpaceMap"), 0);
    }
    // Delete every third file and every one before 'M' with its extents: released slots,
    // and the first key pages emptied and released.
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i % 3 != 0 && names[i][0] >= 'M') continue;
      kdb::currency_index c{};
      c.datadba = files[i];
      ASSERT_EQ(DbRecordUpdCurrency("rCatFile", &c), 0);
      uint8_t rec[16];
      while (DbSetGetFirst("rCatFile", "rDiskMap", rec) == 0) {
        ASSERT_EQ(DbSetDelete("rCatFile", "rDiskMap"), 0);
        ASSERT_EQ(DbRecordDelete("rDiskMap"), 0);
      }
      ASSERT_EQ(DbSetDelete("rCatalog", "rCatFile"), 0);
      ASSERT_EQ(DbRecordDelete("rCatFile"), 0);
      files[i] = 0;
    }
    // Rename a few: the key entry moves, the set order does not follow by itself, so the
    // renamed file is disconnected and connected again as the program would.
    for (std::size_t i = 1; i < files.size(); i += 10) {
      if (files[i] == 0) continue;  // deleted above
      kdb::currency_index c{};
      c.datadba = files[i];
      ASSERT_EQ(DbRecordUpdCurrency("rCatFile", &c), 0);
      ASSERT_EQ(DbSetDelete("rCatalog", "rCatFile"), 0);
      ASSERT_EQ(DbRecordUpdate("rCatFile", CatFile("ZZ" + std::to_string(i) + ".NEW").b), 0);
      ASSERT_EQ(DbSetAdd("rCatalog", "rCatFile"), 0);
    }
  }

  int check(std::vector<kdbcheck::Violation>& vs) {
    std::string err;
    int rc = kdbcheck::check(dir, dict, vs, err);
    EXPECT_NE(rc, kdbcheck::kUnreadable) << err;
    return rc;
  }
};

TEST_F(EngineCheck, EngineFilesAreSoundAfterFlushAndClose) {
  std::vector<kdbcheck::Violation> vs;
  ASSERT_EQ(DbFlush(), 0);
  EXPECT_EQ(check(vs), kdbcheck::kSound) << joined(vs);
  ASSERT_EQ(DbClose(), 0);
  EXPECT_EQ(check(vs), kdbcheck::kSound) << joined(vs);
  // The key file of rCatFile (record 1) really has several pages and released ones.
  EXPECT_GT(std::filesystem::file_size(dir + "kest0001.key"), 32u + 3 * 512);
  fixture::edit<kdb::KeyPageZero>(dir + "kest0001.key", 0, [](auto& z) { EXPECT_NE(z.freepage, 0); });
  ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
}

TEST_F(EngineCheck, DamageInEngineFilesIsFound) {
  ASSERT_EQ(DbClose(), 0);
  const std::string dat = dir + "kest0001.dat", key = dir + "kest0001.key";
  // A member's link in the catalog's file set: a live file's slot.
  uint32_t victim = 0;
  for (uint32_t f : files)
    if (f) victim = f;
  const std::size_t member = fixture::slot_offset(184, victim) + kdb::slot_member_ptr(1, 0);
  fixture::edit<kdb::MemberPointers>(dat, member, [](auto& m) { m.prevmem = m.prevmem + 1000; });
  // The first page of the file-name key: its first two entries swapped.
  kdb::KeyPageZero pz{};
  fixture::edit<kdb::KeyPageZero>(key, 0, [&](auto& z) { pz = z; });
  fixture::edit<kdb::KeyPage>(key, fixture::page_offset(pz.keyroot[0]), [](auto& p) {
    for (int k = 0; k < 17; ++k) std::swap(p.entries[k], p.entries[17 + k]);
  });
  std::vector<kdbcheck::Violation> vs;
  EXPECT_EQ(check(vs), kdbcheck::kUnsound);
  const std::string all = joined(vs);
  EXPECT_NE(all.find("rCatFile: slot " + std::to_string(victim) + ": prevmem (set rCatalog -> rCatFile): is "),
            std::string::npos) << all;
  EXPECT_NE(all.find("rCatFile: key acFileName page " + std::to_string(pz.keyroot[0]) + ": entry 2: "),
            std::string::npos) << all;
  ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
}

// Random bytes of random files overwritten, many times over: the check must give a result
// every time (the sanitizers catch any read out of bounds), never hang or call it unreadable.
TEST_F(EngineCheck, CorruptedFilesAlwaysGiveAResult) {
  ASSERT_EQ(DbClose(), 0);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".dat" || e.path().extension() == ".key") names.push_back(e.path().filename());
  ASSERT_GE(names.size(), 8u);
  const std::string scratch = dir + "scratch/";
  std::mt19937 rng(20240607);
  int unsound = 0;
  for (int round = 0; round < 300; ++round) {
    std::filesystem::remove_all(scratch);
    std::filesystem::create_directory(scratch);
    for (const auto& n : names) std::filesystem::copy_file(dir + n, scratch + n);
    const std::string victim = scratch + names[rng() % names.size()];
    const std::size_t size = fixture::file_size(victim);
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < flips; ++k) {
      // Mostly the headers, where a byte changes the most.
      const std::size_t at = rng() % 2 ? rng() % std::min<std::size_t>(size, 64) : rng() % size;
      fixture::edit_bytes(victim, at, 1, [&](uint8_t* p) { *p = static_cast<uint8_t>(rng()); });
    }
    if (round % 50 == 0) fixture::resize(victim, rng() % (size + 1));
    std::vector<kdbcheck::Violation> vs;
    std::string err;
    const int rc = kdbcheck::check(scratch, dict, vs, err);
    ASSERT_TRUE(rc == kdbcheck::kSound || rc == kdbcheck::kUnsound) << "round " << round << ": " << err;
    unsound += rc == kdbcheck::kUnsound;
  }
  EXPECT_GT(unsound, 150);  // most changes land on something checked
  ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
}

// The hand-written fixture, made without the engine, read and extended by the engine: the
// two read the same layout, and what the engine adds to it still checks sound.
TEST(HandWrittenFiles, EngineReadsAndExtendsThem) {
  fixture::Db db = fixture::make();
  ASSERT_EQ(DbOpen(db.dir.c_str(), "test.dbd"), 0);
  uint8_t rec[10];
  std::vector<std::string> names;
  for (int r = DbRecordGetFirst("rItem", "acName", rec); r == 0; r = DbRecordGetNext("rItem", "acName", rec))
    names.emplace_back(reinterpret_cast<const char*>(rec), strnlen(reinterpret_cast<const char*>(rec), 8));
  EXPECT_EQ(names, (std::vector<std::string>{"APPLE", "banana", "DATE", "ELDER", "FIG"}));

  uint8_t owner[8];
  ASSERT_EQ(DbRecordGetFirst("rOwner", "acName", owner), 0);  // OWNA
  uint8_t cherry[10] = {'C', 'H', 'E', 'R', 'R', 'Y', 0, 0, 4, 0};
  ASSERT_EQ(DbRecordAdd("rItem", cherry), 0);
  EXPECT_EQ(current("rItem"), 7u);  // the last released slot first
  ASSERT_EQ(DbSetAdd("rOwner", "rItem"), 0);
  names.clear();
  for (int r = DbSetGetFirst("rOwner", "rItem", rec); r == 0; r = DbSetGetNext("rOwner", "rItem", rec))
    names.emplace_back(reinterpret_cast<const char*>(rec), strnlen(reinterpret_cast<const char*>(rec), 8));
  EXPECT_EQ(names, (std::vector<std::string>{"APPLE", "banana", "CHERRY", "DATE"}));
  ASSERT_EQ(DbClose(), 0);

  std::vector<kdbcheck::Violation> vs;
  std::string err;
  EXPECT_EQ(kdbcheck::check(db.dir, db.dict, vs, err), kdbcheck::kSound) << err << joined(vs);
  fixture::remove(db);
}

}  // namespace
