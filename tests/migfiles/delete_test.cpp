// Deleting migrated files: the space of each extent back to its own diskette, the records
// and counters, a missing diskette record, two nodes for one file, F6 on the screen,
// "Delete a file" by name, and the catalog kept sound when any engine write or fsync fails.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "dosfiles/dostags.h"
#include "engine/dbtalk.h"
#include "migfiles/migdelete.h"
#include "migfiles/migfiles.h"
#include "migfiles/migfixture.h"
#include "migfiles/migtags.h"
#include "platform/hostio.h"
#include "shell/textwin/textwin.h"

namespace {

// Builds small catalogs through the fixture, tags files by their database currency and runs the
// deletion on them, either directly through DeleteMigTaggedItems or through the screen and the
// name prompt. The tagged nodes hang on the global pBeginCurrencyList and the current catalog's
// record sits in the global rCatalog, so several tests compare that global with what is stored.
// Answers to prompts are queued with headless::then before the call that will ask for them. The
// last test repeats one deletion with a different host call failing each time and judges the
// result after reopening the database.
constexpr int32_t kDisk = 100000;

using Delete = MigTest;

// ASSERT_NE needs a function returning void, and on failure it leaves only this helper, not the
// calling test. The size may stay 0: the catalog's byte total still drops by the file's real size,
// as from 3400 to 400 in the first test.
void tag(const kdb::currency_index& file, const char* name, int32_t size = 0) {
  ASSERT_NE(InsertTaggedNode(file, name, size), nullptr);
}

// Three diskettes; X.DAT (3000 bytes) spans all three, Y.DAT follows it on 1 and 3.
struct Spread {
  kdb::currency_index catalog, x, y;
};
// The catalog comes first because files go into the current one, and finish_disks comes last so
// that the free tail starts behind the last file. X takes 1000 bytes per diskette and Y 200, so Y
// lies at 1030..1229 on diskettes 1 and 3 and their tails start at 1230.
Spread spread(MigTest& t) {
  Spread s;
  s.catalog = t.add_catalog("Letters", "001");
  for (unsigned d = 1; d <= 3; ++d) t.add_disk(d, kDisk);
  s.x = t.add_file("X.DAT", 3000, {1, 2, 3});
  s.y = t.add_file("Y.DAT", 400, {1, 3});
  t.finish_disks();
  return s;
}

TEST_F(Delete, EachExtentGoesBackToItsOwnDiskette) {
  const Spread s = spread(*this);
  // Catalog 001's extents of X: 30..1029 on each diskette; Y follows on 1 and 3.
  tag(s.x, "X.DAT");
  // The 1 means success, not a number of files: the three-file deletion in the last test returns 1
  // as well.
  EXPECT_EQ(DeleteMigTaggedItems(), 1);
  EXPECT_EQ(free_extents("001-001"), (std::vector<FreeExtent>{{30, 1000}, {1230, kDisk - 1230}}));
  // Nothing follows X on diskette 2, so its 30..1029 touches the tail at 1030 and the two must
  // become one extent. On 1 and 3, Y keeps them apart.
  EXPECT_EQ(free_extents("001-002"), (std::vector<FreeExtent>{{30, kDisk - 30}})) << "merged with the tail";
  EXPECT_EQ(free_extents("001-003"), (std::vector<FreeExtent>{{30, 1000}, {1230, kDisk - 1230}}));
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Y.DAT"}));
  const rCatalogType c = stored_catalog(s.catalog);
  EXPECT_EQ(+c.uNumOfFiles, 1);
  EXPECT_EQ(+c.lTotalCatBytes, 400u);
  EXPECT_EQ(+rCatalog.lTotalCatBytes, 400u);
  EXPECT_EQ(+c.uNumOfDisks, 3) << "the diskettes stay";
  EXPECT_EQ(check(), "");
  EXPECT_EQ(overlaps(), "");
}

TEST_F(Delete, AnExtentWhoseDisketteRecordIsMissingGivesNothingBack) {
  add_catalog("Letters", "001");
  add_disk(1, kDisk);
  add_disk(2, kDisk);
  // Gives the fixture a start position for a diskette that add_disk never made, so X gets an
  // extent at 5000 with no diskette record behind it.
  next_free["001-009"] = 5000;  // no rCatDisk record for disk 9
  const auto x = add_file("X.DAT", 3000, {1, 9, 2});
  add_file("Y.DAT", 10, {1, 2});
  finish_disks();
  tag(x, "X.DAT");
  // A missing diskette record is no failure: the file is still deleted and its other two extents
  // are freed. Y's 10 bytes take 5 on each diskette, 1030..1034, so the tails start at 1035.
  EXPECT_EQ(DeleteMigTaggedItems(), 1);
  // Disk 9's bytes 5000.. joined no other diskette, whichever was current.
  EXPECT_EQ(free_extents("001-001"), (std::vector<FreeExtent>{{30, 1000}, {1035, kDisk - 1035}}));
  EXPECT_EQ(free_extents("001-002"), (std::vector<FreeExtent>{{30, 1000}, {1035, kDisk - 1035}}));
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Y.DAT"}));
  EXPECT_EQ(check(), "");
}

TEST_F(Delete, TwoNodesForOneFileDeleteItOnce) {
  const Spread s = spread(*this);
  // The same record reached through its key: another currency, the same address.
  ASSERT_EQ(DbRecordFindByKey("rCatFile", "acFileName", "Y.DAT"), 0);
  // Moves from Y, found by key, to the catalog's first file, X. The two checks below prove that
  // the currency differs as a whole while the record address is equal, so a duplicate can be
  // recognised only by datadba.
  ASSERT_EQ(DbSetFindFirst("rCatalog", "rCatFile"), 0);
  kdb::currency_index again{};
  DbRecordGetCurrency("rCatFile", &again);
  ASSERT_NE(std::memcmp(&again, &s.x, sizeof again), 0);
  ASSERT_EQ(again.datadba, s.x.datadba);
  // Links the two nodes by hand, both leading to X. Deleting X twice would take the file count
  // from 2 to 0 and free the same bytes again.
  pBeginCurrencyList = new rCurrencyList{s.x, "X.DAT", new rCurrencyList{again, "X.DAT", nullptr}};
  EXPECT_EQ(DeleteMigTaggedItems(), 1);
  EXPECT_EQ(+stored_catalog(s.catalog).uNumOfFiles, 1);
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Y.DAT"}));
  EXPECT_EQ(check(), "");
}

TEST_F(Delete, ANodeWhoseCurrencyLeadsToAnotherFileDeletesNothing) {
  add_catalog("Letters", "001");
  const auto x = add_file("X.DAT", 50, {});
  // The currency leads to X.DAT but the node says OTHER.DAT. The name has to match the record
  // before anything is deleted, otherwise the wrong file would go.
  tag(x, "OTHER.DAT");
  headless::then([] {
    EXPECT_NE(headless::find("Record not found").first, -1) << headless::dump();
    headless::key(key::Enter);
  });
  EXPECT_EQ(DeleteMigTaggedItems(), 0);
  EXPECT_EQ(file_names(), (std::vector<std::string>{"X.DAT"}));
}

TEST_F(Delete, CountersNeverGoBelowZero) {
  const auto catalog = add_catalog("Letters", "001");
  const auto x = add_file("X.DAT", 500, {});
  // Makes the stored counters too small for the file: taking 1 from 0 files and 500 from 100 bytes
  // must stop at 0 rather than wrap or go negative.
  rCatalog.uNumOfFiles = 0;
  rCatalog.lTotalCatBytes = 100;
  DbRecordUpdate("rCatalog", &rCatalog);
  tag(x, "X.DAT");
  EXPECT_EQ(DeleteMigTaggedItems(), 1);
  EXPECT_EQ(+stored_catalog(catalog).uNumOfFiles, 0);
  EXPECT_EQ(+stored_catalog(catalog).lTotalCatBytes, 0u);
}

TEST_F(Delete, AFileOfAnotherCatalogIsNotDeleted) {
  add_catalog("Other", "002");
  // Taken while catalog 002 is current. Adding catalog 001 next makes that one current, so the
  // tagged file has the right name but the wrong owner.
  const auto foreign = add_file("X.DAT", 50, {});
  const auto mine = add_catalog("Letters", "001");
  add_file("X.DAT", 70, {});
  tag(foreign, "X.DAT");
  headless::then([] {
    EXPECT_NE(headless::find("No owner record").first, -1) << headless::dump();
    headless::key(key::Enter);
  });
  EXPECT_EQ(DeleteMigTaggedItems(), 0);
  // file_names lists the current catalog only, so one X.DAT is expected here although two exist in
  // the database.
  EXPECT_EQ(file_names(), (std::vector<std::string>{"X.DAT"}));
  EXPECT_EQ(+stored_catalog(mine).uNumOfFiles, 1);
  kdb::currency_index now{};
  DbRecordGetCurrency("rCatalog", &now);
  EXPECT_EQ(now.datadba, mine.datadba) << "the current catalog stays current";
  EXPECT_STREQ(rCatalog.acCatName, "Letters") << "and its record stays in rCatalog";
}

// F6 on the screen.
void press(unsigned k) {
  // One key per step, because the screen drops keys typed ahead.
  headless::then([k] { headless::key(k); });
}

TEST_F(Delete, F6NoUntagsTheHighlightedFileAgain) {
  add_catalog("Letters", "001");
  add_files(5);
  press(key::Down);
  press(key::F6);
  headless::then([] {
    EXPECT_NE(headless::find("Delete current highlighted file?").first, -1);
    EXPECT_EQ(iNumOfFilesTagged, 1) << "tagged for the question";
    EXPECT_NE(headless::find("Files tagged:1 ").first, -1) << headless::dump();
    headless::type("N");
  });
  headless::then([] {
    EXPECT_EQ(pBeginCurrencyList, nullptr);
    EXPECT_EQ(fFilesTagged, 0);
    // The list starts at screen row 6, so after one Down the highlighted file is on row 7; its tag
    // mark in column 2 must be gone.
    EXPECT_EQ(headless::ch(7, 2), ' ');
    // The tagged box counts the file no more.
    EXPECT_NE(headless::find("Files tagged:0 ").first, -1) << headless::dump();
    headless::key(key::Esc);
  });
  MigFilesMainLoop();
  EXPECT_EQ(file_names().size(), 5u);
}

TEST_F(Delete, F6DeletesTheTaggedFilesAndTheLastOneClosesTheScreen) {
  add_catalog("Letters", "001");
  add_disk(1, kDisk);
  add_file("A.DAT", 100, {1});
  add_file("B.DAT", 100, {1});
  add_file("C.DAT", 100, {1});
  finish_disks();
  // Enter tags without moving the bar, so two Downs lead from A to C and B stays untagged.
  press(key::Enter);
  press(key::Down);
  press(key::Down);
  press(key::Enter);
  press(key::F6);
  headless::then([] {
    EXPECT_NE(headless::find("Delete all tagged migrated files?").first, -1);
    headless::key(key::Enter);  // Yes is first
  });
  headless::then([] {
    EXPECT_EQ(iLastWinPos, 0);
    EXPECT_EQ(headless::text(6, 3, 5), "B.DAT");
    EXPECT_EQ(headless::text(15, 36, 7), "1      ") << "# of Files";
    EXPECT_EQ(fFilesTagged, 0);
    // With no tags left, F6 acts on the highlighted file, B.DAT, the last one in the catalog.
    headless::key(key::F6);
  });
  headless::then([] { headless::key(key::Enter); });
  MigFilesMainLoop();  // returns by itself: nothing is left
  EXPECT_EQ(whandle(), 0);
  EXPECT_TRUE(file_names().empty());
  // The three files lay side by side at 30..329. Freed in two rounds, they must still end as a
  // single extent together with the tail.
  EXPECT_EQ(free_extents("001-001"), (std::vector<FreeExtent>{{30, kDisk - 30}}));
  EXPECT_EQ(+rCatalog.uNumOfFiles, 0);
  EXPECT_EQ(check(), "");
}

// "Delete a file": the Catalog/Filename Prompt answered in one step.
void answer(const std::string& catalog, const std::string& file) {
  // Captures by value because the step runs later, when the caller's strings may be gone.
  headless::then([=] {
    EXPECT_NE(headless::find("Catalog/Filename Prompt").first, -1) << headless::dump();
    headless::type(catalog + "\r" + file + "\r");
  });
}

TEST_F(Delete, DeleteAFileByNameInTheChosenCatalogOnly) {
  const auto other = add_catalog("Other", "002");
  add_file("ONLY.TXT", 10, {});
  const auto letters = add_catalog("Letters", "001");
  add_disk(1, kDisk);
  add_file("SAME.TXT", 100, {1}, "C:\\ONE\\");
  add_file("SAME.TXT", 200, {1}, "C:\\TWO\\");
  add_file("KEEP.TXT", 300, {1});
  finish_disks();

  // ONLY.TXT exists, but in the other catalog, so the search must not find it.
  answer("Letters", "only.txt");
  headless::then([] {
    EXPECT_NE(headless::find("A file by that name was not found").first, -1) << headless::dump();
    EXPECT_NE(headless::find("in this catalog").first, -1);
    headless::key(key::Enter);
  });
  answer("Letters", "same.txt");
  headless::then([] { headless::key(key::Enter); });  // the first of the two it lists
  headless::then([] {
    EXPECT_NE(headless::find("Please verify, you wish to delete this file...").first, -1) << headless::dump();
    headless::key(key::Enter);
  });
  answer("Letters", "SAME.TXT");  // one left: no list
  headless::then([] {
    EXPECT_NE(headless::find("Please verify, you wish to delete this file...").first, -1) << headless::dump();
    headless::key(key::Enter);
  });
  answer("Letters", "same.txt");
  headless::then([] {
    EXPECT_NE(headless::find("A file by that name was not found").first, -1) << headless::dump();
    headless::key(key::Enter);
  });
  // DeleteFileFromCatalog asks for another name after each deletion or notice; Esc at the prompt
  // is what ends it.
  headless::then([] { headless::key(key::Esc); });
  DeleteFileFromCatalog();

  EXPECT_EQ(file_names(), (std::vector<std::string>{"KEEP.TXT"}));
  const rCatalogType c = stored_catalog(letters);
  EXPECT_EQ(+c.uNumOfFiles, 1);
  EXPECT_EQ(+c.lTotalCatBytes, 300u);
  EXPECT_EQ(std::string(rCatalog.acCatName), "Letters") << "the owner test left the global alone";
  kdb::currency_index now{};
  DbRecordGetCurrency("rCatalog", &now);
  EXPECT_EQ(now.datadba, letters.datadba);
  EXPECT_EQ(+stored_catalog(other).uNumOfFiles, 1);
  // The two SAME.TXT files held 30..129 and 130..329 and merge into 300 free bytes; KEEP.TXT at
  // 330..629 separates them from the tail.
  EXPECT_EQ(free_extents("001-001"), (std::vector<FreeExtent>{{30, 300}, {630, kDisk - 630}}));
  EXPECT_EQ(pBeginCurrencyList, nullptr);
  EXPECT_EQ(check(), "");
}

// Files of one name from several folders: a list of their paths says which one goes, and
// the question names it; Esc in the list deletes nothing and asks for a name again.
TEST_F(Delete, OfSeveralFilesOfOneNameTheOnePickedByItsPathGoes) {
  add_catalog("Letters", "001");
  for (const char* dir : {"C:\\D1\\", "C:\\D2\\", "C:\\D3\\", "C:\\D4\\", "C:\\D5\\"})
    add_file("F1.DAT", 100, {}, dir);
  answer("Letters", "f1.dat");
  headless::then([] {
    EXPECT_NE(headless::find("which one?").first, -1) << headless::dump();
    for (const char* path : {"C:\\D1\\F1.DAT", "C:\\D3\\F1.DAT", "C:\\D5\\F1.DAT"})
      EXPECT_NE(headless::find(path).first, -1) << path << "\n" << headless::dump();
    headless::key(key::Esc);
  });
  answer("Letters", "f1.dat");
  headless::then([] {
    // The list opens on the first path, so three Rights lead from D1 to D4.
    for (int i = 0; i < 3; ++i) headless::key(key::Right);
    headless::key(key::Enter);
  });
  headless::then([] {
    EXPECT_NE(headless::find("Please verify, you wish to delete this file...").first, -1) << headless::dump();
    EXPECT_NE(headless::find("C:\\D4\\F1.DAT").first, -1) << "the question names the path";
    headless::key(key::Enter);
  });
  headless::then([] { headless::key(key::Esc); });
  DeleteFileFromCatalog();
  std::vector<std::string> left;
  rCatFileType f{};
  for (int r = DbSetGetFirst("rCatalog", "rCatFile", &f); r == 0; r = DbSetGetNext("rCatalog", "rCatFile", &f))
    left.push_back(f.acOrgPath);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"C:\\D1\\", "C:\\D2\\", "C:\\D3\\", "C:\\D5\\"}));
  EXPECT_EQ(check(), "");
}

}  // namespace

