// The string pick list and the DOS file-list variant, driven through the headless backend.
#include <string>
#include <vector>

#include "picklist/pick_fixture.h"
#include "platform/clock.h"
#include "picklist/wpickstr.h"
#include "shell/textwin/textwin.h"

namespace {

// Strings for a list, kept alive with the null-ended pointer array.
struct Strings {
  // Owns the text that p points into. Short strings keep their characters inside the string
  // object, so growing s, or copying a Strings, would leave p pointing at the wrong storage.
  std::vector<std::string> s;
  std::vector<char*> p;
  explicit Strings(std::vector<std::string> v) : s(std::move(v)) {
    for (auto& x : s) p.push_back(x.data());
    // The null ends the list, so an empty Strings still gives a valid array whose first pointer is
    // null.
    p.push_back(nullptr);
  }
  char** arr() { return p.data(); }
};

constexpr int kWin = 0x1F, kBar = 0x70, kBord = 0x1E;

// The catalog list's window: (6,3)-(20,28) with a single border; inside from (7,4).
int catalog_list(Strings& s, int init = 0) {
  // The border takes one cell on each side, which leaves 13 rows (7 to 19) and 24 columns (4 to
  // 27) inside.
  return wpickstr(6, 3, 20, 28, BT_SINGLE, kBord, kWin, kBar, s.arr(), init, nullptr);
}

}  // namespace

TEST(PickLayout, RowsGapsAndColumns) {
  struct Case {
    int wwidth, maxstrlen;
    int spl, gap, xtra;
    int col0, col1;  // window columns of a row's first two entries (no backslash)
  };
  const Case cases[] = {
      {24, 20, 1, 2, 0, 1, -1},   // one catalog name a row
      {24, 6, 2, 4, 0, 3, 13},    // two a row
      {12, 12, 1, 0, 0, 0, -1},   // exactly as wide as the longest: no gap, no column left
      {30, 4, 4, 2, 2, 3, 9},     // fill 14: gaps of 2 and 2 extra at the row's start
  };
  // The first column is the extra plus the gap, less one for a name without a backslash. For 30/4
  // that is 2 + 2 - 1 = 3, and the next entry starts at 3 + 4 + 2 = 9.
  for (const Case& c : cases) {
    r_t r{};
    // The caller sets the count and the last index; the layout call works out the spacing from the
    // window and the longest string.
    r.numelems = 10;
    r.lastelem = 9;
    pick_layout(&r, c.wwidth, 13, c.maxstrlen);
    EXPECT_EQ(r.strsperline, c.spl) << c.wwidth << "/" << c.maxstrlen;
    EXPECT_EQ(r.gapspaces, c.gap) << c.wwidth << "/" << c.maxstrlen;
    EXPECT_EQ(r.xtraspaces, c.xtra) << c.wwidth << "/" << c.maxstrlen;
    EXPECT_EQ(r.strsperwin, c.spl * 13);
    EXPECT_EQ(pick_entry_col(&r, 0, "NAME"), c.col0);
    if (c.col1 >= 0) {
      EXPECT_EQ(pick_entry_col(&r, 1, "NAME"), c.col1);
    }
    // A directory name starts one column right of a plain name. With no gap there is no spare
    // column to shift into, so both start at 0.
    EXPECT_EQ(pick_entry_col(&r, 0, "DIR\\"), c.col0 + (c.gap ? 1 : 0)) << "backslash: no shift";
  }
}

TEST(PickLayout, RowAndWindowBounds) {
  r_t r{};
  r.numelems = 11;
  r.lastelem = 10;
  pick_layout(&r, 24, 3, 6);  // 2 a row, 6 a window
  EXPECT_EQ(e_begline(&r, 5), 4);
  EXPECT_EQ(e_endline(&r, 4), 5);
  EXPECT_EQ(e_endline(&r, 10), 10) << "the last row is short";
  EXPECT_EQ(e_begwin(&r, 10), 6) << "a window whose last row holds 10 starts at 6";
  // A window ending with the row [2 3] would have to start at -2, so the start is held at 0.
  EXPECT_EQ(e_begwin(&r, 3), 0);
  // A full window from 6 would end at 11, past the last index, so the end is held at 10.
  EXPECT_EQ(e_endwin(&r, 6), 10);
  EXPECT_EQ(e_endwin(&r, 0), 5);
}

