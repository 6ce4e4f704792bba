// Input forms on the headless screen: each format code and conversion against typed
// keys, the two editing modes, the editing keys, validation sending the cursor back, and
// how a form ends (Enter on the last field, Ctrl-Enter, Esc leaving the buffers alone).
#include <cstring>
#include <string>
#include <vector>

#include "screen/headless_fixture.h"
#include "shell/textwin/whelp.h"
#include "shell/textwin/winput.h"

namespace {

// The form window's inside starts at screen (6, 6); fields sit on window row 1 from
// column 2, that is screen (7, 8).
constexpr int kRow = 7, kCol = 8;

struct FormTest : HeadlessTest {
  void SetUp() override {
    HeadlessTest::SetUp();
    while (whelpop() == 0) {
    }
    whelpcat(1);
    ASSERT_NE(wopen(5, 5, 15, 60, BT_SINGLE, 0x1F, 0x1F), 0);
  }
};

TEST_F(FormTest, FormatCodesAndConversionsFilterWhatIsTyped) {
  struct Case {
    const char* format;
    int conversion;
    const char* typed;
    const char* stored;
    const char* shown;
    int refused;  // beeps
  };
  const Case cases[] = {
      {"*****", 0, "ab c~", "ab c~", "ab c~", 0},
      {"FFFFFF", 0, "a*b.:?\\", "ab.:\\ ", "ab.:\\ ", 2},
      {"YYY", 0, "ynx", "YN ", "YN ", 1},
      {"###", 0, "1a2", "12 ", "12 ", 1},
      {"<AB>", 'U', "xb", "B", "B", 1},
      {"<012>", '9', "3", " ", " ", 1},
      {"##'/'##", 0, "1234", "1234", "12/34", 0},
      {"****", 'U', "abC1", "ABC1", "ABC1", 0},
      {"****", 'L', "ABc1", "abc1", "abc1", 0},
      {"#####", '9', "12", "   12", "   12", 0},
      // A blank is taken by every code: what it means is the caller's to decide.
      {"Y", 'U', " ", " ", " ", 0},
      {"<12345>", '9', " ", " ", " ", 0},
      {"<YNP>", 'U', " ", " ", " ", 0},
      {"F#", 0, "  ", "  ", "  ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    char buf[16];
    std::memset(buf, 'z', sizeof buf);
    buf[0] = '\0';
    headless::clear_beeps();
    winpbeg(0x3F, 0x0F);
    ASSERT_EQ(winpdef(1, 2, buf, c.format, c.conversion, 1, nullptr, 0), 0);
    headless::type(c.typed);
    headless::key(key::Enter);
    EXPECT_EQ(winpread(), 0);
    EXPECT_EQ(std::string(buf), c.stored);
    EXPECT_EQ(headless::text(kRow, kCol, static_cast<int>(std::strlen(c.shown))), c.shown);
    EXPECT_EQ(headless::attr(kRow, kCol), 0x3F) << "an accepted field shows in the field attribute";
    EXPECT_EQ(static_cast<int>(headless::beeps().size()), c.refused);
  }
}

TEST_F(FormTest, ModeTwoReplacesOnTheFirstKeyModeOneEdits) {
  struct Case {
    int mode;
    std::vector<uint16_t> keys;
    const char* stored;
  };
  const Case cases[] = {
      {1, {'x'}, "xello"},
      {2, {'x'}, "x    "},
      {2, {key::Right, 'x'}, "hxllo"},  // a movement key first keeps the text
      {2, {0x007F}, "hello"},             // a refused first key keeps it too
      {0, {}, "     "},                  // mode 0 starts blank
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    char buf[6] = "hello";
    winpbeg(0x3F, 0x0F);
    winpdef(1, 2, buf, "*****", 0, c.mode, nullptr, 0);
    for (uint16_t k : c.keys) headless::key(k);
    headless::key(key::Enter);
    EXPECT_EQ(winpread(), 0);
    EXPECT_EQ(std::string(buf), c.stored);
  }
}

TEST_F(FormTest, EditingKeys) {
  char buf[9] = "abcd";
  winpbeg(0x3F, 0x0F);
  winpdef(1, 2, buf, "********", 0, 1, nullptr, 0);
  headless::keys({key::End});
  headless::type("e");          // abcde
  headless::keys({key::Home, key::Del});  // bcde
  headless::keys({key::Right, key::Backspace});  // cde, cursor at 0
  headless::keys({key::Right, key::Ins});
  headless::type("XY");         // cXYde
  headless::keys({key::Ins, key::Left});
  headless::type("Z");          // cXZde
  headless::then([] {
    EXPECT_EQ(headless::text(kRow, kCol, 8), "cXZde   ");
    EXPECT_EQ(headless::attr(kRow, kCol), 0x0F) << "the field being edited";
    EXPECT_EQ(headless::cursor_row(), kRow);
    EXPECT_EQ(headless::cursor_col(), kCol + 3);
    EXPECT_TRUE(headless::cursor_visible());
    headless::key(key::Enter);
  });
  EXPECT_EQ(winpread(), 0);
  EXPECT_STREQ(buf, "cXZde   ");
}

// Refuses a date whose month does not start with 0 or 1 by sending the cursor to the
// month (input position 3); a blank field reaches it too and is accepted.
int g_checks = 0;
int check_month(char* text) {
  ++g_checks;
  if (std::strspn(text, " ") == std::strlen(text)) return 0;
  return text[2] == '0' || text[2] == '1' ? 0 : 3;
}
// Fills a blank field, as a pick list run from a validation does.
int pick_when_blank(char* text) {
  if (text[0] == ' ') std::strcpy(text, "PICKED");
  return 0;
}

TEST_F(FormTest, ValidationSendsTheCursorBackAndMayFillTheField) {
  g_checks = 0;
  char date[7] = "";
  char name[9] = "";
  winpbeg(0x3F, 0x0F);
  winpdef(1, 2, date, "##'/'##'/'##", 0, 1, check_month, 26);
  winpdef(2, 2, name, "********", 0, 1, pick_when_blank, 13);
  headless::type("123456");
  headless::key(key::Enter);
  headless::then([] {
    EXPECT_EQ(g_checks, 1);
    EXPECT_EQ(headless::cursor_row(), kRow);
    EXPECT_EQ(headless::cursor_col(), kCol + 3) << "month, past the literal '/'";
    EXPECT_EQ(whelpcurr(), 26);
    headless::type("1");
    headless::key(key::Enter);
  });
  headless::then([] {
    EXPECT_EQ(headless::cursor_row(), kRow + 1);
    EXPECT_EQ(whelpcurr(), 13);
    headless::key(key::Up);  // back up: the date passes again
  });
  headless::then([] {
    EXPECT_EQ(headless::cursor_row(), kRow);
    headless::keys({key::Down, key::Enter});
  });
  EXPECT_EQ(winpread(), 0);
  EXPECT_STREQ(date, "121456");
  EXPECT_STREQ(name, "PICKED  ");
  EXPECT_EQ(headless::text(kRow + 1, kCol, 8), "PICKED  ");
  EXPECT_EQ(whelpcurr(), 1);

  // A blank date goes to the validation and is accepted.
  g_checks = 0;
  char blank[7] = "";
  winpbeg(0x3F, 0x0F);
  winpdef(1, 2, blank, "##'/'##'/'##", 0, 1, check_month, 26);
  headless::key(key::Enter);
  EXPECT_EQ(winpread(), 0);
  EXPECT_EQ(g_checks, 1);
  EXPECT_STREQ(blank, "      ");
}

TEST_F(FormTest, CtrlEnterAcceptsAndEscLeavesEveryBufferUntouched) {
  char a[4] = "abc", b[4] = "def", c[2] = "Y";
  auto define = [&] {
    winpbeg(0x3F, 0x0F);
    winpdef(1, 2, a, "***", 'U', 1, nullptr, 0);
    winpdef(2, 2, b, "***", 0, 1, nullptr, 0);
    winpdef(3, 2, c, "Y", 0, 1, nullptr, 0);
  };
  define();
  headless::type("x");
  headless::keys({key::Tab});
  headless::type("y");
  headless::keys({key::Esc});
  EXPECT_EQ(winpread(), W_ESCPRESS);
  EXPECT_EQ(winfo.werrno, W_ESCPRESS);
  EXPECT_STREQ(a, "abc");
  EXPECT_STREQ(b, "def");

  define();
  wsetesc(0);  // Esc not allowed: it is ignored
  headless::type("x");
  headless::keys({key::Tab});
  headless::type("y");
  headless::keys({key::Esc, key::CtrlEnter});
  EXPECT_EQ(winpread(), 0);
  EXPECT_STREQ(a, "Xbc") << "conversion applies to what is typed";
  EXPECT_STREQ(b, "yef");
  EXPECT_STREQ(c, "Y");
  wsetesc(1);
}

TEST_F(FormTest, WithMouseSupportAClickMovesToTheFieldAndPositionClicked) {
  msinit();
  mssupport(1);
  char a[4] = "abc", b[6] = "defgh";
  winpbeg(0x3F, 0x0F);
  winpdef(1, 2, a, "***", 0, 1, nullptr, 0);
  winpdef(2, 2, b, "##'-'***", 0, 1, nullptr, 0);
  headless::then([] {
    headless::click(kRow + 1, kCol + 3);  // the third input position, past the literal
    headless::type("x");
  });
  headless::then([] {
    headless::click(kRow + 5, kCol);  // not on a field: nothing
    headless::type("y");
  });
  headless::then([] { headless::key(key::CtrlEnter); });
  EXPECT_EQ(winpread(), 0);
  EXPECT_STREQ(a, "abc");
  EXPECT_STREQ(b, "dexyh");
  mssupport(0);
}

TEST_F(FormTest, RefusedDefinitionsAreReportedAndTheFormIsNotRead) {
  char buf[8] = "";
  const char* bad[] = {"", "'abc", "<>", "##Q", "<12"};
  for (const char* f : bad) {
    SCOPED_TRACE(f);
    winpbeg(0x3F, 0x0F);
    EXPECT_EQ(winpdef(1, 2, buf, f, 0, 1, nullptr, 0), W_INVFORMT);
    EXPECT_EQ(winpread(), W_INVFORMT);
  }
  EXPECT_EQ(winpread(), W_NOINPDEF) << "nothing begun";
}

TEST_F(FormTest, FormattedPromptShowsItsLiteralAndEditsAtTheCursor) {
  char digits[4] = "1";
  wgotoxy(1, 0);
  wtextattr(0x7F);
  headless::then([] {
    EXPECT_EQ(headless::text(kRow, 6, 31), "  Enter starting disk number:1 ");
    EXPECT_EQ(headless::attr(kRow, 35), 0x7F);
    headless::key(key::End);
    headless::type("5\r");
  });
  EXPECT_EQ(winputsf(digits, "'  Enter starting disk number:'###"), 0);
  EXPECT_STREQ(digits, "15 ");

  headless::keys({key::Esc});
  EXPECT_EQ(winputsf(digits, "'x'#"), W_ESCPRESS);
  EXPECT_STREQ(digits, "15 ");
}

}  // namespace
