// The directory tree of a drive with 10,000 folders a few levels deep: reading and drawing
// it side by side with `find DIR -type d` on the same folders (the ratio is printed first),
// then the cost of a key in the tree window once it is built, on the headless screen.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "dosfiles/dirtree.h"
#include "platform/dos/dos.h"
#include "platform/term/headless.h"
#include "shell/globals.h"
#include "shell/textwin/textwin.h"

namespace {

std::string g_home;

// 10 projects x 20 modules x 49 versions, plus their 210 parents: 10,010 folders, and a file
// in every module so the listings are not all folders.
void make_tree(const std::string& root) {
  const char* projects[] = {"ACCOUNTS", "BUDGET", "CLIENTS", "DESIGN", "ENGINE",
                            "FINANCE", "GRAPHICS", "HISTORY", "INVOICE", "JOURNAL"};
  for (const char* p : projects)
    for (int m = 0; m < 20; ++m) {
      char mod[16];
      std::snprintf(mod, sizeof mod, "MOD%02d.SRC", m);
      std::string dir = root + "/" + p + "/" + mod;
      std::filesystem::create_directories(dir);
      std::ofstream(dir + "/readme.txt") << "notes";
      for (int v = 0; v < 49; ++v) {
        char ver[16];
        std::snprintf(ver, sizeof ver, "REV%04d", v);
        std::filesystem::create_directory(dir + "/" + ver);
      }
    }
}

void setup_home() {
  char tmpl[] = "/tmp/kbtreeXXXXXX";
  g_home = std::string(mkdtemp(tmpl)) + "/";
  make_tree(g_home + "C");
  std::ofstream(g_home + "kestrane.drv") << "C: C\n";
  dos::init(g_home);
  dos::setdisk(2);
  iCurDrive = 3;
}

// The best of some runs; f may return the part of its run that counts.
template <class F>
double best_ms(int runs, F f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    std::chrono::duration<double, std::milli> d;
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      d = std::chrono::steady_clock::now() - t0;
    } else {
      d = f();
    }
    best = std::min(best, d.count());
  }
  return best;
}

void read_and_build() {
  if (GetDirNames(3) != 0 || CreateDirDisplay() != 1) {
    std::fprintf(stderr, "reading the tree failed\n");
    std::exit(1);
  }
}

void compare_with_find() {
  std::string cmd = "find '" + g_home + "C' -type d > /dev/null";
  double tree = best_ms(7, read_and_build);
  double find = best_ms(7, [&] {
    if (std::system(cmd.c_str()) != 0) std::exit(1);
  });
  // The drawing alone, from the raw lines of one reading each time.
  double build = best_ms(7, [] {
    GetDirNames(3);
    auto t0 = std::chrono::steady_clock::now();
    CreateDirDisplay();
    return std::chrono::steady_clock::now() - t0;
  });
  size_t lines = 0;
  for (char** p = apDirDisplay; p && *p; ++p) ++lines;
  std::printf("tree of 10,010 folders (%zu lines): read and built in %.2f ms (drawing %.2f ms); "
              "find -type d %.2f ms; ratio %.2f (target at most 2)\n",
              lines, tree, build, find, tree / find);
}

void BM_ReadAndBuildTree(benchmark::State& state) {
  for (auto _ : state) read_and_build();
}
BENCHMARK(BM_ReadAndBuildTree)->Iterations(3)->Unit(benchmark::kMillisecond);

// Keys in the tree window on the built tree: a mix of moves, pages and match searches.
void BM_TreeWindowKey(benchmark::State& state) {
  read_and_build();
  const uint16_t mix[] = {key::Down, key::Down, key::Right, key::Down, key::PgDn, key::Up,
                          key::Left, 'r', 'e', key::CtrlEnter, key::End, key::PgUp,
                          'f', 'i', key::Home, key::Down};
  constexpr int kKeys = 4000;
  for (auto _ : state) {
    headless::start();
    textwin_reset();
    videoinit();
    headless::then([&] {
      for (int i = 0; i < kKeys; ++i) headless::key(mix[i % std::size(mix)]);
      headless::key(key::Esc);
    });
    int lvl = 0, row = 0, start = 0;
    char path[kDirPathLen];
    auto t0 = std::chrono::steady_clock::now();
    int r = DisplayDirs(5, 0, 19, 0, 0, 0x0F, 0x0E, apDirDisplay, path, &lvl, &row, &start, 0);
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
    if (r != 0 || headless::steps_left() != 0 || headless::pending() != 0) {
      state.SkipWithError("the tree window did not take every key");
      break;
    }
    state.SetIterationTime(d.count() / (kKeys + 1));
    headless::stop();
  }
}
// Each run is some 4,000 keys: a few runs give a steady figure.
BENCHMARK(BM_TreeWindowKey)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  setup_home();
  compare_with_find();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  FreeDirDisplay();
  std::filesystem::remove_all(g_home);
  return 0;
}