class PickStrTest : public PickTest {};

TEST_F(PickStrTest, CatalogListTwoPerRowChoosesWithEnter) {
  Strings s({"ALPHA", "BRAVO", "CHARLY", "DELTA"});
  headless::then([] {
    // Inside columns start at 4: entries at window columns 3 and 13.
    EXPECT_EQ(headless::text(7, 7, 6), "ALPHA ");
    EXPECT_EQ(headless::text(7, 17, 5), "BRAVO");
    EXPECT_EQ(headless::text(8, 7, 6), "CHARLY");
    // Two hex digits for each cell. The bar is six cells wide, the length of CHARLY, although
    // ALPHA has five letters.
    EXPECT_EQ(headless::attrs(7, 7, 6), "707070707070") << "the first entry is highlighted";
    EXPECT_EQ(headless::attrs(7, 17, 1), "1F");
    headless::key(key::Right);
  });
  headless::then([] { headless::key(key::Down); });  // 1 -> 3
  headless::then([] {
    EXPECT_EQ(headless::attrs(8, 17, 1), "70");
    headless::key(key::Enter);
  });
  EXPECT_EQ(catalog_list(s), 3);
  EXPECT_EQ(winfo.werrno, W_NOERROR);
  EXPECT_EQ(headless::text(7, 7, 5), "     ") << "the window is closed";
}

TEST_F(PickStrTest, EndWithoutScrollingWhenTheLastEntryIsShown) {
  Strings s({"A", "B", "C", "D", "E"});
  // (6,3)-(10,12): 3 rows inside, 8 wide, 2 a row; entry 4 is on the window already.
  headless::then([] { headless::key(key::End); });
  headless::then([] {
    // Five entries make the rows [0 1] [2 3] [4], which all fit in the three rows, so A must still
    // be on the top one.
    EXPECT_EQ(headless::text(7, 0, 80).find('A') != std::string::npos, true) << "no scroll";
    auto [r, c] = headless::find("E");
    ASSERT_GE(r, 0);
    EXPECT_EQ(headless::attr(r, c), kBar);
    auto [ra, ca] = headless::find("A");
    EXPECT_EQ(headless::attr(ra, ca), kWin);
    headless::key(key::Enter);
  });
  EXPECT_EQ(wpickstr(6, 3, 10, 12, BT_SINGLE, kBord, kWin, kBar, s.arr(), 0, nullptr), 4);
}

TEST_F(PickStrTest, LetterJumpFindsTheNextMatchAndWraps) {
  Strings s({"APPLE", "BERRY", "AVOCADO", "CHERRY", "apricot"});
  struct Case {
    // A BIOS key word: the scan code in the high byte and the character in the low one, so 0x1E61
    // is 'a' and 0x1E41 is 'A'.
    uint16_t key;
    int expect;
  };
  // From entry 0: 'a' -> 2 (next after the current), again -> 4 (case-blind), again -> 0
  // (wraps to the start), 'z' -> stays.
  const std::vector<Case> cases = {{0x1E61, 2}, {0x1E61, 4}, {0x1E41, 0}, {0x2C7A, 0}, {0x2E63, 3}};
  for (const Case& c : cases) {
    headless::then([c] { headless::key(c.key); });
  }
  headless::then([] { headless::key(key::Enter); });
  // The last key, 'c', starts from entry 0 and finds CHERRY at 3, which Enter then returns.
  EXPECT_EQ(catalog_list(s), 3);
}

