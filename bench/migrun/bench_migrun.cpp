// The migration run through StartMigration on the headless screen, onto one large simulated
// medium, side by side with the shell doing the same work:
//  (a) 200 MB of mixed files, delete N, read-after-write off, beside cp + sync;
//  (b) 1,000 files of 4 KB, delete Y, beside cp + sync + rm of the originals.
// Prints each time and the ratio shell / Kestrane (1.0: as fast as the shell), and beside
// each the same files through the writer alone, which bounds what the run can reach.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_files.h"
#include "catalog/catalog.h"
#include "catalog/catbackup.h"
#include "engine/dbint.h"
#include "dosfiles/dostags.h"
#include "engine/dbtalk.h"
#include "migration/migdisk.h"
#include "migration/migrun.h"
#include "migration/migwrite.h"
#include "platform/dos/dos.h"
#include "platform/term/headless.h"
#include "shell/config.h"
#include "shell/globals.h"
#include "shell/textwin/textwin.h"
#include "shell/textwin/wkeys.h"

namespace fs = std::filesystem;

namespace {

struct Set {
  std::vector<std::pair<std::string, long>> files;  // name, size
  long total = 0;
};

void make_set(const std::string& dir, const Set& set, unsigned seed) {
  fs::create_directories(dir);
  std::mt19937_64 rng(seed);
  for (const auto& [name, size] : set.files) write_random(dir + "/" + name, size, rng);
}

Set mixed_set() {
  Set s;
  std::mt19937_64 rng(42);
  for (int i = 0; i < 4; ++i) s.files.push_back({"LARGE" + std::to_string(i) + ".DAT", 40L << 20});
  std::uniform_int_distribution<long> small(1024, 100 * 1024);
  long small_total = 0;
  for (int i = 0; small_total < (40L << 20); ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "F%05d.DAT", i);
    long n = small(rng);
    s.files.push_back({name, n});
    small_total += n;
  }
  for (const auto& f : s.files) s.total += f.second;
  return s;
}

Set small_set() {
  Set s;
  for (int i = 0; i < 1000; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "S%05d.DAT", i);
    s.files.push_back({name, 4096});
  }
  s.total = 1000L * 4096;
  return s;
}

// Answers the options form, the disk prompt (the medium is in the drive) and the closing
// notice; every other wait is a failure.
bool g_failed = false;
void respond() {
  headless::then([] {
    if (headless::find("Pre-Migration Options").first != -1) {
      headless::key(key::CtrlEnter);
    } else if (headless::find("archive disk #").first != -1 ||
               headless::find("File migration complete").first != -1) {
      headless::key(key::Enter);
    } else {
      g_failed = true;
      std::fprintf(stderr, "unexpected screen:\n%s\n", headless::screen().c_str());
      headless::key(key::Esc);
    }
    respond();
  });
}

struct Result {
  double kestrane = 0, shell = 0;
  double backup = 0;  // the backup the program takes after the run
  bool ok = false;
};

