// Damaged files: a key page, page zero, a slot or a chain that is impossible gives a
// failed call (-1, EILSEQ or EIO), never a crash or an endless walk (also when the caller
// steps one entry or member at a time until the end), and the engine keeps serving the
// rest of the database.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/dbint.h"
#include "engine/fixtures.h"
#include "platform/bytes.h"
#include "platform/hostio.h"

using namespace kdb;

namespace {

// Opening for both in and out changes an existing file in place and keeps the rest of its
// contents; out alone would empty it. The database has to be closed at this point, so that no
// cached page is later written over the change.
void patch(TempDb& db, const std::string& name, long off, const std::vector<uint8_t>& bytes) {
  std::fstream f(db.path(name), std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(off);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The value is cut to its low 16 bits and put into an empty vector, so patch writes two bytes and
// leaves the neighbouring fields as they were.
std::vector<uint8_t> le16v(int v) {
  std::vector<uint8_t> b;
  bytes::put16(b, static_cast<uint16_t>(v));
  return b;
}
std::vector<uint8_t> le32v(uint32_t v) {
  std::vector<uint8_t> b;
  bytes::put32(b, v);
  return b;
}

// Page zero takes the first 32 bytes of a key file and the 512-byte pages follow, so page p starts
// at 32 + (p - 1) * 512: page 1 at 32, page 2 at 544.
constexpr long kPage1 = 32, kPage2 = 32 + 512;
constexpr int kSlot = 184;  // rCatFile
// Slots count from 1, so slot(2) is 32 + 184 = 216. A rCatFile slot has a 6-byte head, 8 bytes for
// the set it owns and 12 for the set it belongs to, with the previous member at +4 and the next at
// +8 of those 12. The cases below add 6 + 8 to reach these links.
long slot(int n) { return 32 + (n - 1) * kSlot; }

// A catalog and 40 files (two key pages), in its set when connected; the database closed.
void add_catalog_of_40_files(bool connected) {
  ASSERT_EQ(DbRecordAdd("rCatalog", rec_str(83, "cat").data()), 0);
  char b[16];
  for (int i = 0; i < 40; ++i) {
    std::snprintf(b, sizeof b, "F%03d", i);
    ASSERT_EQ(DbRecordAdd("rCatFile", rec_str(158, b).data()), 0);
    if (connected) {
      ASSERT_EQ(DbSetAdd("rCatalog", "rCatFile"), 0);
    }
  }
  ASSERT_EQ(DbClose(), 0);
}

}  // namespace

TEST(Damage, ImpossibleContentsFailTheCallCleanly) {
  struct Case {
    const char* what;
    std::function<void(TempDb&)> damage;
    std::function<int()> call;
    int err;
  };
  auto walk_last = [] { return DbRecordFindLast("rCatFile", "acFileName"); };
  auto get_first = [] {
    std::vector<uint8_t> b(158);
    return DbRecordGetFirst("rCatFile", "acFileName", b.data());
  };
  auto add = [] { return DbRecordAdd("rCatFile", rec_str(158, "NEW").data()); };
  auto set_first = [] {
    if (DbRecordFindFirst("rCatalog", "acCatName") != 0) return -9;
    return DbSetFindFirst("rCatalog", "rCatFile");
  };
  // Steps through the whole key one entry at a time, as the program lists records; a chain
  // that leads back must end the walk with a failed call, not an endless one.
  auto key_walk_next = [] {
    int r = DbRecordFindFirst("rCatFile", "acFileName");
    for (int i = 0; r == 0 && i < 1000; ++i) r = DbRecordFindNext("rCatFile", "acFileName");
    return r;
  };
  auto key_walk_prev = [] {
    int r = DbRecordFindLast("rCatFile", "acFileName");
    for (int i = 0; r == 0 && i < 1000; ++i) r = DbRecordFindPrev("rCatFile", "acFileName");
    return r;
  };
  auto set_walk_prev = [] {
    if (DbRecordFindFirst("rCatalog", "acCatName") != 0) return -9;
    int r = DbSetFindLast("rCatalog", "rCatFile");
    for (int i = 0; r == 0 && i < 1000; ++i) r = DbSetFindPrev("rCatalog", "rCatFile");
    return r;
  };
  auto set_walk = [] {
    if (DbRecordFindFirst("rCatalog", "acCatName") != 0) return -9;
    int r = DbSetFindFirst("rCatalog", "rCatFile");
    for (int i = 0; r == 0 && i < 1000; ++i) r = DbSetFindNext("rCatalog", "rCatFile");
    return r;
  };
  const Case cases[] = {
      {"keycount zero", [](TempDb& d) { patch(d, "KSTR0001.key", kPage1 + 4, le16v(0)); }, get_first, EILSEQ},
      {"keycount past capacity", [](TempDb& d) { patch(d, "KSTR0001.key", kPage1 + 4, le16v(30)); }, get_first, EILSEQ},
      {"entrysize wrong", [](TempDb& d) { patch(d, "KSTR0001.key", kPage1 + 6, le16v(16)); }, get_first, EILSEQ},
      {"full bit wrong", [](TempDb& d) { patch(d, "KSTR0001.key", kPage1 + 8, le16v(1)); }, get_first, EILSEQ},
      {"chain loops", [](TempDb& d) { patch(d, "KSTR0001.key", kPage2 + 2, le16v(1)); }, walk_last, EILSEQ},
      {"chain leads back to the first page", [](TempDb& d) { patch(d, "KSTR0001.key", kPage2 + 2, le16v(1)); }, key_walk_next, EILSEQ},
      {"first page has a left neighbour", [](TempDb& d) { patch(d, "KSTR0001.key", kPage1 + 0, le16v(2)); }, key_walk_prev, EILSEQ},
      {"chain past the file", [](TempDb& d) { patch(d, "KSTR0001.key", kPage2 + 2, le16v(40)); }, walk_last, EILSEQ},
      {"slot dataoffset wrong", [](TempDb& d) { patch(d, "KSTR0001.dat", slot(1), le16v(27)); }, get_first, EILSEQ},
      {"entry address past nextslot", [](TempDb& d) { patch(d, "KSTR0001.key", kPage1 + 10, le32v(77)); }, get_first, EILSEQ},
      {"free chain loops", [](TempDb& d) {
         patch(d, "KSTR0001.dat", 16, le32v(2));
         patch(d, "KSTR0001.dat", slot(2) + 2, le32v(3));
         patch(d, "KSTR0001.dat", slot(3) + 2, le32v(2));
       }, add, EILSEQ},
      {"owner pointer past the file", [](TempDb& d) { patch(d, "KSTR0002.dat", 32 + 6, le32v(999)); }, set_first, EILSEQ},
      {"member chain loops", [](TempDb& d) { patch(d, "KSTR0001.dat", slot(2) + 6 + 8 + 8, le32v(1)); }, set_walk, EILSEQ},
      {"member chain loops backwards", [](TempDb& d) { patch(d, "KSTR0001.dat", slot(2) + 6 + 8 + 4, le32v(3)); }, set_walk_prev, EILSEQ},
      {"member pointer past the file", [](TempDb& d) { patch(d, "KSTR0001.dat", slot(1) + 6 + 8 + 8, le32v(4000)); }, set_walk, EILSEQ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDb db(catalog_schema());
    ASSERT_NO_FATAL_FAILURE(add_catalog_of_40_files(true));
    c.damage(db);
    ASSERT_EQ(db.open(), 0);
    errno = 0;
    const int r = c.call();
    EXPECT_EQ(r, -1);
    EXPECT_EQ(errno, c.err);
    // Other record types are still served.
    EXPECT_EQ(DbRecordAdd("rCatDisk", rec_str(12, "001-001").data()), 0);
  }
}

// What the open checks of every file at rest: page zero against the dictionary, each
// file's length against its pages and slots, and a key file beside a data file that holds
// records. A failure fails the open, naming the file; a zeroed data file no longer shows
// an empty catalog.
TEST(Damage, FilesAtRestCheckedAtOpen) {
  struct Case {
    const char* what;
    std::function<void(TempDb&)> damage;
    const char* file;
  };
  const Case cases[] = {
      {"keyroot past nextpage", [](TempDb& d) { patch(d, "KSTR0001.key", 16, le16v(9)); }, "KSTR0001.key"},
      {"key file cut short", [](TempDb& d) { std::filesystem::resize_file(d.path("KSTR0001.key"), 300); }, "KSTR0001.key"},
      {"key file without its last page", [](TempDb& d) { std::filesystem::resize_file(d.path("KSTR0001.key"), 32 + 512); }, "KSTR0001.key"},
      {"slotsize wrong", [](TempDb& d) { patch(d, "KSTR0001.dat", 20, le16v(183)); }, "KSTR0001.dat"},
      {"nextslot past the file", [](TempDb& d) { patch(d, "KSTR0001.dat", 12, le32v(5000)); }, "KSTR0001.dat"},
      {"data file zeroed", [](TempDb& d) { patch(d, "KSTR0001.dat", 0, std::vector<uint8_t>(32 + 2048, 0)); }, "KSTR0001.dat"},
      {"data file cut to nothing", [](TempDb& d) { std::filesystem::resize_file(d.path("KSTR0002.dat"), 0); }, "KSTR0002.dat"},
      {"key file gone", [](TempDb& d) { std::filesystem::remove(d.path("KSTR0001.key")); }, "KSTR0001.key"},
      {"data file gone", [](TempDb& d) { std::filesystem::remove(d.path("KSTR0001.dat")); }, "KSTR0001.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDb db(catalog_schema());
    ASSERT_NO_FATAL_FAILURE(add_catalog_of_40_files(false));
    c.damage(db);
    errno = 0;
    EXPECT_EQ(db.open(), -1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_NE(open_problem().find(c.file), std::string::npos) << open_problem();
    EXPECT_EQ(DbRecordFindFirst("rCatFile", "acFileName"), -1) << "no database open";
  }
}

TEST(Damage, DictionaryCheckedAtOpen) {
  TempDb db(catalog_schema(), false);
  std::vector<uint8_t> good = db.file("test.dbd");
  struct Case { const char* what; size_t off; std::vector<uint8_t> bytes; };
  const Case cases[] = {
      {"nrecords too large", 96, le16v(300)},
      {"reclen does not add up", 128 + 46 + 12, le16v(157)},
      {"firstfield past the table", 128 + 4 * 46 + 8, le16v(30)},
      {"owner list index out of range", 128 + 3 * 46, le16v(7)},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    std::memcpy(bad.data() + c.off, c.bytes.data(), c.bytes.size());
    std::ofstream(db.path("bad.dbd"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bad.data()), static_cast<std::streamsize>(bad.size()));
    EXPECT_EQ(DbOpen(db.dir.c_str(), "bad.dbd"), -1) << c.what;
    EXPECT_EQ(errno, EILSEQ) << c.what;
  }
  // A dictionary cut short, in its header or in its tables, or empty, is damaged too.
  for (size_t keep : {size_t{0}, size_t{100}, size_t{200}}) {
    std::ofstream(db.path("short.dbd"), std::ios::binary).write(reinterpret_cast<const char*>(good.data()),
                                                                static_cast<std::streamsize>(keep));
    EXPECT_EQ(DbOpen(db.dir.c_str(), "short.dbd"), -1) << keep;
    EXPECT_EQ(errno, EILSEQ) << keep;
  }
}

// The dictionary and the database files are opened neither through a link nor as a FIFO
// (which would wait for a writer for ever): refused, and named for the report.
TEST(Damage, HomeFilesAreNeverLinksNorFifos) {
  TempDb db(catalog_schema(), false);
  ASSERT_EQ(mkfifo(db.path("fifo.dbd").c_str(), 0644), 0);
  std::filesystem::create_symlink(db.path("test.dbd"), db.path("link.dbd"));
  alarm(20);  // a wait on the FIFO ends the test run instead of hanging it
  EXPECT_EQ(DbOpen(db.dir.c_str(), "fifo.dbd"), -1);
  alarm(0);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(hostio::refused_home_file().path, db.path("fifo.dbd"));
  EXPECT_EQ(DbOpen(db.dir.c_str(), "link.dbd"), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_TRUE(hostio::refused_home_file().link);

  // A data file linked to a file elsewhere, or a dangling link to one: nothing is written
  // there, nor created.
  ASSERT_EQ(db.open(), 0);
  const std::string outside = db.path("outside");
  std::ofstream(outside) << "keep";
  ASSERT_EQ(getrecname("rCatFile"), 0);
  const std::string data = db.path(file_name(precord, "dat"));
  for (bool dangling : {false, true}) {
    std::filesystem::remove(data);
    std::filesystem::remove(outside + ".new");
    std::filesystem::create_symlink(dangling ? outside + ".new" : outside, data);
    EXPECT_EQ(DbRecordAdd("rCatFile", rec_str(158, "NEW").data()), -1) << dangling;
    EXPECT_EQ(errno, ELOOP) << dangling;
    EXPECT_EQ(hostio::refused_home_file().path, data) << dangling;
  }
  std::ifstream in(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  EXPECT_FALSE(std::filesystem::exists(outside + ".new"));
}
