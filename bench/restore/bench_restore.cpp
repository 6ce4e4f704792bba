// Restoring a 200 MB set of mixed files (four of 40 MB, the rest 1-100 KB) with
// RetrieveFileFromMIGDisk from one large simulated medium into a folder, side by side with
// cp of the migration disk file's data into the same folder's file system followed by
// sync. The set is migrated first (not timed). Prints both times and the ratio
// cp / Kestrane (1.0: as fast as cp).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_files.h"
#include "catalog/schema.h"
#include "dosfiles/dostags.h"
#include "engine/dbtalk.h"
#include "migration/migdisk.h"
#include "migration/migwrite.h"
#include "migration/restorelog.h"
#include "migration/retrieve.h"
#include "platform/dos/dos.h"
#include "platform/term/headless.h"
#include "shell/config.h"
#include "shell/globals.h"
#include "shell/textwin/textwin.h"

namespace fs = std::filesystem;

int main() {
  char tmpl[] = "/tmp/kbenchrXXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  std::string home = std::string(tmpl) + "/";
  long total = 0;
  // Four files of 40 MB and 40 MB of files of 1-100 KB.
  std::vector<std::string> names = write_mixed_set(home + "C/SET", 7, 40L << 20, &total);
  std::printf("%zu files, %.1f MB\n", names.size(), static_cast<double>(total) / 1e6);
  headless::start();
  textwin_reset();
  videoinit();
  wopen(2, 2, 22, 77, BT_DOUBLE, 0x70, 0x70);
  SetConfigDefaults();
  fReadAfterWrite = 0;
  fPromptB4OverWrite = 0;
  if (!open_bench_medium(home).empty()) return 1;
  std::snprintf(acKestranePath, sizeof acKestranePath, "%s", home.c_str());
  std::strcpy(acDiskKeyLoaded, rCatDisk.acDiskKey);
  lHoldTaggedBytes = total;
  for (const auto& n : names)
    if (!AddFileToMIGDisks(("C:\\SET\\" + n).c_str())) return 1;
  if (DbFlush() != 0) return 1;
  fs::remove_all(home + "C/SET");
  fs::create_directories(home + "C/OUT");
  sync();

  // Kestrane: every file of the catalog, in its set order, into C:\OUT\.
  lTaggedBytes = static_cast<unsigned long>(total);
  long restored = 0;
  int failures = 0;
  double large = 0;  // of which the four large files
  auto t = std::chrono::steady_clock::now();
  for (int r = DbSetGetFirst("rCatalog", "rCatFile", &rCatFile); r == 0;
       r = DbSetGetNext("rCatalog", "rCatFile", &rCatFile)) {
    char target[kTargetPathSize] = "C:\\OUT\\";
    auto one = std::chrono::steady_clock::now();
    if (RetrieveFileFromMIGDisk(target, restored)) restored += rCatFile.lFileSize;
    else ++failures;
    if (rCatFile.lFileSize >= (40L << 20)) large += seconds_since(one);
  }
  double kestrane = seconds_since(t);

  // The same, grouped as the restore run groups it: the copies committed and put in place
  // together every 32 files, 64 MB or 2 s.
  fs::create_directories(home + "C/OUT2");
  sync();
  long grouped_restored = 0;
  fGroupedRestore = 1;
  dos::defer_commits(true);
  t = std::chrono::steady_clock::now();
  for (int r = DbSetGetFirst("rCatalog", "rCatFile", &rCatFile); r == 0;
       r = DbSetGetNext("rCatalog", "rCatFile", &rCatFile)) {
    char target[kTargetPathSize] = "C:\\OUT2\\";
    kdb::currency_index at{};
    DbRecordGetCurrency("rCatFile", &at);
    if (RetrieveFileFromMIGDisk(target, grouped_restored)) grouped_restored += rCatFile.lFileSize;
    else ++failures;
    if (RestoreGroupIsFull() && !RestorePoint()) ++failures;
    DbRecordUpdCurrency("rCatFile", &at);  // a point moves it
  }
  if (!RestorePoint()) ++failures;
  dos::defer_commits(false);
  fGroupedRestore = 0;
  RestoreLogDone();
  double grouped = seconds_since(t);
  DbClose();
  headless::stop();

  // cp + sync: the migration disk file's data, the bytes the restore read.
  std::string cmd = "cp '" + home + "shelf/BIG/001.001' '" + home + "C/copy' && sync";
  sync();
  t = std::chrono::steady_clock::now();
  bool cp_ok = std::system(cmd.c_str()) == 0;
  double cp = seconds_since(t);
  bool ok = cp_ok && failures == 0 && restored == total && grouped_restored == total;
  std::printf("restore  Kestrane %6.3f s (%6.1f MB/s)  cp+sync %6.3f s  ratio %.2fx  (target 0.9x)%s\n", kestrane,
              static_cast<double>(total) / 1e6 / kestrane, cp, cp / kestrane, ok ? "" : "  FAILED");
  std::printf("grouped  Kestrane %6.3f s (%6.1f MB/s)  ratio %.2fx\n", grouped,
              static_cast<double>(total) / 1e6 / grouped, cp / grouped);
  std::printf("         of which the 4 large files %6.3f s (%6.1f MB/s), the %zu small ones %6.3f s (%.2f ms a file)\n",
              large, 160.0 * 1.048576 / large, names.size() - 4, kestrane - large,
              (kestrane - large) * 1e3 / static_cast<double>(names.size() - 4));
  fs::remove_all(home);
  return ok ? 0 : 1;
}
