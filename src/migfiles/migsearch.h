// F4 on the migrated files screen: the search of the current catalog's files for a text in
// their names, descriptions or original paths, within ranges of file and migration dates.
// The form's settings are kept for the run of the program; each match is brought onto the
// page with the bar on it.
#pragma once

#include <string_view>

#include "catalog/schema.h"

// The dialogue: the form, then match after match with the Tag file / Continue / Quit menu.
void MigListSearch();

// One step of the search in the catalog's file set. cStartLoc 'Y': from the first file;
// otherwise from the current file itself (fFirstTime) or the one after it. Dates are
// packed (0: no bound); a start alone is a lower bound, an end alone an upper bound.
// 1: a match, current and in rCatFile. 0: none; the page's line 0 is current again.
// -1: a database failure, already reported (line 0 current again).
int MigListMaskSearch(char cStartLoc, const char* Mask, char fFile, char fDesc, char fPath,
                      unsigned iStartFDate, unsigned iEndFDate, unsigned iStartADate,
                      unsigned iEndADate, char fFirstTime);

// The test of one file: Mask (upper case) occurs in a place asked for and the dates lie in
// their ranges.
bool FileMatches(const rCatFileType& file, std::string_view Mask, char fFile, char fDesc, char fPath,
                 unsigned iStartFDate, unsigned iEndFDate, unsigned iStartADate, unsigned iEndADate);

// Validation of a date field (DDMMYY, slashes not stored): 0 when blank or valid, else,
// after the error window, the input position to go back to (1 the day, 3 the month, the
// first blank of a date left half typed).
int CheckDate(char* buf);
// Day, month and year of a DDMMYY field; two-digit years below 80 are 20YY, others 19YY.
// false when the six characters are not all digits.
bool parse_date(const char* buf, int* month, int* day, int* year);
// The packed date of a DDMMYY field; 0 for a blank field.
unsigned SearchDateToInt(const char* buf);
