// Atomic commits: a crash at any call that changes a file during a commit leaves the
// database at one of its two commit points; a hot journal is rolled back at open, a torn
// one (cut at every length) never applied, a foreign one refused, and one that cannot be
// rolled back fails the open with nothing written. No journal outlives a clean close.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/dbint.h"
#include "engine/fixtures.h"
#include "kdbcheck/check.h"
#include "platform/hostio.h"

using namespace kdb;
namespace fs = std::filesystem;

namespace {

constexpr const char* kJournal = "KSTR.jnl";

// Every record as kdbcheck dumps it, or what is wrong with the database.
std::string dump(const TempDb& db) {
  std::string out;
  kdbcheck::Options opt;
  opt.dump = [&](const std::string& line) { out += line + "\n"; };
  std::vector<kdbcheck::Violation> vs;
  std::string err;
  int rc = kdbcheck::check(db.dir, db.path("test.dbd"), vs, err, opt);
  if (rc != kdbcheck::kSound) {
    out = "unsound: " + err;
    for (const auto& v : vs) out += kdbcheck::format(v) + "; ";
  }
  return out;
}

// The database files of a folder, by name, byte for byte (the dictionary left out).
std::map<std::string, std::vector<uint8_t>> files_of(const TempDb& db) {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& e : fs::directory_iterator(db.dir)) {
    const std::string name = e.path().filename();
    if (name != "test.dbd") out[name] = db.file(name);
  }
  return out;
}

