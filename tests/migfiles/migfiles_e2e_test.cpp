// The real kestrane binary under tmux on a demo home whose catalog the engine wrote: pick
// the catalog, browse its files, tag one, delete it with F6, leave; the catalog on disk
// has lost that file and is sound.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog/schema.h"
#include "engine/dbtalk.h"
#include "kdbcheck/check.h"
#include "tmux_session.h"

namespace {

class MigFilesE2E : public ::testing::Test {
 protected:
  std::filesystem::path home;
  std::string build;

  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    build = KESTRANE_BUILD_DIR;
    char tmpl[] = "/tmp/kmige2eXXXXXX";
    std::filesystem::path scratch = mkdtemp(tmpl);
    home = scratch / "demo";
    std::string mk = "sh " + std::string(KESTRANE_SOURCE_DIR) + "/tools/mkdemo.sh " + build + " " +
                     home.string() + " >/dev/null";
    ASSERT_EQ(std::system(mk.c_str()), 0);
    write_catalog();
  }
  void TearDown() override {
    if (!home.empty()) std::filesystem::remove_all(home.parent_path());
  }

  // Catalog "Letters": one diskette, 25 files FILE0001.DAT .. FILE0025.DAT of 1000 bytes.
  void write_catalog() {
    const std::string dir = home.string() + "/";
    ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
    rCatalogType c{};
    std::snprintf(c.acCatName, sizeof c.acCatName, "Letters");
    std::snprintf(c.acCatNum, sizeof c.acCatNum, "001");
    c.uNumOfFiles = 25;
    c.uNumOfDisks = 1;
    c.lTotalCatBytes = 25000;
    c.cMigFloppyId = 'A';
    ASSERT_EQ(DbRecordAdd("rCatalog", &c), 0);
    rCatDiskType d{"001-001", 1457664};
    ASSERT_EQ(DbRecordAdd("rCatDisk", &d), 0);
    for (int i = 25; i >= 1; --i) {
      rCatFileType f{};
      std::snprintf(f.acFileName, sizeof f.acFileName, "FILE%04d.DAT", i % 100);
      std::snprintf(f.acOrgPath, sizeof f.acOrgPath, "C:\\DATA\\");
      f.lFileSize = 1000;
      f.iNumOfDisks = 1;
      f.iStartingDisk = 1;
      ASSERT_EQ(DbRecordAdd("rCatFile", &f), 0);
      ASSERT_EQ(DbSetAdd("rCatalog", "rCatFile"), 0);
      rDiskMapType e{"001-001", 30 + (i - 1) * 1000, 30 + i * 1000 - 1};
      ASSERT_EQ(DbRecordAdd("rDiskMap", &e), 0);
      ASSERT_EQ(DbSetAdd("rCatFile", "rDiskMap"), 0);
    }
    rSpaceMapType s{30 + 25 * 1000, 1457664 - (30 + 25 * 1000)};
    ASSERT_EQ(DbRecordAdd("rSpaceMap", &s), 0);
    ASSERT_EQ(DbSetAdd("rCatDisk", "rSpaceMap"), 0);
    ASSERT_EQ(DbClose(), 0);
  }
};

// Waits for text and fails the test, with the screen, when it never comes.
std::string expect_shown(TmuxSession& k, const std::string& text) {
  std::string screen = k.wait_for(text);
  EXPECT_NE(screen.find(text), std::string::npos) << "never shown: " << text << "\n" << screen;
  return screen;
}

// The screen drops type-ahead: a key that arrives while it is still drawing is dropped on
// purpose. Such a key is sent again until what it shows appears.
std::string press_until(TmuxSession& k, const std::string& keys, const std::string& text) {
  std::string screen;
  for (int attempt = 0; attempt < 4; ++attempt) {
    k.send(keys);
    for (int i = 0; i < 40; ++i) {
      screen = k.capture();
      if (screen.find(text) != std::string::npos) return screen;
      kclock::sleep_ms(50);
    }
  }
  ADD_FAILURE() << keys << " never showed " << text << "\n" << screen;
  return screen;
}

TEST_F(MigFilesE2E, BrowseTagDeleteLeave) {
  auto k = std::make_unique<TmuxSession>(
      "migfiles", "sh -c 'KESTRANE_HOME=" + home.string() + " TERM=tmux-256color " + build +
                      "/kestrane; echo EXIT=\\$?; sleep 30'");
  expect_shown(*k, "WARNING.");
  k->send("Enter");
  expect_shown(*k, "Catalogs                Migrated Files");
  k->send("c");
  k->send("s");
  expect_shown(*k, "Letters   ");
  k->send("Enter");
  expect_shown(*k, "Catalog: Letters");
  k->send("m");
  k->send("v");
  std::string screen = expect_shown(*k, "FILE STATISTICS");
  EXPECT_NE(screen.find("# of Files   :25"), std::string::npos) << screen;
  EXPECT_NE(screen.find("File Name    :FILE0001.DAT"), std::string::npos) << screen;
  // Browse: the screen drops type-ahead, so each key waits for what it shows.
  press_until(*k, "Down", "File Name    :FILE0002.DAT");
  // Forward by 16 from the first page: the end comes first, and the bar goes to it.
  screen = press_until(*k, "PageDown", "File Name    :FILE0025.DAT");
  EXPECT_EQ(screen.find("FILE0008.DAT"), std::string::npos) << screen;
  press_until(*k, "End", "File Name    :FILE0009.DAT");
  screen = press_until(*k, "Enter", "Files tagged:1 ");
  EXPECT_NE(screen.find("Total Bytes:1000"), std::string::npos) << screen;
  press_until(*k, "F6", "Delete all tagged migrated files?");
  screen = press_until(*k, "Enter", "# of Files   :24");
  EXPECT_NE(screen.find("Files tagged:0 "), std::string::npos) << screen;
  EXPECT_EQ(screen.find("FILE0009.DAT"), std::string::npos) << screen;
  press_until(*k, "Escape", "Catalogs                Migrated Files");
  k->send("Escape");
  expect_shown(*k, "Do you wish to exit?");
  k->send("y");
  screen = expect_shown(*k, "EXIT=");
  EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  k.reset();

  const std::string dir = home.string() + "/";
  std::vector<kdbcheck::Violation> vs;
  std::string err;
  EXPECT_EQ(kdbcheck::check(dir, dir + "kestrane.dbd", vs, err), kdbcheck::kSound) << err;
  ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
  EXPECT_EQ(DbRecordFindByKey("rCatFile", "acFileName", "FILE0009.DAT"), kdb::kNeighbour);
  rSpaceMapType s{};
  ASSERT_EQ(DbRecordFindByKey("rCatDisk", "acDiskKey", "001-001"), 0);
  ASSERT_EQ(DbSetGetFirst("rCatDisk", "rSpaceMap", &s), 0);
  EXPECT_EQ(s.lOffset, 8030) << "file 9's extent is free again";
  EXPECT_EQ(s.lLength, 1000);
  DbClose();
}

}  // namespace
