// Migrating a 200 MB set of mixed files (a few large ones, many of 1-100 KB) through
// AddFileToMIGDisks onto one large simulated medium, side by side with cp of the same files
// into a folder on the same file system followed by sync; with read-after-write off and on,
// each file made durable on its own and grouped as the migration run groups them.
// Prints each time and the ratio cp / Kestrane (1.0: as fast as cp). KBENCH_SMALL=<bytes>
// sets the total of the small files (0: only the four large ones).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_files.h"
#include "engine/dbtalk.h"
#include "migration/migdisk.h"
#include "migration/migwrite.h"
#include "catalog/schema.h"
#include "platform/dos/dos.h"
#include "platform/term/headless.h"
#include "shell/config.h"
#include "shell/globals.h"
#include "shell/textwin/textwin.h"

namespace fs = std::filesystem;

namespace {

constexpr long kSmallTotal = 40L << 20;  // 40 MB of files of 1-100 KB beside the four of 40 MB

// The file set under dir; returns the DOS names relative to C:\SET\.
std::vector<std::string> make_set(const std::string& dir, long* total) {
  long small_limit = std::getenv("KBENCH_SMALL") ? std::atol(std::getenv("KBENCH_SMALL")) : kSmallTotal;
  return write_mixed_set(dir, 42, small_limit, total);
}

struct Result {
  double kestrane = 0, cp = 0;
  bool ok = false;
};

// With grouped, the writer as the migration run drives it: commits and flushes left to a
// durability point every 32 files and at the end.
Result run(const std::string& base, const std::vector<std::string>& names, long total, bool raw, bool grouped) {
  Result r;
  std::string home = base + (raw ? "raw/" : "plain/");
  fs::create_directories(home);
  fs::create_directory_symlink(base + "C", home + "C");
  if (!open_bench_medium(home).empty()) return r;
  std::strcpy(acDiskKeyLoaded, rCatDisk.acDiskKey);
  fReadAfterWrite = raw ? 1 : 0;
  lMigratedBytes = 0;
  lHoldTaggedBytes = total;
  sync();

  auto t = std::chrono::steady_clock::now();
  bool ok = true;
  fGroupedDurability = grouped ? 1 : 0;
  dos::defer_commits(grouped);
  auto durability_point = [&] { ok = dos::commit_deferred() == 0 && DbFlush() == 0 && ok; };
  size_t done = 0;
  for (const auto& n : names) {
    if (!AddFileToMIGDisks(("C:\\SET\\" + n).c_str())) {
      std::fprintf(stderr, "%s failed\n", n.c_str());
      ok = false;
      break;
    }
    if (grouped && ++done % 32 == 0) durability_point();
  }
  if (grouped) durability_point();
  fGroupedDurability = 0;
  dos::defer_commits(false);
  r.kestrane = seconds_since(t);
  DbClose();

  std::string copy = home + "copy";
  std::string cmd = "cp -r '" + base + "C/SET' '" + copy + "' && sync";
  sync();
  t = std::chrono::steady_clock::now();
  ok = std::system(cmd.c_str()) == 0 && ok;
  r.cp = seconds_since(t);
  r.ok = ok && lMigratedBytes == total;
  fs::remove_all(home);
  return r;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/kbenchXXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  std::string base = std::string(tmpl) + "/";
  long total = 0;
  std::vector<std::string> names = make_set(base + "C/SET", &total);
  std::printf("%zu files, %.1f MB\n", names.size(), static_cast<double>(total) / 1e6);
  headless::start();
  textwin_reset();
  videoinit();
  wopen(2, 2, 22, 77, BT_DOUBLE, 0x70, 0x70);
  SetConfigDefaults();
  int status = 0;
  for (bool grouped : {false, true})
    for (bool raw : {false, true}) {
      Result r = run(base, names, total, raw, grouped);
      if (!r.ok) status = 1;
      std::printf("%-8s read-after-write %-3s  Kestrane %6.3f s (%6.1f MB/s)  cp+sync %6.3f s  ratio %.2fx  "
                  "(target %.1fx)%s\n",
                  grouped ? "grouped" : "per file", raw ? "on" : "off", r.kestrane,
                  static_cast<double>(total) / 1e6 / r.kestrane, r.cp, r.cp / r.kestrane, raw ? 0.4 : 0.9,
                  r.ok ? "" : "  FAILED");
    }
  headless::stop();
  fs::remove_all(base);
  return status;
}