void put_files(const TempDb& db, const std::map<std::string, std::vector<uint8_t>>& files) {
  for (const auto& e : fs::directory_iterator(db.dir))
    if (e.path().filename() != "test.dbd") fs::remove(e.path());
  for (const auto& [name, bytes] : files)
    std::ofstream(db.path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Commit point A: a catalog of 40 files, two key pages, all in the catalog's set.
void build_a() {
  ASSERT_EQ(DbRecordAdd("rCatalog", rec_str(83, "cat").data()), 0);
  char b[16];
  for (int i = 0; i < 40; ++i) {
    std::snprintf(b, sizeof b, "F%03d", i * 2);
    ASSERT_EQ(DbRecordAdd("rCatFile", rec_str(158, b).data()), 0);
    ASSERT_EQ(DbSetAdd("rCatalog", "rCatFile"), 0);
  }
  ASSERT_EQ(DbFlush(), 0);
}

// From A to B: records changed in place, deleted, added in between (splitting key pages
// and growing the data file), a record type used for the first time (new files).
int change_to_b() {
  char b[16];
  if (DbRecordFindByKey("rCatalog", "acCatName", rec_str(21, "cat").data()) != 0) return -1;
  for (int i = 0; i < 6; ++i) {
    std::snprintf(b, sizeof b, "F%03d", i * 2);
    if (DbRecordFindByKey("rCatFile", "acFileName", rec_str(13, b).data()) != 0) return -1;
    if (DbSetDelete("rCatalog", "rCatFile") != 0 || DbRecordDelete("rCatFile") != 0) return -1;
  }
  for (int i = 0; i < 30; ++i) {
    std::snprintf(b, sizeof b, "F%03d", i * 2 + 1);
    if (DbRecordAdd("rCatFile", rec_str(158, b).data()) != 0 || DbSetAdd("rCatalog", "rCatFile") != 0) return -1;
  }
  if (DbRecordFindByKey("rCatFile", "acFileName", rec_str(13, "F070").data()) != 0) return -1;
  if (DbRecordUpdate("rCatFile", rec_str(158, "F070").data()) != 0) return -1;
  if (DbRecordAdd("rCatDisk", rec_str(12, "001-001").data()) != 0) return -1;
  return DbFlush();
}

TEST(Journal, CleanCloseLeavesNoJournalAndAnUnchangedDatabaseOpensUnchanged) {
  TempDb db(catalog_schema());
  build_a();
  ASSERT_EQ(DbClose(), 0);
  EXPECT_FALSE(fs::exists(db.path(kJournal)));
  const auto before = files_of(db);
  ASSERT_EQ(db.open(), 0);
  std::vector<uint8_t> got(158);
  ASSERT_EQ(DbRecordGetLast("rCatFile", "acFileName", got.data()), 0);
  ASSERT_EQ(DbClose(), 0);
  EXPECT_EQ(files_of(db), before);
}

// The process ends before the n-th call that changes a file, for every n over a
// transaction from commit point A to B: the next open finds A or B, never anything
// between, and B once the commit has returned.
void sweep(const Schema& schema, void (*build)(), int (*change)()) {
  TempDb db(schema);
  build();
  ASSERT_EQ(DbClose(), 0);
  const auto pristine = files_of(db);
  const std::string a = dump(db);
  ASSERT_EQ(db.open(), 0);
  ASSERT_EQ(change(), 0);
  ASSERT_EQ(DbClose(), 0);
  const std::string b = dump(db);
  ASSERT_NE(a, b);
  bool completed = false;
  int saw_a = 0, saw_b = 0;
  for (unsigned n = 1; n < 5000 && !completed; ++n) {
    SCOPED_TRACE("crash at change " + std::to_string(n));
    put_files(db, pristine);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (db.open() != 0) _exit(3);
      hostio::reset();
      hostio::crash_at_change(n);
      _exit(change() == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 86) << WEXITSTATUS(status);
    completed = WEXITSTATUS(status) == 0;
    ASSERT_EQ(db.open(), 0) << open_problem();  // recovery
    ASSERT_EQ(DbClose(), 0);
    EXPECT_FALSE(fs::exists(db.path(kJournal)));
    const std::string now = dump(db);
    EXPECT_TRUE(now == a || now == b) << now.substr(0, 300);
    saw_a += now == a;
    saw_b += now == b;
    if (completed) {
      EXPECT_EQ(now, b);
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(saw_a, 5);
  EXPECT_GT(saw_b, 0);
}

// Fourteen files, twelve open at a time: the transaction closes files to free handles,
// each close a spill of its own journal segment.
void build_many() {
  for (int r = 0; r < 7; ++r) ASSERT_EQ(DbRecordAdd(("r" + std::to_string(r)).c_str(), rec_str(8, "A").data()), 0);
  ASSERT_EQ(DbFlush(), 0);
}
int change_many() {
  for (int round = 0; round < 3; ++round)
    for (int r = 0; r < 7; ++r) {
      const std::string name = "r" + std::to_string(r);
      if (DbRecordFindFirst(name.c_str(), "acKey") != 0) return -1;
      if (DbRecordUpdate(name.c_str(), rec_str(8, "B" + std::to_string(round)).data()) != 0) return -1;
      if (DbRecordAdd(name.c_str(), rec_str(8, "C" + std::to_string(round)).data()) != 0) return -1;
    }
  return DbFlush();
}

}  // namespace

TEST(Journal, CrashAtEveryChangeOfACommitLeavesOneOfItsCommitPoints) {
  sweep(catalog_schema(), [] { build_a(); }, change_to_b);
}

TEST(Journal, CrashAtEveryChangeOfATransactionThatSpillsLeavesOneOfItsCommitPoints) {
  sweep(many_schema(7), [] { build_many(); }, change_many);
}

// A read of the files that fails once, at each read of a transaction in turn (the files
// unmapped, so that every read is a system call): the call it fails is undone whole, so
// that the calls before it, and those after it, commit to a sound database.
TEST(Journal, ACallThatFailsPartWayIsUndoneWhole) {
  TempDb db(catalog_schema());
  build_a();
  ASSERT_EQ(DbClose(), 0);
  const auto at_a = files_of(db);
  unsigned failed = 0;
  for (unsigned n = 1; n < 5000; ++n) {
    put_files(db, at_a);
    ASSERT_EQ(db.open(), 0) << open_problem();
    hostio::reset();
    hostio::fail_call(hostio::kMap, 1, ENODEV, true);
    hostio::fail_call(hostio::kPread, n, EIO);
    const int r = change_to_b();  // up to the call that fails
    const bool planted = hostio::count(hostio::kPread) >= n;
    hostio::reset();
    failed += r != 0 ? 1 : 0;
    ASSERT_EQ(DbRecordAdd("rCatFile", rec_str(158, "Z999").data()), 0) << n;
    ASSERT_EQ(DbFlush(), 0) << n;
    ASSERT_EQ(DbClose(), 0) << n;
    const std::string records = dump(db);
    ASSERT_EQ(records.rfind("unsound", 0), std::string::npos) << "read " << n << ": " << records;
    EXPECT_NE(records.find("Z999"), std::string::npos) << n;
    if (!planted) break;
  }
  EXPECT_GT(failed, 0u) << "no read failed a call";
}

// The same reads failing for good from each read in turn: the call that meets the first
// fails, and so does each after it. Once the disk reads again, what the transaction holds
// commits sound; or, where a call could not be undone (its page zero no longer readable),
// nothing more is committed, and the next open finds the last commit point.
TEST(Journal, ACallThatCannotBeUndoneLeavesTheLastCommitPoint) {
  TempDb db(catalog_schema());
  build_a();
  ASSERT_EQ(DbClose(), 0);
  const auto at_a = files_of(db);
  unsigned kept_back = 0;
  for (unsigned n = 1; n < 5000; ++n) {
    put_files(db, at_a);
    ASSERT_EQ(db.open(), 0) << open_problem();
    hostio::reset();
    hostio::fail_call(hostio::kMap, 1, ENODEV, true);
    hostio::fail_call(hostio::kPread, n, EIO, true);
    (void)change_to_b();
    const bool planted = hostio::count(hostio::kPread) >= n;
    hostio::reset();
    const bool flushed = DbFlush() == 0;
    (void)DbClose();
    if (!flushed) {
      ++kept_back;
      ASSERT_EQ(db.open(), 0) << open_problem();
      ASSERT_EQ(DbClose(), 0);
      EXPECT_EQ(files_of(db), at_a) << "read " << n;
    }
    const std::string records = dump(db);
    ASSERT_EQ(records.rfind("unsound", 0), std::string::npos) << "read " << n << ": " << records;
    if (!planted) break;
  }
  EXPECT_GT(kept_back, 0u) << "no call was left undone";
}

// A transaction larger than the pending bytes the engine holds spills several journal
// segments and writes the files before its commit; a crash then still gives A back.
TEST(Journal, ACrashAfterSpillsOfABigTransactionGivesTheLastCommitBack) {
  TempDb db(catalog_schema());
  build_a();
  ASSERT_EQ(DbClose(), 0);
  const auto at_a = files_of(db);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (db.open() != 0) _exit(3);
    char b[16];
    if (DbRecordFindFirst("rCatFile", "acFileName") != 0 || DbRecordUpdate("rCatFile", rec_str(158, "E000").data()) != 0)
      _exit(4);
    for (int i = 0; i < 60000; ++i) {  // about 11 MB of slots, and key pages
      std::snprintf(b, sizeof b, "N%06d", i);
      if (DbRecordAdd("rCatFile", rec_str(158, b).data()) != 0) _exit(4);
    }
    _exit(fs::file_size(db.path("KSTR0001.dat")) > at_a.at("KSTR0001.dat").size() ? 86 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 86) << "the transaction reached the files before its commit";
  ASSERT_EQ(db.open(), 0) << open_problem();
  ASSERT_EQ(DbClose(), 0);
  EXPECT_EQ(files_of(db), at_a);
}

// A journal caught whole after a commit wrote every file but before its commit point
// (the journal's truncation failed): applied whole it gives A back; cut at any shorter
// length it is torn and never applied, and the files stay at B. One from a database with
// another dictionary, or of another version, is refused and nothing is touched.
TEST(Journal, TornJournalNeverAppliedAndForeignOneRefused) {
  TempDb db(catalog_schema());
  build_a();
  ASSERT_EQ(DbClose(), 0);
  const auto at_a = files_of(db);
  ASSERT_EQ(db.open(), 0);
  // Changes in place only: the one truncation is the journal's at the commit point.
  std::vector<uint8_t> r = rec_str(158, "F010");
  put_int(r, 13 + 80, 4, 12345);
  ASSERT_EQ(DbRecordFindByKey("rCatFile", "acFileName", rec_str(13, "F010").data()), 0);
  ASSERT_EQ(DbRecordUpdate("rCatFile", r.data()), 0);
  ASSERT_EQ(DbRecordFindByKey("rCatFile", "acFileName", rec_str(13, "F020").data()), 0);
  ASSERT_EQ(DbRecordUpdate("rCatFile", rec_str(158, "G020").data()), 0);
  hostio::reset();
  hostio::fail_call(hostio::kFtruncate, 1, EIO);
  ASSERT_EQ(DbFlush(), -1);
  hostio::reset();
  auto hot = files_of(db);
  const std::vector<uint8_t> journal = hot[kJournal];
  ASSERT_GT(journal.size(), sizeof(JournalSegment));
  ASSERT_EQ(DbClose(), 0);
  auto at_b = files_of(db);
  ASSERT_NE(at_b, at_a);

  // kdbcheck checks what the next open will see: it rolls the journal back first, and says so.
  put_files(db, hot);
  std::vector<std::string> notes;
  kdbcheck::Options opt;
  opt.note = [&](const std::string& line) { notes.push_back(line); };
  std::vector<kdbcheck::Violation> vs;
  std::string err;
  EXPECT_EQ(kdbcheck::check(db.dir, db.path("test.dbd"), vs, err, opt), kdbcheck::kSound) << err;
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("rolled back"), std::string::npos) << notes[0];
  EXPECT_EQ(files_of(db), at_a);

  for (size_t len = 0; len <= journal.size(); ++len) {
    SCOPED_TRACE("journal cut to " + std::to_string(len) + " of " + std::to_string(journal.size()));
    auto files = hot;
    files[kJournal].resize(len);
    put_files(db, files);
    ASSERT_EQ(db.open(), 0) << open_problem();
    ASSERT_EQ(DbClose(), 0);
    EXPECT_EQ(files_of(db), len == journal.size() ? at_a : at_b);
  }

  // Another database's journal: same prefix, another dictionary.
  Schema other = catalog_schema();
  other.records[0].fields.push_back({"acMore", kTypeChar, 4});
  TempDb foreign(other, false);
  auto files = hot;
  for (const auto& [name, bytes] : at_b) files[name] = bytes;
  put_files(foreign, files);
  EXPECT_EQ(foreign.open(), -1);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_NE(open_problem().find("not this catalog's journal"), std::string::npos) << open_problem();
  EXPECT_EQ(files_of(foreign), files);

  // A journal of another version (its header's CRC made good again).
  files = hot;
  JournalSegment h;
  std::memcpy(&h, files[kJournal].data(), sizeof h);
  h.version = 2;
  h.headercrc = crc::crc32_value(crc::crc32(crc::kInit, {reinterpret_cast<const uint8_t*>(&h), 44}));
  std::memcpy(files[kJournal].data(), &h, sizeof h);
  put_files(db, files);
  EXPECT_EQ(db.open(), -1);
  EXPECT_EQ(errno, EILSEQ);
  EXPECT_EQ(files_of(db), files);
}

// A hot journal that cannot be rolled back (the folder read-only, a file that cannot be
// opened for writing) fails the open with a text saying what to do, nothing written; a
// failure part way through keeps the journal, and the next open finishes the rollback.
TEST(Journal, RollbackThatCannotBeDoneFailsTheOpenAndChangesNothing) {
  TempDb db(catalog_schema());
  build_a();
  ASSERT_EQ(DbClose(), 0);
  const auto at_a = files_of(db);
  ASSERT_EQ(db.open(), 0);
  ASSERT_EQ(DbRecordFindByKey("rCatFile", "acFileName", rec_str(13, "F010").data()), 0);
  ASSERT_EQ(DbRecordUpdate("rCatFile", rec_str(158, "G010").data()), 0);
  hostio::reset();
  hostio::fail_call(hostio::kFtruncate, 1, EIO);
  ASSERT_EQ(DbFlush(), -1);
  hostio::reset();
  const auto hot = files_of(db);
  ASSERT_EQ(DbClose(), 0);

  struct Case {
    const char* what;
    hostio::Call call;
    int err;
  };
  const Case cases[] = {{"read-only folder", hostio::kAccess, EROFS}, {"file not writable", hostio::kOpen, EACCES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_files(db, hot);
    hostio::reset();
    // The open of the dictionary and of the journal come first.
    hostio::fail_call(c.call, c.call == hostio::kOpen ? 3 : 1, c.err);
    EXPECT_EQ(db.open(), -1);
    hostio::reset();
    EXPECT_EQ(errno, c.err);
    EXPECT_NE(open_problem().find("writable"), std::string::npos) << open_problem();
    EXPECT_EQ(files_of(db), hot);
  }

  put_files(db, hot);
  hostio::reset();
  hostio::fail_call(hostio::kPwrite, 1, EIO);
  EXPECT_EQ(db.open(), -1);
  hostio::reset();
  EXPECT_NE(open_problem().find("The journal is kept"), std::string::npos) << open_problem();
  EXPECT_TRUE(fs::exists(db.path(kJournal)));
  ASSERT_EQ(db.open(), 0) << open_problem();
  ASSERT_EQ(DbClose(), 0);
  EXPECT_EQ(files_of(db), at_a);
}

// The database files and the journal are never opened through a link, and a FIFO in
// their place is refused without waiting on it.
TEST(Journal, NoFileThroughALinkOrAFifo) {
  TempDb db(catalog_schema());
  build_a();
  ASSERT_EQ(DbClose(), 0);
  const auto at_a = files_of(db);
  for (const char* name : {"KSTR0001.dat", kJournal}) {
    for (bool fifo : {false, true}) {
      SCOPED_TRACE(std::string(name) + (fifo ? " as a FIFO" : " as a link"));
      put_files(db, at_a);
      fs::remove(db.path(name));
      if (fifo) {
        ASSERT_EQ(::mkfifo(db.path(name).c_str(), 0600), 0);
      } else {
        std::ofstream(db.path("elsewhere")) << "not a database file";
        fs::create_symlink(db.path("elsewhere"), db.path(name));
      }
      EXPECT_EQ(db.open(), -1);
      EXPECT_NE(open_problem().find(name), std::string::npos) << open_problem();
      if (!fifo) {
        EXPECT_EQ(db.file("elsewhere").size(), 19u);
      }
      fs::remove(db.path(name));
      fs::remove(db.path("elsewhere"));
    }
  }
}
