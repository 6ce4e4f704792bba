// The directory tree: how a drive's folders are drawn, the cuts of deep and wide trees,
// and the tree window's keys, search and pick.
#include <sys/stat.h>

#include <cstring>

#include "dosfiles/tree_fixture.h"
#include "shell/helpcat.h"
#include "shell/textwin/whelp.h"

namespace {

const std::string kRoot = "\\" + H + T + H;

TEST_F(TreeTest, DrawsSiblingsChildrenAndCorners) {
  dirs({"A/A1", "A/A2", "B"});
  std::vector<std::string> want = {
      kRoot + fill("A") + T + H + "A1",
      "  " + V + std::string(13, ' ') + L + H + "A2",
      "  " + L + H + "B",
  };
  EXPECT_EQ(build_tree(), want);
  EXPECT_EQ(fDirsRead, 1);
  EXPECT_EQ(pBeginDirList, nullptr);  // the raw lines are freed once drawn
}

TEST_F(TreeTest, DrawingCases) {
  struct Case {
    std::vector<std::string> dirs;
    std::vector<std::string> lines;
  } cases[] = {
      // One subdirectory: a plain line after its name.
      {{"A/ONLY", "B"}, {kRoot + fill("A") + H + H + "ONLY", "  " + L + H + "B"}},
      // A full 8.3 name runs straight into its tee.
      {{"ABCDEFGH.IJK/X", "ABCDEFGH.IJK/Y"},
       {"\\" + H + H + H + "ABCDEFGH.IJK" + T + H + "X", std::string(16, ' ') + L + H + "Y"}},
      // A grandchild's sibling keeps the bar of its grandparent's later sibling.
      {{"A/A1/X", "A/A1/Y", "B"},
       {kRoot + fill("A") + H + H + fill("A1") + T + H + "X",
        "  " + V + std::string(27, ' ') + L + H + "Y", "  " + L + H + "B"}},
      // Files and names outside 8.3 do not count.
      {{"TOOLONGNAME", "ok"}, {"\\" + H + H + H + "OK"}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(home + "C");
    std::filesystem::create_directories(home + "C");
    for (const auto& d : c.dirs) dirs({d});
    file("README.TXT");
    EXPECT_EQ(build_tree(), c.lines) << c.dirs[0];
  }
}

TEST_F(TreeTest, ReadOnlyFolderIsNotInTheTree) {
  dirs({"A", "RO"});
  chmod((home + "C/RO").c_str(), 0555);
  EXPECT_EQ(build_tree(), std::vector<std::string>{"\\" + H + H + H + "A"});
}

TEST_F(TreeTest, EmptyRootHasNoDisplayAndPicksTheRoot) {
  file("ONE.TXT");
  EXPECT_TRUE(build_tree().empty());
  EXPECT_EQ(apDirDisplay, nullptr);
  char path[kDirPathLen] = "junk";
  int lvl = 0, row = 0, start = 0;
  int before = winfo.total;
  EXPECT_EQ(DisplayDirs(5, 0, 19, 0, 0, 0x0F, 0x0E, apDirDisplay, path, &lvl, &row, &start, 1), 0);
  EXPECT_STREQ(path, "C:\\*.*");
  EXPECT_EQ(winfo.total, before);
}

TEST_F(TreeTest, ReadingPutsBackTheCurrentDriveAndDirectory) {
  dirs({"A/A1"});
  char cwd[80];
  ASSERT_EQ(dos::chdir("C:\\A"), 0);
  ASSERT_EQ(GetDirNames(3), 0);
  EXPECT_STREQ(dos::getcwd(cwd, sizeof cwd), "C:\\A");
  // From another drive: that one stays current, the scanned drive is left at its root.
  dos::setdisk(0);
  ASSERT_EQ(GetDirNames(3), 0);
  EXPECT_STREQ(dos::getcwd(cwd, sizeof cwd), "A:\\");
  dos::setdisk(2);
  EXPECT_STREQ(dos::getcwd(cwd, sizeof cwd), "C:\\");
}

TEST_F(TreeTest, UnknownDriveIsReported) {
  headless::then([] {
    EXPECT_NE(headless::find("DOS error. Unable to change drive.").first, -1) << headless::dump();
    headless::key(key::Enter);
  });
  headless::then([] {
    EXPECT_NE(headless::find("A DOS error has occured.").first, -1) << headless::dump();
    headless::key(key::Enter);
  });
  EXPECT_EQ(GetDirNames(5), 2);  // E: is not in the drive table
  EXPECT_EQ(fDirsRead, 0);
}

// A chain deeper than a line can hold is read down to the level that fits; the display shows
// 76 columns and says that the tree was cut, once.
TEST_F(TreeTest, DeepChainIsCutWithANotice) {
  std::string chain;
  for (int i = 0; i < 20; ++i) chain += (i ? "/" : "") + std::string("D");
  dirs({chain});
  ASSERT_EQ(GetDirNames(3), 0);
  ASSERT_NE(pBeginDirList, nullptr);
  // 17 levels: 4 + 14 x 17 columns, within the 254 a line holds.
  EXPECT_EQ(std::strlen(pBeginDirList->DName), 4u + 14u * 17u);
  int notices = 0;
  headless::then([&] {
    notices += headless::find("Your directory tree is too deep/wide to display and").first != -1;
    headless::key(key::Enter);
  });
  ASSERT_EQ(CreateDirDisplay(), 1);
  EXPECT_EQ(notices, 1);
  auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_LE(l[0].size(), 76u);
  EXPECT_EQ(l[0].substr(l[0].size() - 2), H + "D");  // the name at column 74 is whole
}

TEST_F(TreeTest, LongPathIsCutWithANotice) {
  // Six levels of full 8.3 names: the sixth would make the path longer than DOS allows.
  std::string chain;
  for (int i = 0; i < 6; ++i) chain += (i ? "/" : "") + std::string("ABCDEFGH.IJ") + char('0' + i);
  dirs({chain});
  ASSERT_EQ(GetDirNames(3), 0);
  EXPECT_EQ(std::strlen(pBeginDirList->DName), 4u + 14u * 5u);
  headless::then([] {
    EXPECT_NE(headless::find("has been truncated.").first, -1) << headless::dump();
    headless::key(key::Enter);
  });
  ASSERT_EQ(CreateDirDisplay(), 1);
  auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].substr(60), "ABCDEFGH.IJ4");
}

