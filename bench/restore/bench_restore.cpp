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
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_files.h"
#include "catalog/schema.h"
#include "dosfiles/dostags.h"
#include "engine/dbtalk.h"
#include "migration/migdisk.h"
#include "migration/migwrite.h"
#include "migration/retrieve.h"
#include "platform/dos/diskette.h"
#include "platform/dos/dos.h"
#include "platform/term/headless.h"
#include "shell/config.h"
#include "shell/textwin/textwin.h"

namespace fs = std::filesystem;

namespace {

// Writes the set into dir; its file names and total size.
std::vector<std::string> make_set(const std::string& dir, long* total) {
  fs::create_directories(dir);
  std::mt19937_64 rng(7);
  std::vector<std::string> names;
  *total = 0;
  auto add = [&](const std::string& name, long size) {
    write_random(dir + "/" + name, size, rng);
    names.push_back(name);
    *total += size;
  };
  for (int i = 0; i < 4; ++i) add("LARGE" + std::to_string(i) + ".DAT", 40L << 20);
  std::uniform_int_distribution<long> small(1024, 100 * 1024);
  for (long sum = 0, i = 0; sum < (40L << 20); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%05ld.DAT", i % 100000);
    long n = small(rng);
    add(name, n);
    sum += n;
  }
  return names;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/kbenchrXXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  std::string home = std::string(tmpl) + "/";
  long total = 0;
  std::vector<std::string> names = make_set(home + "C/SET", &total);
  std::printf("%zu files, %.1f MB\n", names.size(), static_cast<double>(total) / 1e6);
  fs::create_directories(home + "shelf/BIG");
  std::ofstream(home + "kestrane.drv") << "C: C\nA: A floppy\n";
  dos::Diskette d;
  d.clusters = 64000;  // 262,144,000 bytes in 4096-byte clusters
  d.cluster = 4096;
  if (dos::write_diskette(home + "shelf/BIG", d) != 0) return 1;
  fs::create_directory_symlink(home + "shelf/BIG", home + "A");
  if (dos::init(home) != 1) return 1;
  dos::setdisk(2);
  fs::copy_file(std::string(KESTRANE_BUILD_DIR) + "/kestrane.dbd", home + "kestrane.dbd");
  if (DbOpen(home.c_str(), "kestrane.dbd") != 0) return 1;
  headless::start();
  textwin_reset();
  videoinit();
  wopen(2, 2, 22, 77, BT_DOUBLE, 0x70, 0x70);
  SetConfigDefaults();
  fReadAfterWrite = 0;
  fPromptB4OverWrite = 0;
  rCatalog = rCatalogType{};
  std::strcpy(rCatalog.acCatName, "Bench");
  std::strcpy(rCatalog.acCatNum, "001");
  rCatalog.cMigFloppyId = 'A';
  if (DbRecordAdd("rCatalog", &rCatalog) != 0 || InitializeNewDisk() != 1) return 1;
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
  DbClose();
  headless::stop();

  // cp + sync: the migration disk file's data, the bytes the restore read.
  std::string cmd = "cp '" + home + "shelf/BIG/001.001' '" + home + "C/copy' && sync";
  sync();
  t = std::chrono::steady_clock::now();
  bool cp_ok = std::system(cmd.c_str()) == 0;
  double cp = seconds_since(t);
  bool ok = cp_ok && failures == 0 && restored == total;
  std::printf("restore  Kestrane %6.3f s (%6.1f MB/s)  cp+sync %6.3f s  ratio %.2fx  (target 0.9x)%s\n", kestrane,
              static_cast<double>(total) / 1e6 / kestrane, cp, cp / kestrane, ok ? "" : "  FAILED");
  std::printf("         of which the 4 large files %6.3f s (%6.1f MB/s), the %zu small ones %6.3f s (%.2f ms a file)\n",
              large, 160.0 * 1.048576 / large, names.size() - 4, kestrane - large,
              (kestrane - large) * 1e3 / static_cast<double>(names.size() - 4));
  fs::remove_all(home);
  return ok ? 0 : 1;
}