namespace {

// A failed write inside one engine call can leave that call's own links half written (the
// engine's business); what this deletion must keep is that no byte is ever both free and
// still in a file's extent, and that a failure is never taken for a success.
TEST_F(Delete, AFailedWriteOrFsyncAnywhereNeverLeavesBytesFreeAndReferenced) {
  for (const hostio::Call kind : {hostio::kPwrite, hostio::kFsync, hostio::kFdatasync}) {
    bool finished = false;
    // Each round fails the next call of this kind, until a round makes fewer than n of them and so
    // runs undisturbed. The limit of 2000 only keeps the loop from running forever.
    for (unsigned n = 1; n < 2000 && !finished; ++n) {
      const std::string where = std::string(hostio::call_name(kind)) + " #" + std::to_string(n);
      // Starts anew each round, since the failure before may have left the database damaged.
      fresh_catalog();
      const auto catalog = add_catalog("Letters", "001");
      for (unsigned d = 1; d <= 3; ++d) add_disk(d, kDisk);
      const auto a = add_file("A.DAT", 3000, {1, 2, 3});
      // The rotated diskette order gives the files different neighbours. On diskette 1, A and B
      // lie together at 30..2029, KEEP at 2030..2329 and C behind it, so freed extents meet each
      // other and the tail in different ways.
      const auto b = add_file("B.DAT", 3000, {3, 1, 2});
      add_file("KEEP.DAT", 900, {1, 2, 3});
      const auto c = add_file("C.DAT", 3000, {2, 3, 1});
      finish_disks();
      // Writes the setup out before the counting starts, so that the failing call belongs to the
      // deletion or its flush.
      ASSERT_EQ(DbFlush(), 0);
      tag(a, "A.DAT");
      tag(b, "B.DAT");
      tag(c, "C.DAT");
      // The failure is reported once; any prompt is answered.
      headless::start();
      textwin_reset();
      videoinit();
      for (int i = 0; i < 3; ++i) headless::then([] { headless::key(key::Enter); });

      hostio::reset();
      hostio::fail_call(kind, n, EIO);
      const char deleted = DeleteMigTaggedItems();
      const int flushed = DbFlush();
      // Must be read before the reset below clears the count. Fewer than n calls means that the
      // planned failure never happened.
      finished = hostio::count(kind) < n;
      // Ends the failure injection before the database is closed and reopened, so the checks
      // themselves run on working calls.
      hostio::reset();
      FreeMigTaggedList();

      DbClose();
      // Reopening shows what reached the files, not what the engine still held in memory.
      ASSERT_EQ(DbOpen(dir.c_str(), "kestrane.dbd"), 0) << where;
      use_catalog(catalog);
      EXPECT_EQ(overlaps(), "") << where;
      const auto names = file_names();
      // After a failure the stored count may be too high but never lower than the number of files
      // still listed.
      EXPECT_GE(+stored_catalog(catalog).uNumOfFiles, names.size()) << where;
      if (finished) {
        EXPECT_EQ(deleted, 1) << where;
        EXPECT_EQ(flushed, 0) << where;
        EXPECT_EQ(names, (std::vector<std::string>{"KEEP.DAT"})) << where;
        EXPECT_EQ(+stored_catalog(catalog).uNumOfFiles, 1) << where;
        EXPECT_EQ(check(), "") << where;
      } else {
        // The error may surface in either place: the deletion can return 1 when the failing call
        // comes only in DbFlush.
        EXPECT_TRUE(deleted == 0 || flushed != 0) << where << ": a failure must not pass for a success";
      }
      // Leaves only the inner loop; finished is then usually still false, so the check below names
      // the kind of call as well.
      if (HasFailure()) break;
    }
    EXPECT_TRUE(finished) << hostio::call_name(kind);
  }
  // Answers the script did not need.
  headless::start();
  textwin_reset();
}

}  // namespace
