// The real kestrane binary under tmux on a demo home: two of its files are migrated onto
// 360 KB diskettes (the picture spans two), the originals deleted; in the program the user
// tags both on the migrated files screen, presses F3, chooses Original and inserts the
// diskettes asked for; both files are back, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "catalog/schema.h"
#include "engine/dbtalk.h"
#include "kdbcheck/check.h"
#include "migration/migdisk.h"
#include "migration/migwrite.h"
#include "platform/dos/dos.h"
#include "platform/term/headless.h"
#include "shell/config.h"
#include "shell/textwin/textwin.h"
#include "tmux_session.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RestoreE2E : public ::testing::Test {
 protected:
  fs::path home;
  std::string build;

  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    build = KESTRANE_BUILD_DIR;
    setenv("KESTRANE_BUILD", build.c_str(), 1);
    char tmpl[] = "/tmp/krese2eXXXXXX";
    fs::path scratch = mkdtemp(tmpl);
    home = scratch / "demo";
    std::string mk = "sh " + std::string(KESTRANE_SOURCE_DIR) + "/tools/mkdemo.sh " + build + " " +
                     home.string() + " >/dev/null";
    ASSERT_EQ(std::system(mk.c_str()), 0);
  }
  void TearDown() override {
    if (!home.empty()) fs::remove_all(home.parent_path());
  }
  void floppy(const std::string& args) {
    ToolRun r = run_tool(home.string(), "floppy", args);
    ASSERT_EQ(r.status, 0) << args << ": " << r.out;
  }

  // A diskette of the shelf into A:, taking out what is there.
  void insert(const std::string& name) {
    run_tool(home.string(), "floppy", "eject A:");
    floppy("insert " + name + " A:");
  }
  // Catalog "Letters" on A: with the two files migrated, as a migration run leaves it.
  void migrate_two() {
    floppy("new R1 --size 360K");
    floppy("new R2 --size 360K");
    floppy("eject A:");
    const std::string dir = home.string() + "/";
    ASSERT_EQ(dos::init(dir), 1) << dos::init_message();
    ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
    rCatalog = rCatalogType{};
    std::strcpy(rCatalog.acCatName, "Letters");
    std::strcpy(rCatalog.acCatNum, "001");
    rCatalog.cMigFloppyId = 'A';
    ASSERT_EQ(DbRecordAdd("rCatalog", &rCatalog), 0);
    SetConfigDefaults();
    fReadAfterWrite = 1;
    headless::start();
    textwin_reset();
    videoinit();
    wopen(2, 2, 22, 77, BT_DOUBLE, 0x70, 0x70);
    std::deque<std::string> blanks = {"R1", "R2"};
    std::function<void()> respond = [&] {
      std::string s = headless::screen();
      if (s.find("Please insert a blank disk") != std::string::npos && !blanks.empty()) {
        insert(blanks.front());
        blanks.pop_front();
      } else if (size_t at = s.find("archive disk #"); at != std::string::npos) {
        insert("R" + std::to_string(std::atoi(s.c_str() + at + 14)));
      }
      headless::key(key::Enter);
      headless::then(respond);
    };
    headless::then(respond);
    acDiskKeyLoaded[0] = '\0';
    lHoldTaggedBytes = 0;
    for (const char* f : {"C:\\DOCS\\LETTERS\\BANK.TXT", "C:\\PICTURES\\BEACH.PCX"})
      ASSERT_EQ(AddFileToMIGDisks(f), 1) << f;
    rCatalog.uNumOfFiles = 2;
    ASSERT_EQ(DbRecordUpdate("rCatalog", &rCatalog), 0);
    headless::stop();
    ASSERT_EQ(DbClose(), 0);
    EXPECT_TRUE(blanks.empty()) << "the picture spans both diskettes";
  }
};

std::string expect_shown(TmuxSession& k, const std::string& text) {
  std::string screen = k.wait_for(text);
  EXPECT_NE(screen.find(text), std::string::npos) << "never shown: " << text << "\n" << screen;
  return screen;
}

// The migrated files screen drops type-ahead: a key is sent again until it shows.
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

TEST_F(RestoreE2E, TwoFilesMigratedAndDeletedComeBackToTheirFolders) {
  migrate_two();
  const fs::path c = home / "C";
  const std::string bank = slurp(c / "docs/letters/bank.txt"), beach = slurp(c / "pictures/beach.pcx");
  ASSERT_EQ(beach.size(), 614400u);
  fs::remove(c / "docs/letters/bank.txt");
  fs::remove(c / "pictures/beach.pcx");

  auto k = std::make_unique<TmuxSession>(
      "restore", "sh -c 'KESTRANE_HOME=" + home.string() + " TERM=tmux-256color " + build +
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
  expect_shown(*k, "FILE STATISTICS");
  press_until(*k, "Enter", "Files tagged:1 ");
  press_until(*k, "Down", "File Name    :BEACH.PCX");
  press_until(*k, "Enter", "Files tagged:2 ");
  press_until(*k, "F3", "Specify target directory");
  k->send("o");
  // The diskettes in the order asked for: 1 (both files start there), then 2.
  for (const char* disk : {"1", "2"}) {
    expect_shown(*k, std::string("archive disk #") + disk);
    insert(std::string("R") + disk);
    k->send("Enter");
  }
  std::string screen = expect_shown(*k, "File restoration complete");
  EXPECT_NE(screen.find("Target directory:C:\\PICTURES\\"), std::string::npos) << screen;
  press_until(*k, "Escape", "Catalogs                Migrated Files");
  k->send("Escape");
  expect_shown(*k, "Do you wish to exit?");
  k->send("y");
  screen = expect_shown(*k, "EXIT=");
  EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  k.reset();

  EXPECT_TRUE(slurp(c / "docs/letters/bank.txt") == bank);
  EXPECT_TRUE(slurp(c / "pictures/beach.pcx") == beach);
  const std::string dir = home.string() + "/";
  std::vector<kdbcheck::Violation> vs;
  std::string err;
  EXPECT_EQ(kdbcheck::check(dir, dir + "kestrane.dbd", vs, err), kdbcheck::kSound) << err;
  ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
  rCatFileType f{};
  ASSERT_EQ(DbRecordGetByKey("rCatFile", "acFileName", &f, "BEACH.PCX"), 0);
  EXPECT_EQ(+f.iNumTimesRetrieved, 1);
  EXPECT_EQ(+f.iNumOfDisks, 2);
  DbClose();
}

}  // namespace
