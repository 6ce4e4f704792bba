// rebuild, where and export (see clicatalog.h). The rebuild holds the home exclusively:
// it adds a catalog. where and export only read, under the shared lock.
#include "app/clicatalog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli.h"
#include "catalog/catalog.h"
#include "catalog/catbackup.h"
#include "engine/dbtalk.h"
#include "migfiles/migexport.h"
#include "migration/diskloss.h"
#include "migration/rebuild.h"
#include "migration/shelf.h"
#include "platform/dos/shelf.h"
#include "shell/globals.h"
#include "shell/prompts.h"

namespace {

// Text from the media or the host goes to the terminal without its control bytes.
std::string printable(std::string s) {
  // The unsigned cast keeps bytes from 0x80 up, such as those of UTF-8 names, from comparing as
  // negative and being replaced.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

// "7", "07", "007" -> "007"; "" when it is no catalog number.
std::string catalog_number(const std::string& s) {
  // Digits only, so signs and blanks are refused, and at most three of them, so atoi cannot
  // overflow and the result fits buf with its NUL.
  if (s.empty() || s.size() > 3 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return "";
  int n = std::atoi(s.c_str());
  if (n < 1 || n > kMaxCatalogs) return "";
  char buf[4];
  std::snprintf(buf, sizeof buf, "%03d", n);
  return buf;
}

// 1 gives "1 file", 0 and 2 give "0 files" and "2 files".
std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string disk_key(const std::string& num, unsigned disk) {
  char key[8];
  MakeCatKey(num.c_str(), disk, key);
  return key;
}

// Why the catalog cannot be rebuilt under this number and name, "" when it can.
std::string refusal(const std::string& num, const std::string& name) {
  rCatalogType c{};
  // The records are walked in name order, so finding a number means looking at each of them.
  int r = DbRecordGetFirst("rCatalog", "acCatName", &c);
  for (; r == kdb::kOk; r = DbRecordGetNext("rCatalog", "acCatName", &c))
    if (FieldText(c.acCatNum) == num)
      return "catalog " + num + " exists (" + printable(std::string(FieldText(c.acCatName))) +
             "); delete it first";
  // The walk should end with kEnd or kNotFound; any other code is a read failure. It goes into
  // KDB_errno because kdberrmsg takes no argument.
  if (r != kdb::kEnd && r != kdb::kNotFound) {
    KDB_errno = r;
    return std::string("cannot read the catalogs: ") + kdberrmsg();
  }
  if (CatalogExists(name.c_str())) return "a catalog named " + printable(name) + " exists; choose another --name";
  // Diskette records left by a catalog whose deletion did not finish would collide.
  char key[8];
  // Disk 0 sorts ahead of disk 1, so the search lands on or beside the catalog's diskette records.
  // Comparing four characters, "007-" for catalog 007, tells whether the record found belongs to
  // this number.
  MakeCatKey(num.c_str(), 0, key);
  rCatDiskType d{};
  r = DbRecordFindByKey("rCatDisk", "acDiskKey", key);
  if ((r == kdb::kOk || r == kdb::kNeighbour) && DbRecordGetCurrent("rCatDisk", &d) == kdb::kOk &&
      std::strncmp(d.acDiskKey, key, 4) == 0)
    return "the database still holds diskette " + std::string(FieldText(d.acDiskKey)) + " of catalog " + num;
  return "";
}

void print_report(const RebuildScan& scan, const std::string& num, const std::string& name) {
  for (const ScannedDisk& d : scan.disks) {
    std::string key = disk_key(num, d.disk);
    // Size 0 marks a file that was not read at all; a damaged one has a size and a fault, and
    // still counts what was recovered from it.
    if (d.size == 0) {
      std::printf("%s refused: %s (%s)\n", key.c_str(), printable(d.fault).c_str(), printable(d.path).c_str());
      continue;
    }
    std::printf("%s %s: %s, %lld bytes recovered%s%s (%s)\n", key.c_str(), d.fault.empty() ? "read" : "damaged",
                plural(d.files, "file", "files").c_str(), static_cast<long long>(d.bytes),
                d.fault.empty() ? "" : "; ", printable(d.fault).c_str(), printable(d.path).c_str());
  }
  // Goes by number, not by entry, to show gaps: with highest disk 3 and only 1 and 3 read, disk 2
  // is named. A refused disk is listed here too unless another copy of it was read.
  for (unsigned n = 1; n <= scan.highest_disk; ++n) {
    bool read = std::any_of(scan.disks.begin(), scan.disks.end(),
                            [&](const ScannedDisk& d) { return d.disk == n && d.size != 0; });
    if (!read) std::printf("%s missing: not supplied or not read\n", disk_key(num, n).c_str());
  }
  for (const KeptStretch& k : scan.kept) {
    // A non-zero missing names the disk the chain needs; 0 means no particular disk is known.
    std::string why = k.missing != 0 ? "its chain needs disk " + disk_key(num, k.missing)
                                     : "it may continue a file on a missing disk";
    std::printf("%s kept: bytes %d-%d of %s, %s\n", disk_key(num, k.disk).c_str(), k.start, k.end,
                printable(k.name).c_str(), why.c_str());
  }
  size_t again = 0;
  long long bytes = 0;
  for (const RebuiltFile& f : scan.files) {
    // Adds the sizes recorded for the files, in a long long so that many large files do not
    // overflow the sum.
    bytes += f.file.lFileSize;
    if (!f.found_again) continue;
    ++again;
    std::printf("%s%s found again: may have been deleted\n", printable(std::string(FieldText(f.file.acOrgPath))).c_str(),
                printable(std::string(FieldText(f.file.acFileName))).c_str());
  }
  std::printf("catalog %s %s rebuilt: %s (%lld bytes) recovered, %zu found again (may have been deleted), %s, %s\n",
              num.c_str(), printable(name).c_str(), plural(scan.files.size(), "file", "files").c_str(), bytes, again,
              plural(scan.incomplete, "incomplete chain", "incomplete chains").c_str(),
              plural(scan.kept.size(), "stretch kept used", "stretches kept used").c_str());
}

// --as is listed only so that it gets its own explanation below instead of "unknown option".
constexpr CliOpt kRebuildOpts[] = {{"--catalog", true, false}, {"--name", true, false}, {"--drive", true, false},
                                   {"--from", true, true},     {"--as", true, false}};

}  // namespace

int CliRebuild(std::span<const std::string> args) {
  CliParsed p;
  if (int rc = CliParse(args, kRebuildOpts, &p); rc != 0) return rc;
  if (!p.words.empty()) return CliError("rebuild takes no word " + printable(p.words[0]));
  // An absent option yields "", which catalog_number refuses, so a missing and a malformed number
  // share one message.
  std::string num = catalog_number(p.value("--catalog"));
  if (num.empty()) return CliError("rebuild needs --catalog NUMBER (1 to 999)");
  std::string name = p.value("--name");
  // The name must be shorter than its field to leave room for the NUL.
  if (name.empty() || name.size() >= sizeof rCatalogType::acCatName || name.front() == ' ' || name.back() == ' ' ||
      std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
    return CliError("rebuild needs --name NAME (1 to 20 characters, no leading or trailing blank)");
  std::string drive = p.value("--drive", "A");
  // Accepts "a", "A", "a:" and "A:". Clearing bit 0x20 folds case: 'b' is 0x62 and becomes 0x42,
  // 'B'.
  if (drive.size() == 2 && drive[1] == ':') drive.pop_back();
  if (drive.size() != 1 || (drive[0] & ~0x20) < 'A' || (drive[0] & ~0x20) > 'B')
    return CliError("--drive is A or B");
  char cDrive = static_cast<char>(drive[0] & ~0x20);
  // The media carry the number in their file names and disk keys, and every part of the
  // program finds a catalog's diskettes by its own number: a catalog under another
  // number could not reach them.
  if (p.has("--as"))
    return CliError("--as is refused: the diskettes of catalog " + num +
                    " carry its number in their file names and disk keys; delete catalog " + num +
                    " first and rebuild under its own number");

  // Everything that can be judged from the arguments alone comes before this, so a mistyped
  // command never takes the lock.
  if (int rc = CliOpenHome(homelock::Mode::kExclusive, true); rc != 0) return rc;
  // Asked only under the exclusive lock, so no other program holding to it can add the same
  // catalog between this check and the write.
  if (std::string why = refusal(num, name); !why.empty()) return CliError(why);

  std::vector<MigDiskFile> files;
  const std::string shelf = dos::shelf_path(acKestranePath);
  std::vector<std::string> diskettes;
  std::vector<dos::ShelfRefusal> refused;
  if (dos::shelf_diskettes(shelf, &diskettes, &refused) != 0)
    return CliError("cannot read the shelf " + printable(shelf) + ": " + std::strerror(errno));
  // What the shelf holds that is no diskette is passed over unread, and said.
  for (const dos::ShelfRefusal& r : refused)
    std::fprintf(stderr, "kestrane: passed over %s: %s, not a diskette\n", printable(shelf + r.name).c_str(), r.why);
  // A diskette of the shelf that cannot be read is said and counted, and the rest read.
  bool whole = true;
  // Inside this loop name is a diskette's folder and hides the catalog name.
  for (const std::string& name : diskettes)
    if (FindMigDiskFiles(shelf + name + "/", false, num.c_str(), &files) != 0) {
      std::fprintf(stderr, "kestrane: cannot read %s: %s\n", printable(shelf + name + "/").c_str(),
                   std::strerror(errno));
      // The rebuild goes on, but its exit status will be 1.
      whole = false;
    }
  // The test is needed because at() throws when the option was not given.
  if (p.has("--from"))
    for (const std::string& folder : p.opts.at("--from"))
      if (FindMigDiskFiles(folder, true, num.c_str(), &files) != 0) {
        // A folder named by the user must be readable, so this ends the verb, unlike a bad shelf
        // diskette. The reason is saved first, since closing the files may change errno.
        int e = errno;
        CloseMigDiskFiles(&files);
        return CliError("cannot read " + printable(folder) + ": " + std::strerror(e));
      }
  if (files.empty()) return CliError("no migration disk file of catalog " + num + " was found");

  RebuildScan scan;
  ScanMigDisks(num.c_str(), files, &scan);
  // The scan result is all that the steps below use, so the files are closed before anything is
  // written.
  CloseMigDiskFiles(&files);
  bool any_read = std::any_of(scan.disks.begin(), scan.disks.end(), [](const ScannedDisk& d) { return d.size != 0; });
  // The report still says why each file was refused, but no empty catalog is recorded and the
  // status is 2.
  if (!any_read) {
    print_report(scan, num, name);
    return CliError("no migration disk file of catalog " + num + " could be read; nothing was recorded");
  }
  KDB_errno = WriteRebuiltCatalog(scan, name.c_str(), num.c_str(), cDrive);
  if (KDB_errno != kdb::kOk)
    return CliError(std::string("the catalog could not be recorded: ") + kdberrmsg() + "; catalog " + num +
                    " may be left part written: delete it before trying again");
  print_report(scan, num, name);
  // A catalog the database did not have: kept in a backup at once, as after every change.
  if (!BackupCatalog(acKestranePath))
    std::fprintf(stderr, "kestrane: catalog %s was rebuilt, but its backup in %s could not be taken: %s\n",
                 num.c_str(), BackupsFolder(acKestranePath).c_str(), std::strerror(errno));

  // The status is 0 only when each shelf diskette could be read, no chain is incomplete, no disk
  // has a fault and each number up to the highest was read. Files found again do not change it,
  // and neither does a failed backup, which is only a warning.
  whole = whole && scan.incomplete == 0;
  for (const ScannedDisk& d : scan.disks) whole = whole && d.fault.empty();
  for (unsigned n = 1; n <= scan.highest_disk; ++n)
    whole = whole && std::any_of(scan.disks.begin(), scan.disks.end(),
                                 [&](const ScannedDisk& d) { return d.disk == n && d.size != 0; });
  return whole ? 0 : 1;
}

namespace {
constexpr CliOpt kWhereOpts[] = {{"--disk", true, true}};

// A disk key as the catalog writes it: three digits, '-', three digits.
bool IsDiskKey(const std::string& k) {
  // The length is tested first, so the fixed positions exist: "001-003" passes, "1-3" does not.
  if (k.size() != 7 || k[3] != '-') return false;
  for (size_t i = 0; i < 7; ++i)
    if (i != 3 && (k[i] < '0' || k[i] > '9')) return false;
  return true;
}

// where --disk KEY...: what each diskette holds and what its loss would cost, as the map's
// loss view shows it. 0 when every diskette named is in a catalog, 1 when one is not.
int WhereDisks(const std::vector<std::string>& keys) {
  // All keys are checked before the home is opened, so one bad key stops the verb before it prints
  // anything.
  for (const std::string& k : keys)
    if (!IsDiskKey(k)) return CliError("--disk wants a disk key such as 001-003, not " + printable(k));
  if (int rc = CliOpenHome(homelock::Mode::kShared, true); rc != 0) return rc;
  bool all_known = true;
  for (const std::string& k : keys) {
    DiskLoss loss;
    int r = ReadDiskLoss(k.c_str(), &loss);
    // A read failure ends the verb with 2, even if earlier diskettes were already printed; an
    // unknown diskette only makes the final status 1.
    if (r != kdb::kOk) {
      KDB_errno = r;
      return CliError(std::string("cannot read the catalogs: ") + kdberrmsg());
    }
    // Unknown means neither a diskette record nor a file extent names it; with files but no record
    // it is still reported.
    if (!loss.fRecorded && loss.files.empty()) {
      std::fprintf(stderr, "kestrane: no diskette %s in any catalog\n", k.c_str());
      all_known = false;
      continue;
    }
    for (const std::string& line : DiskLossLines(loss)) {
      // Leading blanks are dropped, and a line of nothing but blanks is printed as an empty line.
      size_t start = line.find_first_not_of(' ');
      std::printf("%s\n", start == std::string::npos ? "" : line.c_str() + start);
    }
  }
  return all_known ? 0 : 1;
}
}  // namespace

int CliWhere(std::span<const std::string> args) {
  CliParsed p;
  if (int rc = CliParse(args, kWhereOpts, &p); rc != 0) return rc;
  if (p.has("--disk")) {
    if (!p.words.empty()) return CliError("where takes either TEXT or --disk KEY, not both");
    return WhereDisks(p.opts.at("--disk"));
  }
  // A TEXT containing blanks must be quoted in the shell, or it arrives as several words and is
  // refused.
  if (p.words.size() != 1) return CliError("where needs one TEXT to look for");
  const std::string& want = p.words[0];
  if (int rc = CliOpenHome(homelock::Mode::kShared, true); rc != 0) return rc;
  size_t matched = 0;
  // Matches are printed as they are found, so a read failure part way leaves output behind, and
  // only the status of 2 shows it is not complete.
  int r = ForEachMigratedFile(nullptr, [&](const ListedFile& f) {
    if (WhereMatches(f.file, want)) {
      ++matched;
      std::fputs(WhereLine(f).c_str(), stdout);
    }
    return true;
  });
  if (r != kdb::kOk) {
    KDB_errno = r;
    return CliError(std::string("cannot read the catalogs: ") + kdberrmsg());
  }
  // 1 tells a script that nothing matched, apart from the 2 of a verb that could not run.
  return matched > 0 ? 0 : 1;
}

namespace {
constexpr CliOpt kExportOpts[] = {{"--catalog", true, false}, {"--json", false, false}};
}  // namespace

int CliExport(std::span<const std::string> args) {
  CliParsed p;
  if (int rc = CliParse(args, kExportOpts, &p); rc != 0) return rc;
  if (!p.words.empty()) return CliError("export takes no word " + printable(p.words[0]));
  if (int rc = CliOpenHome(homelock::Mode::kShared, true); rc != 0) return rc;
  rCatalogType only{};
  if (p.has("--catalog")) {
    // Negative is a read failure, 0 no such catalog; otherwise only holds the record that limits
    // the export.
    int found = FindCatalogByNameOrNumber(p.value("--catalog"), &only);
    if (found < 0) return CliError(std::string("cannot read the catalogs: ") + kdberrmsg());
    if (found == 0) return CliError("no catalog " + printable(p.value("--catalog")));
  }
  bool json = p.has("--json");
  // Written before any row, so a CSV export without files is the header alone, while a JSON one is
  // empty.
  if (!json) std::fputs(ExportCsvHeader().c_str(), stdout);
  int r = ForEachMigratedFile(p.has("--catalog") ? &only : nullptr, [&](const ListedFile& f) {
    std::fputs((json ? ExportJsonLine(f) : ExportCsvRow(f)).c_str(), stdout);
    return true;
  });
  // Rows already written stay on stdout, so a script must check the status before using them.
  if (r != kdb::kOk) {
    KDB_errno = r;
    return CliError(std::string("cannot read the catalogs: ") + kdberrmsg());
  }
  // An export with no rows is still a success, unlike where without a match.
  return 0;
}
