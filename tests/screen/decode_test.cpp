// Terminal bytes to BIOS key codes and mouse events, the CP437 glyphs, and the colour
// plan, all without a terminal.
#include <gtest/gtest.h>

#include <string>

#include "platform/term/cp437.h"
#include "platform/term/terminal.h"

namespace {

using kterm::Decode;
using kvideo::Event;

struct KeyCase {
  const char* bytes;
  uint16_t code;
};

TEST(Decode, KeySequencesGiveBiosCodes) {
  const KeyCase cases[] = {
      {"\r", 0x1C0D},        {"\n", 0x1C0A},        {"\x7f", 0x0E08},      {"\b", 0x0E08},
      {"\t", 0x0F09},        {"\x1b[Z", 0x0F00},    {" ", 0x3920},         {"a", 0x1E61},
      {"A", 0x1E41},         {"1", 0x0231},         {"\x01", 0x1E01},      {"\x1bs", 0x1F00},
      {"\x1bS", 0x1F00},     {"\x1b" "d", 0x2000},  {"\x1b" "1", 0x7800},  {"\x1bOP", 0x3B00},
      {"\x1bOQ", 0x3C00},    {"\x1bOR", 0x3D00},    {"\x1bOS", 0x3E00},    {"\x1b[11~", 0x3B00},
      {"\x1b[15~", 0x3F00},  {"\x1b[17~", 0x4000},  {"\x1b[18~", 0x4100},  {"\x1b[19~", 0x4200},
      {"\x1b[20~", 0x4300},  {"\x1b[21~", 0x4400},  {"\x1b[[A", 0x3B00},   {"\x1b[1;2P", 0x5400},
      {"\x1b[A", 0x4800},    {"\x1b[B", 0x5000},    {"\x1b[C", 0x4D00},    {"\x1b[D", 0x4B00},
      {"\x1bOA", 0x4800},    {"\x1b[H", 0x4700},    {"\x1b[F", 0x4F00},    {"\x1b[1~", 0x4700},
      {"\x1b[4~", 0x4F00},   {"\x1b[5~", 0x4900},   {"\x1b[6~", 0x5100},   {"\x1b[2~", 0x5200},
      {"\x1b[3~", 0x5300},   {"\x1b[1;5D", 0x7300}, {"\x1b[1;5C", 0x7400}, {"\xc3\xa9", 0x0082},
  };
  for (const KeyCase& c : cases) {
    std::string s(c.bytes);
    std::span<const uint8_t> in(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    Event ev;
    size_t used = 0;
    ASSERT_EQ(kterm::decode(in, false, ev, used), Decode::kEvent) << testing::PrintToString(s);
    EXPECT_EQ(ev.kind, Event::kKey) << testing::PrintToString(s);
    EXPECT_EQ(ev.key, c.code) << testing::PrintToString(s);
    EXPECT_EQ(used, s.size()) << testing::PrintToString(s);
  }
}

Decode run(const std::string& s, bool final, Event& ev, size_t& used) {
  return kterm::decode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()),
                       final, ev, used);
}

TEST(Decode, EscAloneWaitsForMoreThenCountsAsEsc) {
  Event ev;
  size_t used = 0;
  EXPECT_EQ(run("\x1b", false, ev, used), Decode::kNeedMore);
  EXPECT_EQ(run("\x1b[1", false, ev, used), Decode::kNeedMore);
  ASSERT_EQ(run("\x1b", true, ev, used), Decode::kEvent);
  EXPECT_EQ(ev.key, 0x011B);
  // Esc followed by a key that is no Alt combination: Esc first, then the key.
  ASSERT_EQ(run("\x1b\r", false, ev, used), Decode::kEvent);
  EXPECT_EQ(ev.key, 0x011B);
  EXPECT_EQ(used, 1u);
}