TEST_F(TreeTest, WideLineDropsAPartlyShownName) {
  std::string chain;
  for (int i = 0; i < 6; ++i) chain += (i ? "/" : "") + std::string("DIRECTRY");
  dirs({chain});
  headless::then([] {
    EXPECT_NE(headless::find("has been truncated.").first, -1) << headless::dump();
    headless::key(key::Enter);
  });
  auto l = build_tree();
  ASSERT_EQ(l.size(), 1u);
  // The sixth name would start at column 74; "DI" alone is not shown.
  EXPECT_EQ(l[0].substr(58), H + H + "DIRECTRY");
}

// ---- The tree window ----

struct Pos {
  int col, row;
  friend bool operator==(const Pos&, const Pos&) = default;
};
std::ostream& operator<<(std::ostream& os, const Pos& p) { return os << "(" << p.col << "," << p.row << ")"; }

class TreeWindowTest : public TreeTest {
 protected:
  struct Run {
    Pos at;            // the cursor written back (fUnlink 1)
    int start;         // the first line shown, written back
    std::string path;  // the pick
    int werrno;
  };
  // Runs the tree window from a cursor: the keys, then `last` (Esc or Enter).
  Run run(Pos from, const std::vector<unsigned>& keys, unsigned last, char unlink, int start = 0) {
    int lvl = from.col, row = from.row, first = start;
    char path[kDirPathLen];
    headless::then([keys, last] {
      for (unsigned k : keys) headless::key(static_cast<uint16_t>(k));
      headless::key(static_cast<uint16_t>(last));
    });
    EXPECT_EQ(DisplayDirs(5, 0, 19, 0, 0, 0x0F, 0x0E, apDirDisplay, path, &lvl, &row, &first, unlink), 0);
    return {{lvl, row}, first, path, winfo.werrno};
  }
  // The cursor after the keys and Esc.
  Pos run_keys(Pos from, std::vector<unsigned> keys, int* start = nullptr) {
    Run r = run(from, keys, key::Esc, 1, start ? *start : 0);
    EXPECT_EQ(r.werrno, W_ESCPRESS);
    EXPECT_EQ(r.path, "");
    if (start) *start = r.start;
    return r.at;
  }
  // The path picked with Enter after the keys; the windows are closed.
  std::string pick(Pos from, std::vector<unsigned> keys) {
    Run r = run(from, keys, key::Enter, 0);
    EXPECT_EQ(r.werrno, W_NOERROR);
    return r.path;
  }
};

