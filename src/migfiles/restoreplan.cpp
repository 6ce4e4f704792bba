// The restore plan (see restoreplan.h). The visits follow the reader's rule: a diskette is
// asked for whenever an extent lies on another one than the diskette last opened.
#include "migfiles/restoreplan.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "catalog/catalog.h"
#include "catalog/schema.h"
#include "dosfiles/dostags.h"
#include "engine/dbtalk.h"
#include "migfiles/migtags.h"
#include "migration/layout.h"
#include "migration/planwin.h"
#include "shell/globals.h"
#include "shell/helpcat.h"
#include "shell/prompts.h"

namespace {

// No file has more extents than the writer's table; a longer chain is damage.
constexpr size_t kMaxChain = 1000;

// Stops at the first NUL or after seven characters, the same seven that RestoreVisits compares.
std::string key_text(const char* acDiskKey) { return std::string(acDiskKey, strnlen(acDiskKey, 7)); }

std::string padded(std::string s, size_t width) {
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

// Text wider than the column comes back whole, so a large number pushes the line out rather than
// losing digits.
std::string right(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string plural(long long n, const char* one, const char* many) {
  return GroupedNumber(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int ReadRestoreFiles(std::vector<RestoreFile>* out) {
  out->clear();
  for (const rCurrencyList* p = pBeginCurrencyList; p != nullptr; p = p->pNxtCurrency) {
    rCatFileType rec{};
    // The node's stored currency has to be made current first: both the record read and the walk
    // over its rDiskMap set start from the current rCatFile.
    int r = DbRecordUpdCurrency("rCatFile", &p->rCurrency);
    if (r == kdb::kOk) r = DbRecordGetCurrent("rCatFile", &rec);
    if (r != kdb::kOk) return r;
    RestoreFile f{std::string(FieldText(rec.acFileName)), std::max<long long>(rec.lFileSize, 0), {}};
    rDiskMapType e{};
    int s = DbSetGetFirst("rCatFile", "rDiskMap", &e);
    // The cap also ends a chain that loops back on itself; s is then still kOk, and the file is
    // kept with its first kMaxChain extents.
    for (bool first = true; s == kdb::kOk && f.extents.size() < kMaxChain; first = false) {
      // Both positions are inclusive, hence the + 1: 100 to 1099 is 1000 bytes, from which the
      // tracking header and the extent overhead are taken. A result below zero is stored as 0.
      const long long data = int64_t{e.lEndPos} - e.lStartPos + 1 - migdisk::TrackingHeaderSize(rec, first) -
                             migdisk::kExtentOverhead;
      f.extents.emplace_back(key_text(e.acDiskKey), std::max<long long>(data, 0));
      s = DbSetGetNext("rCatFile", "rDiskMap", &e);
    }
    // The end of the set is the normal way out, and a file without extents stays in the list. On
    // another result, out keeps the files read before this one.
    if (s != kdb::kOk && s != kdb::kNotFound && s != kdb::kEnd) return s;
    out->push_back(std::move(f));
  }
  return kdb::kOk;
}

std::vector<RestoreVisit> RestoreVisits(const std::vector<RestoreFile>& files) {
  std::vector<RestoreVisit> visits;
  std::set<std::string> asked;
  std::string loaded;  // the run empties acDiskKeyLoaded at its start
  for (const RestoreFile& f : files) {
    bool counted = false;  // the file counts once on each visit it reads from
    for (const auto& [key, bytes] : f.extents) {
      // The empty test matters for a blank key, which would equal the initial loaded and leave
      // visits.back() without an element.
      if (visits.empty() || strncasecmp(key.c_str(), loaded.c_str(), 7) != 0) {
        RestoreVisit v;
        v.acDiskKey = key;
        // insert reports false for a key already in the set: extents on A, B, A give three visits,
        // the third marked again.
        v.fAgain = !asked.insert(key).second;
        visits.push_back(v);
        loaded = key;
        counted = false;
      }
      RestoreVisit& v = visits.back();
      if (!counted) ++v.iFiles;
      counted = true;
      v.lBytes += bytes;
    }
  }
  return visits;
}

std::vector<std::string> RestorePlanLines(const std::vector<RestoreVisit>& visits,
                                          const std::vector<RestoreFile>& files) {
  std::vector<std::string> out;
  out.push_back(" The diskettes in the order the restore asks for them:");
  std::set<std::string> distinct;
  int n = 0;
  for (const RestoreVisit& v : visits) {
    distinct.insert(v.acDiskKey);
    std::string line = right(std::to_string(++n), 5) + ". " + padded(v.acDiskKey, 9) +
                       right(plural(v.iFiles, "file", "files"), 11) + right(GroupedNumber(v.lBytes), 15) + " bytes";
    if (v.fAgain) line += "  again";
    // The verify ledger's verdict, when it has one for the diskette.
    if (!v.verdict.empty()) line += "  " + v.verdict;
    out.push_back(line);
  }
  // The total adds the catalog's file sizes, not the extent bytes of the visits, so it need not
  // equal the sum of the lines above.
  long long bytes = 0, empty = 0;
  for (const RestoreFile& f : files) {
    bytes += f.lSize;
    if (f.extents.empty()) ++empty;
  }
  if (empty > 0) out.push_back("       " + plural(empty, "empty file", "empty files") + ": no diskette needed");
  out.push_back("");
  std::string total = " " + plural(static_cast<long long>(distinct.size()), "diskette", "diskettes") + ", " +
                      plural(static_cast<long long>(files.size()), "file", "files") + ", " +
                      plural(bytes, "byte", "bytes");
  // Visits to A, B, A read as 2 diskettes (3 requests).
  if (visits.size() > distinct.size()) total += " (" + std::to_string(visits.size()) + " requests)";
  out.push_back(total);
  return out;
}

char RestorePlanAccepted() {
  std::vector<RestoreFile> files;
  // A failed read returns before the window opens, so a plan for part of the list is not shown.
  KDB_errno = ReadRestoreFiles(&files);
  if (KDB_errno != kdb::kOk) {
    ReportKDBError();
    return 0;
  }
  return ShowPlanLines("Restore Plan", "Enter to restore, Esc to leave",
                       RestorePlanLines(RestoreVisits(files), files), help::RestoreTarget);
}
