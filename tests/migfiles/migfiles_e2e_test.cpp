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
#include "e2e_catalog.h"
#include "e2e_home.h"
#include "engine/dbtalk.h"

namespace {

using namespace e2e;

class MigFilesE2E : public e2e::DemoHome {
 protected:
  void SetUp() override {
    DemoHome::SetUp();
    if (set_up_stopped()) return;
    write_catalog();
  }

  // Catalog "Letters": one diskette, 25 files FILE0001.DAT .. FILE0025.DAT of 1000 bytes.
  void write_catalog() {
    ASSERT_NO_FATAL_FAILURE(open_with_letters(home, 25, 25000, 1457664));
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

TEST_F(MigFilesE2E, BrowseTagDeleteLeave) {
  auto k = start("migfiles");
  to_menu(*k);
  select_catalog(*k, "Letters");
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
  press_until(*k, "Enter", "# of Files   :24");
  // The tagged figures are redrawn after the catalog's: wait for them too.
  screen = expect_shown(*k, "Files tagged:0 ");
  EXPECT_NE(screen.find("Files tagged:0 "), std::string::npos) << screen;
  EXPECT_EQ(screen.find("FILE0009.DAT"), std::string::npos) << screen;
  press_until(*k, "Escape", kMenuBar);
  k->send("Escape");
  confirm_exit(*k);
  k.reset();

  ASSERT_NO_FATAL_FAILURE(open_checked_catalog(home));
  EXPECT_EQ(DbRecordFindByKey("rCatFile", "acFileName", "FILE0009.DAT"), kdb::kNeighbour);
  rSpaceMapType s{};
  ASSERT_EQ(DbRecordFindByKey("rCatDisk", "acDiskKey", "001-001"), 0);
  ASSERT_EQ(DbSetGetFirst("rCatDisk", "rSpaceMap", &s), 0);
  EXPECT_EQ(s.lOffset, 8030) << "file 9's extent is free again";
  EXPECT_EQ(s.lLength, 1000);
  DbClose();
}

}  // namespace