TEST_F(PickStrTest, DownOnTheLastRowScrollsAndTheBarMovesUpWithTheText) {
  // 2 a row, 2 rows: rows [0 1] [2 3] [4]. From 3, the entry below does not exist but the
  // window can still scroll: it does, and the bar stays on 3, now on the top row.
  Strings s({"AA", "BB", "CC", "DD", "EE"});
  headless::then([] { headless::key(key::Down); });
  // Down goes from 0 to 2 and Right from 2 to 3, the start the scroll case needs.
  headless::then([] { headless::key(key::Right); });
  headless::then([] {
    auto [r, c] = headless::find("DD");
    EXPECT_EQ(r, 8);
    EXPECT_EQ(headless::attr(r, c), kBar);
    // One row below 3 would be entry 5, but the last index is 4.
    headless::key(key::Down);
  });
  headless::then([] {
    auto [r, c] = headless::find("DD");
    EXPECT_EQ(r, 7) << headless::dump();
    EXPECT_EQ(headless::attr(r, c), kBar);
    EXPECT_EQ(headless::find("EE").first, 8);
    EXPECT_EQ(headless::find("AA").first, -1);
    headless::key(key::Enter);
  });
  // Two rows inside, 7 and 8, so the third row of entries starts out of view.
  EXPECT_EQ(wpickstr(6, 3, 9, 14, BT_SINGLE, kBord, kWin, kBar, s.arr(), 0, nullptr), 3);
}

TEST_F(PickStrTest, PagesHomeAndEndOverALongList) {
  std::vector<std::string> names;
  // Counting from 100 keeps each name 16 characters long. The number follows a 13-character
  // prefix, so with entries at column 7 it is read at column 20.
  for (int i = 0; i < 40; ++i) names.push_back("ENTRY NUMBER " + std::to_string(100 + i));
  Strings s(names);
  // One a row (16 wide), 13 rows; entries from screen column 7.
  headless::then([] { headless::key(key::PgDn); });
  headless::then([] {
    // One entry a row and 13 rows: a page down brings entry 13 to the top.
    EXPECT_EQ(headless::text(7, 20, 3), "113");
    headless::key(key::End);
  });
  headless::then([] {
    // End puts the last of the 40 entries on the bottom row, so the window then starts at 127.
    EXPECT_EQ(headless::text(19, 20, 3), "139");
    EXPECT_EQ(headless::attr(19, 7), kBar);
    headless::key(key::PgUp);
  });
  headless::then([] { headless::key(key::Home); });
  headless::then([] {
    EXPECT_EQ(headless::text(7, 20, 3), "100");
    headless::key(key::Enter);
  });
  EXPECT_EQ(wpickstr(6, 3, 20, 28, BT_SINGLE, kBord, kWin, kBar, s.arr(), 0, nullptr), 0);
}

TEST_F(PickStrTest, StartsOnTheInitialEntryAndTooWideAStringOpensNothing) {
  Strings s({"ONE", "TWO", "THREE"});
  headless::then([] { headless::key(key::Enter); });
  EXPECT_EQ(catalog_list(s, 2), 2);
  // 30 characters do not fit the 24 columns inside. No key step is queued, because the call
  // returns before it waits for input.
  Strings wide({std::string(30, 'W')});
  EXPECT_EQ(catalog_list(wide), -1);
  EXPECT_EQ(winfo.werrno, W_STRLONG);
  EXPECT_EQ(winfo.total, 0);
}

TEST_F(PickStrTest, EcolMinusOneFitsTheLongestStringWithItsFirstCharacter) {
  Strings s({"LONGEST", "A"});
  headless::then([] {
    // Inside is exactly 7 wide from column 11: nothing may fall on the left border.
    EXPECT_EQ(headless::text(7, 11, 7), "LONGEST");
    // With the window exactly as wide as the longest string the gap is 0, so the usual shift of
    // one column left would overwrite this border cell.
    EXPECT_EQ(headless::ch(7, 10), 0xB3) << "the border stays";
    headless::key(key::Esc);
  });
  EXPECT_EQ(wpickstr(6, 10, 10, -1, BT_SINGLE, kBord, kWin, kBar, s.arr(), 0, nullptr), -1);
  EXPECT_EQ(winfo.werrno, W_ESCPRESS);
}

TEST_F(PickStrTest, EmptyListIsShownAndOnlyLeft) {
  Strings s({});
  // Each of these would choose or move in a filled list. Here Enter has no index to return, so the
  // list has to stay open until Esc.
  for (unsigned k : {key::Enter, key::Down, key::End, key::Up, key::PgDn, 0x1E61u})
    headless::then([k] { headless::key(static_cast<uint16_t>(k)); });
  headless::then([] {
    EXPECT_EQ(winfo.total, 1) << "still open";
    headless::key(key::Esc);
  });
  EXPECT_EQ(catalog_list(s), -1);
  EXPECT_EQ(winfo.werrno, W_ESCPRESS);
}

