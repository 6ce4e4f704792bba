// The DOS files screen's file list: its lines, the tag column from the tag list, tagging
// through keys, the refresh after clearing the tags, the directory size and the errors.
#include <cstring>
#include <string>

#include "dosfiles/dosfilelist.h"
#include "dosfiles/dosstats.h"
#include "dosfiles/dostags.h"
#include "picklist/pick_fixture.h"
#include "shell/textwin/textwin.h"

namespace {

// The DOS layout: years since 1980 from bit 9, month from bit 5, day below. 5 January 1995 is 15 *
// 512 + 32 + 5 = 7717.
constexpr unsigned pack_date(unsigned y, unsigned m, unsigned d) { return ((y - 1980) << 9) | (m << 5) | d; }
// Hours from bit 11 and minutes from bit 5, with the seconds left at 0: 14:07 is 28672 + 224 =
// 28896.
constexpr unsigned pack_time(unsigned h, unsigned m) { return (h << 11) | (m << 5); }

// Builds the record a DOS directory search would return, so line formatting can be tested without
// files on disk.
dos::ffblk entry(const char* name, long size, unsigned date, unsigned time, int attrib = dos::FA_ARCH) {
  dos::ffblk ff{};
  std::snprintf(ff.ff_name, sizeof ff.ff_name, "%s", name);
  ff.ff_fsize = size;
  ff.ff_fdate = date;
  ff.ff_ftime = time;
  ff.ff_attrib = static_cast<unsigned char>(attrib);
  return ff;
}

constexpr int kWin = 0x1F, kBar = 0x70, kBord = 0x1E;

// Runs the list until it closes, so the key steps must be queued with headless::then before this
// call. The outcome is read from winfo.werrno afterwards.
void file_list(const char* filespec) {
  ShowFilesForTagging(2, 10, 19, 60, BT_SINGLE, kBord, kWin, kBar, 1, filespec, nullptr);
}

// Starts each test on C: with no tags, so a mark seen in the list was made by that test.
class FileListTest : public PickTest {
 protected:
  void SetUp() override {
    PickTest::SetUp();
    pfnDosTagsChanged = nullptr;
    ClearDOSTags();
    iCurDrive = 3;
    iUnitSize = 512;
  }
  void TearDown() override {
    // Tests that open the statistics window leave closing it to this line, which also runs after
    // those that never opened one.
    CloseDOSStatsWindow();
    ClearDOSTags();
    PickTest::TearDown();
  }
};

}  // namespace

// A file line keeps column 0 for the tag, the name from 1, the time from 14, the date from 21 and
// the size from 30. A directory line has no tag column, so its fields sit one column further left.
// Midnight is written 00:00a, noon 12:00p.
TEST(DosFileLines, Columns) {
  struct Case {
    dos::ffblk ff;
    bool dir;
    std::string expect;
  };
  const Case cases[] = {
      {entry("A.TXT", 1234, pack_date(1995, 1, 5), pack_time(14, 7)), false,
       " A.TXT        02:07p 01-05-95 1234"},
      {entry("NEW.DOC", 7, pack_date(2026, 12, 24), pack_time(9, 30)), false,
       " NEW.DOC      09:30a 12-24-26 7"},
      {entry("MAX.BIN", 4294967295L, pack_date(2000, 2, 29), pack_time(0, 0)), false,
       " MAX.BIN      00:00a 02-29-00 4294967295"},
      {entry("PROJECTS.OLD", 0, pack_date(1995, 1, 5), pack_time(12, 0), dos::FA_DIREC), true,
       "PROJECTS.OLD\\12:00p 01-05-95 <DIR>"},
  };
  for (const Case& c : cases) {
    std::string line = c.dir ? DosDirLine(c.ff) : DosFileLine(c.ff);
    EXPECT_EQ(line, c.expect);
    if (c.dir) {
      EXPECT_EQ(line[29], '<') << "the directory mark the letter jump reads";
    }
  }
  // 30 columns before the size and ten digits for 4294967295.
  EXPECT_EQ(DosFileLine(cases[2].ff).size(), 40u) << "the widest 32-bit size, whole";
}

