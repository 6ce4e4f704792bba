// A catalog "Bench" of n files for the migrated files benchmarks, written through the
// engine in a folder of its own, made on first use of each size and kept for the run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "catalog/catalog.h"
#include "catalog/schema.h"
#include "engine/dbtalk.h"

// fill(f, i) names file i (n down to 1, each new name the smallest so far) and sets what
// else the benchmark wants of it.
template <typename Fill>
std::string bench_catalog_dir(int n, Fill fill) {
  static std::map<int, std::string> made;
  if (auto it = made.find(n); it != made.end()) return it->second;
  char tmpl[] = "/tmp/kbenchmigXXXXXX";
  std::string dir = std::string(mkdtemp(tmpl)) + "/";
  std::filesystem::copy_file(std::string(KESTRANE_BUILD_DIR) + "/kestrane.dbd", dir + "kestrane.dbd");
  if (DbOpen(dir.c_str(), "kestrane.dbd") != 0) std::abort();
  rCatalogType c{};
  std::snprintf(c.acCatName, sizeof c.acCatName, "Bench");
  std::snprintf(c.acCatNum, sizeof c.acCatNum, "001");
  c.uNumOfFiles = static_cast<uint16_t>(n > 65535 ? 65535 : n);
  DbRecordAdd("rCatalog", &c);
  // Highest name first: the sorted set and the key take each new smallest one at the front.
  for (int i = n; i >= 1; --i) {
    rCatFileType f{};
    fill(f, i);
    if (DbRecordAdd("rCatFile", &f) != 0 || DbSetAdd("rCatalog", "rCatFile") != 0) std::abort();
  }
  DbClose();
  made[n] = dir;
  return dir;
}
