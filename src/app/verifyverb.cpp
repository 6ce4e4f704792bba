// `kestrane verify`: the check of a catalog's diskettes for scripts. One line per diskette
// (its disk key, its verdict, its files and the bytes read), one indented line per file or
// diskette fault that is not sound, a summary last. Simulated diskettes are found on the
// shelf by the migration disk file they hold and put in the catalog's drive here; whatever
// was in the slot goes back at the end. Others are asked for on the terminal.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/verbs.h"
#include "catalog/catalog.h"
#include "catalog/catint.h"
#include "catalog/ledger.h"
#include "engine/dbtalk.h"
#include "migration/layout.h"
#include "migration/migdisk.h"
#include "migration/verify.h"
#include "platform/dos/dos.h"
#include "platform/dos/shelf.h"
#include "platform/hostio.h"
#include "shell/globals.h"
#include "shell/prompts.h"
#include "shell/scope.h"

namespace {

// The first flag says the option takes a value, the second that it may be given more than once:
// only --disk repeats, and --no-prompt stands alone.
constexpr CliOpt kOpts[] = {
    {"--catalog", true, false}, {"--disk", true, true}, {"--stalest", true, false}, {"--no-prompt", false, false}};

// Takes 1 to max in plain decimal. The check for at most four digits comes first, so std::stoul
// can neither throw nor overflow. Leading zeros pass ("007" gives 7), while "0", "-1" and "" are
// refused. *out is also written when a number is refused for its range, so callers use it only on
// true.
bool small_number(const std::string& s, unsigned max, unsigned* out) {
  if (s.empty() || s.size() > 4 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  *out = static_cast<unsigned>(std::stoul(s));
  return *out >= 1 && *out <= max;
}

// Makes the catalog named (by name or by number; the only one when none is named) current:
// 0, or kExitUsage after saying why.
int PickCatalog(const std::string& wanted) {
  std::vector<rCatalogType> all;
  rCatalogType c{};
  int r = DbRecordGetFirst("rCatalog", "acCatName", &c);
  for (; r == kdb::kOk && all.size() <= static_cast<size_t>(kMaxCatalogs); r = DbRecordGetNext("rCatalog", "acCatName", &c))
    all.push_back(c);
  // Three results are normal here: kOk when the size limit stopped the loop, kEnd after the last
  // catalog, kNotFound when there is none. Any other means the list may be incomplete, so nothing
  // is picked from it.
  if (r != kdb::kOk && r != kdb::kEnd && r != kdb::kNotFound) {
    KDB_errno = r;
    return CliError(std::string("cannot read the catalogs: ") + kdberrmsg());
  }
  const rCatalogType* pick = nullptr;
  unsigned number = 0;
  // A value of 1 to 999 is compared only with catalog numbers, so "7" finds the catalog numbered
  // "007" and never one named "7". Anything else, "1000" included, is compared as a name.
  const bool by_number = small_number(wanted, kMaxCatalogs, &number);
  for (const rCatalogType& one : all) {
    const std::string name(FieldText(one.acCatName)), num(FieldText(one.acCatNum));
    // With no name given, a catalog matches only if it is the sole one. The digit and empty tests
    // on num come before std::stoul, which throws on text without a number.
    const bool match = wanted.empty() ? all.size() == 1
                       : by_number    ? num.find_first_not_of("0123456789") == std::string::npos && !num.empty() &&
                                         std::stoul(num) == number
                                      : strcasecmp(name.c_str(), wanted.c_str()) == 0;
    if (match) pick = &one;
  }
  if (pick == nullptr) {
    if (!wanted.empty()) return CliError("no catalog " + wanted);
    if (all.empty()) return CliError("the home holds no catalog");
    return CliError("the home holds " + std::to_string(all.size()) + " catalogs: name one with --catalog");
  }
  char key[sizeof rCatalogType::acCatName];
  // The engine reads the key at the field's full length, so the name must be padded with NULs and
  // not merely terminated.
  CatNameKey(FieldText(pick->acCatName), key);
  rCatalog = *pick;
  // The scan left another record current, or none. Finding the picked one again brings the
  // engine's current record into step with the global rCatalog.
  r = DbRecordFindByKey("rCatalog", "acCatName", key);
  if (r != kdb::kOk) {
    KDB_errno = r;
    return CliError(std::string("cannot read the catalog: ") + kdberrmsg());
  }
  return 0;
}

// The diskettes of the shelf by the migration disk file each holds.
std::map<std::string, std::string> ShelfByFile(const std::string& shelf) {
  std::map<std::string, std::string> out;
  for (const std::string& name : dos::shelf_diskettes(shelf)) {
    struct ::stat st{};
    if (!dos::shelf_folder(shelf, name, &st)) continue;
    if (DIR* dir = hostio::opendir((shelf + name).c_str())) {
      while (struct dirent* de = hostio::readdir(dir)) {
        std::string f = de->d_name;
        for (char& ch : f) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        struct ::stat fst{};
        // A migration disk file is recognised by shape alone: seven characters with a dot after
        // the third, such as "ABC.001". The upper-cased name is the map key, but lstat needs the
        // spelling on the host. When two diskettes hold the same file name, emplace keeps the
        // first one listed.
        if (f.size() == 7 && f[3] == '.' && hostio::lstat((shelf + name + "/" + de->d_name).c_str(), &fst) == 0 &&
            S_ISREG(fst.st_mode))
          out.emplace(f, name);
      }
      hostio::closedir(dir);
    }
  }
  return out;
}

// The catalog's drive, and what this run did to its slot.
struct Drive {
  std::string shelf;
  int drive = 0;
  bool swappable = false;    // the slot is empty or holds a shelf diskette
  std::string was;           // the shelf diskette that was in it
  std::string was_link;      // the text of its link, put back as it was
  std::string now;           // the one in it now
  int lock = -1;
};

// The shelf diskette name in the slot: true when it is there.
bool Insert(Drive& dv, const std::string& name) {
  if (dv.now == name) return true;
  if (!dv.now.empty() && dos::eject_diskette(dv.shelf, dv.drive) != 0) return false;
  // Cleared between the two steps, so that if the insert fails PutBack knows the slot is empty and
  // does not try to eject again.
  dv.now.clear();
  if (dos::insert_diskette(dv.shelf, name, dv.drive) != 0) return false;
  dv.now = name;
  return true;
}

void PutBack(Drive& dv) {
  if (!dv.swappable) return;
  // A slot that ended as it began is left untouched. Otherwise the present diskette must come out
  // first, as the old link is recreated at the same path; if the eject fails, the link is not
  // attempted.
  if (dv.now != dv.was) {
    if (!dv.now.empty() && dos::eject_diskette(dv.shelf, dv.drive) != 0)
      CliError("cannot take " + dv.now + " out of the drive: " + std::strerror(errno));
    else if (!dv.was.empty() && hostio::symlink(dv.was_link.c_str(), dos::drive_folder(dv.drive).c_str()) != 0)
      CliError("cannot put " + dv.was + " back in the drive: " + std::strerror(errno));
  }
  if (dv.lock >= 0) hostio::close(dv.lock);
  dv.lock = -1;
}

// Asks for a diskette on the terminal until its file is there: true, or false when skipped.
bool AskFor(const std::string& path, const char* key) {
  for (;;) {
    std::fprintf(stderr, "Insert disk %s of catalog %s (%c:) and press Enter, or s and Enter to skip: ", key,
                 std::string(FieldText(rCatalog.acCatName)).c_str(), rCatalog.cMigFloppyId);
    std::fflush(stderr);
    char line[64];
    // End of input counts as a skip, so a run without a terminal cannot loop here forever.
    if (std::fgets(line, sizeof line, stdin) == nullptr || line[0] == 's' || line[0] == 'S') return false;
    if (FileExists(path.c_str())) return true;
    std::fprintf(stderr, "%s is not there: this is not disk %s.\n", path.c_str(), key);
  }
}

void PrintFile(const VerifyFile& f) {
  std::printf("  %s %s %s\n", VerdictWord(f.verdict), VerifyFilePath(f).c_str(), f.what.c_str());
}

}  // namespace

int RunVerify(std::span<const std::string> args) {
  CliParsed p;
  if (int r = CliParse(args, kOpts, &p)) return r;
  if (!p.words.empty()) return CliError("verify takes no word " + p.words[0] + " (see kestrane --help)");
  std::vector<unsigned> asked;
  if (p.has("--disk"))
    for (const std::string& v : p.opts.at("--disk")) {
      unsigned d = 0;
      if (!small_number(v, 999, &d)) return CliError("--disk needs a disk number 1-999, not " + v);
      if (std::find(asked.begin(), asked.end(), d) == asked.end()) asked.push_back(d);
    }
  // Zero means the option was not given, since small_number refuses it as a value.
  unsigned stalest = 0;
  if (p.has("--stalest") && !small_number(p.value("--stalest"), 999, &stalest))
    return CliError("--stalest needs a count 1-999, not " + p.value("--stalest"));
  if (int r = CliOpenHome(homelock::Mode::kShared, true)) return r;
  if (int r = PickCatalog(p.value("--catalog"))) return r;

  // Disk keys have three digits, so no diskette above 999 can exist whatever the record says.
  const unsigned disks = std::min<unsigned>(rCatalog.uNumOfDisks, 999);
  for (unsigned d : asked)
    if (d > disks) return CliError("catalog " + std::string(FieldText(rCatalog.acCatName)) + " has no disk " + std::to_string(d));
  Ledger ledger;
  std::string problem;
  if (ReadLedger(rCatalog.acCatNum, &ledger, &problem) != 1) std::fprintf(stderr, "kestrane: warning: %s\n", problem.c_str());
  std::vector<unsigned> plan = stalest > 0 ? StalestFirst(ledger, disks) : asked;
  // Filled before the --disk filter below, so a filter that leaves nothing is not widened to the
  // whole catalog.
  if (plan.empty())
    for (unsigned d = 1; d <= disks; ++d) plan.push_back(d);
  // Filtering comes before cutting: --stalest 2 with --disk 4, 5 and 6 gives the two stalest of
  // those three. Cutting first could drop them all in favour of staler diskettes nobody asked for.
  if (stalest > 0) {
    if (!asked.empty())
      std::erase_if(plan, [&](unsigned d) { return std::find(asked.begin(), asked.end(), d) == asked.end(); });
    if (plan.size() > stalest) plan.resize(stalest);
  }

  VerifyRun run;
  // Done before the drive is touched, so a failure here leaves the slot as it was.
  if (!VerifyLoad(plan, &run, &problem)) return CliError(problem);

  Drive dv;
  dv.shelf = dos::shelf_path(acKestranePath);
  dv.drive = rCatalog.cMigFloppyId - 'A';
  const std::map<std::string, std::string> shelf = ShelfByFile(dv.shelf);
  if (!shelf.empty() && dos::drive_is_floppy(dv.drive)) {
    // The lock is taken before the slot is read, because what is read here is what PutBack later
    // restores.
    dv.lock = dos::lock_shelf(acKestranePath);
    if (dv.lock < 0) return CliError("cannot lock the shelf: " + std::string(std::strerror(errno)));
    dos::Slot s = dos::slot_of(dv.shelf, dv.drive);
    dv.swappable = s.kind == dos::Slot::kEmpty || s.kind == dos::Slot::kDiskette;
    dv.was = dv.now = s.name;
    dv.was_link = s.target;
    if (!dv.swappable)
      std::fprintf(stderr, "kestrane: warning: %c: holds something not on the shelf; no diskette is put in it\n",
                   rCatalog.cMigFloppyId);
  }
  // Runs on every return from here on, and before dv is destroyed because it is declared after it.
  ScopeExit put_back([&dv] { PutBack(dv); });

  std::vector<DisketteCheck> checks;
  for (unsigned d : plan) {
    char key[8];
    MakeCatKey(rCatalog.acCatNum, d, key);
    const std::string path = migdisk::MigFilePath(rCatalog.cMigFloppyId, key);
    auto on_shelf = shelf.find(migdisk::MigFileName(key));
    bool here = false;
    // A shelf diskette that cannot be inserted is counted as missing and not asked for. The prompt
    // is for diskettes the shelf lacks, or for a drive whose slot may not be changed.
    if (dv.swappable && on_shelf != shelf.end()) {
      here = Insert(dv, on_shelf->second);
      if (!here) std::fprintf(stderr, "kestrane: cannot put %s in the drive: %s\n", on_shelf->second.c_str(), std::strerror(errno));
    } else if (!p.has("--no-prompt")) {
      here = AskFor(path, key);
    }
    DisketteCheck c;
    if (here) VerifyDiskette(&run, d, &c);
    else VerifyMissing(&run, d, &c);
    checks.push_back(c);
    std::printf("%s %s %u files %llu bytes\n", key, VerdictWord(c.verdict), c.files, c.bytes);
    for (const std::string& fault : c.faults) std::printf("  %s\n", fault.c_str());
    for (size_t i : c.judged)
      if (run.files[i].verdict != Verdict::kSound) PrintFile(run.files[i]);
    std::fflush(stdout);
    // Stored after each diskette, so an interrupted run keeps the results it already has. A failed
    // write is reported but does not change the exit status.
    LedgerEntry e = VerifyLedgerEntry(c, ledger);
    if (!StoreLedgerEntries(rCatalog.acCatNum, std::span(&e, 1), &problem))
      std::fprintf(stderr, "kestrane: the volume ledger was not written: %s\n", problem.c_str());
  }
  for (size_t i : VerifyFinish(&run)) PrintFile(run.files[i]);

  std::map<Verdict, unsigned> by_disk, by_file;
  for (const DisketteCheck& c : checks) ++by_disk[c.verdict];
  unsigned files = 0;
  for (const VerifyFile& f : run.files)
    if (f.judged) ++files, ++by_file[f.verdict];
  // Builds the tail of a summary part, such as ": 3 " and a verdict word, then ", 1 " and the
  // next. An empty map gives no text, so the line then shows just the total.
  auto counts = [](const std::map<Verdict, unsigned>& m) {
    std::string s;
    for (const auto& [v, n] : m) s += std::string(s.empty() ? ": " : ", ") + std::to_string(n) + " " + VerdictWord(v);
    return s;
  };
  std::printf("%zu diskettes%s; %u files%s\n", checks.size(), counts(by_disk).c_str(), files, counts(by_file).c_str());
  std::fflush(stdout);
  return VerifyAllSound(run, checks) ? 0 : 1;
}
