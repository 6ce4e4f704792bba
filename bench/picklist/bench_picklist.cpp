// What the file pick list costs headless: from the call to the first full screen on a
// directory of 500 files and of 10,000 (of which 500 are listed), and one key (Down, PgDn,
// a letter jump) once the list is open. Targets: open under 10 ms for 500 entries, each key
// under 0.5 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "picklist/wpickfil.h"
#include "platform/dos/dos.h"
#include "platform/term/headless.h"
#include "shell/textwin/textwin.h"

namespace {

using Clock = std::chrono::steady_clock;

// C: holds D500 and D10000, each with that many files whose names start with A-Y in turn.
const std::string& home() {
  static std::string h = [] {
    char tmpl[] = "/tmp/kbenchpickXXXXXX";
    std::string dir = std::string(mkdtemp(tmpl)) + "/";
    for (int count : {500, 10000}) {
      std::string folder = dir + "C/D" + std::to_string(count) + "/";
      std::filesystem::create_directories(folder);
      for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%c%05d.TXT", 'A' + i % 25, i);
        std::ofstream(folder + name) << i;
      }
    }
    std::ofstream(dir + "kestrane.drv") << "C: C\n";
    dos::init(dir);
    std::atexit([] { std::filesystem::remove_all(home()); });
    return dir;
  }();
  return h;
}

void fresh_screen() {
  headless::start();
  textwin_reset();
  videoinit();
}

const char* run_list(const char* filespec) {
  return wpickfile(1, 0, 23, 79, BT_SINGLE, 0x1E, 0x1F, 0x70, 1, filespec, nullptr);
}

void BM_OpenFileList(benchmark::State& state) {
  home();
  std::string filespec = "C:\\D" + std::to_string(state.range(0)) + "\\*.*";
  fresh_screen();
  for (auto _ : state) {
    Clock::time_point start = Clock::now(), shown;
    headless::then([&] {
      shown = Clock::now();
      headless::key(key::Esc);
    });
    run_list(filespec.c_str());
    state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
  }
  headless::stop();
}
BENCHMARK(BM_OpenFileList)->Arg(500)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

// One key: the time from queueing it to the list's next wait, averaged over a run of keys.
void key_bench(benchmark::State& state, uint16_t (*next_key)(int)) {
  home();
  fresh_screen();
  constexpr int kKeys = 200;
  for (auto _ : state) {
    Clock::time_point first, last;
    for (int i = 0; i <= kKeys; ++i) {
      headless::then([&, i] {
        Clock::time_point now = Clock::now();
        if (i == 0) first = now;
        last = now;
        headless::key(i == kKeys ? key::Esc : next_key(i));
      });
    }
    run_list("C:\\D10000\\*.*");
    state.SetIterationTime(std::chrono::duration<double>(last - first).count() / kKeys);
  }
  headless::stop();
}

void BM_KeyDown(benchmark::State& state) {
  key_bench(state, [](int) -> uint16_t { return key::Down; });
}
void BM_KeyPgDn(benchmark::State& state) {
  // Down the list and back up, so every key pages.
  key_bench(state, [](int i) -> uint16_t { return (i / 20) % 2 ? key::PgUp : key::PgDn; });
}
void BM_KeyLetterJump(benchmark::State& state) {
  // Alternating letters 12 entries apart move the bar and scroll now and then.
  key_bench(state, [](int i) -> uint16_t { return static_cast<uint16_t>(i % 2 ? 'M' : 'Y'); });
}
// Each iteration opens the list once and times 200 keys: a few iterations are plenty.
BENCHMARK(BM_KeyDown)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyPgDn)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyLetterJump)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
