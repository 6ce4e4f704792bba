// The search of the migrated files screen over a whole catalog: the text matches only the
// set's last file, so one search step reads every file once. The walk should be linear in
// the number of files (and well under a second at 100,000).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench_catalog.h"
#include "catalog/catalog.h"
#include "catalog/schema.h"
#include "engine/dbtalk.h"
#include "migfiles/migsearch.h"

namespace {

// n files in the catalog's set: n - 1 of them F0000001.DAT ..., then LAST.DAT.
std::string catalog_dir(int n) {
  return bench_catalog_dir(n, [n](rCatFileType& f, int i) {
    if (i == n)
      std::snprintf(f.acFileName, sizeof f.acFileName, "LAST.DAT");
    else
      std::snprintf(f.acFileName, sizeof f.acFileName, "F%07d.DAT", i % 10000000);
    std::snprintf(f.acOrgPath, sizeof f.acOrgPath, "C:\\DATA\\");
    std::snprintf(f.acFileDescription, sizeof f.acFileDescription, "a file of the benchmark");
    f.lFileSize = 1000;
  });
}

void BM_SearchWholeCatalog(benchmark::State& state) {
  const std::string dir = catalog_dir(static_cast<int>(state.range(0)));
  if (DbOpen(dir.c_str(), "kestrane.dbd") != 0 || DbRecordGetFirst("rCatalog", "acCatName", &rCatalog) != 0) {
    state.SkipWithError("catalog not opened");
    return;
  }
  for (auto _ : state) {
    // Names, descriptions and paths all looked at, as the slowest search does.
    const int found = MigListMaskSearch('Y', "LAST", 1, 1, 1, 0, 0, 0, 0, 1);
    if (found != 1) state.SkipWithError("the last file was not found");
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  DbClose();
}
BENCHMARK(BM_SearchWholeCatalog)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
