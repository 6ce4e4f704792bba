// Packed dates and times in the MS-DOS directory layout, and their string forms.
// Date: bits 15-9 year - 1980, 8-5 month, 4-0 day. Time: bits 15-11 hour, 10-5 minute,
// 4-0 second / 2. Zero means "none"; packed values compare in calendar/clock order.
#pragma once

#include "platform/dosdate.h"

// Today's date / the time now, packed.
unsigned CurrentDateToInt();
unsigned CurrentTimeToInt();

// Packs a six-character MMDDYY date string; trims trailing blanks of Datebuff in place.
// Two-digit years 80-99 are 19YY, 00-79 are 20YY, so dates from 1980 to 2079 survive the
// string form. Malformed input (not six characters after trimming) gives 0.
unsigned DateToInt(char* Datebuff);
// Packs an HH:MM:SS clock string; buff is not changed. Not eight characters: 0.
unsigned TimeToInt(const char* buff);
// Writes MMDDYY (YY = year modulo 100, two digits) into Datebuff (at least 9 bytes).
void IntToDate(unsigned iDate, char* Datebuff);
// Writes "hh:mma" / "hh:mmp" on the 12-hour clock into tmpstr (at least 7 bytes).
void IntToTime(unsigned iTime, char* tmpstr);

// The four-digit year of a packed date (1980-2107), for displays that show the century.
inline unsigned PackedDateYear(unsigned iDate) { return static_cast<unsigned>(dosdate::year(iDate)); }

