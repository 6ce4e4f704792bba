// What the benchmarks that move whole files share: files of random bytes (nothing for a
// compressor or a deduplicating file system to win on), the stopwatch, and the home with a
// large simulated medium and a catalog ready to migrate onto it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "catalog/schema.h"
#include "engine/dbtalk.h"
#include "migration/migdisk.h"
#include "platform/dos/diskette.h"
#include "platform/dos/dos.h"

inline double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

inline void write_random(const std::string& path, long size, std::mt19937_64& rng) {
  std::vector<uint64_t> words(static_cast<size_t>(size + 7) / 8);
  for (auto& w : words) w = rng();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(words.data()), size);
}

// The mixed set written into dir: LARGE0-3.DAT of 40 MB, then F00000.DAT ... of 1-100 KB
// until they make small_total bytes, sizes and contents from one generator seeded with
// seed. Returns the file names; *total is their size.
inline std::vector<std::string> write_mixed_set(const std::string& dir, unsigned seed, long small_total,
                                                long* total) {
  std::filesystem::create_directories(dir);
  std::mt19937_64 rng(seed);
  std::vector<std::string> names;
  *total = 0;
  auto add = [&](const std::string& name, long size) {
    write_random(dir + "/" + name, size, rng);
    names.push_back(name);
    *total += size;
  };
  for (int i = 0; i < 4; ++i) add("LARGE" + std::to_string(i) + ".DAT", 40L << 20);
  std::uniform_int_distribution<long> small(1024, 100 * 1024);
  for (long sum = 0, i = 0; sum < small_total; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%05ld.DAT", i % 100000);
    long n = small(rng);
    add(name, n);
    sum += n;
  }
  return names;
}

// Makes home (ending in '/') a home of C: (home/C, made by the caller) and A:, a medium of
// clusters of cluster bytes (by default 262,144,000 bytes in 4096-byte clusters), and opens its database with catalog "Bench"
// (number 001, migrating to A:) added and its first disk made on the medium; rCatalog and
// rCatDisk stay current. Returns what failed, empty when nothing did.
inline std::string open_bench_medium(const std::string& home, unsigned clusters = 64000, unsigned cluster = 4096) {
  std::filesystem::create_directories(home + "shelf/BIG");
  std::filesystem::create_directory_symlink("shelf", home + "diskettes");  // a slot leads into the shelf
  std::ofstream(home + "kestrane.drv") << "C: C\nA: A floppy\n";
  dos::Diskette d;
  d.clusters = clusters;
  d.cluster = cluster;
  if (dos::write_diskette(home + "shelf/BIG", d) != 0) return "the medium";
  std::filesystem::create_directory_symlink(home + "shelf/BIG", home + "A");
  if (dos::init(home) != 1) return "the drives: " + dos::init_message();
  dos::setdisk(2);
  std::filesystem::copy_file(std::string(KESTRANE_BUILD_DIR) + "/kestrane.dbd", home + "kestrane.dbd");
  if (DbOpen(home.c_str(), "kestrane.dbd") != 0) return "the database";
  rCatalog = rCatalogType{};
  std::strcpy(rCatalog.acCatName, "Bench");
  std::strcpy(rCatalog.acCatNum, "001");
  rCatalog.cMigFloppyId = 'A';
  if (DbRecordAdd("rCatalog", &rCatalog) != 0 || InitializeNewDisk() != 1) return "the catalog";
  return "";
}
