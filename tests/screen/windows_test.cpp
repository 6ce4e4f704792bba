// Windows on the headless screen: what closing puts back, borders, titles, shadows,
// junctions of lines and borders, clipping and errors.
#include <array>
#include <string>
#include <vector>

#include "screen/headless_fixture.h"

namespace {

using kvideo::Cell;

std::vector<Cell> snapshot() {
  auto m = kvideo::memory();
  return {m.begin(), m.end()};
}

// A busy screen: every cell different from its neighbours in character and attribute.
void busy_screen() {
  for (int r = 0; r < kvideo::kRows; ++r)
    for (int c = 0; c < kvideo::kCols; ++c)
      printc(r, c, (r * 7 + c) & 0x7F, 'A' + (r + c) % 26);
}

class Windows : public HeadlessTest {};

TEST_F(Windows, CloseRestoresWhatWasUnderNestedAndOverlapping) {
  busy_screen();
  const auto base = snapshot();
  ASSERT_NE(wopen(2, 5, 12, 40, BT_DOUBLE, 0x1E, 0x13), 0);
  wshadow(0x07);
  wprints(0, 0, 0x13, "first");
  const auto one = snapshot();
  ASSERT_NE(wopen(8, 30, 20, 70, BT_SINGLE, 0x4F, 0x4E), 0);  // overlaps the first
  wshadow(0x08);
  const auto two = snapshot();
  ASSERT_NE(wopen(10, 35, 14, 50, BT_NONE, 0x70, 0x70), 0);  // inside the second
  wcclear(0x71);
  wclose();
  EXPECT_EQ(snapshot(), two);
  wclose();
  EXPECT_EQ(snapshot(), one);
  wclose();
  EXPECT_EQ(snapshot(), base);
  EXPECT_EQ(whandle(), 0);
  EXPECT_NE(wclose(), 0);
  EXPECT_EQ(winfo.werrno, W_NOACTIVE);
}

TEST_F(Windows, ActivatingACoveredWindowBringsItOnTopAndStillRestoresExactly) {
  busy_screen();
  const auto base = snapshot();
  int a = wopen(2, 2, 10, 30, BT_SINGLE, 0x1F, 0x1F);
  wshadow(0x07);
  wprints(6, 20, 0x1F, "AAAA");  // lies under b
  int b = wopen(5, 20, 15, 50, BT_DOUBLE, 0x2F, 0x2F);
  wprints(5, 0, 0x2F, "BBBB");
  ASSERT_EQ(wactiv(a), 0);
  EXPECT_EQ(whandle(), a);
  EXPECT_EQ(headless::text(9, 23, 4), "AAAA");  // a's text shows over b now
  ASSERT_EQ(wactiv(b), 0);
  EXPECT_EQ(headless::text(11, 21, 4), "BBBB");
  EXPECT_EQ(headless::attr(9, 23), 0x2F);  // and b over a again
  ASSERT_EQ(wactiv(a), 0);
  wclose();  // a, from the top
  EXPECT_EQ(whandle(), b);
  EXPECT_EQ(headless::text(11, 21, 4), "BBBB");
  EXPECT_EQ(headless::attr(9, 23), 0x2F);
  wclose();
  EXPECT_EQ(snapshot(), base);
  EXPECT_NE(wactiv(999), 0);
  EXPECT_EQ(winfo.werrno, W_NOACTIVE);
}

TEST_F(Windows, SlideMovesWindowAndShadowAndRestoresTheOldPlace) {
  busy_screen();
  const auto base = snapshot();
  wopen(2, 2, 6, 20, BT_SINGLE, 0x1F, 0x1F);
  wshadow(0x07);
  wprints(0, 0, 0x1F, "moved");
  ASSERT_EQ(wslide(10, 40), 0);
  EXPECT_EQ(headless::text(11, 41, 5), "moved");
  EXPECT_EQ(headless::attr(11, 59), 0x07);  // shadow came along
  EXPECT_EQ(wslide(22, 70), W_INVCOORD);     // would leave the screen
  wclose();
  EXPECT_EQ(snapshot(), base);
}

TEST_F(Windows, UnlinkLeavesTheWindowDrawn) {
  wopen(0, 0, 24, 79, BT_NONE, 0x07, 0x3E);
  int top = wopen(5, 5, 10, 20, BT_SINGLE, 0x1F, 0x1F);
  ASSERT_EQ(wunlink(), 0);
  EXPECT_EQ(wfindrec(top), nullptr);
  EXPECT_EQ(headless::ch(5, 5), 0xDA);
  EXPECT_EQ(whandle(), 1);
}

TEST_F(Windows, BorderTypesUseTheirGlyphs) {
  struct Case {
    int btype;
    std::array<uint8_t, 6> tl_tr_bl_br_top_left;
  };
  const Case cases[] = {
      {BT_SINGLE, {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3}},
      {BT_DOUBLE, {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA}},
      {BT_SINGLE_DV, {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA}},
      {BT_DOUBLE_SV, {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3}},
      {BT_HALF, {0xDF, 0xDF, 0xDC, 0xDC, 0xDF, 0xDB}},
  };
  for (const Case& c : cases) {
    ASSERT_NE(wopen(3, 10, 8, 30, c.btype, 0x4E, 0x13), 0) << c.btype;
    const auto& g = c.tl_tr_bl_br_top_left;
    EXPECT_EQ(headless::ch(3, 10), g[0]) << "type " << c.btype;
    EXPECT_EQ(headless::ch(3, 30), g[1]) << "type " << c.btype;
    EXPECT_EQ(headless::ch(8, 10), g[2]) << "type " << c.btype;
    EXPECT_EQ(headless::ch(8, 30), g[3]) << "type " << c.btype;
    EXPECT_EQ(headless::ch(3, 20), g[4]) << "type " << c.btype;
    EXPECT_EQ(headless::ch(5, 10), g[5]) << "type " << c.btype;
    EXPECT_EQ(headless::attr(3, 10), 0x4E);
    EXPECT_EQ(headless::attr(5, 11), 0x13);
    wclose();
  }
  // No border: the whole rectangle is inside, window positions start at its corner.
  wopen(3, 10, 8, 30, BT_NONE, 0x4E, 0x13);
  wprintc(0, 0, 0x13, 'x');
  EXPECT_EQ(headless::ch(3, 10), 'x');
  EXPECT_EQ(wopen(3, 10, 8, 30, 6, 0, 0), 0);
  EXPECT_EQ(winfo.werrno, W_INVBTYPE);
}

TEST_F(Windows, TitlesAreFramedAndPlaced) {
  struct Case {
    int btype, pos;
    int row;
    const char* border;  // the whole border row, columns 10-29
  };
  const Case cases[] = {
      {BT_DOUBLE, TT_LEFT, 3, "╔╡Map╞═════════════╗"},
      {BT_DOUBLE, TT_CENTER, 3, "╔══════╡Map╞═══════╗"},
      {BT_DOUBLE, TT_RIGHT, 3, "╔═════════════╡Map╞╗"},
      {BT_SINGLE, TB_LEFT, 8, "└┤Map├─────────────┘"},
      {BT_SINGLE, TB_CENTER, 8, "└──────┤Map├───────┘"},
      {BT_DOUBLE_SV, TT_LEFT, 3, "╒╡Map╞═════════════╕"},
      {BT_SINGLE_DV, TT_LEFT, 3, "╓┤Map├─────────────╖"},
  };
  for (const Case& c : cases) {
    wopen(3, 10, 8, 29, c.btype, 0x6E, 0x61);
    ASSERT_EQ(wtitle("Map", c.pos, 0x4F), 0);
    EXPECT_EQ(headless::text(c.row, 10, 20), c.border) << "type " << c.btype << " pos " << c.pos;
    wclose();
  }
  wopen(3, 10, 8, 19, BT_DOUBLE, 0x6E, 0x61);
  wtitle("A title far too long", TT_LEFT, 0x6E);
  EXPECT_EQ(headless::text(3, 10, 10), "╔╡A titl╞╗");
  EXPECT_EQ(headless::attr(3, 12), 0x6E);
  wtitle(nullptr, TT_LEFT, 0);
  EXPECT_EQ(headless::text(3, 10, 10), "╔════════╗");
  // A border has one title: a new one replaces it, wherever either stands, and moves with
  // the window.
  wopen(3, 30, 8, 49, BT_DOUBLE, 0x6E, 0x61);
  wtitle("A long title", TT_CENTER, 0x6E);
  wtitle("Map", TB_RIGHT, 0x6E);
  wslide(4, 31);
  wtitle("Help", TT_LEFT, 0x4F);
  EXPECT_EQ(headless::text(4, 31, 20), "╔╡Help╞════════════╗");
  wtitle("Help", TT_CENTER, 0x4F);
  EXPECT_EQ(headless::text(4, 31, 20), "╔══════╡Help╞══════╗");
  EXPECT_EQ(headless::text(9, 31, 20), "╚═════════════╡Map╞╝") << "the other border keeps its own";
  wclose();
  wmessage("Press a key", WB_BOTTOM, 1, 0x04);
  EXPECT_EQ(headless::text(8, 10, 10), "╚╡Press ╞╝");
}

TEST_F(Windows, ShadowDarkensTheCellsRightAndBelowAndKeepsTheirCharacters) {
  busy_screen();
  wopen(5, 10, 9, 30, BT_DOUBLE, 0x1E, 0x13);
  const uint8_t under = headless::ch(6, 31);
  ASSERT_EQ(wshadow(0x07), 0);
  for (int r = 6; r <= 10; ++r) {
    EXPECT_EQ(headless::attrs(r, 31, 2), "0707") << r;
  }
  EXPECT_EQ(headless::ch(6, 31), under);
  for (int c = 12; c <= 32; ++c) EXPECT_EQ(headless::attr(10, c), 0x07) << c;
  EXPECT_NE(headless::attr(10, 11), 0x07);  // the shadow starts two columns in
  EXPECT_NE(headless::attr(5, 31), 0x07);   // and one row down
  // At the screen's edge it is cut, not wrapped.
  wopen(20, 70, 24, 79, BT_SINGLE, 0x1E, 0x13);
  EXPECT_EQ(wshadow(0x07), 0);
  wclose();
  wclose();
}

TEST_F(Windows, LinesJoinBordersAndEachOther) {
  // The statistics layout: a double frame, a single line across, a double one across,
  // and a single line down that meets the double line and the bottom border.
  wopen(5, 20, 23, 78, BT_DOUBLE, 0x7F, 0x71);
  whline(8, 0, 57, BT_SINGLE, 0x7F);
  EXPECT_EQ(headless::ch(14, 20), 0xC7);  // ╟
  EXPECT_EQ(headless::ch(14, 78), 0xB6);  // ╢
  whline(15, 0, 57, BT_DOUBLE, 0x7F);
  EXPECT_EQ(headless::ch(21, 20), 0xCC);  // ╠
  wvline(15, 6, 2, BT_SINGLE, 0x7F);
  EXPECT_EQ(headless::ch(21, 27), 0xD1);  // ╤ where it leaves the double line
  EXPECT_EQ(headless::ch(22, 27), 0xB3);
  EXPECT_EQ(headless::ch(23, 27), 0xCF);  // ╧ on the bottom border
  // A line crossing another makes a cross.
  wvline(6, 30, 5, BT_SINGLE, 0x7F);
  EXPECT_EQ(headless::ch(14, 51), 0xC5);  // ┼
  EXPECT_EQ(whline(0, 60, 3, BT_SINGLE, 0x7F), W_INVCOORD);
}

TEST_F(Windows, OutputClipsWrapsAndScrolls) {
  wopen(2, 2, 6, 12, BT_SINGLE, 0x1F, 0x17);  // inside 3 rows x 9 columns
  wprints(0, 5, 0x17, "abcdefgh");
  EXPECT_EQ(headless::text(3, 8, 5), "abcd│");
  EXPECT_EQ(wprints(0, 9, 0x17, "x"), W_INVCOORD);
  EXPECT_EQ(wcenters(1, 0x17, "0123456789"), W_STRLONG);
  EXPECT_EQ(headless::text(4, 3, 9), "         ");
  wcenters(1, 0x17, "mid");
  EXPECT_EQ(headless::text(4, 3, 9), "   mid   ");
  wcclear(0x17);
  wprintf("%s\n%d", "123456789", 42);  // exactly one row, then a new line
  EXPECT_EQ(headless::text(3, 3, 9), "123456789");
  EXPECT_EQ(headless::text(4, 3, 9), "42       ");
  wprintf("\nthird\nfourth");  // past the bottom: the text scrolls up
  EXPECT_EQ(headless::text(3, 3, 9), "42       ");
  EXPECT_EQ(headless::text(5, 3, 9), "fourth   ");
  EXPECT_EQ(headless::cursor_row(), 5);
  EXPECT_EQ(headless::cursor_col(), 9);
  wgotoxy(0, 0);
  wputns("ab", 4);
  EXPECT_EQ(headless::text(3, 3, 4), "ab  ");
  wprintsf(1, 0, 0x17, "[%-5s]", "ok");
  EXPECT_EQ(headless::text(4, 3, 7), "[ok   ]");
  EXPECT_EQ(wprintsf(1, 0, 0x17, "%d", "x"), W_INVFORMT);
  wscroll(1, D_DOWN);
  EXPECT_EQ(headless::text(5, 3, 7), "[ok   ]");
}

TEST_F(Windows, OpenRefusesOffScreenAndTooSmall) {
  struct Case {
    int sr, sc, er, ec, bt;
  };
  const Case bad[] = {{0, 0, 25, 79, 0}, {-1, 0, 5, 5, 0}, {0, 0, 5, 80, 1},
                      {5, 5, 4, 9, 5},   {5, 5, 5, 9, 0},  {2, 4, 6, 2, 0}};
  for (const Case& c : bad) {
    EXPECT_EQ(wopen(c.sr, c.sc, c.er, c.ec, c.bt, 0, 0), 0) << c.sr << "," << c.sc << "-" << c.er << "," << c.ec;
    EXPECT_EQ(winfo.werrno, W_INVCOORD);
  }
  EXPECT_STREQ(werrmsg(), "Invalid coordinates");
  EXPECT_EQ(whandle(), 0);
}

TEST_F(Windows, ErrorWindowWaitsForAKeyAndPutsTheScreenBack) {
  busy_screen();
  const auto base = snapshot();
  winfo.werrno = W_ESCPRESS;
  headless::then([] {
    EXPECT_NE(headless::find("Invalid disk key!").first, -1) << headless::dump();
    headless::key(key::Enter);
  });
  EXPECT_EQ(wperror("Invalid disk key!"), 0);
  EXPECT_EQ(snapshot(), base);
  EXPECT_EQ(winfo.werrno, W_ESCPRESS);  // the caller's error survives
}

}  // namespace
