// The DOS files screen: the drive prompt and its refusals, the tree and the file list, the
// abort question, the tag list views and clearing the tags, and every way out.
#include <cstring>
#include <string>

#include "catalog/catalog.h"
#include "catalog/schema.h"
#include "dosfiles/dosscreen.h"
#include "dosfiles/dosstats.h"
#include "dosfiles/dostags.h"
#include "dosfiles/tree_fixture.h"
#include "shell/helpcat.h"
#include "shell/hotkeys.h"
#include "shell/textwin/whelp.h"

namespace {

bool on_screen(const char* text) { return headless::find(text).first != -1; }

// One step a key: the file list drops type-ahead before each key it reads.
void each(std::initializer_list<uint16_t> keys) {
  for (uint16_t k : keys) headless::then([k] { headless::key(k); });
}

class ScreenTest : public TreeTest {
 protected:
  _onkey_t* outer_keys = nullptr;

  void SetUp() override {
    TreeTest::SetUp();
    fCatalogPicked = 1;
    rCatalog = rCatalogType{};
    std::strcpy(rCatalog.acCatName, "WORK");
    rCatalog.cMigFloppyId = 'A';
    rCatalog.iMigFloppyId = 0;
    iCurDrive = 0;
    // The hot keys the program's top gives the screen (F1 and those of later work aside).
    ASSERT_EQ(setonkey(key::F2, PromptAndClearDOSTags, 0), 0);
    ASSERT_EQ(setonkey(key::F5, ShowTagList, 0), 0);
    ASSERT_EQ(setonkey(key::F6, ShowCompressTagList, 0), 0);
    DosFileKeys = chgonkey(nullptr);
    // A table of the caller's (the main menu's, in the program), with a key of its own.
    ASSERT_EQ(setonkey(key::F9, +[] {}, 0), 0);
    outer_keys = chgonkey(nullptr);
    chgonkey(outer_keys);
  }
  void TearDown() override {
    ClearDOSTags();
    fCatalogPicked = 0;
    chgonkey(nullptr);
    freonkey(outer_keys);
    TreeTest::TearDown();
  }
  // Tags a file of the list directly, for or not for compression.
  static void tag(const std::string& dir, const std::string& name, bool compress) {
    fTaggingForCompress = compress ? 1 : 0;
    std::string line = " " + name;
    ASSERT_EQ(AddDosFileToList(dir.c_str(), line.data()), kTagDone);
    fTaggingForCompress = 0;
  }
  static void expect_left_cleanly(_onkey_t* keys) {
    EXPECT_EQ(winfo.total, 0) << headless::dump();
    EXPECT_EQ(pBeginDosFiles, nullptr);
    EXPECT_EQ(fFilesTagged, 0);
    EXPECT_EQ(kbinfo.onkey, keys);
    EXPECT_EQ(winFilesStats, 0);
  }
};

TEST_F(ScreenTest, NoCatalogNothingOpens) {
  fCatalogPicked = 0;
  headless::then([] {
    EXPECT_TRUE(on_screen("You need to select a catalog before you")) << headless::dump();
    headless::key(key::Enter);
  });
  TagDosFiles();
  EXPECT_EQ(winfo.total, 0);
}

// Walk to a folder, tag two files, see the figures and the tag list, clear, leave.
TEST_F(ScreenTest, TagShowClearAndLeave) {
  dirs({"SRC"});
  file("DOCS/A.TXT", "12345");
  file("DOCS/B.TXT", "1234567");
  headless::then([] {
    EXPECT_TRUE(on_screen("Please enter valid harddrive id:")) << headless::dump();
    EXPECT_EQ(whelpcurr(), help::HardDiskDrive);
    EXPECT_EQ(headless::text(21, 36, 1), "C");  // the drive offered
    headless::key(key::Enter);  // the current drive, C:
  });
  headless::then([] {
    // Background, legend, statistics and the tree of C:.
    EXPECT_EQ(headless::line(24), " F1=Help\u2502F2=Clear\u2502F3=Migrate\u2502F4=Compress\u2502"
                                  "F5=Tag List\u2502F6=Compress List\u2502F7=Delete ");
    EXPECT_EQ(headless::attr(24, 0), 0x63);
    EXPECT_EQ(headless::text(21, 0, 13), "Files tagged:");
    EXPECT_EQ(headless::text(21, 36, 1), "C");
    EXPECT_EQ(headless::text(6, 1, 8), "\\\u2500\u252C\u2500DOCS");
    headless::keys({key::Right, key::Enter});
  });
  headless::then([] {
    EXPECT_EQ(whelpcurr(), help::FileList);
    EXPECT_TRUE(on_screen("A.TXT")) << headless::dump();
    headless::key(key::Down);
  });
  each({key::Down, key::Space, key::Space});
  headless::then([] {
    EXPECT_EQ(headless::text(21, 13, 6), "2     ");
    EXPECT_EQ(headless::text(22, 13, 10), "12        ");
    EXPECT_EQ(headless::text(23, 13, 10), "12        ");
    EXPECT_EQ(headless::text(23, 36, 10), "12        ");  // the listed directory's size
    headless::key(key::F5);
  });
  headless::then([] {
    EXPECT_TRUE(on_screen("Migration Tag List")) << headless::dump();
    EXPECT_TRUE(on_screen("C:\\DOCS\\A.TXT"));
    EXPECT_TRUE(on_screen("C:\\DOCS\\B.TXT"));
    EXPECT_EQ(whelpcurr(), help::MigrationTagList);
    headless::key(key::Esc);
  });
  headless::then([] {
    EXPECT_FALSE(on_screen("Migration Tag List"));
    headless::key(key::F2);
  });
  headless::then([] {
    EXPECT_TRUE(on_screen("Please confirm. You wish to clear current tags?")) << headless::dump();
    headless::type("y");
  });
  headless::then([] {
    EXPECT_EQ(pBeginDosFiles, nullptr);
    EXPECT_EQ(headless::text(21, 13, 6), "0     ");
    headless::key(key::Esc);  // back to the tree
  });
  headless::then([] {
    EXPECT_EQ(whelpcurr(), help::DirectoryTree);
    EXPECT_EQ(headless::text(23, 36, 10), "          ");  // Dir size blanked
    headless::key(key::Esc);  // no tags: the screen ends at once
  });
  whelpcat(help::SelectFiles);
  TagDosFiles();
  expect_left_cleanly(outer_keys);
  EXPECT_EQ(whelpcurr(), help::SelectFiles);
  // The tree stays held for the next visit.
  EXPECT_EQ(fDirsRead, 1);
  EXPECT_EQ(iCurDrive, 3);
}

TEST_F(ScreenTest, EscWithTagsAsksAndNoGoesBackToTheTree) {
  file("DOCS/A.TXT", "12345");
  int asked = 0;
  headless::then([] { headless::key(key::Enter); });  // drive C:
  headless::then([] { headless::keys({key::Right, key::Enter}); });
  each({key::Down, key::Down, key::Enter, key::Esc});
  headless::then([] {
    ASSERT_EQ(iNumOfFilesTagged, 1);
    headless::key(key::Esc);
  });
  headless::then([&] {
    asked += on_screen("Do you wish to abort this migration?");
    headless::type("n");
  });
  headless::then([] {
    EXPECT_TRUE(on_screen("Match:")) << headless::dump();
    EXPECT_EQ(iNumOfFilesTagged, 1);
    headless::key(key::Esc);
  });
  headless::then([&] {
    asked += on_screen("Do you wish to abort this migration?");
    headless::key(key::Enter);  // Yes is offered first
  });
  TagDosFiles();
  EXPECT_EQ(asked, 2);
  expect_left_cleanly(outer_keys);
}

TEST_F(ScreenTest, AltDErasesTheTreeAndAsksForTheDrive) {
  dirs({"A"});
  int prompts = 0;
  headless::then([&] {
    prompts += on_screen("Please enter valid harddrive id:");
    headless::key(key::Enter);
  });
  headless::then([] { headless::key(key::AltD); });
  headless::then([&] {
    prompts += on_screen("Please enter valid harddrive id:");
    EXPECT_EQ(headless::ch(6, 1), 0xB0) << headless::dump();  // the tree is gone
    EXPECT_EQ(headless::ch(20, 0), 0xB0);                    // and its status row
    EXPECT_EQ(headless::text(21, 0, 13), "Files tagged:");    // the statistics stay
    headless::key(key::Esc);
  });
  TagDosFiles();
  EXPECT_EQ(prompts, 2);
  EXPECT_EQ(fDirsRead, 0);
  expect_left_cleanly(outer_keys);
}

TEST_F(ScreenTest, DriveWithoutFoldersListsTheRootThenAsksForTheDrive) {
  file("ONE.TXT");
  int prompts = 0;
  auto prompt = [&] {
    prompts += on_screen("Please enter valid harddrive id:");
    headless::key(key::Enter);
  };
  headless::then(prompt);
  headless::then([] {
    EXPECT_FALSE(on_screen("Match:"));  // no tree window
    EXPECT_TRUE(on_screen("ONE.TXT")) << headless::dump();
    headless::key(key::Esc);
  });
  headless::then([&] {
    prompts += on_screen("Please enter valid harddrive id:");
    headless::key(key::Esc);  // leaves the screen
  });
  TagDosFiles();
  EXPECT_EQ(prompts, 2);
  EXPECT_EQ(fDirsRead, 0);
  expect_left_cleanly(outer_keys);
}

// The file list's failures are said plainly: an empty drive, a directory removed since its
// tree was read.
TEST_F(ScreenTest, FileListFailuresAreShown) {
  headless::then([] { headless::key(key::Enter); });
  headless::then([] {
    EXPECT_TRUE(on_screen("There is nothing to list in")) << headless::dump();
    EXPECT_TRUE(on_screen("C:\\*.*"));
    headless::key(key::Enter);
  });
  headless::then([] { headless::key(key::Esc); });  // the drive prompt again: leave
  TagDosFiles();
  expect_left_cleanly(outer_keys);

  dirs({"GONE"});
  headless::then([] { headless::key(key::Enter); });
  headless::then([this] {
    std::filesystem::remove_all(home + "C/GONE");
    headless::keys({key::Right, key::Enter});
  });
  headless::then([] {
    EXPECT_TRUE(on_screen("Unable to read directory")) << headless::dump();
    headless::key(key::Enter);
  });
  headless::then([] {
    EXPECT_TRUE(on_screen("Match:")) << headless::dump();  // back in the tree
    headless::key(key::Esc);
  });
  TagDosFiles();
  expect_left_cleanly(outer_keys);
}

// The catalog's floppy (A:) is never the drive: not typed, not offered, not a held tree.
TEST_F(ScreenTest, MigrationFloppyIsRefusedEveryWay) {
  auto letter = [] { return headless::text(12, 54, 1); };
  // Typed: refused, the drive shown stays.
  headless::then([&] {
    EXPECT_EQ(letter(), "C") << headless::dump();
    headless::type("a");
  });
  headless::then([] {
    EXPECT_TRUE(on_screen("That drive is your migration floppy drive")) << headless::dump();
    headless::key(key::Enter);
  });
  headless::then([&] {
    EXPECT_EQ(letter(), "C");
    headless::key(key::Enter);
  });
  int drive = 0;
  EXPECT_EQ(PromptForDrive(&drive), 1);
  EXPECT_EQ(drive, 3);

  // Offered: the current DOS drive is A:, so nothing is offered and Enter is refused.
  dos::setdisk(0);
  headless::then([&] {
    EXPECT_EQ(letter(), " ") << headless::dump();
    headless::key(key::Enter);
  });
  headless::then([&] {
    EXPECT_EQ(letter(), " ");
    EXPECT_FALSE(headless::beeps().empty());
    headless::type("c");
  });
  headless::then([&] {
    EXPECT_EQ(letter(), "C");
    headless::key(key::Enter);
  });
  drive = 0;
  EXPECT_EQ(PromptForDrive(&drive), 1);
  EXPECT_EQ(drive, 3);
  dos::setdisk(2);

  // Held: a tree of A: read before this catalog is forgotten; the prompt comes first.
  iCurDrive = 1;
  ASSERT_EQ(GetDirNames(1), 0);
  ASSERT_EQ(CreateDirDisplay(), 1);
  ASSERT_EQ(fDirsRead, 1);
  headless::then([] {
    EXPECT_TRUE(on_screen("Please enter valid harddrive id:")) << headless::dump();
    headless::key(key::Esc);
  });
  TagDosFiles();
  EXPECT_EQ(fDirsRead, 0);
  expect_left_cleanly(outer_keys);
  char path[kDirPathLen];
  iCurDrive = 1;
  ASSERT_EQ(GetDirNames(1), 0);
  ASSERT_EQ(CreateDirDisplay(), 1);
  headless::then([] {
    EXPECT_TRUE(on_screen("Please enter valid harddrive id:")) << headless::dump();
    headless::key(key::Esc);
  });
  PromptForPath(path);
  EXPECT_STREQ(path, "");
  EXPECT_EQ(fDirsRead, 0);
}

TEST_F(ScreenTest, DrivePromptKeys) {
  struct Case {
    const char* typed;
    const char* message;  // shown, then dismissed
    int drive;            // taken on Enter
  } cases[] = {
      {"7", "Unreadable drive ...!", 3},
      {"#", "Unreadable drive ...!", 3},
      {"q", "Unreadable drive ...!", 3},  // no Q: in the drive table
      {"B", "Unreadable drive ...!", 3},  // B: is an empty slot
      {"c", nullptr, 3},
  };
  for (const auto& c : cases) {
    headless::then([&] { headless::type(c.typed); });
    if (c.message)
      headless::then([&] {
        EXPECT_TRUE(on_screen(c.message)) << c.typed << "\n" << headless::dump();
        headless::key(key::Enter);
      });
    headless::then([] { headless::keys({key::Up, key::F9, key::Enter}); });
    int drive = 3;
    EXPECT_EQ(PromptForDrive(&drive), 1) << c.typed;
    EXPECT_EQ(drive, c.drive) << c.typed;
  }
  headless::then([] { headless::type("c\x1b"); });
  int drive = 3;
  EXPECT_EQ(PromptForDrive(&drive), 0);
  EXPECT_EQ(drive, 3);
}

TEST_F(ScreenTest, PromptForPathGivesTheDirectoryWithItsBackslash) {
  dirs({"A/A1"});
  char path[kDirPathLen];
  headless::then([] { headless::key(key::Enter); });
  headless::then([] { headless::keys({key::Right, key::Right, key::Enter}); });
  PromptForPath(path);
  EXPECT_STREQ(path, "C:\\A\\A1\\");
  EXPECT_EQ(winfo.total, 0);
  // The tree is held: no drive prompt the second time; the root; then Esc.
  headless::then([] { headless::key(key::Enter); });
  PromptForPath(path);
  EXPECT_STREQ(path, "C:\\");
  headless::then([] { headless::key(key::Esc); });
  PromptForPath(path);
  EXPECT_STREQ(path, "");
}

TEST_F(ScreenTest, TagListViews) {
  struct Case {
    int migration, compress;  // entries of each list
    void (*view)();
    const char* notice;       // shown first, or null
    size_t listed;            // entries in the list shown, 0 none
  } cases[] = {
      {0, 3, ShowTagList, "No tagged files ...", 0},
      {3, 0, ShowCompressTagList, "No tagged files in compress list ...", 0},
      {2, 3, ShowCompressTagList, nullptr, 3},
      {499, 0, ShowTagList, nullptr, 499},
      {600, 1, ShowTagList, "This list limited to 500 files", 499},
  };
  for (const auto& c : cases) {
    ClearDOSTags();
    for (int i = 0; i < c.migration + c.compress; ++i) {
      char name[24];
      std::snprintf(name, sizeof name, "F%04d.TXT", i);
      tag("C:\\TAGS\\", name, i >= c.migration);
    }
    size_t listed = 0;
    if (c.notice)
      headless::then([&] {
        EXPECT_TRUE(on_screen(c.notice)) << headless::dump();
        headless::key(key::Enter);
      });
    if (c.listed)
      headless::then([&] {
        const char* title = c.view == ShowTagList ? "Migration Tag List" : "Compression Tag List";
        EXPECT_TRUE(on_screen(title)) << headless::dump();
        EXPECT_FALSE(on_screen("This list limited"));
        EXPECT_EQ(whelpcurr(), c.view == ShowTagList ? help::MigrationTagList : help::CompressionTagList);
        // The last entry shown is the 499th of its list at most.
        headless::key(key::End);
      });
    if (c.listed)
      headless::then([&] {
        char last[24];
        std::snprintf(last, sizeof last, "F%04d.TXT",
                      (c.view == ShowTagList ? 0 : c.migration) + static_cast<int>(c.listed) - 1);
        listed = on_screen(last) ? c.listed : 0;
        char next[24];
        std::snprintf(next, sizeof next, "F%04d.TXT", c.migration + static_cast<int>(c.listed));
        if (c.view == ShowTagList) {
          EXPECT_FALSE(on_screen(next)) << headless::dump();
        }
        headless::key(key::Esc);
      });
    headless::clear_beeps();
    c.view();
    EXPECT_EQ(listed, c.listed) << c.migration << "/" << c.compress;
    EXPECT_EQ(headless::beeps().empty(), c.notice == nullptr) << c.migration << "/" << c.compress;
    EXPECT_EQ(winfo.total, 0);
  }
}

TEST_F(ScreenTest, ClearTagsWithoutTagsSaysSo) {
  headless::then([] {
    EXPECT_TRUE(on_screen("You do not have any files tagged")) << headless::dump();
    headless::key(key::Enter);
  });
  PromptAndClearDOSTags();
  tag("C:\\", "A.TXT", false);
  headless::then([] {
    EXPECT_TRUE(on_screen("Please confirm. You wish to clear current tags?")) << headless::dump();
    headless::key(key::Enter);  // No is offered first
  });
  PromptAndClearDOSTags();
  EXPECT_EQ(iNumOfFilesTagged, 1);
}

}  // namespace
