// F7: deleting every tagged DOS file after one confirmation; a read-only file refused as
// DOS refuses it, with the choice to go on or stop.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "dosfiles/dosscreen.h"
#include "migration/dosrun_fixture.h"
#include "migration/dostagged.h"
#include "shell/hotkeys.h"
#include "shell/textwin/textwin.h"

namespace {

// find gives -1 as its first coordinate when the text is nowhere on the screen.
bool on_screen(const char* text) { return headless::find(text).first != -1; }

// Queues one step to be played while the code under test waits for a key, so calls must come
// before that code runs and in the order its questions appear. The question is copied into the
// step, but key is held as a bare pointer and must still be valid when the step plays; string
// literals are.
void answer(const char* question, const char* key) {
  std::string q = question;
  headless::then([q, key] {
    EXPECT_TRUE(on_screen(q.c_str())) << q << "\n" << headless::dump();
    headless::type(key);
  });
}

class DeleteTaggedTest : public DosRunTest {
 protected:
  // ONE (migration list), TWO (read-only, migration list), THREE (compression list).
  void three_tagged() {
    file("DATA/ONE.TXT", 10);
    file("DATA/TWO.TXT", 20);
    file("DATA/THREE.TXT", 30);
    // Made read-only only after its contents are written. The sizes 10, 20 and 30 differ so that a
    // byte total shows which files are still counted.
    chmod((home + "C/DATA/TWO.TXT").c_str(), 0444);
    tag("C:\\DATA\\", "ONE.TXT", false);
    tag("C:\\DATA\\", "TWO.TXT", false);
    tag("C:\\DATA\\", "THREE.TXT", true);
  }
};

TEST_F(DeleteTaggedTest, NothingTaggedNothingDone) {
  answer("No files tagged", "\r");
  DeleteDosTaggedFiles();
  EXPECT_EQ(kbmhit(), 0) << "no refresh key";
  EXPECT_EQ(winfo.total, 0);
}

TEST_F(DeleteTaggedTest, NoOrEscAtTheQuestionDeletesNothing) {
  three_tagged();
  const auto before = tags();
  // Neither key deletes anything, so one set of files and tags serves both passes.
  for (const char* key : {"n", "\x1b"}) {
    answer("You wish to delete all the tagged files?", key);
    DeleteDosTaggedFiles();
    EXPECT_EQ(tags(), before) << key;
    for (const char* f : {"DATA/ONE.TXT", "DATA/TWO.TXT", "DATA/THREE.TXT"}) EXPECT_TRUE(host_exists(f)) << f;
  }
}

TEST_F(DeleteTaggedTest, AReadOnlyFileIsRefusedAndTheUserDecides) {
  struct Case {
    const char* go_on;
    bool third_deleted;
    std::vector<std::string> left;  // the tag list afterwards
  };
  // TWO.TXT is refused in both cases and loses its tag all the same. With y the run goes on to
  // THREE.TXT and the list ends empty; with n it stops there, and THREE.TXT keeps both its tag and
  // its place in the compression list.
  const Case cases[] = {{"y", true, {}}, {"n", false, {"C:\\DATA\\THREE.TXT (c)"}}};
  for (const Case& c : cases) {
    ClearDOSTags();
    three_tagged();
    answer("Please verify.", "y");
    // The report comes between the confirmation and the question about going on, so its step must
    // be queued between those two.
    headless::then([] {
      EXPECT_TRUE(on_screen("C:\\DATA\\TWO.TXT")) << "the report names the file\n" << headless::dump();
      EXPECT_TRUE(on_screen("13: ")) << "the DOS error: EACCES";
      headless::type("\r");
    });
    answer("Do you wish to continue deleting files?", c.go_on);
    DeleteDosTaggedFiles();
    EXPECT_FALSE(host_exists("DATA/ONE.TXT")) << c.go_on;
    EXPECT_TRUE(host_exists("DATA/TWO.TXT")) << "read-only stays";
    EXPECT_EQ(host_exists("DATA/THREE.TXT"), !c.third_deleted) << c.go_on;
    EXPECT_EQ(tags(), c.left) << c.go_on;
    EXPECT_EQ(iNumOfFilesTagged, static_cast<int>(c.left.size()));
    // After n only THREE.TXT is still tagged, hence its 30 bytes: the 10 of the deleted file and
    // the 20 of the refused one are both taken off.
    EXPECT_EQ(lTaggedBytes, c.third_deleted ? 0u : 30u);
    EXPECT_EQ(winfo.total, 0);
  }
}

// The last file refused: reported by name, with no question about going on.
TEST_F(DeleteTaggedTest, AFailureAtTheLastFileAsksNothingMore) {
  file("DATA/ONE.TXT", 10);
  file("DATA/TWO.TXT", 20);
  chmod((home + "C/DATA/TWO.TXT").c_str(), 0444);
  tag("C:\\DATA\\", "ONE.TXT", false);
  tag("C:\\DATA\\", "TWO.TXT", false);
  answer("Please verify.", "y");
  // TWO.TXT ends the list, so Enter at this report is the last key supplied; no step is queued for
  // a further question.
  answer("C:\\DATA\\TWO.TXT", "\r");
  DeleteDosTaggedFiles();
  EXPECT_FALSE(host_exists("DATA/ONE.TXT"));
  EXPECT_TRUE(host_exists("DATA/TWO.TXT"));
  EXPECT_TRUE(tags().empty());
  EXPECT_EQ(winfo.total, 0);
}

TEST_F(DeleteTaggedTest, TaggingHelpersNeverToggleTheWrongWay) {
  file("A.TXT", 3);
  EXPECT_EQ(TagDosFile("C:\\A.TXT"), kTagDone);
  EXPECT_EQ(TagDosFile("C:\\A.TXT"), kTagDone) << "tagging a tagged file keeps it";
  EXPECT_EQ(tags(), std::vector<std::string>{"C:\\A.TXT"});
  UntagDosFile("C:\\A.TXT");
  UntagDosFile("C:\\A.TXT");
  EXPECT_TRUE(tags().empty()) << "untagging an untagged file does not tag it";
  // A name without a directory part is refused and reported through the return value.
  EXPECT_EQ(TagDosFile("NODIR"), kTagRefused);
}

// From the DOS files screen's file list: the list is rebuilt without the deleted files.
TEST_F(DeleteTaggedTest, FromTheFileListTheListIsRebuilt) {
  std::filesystem::create_directories(home + "C/SUB");
  file("A.TXT", 1);
  file("B.TXT", 2);
  file("C.TXT", 3);
  fCatalogPicked = 1;
  rCatalog = rCatalogType{};
  std::strcpy(rCatalog.acCatName, "WORK");
  rCatalog.cMigFloppyId = 'A';
  ASSERT_EQ(setonkey(key::F7, DeleteDosTaggedFiles, 0), 0);
  // F7 must be set first: chgonkey then takes the whole active key list away and returns it, and
  // DosFileKeys keeps it for the file list, where F7 is pressed below.
  DosFileKeys = chgonkey(nullptr);
  // One step a key: the file list drops type-ahead before each key it reads.
  for (uint16_t k : {key::Enter, key::Enter, key::Down, key::Space, key::Space})
    headless::then([k] { headless::key(k); });
  headless::then([] {
    // The two Space keys have tagged A.TXT and B.TXT. The blank after the digit rules out a longer
    // number.
    EXPECT_EQ(headless::text(21, 13, 2), "2 ") << headless::dump();
    EXPECT_TRUE(on_screen("A.TXT") && on_screen("B.TXT"));
    headless::key(key::F7);
  });
  answer("You wish to delete all the tagged files?", "y");
  headless::then([] {
    EXPECT_FALSE(on_screen("A.TXT")) << headless::dump();
    EXPECT_FALSE(on_screen("B.TXT"));
    EXPECT_TRUE(on_screen("C.TXT"));
    EXPECT_EQ(headless::text(21, 13, 2), "0 ");
    headless::key(key::Esc);
  });
  // A second Esc, after the one that leaves the file list, ends the screen so that TagDosFiles
  // returns.
  headless::then([] { headless::key(key::Esc); });
  TagDosFiles();
  EXPECT_FALSE(host_exists("A.TXT"));
  EXPECT_FALSE(host_exists("B.TXT"));
  EXPECT_TRUE(host_exists("C.TXT"));
  EXPECT_EQ(winfo.total, 0);
  // The flag is a global and outlives this test, so the setting made above is undone.
  fCatalogPicked = 0;
}

}  // namespace
