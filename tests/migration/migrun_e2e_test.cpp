// The real kestrane binary under tmux on a demo home: create a catalog, tag a small file
// and one larger than a diskette on the DOS files screen, look at the fill plan (F8),
// migrate them with F3 and delete
// Y, putting the second blank diskette in with `floppy` when asked. Afterwards the
// originals are gone, the catalog is sound and both files read back whole from the shelf.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalog/schema.h"
#include "e2e_catalog.h"
#include "e2e_home.h"
#include "engine/dbtalk.h"
#include "migration/reader.h"

namespace {

using namespace e2e;

namespace fs = std::filesystem;

// A migration run writes 2 MB to the shelf: its waits get four rounds.
constexpr int kRounds = 4;

class MigrunE2E : public e2e::DemoHome {};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(MigrunE2E, TwoFilesOneSpanningTwoDiskettesMigratedAndDeleted) {
  // A file larger than a 1.44 MB diskette, beside the demo's small LOGO.BMP.
  std::string scan(2000000, '\0');
  std::mt19937 rng(5);
  for (char& c : scan) c = static_cast<char>(rng());
  std::ofstream(home / "C/pictures/scan.tif", std::ios::binary) << scan;
  const std::string logo = read_file(home / "C/pictures/logo.bmp");
  ASSERT_EQ(logo.size(), 1024u);
  const std::string floppy = "KESTRANE_HOME=" + home.string() + " " + build + "/floppy ";

  auto k = start("migrun");
  expect_shown(*k, "WARNING.", kRounds);
  k->send("Enter");
  expect_shown(*k, kMenuBar, kRounds);
  k->send("c");
  press_until(*k, "a", "Create Catalog");
  k->send("-l Archive");
  k->send("Enter");
  k->send("-l 'Old pictures'");
  k->send("Enter");
  k->send("Enter");
  expect_shown(*k, "Catalog: Archive", kRounds);
  k->send("d");
  press_until(*k, "s", "Please enter valid harddrive id");
  press_until(*k, "Enter", "Match:");
  k->send("-l PIC");
  press_until(*k, "Enter", "SCAN.TIF");
  k->send("L");  // the bar to LOGO.BMP; Space tags a line and moves down to SCAN.TIF
  kclock::sleep_ms(300);
  press_until(*k, "Space", "\u25BALOGO.BMP");
  std::string screen = press_until(*k, "Space", "\u25BASCAN.TIF");
  EXPECT_NE(screen.find("Files tagged:2 "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Total bytes :2001024"), std::string::npos) << screen;

  // F8 first: the plan of the run, from the catalog alone, asking for no diskette.
  press_until(*k, "F8", "Fill Plan (F8) for Archive");
  // The window's last line: the terminal may have shown its title before the rest.
  screen = expect_shown(*k, "SCAN.TIF     001-001, 001-002", kRounds);
  for (const char* want : {"Tagged: 2 files, 2,001,024 bytes", "Blank diskettes: 1,457,664 bytes (the medium in A:)",
                           "Blank diskettes asked for: 2 (001-001, 001-002)", "SCAN.TIF     001-001, 001-002"})
    EXPECT_NE(screen.find(want), std::string::npos) << want << "\n" << screen;
  press_until(*k, "Escape", "Files tagged:2 ");
  press_until(*k, "F3", "Pre-Migration Options");
  k->send("N");  // no descriptions; delete Y is the default
  k->send("Enter");
  k->send("Enter");
  expect_shown(*k, "The new disk number is: 1", kRounds);  // DISK1 is in A: already
  k->send("Enter");
  expect_shown(*k, "The new disk number is: 2", kRounds);
  ASSERT_EQ(std::system((floppy + "eject A: >/dev/null && " + floppy + "insert DISK2 A: >/dev/null").c_str()), 0);
  k->send("Enter");
  screen = expect_shown(*k, "File migration complete", kRounds);
  EXPECT_NE(screen.find("Files tagged:0 "), std::string::npos) << screen;
  // The file list comes back without the migrated files.
  for (int i = 0; i < 100; ++i) {
    screen = k->capture();
    if (screen.find("File migration complete") == std::string::npos && screen.find("FAMILY.GIF") != std::string::npos)
      break;
    kclock::sleep_ms(50);
  }
  EXPECT_EQ(screen.find("SCAN.TIF"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("LOGO.BMP"), std::string::npos) << screen;
  press_until(*k, "Escape", "ALT-D=change drive");
  press_until(*k, "Escape", kMenuBar);
  press_until(*k, "Escape", "Do you wish to exit?");
  k->send("y");
  screen = expect_shown(*k, "EXIT=", kRounds);
  EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  k.reset();

  EXPECT_FALSE(fs::exists(home / "C/pictures/scan.tif"));
  EXPECT_FALSE(fs::exists(home / "C/pictures/logo.bmp"));
  EXPECT_TRUE(fs::exists(home / "C/pictures/beach.pcx"));
  ASSERT_NO_FATAL_FAILURE(open_checked_catalog(home));
  struct Want {
    const char* name;
    const std::string& data;
    int disks;
  } wants[] = {{"LOGO.BMP", logo, 1}, {"SCAN.TIF", scan, 2}};
  for (const Want& w : wants) {
    rCatFileType f{};
    ASSERT_EQ(DbRecordFindByKey("rCatFile", "acFileName", w.name), 0) << w.name;
    ASSERT_EQ(DbRecordGetCurrent("rCatFile", &f), 0);
    EXPECT_EQ(+f.iNumOfDisks, w.disks) << w.name;
    std::vector<rDiskMapType> extents;
    rDiskMapType e{};
    for (int r = DbSetGetFirst("rCatFile", "rDiskMap", &e); r == 0 && extents.size() < 30;
         r = DbSetGetNext("rCatFile", "rDiskMap", &e))
      extents.push_back(e);
    migtest::ReadBack back = migtest::read_back(f, extents, [&](const std::string& key) {
      std::string disk = "DISK" + std::to_string(std::atoi(key.c_str() + 4));
      return (home / "diskettes" / disk / (key.substr(0, 3) + "." + key.substr(4))).string();
    });
    EXPECT_EQ(back.error, "") << w.name;
    EXPECT_TRUE(back.data == w.data) << w.name << ": the copy differs from the original";
  }
  rCatalogType c{};
  ASSERT_EQ(DbRecordFindByKey("rCatalog", "acCatName", "Archive"), 0);
  ASSERT_EQ(DbRecordGetCurrent("rCatalog", &c), 0);
  EXPECT_EQ(+c.uNumOfFiles, 2);
  EXPECT_EQ(+c.uNumOfDisks, 2);
  EXPECT_EQ(+c.lTotalCatBytes, 2001024u);
  EXPECT_EQ(+c.uNumTimesUpdated, 1);
  DbClose();
}

}  // namespace
