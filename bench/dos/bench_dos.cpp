// A 512-byte write to a simulated diskette that holds N files, and the full count of the
// diskette's used clusters (what every write once paid). The write keeps the count as the
// file grows, so its cost must not grow with N; the count's does. Release build, 15-core
// host: a write 12 us with 20 files and with 2,000; the full count 27 us and 2.7 ms.
// Then the cost of path walks and searches, in quiet folders and in just-changed ones.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/diskette.h"
#include "platform/dos/dos.h"
#include "platform/hostio.h"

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

// A search of a leaf folder three levels down and an open of a file among 821 lower-case
// names, in folders quiet for longer than the time stamps' window (kept listings, held
// folders) or just changed (listed every time). Also the host calls a search makes.
std::string make_tree_home() {
  char tmpl[] = "/tmp/kbenchdosXXXXXX";
  std::string home = std::string(mkdtemp(tmpl)) + "/";
  std::filesystem::create_directories(home + "C/proj/mod/rev");
  for (int i = 0; i < 821; ++i) std::ofstream(home + "C/set/f" + std::to_string(i) + ".dat") << "x";
  std::ofstream(home + "kestrane.drv") << "C: C\n";
  dos::init(home);
  return home;
}

void search_leaf() {
  dos::ffblk ff;
  for (int r = dos::findfirst("C:\\PROJ\\MOD\\REV\\*.*", &ff, dos::FA_DIREC); r == 0; r = dos::findnext(&ff)) {
  }
}
void open_in_set() {
  int h = dos::open("C:\\SET\\F400.DAT", O_RDONLY);
  if (h >= 0) dos::close(h);
}

template <void (*Op)()>
void BM_Quiet(benchmark::State& state) {
  std::string home = make_tree_home();
  if (state.range(0) == 1) sleep(3);
  for (auto _ : state) {
    // A change just now keeps the folders from being trusted.
    if (state.range(0) == 0) {
      state.PauseTiming();
      std::ofstream(home + "C/proj/mod/rev/touch") << "";
      std::filesystem::remove(home + "C/proj/mod/rev/touch");
      std::ofstream(home + "C/set/touch") << "";
      std::filesystem::remove(home + "C/set/touch");
      state.ResumeTiming();
    }
    Op();
  }
  hostio::reset();
  Op();
  unsigned calls = 0;
  for (int c = 0; c < hostio::kCallCount; ++c) calls += hostio::count(static_cast<hostio::Call>(c));
  state.counters["host_calls"] = calls;
  std::filesystem::remove_all(home);
}
// Arg 1: quiet folders; 0: changed before every call.
BENCHMARK(BM_Quiet<search_leaf>)->Name("BM_SearchLeaf")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Quiet<open_in_set>)->Name("BM_OpenAmong821")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
