// Trailing-blank trimming, used wherever a fixed-width field becomes a string.
#pragma once

// Removes trailing blanks (0x20 only) from s in place; all blanks become "".
void strtrunc(char* s);

