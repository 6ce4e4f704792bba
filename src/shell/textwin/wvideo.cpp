// Video family: screen start-up and hand-over, absolute output, attributes, speaker and
// the date and time as text. Absolute output never writes outside the 80x25 cells.
#include "shell/textwin/wvideo.h"

#include <array>
#include <cstdio>

#include "platform/brk.h"
#include "platform/clock.h"
#include "platform/term/terminal.h"
#include "shell/textwin/wintern.h"

// Carries the library's screen calls to kvideo as single cell reads and writes, and records the
// display's state in vinfo. videoinit() takes the terminal and mode() gives it back, so a mode()
// made for a child program needs a videoinit() after it. The string and attribute loops stop at
// the right edge themselves, while rows and starting columns go to kvideo as given. The time and
// date functions read the clock at each call.
VIDEO vinfo{};

namespace {

constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",
                                                  "May",     "June",     "July",      "August",
                                                  "September", "October", "November", "December"};
constexpr std::array<const char*, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};

const char* day_name(int d) { return (d >= 0 && d <= 6) ? kDays[static_cast<size_t>(d)] : "?"; }

}  // namespace

const char* month_name(int m) { return (m >= 1 && m <= 12) ? kMonths[static_cast<size_t>(m - 1)] : "?"; }

namespace twin {
void reset_video() { vinfo = VIDEO{}; }
}  // namespace twin

int videoinit() {
  // A failed start returns before vinfo is touched. A backend already installed is only resumed,
  // the path taken on return from a child program.
  if (kvideo::backend() == nullptr) {
    if (kterm::start() != 0) return 1;
  } else {
    kvideo::backend()->resume();
  }
  vinfo.adapter = 1;
  vinfo.mapattr = 0;
  vinfo.usebios = 0;
  vinfo.mode = 3;
  vinfo.rows = kvideo::kRows;
  vinfo.cols = kvideo::kCols;
  vinfo.videoseg = kvideo::memory().data();
  // While a child program runs nothing reads the keys: a Ctrl-C typed then is seen here.
  kbreak::set_watch([] { twin::pump(true); });
  kvideo::show();
  return 0;
}

// Mode is 0 until videoinit() has run and again after reset_video(); 3 is reported then.
int vidmode() { return vinfo.mode != 0 ? vinfo.mode : 3; }

void mode(int m) {
  vinfo.mode = m;
  kvideo::fill(kvideo::kBlank);
  kvideo::set_cursor(0, 0);
  kvideo::set_cursor_visible(true);
  // The blank screen and visible cursor are set before the terminal is given up. vinfo.mode keeps
  // m until videoinit() puts 3 back.
  if (kvideo::Backend* b = kvideo::backend()) b->suspend();
}

void hidecur() {
  kvideo::set_cursor_visible(false);
}
void showcur() { kvideo::set_cursor_visible(true); }

void gotoxy_(int row, int col) { kvideo::set_cursor(row, col); }
void readcur(int* row, int* col) {
  if (row) *row = kvideo::cursor_row();
  if (col) *col = kvideo::cursor_col();
}

void prints(int row, int col, int attr, const char* str) {
  if (!str) return;
  // No wrapping: "abcd" from column 78 writes only a and b.
  for (int c = col; *str && c < kvideo::kCols; ++c, ++str)
    kvideo::put(row, c, {static_cast<uint8_t>(*str), static_cast<uint8_t>(attr)});
}

void printc(int row, int col, int attr, int ch) {
  kvideo::put(row, col, {static_cast<uint8_t>(ch), static_cast<uint8_t>(attr)});
}

int readchat(int row, int col) {
  kvideo::Cell c = kvideo::get(row, col);
  return c.attr << 8 | c.ch;
}

// The masks keep the result in one byte: 0x1F << 4 is 0x1F0, cut to 0xF0, and 0x1F >> 4 adds 0x01,
// giving 0xF1. Swapping twice restores the attribute, so a second revattr() undoes the first.
int revsattr(int attr) { return ((attr << 4) & 0xF0) | ((attr >> 4) & 0x0F); }

void revattr(int row, int col, int count) {
  for (int c = col; c < col + count && c < kvideo::kCols; ++c) {
    kvideo::Cell cell = kvideo::get(row, c);
    cell.attr = static_cast<uint8_t>(revsattr(cell.attr));
    kvideo::put(row, c, cell);
  }
}

void setattr(int row, int col, int attr, int count) {
  for (int c = col; c < col + count && c < kvideo::kCols; ++c) {
    kvideo::Cell cell = kvideo::get(row, c);
    cell.attr = static_cast<uint8_t>(attr);
    kvideo::put(row, c, cell);
  }
}

void sound_(unsigned hz) { kvideo::tone(hz); }
void nosound_() { kvideo::tone(0); }
void playtones(std::span<const kvideo::Note> tones) { kvideo::play(tones); }

const char* systime(int type) {
  static char buf[16];
  kclock::DateTime t = kclock::now();
  // Hours 0 and 12 both leave remainder 0 and show as 12; 13 shows as 1.
  int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
  const char* ap = t.hour < 12 ? "AM" : "PM";
  switch (type) {
    case 1: std::snprintf(buf, sizeof buf, "%02d:%02d", t.hour, t.minute); break;
    case 2: std::snprintf(buf, sizeof buf, "%d:%02d %s", h12, t.minute, ap); break;
    case 3: std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", h12, t.minute, t.second, ap); break;
    default: std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second); break;
  }
  return buf;
}

const char* sysdate(int type) {
  // Separate from the buffer in systime(), so one time and one date can be used together.
  static char buf[48];
  kclock::DateTime t = kclock::now();
  switch (type) {
    case 1: std::snprintf(buf, sizeof buf, "%s %d, %d", month_name(t.month), t.day, t.year); break;
    case 2: std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day); break;
    case 3:
      std::snprintf(buf, sizeof buf, "%s, %s %d, %d", day_name(t.weekday), month_name(t.month),
                    t.day, t.year);
      break;
    default: std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.month, t.day, t.year); break;
  }
  return buf;
}
