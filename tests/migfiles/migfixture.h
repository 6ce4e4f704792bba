// Catalogs for the migrated-files tests, written straight through the engine's Db* calls:
// catalogs, diskettes whose free space is what the files left, files with their extents
// laid one after another on the diskettes named. Also the soundness checks the deletion
// must keep: the engine's own check, and no byte both free and in a file's extent.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/program_fixture.h"
#include "catalog/schema.h"
#include "engine/dblayout.h"

struct FreeExtent {
  int32_t offset, length;
  friend bool operator==(const FreeExtent&, const FreeExtent&) = default;
};

class MigTest : public ProgramTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // Drops every record: the database's files go and it is opened anew, empty.
  void fresh_catalog();
  // A catalog (number "001", "002"...) made current, its record in rCatalog.
  kdb::currency_index add_catalog(const char* name, const char* num);
  // Makes a catalog made by add_catalog current again.
  void use_catalog(const kdb::currency_index& catalog);
  // Diskette n of the current catalog, of size bytes; its files start at 30.
  void add_disk(unsigned n, int32_t size);
  // A file of the current catalog with one extent per diskette listed (sizes split
  // evenly), placed at each diskette's next free byte; the catalog's counters grow.
  kdb::currency_index add_file(const char* name, int32_t size, const std::vector<unsigned>& disks,
                               const char* path = "C:\\DATA\\");
  // n files FILE0001.DAT ... in name order.
  void add_files(int n, int32_t size = 100);
  // Gives each diskette its free tail (from its next free byte to its end).
  void finish_disks();

  // Free extents of a diskette in set order.
  std::vector<FreeExtent> free_extents(const char* diskkey);
  // The catalog record as stored.
  rCatalogType stored_catalog(const kdb::currency_index& catalog);
  // Names of the current catalog's files in set order.
  std::vector<std::string> file_names();
  // Flushes and runs the engine check: "" when sound, else what was found.
  std::string check();
  // "" when no byte of any diskette lies in two of: a free extent, a file's extent.
  std::string overlaps();

  std::string dir;
  std::map<std::string, int32_t> next_free;  // disk key -> next byte to place
  std::map<std::string, int32_t> disk_size;
};

// The disk key of disk n of catalog num.
std::string disk_key(const char* num, unsigned n);
