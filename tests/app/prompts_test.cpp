// Notices and prompts: their geometry, answers, hot keys, and the error reports.
#include "app/program_fixture.h"

#include <cerrno>
#include <string>

#include "app/operations.h"

namespace {

// Calls the notice, prompt and error-report functions directly, without starting the program, and
// checks what reaches the headless screen. A call that waits for a key blocks, so its checks and
// answering keys are queued beforehand with headless::then and run during the wait. Notices don't
// wait, so they are inspected straight after opening. Window sizes come from frame(), which
// measures the double-line box on the screen, while results are read from return values and from
// globals such as fVerifyESC and KDB_errno.
struct Box { int top, left, bottom, right; };

// The double-line frame drawn on the screen: its corners, found from the top-left one.
Box frame() {
  // -1 in top means no frame is on the screen, which tests also use to prove that a window has
  // closed.
  Box b{-1, -1, -1, -1};
  // The inner break leaves only the column loop; the test on b.top ends the row loop. With several
  // frames showing, the topmost one wins, not the newest.
  for (int r = 0; r < 25 && b.top < 0; ++r)
    for (int c = 0; c < 80; ++c)
      if (headless::ch(r, c) == 0xC9) { b.top = r; b.left = c; break; }
  if (b.top < 0) return b;
  for (int c = b.left + 1; c < 80; ++c)
    if (headless::ch(b.top, c) == 0xBB) { b.right = c; break; }
  for (int r = b.top + 1; r < 25; ++r)
    if (headless::ch(r, b.left) == 0xC8) { b.bottom = r; break; }
  return b;
}

using PromptTest = ProgramTest;

TEST_F(PromptTest, NoticeWidthsAndHeights) {
  video_only();
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += "line " + std::to_string(i) + "\n";
  // Sizes include the border: 40 characters give 45 columns, while 80 hit the limit of 76. Two
  // lines give 2 + 2 = 4 rows; twenty would need 22 and are held to 18.
  struct { std::string text; int width, height; } cases[] = {
      {"abc", 12, 3},                      // at least 12 wide
      {std::string(40, 'x'), 45, 3},
      {std::string(80, 'x'), 76, 3},       // at most 76 wide
      {twenty, 12, 18},                    // at most 18 high
      {"one\ntwo\n", 12, 4},               // a final line feed adds no line
  };
  for (const auto& c : cases) {
    OpenNotice(c.text.c_str());
    Box b = frame();
    EXPECT_EQ(b.right - b.left + 1, c.width) << c.text;
    EXPECT_EQ(b.bottom - b.top + 1, c.height) << c.text;
    CloseNotice();
    EXPECT_EQ(frame().top, -1) << "closed: " << c.text;
  }
  // Lines that do not fit are left out, the others shown.
  OpenNotice((std::string(75, 'L') + "\nshort").c_str());
  // A 76-column window has 74 columns inside its border, so the 75-character line is dropped
  // whole.
  EXPECT_EQ(headless::find(std::string(75, 'L')).first, -1);
  EXPECT_NE(headless::find("short").first, -1);
  CloseNotice();
}

TEST_F(PromptTest, NoticesCloseNewestFirst) {
  video_only();
  // An ordinary window lies under the notices, so the test can tell that CloseNotice hands
  // activity back to it and, with no notice left, doesn't close it.
  int win = wopen(2, 2, 6, 20, 0, 0x07, 0x07);
  ASSERT_NE(win, 0);
  OpenNotice("first one");
  OpenNotice("second\nnotice");
  OpenNotice("third");
  EXPECT_NE(headless::find("third").first, -1);
  CloseNotice();
  EXPECT_EQ(headless::find("third").first, -1);
  EXPECT_NE(headless::find("second").first, -1);
  CloseNotice();
  EXPECT_NE(headless::find("first one").first, -1);
  CloseNotice();
  EXPECT_EQ(headless::find("first one").first, -1);
  EXPECT_EQ(whandle(), win);
  CloseNotice();  // none open: nothing happens
  EXPECT_EQ(whandle(), win);
  EXPECT_EQ(pNotice, nullptr);
}

TEST_F(PromptTest, ConfirmationAndYesNoGeometry) {
  video_only();
  headless::then([] {
    Box b = frame();
    EXPECT_EQ(b.left, 36);
    EXPECT_EQ(b.right, 43);  // W = 7
    EXPECT_EQ(headless::text(b.bottom - 2, 39, 2), "OK");
    EXPECT_EQ(headless::attr(b.bottom - 2, 39), 0x31);
    headless::key(key::F10);  // not a hot key here
    headless::key(key::Esc);
  });
  VerifyCR("x");
  EXPECT_EQ(fVerifyESC, 1);

  headless::then([] {
    Box b = frame();
    EXPECT_EQ(b.right - b.left + 1, 13);  // W = 12
    int r = b.bottom - 2;
    EXPECT_EQ(headless::text(r, 36, 3), "Yes");
    EXPECT_EQ(headless::attr(r, 36), 0x2F);  // "Yes" highlighted first
    // "Yes" fills columns 36 to 38, so its shadow starts in column 39 and, on the row below, one
    // column in at 37.
    EXPECT_EQ(headless::ch(r, 39), 0xDC);    // its button shadow
    EXPECT_EQ(headless::ch(r + 1, 37), 0xDF);
    headless::key(key::Right);
  });
  headless::then([] {
    Box b = frame();
    int r = b.bottom - 2;
    EXPECT_EQ(headless::ch(r, 39), ' ');  // the shadow moved to "No"
    EXPECT_EQ(headless::ch(r, 43), 0xDC);
    headless::key(key::Left);
    headless::key(key::Enter);
  });
  // Right and then Left bring the highlight back to "Yes", so Enter answers 1.
  EXPECT_EQ(VerifyYN(1, "?"), 1);

  headless::then([] { headless::type("n"); });
  EXPECT_EQ(VerifyYN(1, "Sure?"), 0);
  EXPECT_EQ(fVerifyESC, 0);
  headless::then([] { headless::key(key::Esc); });
  EXPECT_EQ(VerifyYN(1, "Sure?"), 0);
  // Esc and "n" both return 0; only fVerifyESC tells them apart.
  EXPECT_EQ(fVerifyESC, 1);
}

TEST_F(PromptTest, DatabaseMessagesAreNormalised) {
  struct { int in; int out; const char* msg; } cases[] = {
      {0, 0, "No error"},
      {6, 6, "Record not found; next guess returned"},
      {13, 13, "Has owner record"},
      {14, 17, "Unknown error value"},
      {-2, 15, "Invalid case for switch statement"},
      {-1, 16, "A DOS error has occured"},
      {99, 17, "Unknown error value"},
  };
  for (const auto& c : cases) {
    KDB_errno = c.in;
    // Set afresh right before each call, since library calls made by the checks may change errno.
    errno = EIO;
    EXPECT_STREQ(kdberrmsg(), c.msg) << c.in;
    // kdberrmsg also rewrites KDB_errno: -2 becomes 15, -1 becomes 16, and both 14 and 99 become
    // 17.
    EXPECT_EQ(KDB_errno, c.out) << c.in;
  }
  EXPECT_EQ(DOS_errno, EIO);  // taken from errno for -1
}

TEST_F(PromptTest, ErrorReports) {
  video_only();
  // A file error shows only the DOS error, in a window at least 28 columns wide.
  headless::then([] {
    EXPECT_EQ(headless::find("Database Error").first, -1);
    EXPECT_NE(headless::find("A DOS error has occured.").first, -1);
    EXPECT_NE(headless::find("5: Input/output error").first, -1);
    Box b = frame();
    EXPECT_EQ(b.right - b.left + 1, 28);
    headless::key(key::Enter);
  });
  KDB_errno = -1;
  errno = EIO;
  ReportKDBError();
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(headless::beeps().size(), 1u);

  headless::then([] {
    EXPECT_NE(headless::find("Database Error").first, -1);
    EXPECT_NE(headless::find("Unknown error value").first, -1);
    headless::key(key::Enter);
  });
  KDB_errno = 99;
  ReportKDBError();
  // The report leaves the normalised number behind, not the 99 it was given.
  EXPECT_EQ(KDB_errno, 17);
  EXPECT_EQ(frame().top, -1);
}

TEST_F(PromptTest, BeepsAreTheirToneSequences) {
  video_only();
  headless::clear_beeps();
  AttentionBeep();
  BeepNoGo();
  auto beeps = headless::beeps();
  ASSERT_EQ(beeps.size(), 2u);
  EXPECT_EQ(beeps[0], (std::vector<headless::Tone>{{800, 120}, {950, 75}}));
  // One opening tone, then 200 more: falling by 1 Hz from 650, the last is 650 - 199 = 451.
  ASSERT_EQ(beeps[1].size(), 1u + 200u);
  EXPECT_EQ(beeps[1].front(), (headless::Tone{550, 80}));
  EXPECT_EQ(beeps[1][1].hz, 650u);
  EXPECT_EQ(beeps[1].back(), (headless::Tone{451, 120}));
}

TEST_F(PromptTest, TemplateValidation) {
  video_only();
  // Result 0 accepts a blank template, or one with a single '*' and a single '~' in either order;
  // a missing or repeated symbol gives 1.
  struct { const char* text; int result; } cases[] = {
      {"PKZip * @~", 0}, {"   ", 0}, {"", 0}, {"~*", 0},
      {"arj a * ~ ~", 1}, {"zip *", 1}, {"zip ~", 1}, {"zip * * ~", 1},
  };
  for (const auto& c : cases) {
    // Only a rejected template opens a window that waits for a key. A step queued for an accepted
    // one would stay unused and fail the fixture's TearDown.
    if (c.result) {
      headless::then([] {
        EXPECT_NE(headless::find("One '~' symbol and one '*' symbol must be present in the string.").first, -1);
        headless::key(key::Enter);
      });
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s", c.text);
    EXPECT_EQ(ValidateParams(buf), c.result) << c.text;
  }
}

}  // namespace
