// The catalog a run of the real program left on a demo home (e2e_home.h), for the test
// that reads it afterwards. Needs kdbcheck_core and kengine.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "catalog/schema.h"
#include "engine/dbtalk.h"
#include "kdbcheck/check.h"

namespace e2e {

// The checker finds the home's database sound, and it is opened (the caller closes it).
// Call through ASSERT_NO_FATAL_FAILURE: a database that does not open ends the test.
inline void open_checked_catalog(const std::filesystem::path& home) {
  const std::string dir = home.string() + "/";
  std::vector<kdbcheck::Violation> vs;
  std::string err;
  EXPECT_EQ(kdbcheck::check(dir, dir + "kestrane.dbd", vs, err), kdbcheck::kSound) << err;
  ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
}

// Opens the home's database and adds catalog "Letters" (number 001, migrating to A:) of
// `files` files and `bytes` bytes on one diskette, 001-001 of disk_size bytes; both
// records stay current for the caller's files and free space. Call through
// ASSERT_NO_FATAL_FAILURE.
inline void open_with_letters(const std::filesystem::path& home, uint16_t files, uint32_t bytes,
                              int32_t disk_size) {
  const std::string dir = home.string() + "/";
  ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
  rCatalogType c{};
  std::snprintf(c.acCatName, sizeof c.acCatName, "Letters");
  std::snprintf(c.acCatNum, sizeof c.acCatNum, "001");
  c.uNumOfFiles = files;
  c.uNumOfDisks = 1;
  c.lTotalCatBytes = bytes;
  c.cMigFloppyId = 'A';
  ASSERT_EQ(DbRecordAdd("rCatalog", &c), 0);
  rCatDiskType d{"001-001", disk_size};
  ASSERT_EQ(DbRecordAdd("rCatDisk", &d), 0);
}

}  // namespace e2e