TEST_F(PickStrTest, MouseClickChoosesRightClickLeavesArrowsScroll) {
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) names.push_back("ENTRY NUMBER " + std::to_string(100 + i));
  Strings s(names);
  headless::then([] {
    // 0x18 and 0x19 are the up and down arrow characters of the DOS character set, drawn on the
    // right border beside the first and last inside rows.
    EXPECT_EQ(headless::ch(7, 28), 0x18);
    EXPECT_EQ(headless::ch(19, 28), 0x19);
    EXPECT_EQ(mouse.shown, 1) << "the mouse cursor is up while the list waits";
    // The inside starts at row 7 with one entry a row, so row 9 is index 2.
    headless::click(9, 10);  // the third row's entry
  });
  EXPECT_EQ(catalog_list(s), 2);
  EXPECT_EQ(mouse.shown, 0);

  headless::then([] { headless::mouse(19, 28, kvideo::kLeftButton); });  // held on the down arrow
  headless::then([] {
    // 20 entries in 13 rows leave 7 lines to scroll, and one held press covers them all. The
    // button is then released so that the next click is a new press.
    EXPECT_EQ(headless::text(19, 20, 3), "119") << "scrolled to the end";
    headless::mouse(19, 28, 0);
  });
  headless::then([] { headless::click(19, 10); });
  EXPECT_EQ(catalog_list(s), 19);

  // The corner of the screen lies outside the window: a right click there still leaves the list.
  headless::then([] { headless::click(0, 0, kvideo::kRightButton); });
  EXPECT_EQ(catalog_list(s), -1);
  EXPECT_EQ(winfo.werrno, W_ESCPRESS);
}

// With the mouse up the list watches it between looks for a key: that pause ends as soon
// as input comes, rather than sleeping its time out first.
TEST_F(PickStrTest, TheMouseWatchReturnsAsSoonAsInputComes) {
  Strings s({"ALPHA", "BRAVO", "CHARLY"});
  const int64_t start = kclock::monotonic_ms();
  int64_t seen = -1;
  headless::then([&] {
    EXPECT_EQ(mouse.shown, 1) << "the mouse cursor is up while the list waits";
    seen = kclock::monotonic_ms();
    headless::key(key::Enter);
  });
  EXPECT_EQ(catalog_list(s), 0);
  EXPECT_EQ(seen, start) << "the list slept before it looked for the user";
}

// ---- The DOS file list variant ----

namespace {

std::vector<std::pair<std::string, std::string>> g_tagged;  // (search_path, line) toggled
// What fake_tag returns: 1 for a toggled mark, 0 for a failure that ends the list with W_ALLOCERR.
int g_tag_result = 1;

// Stands in for the tagging callback. It flips the mark in the caller's own string, so a redraw
// from the same pointer shows it, and it records the line first, as it was before the flip.
int fake_tag(char* search_path, char* line) {
  g_tagged.emplace_back(search_path, line);
  if (g_tag_result == 1) line[0] = line[0] == 0x10 ? ' ' : 0x10;
  return g_tag_result;
}

// A directory line starts with its name and has no mark column. The name and backslash are padded
// to 13 characters before the time.
std::string dir_line(const char* name) {
  std::string l = std::string(name) + "\\";
  l.resize(13, ' ');
  return l + "10:00a 01-01-95 <DIR>";
}
// Column 0 is kept for the tag mark, so the name starts at column 1 and a letter jump has to
// compare that character.
std::string file_line(const char* name) {
  std::string l = std::string(" ") + name;
  l.resize(14, ' ');
  return l + "10:00a 01-01-95  12";
}

char g_path[] = "C:\\DOCS\\";

int file_list(Strings& s) {
  return wModPickStr(2, 2, 12, 60, BT_SINGLE, kBord, kWin, kBar, s.arr(), 0, nullptr, g_path,
                     fake_tag);
}

class ModPickTest : public PickTest {
 protected:
  // The record and the result are globals that outlive a test, so each test starts by resetting
  // them.
  void SetUp() override {
    PickTest::SetUp();
    g_tagged.clear();
    g_tag_result = 1;
  }
};

}  // namespace

