// Packed date and time conversions. The string forms keep two-digit years; the century
// is recovered with a fixed window (80-99 are 19YY, 00-79 are 20YY).
#include "shell/dates.h"

#include <cstdio>
#include <cstring>

#include "platform/dosdate.h"
#include "shell/strtrunc.h"

namespace {

// Decimal value of a two-character pair; a pair that does not start with a digit is 0,
// and a second character that is not a digit ends the number (as atoi would).
unsigned pair_value(const char* p) {
  if (p[0] < '0' || p[0] > '9') return 0;
  unsigned v = static_cast<unsigned>(p[0] - '0');
  if (p[1] >= '0' && p[1] <= '9') v = v * 10 + static_cast<unsigned>(p[1] - '0');
  return v;
}

}  // namespace

unsigned CurrentDateToInt() { return dosdate::today(); }

unsigned CurrentTimeToInt() { return dosdate::time_now(); }

unsigned DateToInt(char* Datebuff) {
  strtrunc(Datebuff);
  if (std::strlen(Datebuff) != 6) return 0;
  unsigned month = pair_value(Datebuff);
  unsigned day = pair_value(Datebuff + 2);
  unsigned yy = pair_value(Datebuff + 4);
  unsigned year = yy >= 80 ? 1900 + yy : 2000 + yy;
  return dosdate::pack_date(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day));
}

unsigned TimeToInt(const char* buff) {
  char tmp[9];
  std::size_t n = std::strlen(buff);
  if (n > 8) {
    // Longer than a clock string: only trailing blanks could bring it back to eight.
    std::size_t end = n;
    while (end > 8 && buff[end - 1] == ' ') --end;
    if (end != 8) return 0;
    n = 8;
  }
  std::memcpy(tmp, buff, n);
  tmp[n] = '\0';
  strtrunc(tmp);
  if (std::strlen(tmp) != 8) return 0;
  unsigned hour = pair_value(tmp);
  unsigned minute = pair_value(tmp + 3);
  unsigned second = pair_value(tmp + 6);
  return dosdate::pack_time(static_cast<int>(hour), static_cast<int>(minute), static_cast<int>(second));
}

void IntToDate(unsigned iDate, char* Datebuff) {
  unsigned month = static_cast<unsigned>(dosdate::month(iDate));
  unsigned day = static_cast<unsigned>(dosdate::day(iDate));
  unsigned year = static_cast<unsigned>(dosdate::year(iDate)) % 100;
  std::snprintf(Datebuff, 9, "%02u%02u%02u", month % 100, day % 100, year);
}

void IntToTime(unsigned iTime, char* tmpstr) {
  unsigned minute = static_cast<unsigned>(dosdate::minute(iTime));
  unsigned hour = static_cast<unsigned>(dosdate::hour(iTime));
  unsigned shown = hour > 12 ? hour - 12 : hour;
  // Both fields are at most 63; the modulo tells the compiler they take two digits.
  std::snprintf(tmpstr, 7, "%02u:%02u%c", shown % 100, minute % 100, hour < 12 ? 'a' : 'p');
}

