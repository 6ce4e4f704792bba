// The one clock of the program: wall-clock date and time, a monotonic millisecond count,
// BIOS ticks (18.2 a second) and sleeping. Tests switch it to virtual time, in which time
// stands still except when the program sleeps or the test advances it.
#pragma once

#include <cstdint>

namespace kclock {

struct DateTime {
  int year;        // e.g. 2026
  int month;       // 1-12
  int day;         // 1-31
  int hour;        // 0-23
  int minute;      // 0-59
  int second;      // 0-59
  int hundredths;  // 0-99
  int weekday;     // 0 = Sunday
};

// Local date and time now.
DateTime now();
// Milliseconds on a clock that never goes back.
int64_t monotonic_ms();
// BIOS timer ticks since midnight (18.2 a second).
long ticks();
// Waits ms milliseconds; in virtual time, advances the clock instead.
void sleep_ms(int64_t ms);

// ---- Test seam ----
// From now on the clock reads `start` and moves only through sleep_ms and advance_ms.
void set_virtual(const DateTime& start);
void advance_ms(int64_t ms);
bool is_virtual();
// Back to the host's clock.
void set_real();

}  // namespace kclock
