// The check of a catalog's diskettes, shared by the Verify diskettes window and the
// `verify` verb: a run loads the current catalog's files, then checks its diskettes one at
// a time as each is put in the drive. A diskette is read once, in offset order, from the
// medium rather than the cache; nothing on it or in the catalog is ever written.
//
// What is judged: the migration disk file holds its disk key in bytes 0-6 and is lDiskSize
// long; every extent the catalog places there lies in the file and no two objects (file
// extents, free extents) overlap; every tracking header matches the file's record (name
// and end position always; path, size, dates, starting disk and, unless the description
// waits for a header refresh, its 41 bytes in a first extent); every trailer holds the
// CRC of a last extent (0 elsewhere) and the disk of the file's next extent; the CRC-32 of
// each file over all its extents, in data order, equals its record's. A file whose extents
// lie on several diskettes is judged once each of them has been read or found missing in
// this run; with one outside the run it is "not checked". A fault found in any piece of a
// file judges it at once, on the diskette where the fault lies.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalog/ledger.h"
#include "catalog/schema.h"

enum class Verdict { kSound, kDamaged, kUnreadable, kMissing, kIncomplete, kNotChecked };
// "sound", "damaged", "unreadable", "missing", "incomplete", "not checked".
const char* VerdictWord(Verdict v);

// A migrated file of the run's catalog and what the run has found of it.
struct VerifyFile {
  rCatFileType rec;
  std::vector<rDiskMapType> extents;  // in data order
  enum PieceState { kUnread, kRead, kBad, kIoError, kAbsent };
  struct Piece {
    PieceState state = kUnread;
    uint32_t crc = 0;   // CRC-32 value of the extent's data alone
    int64_t data = 0;   // its data bytes
  };
  std::vector<Piece> pieces;  // one per extent
  std::string what;           // the first fault found, for the report
  bool judged = false;
  Verdict verdict = Verdict::kNotChecked;
};

// What the check of one diskette found.
struct DisketteCheck {
  unsigned disk = 0;
  Verdict verdict = Verdict::kSound;  // sound, damaged, unreadable or missing
  unsigned files = 0;                 // files with an extent on it
  unsigned bad_files = 0;             // of those judged with it, the damaged and unreadable (and,
                                      // on a missing one, the incomplete)
  unsigned long long bytes = 0;       // read from the medium
  std::vector<std::string> faults;    // faults of the diskette itself: "damaged A:\001.002 ..."
  std::vector<size_t> judged;         // files judged with it (indices into VerifyRun::files)
};

struct VerifyRun {
  rCatalogType catalog{};
  std::vector<VerifyFile> files;
  std::vector<unsigned> plan;  // the diskettes of the run, in the order they are checked
  std::vector<bool> done;      // by disk number: checked or found missing in this run
};

// The progress of one diskette's check: bytes read of those it will read.
using VerifyProgress = std::function<void(unsigned long long done, unsigned long long total)>;

// Loads the current catalog (rCatalog, its engine record current) and its files with their
// extents, for a run over the diskettes in plan. 1, or 0 with problem (a database error).
// Moves the rCatFile and rDiskMap currencies only.
int VerifyLoad(const std::vector<unsigned>& plan, VerifyRun* run, std::string* problem);
// Checks disk d as the diskette now in the catalog's drive. Moves the rCatDisk and
// rSpaceMap currencies only.
void VerifyDiskette(VerifyRun* run, unsigned d, DisketteCheck* out, const VerifyProgress& progress = {});
// Disk d was not supplied: its files are incomplete.
void VerifyMissing(VerifyRun* run, unsigned d, DisketteCheck* out);
// The run ends (all of its plan done, or stopped): the files touched but not judged are
// judged "not checked" now. Their indices.
std::vector<size_t> VerifyFinish(VerifyRun* run);
// The run's verdicts are all sound (files not checked do not count).
bool VerifyAllSound(const VerifyRun& run, const std::vector<DisketteCheck>& disks);

// "C:\DOCS\REPORT.TXT" of a file, control bytes shown as '?'.
std::string VerifyFilePath(const VerifyFile& f);
// The ledger line a diskette's check leaves, dated now; a missing diskette was not read, so
// it keeps the date (and bytes) of its last verify in before, which still say how stale it is.
LedgerEntry VerifyLedgerEntry(const DisketteCheck& c, const Ledger& before);
// Disks 1 .. count in the order "stalest first": never verified first, then by the date
// and time of their last verify, oldest first; disk number breaks ties.
std::vector<unsigned> StalestFirst(const Ledger& ledger, unsigned count);
