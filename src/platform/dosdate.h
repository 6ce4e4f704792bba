// The one codec of packed DOS dates and times, as directory entries and the catalog hold
// them. Date: bits 15-9 year - 1980, 8-5 month, 4-0 day. Time: bits 15-11 hour, 10-5
// minute, 4-0 second / 2. Packed values compare in calendar and clock order; 0 is "none".
#pragma once

#include "platform/clock.h"

namespace dosdate {

inline constexpr int kFirstYear = 1980;
inline constexpr int kLastYear = 2107;

constexpr unsigned pack_date(int year, int month, int day) {
  return ((static_cast<unsigned>(year - kFirstYear) << 9) | (static_cast<unsigned>(month) << 5) |
          static_cast<unsigned>(day)) & 0xFFFFu;
}
constexpr unsigned pack_time(int hour, int minute, int second) {
  return ((static_cast<unsigned>(hour) << 11) | (static_cast<unsigned>(minute) << 5) |
          static_cast<unsigned>(second / 2)) & 0xFFFFu;
}

constexpr int year(unsigned date) { return static_cast<int>((date >> 9) & 0x7F) + kFirstYear; }
constexpr int month(unsigned date) { return static_cast<int>((date >> 5) & 0x0F); }
constexpr int day(unsigned date) { return static_cast<int>(date & 0x1F); }
constexpr int hour(unsigned time) { return static_cast<int>((time >> 11) & 0x1F); }
constexpr int minute(unsigned time) { return static_cast<int>((time >> 5) & 0x3F); }
constexpr int second(unsigned time) { return static_cast<int>(time & 0x1F) * 2; }

// A calendar date and time packed, years before 1980 as 1 January 1980 00:00:00 and after
// 2107 as 31 December 2107 23:59:58 (the range the layout holds).
constexpr void pack(const kclock::DateTime& t, unsigned* date, unsigned* time) {
  if (t.year < kFirstYear) {
    *date = pack_date(kFirstYear, 1, 1);
    *time = 0;
  } else if (t.year > kLastYear) {
    *date = pack_date(kLastYear, 12, 31);
    *time = pack_time(23, 59, 58);
  } else {
    *date = pack_date(t.year, t.month, t.day);
    *time = pack_time(t.hour, t.minute, t.second);
  }
}

// Today's date and the time now, packed, from the program's one clock.
inline unsigned today() {
  unsigned d = 0, t = 0;
  pack(kclock::now(), &d, &t);
  return d;
}
inline unsigned time_now() {
  unsigned d = 0, t = 0;
  pack(kclock::now(), &d, &t);
  return t;
}

}  // namespace dosdate
