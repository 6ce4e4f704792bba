// Fixture for the catalog operations: a fresh database with the program's dictionary, the
// headless screen with a main window, and the catalog globals as at start. Every test ends
// by closing the database and running the database check on its files.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/catalog.h"
#include "engine/dbtalk.h"
#include "kdbcheck/check.h"
#include "platform/hostio.h"
#include "platform/term/headless.h"
#include "shell/globals.h"
#include "shell/prompts.h"
#include "shell/textwin/textwin.h"

class CatalogTest : public ::testing::Test {
 protected:
  std::string dir;
  bool open = false;
  // Live records by type, from the check's dump of the closed database.
  std::map<std::string, std::vector<std::string>> records;

  void SetUp() override {
    char tmpl[] = "/tmp/kcatXXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
    const char* build = std::getenv("KESTRANE_BUILD");
    std::filesystem::copy_file(std::string(build ? build : ".") + "/kestrane.dbd",
                               dir + "kestrane.dbd");
    std::snprintf(acKestranePath, sizeof acKestranePath, "%s", dir.c_str());
    ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0);
    open = true;
    headless::start();
    textwin_reset();
    videoinit();
    ASSERT_NE(wopen(0, 0, 24, 79, BT_NONE, 0x3E, 0x3E), 0);
    shell_reset();
    fCatalogPicked = 0;
    FreeCatList();
    rCatalog = rCatalogType{};
  }
  void TearDown() override {
    EXPECT_FALSE(headless::failed()) << headless::failure();
    EXPECT_EQ(headless::steps_left(), 0u) << "script steps never ran\n" << headless::dump();
    hostio::reset();
    if (open) close_and_check();
    FreeCatList();
    textwin_reset();
    headless::stop();
    std::filesystem::remove_all(dir);
  }

  // Closes the database and checks its files; fills `records`.
  void close_and_check() {
    ASSERT_EQ(DbClose(), 0);
    open = false;
    std::vector<kdbcheck::Violation> vs;
    std::string err;
    kdbcheck::Options opt;
    records.clear();
    opt.dump = [this](const std::string& line) {
      size_t at = line.find("\"record\":\"") + 10;
      records[line.substr(at, line.find('"', at) - at)].push_back(line);
    };
    int rc = kdbcheck::check(dir, dir + "kestrane.dbd", vs, err, opt);
    std::string found = err;
    for (const auto& v : vs) found += kdbcheck::format(v) + "\n";
    EXPECT_EQ(rc, kdbcheck::kSound) << found;
  }
  size_t count(const char* rec) { return records[rec].size(); }
  // Dump lines of rec that contain text.
  size_t count(const char* rec, const std::string& text) {
    size_t n = 0;
    for (const auto& l : records[rec]) n += l.find(text) != std::string::npos;
    return n;
  }

public:
  // Records added straight through the engine; each becomes current for its type.
  static void add_catalog(const char* name, const char* num, unsigned disks = 0,
                          const char* desc = "") {
    rCatalogType c{};
    std::strcpy(c.acCatName, name);
    std::strcpy(c.acCatNum, num);
    std::strcpy(c.acCatDescription, desc);
    c.uNumOfDisks = static_cast<uint16_t>(disks);
    c.cMigFloppyId = 'A';
    ASSERT_EQ(DbRecordAdd("rCatalog", &c), 0);
  }
  static void add_disk(const char* key) {
    rCatDiskType d{};
    std::strcpy(d.acDiskKey, key);
    d.lDiskSize = 1457664;
    ASSERT_EQ(DbRecordAdd("rCatDisk", &d), 0);
  }
  // A free extent of the current diskette.
  static void add_free(int32_t offset, int32_t length) {
    rSpaceMapType s{offset, length};
    ASSERT_EQ(DbRecordAdd("rSpaceMap", &s), 0);
    ASSERT_EQ(DbSetAdd("rCatDisk", "rSpaceMap"), 0);
  }
  // A file of the current catalog.
  static void add_file(const char* path, const char* name) {
    rCatFileType f{};
    std::strcpy(f.acOrgPath, path);
    std::strcpy(f.acFileName, name);
    ASSERT_EQ(DbRecordAdd("rCatFile", &f), 0);
    ASSERT_EQ(DbSetAdd("rCatalog", "rCatFile"), 0);
  }
  // An extent of the current file.
  static void add_extent(const char* key, int32_t start, int32_t end) {
    rDiskMapType m{};
    std::strcpy(m.acDiskKey, key);
    m.lStartPos = start;
    m.lEndPos = end;
    ASSERT_EQ(DbRecordAdd("rDiskMap", &m), 0);
    ASSERT_EQ(DbSetAdd("rCatFile", "rDiskMap"), 0);
  }
  // Makes the catalog of that name current, as a pick would.
  static void pick(const char* name) {
    char key[21] = {};
    std::strcpy(key, name);
    ASSERT_EQ(DbRecordGetByKey("rCatalog", "acCatName", &rCatalog, key), 0);
    fCatalogPicked = 1;
  }

  // Every catalog in name order, read without moving the current one.
  static std::vector<rCatalogType> catalogs() {
    kdb::currency_index saved{};
    DbRecordGetCurrency("rCatalog", &saved);
    std::vector<rCatalogType> all;
    rCatalogType c{};
    for (int r = DbRecordGetFirst("rCatalog", "acCatName", &c); r == 0;
         r = DbRecordGetNext("rCatalog", "acCatName", &c))
      all.push_back(c);
    DbRecordUpdCurrency("rCatalog", &saved);
    return all;
  }
  static uint32_t current(const char* rec) {
    kdb::currency_index c{};
    DbRecordGetCurrency(rec, &c);
    return c.datadba;
  }
  static std::string header() { return headless::text(1, 10, 20); }
};
