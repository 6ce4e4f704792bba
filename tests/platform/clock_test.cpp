// Virtual time: stands still, moves by sleeps and advances, carries over midnight.
#include "platform/clock.h"

#include <gtest/gtest.h>

TEST(VirtualClock, MovesOnlyBySleepAndCarriesOverMidnight) {
  kclock::set_virtual({2026, 12, 31, 23, 59, 59, 0, 0});
  auto a = kclock::now();
  EXPECT_EQ(a.second, 59);
  EXPECT_EQ(kclock::now().second, 59);
  int64_t m0 = kclock::monotonic_ms();
  kclock::sleep_ms(1500);
  auto b = kclock::now();
  EXPECT_EQ(kclock::monotonic_ms() - m0, 1500);
  EXPECT_EQ(b.year, 2027);
  EXPECT_EQ(b.month, 1);
  EXPECT_EQ(b.day, 1);
  EXPECT_EQ(b.hour, 0);
  EXPECT_EQ(b.second, 0);
  EXPECT_EQ(b.hundredths, 50);
  EXPECT_EQ(b.weekday, 5);  // 1 January 2027 is a Friday
  kclock::set_virtual({2026, 12, 22, 1, 0, 0, 0, 0});
  EXPECT_EQ(kclock::ticks(), 3600L * 182 / 10);
  kclock::set_real();
  EXPECT_FALSE(kclock::is_virtual());
}
