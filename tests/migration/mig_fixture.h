// A scratch home for the migration tests: C: a host folder, A: a floppy slot, a shelf of
// simulated diskettes to insert, a catalog database holding one catalog "Letters" (001,
// drive A:) made directly through the engine, and the headless screen with a Migration
// window open. A responder answers every prompt the way a test tells it to and records
// what it saw, so a test can run the writer through any number of prompts.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dbtalk.h"
#include "kdbcheck/check.h"
#include "migration/migdisk.h"
#include "migration/migwrite.h"
#include "catalog/schema.h"
#include "migration/spacemap.h"
#include "platform/dos/diskette.h"
#include "platform/dos/dos.h"
#include "platform/hostio.h"
#include "platform/term/headless.h"
#include "shell/config.h"
#include "shell/globals.h"
#include "shell/prompts.h"
#include "shell/textwin/textwin.h"

namespace migtest {

namespace fs = std::filesystem;

// n bytes of repeatable noise for a test file's contents.
inline std::string pattern(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// One free extent or file extent as the tests compare them.
struct Span {
  int32_t offset, length;
  friend bool operator==(const Span&, const Span&) = default;
};
inline std::ostream& operator<<(std::ostream& o, const Span& s) {
  return o << "{" << s.offset << ", " << s.length << "}";
}

struct MigTest : ::testing::Test {
  std::string home;  // ends with '/'
  // What the responder answers; return true when it handled the screen.
  std::function<bool()> answer;
  std::vector<std::string> seen;  // the prompts answered, by their first words
  std::deque<std::string> blanks;  // diskettes inserted at "Please insert a blank disk"
  int waits_this_run = 0;
  int esc_after = 40;             // waits in one run after which every answer is Esc
  // A failed engine write can leave a set link half made; tests that plant those skip the
  // check of the files at the end.
  bool check_on_teardown = true;

  void SetUp() override {
    hostio::reset();
    char tmpl[] = "/tmp/kmigXXXXXX";
    home = std::string(mkdtemp(tmpl)) + "/";
    fs::create_directories(home + "C");
    fs::create_directories(home + "shelf");
    fs::create_directory_symlink("shelf", home + "diskettes");  // the home's shelf: slots lead there
    write_host("kestrane.drv", "C: C\nA: A floppy\nB: B floppy\n");
    ASSERT_EQ(dos::init(home), 1) << dos::init_message();
    std::snprintf(acKestranePath, sizeof acKestranePath, "%s", home.c_str());
    dos::set_critical_handler(nullptr);
    dos::setdisk(2);
    const char* build = std::getenv("KESTRANE_BUILD");
    fs::copy_file(std::string(build ? build : ".") + "/kestrane.dbd", home + "kestrane.dbd");
    ASSERT_EQ(DbOpen(home.c_str(), "kestrane.dbd"), 0);
    rCatalog = rCatalogType{};
    std::strcpy(rCatalog.acCatName, "Letters");
    std::strcpy(rCatalog.acCatNum, "001");
    rCatalog.iMigFloppyId = 0;
    rCatalog.cMigFloppyId = 'A';
    ASSERT_EQ(DbRecordAdd("rCatalog", &rCatalog), 0);
    SetConfigDefaults();
    fReadAfterWrite = 0;
    fAskForDesc = 0;
    lMigratedBytes = 0;
    lHoldTaggedBytes = 0;
    acDiskKeyLoaded[0] = '\0';
    headless::start();
    textwin_reset();
    videoinit();
    pNotice = nullptr;
    wopen(2, 2, 22, 77, BT_DOUBLE, 0x70, 0x70);
    respond();
  }
  void TearDown() override {
    hostio::reset();
    textwin_reset();
    headless::stop();
    DbClose();
    if (check_on_teardown) expect_sound();
    dos::set_critical_handler(nullptr);
    fs::remove_all(home);
  }

  // ---- Host files and diskettes ----

  void write_host(const std::string& rel, const std::string& content) const {
    fs::path p = home + rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string read_host(const std::string& rel) const {
    std::ifstream in(home + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A blank diskette on the shelf: a known format, or clusters of 512 bytes.
  void new_diskette(const std::string& name, const std::string& format = "1.44M", uint32_t clusters = 0,
                    uint32_t cluster = 512) {
    dos::Diskette d;
    if (clusters == 0) {
      ASSERT_TRUE(dos::diskette_format(format, &d));
    } else {
      d.clusters = clusters;
      d.cluster = cluster;
    }
    fs::create_directories(home + "shelf/" + name);
    ASSERT_EQ(dos::write_diskette(home + "shelf/" + name, d), 0);
  }
  void insert(const std::string& name) {
    std::error_code ec;
    fs::remove(home + "A", ec);
    fs::create_directory_symlink(home + "shelf/" + name, home + "A");
  }
  void eject() {
    std::error_code ec;
    fs::remove(home + "A", ec);
  }
  // The diskette on the shelf holding the migration disk file of disk n, "" when none.
  std::string diskette_of(int n) const {
    char file[8];
    std::snprintf(file, sizeof file, "001.%03d", n);
    for (const auto& e : fs::directory_iterator(home + "shelf"))
      if (fs::exists(e.path() / file)) return e.path().filename().string();
    return "";
  }
  std::string mig_file(int n) const {
    char file[8];
    std::snprintf(file, sizeof file, "001.%03d", n);
    std::string d = diskette_of(n);
    return d.empty() ? "" : home + "shelf/" + d + "/" + file;
  }

  // ---- The responder ----

  static bool on_screen(const char* text) { return headless::find(text).first != -1; }
  // Answers the wait in front of it and schedules itself for the next one.
  void respond() {
    headless::then([this] {
      ++waits_this_run;
      if (waits_this_run > esc_after) {
        seen.push_back("esc");
        headless::key(key::Esc);
      } else if (!(answer && answer())) {
        default_answer();
      }
      respond();
    });
  }
  void default_answer() {
    if (on_screen("Please insert a blank disk")) {
      seen.push_back("blank");
      if (!blanks.empty()) {
        insert(blanks.front());
        blanks.pop_front();
      }
      headless::key(key::Enter);
    } else if (on_screen("archive disk #")) {
      auto at = headless::find("archive disk #");
      int n = std::atoi(headless::text(at.first, at.second + 14, 3).c_str());
      seen.push_back("disk " + std::to_string(n));
      std::string d = diskette_of(n);
      if (!d.empty()) insert(d);
      headless::key(key::Enter);
    } else if (on_screen("Attempt unsuccessful")) {
      seen.push_back("unsuccessful");
      headless::key(key::Esc);
    } else {
      seen.push_back(first_text());
      headless::key(key::Enter);
    }
  }
  // The first words of the newest prompt: the text of row 12 or so, trimmed.
  static std::string first_text() {
    std::string s = headless::screen();
    for (const char* known : {"DOS Error", "Database Error", "too small", "is not cleared", "will not be cleared",
                              "This diskette contains data", "Unable to clear disk", "right disk",
                              "Unable to open archive file", "A WRITE error", "Three attempts",
                              "changed its length", "more than 24 extents", "Kestrane migrates files",
                              "999 disks", "Abort this file migration"})
      if (s.find(known) != std::string::npos) return known;
    return "other";
  }
  bool saw(const std::string& what) const {
    for (const auto& s : seen)
      if (s == what) return true;
    return false;
  }
  void new_run() {
    seen.clear();
    waits_this_run = 0;
  }

  // ---- The catalog ----

  // Adds a diskette of the catalog the way preparation does, with the given free extents.
  void add_disk_record(int n, int32_t size, const std::vector<Span>& free) {
    rCatDiskType d{};
    MakeCatKey("001", static_cast<unsigned>(n), d.acDiskKey);
    d.lDiskSize = size;
    ASSERT_EQ(DbRecordAdd("rCatDisk", &d), 0);
    for (const Span& s : free) {
      rSpaceMapType m{s.offset, s.length};
      ASSERT_EQ(DbRecordAdd("rSpaceMap", &m), 0);
      ASSERT_EQ(DbSetAdd("rCatDisk", "rSpaceMap"), 0);
    }
    if (static_cast<unsigned>(n) > rCatalog.uNumOfDisks) rCatalog.uNumOfDisks = static_cast<uint16_t>(n);
    ASSERT_EQ(DbRecordFindByKey("rCatalog", "acCatName", rCatalog.acCatName), 0);
    ASSERT_EQ(DbRecordUpdate("rCatalog", &rCatalog), 0);
  }
  // A prepared diskette of that format on the shelf for disk n: its file filling it, its
  // records.
  void prepare_disk(const std::string& diskette, int n, const std::vector<Span>& free = {},
                    const std::string& format = "1.44M") {
    new_diskette(diskette, format);
    insert(diskette);
    rCatalog.uNumOfDisks = static_cast<uint16_t>(n - 1);
    ASSERT_EQ(CreateMigCatFile(static_cast<unsigned>(n)), 0);
    std::vector<Span> f = free.empty() ? std::vector<Span>{{rSpaceMap.lOffset, rSpaceMap.lLength}} : free;
    add_disk_record(n, rCatDisk.lDiskSize, f);
  }
  static std::vector<Span> free_of(int n) {
    std::vector<Span> out;
    char key[8];
    MakeCatKey("001", static_cast<unsigned>(n), key);
    if (DbRecordFindByKey("rCatDisk", "acDiskKey", key) != 0) return out;
    rSpaceMapType s{};
    for (int r = DbSetGetFirst("rCatDisk", "rSpaceMap", &s); r == 0 && out.size() < 10000;
         r = DbSetGetNext("rCatDisk", "rSpaceMap", &s))
      out.push_back({s.lOffset, s.lLength});
    return out;
  }
  static bool disk_recorded(int n) {
    char key[8];
    MakeCatKey("001", static_cast<unsigned>(n), key);
    return DbRecordFindByKey("rCatDisk", "acDiskKey", key) == 0;
  }
  // The catalog's files and, for each, its extents in set order.
  struct Recorded {
    rCatFileType file;
    std::vector<rDiskMapType> extents;
  };
  static std::vector<Recorded> recorded() {
    std::vector<Recorded> out;
    rCatFileType f{};
    for (int r = DbRecordGetFirst("rCatFile", "acFileName", &f); r == 0 && out.size() < 1000;
         r = DbRecordGetNext("rCatFile", "acFileName", &f)) {
      Recorded one{f, {}};
      kdb::currency_index at{};
      DbRecordGetCurrency("rCatFile", &at);
      rDiskMapType e{};
      for (int s = DbSetGetFirst("rCatFile", "rDiskMap", &e); s == 0 && one.extents.size() < 100;
           s = DbSetGetNext("rCatFile", "rDiskMap", &e))
        one.extents.push_back(e);
      DbRecordUpdCurrency("rCatFile", &at);
      out.push_back(one);
    }
    return out;
  }
  void expect_sound() const {
    std::vector<kdbcheck::Violation> vs;
    std::string err;
    int rc = kdbcheck::check(home, home + "kestrane.dbd", vs, err);
    std::string all = err;
    for (const auto& v : vs) all += kdbcheck::format(v) + "\n";
    EXPECT_EQ(rc, kdbcheck::kSound) << all;
  }
  // Live records of a type on disk (flush first), counted by the check tool's dump.
  int live_records(const char* rec) const {
    int n = 0;
    std::string tag = std::string("\"record\":\"") + rec + "\"";
    kdbcheck::Options o;
    o.dump = [&](const std::string& line) {
      if (line.find(tag) != std::string::npos) ++n;
    };
    std::vector<kdbcheck::Violation> vs;
    std::string err;
    kdbcheck::check(home, home + "kestrane.dbd", vs, err, o);
    return n;
  }
  // kdbcheck on the open database: flushed first.
  void expect_sound_now() const {
    ASSERT_EQ(DbFlush(), 0);
    expect_sound();
  }
  // Makes the catalog's engine record current again, as the program keeps it.
  static void current_catalog() { DbRecordFindByKey("rCatalog", "acCatName", rCatalog.acCatName); }
};

}  // namespace migtest
