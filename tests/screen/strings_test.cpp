// String helpers and the date and time texts.
#include <cstring>

#include "screen/headless_fixture.h"

namespace {

TEST(Strings, CountsAndSearches) {
  EXPECT_EQ(strocc("C:\\DOS\\SUB\\", '\\'), 3);
  EXPECT_EQ(striocc("aAbA", 'a'), 3);
  EXPECT_EQ(strocc("", 'a'), 0);
  const char* s = "pkzip * @~";
  // The text sought comes first and the text searched second; case is ignored, so "ZIP" matches at
  // offset 2 of "pkzip".
  EXPECT_EQ(striinc("ZIP", s), s + 2);
  EXPECT_EQ(striinc("rar", s), nullptr);
  EXPECT_EQ(strblank(""), 1);
  EXPECT_EQ(strblank("   "), 1);
  EXPECT_EQ(strblank(" x "), 0);
}

TEST(Strings, ReplaceAndInsertStayInsideTheBuffer) {
  struct Case {
    const char* in;
    const char* find;
    const char* rep;
    size_t cap;
    const char* out;  // null: refused, buffer unchanged
  };
  // Only the first match is replaced, and cap counts the terminating NUL: "a" plus six characters
  // plus NUL is exactly 8 and fits, one character more is refused.
  const Case cases[] = {
      {"PKZip * @~", "*", "BACKUP", 32, "PKZip BACKUP @~"},
      {"a ~ b ~", "~", "TMP3.$$$", 32, "a TMP3.$$$ b ~"},
      {"Hello World", "WORLD", "you", 32, "Hello you"},
      {"no star", "*", "X", 32, nullptr},
      {"a*", "*", "1234567", 8, nullptr},  // would need 9 bytes
      {"a*", "*", "123456", 8, "a123456"},
  };
  for (const Case& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    // The limit passed is the case's own, not sizeof buf, so a refusal at 8 can be checked inside
    // a 32-byte array; no cap may exceed 32.
    char* r = strisrep(buf, c.cap, c.find, c.rep);
    if (c.out) {
      EXPECT_EQ(r, buf) << c.in;
      EXPECT_STREQ(buf, c.out) << c.in;
    } else {
      EXPECT_EQ(r, nullptr) << c.in;
      EXPECT_STREQ(buf, c.in) << c.in;
    }
  }
  char buf[12] = "FILE.TXT";
  EXPECT_EQ(strins(buf, sizeof buf, " ", 0), buf);
  EXPECT_STREQ(buf, " FILE.TXT");
  // A position past the end appends. The text is now 11 characters, which with the NUL fills all
  // 12 bytes.
  EXPECT_EQ(strins(buf, sizeof buf, "!!", 99), buf);
  EXPECT_STREQ(buf, " FILE.TXT!!");
  EXPECT_EQ(strins(buf, sizeof buf, "x", 0), nullptr);  // full
  EXPECT_STREQ(buf, " FILE.TXT!!");
}

class Clock : public HeadlessTest {};

TEST_F(Clock, TimeAndDateTexts) {
  // Hour 0 makes the 12-hour form show 12 AM.
  kclock::DateTime t{2026, 3, 5, 0, 7, 9, 0, 4};
  kclock::set_virtual(t);
  EXPECT_STREQ(systime(0), "00:07:09");
  EXPECT_STREQ(systime(1), "00:07");
  EXPECT_STREQ(systime(2), "12:07 AM");
  EXPECT_STREQ(sysdate(0), "03/05/2026");
  EXPECT_STREQ(sysdate(1), "March 5, 2026");
  EXPECT_STREQ(sysdate(2), "2026-03-05");
  EXPECT_STREQ(sysdate(3), "Thursday, March 5, 2026");
  // 00:07:09 plus 13 hours is 13:07:09 the same day.
  kclock::advance_ms(13LL * 3600 * 1000);
  EXPECT_STREQ(systime(2), "1:07 PM");
  EXPECT_STREQ(systime(3), "1:07:09 PM");
}

}  // namespace