TEST(Decode, ControlBytesAndJunk) {
  Event ev;
  size_t used = 0;
  ASSERT_EQ(run("\x03", false, ev, used), Decode::kEvent);
  EXPECT_EQ(ev.kind, Event::kBreak);
  EXPECT_EQ(run("\x0c", false, ev, used), Decode::kControl);
  EXPECT_EQ(run("\x1b[99~", false, ev, used), Decode::kSkip);
  EXPECT_EQ(used, 5u);
  EXPECT_EQ(run("\x80", false, ev, used), Decode::kSkip);
  EXPECT_EQ(run("\xe2\x82", false, ev, used), Decode::kNeedMore);
  EXPECT_EQ(run(std::string("\x1b[") + std::string(100, '1'), false, ev, used), Decode::kSkip);
}

TEST(Decode, MouseReportsKeepTrackOfButtons) {
  Event ev;
  size_t used = 0;
  ev.buttons = 0;
  ASSERT_EQ(run("\x1b[<0;11;6M", false, ev, used), Decode::kEvent);  // left press at col 10, row 5
  EXPECT_EQ(ev.kind, Event::kMouse);
  EXPECT_EQ(ev.buttons, kvideo::kLeftButton);
  EXPECT_EQ(ev.row, 5);
  EXPECT_EQ(ev.col, 10);
  ASSERT_EQ(run("\x1b[<2;11;6M", false, ev, used), Decode::kEvent);  // right press too
  EXPECT_EQ(ev.buttons, kvideo::kLeftButton | kvideo::kRightButton);
  ASSERT_EQ(run("\x1b[<0;12;6m", false, ev, used), Decode::kEvent);  // left released
  EXPECT_EQ(ev.buttons, kvideo::kRightButton);
  EXPECT_EQ(ev.col, 11);
  ASSERT_EQ(run("\x1b[<35;30;20M", false, ev, used), Decode::kEvent);  // motion
  EXPECT_EQ(ev.buttons, kvideo::kRightButton);
  EXPECT_EQ(ev.row, 19);
  EXPECT_EQ(run("\x1b[<64;1;1M", false, ev, used), Decode::kSkip);  // wheel
  ev.buttons = 0;
  ASSERT_EQ(run("\x1b[M\x20\x2b\x26", false, ev, used), Decode::kEvent);  // X10 press
  EXPECT_EQ(ev.buttons, kvideo::kLeftButton);
  EXPECT_EQ(ev.col, 10);
  EXPECT_EQ(ev.row, 5);
  ASSERT_EQ(run("\x1b[M\x23\x2b\x26", false, ev, used), Decode::kEvent);  // X10 release
  EXPECT_EQ(ev.buttons, 0);
  EXPECT_EQ(run("\x1b[M\x20", false, ev, used), Decode::kNeedMore);
}

TEST(Decode, MousePositionsBeyondTheScreenAreClamped) {
  struct Case {
    const char* bytes;
    int row, col;
  };
  const Case cases[] = {
      {"\x1b[<0;200;60M", 24, 79},   // a terminal larger than 80x25
      {"\x1b[<0;0;0M", 0, 0},        // no position: 1-based 0 is before the first cell
      {"\x1b[<0;81;26m", 24, 79},    // a release out there still lets the button go
      {"\x1b[M\x20\xff\xff", 24, 79},  // X10 at its largest
  };
  for (const auto& c : cases) {
    Event ev;
    ev.buttons = kvideo::kLeftButton;
    size_t used = 0;
    ASSERT_EQ(run(c.bytes, false, ev, used), Decode::kEvent) << c.bytes + 1;
    EXPECT_EQ(ev.row, c.row) << c.bytes + 1;
    EXPECT_EQ(ev.col, c.col) << c.bytes + 1;
  }
}

TEST(Cp437, GlyphsSpotChecksAndRoundTrip) {
  const std::pair<uint8_t, char32_t> spots[] = {
      {0x00, U' '}, {0x10, U'►'}, {0xFE, U'■'}, {0xB0, U'░'}, {0xB3, U'│'}, {0xC9, U'╔'},
      {0xCD, U'═'}, {0xDB, U'█'}, {0xDC, U'▄'}, {0xDF, U'▀'}, {0x18, U'↑'}, {0x7F, U'⌂'},
      {0x82, U'é'}, {0xE1, U'ß'}, {0xB5, U'╡'}, {0xC6, U'╞'}, {0x41, U'A'}, {0xFF, U'\u00A0'},
  };
  for (auto [b, u] : spots) EXPECT_EQ(cp437::to_unicode(b), u) << int(b);
  for (int b = 1; b < 256; ++b)
    EXPECT_EQ(cp437::from_unicode(cp437::to_unicode(static_cast<uint8_t>(b))), b) << b;
  std::string s;
  cp437::append_utf8(s, U'╔');
  EXPECT_EQ(s, "\xe2\x95\x94");
}

