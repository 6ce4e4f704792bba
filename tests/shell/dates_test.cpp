// Packed dates and times: the string forms both ways, 1995 and 2026, and malformed input.
#include "shell/dates.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

// Pins the packed forms by comparing them with shifts written out by hand. A date holds the years
// since 1980 from bit 9, the month from bit 5 and the day below; a time holds the hour from bit
// 11, the minutes from bit 5 and the seconds halved. Text dates are month, day and two-digit year,
// where 80 to 99 mean 1980 to 1999 and 00 to 79 mean 2000 to 2079.
struct DateCase {
  const char* text;      // input to DateToInt
  unsigned packed;       // expected result
  const char* back;      // IntToDate of the result ("" = not checked)
};

TEST(PackedDates, DateStringsBothWays) {
  const DateCase cases[] = {
      {"010295", (15u << 9) | (1u << 5) | 2u, "010295"},   // 2 January 1995 = 7714
      {"122226", (46u << 9) | (12u << 5) | 22u, "122226"},  // 22 December 2026
      {"010100", (20u << 9) | (1u << 5) | 1u, "010100"},    // 1 January 2000
      {"123179", (99u << 9) | (12u << 5) | 31u, "123179"},  // last day of 2079
      {"010180", (1u << 5) | 1u, "010180"},                 // 1 January 1980
      {"010295  ", 7714, "010295"},                         // trailing blanks trimmed
      {"0102", 0, ""},
      {"0102951", 0, ""},
      {"", 0, ""},
  };
  for (const DateCase& c : cases) {
    // DateToInt trims its argument in place, so it needs a writable copy of the literal.
    char buf[16];
    std::strcpy(buf, c.text);
    EXPECT_EQ(DateToInt(buf), c.packed) << "input '" << c.text << "'";
    // Refused input packs to 0, which would print as 000080 and not as the text given, so those
    // rows skip the way back.
    if (*c.back) {
      char out[9];
      IntToDate(c.packed, out);
      EXPECT_STREQ(out, c.back) << "packed " << c.packed;
    }
  }
  char buf[16] = "010295  ";
  DateToInt(buf);
  EXPECT_STREQ(buf, "010295");  // the caller's buffer loses its blanks
  EXPECT_EQ(DateToInt(buf), 7714u);
  char zero[9];
  IntToDate(0, zero);
  EXPECT_STREQ(zero, "000080");
  EXPECT_EQ(PackedDateYear(7714), 1995u);
  EXPECT_EQ(PackedDateYear((46u << 9) | (12u << 5) | 22u), 2026u);
}

TEST(PackedTimes, ClockStringsAndDisplay) {
  // Seconds are stored in twos: 59 becomes 29, giving 26624 + 160 + 29 = 26813. Midnight is shown
  // as hour 00, not 12.
  struct { const char* clock; unsigned packed; const char* shown; } cases[] = {
      {"13:05:59", (13u << 11) | (5u << 5) | 29u, "01:05p"},  // 26813
      {"00:07:00", 7u << 5, "00:07a"},
      {"12:30:10", (12u << 11) | (30u << 5) | 5u, "12:30p"},
      {"23:59:58", (23u << 11) | (59u << 5) | 29u, "11:59p"},
      {"11:00:00", 11u << 11, "11:00a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeToInt(c.clock), c.packed) << c.clock;
    char out[7];
    IntToTime(c.packed, out);
    EXPECT_STREQ(out, c.shown) << c.clock;
  }
  EXPECT_EQ(TimeToInt("13:05"), 0u);
  EXPECT_EQ(TimeToInt("13:05:59  "), 26813u);
  EXPECT_EQ(TimeToInt("13:05:5999"), 0u);
}

TEST(PackedDates, TodayFromTheClock) {
  kclock::set_virtual({2026, 12, 22, 14, 30, 8, 0, 2});
  unsigned d = CurrentDateToInt();
  EXPECT_EQ(d, (46u << 9) | (12u << 5) | 22u);
  EXPECT_EQ(CurrentTimeToInt(), (14u << 11) | (30u << 5) | 4u);
  kclock::set_virtual({1995, 1, 2, 0, 0, 0, 0, 1});
  EXPECT_EQ(CurrentDateToInt(), 7714u);
  // Reached even after a failed check, because EXPECT does not leave the test; otherwise the
  // virtual time would stay set for later tests.
  kclock::set_real();
}

}  // namespace