TEST_F(ModPickTest, EnterTagsFilesAndReturnsDirectories) {
  Strings s({dir_line(".."), dir_line("OLD"), file_line("A.TXT"), file_line("B.TXT")});
  headless::then([] {
    EXPECT_NE(headless::find("C:\\DOCS\\").first, -1) << "the directory is the title";
    headless::key(0x1E61);  // 'a': the file line's second character
  });
  headless::then([] { headless::key(key::Enter); });  // tags A.TXT, stays
  headless::then([] {
    // An assert, not an expect: the next line indexes the record and must not run on an empty one.
    ASSERT_EQ(g_tagged.size(), 1u);
    EXPECT_EQ(g_tagged[0].first, "C:\\DOCS\\");
    auto [r, c] = headless::find("A.TXT");
    EXPECT_EQ(headless::ch(r, c - 1), 0x10) << "the redrawn line shows the mark";
    // Space toggles like Enter but then moves on, so the bar goes from entry 2 to entry 3.
    headless::key(key::Space);  // untags and moves down
  });
  headless::then([] {
    EXPECT_EQ(g_tagged.size(), 2u);
    auto [r, c] = headless::find("B.TXT");
    EXPECT_EQ(headless::attr(r, c), kBar);
    headless::key(0x186F);  // 'o': a directory line's first character
  });
  headless::then([] { headless::key(key::Enter); });
  // From entry 3 the 'o' wraps round to OLD at index 1. Enter on a directory ends the list with
  // its index, where on a file it toggles and stays.
  EXPECT_EQ(file_list(s), 1);
  EXPECT_EQ(winPickStr, 0);
  EXPECT_EQ(g_tagged.size(), 2u) << "a directory is never tagged";
}

TEST_F(ModPickTest, SpaceOnTheLastTaggedLineBeeps) {
  Strings s({file_line("A.TXT")});
  // The line is tagged, but there is none below to move to: one beep, and the list stays open
  // until Esc.
  headless::then([] { headless::key(key::Space); });
  headless::then([] {
    EXPECT_EQ(headless::beeps().size(), 1u);
    headless::key(key::Esc);
  });
  EXPECT_EQ(file_list(s), -1);
}

TEST_F(ModPickTest, RefreshKeyClosesWithMinusTwoAndKeepsTheErrorNumber) {
  Strings s({file_line("A.TXT")});
  winfo.werrno = W_NOERROR;
  headless::then([] {
    // Nonzero while the list is open and 0 again once it has returned, whichever way it ends.
    EXPECT_NE(winPickStr, 0);
    kbput(key::Refresh);
  });
  // -2 keeps a refresh apart from the -1 that Esc and errors give.
  EXPECT_EQ(file_list(s), -2);
  EXPECT_EQ(winPickStr, 0);
  EXPECT_EQ(winfo.total, 0);
}

TEST_F(ModPickTest, OutOfMemoryWhileTaggingEndsTheList) {
  Strings s({file_line("A.TXT")});
  g_tag_result = 0;
  headless::then([] { headless::key(key::Enter); });
  // Esc returns -1 as well; the error number is what tells the two apart.
  EXPECT_EQ(file_list(s), -1);
  EXPECT_EQ(winfo.werrno, W_ALLOCERR);
  EXPECT_EQ(winPickStr, 0);
}

TEST_F(ModPickTest, EmptyListIgnoresEnterAndSpace) {
  Strings s({});
  headless::then([] { headless::key(key::Enter); });
  headless::then([] { headless::key(key::Space); });
  headless::then([] { headless::key(key::Esc); });
  EXPECT_EQ(file_list(s), -1);
  // With no current line there is no string to pass, so the callback must not be called at all.
  EXPECT_TRUE(g_tagged.empty());
}

TEST_F(ModPickTest, RightClickIsEscThroughTheKeyReader) {
  Strings s({file_line("A.TXT")});
  // A click inside the window, away from the border; the result must match Esc in both the return
  // value and the error number.
  headless::then([] { headless::click(5, 5, kvideo::kRightButton); });
  EXPECT_EQ(file_list(s), -1);
  EXPECT_EQ(winfo.werrno, W_ESCPRESS);
}
