// The volume ledger: for each diskette of a catalog, when it was last verified, what that
// found, and a CRC failure a restore met since. The catalog's own records have no room for
// it, so it is a small file of its own beside the database, replaced whole (never edited
// in place) and removed with its catalog.
//
// File "<home>ledger.NNN" (NNN the catalog number), text, '#' starts a comment, one line a
// diskette in disk order, eight fields separated by blanks:
//   | field    | value                                                        |
//   |----------|--------------------------------------------------------------|
//   | disk     | disk number, 1-999                                           |
//   | verdict  | sound, damaged, unreadable or missing                        |
//   | bad      | files found not sound on it (0-65535)                        |
//   | bytes    | bytes the check read from it                                 |
//   | date     | YYYY-MM-DD of the last verify, "-" never verified            |
//   | time     | HH:MM:SS of the last verify, "-" never verified              |
//   | crcdate  | YYYY-MM-DD of a restore's CRC failure since, "-" none         |
//   | crctime  | HH:MM:SS of it, "-" none                                     |
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/schema.h"

struct LedgerEntry {
  unsigned disk = 0;
  std::string verdict;             // one of the words above
  unsigned bad_files = 0;
  unsigned long long bytes = 0;
  unsigned date = 0, time = 0;     // packed; 0 never verified
  unsigned crc_date = 0, crc_time = 0;  // packed; 0 no CRC failure met by a restore since
};
// In disk order, one entry a diskette at most.
using Ledger = std::vector<LedgerEntry>;

// The ledger's host path for catalog acCatNum, in the home (acKestranePath).
std::string LedgerPath(const char* acCatNum);
// Reads the catalog's ledger; a missing file is an empty ledger. 1; 0 when a line is
// wrong (problem names the file and the line; out holds the lines that were sound); -1
// when the file cannot be read (a link, no regular file, an I/O error: problem says so).
int ReadLedger(const char* acCatNum, Ledger* out, std::string* problem);
// The text of a ledger file read into out (name names it in problem): as ReadLedger, and
// FormatLedger the text that reads back as the same ledger.
int ParseLedger(std::string_view text, Ledger* out, std::string* problem, const std::string& name);
std::string FormatLedger(const Ledger& ledger);
// The ledger as it is in the file with each of entries put in place of its disk's: 1, or
// 0 with problem (the file then as it was). The file is read again just before it is
// replaced, so two runs that record different diskettes keep each other's lines.
int StoreLedgerEntries(const char* acCatNum, std::span<const LedgerEntry> entries, std::string* problem);
// Removes the catalog's ledger: 1 (also when it had none), 0 with problem.
int RemoveLedger(const char* acCatNum, std::string* problem);
// A restore met a CRC failure of a file with these extents: each diskette holding one is
// marked damaged with the time now. A ledger that cannot be written is said so in a notice.
void LedgerNoteCrcFailure(const char* acCatNum, std::span<const rDiskMapType> extents);

// The entry of a disk, or null.
const LedgerEntry* LedgerFind(const Ledger& ledger, unsigned disk);
// "MM/DD/YYYY hh:mm" of a packed date and time, "never" for no date.
std::string LedgerWhen(unsigned date, unsigned time);