TEST(ColorPlan, AttributesBecomeColoursOrLegibleMonochrome) {
  const kterm::ColorPlan full{256, 65536}, eight{8, 64}, mono{0, 0};
  kterm::Paint p = kterm::paint_for(0x3E, full);  // yellow on cyan
  EXPECT_EQ(p.fg, 3 + 8);
  EXPECT_EQ(p.bg, 6);
  EXPECT_FALSE(p.bold);
  p = kterm::paint_for(0x93, full);  // blinking cyan on blue
  EXPECT_TRUE(p.blink);
  EXPECT_EQ(p.bg, 4);
  p = kterm::paint_for(0x1E, eight);  // bright yellow on blue: bold brown
  EXPECT_EQ(p.fg, 3);
  EXPECT_TRUE(p.bold);
  EXPECT_EQ(kterm::paint_for(0x07, eight).pair, 0);  // the terminal's own pair
  EXPECT_NE(kterm::paint_for(0x70, eight).pair, kterm::paint_for(0x07, eight).pair);
  EXPECT_TRUE(kterm::paint_for(0x70, mono).reverse);
  EXPECT_FALSE(kterm::paint_for(0x17, mono).reverse);
  // Every attribute has a pair of its own in the full plan.
  for (int a = 0; a < 128; ++a)
    for (int b = a + 1; b < 128; ++b)
      ASSERT_NE(kterm::paint_for(static_cast<uint8_t>(a), full).pair,
                kterm::paint_for(static_cast<uint8_t>(b), full).pair);
}

// Without colours, what each selection bar of the program moves over (its items, and the
// items' quick letters) must still look different from it: {item, letter, bar}.
TEST(ColorPlan, MonochromeKeepsEveryBarApartFromItsItemsAndLetters) {
  const kterm::ColorPlan mono{0, 0};
  auto look = [&](int attr) {
    kterm::Paint p = kterm::paint_for(static_cast<uint8_t>(attr), mono);
    return std::string(p.bold ? "b" : "") + (p.underline ? "u" : "") + (p.reverse ? "r" : "");
  };
  struct Case {
    const char* where;
    int item, letter, bar;  // letter 0: the items have no quick letter of their own colour
  };
  const Case cases[] = {
      {"main menu bar and pull-downs", 0x76, 0x74, 0x20},
      {"pull-down item", 0x70, 0x74, 0x20},
      {"yes/no prompt", 0x13, 0x1F, 0x2F},
      {"help cross-references", 0x4F, 0, 0x74},
      {"catalog pick list", 0x76, 0, 0x20},
      {"disk deletion menu", 0x1E, 0, 0x7F},
      {"diskette file list", 0x13, 0, 0x7F},
      {"compression menu", 0x7F, 0x78, 0x20},
      {"compression bar menu", 0x7F, 0x78, 0x2F},
      {"DOS file list", 0x63, 0, 0x36},
      {"tag list", 0x1F, 0, 0x3E},
      {"search menu", 0x63, 0x6E, 0x36},
      {"restore choice", 0x67, 0x6E, 0x76},
      {"description menu", 0x30, 0x31, 0x03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    EXPECT_NE(look(c.bar), look(c.item));
    if (c.letter != 0) {
      EXPECT_NE(look(c.letter), look(c.item));
      EXPECT_NE(look(c.letter), look(c.bar));
    }
  }
  // The main screen and prompts stay legible: a shadow shows against the screen behind it.
  EXPECT_NE(look(0x07), look(0x3E));
}

}  // namespace
