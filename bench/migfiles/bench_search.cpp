// The search of the migrated files screen over a whole catalog: the text matches only the
// set's last file, so one search step reads every file once. The walk should be linear in
// the number of files (and well under a second at 100,000).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "catalog/catalog.h"
#include "catalog/schema.h"
#include "engine/dbtalk.h"
#include "migfiles/migsearch.h"

namespace {

// n files in the catalog's set: n - 1 of them F0000001.DAT ..., then LAST.DAT.
std::string catalog_dir(int n) {
  static std::map<int, std::string> made;
  if (auto it = made.find(n); it != made.end()) return it->second;
  char tmpl[] = "/tmp/kbenchsrchXXXXXX";
  std::string dir = std::string(mkdtemp(tmpl)) + "/";
  std::filesystem::copy_file(std::string(KESTRANE_BUILD_DIR) + "/kestrane.dbd", dir + "kestrane.dbd");
  if (DbOpen(dir.c_str(), "kestrane.dbd") != 0) std::abort();
  rCatalogType c{};
  std::snprintf(c.acCatName, sizeof c.acCatName, "Bench");
  std::snprintf(c.acCatNum, sizeof c.acCatNum, "001");
  DbRecordAdd("rCatalog", &c);
  for (int i = n; i >= 1; --i) {
    rCatFileType f{};
    if (i == n)
      std::snprintf(f.acFileName, sizeof f.acFileName, "LAST.DAT");
    else
      std::snprintf(f.acFileName, sizeof f.acFileName, "F%07d.DAT", i % 10000000);
    std::snprintf(f.acOrgPath, sizeof f.acOrgPath, "C:\\DATA\\");
    std::snprintf(f.acFileDescription, sizeof f.acFileDescription, "a file of the benchmark");
    f.lFileSize = 1000;
    if (DbRecordAdd("rCatFile", &f) != 0 || DbSetAdd("rCatalog", "rCatFile") != 0) std::abort();
  }
  DbClose();
  made[n] = dir;
  return dir;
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
