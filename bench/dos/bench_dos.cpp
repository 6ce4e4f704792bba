// A 512-byte write to a simulated diskette that holds N files, and the full count of the
// diskette's used clusters (what every write once paid). The write keeps the count as the
// file grows, so its cost must not grow with N; the count's does. Release build, 15-core
// host: a write 12 us with 20 files and with 2,000; the full count 27 us and 2.7 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/diskette.h"
#include "platform/dos/dos.h"

namespace {

// A home with A: a 32 MB simulated diskette holding n one-byte files.
std::string make_home(long n) {
  char tmpl[] = "/tmp/kbenchdosXXXXXX";
  std::string home = std::string(mkdtemp(tmpl)) + "/";
  std::filesystem::create_directories(home + "A");
  std::ofstream(home + "A/.diskette") << "clusters 65535\ncluster 512\n";
  for (long i = 0; i < n; ++i) std::ofstream(home + "A/f" + std::to_string(i) + ".txt") << "x";
  std::ofstream(home + "kestrane.drv") << "A: A floppy\n";
  dos::init(home);
  return home;
}

void BM_WriteOnDiskette(benchmark::State& state) {
  std::string home = make_home(state.range(0));
  int h = dos::creat("A:\\GROW.BIN");
  char block[512] = {};
  long written = 0;
  for (auto _ : state) {
    if (dos::write(h, block, sizeof block) != static_cast<int>(sizeof block)) state.SkipWithError("write failed");
    if (++written == 8192) {  // 4 MB: start the file again so the diskette never fills
      state.PauseTiming();
      dos::lseek(h, 0, SEEK_SET);
      dos::write(h, block, 0);
      written = 0;
      state.ResumeTiming();
    }
  }
  dos::close(h);
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_WriteOnDiskette)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_CountUsedClusters(benchmark::State& state) {
  std::string home = make_home(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(dos::used_clusters(home + "A", 512));
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_CountUsedClusters)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