TEST_F(TreeWindowTest, KeyTableMoves) {
  dirs({"A/A1", "A/A2", "B"});
  build_tree();
  const Pos root{0, 0}, a{4, 0}, a1{18, 0}, a2{18, 1}, b{4, 2};
  struct Case {
    Pos from;
    unsigned k;
    Pos to;
  } cases[] = {
      {root, key::Right, a}, {a, key::Right, a1},  {a1, key::Right, a2}, {a2, key::Right, b},
      {b, key::Right, b},    {a1, key::Left, a},   {a2, key::Left, a},   {a, key::Left, root},
      {b, key::Left, root},  {root, key::Down, b}, {a1, key::Down, a2},  {a2, key::Down, b},
      {b, key::Down, b},     {b, key::Up, a},      {a2, key::Up, a1},    {a1, key::Up, a},
      {a, key::Up, root},    {root, key::Up, root}, {b, key::Home, root}, {a2, key::End, b},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run_keys(c.from, {c.k}), c.to) << c.from << " key " << std::hex << c.k;
}

TEST_F(TreeWindowTest, PicksGiveSearchPaths) {
  dirs({"A/A1", "A/A2", "B", "ABCDEFGH.IJK/X", "ABCDEFGH.IJK/Y"});
  build_tree();
  EXPECT_EQ(pick({0, 0}, {}), "C:\\*.*");
  EXPECT_EQ(pick({0, 0}, {key::Right, key::Right}), "C:\\A\\A1\\*.*");
  EXPECT_EQ(pick({0, 0}, {'a', '1'}), "C:\\A\\A1\\*.*");
  EXPECT_EQ(pick({0, 0}, {'a', '2'}), "C:\\A\\A2\\*.*");
  EXPECT_EQ(pick({0, 0}, {'a', 'b'}), "C:\\ABCDEFGH.IJK\\*.*");
  EXPECT_EQ(pick({0, 0}, {'y'}), "C:\\ABCDEFGH.IJK\\Y\\*.*");
}

TEST_F(TreeWindowTest, MatchSearch) {
  dirs({"A/A1", "A/A2", "B", "BA"});
  build_tree();
  const Pos root{0, 0}, a{4, 0}, a1{18, 0}, a2{18, 1}, b{4, 2};
  struct Case {
    Pos from;
    std::vector<unsigned> keys;
    Pos to;
  } cases[] = {
      {root, {'a', '1'}, a1},
      {root, {'A'}, a},
      // Only the start of a name matches: "a" finds no BA from B.
      {b, {'a'}, a},
      {a, {'a', key::CtrlEnter}, a1},
      {a, {'a', key::CtrlEnter, key::CtrlEnter}, a2},
      // Past the end it starts again from the first line.
      {a2, {'a', key::CtrlEnter}, a},
      // Backspace takes back a character; the next one searches again.
      {root, {'a', '2', key::Backspace, '1'}, a1},
      // Nothing matches: the cursor stays.
      {a2, {'z'}, a2},
      // A move key clears the text: the next "1" looks for names starting with 1.
      {root, {'a', key::Down, '1'}, b},
  };
  for (const auto& c : cases) EXPECT_EQ(run_keys(c.from, c.keys), c.to) << c.from;
}

