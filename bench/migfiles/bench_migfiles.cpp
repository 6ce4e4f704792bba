// What a key of the migrated files screen costs, from 1,000 to 100,000 files: the page is
// 17 members of the catalog's file set and no key walks the set, so the figures should stay
// flat. Catalogs are written through the engine once per size (sorted set by name) and the
// screen runs on the headless backend.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "bench_catalog.h"
#include "catalog/catalog.h"
#include "catalog/schema.h"
#include "dosfiles/dostags.h"
#include "engine/dbtalk.h"
#include "migfiles/migfiles.h"
#include "migfiles/migtags.h"
#include "platform/term/headless.h"
#include "shell/textwin/textwin.h"

namespace {

// n files F0000001.DAT ... of 1000 bytes.
std::string catalog_dir(int n) {
  return bench_catalog_dir(n, [](rCatFileType& f, int i) {
    std::snprintf(f.acFileName, sizeof f.acFileName, "F%07d.DAT", i % 10000000);
    f.lFileSize = 1000;
  });
}

// Opens the screen on the catalog of range(0) files (the windows and the first page).
bool open_screen(benchmark::State& state) {
  const std::string dir = catalog_dir(static_cast<int>(state.range(0)));
  headless::start();
  textwin_reset();
  videoinit();
  FreeMigTaggedList();
  if (DbOpen(dir.c_str(), "kestrane.dbd") != 0 || DbRecordGetFirst("rCatalog", "acCatName", &rCatalog) != 0) {
    state.SkipWithError("catalog not opened");
    return false;
  }
  fCatalogPicked = 1;
  if (!DisplayMigWindows() || DbSetFindFirst("rCatalog", "rCatFile") != 0) {
    state.SkipWithError("screen not opened");
    return false;
  }
  iCurrWinPos = 0;
  CurrentMigFileList();
  DisplayCatStats();
  DisplayTaggedStats();
  DisplayFileStats();
  return true;
}

void close_screen() {
  FreeMigTaggedList();
  ShutDownMigDisplay();
  DbClose();
  headless::stop();
}

// One key, again and again; `reset` (untimed) puts the page back when the key has run
// into the end of the set it moves towards.
template <typename Reset>
void run_key(benchmark::State& state, unsigned k, Reset reset) {
  if (!open_screen(state)) return;
  for (auto _ : state) {
    MigFilesKey(k);
    state.PauseTiming();
    reset();
    state.ResumeTiming();
  }
  close_screen();
}

void home() { MigFilesKey(key::Home); }
void end() { MigFilesKey(key::End); }

void BM_Down(benchmark::State& s) {
  run_key(s, key::Down, [] {
    if (fEndOfMigList) home();
  });
}
void BM_PgDn(benchmark::State& s) {
  run_key(s, key::PgDn, [] {
    if (fEndOfMigList) home();
  });
}
void BM_PgUp(benchmark::State& s) {
  if (!open_screen(s)) return;
  end();
  for (auto _ : s) {
    MigFilesKey(key::PgUp);
    s.PauseTiming();
    if (fTopOfMigList) end();
    s.ResumeTiming();
  }
  close_screen();
}
void BM_End(benchmark::State& s) {
  run_key(s, key::End, home);
}
void BM_Home(benchmark::State& s) {
  run_key(s, key::Home, end);
}
// Enter tags the highlighted file, the next Enter untags it.
void BM_Tag(benchmark::State& s) {
  run_key(s, key::Enter, [] {});
}
// F2 with one file tagged, answered Yes: the list is emptied and the page redrawn.
void BM_ClearTags(benchmark::State& s) {
  if (!open_screen(s)) return;
  for (auto _ : s) {
    s.PauseTiming();
    if (!fFilesTagged) MigFilesKey(key::Enter);
    headless::then([] { headless::key(key::Enter); });
    s.ResumeTiming();
    MigFilesKey(key::F2);
  }
  close_screen();
}

// PgDn x 100 from the first page, as one figure per PgDn.
void BM_HundredPgDn(benchmark::State& s) {
  if (!open_screen(s)) return;
  for (auto _ : s) {
    for (int i = 0; i < 100 && !fEndOfMigList; ++i) MigFilesKey(key::PgDn);
    s.PauseTiming();
    home();
    s.ResumeTiming();
  }
  s.SetItemsProcessed(s.iterations() * 100);
  close_screen();
}

#define SIZES ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Down) SIZES;
BENCHMARK(BM_PgDn) SIZES;
BENCHMARK(BM_HundredPgDn) SIZES;
BENCHMARK(BM_End) SIZES;
BENCHMARK(BM_Home) SIZES;
BENCHMARK(BM_PgUp) SIZES;
BENCHMARK(BM_Tag) SIZES;
BENCHMARK(BM_ClearTags) SIZES;

}  // namespace

BENCHMARK_MAIN();
