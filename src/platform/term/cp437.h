// Code page 437 to Unicode and back: the glyph of every character byte 0x00-0xFF as the
// PC shows it in text mode (control codes as their dingbats, 0x00 and 0xFF as blanks).
#pragma once

#include <cstdint>
#include <string>

namespace cp437 {

// The Unicode code point shown for byte b.
char32_t to_unicode(uint8_t b);
// The byte whose glyph is u; 0 when none (0x00 is a blank, never a match).
uint8_t from_unicode(char32_t u);
// Appends the UTF-8 form of code point u to out.
void append_utf8(std::string& out, char32_t u);

}  // namespace cp437