TEST_F(FileListTest, TagsWithKeysAndShowsTheMarksFromTheTagList) {
  file("DOCS/A.TXT", 1234);
  file("DOCS/B.TXT", 10);
  file("DOCS/OLD/C.TXT", 1);
  // Fixes the date and time so that the whole line can be compared.
  stamp("C:\\DOCS\\A.TXT", pack_date(1995, 1, 5), pack_time(14, 7));
  ASSERT_NE(OpenDOSStatsWindow(), 0);
  headless::then([] {
    auto [r, c] = headless::find("A.TXT");
    ASSERT_GE(r, 0) << headless::dump();
    EXPECT_EQ(headless::text(r, c, 34), "A.TXT        02:07p 01-05-95 1234 ");
    auto d = headless::find("OLD\\");
    EXPECT_EQ(d.second, c) << "file and directory names line up";
    // 1234 + 10: the files of the listed folder alone, without the byte in OLD.
    EXPECT_EQ(headless::text(23, 36, 10), "1244      ") << "Dir size";
    // The letter moves the bar to A.TXT and Enter tags it in the next step. The two go in separate
    // steps because the list throws away keys already waiting when it reads one.
    headless::type("a");
  });
  headless::then([] { headless::key(key::Enter); });
  headless::then([] {
    auto [r, c] = headless::find("A.TXT");
    // The mark stands in the column just before the name.
    EXPECT_EQ(headless::ch(r, c - 1), 0x10);
    ASSERT_NE(pBeginDosFiles, nullptr);
    EXPECT_STREQ(pBeginDosFiles->acPathFilename, "C:\\DOCS\\A.TXT");
    EXPECT_EQ(headless::text(21, 13, 6), "1     ");
    headless::type("o");  // down into OLD and back: the mark is read from the list again
  });
  headless::then([] { headless::key(key::Enter); });
  headless::then([] {
    EXPECT_NE(headless::find("C.TXT").first, -1);
    // The bar starts on the parent entry here, so Enter leads back to DOCS, whose lines are built
    // anew with marks looked up in the tag list.
    headless::key(key::Enter);  // "..\"
  });
  headless::then([] {
    auto [r, c] = headless::find("A.TXT");
    EXPECT_EQ(headless::ch(r, c - 1), 0x10) << headless::dump();
    auto b = headless::find("B.TXT");
    EXPECT_EQ(headless::ch(b.first, b.second - 1), ' ');
    ClearDOSTags();  // as a hot key would while the list is up: the list is rebuilt
  });
  headless::then([] {
    auto [r, c] = headless::find("A.TXT");
    EXPECT_EQ(headless::ch(r, c - 1), ' ') << "no marks after clearing";
    headless::key(key::Esc);
  });
  // The steps queued above run inside this call; the checks below see the state after Esc.
  file_list("C:\\DOCS\\*.*");
  EXPECT_EQ(winfo.werrno, W_ESCPRESS);
  EXPECT_EQ(winPickStr, 0);
  EXPECT_EQ(headless::text(23, 36, 10), "          ") << "Dir size blanked when the list closes";
}

// A folder whose name fills all twelve columns of 8.3 has its backslash and then the time
// with no blank between: it is opened by its name, not by what comes before a blank.
TEST_F(FileListTest, AFolderWithAFullEightThreeNameOpens) {
  // The name takes 8 + 1 + 3 = 12 columns, so the line begins with the name, the backslash and the
  // time in one run. Cutting at the first blank would take the time into the folder name.
  file("ABCDEFGH.IJK/INSIDE.TXT", 5);
  file("ZZ.TXT", 1);
  headless::then([] {
    ASSERT_NE(headless::find("ABCDEFGH.IJK\\").first, -1) << headless::dump();
    headless::type("a");
  });
  headless::then([] { headless::key(key::Enter); });
  headless::then([] {
    EXPECT_NE(headless::find("INSIDE.TXT").first, -1) << headless::dump();
    EXPECT_NE(headless::find("C:\\ABCDEFGH.IJK\\*.*").first, -1) << "the title names the folder";
    // One Esc inside the subfolder ends the whole list, not just the visit to that folder.
    headless::key(key::Esc);
  });
  file_list("C:\\*.*");
  EXPECT_EQ(winfo.werrno, W_ESCPRESS);
}

TEST_F(FileListTest, ManyFilesListFiveHundredAndAnEmptiedRootStaysUsable) {
  // The names run from F000 to F599, so a list of 500 ends at F499.
  numbered_files(600);
  headless::then([] {
    EXPECT_NE(headless::find("Only the first 500 entries are shown").first, -1);
    headless::key(key::End);
  });
  headless::then([this] {
    EXPECT_NE(headless::find("F499.TXT").first, -1);
    EXPECT_EQ(headless::find("F500.TXT").first, -1);
    // The folder standing for C: is made again at once: the drive stays valid and its root is
    // merely empty.
    std::filesystem::remove_all(home + "C");
    std::filesystem::create_directories(home + "C");
    kbput(key::Refresh);  // as after a deletion of the tagged files
  });
  headless::then([] {
    EXPECT_EQ(headless::find("F000.TXT").first, -1);
    // With no entries left, Enter and Space have nothing to act on and must leave the list open
    // until Esc. A root that is already empty when the list is opened gives error 24 instead.
    headless::key(key::Enter);
  });
  headless::then([] { headless::key(key::Space); });
  headless::then([] { headless::key(key::Esc); });
  file_list("C:\\*.*");
  EXPECT_EQ(winfo.werrno, W_ESCPRESS);
}

// No keys are queued, so both calls must return by themselves: 23 for a folder that can't be read,
// 24 for one with nothing to list, and no window left open.
TEST_F(FileListTest, Errors) {
  file_list("C:\\NOSUCH\\*.*");
  EXPECT_EQ(winfo.werrno, 23);
  file_list("C:\\*.*");
  EXPECT_EQ(winfo.werrno, 24) << "an empty root";
  EXPECT_EQ(winfo.total, 0);
}
