// `kestrane verify` of one full 1.9 GB simulated medium, the real program as a user runs it,
// side by side in the same run with `cat` of the same migration disk file to /dev/null.
// Before each timed run the file's cached pages are dropped the same way (its dirty pages
// written, then POSIX_FADV_DONTNEED), so both read the medium. The medium is filled first
// (not timed) by migrating eight files of random bytes through the writer. Prints both
// times, their throughput and the ratio cat / Kestrane (1.0: as fast as cat).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "bench_files.h"
#include "catalog/schema.h"
#include "engine/dbtalk.h"
#include "migration/migdisk.h"
#include "migration/migwrite.h"
#include "platform/dos/diskette.h"
#include "platform/dos/dos.h"
#include "platform/term/headless.h"
#include "shell/config.h"
#include "shell/textwin/textwin.h"

namespace fs = std::filesystem;

namespace {

// 1.9 GiB in 32 KiB clusters, as `floppy new BIG --size 1.9G` makes it.
constexpr uint32_t kCluster = 32768, kClusters = 62259;
constexpr int kFiles = 8, kRounds = 4;

bool drop_cache(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = ::fdatasync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(fd);
  return ok;
}

// Seconds of a shell command with the medium dropped first; -1 when it fails.
double timed(const std::string& medium, const std::string& cmd) {
  if (!drop_cache(medium)) return -1;
  auto t = std::chrono::steady_clock::now();
  int rc = std::system(cmd.c_str());
  double s = seconds_since(t);
  return rc == 0 ? s : -1;
}

}  // namespace

int run(const std::string& home);

int main() {
  char tmpl[] = "/tmp/kbenchvXXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string home = std::string(tmpl) + "/";
  int rc = run(home);
  if (rc != 0) std::printf("verify benchmark FAILED\n");
  fs::remove_all(home);
  return rc;
}

int run(const std::string& home) {
  fs::create_directories(home + "C/SET");
  headless::start();
  textwin_reset();
  videoinit();
  wopen(2, 2, 22, 77, BT_DOUBLE, 0x70, 0x70);
  SetConfigDefaults();
  fReadAfterWrite = 0;
  if (!open_bench_medium(home, kClusters, kCluster).empty()) return 1;
  std::strcpy(acDiskKeyLoaded, rCatDisk.acDiskKey);
  const long medium = rCatDisk.lDiskSize;
  // Eight files that fill the medium: each its data, a header ("PARTn.DAT", "C:\SET\" and
  // 55 bytes) and 10 bytes of end position and trailer.
  const long each = (medium - 30) / kFiles - (10 + 8 + 55) - 10;
  std::mt19937_64 rng(11);
  lHoldTaggedBytes = each * kFiles;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "PART" + std::to_string(i) + ".DAT";
    write_random(home + "C/SET/" + name, each, rng);
    if (!AddFileToMIGDisks(("C:\\SET\\" + name).c_str())) return 1;
    fs::remove(home + "C/SET/" + name);
  }
  if (DbFlush() != 0 || DbClose() != 0) return 1;
  headless::stop();

  const std::string file = home + "diskettes/BIG/001.001";
  const std::string verify = "KESTRANE_HOME='" + home + "' '" + KESTRANE_BUILD_DIR + "/kestrane' verify --no-prompt >/dev/null";
  const std::string cat = "cat '" + file + "' >/dev/null";
  double best_k = 1e9, best_c = 1e9;
  bool ok = true;
  for (int r = 0; r < kRounds; ++r) {
    // Each goes first in turn: what the run before left in caches below the page cache
    // (a virtual disk's host) favours neither.
    double k = 0, c = 0;
    if (r % 2 == 0) {
      k = timed(file, verify);
      c = timed(file, cat);
    } else {
      c = timed(file, cat);
      k = timed(file, verify);
    }
    std::printf("  round %d: Kestrane %6.3f s, cat %6.3f s\n", r + 1, k, c);
    ok = ok && k > 0 && c > 0;
    best_k = std::min(best_k, k);
    best_c = std::min(best_c, c);
  }
  const double mb = static_cast<double>(medium) / 1e6;
  std::printf("verify %.0f MB medium  Kestrane %6.3f s (%6.1f MB/s)  cat %6.3f s (%6.1f MB/s)  ratio %.2fx  "
              "(target 0.9x, best of %d)%s\n",
              mb, best_k, mb / best_k, best_c, mb / best_c, best_c / best_k, kRounds, ok ? "" : "  FAILED");
  return ok ? 0 : 1;
}