TEST_F(TreeWindowTest, PagesAndScrolls) {
  for (int i = 1; i <= 30; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "D%02d", i);
    dirs({name});
  }
  ASSERT_EQ(build_tree().size(), 30u);
  struct Case {
    int start_in;
    Pos from;
    std::vector<unsigned> keys;
    Pos to;
    int start_out;
  } cases[] = {
      {0, {0, 0}, {key::End}, {4, 12}, 17},
      {0, {0, 0}, {key::End, key::PgUp}, {4, 12}, 4},
      {0, {0, 0}, {key::End, key::PgUp, key::PgUp}, {0, 0}, 0},
      {0, {4, 5}, {key::PgDn}, {4, 5}, 13},
      {0, {4, 5}, {key::PgDn, key::PgDn}, {4, 5}, 17},
      {0, {4, 12}, {key::Down}, {4, 12}, 1},
      {1, {4, 0}, {key::Up}, {4, 0}, 0},
      {17, {4, 3}, {key::Home}, {0, 0}, 0},
      // A find off the page puts its line on top, or shows the last full page.
      {0, {0, 0}, {'d', '1', '5'}, {4, 0}, 14},
      {0, {0, 0}, {'d', '2', '5'}, {4, 7}, 17},
      // "d0" wraps to D01 on the first page; "d02" then moves only the cursor.
      {17, {4, 12}, {'d', '0', '2'}, {4, 1}, 0},
  };
  for (const auto& c : cases) {
    int start = c.start_in;
    EXPECT_EQ(run_keys(c.from, c.keys, &start), c.to) << c.from;
    EXPECT_EQ(start, c.start_out) << c.from;
  }
}

TEST_F(TreeWindowTest, ScreenHelpAndWindowsAsLaidOut) {
  dirs({"A/A1", "A/A2", "B"});
  build_tree();
  whelpcat(5);
  whelpush();
  whelpcat(7);
  int lvl = 4, row = 0, start = 0;
  char path[kDirPathLen];
  int before = winfo.total;
  headless::then([] {
    EXPECT_EQ(whelpcurr(), help::DirectoryTree);
    // The window (rows 5-19, columns 0-57) and its status row 20.
    EXPECT_EQ(headless::ch(5, 0), 0xDA);
    EXPECT_EQ(headless::ch(5, 57), 0xBF);
    EXPECT_EQ(headless::text(6, 1, 5), "\\\u2500\u252C\u2500A");
    EXPECT_EQ(headless::attr(6, 5), 0xE0);  // the name under the cursor, reversed
    EXPECT_EQ(headless::attr(6, 6), 0x0E);
    EXPECT_EQ(headless::text(20, 0, 53), "Match:         (^Enter=next match) ALT-D=change drive");
    EXPECT_EQ(headless::attrs(20, 6, 8), "E0E0E0E0E0E0E0E0");
    headless::key('a');
  });
  headless::then([] {
    EXPECT_EQ(headless::text(20, 6, 8), "a       ") << "the typed text from the field's first cell";
    headless::key(key::AltD);
  });
  EXPECT_EQ(DisplayDirs(5, 0, 19, 0, 0, 0x0F, 0x0E, apDirDisplay, path, &lvl, &row, &start, 1), 3);
  EXPECT_STREQ(path, "");
  EXPECT_EQ(fDirsRead, 0);
  EXPECT_EQ(apDirDisplay, nullptr);
  // Unlinked: both windows are gone from the list but still drawn.
  EXPECT_EQ(winfo.total, before);
  EXPECT_EQ(headless::text(20, 0, 6), "Match:");
  // The caller's help category and stack are as they were.
  EXPECT_EQ(whelpcurr(), 7);
  EXPECT_EQ(whelpop(), 0);
  EXPECT_EQ(whelpcurr(), 5);
}

TEST_F(TreeWindowTest, ClosedWindowPutsTheScreenBack) {
  dirs({"A"});
  build_tree();
  std::string screen = headless::screen();
  EXPECT_EQ(pick({0, 0}, {key::Right}), "C:\\A\\*.*");
  EXPECT_EQ(headless::screen(), screen);
}

}  // namespace