// With writer_only the run is replaced by what bounds it: AddFileToMIGDisks for each file
// (each one committed and flushed there) and, for delete Y, dos::remove of each original.
Result run(const std::string& base, const Set& set, char del, bool writer_only, bool journal = true) {
  Result r;
  kdb::set_journaling(journal);
  std::string home = base + "home/";
  fs::remove_all(home);
  make_set(home + "C/SET", set, 7);
  make_set(base + "twin/SET", set, 7);
  if (std::string why = open_bench_medium(home); !why.empty()) {
    std::fprintf(stderr, "set-up failed: %s\n", why.c_str());
    return r;
  }
  fCatalogPicked = 1;
  SetConfigDefaults();
  fReadAfterWrite = 0;
  sGDesc[0] = 'N';
  sGDelete[0] = del;
  for (const auto& f : set.files) {
    std::string line = " " + f.first;
    AddDosFileToList("C:\\SET\\", line.data());
  }
  DbFlush();
  sync();

  auto t = std::chrono::steady_clock::now();
  if (writer_only) {
    wopen(4, 10, 16, 70, BT_DOUBLE, 0x7F, 0x71);
    std::strcpy(acDiskKeyLoaded, rCatDisk.acDiskKey);
    lMigratedBytes = 0;
    lHoldTaggedBytes = set.total;
    for (const auto& f : set.files) {
      std::string path = "C:\\SET\\" + f.first;
      if (AddFileToMIGDisks(path.c_str())) ++rCatalog.uNumOfFiles;
      if (del == 'Y') dos::remove(path.c_str());
    }
    DbRecordUpdate("rCatalog", &rCatalog);
    DbFlush();
    wclose();
    ClearDOSTags();
  } else {
    StartMigration();
  }
  r.kestrane = seconds_since(t);
  t = std::chrono::steady_clock::now();
  const bool backed_up = BackupCatalog(home) == 1;
  r.backup = seconds_since(t);
  kdb::set_journaling(true);
  rCatalogType c{};
  DbRecordFindByKey("rCatalog", "acCatName", "Bench");
  DbRecordGetCurrent("rCatalog", &c);
  bool ok = backed_up && !g_failed && pBeginDosFiles == nullptr && c.uNumOfFiles == set.files.size();
  for (const auto& f : set.files) ok = ok && fs::exists(home + "C/SET/" + f.first) == (del == 'N');
  DbClose();
  ClearDOSTags();

  std::string cmd = "cp -r '" + base + "twin/SET' '" + base + "copy' && sync";
  if (del == 'Y') cmd += " && rm -r '" + base + "twin/SET'";
  sync();
  t = std::chrono::steady_clock::now();
  ok = std::system(cmd.c_str()) == 0 && ok;
  r.shell = seconds_since(t);
  r.ok = ok;
  fs::remove_all(home);
  fs::remove_all(base + "twin");
  fs::remove_all(base + "copy");
  return r;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/kbenchrunXXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  std::string base = std::string(tmpl) + "/";
  headless::start();
  textwin_reset();
  videoinit();
  respond();
  int status = 0;
  struct Case {
    const char* what;
    Set set;
    char del;
    const char* shell;
    double target;
  } cases[] = {{"(a) 200 MB mixed, delete N", mixed_set(), 'N', "cp+sync", 0.9},
               {"(b) 1,000 x 4 KB, delete Y", small_set(), 'Y', "cp+sync+rm", 0.8}};
  for (const Case& c : cases) {
    // With and without the journal in turn, three times each, each keeping its best: the
    // syncs' times vary more from run to run than the journal costs.
    Result r, u;
    for (int rep = 0; rep < 3; ++rep) {
      Result a = run(base, c.set, c.del, false);
      Result b = run(base, c.set, c.del, false, false);
      if (rep == 0 || a.kestrane < r.kestrane) r = a;
      if (rep == 0 || b.kestrane < u.kestrane) u = b;
      if (!a.ok || !b.ok) status = 1;
    }
    Result w = run(base, c.set, c.del, true);
    if (!r.ok || !w.ok || !u.ok) status = 1;
    std::printf("%-28s %5zu files %6.1f MB  Kestrane %7.3f s  %-10s %7.3f s  ratio %.2fx (target %.1fx)%s\n", c.what,
                c.set.files.size(), static_cast<double>(c.set.total) / 1e6, r.kestrane, c.shell, r.shell,
                r.shell / r.kestrane, c.target, r.ok ? "" : "  FAILED");
    std::printf("%-28s %5s       %6s     writer alone %7.3f s  ratio %.2fx%s\n", "", "", "", w.kestrane,
                w.shell / w.kestrane, w.ok ? "" : "  FAILED");
    std::printf("%-28s %5s       %6s     no journal %9.3f s  the journal costs %+.1f%% (target <= +10%%)%s\n", "", "",
                "", u.kestrane, (r.kestrane / u.kestrane - 1) * 100, u.ok ? "" : "  FAILED");
    std::printf("%-28s %5s       %6s     backup after %7.3f s  %.1f%% of the run (target <= 10%%)\n", "", "", "",
                r.backup, r.backup / r.kestrane * 100);
  }
  headless::stop();
  fs::remove_all(base);
  return status;
}
