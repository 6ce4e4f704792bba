// Host clock, or a virtual one for tests (see clock.h).
#include "platform/clock.h"

#include <ctime>
#include <time.h>

namespace kclock {
namespace {

bool g_virtual = false;
int64_t g_virtual_epoch_ms = 0;  // virtual wall clock, ms since the Unix epoch (local)
int64_t g_virtual_mono_ms = 0;

int64_t host_mono_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

DateTime from_tm(const std::tm& t, int hundredths) {
  return DateTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                  t.tm_sec,         hundredths,   t.tm_wday};
}

}  // namespace

DateTime now() {
  if (g_virtual) {
    // Virtual time is kept as a local calendar value; timegm/gmtime_r do the calendar
    // arithmetic without any time zone getting in the way.
    time_t secs = static_cast<time_t>(g_virtual_epoch_ms / 1000);
    std::tm t{};
    gmtime_r(&secs, &t);
    return from_tm(t, static_cast<int>((g_virtual_epoch_ms % 1000) / 10));
  }
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm t{};
  localtime_r(&ts.tv_sec, &t);
  return from_tm(t, static_cast<int>(ts.tv_nsec / 10000000));
}

int64_t monotonic_ms() { return g_virtual ? g_virtual_mono_ms : host_mono_ms(); }

long ticks() {
  DateTime d = now();
  int64_t ms = ((d.hour * 60 + d.minute) * 60 + d.second) * 1000LL + d.hundredths * 10;
  return static_cast<long>(ms * 182 / 10000);
}

void sleep_ms(int64_t ms) {
  if (ms <= 0) return;
  if (g_virtual) {
    advance_ms(ms);
    return;
  }
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void set_virtual(const DateTime& start) {
  std::tm t{};
  t.tm_year = start.year - 1900;
  t.tm_mon = start.month - 1;
  t.tm_mday = start.day;
  t.tm_hour = start.hour;
  t.tm_min = start.minute;
  t.tm_sec = start.second;
  g_virtual_epoch_ms = static_cast<int64_t>(timegm(&t)) * 1000 + start.hundredths * 10;
  g_virtual_mono_ms = 0;
  g_virtual = true;
}

void advance_ms(int64_t ms) {
  if (!g_virtual || ms <= 0) return;
  g_virtual_epoch_ms += ms;
  g_virtual_mono_ms += ms;
}

bool is_virtual() { return g_virtual; }
void set_real() { g_virtual = false; }

}  // namespace kclock
