// The real kestrane binary under tmux on a demo home: two of its files are migrated onto
// 360 KB diskettes (the picture spans two), the originals deleted; in the program the user
// tags both on the migrated files screen, presses F3, chooses Original and inserts the
// diskettes asked for; both files are back, byte for byte.
#include <gtest/gtest.h>

#include <signal.h>

#include <cctype>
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
#include "e2e_catalog.h"
#include "e2e_home.h"
#include "engine/dbtalk.h"
#include "migration/migdisk.h"
#include "migration/migwrite.h"
#include "platform/dos/dos.h"
#include "platform/term/headless.h"
#include "shell/config.h"
#include "shell/textwin/textwin.h"
#include "tool_run.h"

namespace {

using namespace e2e;

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RestoreE2E : public e2e::DemoHome {
 protected:
  void SetUp() override {
    DemoHome::SetUp();
    if (set_up_stopped()) return;
    setenv("KESTRANE_BUILD", build.c_str(), 1);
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

TEST_F(RestoreE2E, TwoFilesMigratedAndDeletedComeBackToTheirFolders) {
  migrate_two();
  const fs::path c = home / "C";
  const std::string bank = slurp(c / "docs/letters/bank.txt"), beach = slurp(c / "pictures/beach.pcx");
  ASSERT_EQ(beach.size(), 614400u);
  fs::remove(c / "docs/letters/bank.txt");
  fs::remove(c / "pictures/beach.pcx");

  auto k = start("restore");
  to_menu(*k);
  select_catalog(*k, "Letters");
  k->send("m");
  k->send("v");
  expect_shown(*k, "FILE STATISTICS");
  press_until(*k, "Enter", "Files tagged:1 ");
  press_until(*k, "Down", "File Name    :BEACH.PCX");
  press_until(*k, "Enter", "Files tagged:2 ");
  press_until(*k, "F3", "Specify target directory");
  k->send("o");
  // The plan comes first: the diskettes the run will ask for, and what it reads from each.
  std::string plan = expect_shown(*k, "Restore Plan");
  EXPECT_NE(plan.find("2 diskettes, 2 files,"), std::string::npos) << plan;
  EXPECT_LT(plan.find("1. 001-001"), plan.find("2. 001-002")) << plan;
  k->send("Enter");
  // The diskettes in the order asked for: 1 (both files start there), then 2.
  for (const char* disk : {"1", "2"}) {
    expect_shown(*k, std::string("archive disk #") + disk);
    insert(std::string("R") + disk);
    k->send("Enter");
  }
  std::string screen = expect_shown(*k, "File restoration complete");
  EXPECT_NE(screen.find("Target directory:C:\\PICTURES\\"), std::string::npos) << screen;
  press_until(*k, "Escape", kMenuBar);
  k->send("Escape");
  confirm_exit(*k);
  k.reset();

  EXPECT_TRUE(slurp(c / "docs/letters/bank.txt") == bank);
  EXPECT_TRUE(slurp(c / "pictures/beach.pcx") == beach);
  ASSERT_NO_FATAL_FAILURE(open_checked_catalog(home));
  rCatFileType f{};
  ASSERT_EQ(DbRecordGetByKey("rCatFile", "acFileName", &f, "BEACH.PCX"), 0);
  EXPECT_EQ(+f.iNumTimesRetrieved, 1);
  EXPECT_EQ(+f.iNumOfDisks, 2);
  DbClose();
}

// Killed while it asks for the second diskette of a file it restores over an older one:
// the older file is whole under its name (the first diskette's part went to a scratch
// copy), the file verified before it is in its place, and the next start names the
// scratch copy left behind, once.
TEST_F(RestoreE2E, KilledMidFileTheOldFileStaysAndTheNextStartNamesTheLeftover) {
  migrate_two();
  const fs::path c = home / "C";
  const std::string bank = slurp(c / "docs/letters/bank.txt");
  const std::string older = "an older picture";
  { std::ofstream(c / "pictures/Beach.pcx", std::ios::binary) << older; }
  fs::remove(c / "pictures/beach.pcx");
  { std::ofstream(c / "docs/letters/bank.txt", std::ios::binary) << "an older letter"; }

  auto k = start("killed");
  to_menu(*k);
  select_catalog(*k, "Letters");
  k->send("m");
  k->send("v");
  expect_shown(*k, "FILE STATISTICS");
  press_until(*k, "Enter", "Files tagged:1 ");
  press_until(*k, "Down", "File Name    :BEACH.PCX");
  press_until(*k, "Enter", "Files tagged:2 ");
  press_until(*k, "F3", "Specify target directory");
  k->send("o");
  expect_shown(*k, "Restore Plan");
  k->send("Enter");
  expect_shown(*k, "BANK.TXT exists on harddrive");
  k->send("Enter");
  expect_shown(*k, "archive disk #1");
  insert("R1");
  k->send("Enter");
  expect_shown(*k, "BEACH.PCX exists on harddrive");
  k->send("Enter");
  expect_shown(*k, "archive disk #2");
  // The program is the shell's child in the pane: killed by its id.
  std::string shell = k->query("#{pane_pid}");
  std::ifstream kids("/proc/" + shell + "/task/" + shell + "/children");
  long pid = 0;
  kids >> pid;
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
  expect_shown(*k, "EXIT=137");
  k.reset();

  EXPECT_EQ(slurp(c / "pictures/Beach.pcx"), older);
  EXPECT_TRUE(slurp(c / "docs/letters/bank.txt") == bank) << "verified before the second diskette was asked for";
  std::vector<std::string> scratch;
  for (const auto& e : fs::directory_iterator(c / "pictures"))
    if (e.path().extension() == ".$$$") scratch.push_back(e.path().filename().string());
  ASSERT_EQ(scratch.size(), 1u);
  std::string name = scratch[0];
  for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  k = start("after");
  expect_shown(*k, "WARNING.");
  k->send("Enter");
  std::string notice = expect_shown(*k, "A restore was cut short");
  EXPECT_NE(notice.find("C:\\PICTURES\\" + name), std::string::npos) << notice;
  EXPECT_NE(notice.find("an unfinished copy"), std::string::npos) << notice;
  k->send("Enter");
  expect_shown(*k, kMenuBar);
  k->send("Escape");
  confirm_exit(*k);
  k.reset();

  // Told once.
  k = start("again");
  to_menu(*k);
  EXPECT_EQ(k->capture().find("cut short"), std::string::npos);
  k->send("Escape");
  confirm_exit(*k);
}

}  // namespace
