// The real kestrane binary under tmux on a demo home made by the same script as `make
// run`: the main screen, a setting changed in Setup that a restart shows, catalogs made,
// picked, described and deleted through the menu and found again after a restart, files
// tagged on the DOS files screen, and the end when the dictionary is missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tmux_session.h"

namespace {

class KestraneE2E : public ::testing::Test {
 protected:
  std::filesystem::path home;
  std::string build;

  void SetUp() override {
    if (!TmuxSession::available()) GTEST_SKIP() << "tmux is not installed";
    build = KESTRANE_BUILD_DIR;
    std::string source = KESTRANE_SOURCE_DIR;
    char tmpl[] = "/tmp/ke2eXXXXXX";
    std::filesystem::path scratch = mkdtemp(tmpl);
    home = scratch / "demo";
    std::string mk = "sh " + source + "/tools/mkdemo.sh " + build + " " + home.string() + " >/dev/null";
    ASSERT_EQ(std::system(mk.c_str()), 0);
  }
  void TearDown() override {
    if (!home.empty()) std::filesystem::remove_all(home.parent_path());
  }
  std::unique_ptr<TmuxSession> start() {
    return std::make_unique<TmuxSession>(
        "e2e", "sh -c 'KESTRANE_HOME=" + home.string() + " TERM=tmux-256color " + build +
                   "/kestrane; echo EXIT=\\$?; sleep 30'");
  }
};

TEST_F(KestraneE2E, MainScreenAndASettingThatSurvivesARestart) {
  auto k = start();
  std::string screen = k->wait_for("WARNING.");
  EXPECT_NE(screen.find("defaults being used."), std::string::npos) << screen;
  k->send("Enter");
  screen = k->wait_for("Catalogs                Migrated Files");
  EXPECT_NE(screen.find("Catalog:  ***"), std::string::npos) << screen;
  EXPECT_NE(screen.find("K E S T R A N E"), std::string::npos) << screen;
  EXPECT_NE(screen.find("A File Migration And Retrieval System"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Catalogs                Migrated Files          DOS Files"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" ESC=Quit│F1=Help│F10=Setup"), std::string::npos) << screen;
  EXPECT_NE(screen.find("■ KESTRANE ver 1.0                  ■"), std::string::npos) << screen;
  EXPECT_NE(screen.find("▀▀▀▀▀"), std::string::npos) << screen;

  // Setup: read-after-write verification on, written to disk.
  k->send("F10");
  screen = k->wait_for("Kestrane Setup");
  EXPECT_NE(screen.find("verification:N"), std::string::npos) << screen;
  for (int i = 0; i < 11; ++i) k->send("Tab");
  k->send("Y C-j");
  screen = k->wait_for("Write KESTRANE configuration to disk?");
  k->send("y");
  k->send("Escape");
  k->wait_for("Do you wish to exit?");
  k->send("y");
  screen = k->wait_for("EXIT=");
  EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Kb free"), std::string::npos) << screen;  // the terminal is back
  k.reset();

  EXPECT_EQ(std::filesystem::file_size(home / "kestrane.cfg"), 60u);
  k = start();
  screen = k->wait_for("Catalogs                Migrated Files");
  EXPECT_EQ(screen.find("WARNING."), std::string::npos) << screen;
  k->send("F10");
  screen = k->wait_for("Kestrane Setup");
  EXPECT_NE(screen.find("verification:Y"), std::string::npos) << screen;
  k->send("Escape");
  k->wait_for("Changes aborted");
  k->send("Escape");  // the notice
  k->send("Escape");  // the bar
  k->wait_for("Do you wish to exit?");
  k->send("y");
  EXPECT_NE(k->wait_for("EXIT=").find("EXIT=0"), std::string::npos);
}

// The list of catalogs on the screen: its top border from row 6, column 3, on the shaded
// background.
const std::string kCatalogList = "\u2591\u2591\u2591\u250C" + [] {
  std::string line;
  for (int i = 0; i < 24; ++i) line += "\u2500";
  return line;
}() + "\u2510";

TEST_F(KestraneE2E, CatalogsMadePickedDescribedAndDeletedThroughTheMenu) {
  auto k = start();
  k->wait_for("WARNING.");
  k->send("Enter");
  k->wait_for("Catalogs                Migrated Files");
  // Add two catalogs; each new one is current.
  for (const char* name : {"Letters", "Music"}) {
    k->send("Enter a");
    std::string screen = k->wait_for("Create Catalog");
    EXPECT_NE(screen.find("Floppy drive:A"), std::string::npos) << screen;
    k->send(std::string("-l ") + name);
    k->send("Tab");
    k->send(std::string("-l 'my ") + name + "'");
    k->send("C-j");
    screen = k->wait_for(std::string("Catalog: ") + name);
    EXPECT_EQ(screen.find("Create Catalog"), std::string::npos) << screen;
  }
  // Select Letters (the first in the list) and change its description.
  k->send("Enter s");
  std::string screen = k->wait_for(kCatalogList);
  EXPECT_NE(screen.find("Letters   Music"), std::string::npos) << screen;
  k->send("Enter");
  k->wait_for("Catalog: Letters");
  k->send("Enter u");
  screen = k->wait_for("Update Catalog Description");
  EXPECT_NE(screen.find("Catalog description:my Letters"), std::string::npos) << screen;
  k->send("End");
  k->send("-l ' and notes'");
  k->send("Enter");
  k->wait_for("Catalog: Letters");
  // Delete Music.
  k->send("Enter s");
  k->wait_for(kCatalogList);
  k->send("Right Enter");
  k->wait_for("Catalog: Music");
  k->send("Enter d");
  screen = k->wait_for("Are you sure you wish to delete Music ?");
  k->send("y");
  screen = k->wait_for("Press a key ...");
  EXPECT_NE(screen.find("Deleting catalog Music. Please wait ...Done."), std::string::npos) << screen;
  k->send("Enter");
  screen = k->wait_for("Catalog:  ***");
  k->send("Escape");
  k->wait_for("Do you wish to exit?");
  k->send("y");
  EXPECT_NE(k->wait_for("EXIT=").find("EXIT=0"), std::string::npos);
  k.reset();

  // After a restart Letters alone is listed, with its new description.
  k = start();
  k->wait_for("WARNING.");
  k->send("Enter");
  screen = k->wait_for("Catalogs                Migrated Files");
  EXPECT_NE(screen.find("Catalog:  ***"), std::string::npos) << screen;
  k->send("Enter s");
  screen = k->wait_for(kCatalogList);
  EXPECT_NE(screen.find("Letters"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Music"), std::string::npos) << screen;
  k->send("Enter");
  k->wait_for("Catalog: Letters");
  k->send("Enter u");
  screen = k->wait_for("Update Catalog Description");
  EXPECT_NE(screen.find("Catalog description:my Letters and notes"), std::string::npos) << screen;
  k->send("Escape");
  k->send("Escape");
  k->wait_for("Do you wish to exit?");
  k->send("y");
  EXPECT_NE(k->wait_for("EXIT=").find("EXIT=0"), std::string::npos);
}

// Select files: drive C:, down the tree to DOCS\LETTERS, two files tagged, the figures of
// the statistics window, the migration tag list, the tags cleared, and out again.
TEST_F(KestraneE2E, FilesTaggedOnTheDosFilesScreen) {
  auto bytes = [&](const char* rel) { return std::filesystem::file_size(home / "C" / rel); };
  const auto tagged = bytes("docs/letters/bank.txt") + bytes("docs/letters/landlord.txt");
  auto k = start();
  k->wait_for("WARNING.");
  k->send("Enter");
  k->wait_for("Catalogs                Migrated Files");
  k->send("Enter a");
  k->wait_for("Create Catalog");
  k->send("-l Work");
  k->send("C-j");
  k->wait_for("Catalog: Work");
  k->send("Right Right Enter s");
  std::string screen = k->wait_for("Please enter valid harddrive id: C");
  k->send("Enter");
  screen = k->wait_for("Match:");
  EXPECT_NE(screen.find("\\\u2500\u252C\u2500ARCHIVE"), std::string::npos) << screen;
  // Down from the root goes to the second directory of the root, Right to its first child.
  for (const char* key : {"Down", "Right", "Enter"}) k->send(key);
  screen = k->wait_for("C:\\DOCS\\LETTERS\\");
  // The file list reads one key at a time: wait for each to show.
  for (int i = 0; i < 2; ++i) {
    kclock::sleep_ms(200);
    k->send("Down");
  }
  kclock::sleep_ms(200);
  k->send("Space");
  k->wait_for("\u25BA" "BANK.TXT");
  k->send("Space");
  screen = k->wait_for("\u25BA" "LANDLORD.TXT");
  screen = k->wait_for("Files tagged:2 ");
  EXPECT_NE(screen.find("Total bytes :" + std::to_string(tagged) + " "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Drive bytes :" + std::to_string(tagged) + " "), std::string::npos) << screen;
  EXPECT_NE(screen.find("Drive Id   :C"), std::string::npos) << screen;
  k->send("F5");
  screen = k->wait_for("Migration Tag List");
  EXPECT_NE(screen.find("C:\\DOCS\\LETTERS\\BANK.TXT"), std::string::npos) << screen;
  EXPECT_NE(screen.find("C:\\DOCS\\LETTERS\\LANDLORD.TXT"), std::string::npos) << screen;
  k->send("Escape");
  kclock::sleep_ms(200);
  k->send("F2");
  k->wait_for("Please confirm. You wish to clear current tags?");
  k->send("y");
  screen = k->wait_for("Files tagged:0 ");
  EXPECT_EQ(screen.find("\u25BA"), std::string::npos) << screen;
  k->send("Escape");  // the file list
  k->wait_for("Dir size   :           ");
  k->send("Escape");  // the tree: nothing tagged, the screen ends
  screen = k->wait_for("DOS Files");
  k->send("Escape");
  k->wait_for("Do you wish to exit?");
  k->send("y");
  EXPECT_NE(k->wait_for("EXIT=").find("EXIT=0"), std::string::npos);
}

TEST_F(KestraneE2E, MissingDictionaryEndsWithStatusOne) {
  std::filesystem::remove(home / "kestrane.dbd");
  auto k = start();
  std::string screen = k->wait_for("can not be found");
  EXPECT_NE(screen.find("The Kestrane database file KESTRANE.DBD can not be found."), std::string::npos)
      << screen;
  k->send("Enter");
  screen = k->wait_for("EXIT=");
  EXPECT_NE(screen.find("EXIT=1"), std::string::npos) << screen;
}

}  // namespace
